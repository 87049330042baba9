/*
 * Checks CStagedRewrite on image files in a temporary folder. A patient record is edited in
 * memory, staging prepares new contents for its files, and Commit or Discard decides what the
 * folder shows afterwards. Results are read back from text dumps of the files, not from the
 * records. Entry counts of the folder show that staging leaves no extra files behind.
 */
#include "dicom_files/DicomFixtures.h"
#include "dicom_files/StoredPatient.h"

#include "acq/dicomkit/LDicomDS.h"
#include "acq/records/CImageRecord.h"
#include "acq/records/CPatient.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"
#include "acq/studyfiles/CStagedRewrite.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

using namespace studyfiles;
using namespace records;
using dicomkit::LDicomDS;

namespace {

// A stored patient with two studies, one image file each.
class StagedRewriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The paths arrive in study order: the tests below pair files_[0] with Studies()[0]. A
        // failed assertion here keeps the test body from running, so files_[1] can be indexed
        // without a check.
        ASSERT_EQ(fixtures::AddStoredStudies(patient_, folder_.Path(), 2, files_).size(), 2u);
    }
    // Searches the whole dump, so a bare value such as "[Doe^Rex]" matches in any element; texts
    // that start with the tag pin the element too.
    bool Shows(const std::filesystem::path& file, const std::string& text) {
        return fixtures::Dump(file).find(text) != std::string::npos;
    }

    testing_support::TempFolder folder_{"rewrite"};
    CPatient patient_;
    std::vector<std::filesystem::path> files_;
};

TEST_F(StagedRewriteTest, FilesChangeOnlyWhenTheRewriteIsCommitted) {
    patient_.SetPatientName("Roe^Max");
    patient_.SetBirthDate("20150101");
    patient_.SetSex("F");
    CStagedRewrite rewrite;
    ASSERT_TRUE(rewrite.StagePatientFiles(patient_));
    EXPECT_EQ(rewrite.StagedCount(), 2u);
    EXPECT_TRUE(Shows(files_[0], "[Doe^Rex]")); // staged: not yet replaced
    ASSERT_TRUE(rewrite.Commit());
    for (const auto& file : files_) {
        EXPECT_TRUE(Shows(file, "(0010,0010) PN [Roe^Max]")) << file;
        EXPECT_TRUE(Shows(file, "(0010,0030) DA [20150101]"));
        EXPECT_TRUE(Shows(file, "(0010,0040) CS [F]"));
        // Patient ID and pixel data were not edited and must come through the rewrite unchanged.
        EXPECT_TRUE(Shows(file, "(0010,0020) LO [P1]"));
        EXPECT_TRUE(Shows(file, "(7fe0,0010) OW 0001\\0002\\0003\\0004"));
    }
    // A default directory_iterator is the end iterator, so the distance is the number of entries:
    // the two images and no staged copy.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.Path()), {}), 2);
}

TEST_F(StagedRewriteTest, AReadOnlyFileFailsTheRewriteAndDiscardLeavesEveryFileAsItWas) {
    // The file stays readable, so the failure comes from the missing write permission and not from
    // a failed read.
    std::filesystem::permissions(files_[1], std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    patient_.SetPatientName("Roe^Max");
    CStagedRewrite rewrite;
    EXPECT_FALSE(rewrite.StagePatientFiles(patient_));
    // One entry only: the writable first file is not reported, although staging as a whole failed.
    ASSERT_EQ(rewrite.Failures().size(), 1u);
    EXPECT_NE(rewrite.Failures()[0].find("read-only"), std::string::npos);
    rewrite.Discard();
    EXPECT_TRUE(Shows(files_[0], "[Doe^Rex]"));
    EXPECT_TRUE(Shows(files_[1], "[Doe^Rex]"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.Path()), {}), 2);
}

TEST_F(StagedRewriteTest, AMovedStudyTakesTheTargetsIdentityAndMissingFilesAreNoFailure) {
    CPatient target;
    target.SetPatientID("P2");
    target.SetPatientName("Poe^Ann");
    target.SetBirthDate("20100202");
    target.SetSex("F");
    CStudy& study = *patient_.Studies()[0];
    // This record points to a file that was never written. It is counted as missing, and staging
    // still returns true.
    study.SeriesList()[0]->AddImage(std::make_unique<CImageRecord>("gone.dcm", folder_ / "gone.dcm"));
    // The image's presentation state names the patient too.
    std::filesystem::path state = files_[0];
    // Same folder and stem as the image, with only the extension changed. No record is added for
    // it, so staging has to find it from the image's path.
    state.replace_extension(".pre");
    ASSERT_TRUE(fixtures::WriteImage(state, fixtures::ImageFields{}));
    CStagedRewrite rewrite;
    ASSERT_TRUE(rewrite.StageStudyPatientFiles(target, study));
    EXPECT_EQ(rewrite.MissingCount(), 1u);
    // The two are the image and its presentation state; gone.dcm is not counted here.
    EXPECT_EQ(rewrite.StagedCount(), 2u);
    ASSERT_TRUE(rewrite.Commit());
    EXPECT_TRUE(Shows(files_[0], "(0010,0020) LO [P2]"));
    EXPECT_TRUE(Shows(files_[0], "[Poe^Ann]"));
    EXPECT_TRUE(Shows(state, "(0010,0020) LO [P2]"));
    EXPECT_TRUE(Shows(state, "[Poe^Ann]"));
    EXPECT_TRUE(Shows(files_[1], "(0010,0020) LO [P1]")); // the other study stays
}

// What Edit Patient changes in the row (the owner's name, the breed, the
// neutered state) reaches the files in the same rewrite: an animal's file
// gets its patient module whole, a person's file only has what it holds
// changed.
TEST_F(StagedRewriteTest, EveryPatientAndOwnerFieldTheRowHoldsReachesTheFiles) {
    {
        // The scope ends the data set's life before the rewrite opens the same file.
        LDicomDS ds;
        ASSERT_EQ(ds.LoadDS(files_[0]), dicomkit::kSuccess);
        // Only files_[0] gets the species, breed, owner and neutered elements; files_[1] stays a
        // person's file for comparison.
        for (const auto& [tag, value] : {std::pair{dicomkit::Tag(0x0010, 0x2201), "Canine"},
                                         std::pair{dicomkit::Tag(0x0010, 0x2292), "Labrador"},
                                         std::pair{dicomkit::Tag(0x0010, 0x2297), "Doe^Jane"},
                                         std::pair{dicomkit::Tag(0x0010, 0x2203), "ALTERED"}})
            ds.SetStringValue(ds.InsertElement(nullptr, tag, LDicomDS::GetDictionaryVR(tag)), value);
        ASSERT_EQ(ds.SaveDS(files_[0]), dicomkit::kSuccess);
    }
    patient_.SetBreed("Beagle");
    // Only the first name changes, so "Doe^Jane" must become "Doe^John" in the file.
    patient_.SetClientFirstName("John");
    patient_.SetNeuter("UNALTERED");
    CStagedRewrite rewrite;
    ASSERT_TRUE(rewrite.StagePatientFiles(patient_));
    ASSERT_TRUE(rewrite.Commit());
    // The species was not edited and stays "Canine". The elements 2298, 2293, 2294 and 2299 were
    // not written above: the rewrite adds them to complete the module.
    for (const char* shown : {"(0010,2201) LO [Canine]", "(0010,2292) LO [Beagle]", "(0010,2297) PN [Doe^John]",
                              "(0010,2298) CS [OWNER]", "(0010,2203) CS [UNALTERED]", "(0010,2293) SQ",
                              "(0010,2294) SQ", "(0010,2299) LO"})
        EXPECT_TRUE(Shows(files_[0], shown)) << shown << "\n" << fixtures::Dump(files_[0]);
    // The record now holds a breed and a neutered state, yet a file without these elements must
    // not gain them.
    for (const char* absent : {"(0010,2201)", "(0010,2292)", "(0010,2297)", "(0010,2203)"})
        EXPECT_FALSE(Shows(files_[1], absent)) << absent;
}

}  // namespace
