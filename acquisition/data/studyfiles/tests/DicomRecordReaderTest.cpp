/*
 * Checks the record reader against image files and DICOMDIRs that the fixtures write into
 * temporary folders. The first tests load single files and look at the values that arrive in the
 * tree, the next one groups a folder, and the last ones read directories, both well formed and
 * refused. Expected values that a test does not set itself come from the defaults of
 * fixtures::ImageFields.
 */
#include "dicom_files/DicomFixtures.h"

#include "ado/CADOEnvironment.h"
#include "acq/records/CImageRecord.h"
#include "acq/records/CPatient.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"
#include "acq/studyfiles/DicomRecordReader.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace studyfiles;
using records::CPatient;

namespace {

TEST(DicomRecordReaderTest, AFileBecomesOnePatientStudySeriesAndImage) {
    testing_support::TempFolder folder("reader");
    fixtures::ImageFields fields;
    fields.patientName = "Doe^Rex^Jr";
    std::string error;
    ASSERT_TRUE(fixtures::WriteImage(folder / "a.dcm", fields, &error)) << error;

    std::unique_ptr<CPatient> patient = LoadDicomFile(folder / "a.dcm");
    ASSERT_NE(patient, nullptr);
    // The carets separate the parts of a DICOM person name; the record shows the family name, a
    // comma and the remaining parts with spaces.
    EXPECT_EQ(patient->GetPatientName(), "Doe, Rex Jr");
    EXPECT_EQ(patient->GetPatientID(), "P1");
    EXPECT_EQ(patient->GetBirthDate(), "20140315");
    EXPECT_EQ(patient->GetSex(), "M");
    const records::CStudy& study = *patient->Studies().at(0);
    EXPECT_EQ(study.GetStudyInstanceUID(), fields.studyUid);
    EXPECT_EQ(study.GetStudyDate(), "20240105");
    EXPECT_EQ(study.GetDisplayStudyTime(), "09:30:05");
    EXPECT_EQ(study.GetAccessionNumber(), "A100");
    EXPECT_EQ(study.GetModality(), "CR");
    EXPECT_EQ(study.GetBodyPartExamined(), "THORAX");
    const records::CSeries& series = *study.SeriesList().at(0);
    EXPECT_EQ(series.GetViewPosition(), "LAT");
    EXPECT_EQ(series.GetSeriesNumber(), 1);
    const records::CImageRecord& image = *series.Images().at(0);
    EXPECT_EQ(image.GetSOPInstanceUID(), fields.sopUid);
    // Nothing has been copied at this point, so import path and file path are both the file that
    // was read.
    EXPECT_EQ(image.GetImportPath(), folder / "a.dcm");
    EXPECT_EQ(image.GetFilePath(), folder / "a.dcm");

    // The extension alone does not make a file readable: the content fails to load and the result
    // is null.
    std::ofstream(folder / "junk.dcm") << "not DICOM";
    EXPECT_EQ(LoadDicomFile(folder / "junk.dcm"), nullptr);
}

// The series as the reader takes it from a file: the series number's low
// 16 bits, the protocol's view overridden by View Position when there is one.
TEST(DicomRecordReaderTest, TheSeriesNumberKeepsItsLowBitsAndViewPositionOverridesTheProtocol) {
    testing_support::TempFolder folder("series");
    struct Case {
        const char* number;
        const char* protocol;
        const char* viewPosition;
        int readNumber;
        const char* view;
    };
    // 70000 is 65536 + 4464, so its low 16 bits are 4464. The second case has no View Position and
    // keeps the protocol's VD; the third has both, and LAT wins.
    const Case cases[] = {
        {"70000", "DOG_THORAX_LAT", "", 4464, "LAT"},
        {"3", "CHEST_VD", "", 3, "VD"},
        {"3", "CHEST_VD", "LAT", 3, "LAT"},
    };
    for (const Case& c : cases) {
        fixtures::ImageFields fields;
        fields.seriesNumber = c.number;
        fields.protocol = c.protocol;
        fields.viewPosition = c.viewPosition;
        ASSERT_TRUE(fixtures::WriteImage(folder / "s.dcm", fields));
        std::unique_ptr<CPatient> patient = LoadDicomFile(folder / "s.dcm");
        ASSERT_NE(patient, nullptr);
        const records::CSeries& series = *patient->Studies().at(0)->SeriesList().at(0);
        EXPECT_EQ(series.GetSeriesNumber(), c.readNumber) << c.number;
        EXPECT_EQ(series.GetViewPosition(), c.view) << c.protocol << " " << c.viewPosition;
    }

    std::vector<std::string> logged;
    // The sink holds a reference to the local vector, so it is taken out again right after the
    // call and cannot outlive the test's data.
    ado::SetLogSink([&](const std::string& text, bool) { logged.push_back(text); });
    std::ofstream(folder / "junk.dcm") << "not DICOM";
    EXPECT_EQ(LoadDicomFile(folder / "junk.dcm"), nullptr);
    ado::SetLogSink({});
    ASSERT_EQ(logged.size(), 1u);
    // Fixes the whole text of the log line, including the return code of the loader and the full
    // path.
    EXPECT_EQ(logged[0], "ERROR! LoadDS return 4 on file " + (folder / "junk.dcm").string());
}

TEST(DicomRecordReaderTest, AFolderGroupsFilesByPatientStudyAndSeries) {
    testing_support::TempFolder folder("importfolder");
    // All four images start from the same fields and get SOP instance UIDs of their own, because
    // an image already in the series would be dropped as a duplicate.
    fixtures::ImageFields first, second = first, other = first, elsewhere = first;
    second.sopUid += ".2";
    other.patientName = "Doe^Max"; // same ID, another name: another patient
    other.sopUid += ".3";
    elsewhere.sopUid += ".4";
    ASSERT_TRUE(fixtures::WriteImage(folder / "b.dcm", first));
    ASSERT_TRUE(fixtures::WriteImage(folder / "a.DIC", second));
    ASSERT_TRUE(fixtures::WriteImage(folder / "c.dcm", other));
    std::filesystem::create_directory(folder / "sub");
    ASSERT_TRUE(fixtures::WriteImage(folder / "sub" / "d.dcm", elsewhere)); // subfolders are not read
    std::ofstream(folder / "broken.dcm") << "x";
    std::ofstream(folder / "notes.txt") << "x";

    dataaccess::PatientList patients;
    // Only broken.dcm counts as unreadable: notes.txt is no candidate, and sub is not entered.
    // Since b.dcm sorts before c.dcm, Rex comes first in the list.
    EXPECT_EQ(ReadImportFolder(folder.Path(), patients), 1);
    ASSERT_EQ(patients.size(), 2u);
    const CPatient& rex = *patients[0];
    EXPECT_EQ(rex.GetPatientName(), "Doe, Rex");
    ASSERT_EQ(rex.GetStudyCount(), 1);
    ASSERT_EQ(rex.Studies()[0]->GetSeriesCount(), 1);
    EXPECT_EQ(rex.Studies()[0]->GetImageCount(), 2);
    // *.dcm first, then *.dic.
    EXPECT_EQ(rex.Studies()[0]->SeriesList()[0]->Images()[1]->GetImportPath(), folder / "a.DIC");
    EXPECT_EQ(patients[1]->GetPatientName(), "Doe, Max");

    // The same file again adds nothing.
    EXPECT_FALSE(MergePatientTree(patients, LoadDicomFile(folder / "b.dcm")));
    EXPECT_EQ(patients[0]->Studies()[0]->GetImageCount(), 2);
}

// One patient, one study, one series and two images, with the file ID of the second image chosen
// by the test. The linked directory test below picks the records by index, so their order must
// stay.
std::vector<std::vector<std::string>> Records(const std::string& fileId) {
    return {{"(0004,1430) CS [PATIENT]", "(0010,0010) PN [Doe^Rex]", "(0010,0020) LO [P1]",
             "(0010,0030) DA [20140315]"},
            {"(0004,1430) CS [STUDY]", "(0020,000d) UI [1.2.3]", "(0008,0020) DA [20240105]",
             "(0008,0030) TM [101010]", "(0008,0050) SH [A7]"},
            {"(0004,1430) CS [SERIES]", "(0008,0060) CS [CR]", "(0020,000e) UI [1.2.3.1]", "(0020,0011) IS [4]"},
            {"(0004,1430) CS [IMAGE]", "(0004,1500) CS [IMAGES\\IM1]", "(0004,1511) UI [1.2.3.1.1]"},
            {"(0004,1430) CS [IMAGE]", "(0004,1500) CS [" + fileId + "]", "(0004,1511) UI [1.2.3.1.2]"}};
}

TEST(DicomRecordReaderTest, ADicomDirListsItsRecordsAndRefusesFilesOutsideItsFolder) {
    testing_support::TempFolder medium("medium");
    dataaccess::PatientList patients;
    EXPECT_EQ(LoadDicomDir(medium.Path(), patients), DicomDirResult::Missing);

    // The image files themselves are not created, so the Ok below also shows that listing a medium
    // does not need them to exist.
    ASSERT_TRUE(fixtures::WriteDicomDir(medium / "DICOMDIR", Records("IMAGES\\IM2")));
    ASSERT_EQ(LoadDicomDir(medium.Path(), patients), DicomDirResult::Ok);
    ASSERT_EQ(patients.size(), 1u);
    const records::CStudy& study = *patients[0]->Studies().at(0);
    EXPECT_EQ(study.GetAccessionNumber(), "A7");
    EXPECT_EQ(study.GetDisplayStudyDate(), "01/05/2024");
    const records::CSeries& series = *study.SeriesList().at(0);
    EXPECT_EQ(series.GetSeriesNumber(), 4);
    ASSERT_EQ(series.GetImageCount(), 2);
    // The backslash in the file ID becomes a step in the path, taken from the medium's folder.
    EXPECT_EQ(series.Images()[0]->GetImportPath(), medium / "IMAGES" / "IM1");
    EXPECT_EQ(series.Images()[1]->GetSOPInstanceUID(), "1.2.3.1.2");

    testing_support::TempFolder outside("outside");
    // LINK\IM1 looks harmless as text, but the link leads to another folder, so only a check of
    // the resolved path can refuse it.
    std::filesystem::create_directory_symlink(outside.Path(), medium / "LINK");
    // In turn: climbing out from a subfolder, climbing out at once, an empty part between two
    // backslashes, an absolute path, and the link.
    for (const char* unsafe : {"IMAGES\\..\\..\\X", "..\\X", "IMAGES\\\\IM1", "/etc/passwd", "LINK\\IM1"}) {
        dataaccess::PatientList refused;
        ASSERT_TRUE(fixtures::WriteDicomDir(medium / "DICOMDIR", Records(unsafe)));
        EXPECT_EQ(LoadDicomDir(medium.Path(), refused), DicomDirResult::UnsafeFileId) << unsafe;
        // The first image has a good file ID in each round, yet it is not imported either: one bad
        // record refuses the whole medium.
        EXPECT_TRUE(refused.empty());
    }
    std::ofstream(medium / "DICOMDIR") << "not a directory";
    EXPECT_EQ(LoadDicomDir(medium.Path(), patients), DicomDirResult::Unreadable);
}

// The old reader hung each record on the one before it in item order: the
// study listed after the second patient went to that patient.
TEST(DicomRecordReaderTest, ADicomDirRecordGoesWhereItsOffsetsPutIt) {
    testing_support::TempFolder medium("medium");
    const auto records = Records("IMAGES\\IM2");  // patient, study, series, two images
    // Each row is a record, the index of the next record on its level and the index of its first
    // child, with -1 for none. Row 0 has next 1 and child 2, so the study in row 2 belongs to P1
    // although the patient P2 stands between them.
    std::vector<fixtures::DirRecord> linked = {
        {records[0], 1, 2},
        {{"(0004,1430) CS [PATIENT]", "(0010,0010) PN [Roe^Max]", "(0010,0020) LO [P2]"}, -1, -1},
        {records[1], -1, 3},
        {records[2], -1, 4},
        {records[3], 5, -1},
        {records[4], -1, -1}};
    ASSERT_TRUE(fixtures::WriteLinkedDicomDir(medium / "DICOMDIR", linked, 0));
    dataaccess::PatientList patients;
    ASSERT_EQ(LoadDicomDir(medium.Path(), patients), DicomDirResult::Ok);
    ASSERT_EQ(patients.size(), 2u);
    EXPECT_EQ(patients[0]->GetPatientID(), "P1");
    ASSERT_EQ(patients[0]->GetStudyCount(), 1);
    EXPECT_EQ(patients[0]->Studies()[0]->GetImageCount(), 2);
    // A patient without any study is still listed.
    EXPECT_EQ(patients[1]->GetStudyCount(), 0);
}

}  // namespace
