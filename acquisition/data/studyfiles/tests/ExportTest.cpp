/*
 * Runs whole exports between temporary folders and checks the rules for the space they need. The
 * ExportTest fixture stores three images of two patients; Run starts a CExportJob on them, waits
 * for it and returns the outcome. The tests compare that outcome with the files really found on
 * the medium, and some read the medium back through the record reader. A fixed tick count makes
 * the exported names predictable.
 */
#include "dicom_files/DicomFixtures.h"

#include "acq/records/CImageRecord.h"
#include "acq/records/CPatient.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"
#include "acq/studyfiles/CExportJob.h"
#include "acq/studyfiles/DicomRecordReader.h"
#include "acq/studyfiles/ExportSpace.h"
#include "acq/studyfiles/FileCopy.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace studyfiles;

namespace {

// Written out as bytes so that the space tests can state their expected values in MiB.
constexpr std::uint64_t MiB = 1048576;

// Stored images of two studies (two images, then one) and an empty medium.
class ExportTest : public ::testing::Test {
protected:
    // images_ holds plain pointers into the trees owned by patients_, so it is filled only after
    // the last Store. The order is P1's two images, then P2's one, and the tests rely on it when
    // they use an index.
    void SetUp() override {
        Store("1.2.826.0.1.3680043.5.1", "1.2.826.0.1.3680043.5.1.1.1", "P1");
        Store("1.2.826.0.1.3680043.5.1", "1.2.826.0.1.3680043.5.1.1.2", "P1");
        Store("1.2.826.0.1.3680043.5.2", "1.2.826.0.1.3680043.5.2.1.1", "P2");
        // Only the second image gets a presentation state, which is why the tests look for
        // 0000ABC1.pre and no other.
        std::ofstream(storage_ / "1.2.826.0.1.3680043.5.1.1.2.pre") << "presentation";
        for (const auto& patient : patients_)
            for (const auto& study : patient->Studies())
                for (const auto& series : study->SeriesList())
                    for (const auto& image : series->Images())
                        images_.push_back(image.get());
    }
    // Goes through the real reader and merge, so the records look as they would after an import.
    // The series UID is derived from the study UID, so images of one study share a series. The
    // function must return void, because ASSERT_TRUE leaves it with a plain return.
    void Store(const std::string& study, const std::string& sop, const std::string& patientId) {
        fixtures::ImageFields fields;
        fields.patientId = patientId;
        fields.studyUid = study;
        fields.seriesUid = study + ".1";
        fields.sopUid = sop;
        const auto path = storage_ / (sop + ".dcm");
        ASSERT_TRUE(fixtures::WriteImage(path, fields));
        MergePatientTree(patients_, LoadDicomFile(path));
    }
    ExportSettings Settings() {
        ExportSettings settings;
        settings.destination = medium_ / "IMAGES";
        // Exported names are the tick as eight hexadecimal digits. With the tick standing still,
        // the three images must still get different names: 0000ABC0, 0000ABC1 and 0000ABC2.
        settings.tickCount = [] { return std::uint32_t(0x0000ABC0); };  // the same tick for every image
        return settings;
    }
    // Join comes before Result so that the outcome is final when a test looks at it.
    ExportOutcome Run(ExportSettings settings, ExportCallbacks callbacks = {}) {
        CExportJob job(images_, std::move(settings), std::move(callbacks));
        job.Start();
        job.Join();
        return job.Result();
    }
    std::string Joined(const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& line : lines)
            text += line + "\n";
        return text;
    }

    // Members are built in the order of declaration, so root_ has to stand before storage_, which
    // is set from it.
    testing_support::TempFolder root_{"export"};
    std::filesystem::path storage_ = root_.Path();
    testing_support::TempFolder medium_{"medium"};
    dataaccess::PatientList patients_;
    std::vector<records::CImageRecord*> images_;
};

TEST_F(ExportTest, ThreeImagesGetConsecutiveNamesAPresentationStateAndADicomDir) {
    std::vector<std::string> statuses;
    ExportCallbacks callbacks;
    callbacks.progress = [&](const std::string& status, int, int) { statuses.push_back(status); };
    const ExportOutcome outcome = Run(Settings(), callbacks);
    EXPECT_TRUE(outcome.ok) << Joined(outcome.failures);
    EXPECT_EQ(outcome.exported, 3);
    // Media file IDs: 8 characters, no extension.
    for (const char* name : {"0000ABC0", "0000ABC1", "0000ABC2", "0000ABC1.pre"})
        EXPECT_TRUE(std::filesystem::exists(medium_ / "IMAGES" / name)) << name;
    // The last status names the DICOMDIR, so it is reported after those of the images.
    EXPECT_EQ(statuses.back(), "DICOMDIR");

    const std::string dump = fixtures::Dump(medium_ / "DICOMDIR");
    // A file ID separates its parts with a backslash, doubled here only for the string literal.
    for (const char* id : {"[IMAGES\\0000ABC0]", "[IMAGES\\0000ABC1]", "[IMAGES\\0000ABC2]"})
        EXPECT_NE(dump.find(id), std::string::npos) << id << "\n" << dump;
    EXPECT_EQ(dump.find(".dcm]"), std::string::npos) << dump;
    // The medium reads back as the two studies.
    dataaccess::PatientList read;
    ASSERT_EQ(LoadDicomDir(medium_.Path(), read), DicomDirResult::Ok);
    ASSERT_EQ(read.size(), 2u);
    // Two images of P1 and one of P2; the sum does not depend on which patient is read first.
    EXPECT_EQ(read[0]->Studies()[0]->GetImageCount() + read[1]->Studies()[0]->GetImageCount(), 3);
}

TEST_F(ExportTest, AMissingFileIsSkippedButTheExportIsNotASuccess) {
    // The record stays in images_ while its file is gone, so the job meets the gap only during the
    // run.
    std::filesystem::remove(images_[1]->GetFilePath());
    std::vector<std::filesystem::path> missing;
    ExportCallbacks callbacks;
    callbacks.missingFile = [&](const std::filesystem::path& file) { missing.push_back(file); };
    const ExportOutcome outcome = Run(Settings(), callbacks);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.exported, 2);
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0], images_[1]->GetFilePath());
    // The skipped image keeps its number; the rest is on the medium.
    EXPECT_TRUE(std::filesystem::exists(medium_ / "IMAGES" / "0000ABC2"));
    EXPECT_FALSE(std::filesystem::exists(medium_ / "IMAGES" / "0000ABC1"));
    // Unlike a copy that cannot be written, a missing source does not keep the DICOMDIR from being
    // made.
    EXPECT_TRUE(std::filesystem::exists(medium_ / "DICOMDIR"));
    ASSERT_EQ(outcome.failures.size(), 1u) << Joined(outcome.failures);
    // The failure names the patient as displayed, with the ID in brackets, and the next line
    // counts within the study: P1 has two images, one of them missing.
    EXPECT_NE(outcome.failures[0].find("Doe, Rex (P1)"), std::string::npos) << outcome.failures[0];
    EXPECT_NE(outcome.failures[0].find("1 of 2 images not exported (file missing"), std::string::npos);
}

TEST_F(ExportTest, ACopyThatCannotBeWrittenEndsTheExportWithoutADicomDir) {
    // The second copy's name is taken by a folder.
    std::filesystem::create_directories(medium_ / "IMAGES" / "0000ABC1");
    const ExportOutcome outcome = Run(Settings());
    EXPECT_FALSE(outcome.ok);
    // The first image was copied before the failure, and the third is not tried: a destination
    // that cannot be written ends the run.
    EXPECT_EQ(outcome.exported, 1);
    EXPECT_FALSE(std::filesystem::exists(medium_ / "IMAGES" / "0000ABC2"));
    EXPECT_FALSE(std::filesystem::exists(medium_ / "DICOMDIR"));
    // Both studies are named: the one whose copy failed and the one not reached.
    ASSERT_EQ(outcome.failures.size(), 2u) << Joined(outcome.failures);
    // The failures follow the order of the images, P1 before P2, each with its own reason.
    EXPECT_NE(outcome.failures[0].find("(P1)"), std::string::npos);
    EXPECT_NE(outcome.failures[0].find("cannot be written"), std::string::npos);
    EXPECT_NE(outcome.failures[1].find("(P2)"), std::string::npos);
    EXPECT_NE(outcome.failures[1].find("not reached"), std::string::npos);
}

// An image goes to the medium with its presentation state or not at all:
// one whose state cannot be read leaves no copy in the folder or the
// DICOMDIR, and the others still go.
TEST_F(ExportTest, AnImageWhoseStateCannotBeReadIsNotOnTheMedium) {
    const std::filesystem::path state = storage_ / "1.2.826.0.1.3680043.5.1.1.2.pre";
    std::filesystem::remove(state);
    // On Linux a folder can be opened read-only, but read then fails, so the error appears during
    // the copy and not at the open.
    std::filesystem::create_directory(state);  // it opens, and cannot be read
    const ExportOutcome outcome = Run(Settings());
    EXPECT_FALSE(outcome.ok);
    // P1's first image and P2's image still go. The image with the bad state is missing from the
    // count although its own file could be read.
    EXPECT_EQ(outcome.exported, 2);
    EXPECT_FALSE(std::filesystem::exists(medium_ / "IMAGES" / "0000ABC1"));
    EXPECT_FALSE(std::filesystem::exists(medium_ / "IMAGES" / "0000ABC1.pre"));
    // The third image keeps its number, so a gap is left at 0000ABC1.
    EXPECT_TRUE(std::filesystem::exists(medium_ / "IMAGES" / "0000ABC2"));
    ASSERT_EQ(outcome.failures.size(), 1u) << Joined(outcome.failures);
    // The message carries the path of the state file, not that of the image, so the user learns
    // which file is at fault.
    EXPECT_NE(outcome.failures[0].find("1 of 2 images not exported (cannot be read: " + state.string()),
              std::string::npos)
        << outcome.failures[0];
    const std::string dump = fixtures::Dump(medium_ / "DICOMDIR");
    EXPECT_EQ(dump.find("0000ABC1"), std::string::npos) << dump;
    EXPECT_NE(dump.find("[IMAGES\\0000ABC2]"), std::string::npos) << dump;
}

// A medium of an earlier export names its images "%08X.dcm": a folder of
// both kinds gets one DICOMDIR of them all, and reads back whole, from the
// DICOMDIR and as a folder.
TEST_F(ExportTest, AMediumWithTheOldNamesIsStillWrittenAndRead) {
    std::filesystem::create_directories(medium_ / "IMAGES");
    // Two of the three stored images are put on the medium by hand under old names, one with its
    // extension in capitals to show that letter case does not matter.
    std::filesystem::copy_file(images_[0]->GetFilePath(), medium_ / "IMAGES" / "00001000.dcm");
    std::filesystem::copy_file(images_[1]->GetFilePath(), medium_ / "IMAGES" / "00001001.DCM");
    std::ofstream(medium_ / "IMAGES" / "README") << "not an image";  // a media file ID, but no DICOM file
    // Drops the two images already on the medium, so the job exports only P2's image, which then
    // gets the first number, 0000ABC0.
    images_.erase(images_.begin(), images_.begin() + 2);
    const ExportOutcome outcome = Run(Settings());
    ASSERT_TRUE(outcome.ok) << Joined(outcome.failures);
    const std::string dump = fixtures::Dump(medium_ / "DICOMDIR");
    for (const char* id : {"[IMAGES\\00001000.dcm]", "[IMAGES\\00001001.DCM]", "[IMAGES\\0000ABC0]"})
        EXPECT_NE(dump.find(id), std::string::npos) << id << "\n" << dump;
    EXPECT_EQ(dump.find("README"), std::string::npos);
    dataaccess::PatientList fromDicomDir, fromFolder;
    ASSERT_EQ(LoadDicomDir(medium_.Path(), fromDicomDir), DicomDirResult::Ok);
    // A result of 0 also shows that README was not taken for an image, as it would have counted as
    // unreadable.
    EXPECT_EQ(ReadImportFolder(medium_ / "IMAGES", fromFolder), 0);
    // Both ways of reading must find the same three images: two with old names and one with a new
    // name.
    for (const dataaccess::PatientList* read : {&fromDicomDir, &fromFolder}) {
        int images = 0;
        for (const auto& patient : *read)
            for (const auto& study : patient->Studies()) images += study->GetImageCount();
        EXPECT_EQ(images, 3);
    }
}

TEST_F(ExportTest, RenderedCopiesAreExportedAndRemovedAndTheViewerFollows) {
    ExportSettings settings = Settings();
    // Without presentation files the job asks the render callback for a copy of each image and
    // exports that copy.
    settings.presentationFiles = false;
    std::filesystem::create_directories(root_ / "viewer" / "bin");
    std::ofstream(root_ / "viewer" / "bin" / "viewer.sh") << "#!/bin/sh\n";
    settings.viewerSource = root_ / "viewer";
    settings.viewerDestination = medium_.Path();
    std::vector<std::filesystem::path> rendered;
    ExportCallbacks callbacks;
    // An empty path tells the job that an image cannot be rendered. A returned path is handed over
    // to the job, which deletes the file after use, as the check on `rendered` shows.
    callbacks.render = [&](records::CImageRecord& image) {
        if (&image == images_[2])
            return std::filesystem::path();  // this one cannot be rendered
        auto copy = root_ / (image.GetSOPInstanceUID() + ".dcm!^e");
        std::filesystem::copy_file(image.GetFilePath(), copy);
        rendered.push_back(copy);
        return copy;
    };
    const ExportOutcome outcome = Run(settings, callbacks);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.exported, 2);
    for (const auto& copy : rendered)
        EXPECT_FALSE(std::filesystem::exists(copy)) << copy;
    EXPECT_FALSE(std::filesystem::exists(medium_ / "IMAGES" / "0000ABC1.pre"));  // rendered: no states
    // The contents of the viewer folder land directly on the medium, so viewer/bin/viewer.sh is
    // found as bin/viewer.sh.
    EXPECT_TRUE(std::filesystem::exists(medium_ / "bin" / "viewer.sh"));
    // Only P2's image was refused by the callback, so this is the only study reported.
    ASSERT_EQ(outcome.failures.size(), 1u) << Joined(outcome.failures);
    EXPECT_NE(outcome.failures[0].find("(P2)"), std::string::npos);
    EXPECT_NE(outcome.failures[0].find("cannot be rendered"), std::string::npos);

    // A viewer that is not there fails the export.
    settings.viewerSource = root_ / "no-viewer";
    // All three images can be rendered this time, which leaves the absent viewer folder as the
    // only cause of failure. The files of the first run are still on the medium and the tick is
    // the same, yet no name clash is reported.
    callbacks.render = [&](records::CImageRecord& image) {
        auto copy = root_ / (image.GetSOPInstanceUID() + ".dcm!^e");
        std::filesystem::copy_file(image.GetFilePath(), copy);
        return copy;
    };
    const ExportOutcome again = Run(settings, callbacks);
    EXPECT_FALSE(again.ok);
    ASSERT_EQ(again.failures.size(), 1u) << Joined(again.failures);
    EXPECT_NE(again.failures[0].find("viewer"), std::string::npos);
}

TEST_F(ExportTest, CancellingStopsBeforeTheNextImage) {
    // Declared before the callback, which captures it by reference. The job is assigned before
    // Start, so the pointer is set by the time progress is reported.
    std::unique_ptr<CExportJob> job;
    ExportCallbacks callbacks;
    callbacks.progress = [&](const std::string&, int index, int) {
        // The index counts from 1: cancelling at 2 lets the second image finish, which gives the
        // two exported images expected below.
        if (index == 2)
            job->Cancel();
    };
    job = std::make_unique<CExportJob>(images_, Settings(), callbacks);
    job->Start();
    job->Join();
    const ExportOutcome outcome = job->Result();
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(outcome.exported, 2);  // the image under way is finished
    // A cancelled export leaves its copies on the medium but writes no directory of them.
    EXPECT_FALSE(std::filesystem::exists(medium_ / "DICOMDIR"));
    EXPECT_EQ(outcome.failures.back(), "The export was cancelled.");
}

TEST(ExportSpace, TheTableOfSpaceNeeded) {
    const std::uint64_t S = 100 * MiB;
    // `needed` is the limit that the free space must exceed, as the notes beside the rows show.
    // For an archive the result does not depend on `same`, so its rows come in equal pairs.
    struct Row {
        TransferKind kind;
        bool presentationFiles;
        bool same;
        std::uint64_t needed;
    } rows[] = {
        {TransferKind::Export, true, true, S + 30 * MiB},         // > 130 MiB
        {TransferKind::Export, true, false, 30 * MiB},            // > 30 MiB
        {TransferKind::Export, false, true, 2 * (S + 15 * MiB)},  // > 230 MiB
        {TransferKind::Export, false, false, S + 30 * MiB},       // > 130 MiB
        {TransferKind::Archive, true, true, 30 * MiB},
        {TransferKind::Archive, true, false, 30 * MiB},
        {TransferKind::Archive, false, true, S + 30 * MiB},
        {TransferKind::Archive, false, false, S + 30 * MiB},
    };
    for (const Row& row : rows)
        EXPECT_EQ(SpaceNeeded(row.kind, row.presentationFiles, row.same, S), row.needed)
            << int(row.kind) << row.presentationFiles << row.same;
    // The third row again as a plain number, so that a mistake shared by formula and table would
    // show: 2 * (100 + 15) = 230.
    EXPECT_EQ(SpaceNeeded(TransferKind::Export, false, true, S), 230 * MiB);
}

TEST(ExportSpace, TheDestinationCountsByItsOwnFileSystem) {
    testing_support::TempFolder storage("storage");
    // A folder not made yet counts by the folder above it.
    EXPECT_TRUE(SameFileSystem(storage.Path(), storage / "medium" / "IMAGES"));
    // "/proc" shares no file system with the storage, whatever the names say.
    EXPECT_FALSE(SameFileSystem(storage.Path(), "/proc/self"));

    // Measured before the checks, because the test cannot know how full the disk is; `ok` is
    // compared with this figure and not with a fixed answer.
    const std::uint64_t free = std::filesystem::space(storage.Path()).available;
    SpaceCheck same = CheckTransferSpace(TransferKind::Export, false, storage.Path(), storage / "IMAGES", MiB);
    // 2 * (1 + 15) = 32 MiB on the shared file system, against 1 + 30 = 31 MiB for the destination
    // under /proc.
    EXPECT_EQ(same.needed, 2 * (MiB + 15 * MiB));
    EXPECT_EQ(same.ok, free > same.needed);
    SpaceCheck other = CheckTransferSpace(TransferKind::Export, false, storage.Path(), "/proc/self/IMAGES", MiB);
    EXPECT_EQ(other.needed, MiB + 30 * MiB);
    // More than the file system holds never passes; no storage folder fails.
    EXPECT_FALSE(CheckTransferSpace(TransferKind::Archive, false, storage.Path(), {}, free).ok);
    // A missing storage folder is reported by a flag of its own, so a caller can tell it from a
    // full disk.
    SpaceCheck missing = CheckTransferSpace(TransferKind::Archive, true, storage / "gone", {}, 0);
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.storageMissing);
}

}  // namespace
