// How records of files made by DCMTK group into the series of a study: one
// table fed in several orders, the pending records, the loaded series and
// the study note.

#include "dicom_files/DicomFixtures.h"
#include "testing/TempFolder.h"
#include "ws/dicomdata/DICOMObject.h"
#include "ws/image/Image.h"
#include "ws/study/Study.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace ws {
namespace {

namespace fs = std::filesystem;

// One row of the table is one file: name becomes the file's stem in the temp folder, and a row
// with an empty echo gets no (0018,0081) line in its dump. The last character of sop is also
// written as the instance number, so files of one series need UIDs that end in different digits to
// be numbered apart.
struct FileSpec {
    std::string name, study, series, sop, modality, echo;
};

// 8 x 8 samples of a ramp, as a dump writes them.
std::string Samples() {
    std::string text;
    // 64 values joined by backslashes, from 1000 up to 1000 + 10 * 63 = 1630, which fit into the
    // 12 stored bits the dump declares.
    for (int i = 0; i < 64; ++i) text += (i ? "\\" : "") + std::to_string(1000 + 10 * i);
    return text;
}

// Whatever is neither MR nor US is written as computed radiography, so a new modality in the table
// needs its own branch here.
std::string SopClass(const std::string& modality) {
    return modality == "MR" ? "MRImageStorage"
           : modality == "US" ? "UltrasoundImageStorage"
                              : "ComputedRadiographyImageStorage";
}

const char kStudy[] = "1.2.826.0.1.3680043.9.65.1";
const char kOther[] = "1.2.826.0.1.3680043.9.65.2";

// The table: an MR series with two echo times, two CR files of one series,
// two US files of one series, and an image of another study.
const std::vector<FileSpec> kTable = {
    {"mr1", kStudy, "1.2.826.0.1.3680043.9.65.1.1", "1.2.826.0.1.3680043.9.65.1.1.1", "MR", "10"},
    {"mr2", kStudy, "1.2.826.0.1.3680043.9.65.1.1", "1.2.826.0.1.3680043.9.65.1.1.2", "MR", "80"},
    {"mr3", kStudy, "1.2.826.0.1.3680043.9.65.1.1", "1.2.826.0.1.3680043.9.65.1.1.3", "MR", "10"},
    {"mr4", kStudy, "1.2.826.0.1.3680043.9.65.1.1", "1.2.826.0.1.3680043.9.65.1.1.4", "MR", "80"},
    {"cr1", kStudy, "1.2.826.0.1.3680043.9.65.1.2", "1.2.826.0.1.3680043.9.65.1.2.1", "CR", ""},
    {"cr2", kStudy, "1.2.826.0.1.3680043.9.65.1.2", "1.2.826.0.1.3680043.9.65.1.2.2", "CR", ""},
    {"us1", kStudy, "1.2.826.0.1.3680043.9.65.1.3", "1.2.826.0.1.3680043.9.65.1.3.1", "US", ""},
    {"us2", kStudy, "1.2.826.0.1.3680043.9.65.1.3", "1.2.826.0.1.3680043.9.65.1.3.2", "US", ""},
    {"other", kOther, "1.2.826.0.1.3680043.9.65.2.1", "1.2.826.0.1.3680043.9.65.2.1.1", "CR", ""},
};

// The files are written once and shared by the suite, while each test builds its own lists and
// studies from them.
class StudyRecordsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new testing_support::TempFolder("wsstudy");
        for (const FileSpec& f : kTable) {
            std::ostringstream dump;
            // The class and instance UIDs go in twice, in meta group 0002 and in the data set,
            // because the two must agree in a DICOM file.
            dump << "(0002,0001) OB 00\\01\n(0002,0002) UI =" << SopClass(f.modality) << "\n(0002,0003) UI [" << f.sop
                 << "]\n(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI =" << SopClass(f.modality) << "\n"
                 << "(0008,0018) UI [" << f.sop << "]\n(0008,0020) DA [20240105]\n(0008,0060) CS [" << f.modality
                 << "]\n(0010,0010) PN [FAMILY^GIVEN]\n(0010,0020) LO [P65]\n"
                 << (f.echo.empty() ? "" : "(0018,0081) DS [" + f.echo + "]\n") << "(0020,000d) UI [" << f.study
                 << "]\n(0020,000e) UI [" << f.series << "]\n(0020,0013) IS [" << f.sop.back()
                 << "]\n(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 8\n(0028,0011) US 8\n"
                 << "(0028,0100) US 16\n(0028,0101) US 12\n(0028,0102) US 11\n(0028,0103) US 0\n"
                 << "(7fe0,0010) OW " << Samples() << "\n";
            std::string error;
            // A failed ASSERT leaves this function at once, so the rows after it get no file.
            ASSERT_TRUE(fixtures::WriteFromDump(Path(f.name), dump.str(), &error)) << error;
        }
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static fs::path Path(const std::string& name) { return folder_->Path() / (name + ".dcm"); }

    static DICOMRecord Record(const std::string& name) {
        DICOMObject data;
        DICOMRecord record;
        // EXPECT rather than ASSERT: the ASSERT macros return without a value, which does not
        // compile in a function that returns a record.
        EXPECT_TRUE(data.LoadFile(Path(name).c_str(), false)) << name;
        record.LoadFromObject(data, Path(name).c_str());
        return record;
    }
    // Appends to whatever the list still holds, so records left over from an earlier AddRecords
    // stay in front.
    static void Fill(Array<DICOMRecord>& list, const std::vector<std::string>& names) {
        for (const std::string& name : names) list.Add(Record(name));
    }

    static testing_support::TempFolder* folder_;
    // The setting is reached through a returned reference and outlives a test, so it is set again
    // before each one.
    void SetUp() override { Image::CompareSameModality() = true; }
};

testing_support::TempFolder* StudyRecordsTest::folder_ = nullptr;

TEST_F(StudyRecordsTest, OneTableInSeveralOrders) {
    const std::vector<std::vector<std::string>> orders = {
        {"mr1", "mr2", "mr3", "mr4", "cr1", "cr2", "us1", "us2", "other"},
        {"us2", "cr2", "other", "mr4", "mr3", "mr2", "mr1", "cr1", "us1"},
        {"cr1", "other", "mr2", "us1", "mr1", "cr2", "mr4", "us2", "mr3"},
    };
    for (const auto& order : orders) {
        Study study;
        // The 1 is the ownership flag of Array, not a size; the list starts empty.
        Array<DICOMRecord> list(1);
        Fill(list, order);
        // AddRecords counts the records it took and removes them from the list: eight of the nine
        // rows carry kStudy.
        EXPECT_EQ(study.AddRecords(list), 8) << order.front();
        ASSERT_EQ(list.Count(), 1u);  // the other study's record stays
        EXPECT_STREQ(list.First()->element.GetField(rec::StInstUID), kOther);
        // Two MR series (one per echo time); one series per CR and per US
        // file ("Image.CheckDifferentModFiles").
        EXPECT_EQ(study.Count(), 6u) << order.front();
        EXPECT_EQ(study.CountImages(-1), 8);
        // A multiset ignores the order in which the series were made, which differs between the
        // three feeds, yet still counts equal entries.
        std::multiset<std::string> kinds;
        for (Study::Node* n = study.First(); n; n = n->next) {
            const Series& series = n->element;
            kinds.insert(std::string(series.First()->element.record.GetField(rec::SerModality)) + "x" +
                         std::to_string(series.Count()));
            EXPECT_EQ(series.seriesNumber, study.FindSeriesById(series.seriesNumber));
        }
        EXPECT_EQ(kinds, (std::multiset<std::string>{"MRx2", "MRx2", "CRx1", "CRx1", "USx1", "USx1"}));
        // The first series is that of the first record in the list.
        EXPECT_STREQ(study.First()->element.First()->element.record.GetField(rec::SerModality),
                     Record(order.front()).GetField(rec::SerModality));
    }
    // An empty study becomes the study of the first record it is given.
    Study other;
    Array<DICOMRecord> list(1);
    Fill(list, {"other", "mr1", "cr1"});
    // "other" comes first and fixes the study, so mr1 and cr1 are now the foreign records and stay
    // in the list.
    EXPECT_EQ(other.AddRecords(list), 1);
    EXPECT_EQ(list.Count(), 2u);
}

TEST_F(StudyRecordsTest, ShownRecordsDropAndHeldRecordsWait) {
    Study study;
    Array<DICOMRecord> list(1);
    Fill(list, {"us1", "us2"});
    ASSERT_EQ(study.AddRecords(list), 2);
    // The list was emptied by the call before, so it holds just this one record.
    Fill(list, {"us1"});  // already shown: taken from the list, nothing read
    EXPECT_EQ(study.AddRecords(list), 1);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(study.CountImages(-1), 2);

    study.holdIncoming = true;
    Fill(list, {"cr1", "other", "mr1"});
    // While incoming records are held the result is 0, yet the two records of this study still
    // leave the list for pendingRecords; the foreign one stays behind.
    EXPECT_EQ(study.AddRecords(list), 0);
    EXPECT_EQ(study.pendingRecords.Count(), 2u);
    ASSERT_EQ(list.Count(), 1u);
    study.pendingRecords.Add(list.First()->element);  // another study's record among the pending
    // Only cr1 and mr1 are counted. The foreign record is dropped rather than kept, since the
    // pending list must be empty afterwards, and the images come to 2 + 2 = 4.
    EXPECT_EQ(study.TakePendingRecords(), 2);
    EXPECT_EQ(study.pendingRecords.Count(), 0u);
    EXPECT_TRUE(study.holdIncoming);
    EXPECT_EQ(study.CountImages(-1), 4);
}

// Answers yes to preloading, which is all the next test needs to switch AddSeries to its pending
// path.
class PreloadHost : public IStudyHost {
public:
    bool PreloadStudy() override { return true; }
};

TEST_F(StudyRecordsTest, PreloadKeepsALoadedSeriesPending) {
    Study study;
    Array<DICOMRecord> list(1);
    Fill(list, {"mr1"});
    ASSERT_EQ(study.AddRecords(list), 1);
    Series loaded;
    ASSERT_TRUE(loaded.AddImageFile(Path("mr3").c_str()));
    PreloadHost host;
    // The study code keeps a pointer to this local object, so it has to be cleared before the test
    // ends.
    SetStudyHost(&host);
    // With preloading on, nothing is added: the image's record goes to the pending list and the
    // passed series comes back empty.
    EXPECT_EQ(study.AddSeries(loaded), 0);
    SetStudyHost(nullptr);
    EXPECT_EQ(study.pendingRecords.Count(), 1u);
    EXPECT_EQ(loaded.Count(), 0u);

    Series again;
    ASSERT_TRUE(again.AddImageFile(Path("mr3").c_str()));
    // Starts at a value that is no series index, so the check below shows that AddSeries has
    // written it.
    int index = -2;
    study.pendingRecords.RemoveAll();
    // Without a host the image joins at once. mr3 has echo time 10 like mr1, so it lands in the
    // series at index 0.
    EXPECT_EQ(study.AddSeries(again, &index), 1);
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(study.LoadFile(Path("mr3").c_str()));  // already held: no change
    EXPECT_EQ(study.CountImages(-1), 2);
    EXPECT_FALSE(study.LoadFile(Path("other").c_str()));
}

TEST_F(StudyRecordsTest, NoteTextAndTitle) {
    Study study;
    Array<DICOMRecord> list(1);
    Fill(list, {"cr1"});
    ASSERT_EQ(study.AddRecords(list), 1);
    // rfind with position 0 can match only at the start, so this tests the beginning of the title
    // and allows more text after it.
    EXPECT_EQ(study.GetTitle().rfind("FAMILY, GIVEN", 0), 0u) << study.GetTitle();
    struct Case {
        std::string in, out;
    } cases[] = {{" ?? ", "(question)"}, {"", "<Empty>"}, {"a*b\\c", "a.b/c"}};
    // StoreNote rewrites its argument in place, so the loop works on a copy of each case and then
    // compares that copy with the expected text.
    for (Case c : cases) {
        study.StoreNote(c.in);
        EXPECT_EQ(c.in, c.out);
        EXPECT_EQ(std::string(study.GetCurrentRecord()->GetField(rec::StDescr)), c.out);
    }
}

}  // namespace
}  // namespace ws
