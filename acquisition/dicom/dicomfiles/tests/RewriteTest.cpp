/*
 * Checks what happens to DICOM files on disk when CLeadToolsUtil writes derived copies of them or
 * changes them in place. A test first saves a scan as a CR file, then alters the in-memory image,
 * patient or study record, calls the utility, and loads the resulting file again to compare single
 * tags. The records and the files must agree before the call under test, because the utility finds
 * the files through the records. Refusals are checked through the return value 0 together with the
 * state of the disk: unchanged bytes or an empty spooler folder.
 */
#include "acq/dicomfiles/CLeadToolsUtil.h"

#include <gtest/gtest.h>

#include <fstream>

#include "fixtures/ScannedStudy.h"
#include "platform/Uid.h"
#include "testing/TempFolder.h"

using namespace dicomfiles;
using dicomkit::LDicomDS;
using dicomkit::Tag;

namespace {

// GoogleTest builds a new fixture object for each test, so folder, settings and records start
// fresh and no test sees another's files.
class Rewrite : public ::testing::Test {
protected:
    testing_support::TempFolder folder{"rewrite"};
    DicomFileSettings settings;
    ScannedStudy fixture;

    // The spooler folder lies inside the image storage folder and is created here, so a test can
    // list it even when nothing was spooled.
    void SetUp() override {
        settings.uidRoot = "1.2.826.0.1.3680043.10.543";
        settings.imageStoragePath = folder.Path();
        settings.defaultStorageFolder = folder / "default";
        settings.spoolerFolder = folder / "Spooler";
        std::filesystem::create_directories(settings.spoolerFolder);
    }
    // Each call gives a new utility, so tests cannot lean on state kept in the object between two
    // operations.
    CLeadToolsUtil Util() { return CLeadToolsUtil(settings, {}); }
    // Writes the image's CR file and points the image at it.
    ImageRecord& Stored(int n) {
        ImageRecord& image = fixture.AddScan(ScannedStudy::Spec(n));
        // EXPECT rather than ASSERT, since GoogleTest's ASSERT macros return without a value and
        // do not compile in a function that returns one. A failed save is recorded, but the test
        // runs on.
        EXPECT_EQ(Util().SaveImageAsDicom(image, false), 1);
        image.filePath = (folder / image.fileName).string();
        return image;
    }
    static std::string Text(const LDicomDS& ds, std::uint32_t tag) { return Text(ds, nullptr, tag); }
    static std::string Text(const LDicomDS& ds, dicomkit::pDICOMELEMENT parent, std::uint32_t tag) {
        return ds.GetValueText(ds.FindFirstElement(parent, tag, false)).value_or("<none>");
    }
    static LDicomDS Load(const std::filesystem::path& path) {
        LDicomDS ds;
        EXPECT_EQ(ds.LoadDS(path), dicomkit::kSuccess);
        return ds;
    }
    // Binary mode prevents newline translation, so two results are equal only when the files match
    // byte for byte.
    static std::string Bytes(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

}  // namespace

TEST_F(Rewrite, DerivedCopyIsANewInstanceInADerivedSeries) {
    ImageRecord& image = Stored(1);
    image.inverted = true;
    const std::string derived = image.GetDerivedSOPInstanceUID();
    ASSERT_EQ(Util().SaveDerivedImage(image, derived, false), 1);
    // The file is named after the requested derived UID, although the instance inside gets another
    // one. The ending is "!^a" when the last argument is false and "!^e" when it is true.
    const auto path = settings.spoolerFolder / (derived + ".dcm!^a");
    ASSERT_TRUE(std::filesystem::exists(path));
    const LDicomDS ds = Load(path);
    // A new instance under the organisation root, not the original's UID
    // with ".1".
    const std::string uid = Text(ds, Tag(0x0008, 0x0018));
    EXPECT_TRUE(platform::IsValidUid(uid)) << uid;
    EXPECT_NE(uid, derived);
    EXPECT_NE(uid, image.GetSOPInstanceUID());
    // rfind from position 0 can match only at the start, so this is a prefix test. The added dot
    // stops a root ending in 5430 from passing as 543.
    EXPECT_EQ(uid.rfind(settings.uidRoot + ".", 0), 0u) << uid;
    EXPECT_EQ(Text(ds, Tag(0x0002, 0x0003)), uid);
    // It names the original as its source.
    const auto source = ds.FindFirstElement(nullptr, Tag(0x0008, 0x2112), false);
    ASSERT_NE(source, nullptr);
    const auto item = ds.GetChildElement(source);
    ASSERT_NE(item, nullptr);
    // No sibling after the first item: the source sequence holds exactly one reference.
    EXPECT_EQ(ds.GetNextElement(item), nullptr);
    EXPECT_EQ(Text(ds, item, Tag(0x0008, 0x1150)), "1.2.840.10008.5.1.4.1.1.1");
    EXPECT_EQ(Text(ds, item, Tag(0x0008, 0x1155)), image.GetSOPInstanceUID());
    EXPECT_EQ(Text(ds, Tag(0x0008, 0x0008)), "DERIVED\\PRIMARY");
    // The derived series of the image's series, in the UUID form.
    const std::string series = Text(ds, Tag(0x0020, 0x000E));
    EXPECT_EQ(series, DerivedSeriesUid("1.2.826.0.1.3680043.10.543.2.1001"));
    EXPECT_EQ(series.rfind("2.25.", 0), 0u) << series;
    EXPECT_TRUE(platform::IsValidUid(series)) << series;
    EXPECT_EQ(Text(ds, Tag(0x0028, 0x0004)), "MONOCHROME2");
    EXPECT_EQ(Text(ds, Tag(0x0018, 0x1030)), "CANINE_THORAX_VD");
    // The export copy is another instance of the same derived series.
    ASSERT_EQ(Util().SaveDerivedImage(image, derived, true), 1);
    const LDicomDS exported = Load(settings.spoolerFolder / (derived + ".dcm!^e"));
    EXPECT_NE(Text(exported, Tag(0x0008, 0x0018)), uid);
    EXPECT_EQ(Text(exported, Tag(0x0020, 0x000E)), series);
}

TEST_F(Rewrite, DerivedSeriesUidsAreStableAndDistinct) {
    const std::string a = DerivedSeriesUid("1.2.3");
    EXPECT_EQ(a, DerivedSeriesUid("1.2.3"));
    EXPECT_NE(a, DerivedSeriesUid("1.2.3.1"));
    EXPECT_NE(a, DerivedSeriesUid("1.2.4"));
    for (const std::string& uid : {a, DerivedSeriesUid(""), DerivedSeriesUid(std::string(64, '9'))}) {
        EXPECT_TRUE(platform::IsValidUid(uid)) << uid;
        // "2.25." takes 5 characters and the largest 128-bit number has 39 decimal digits, which
        // makes 44.
        EXPECT_LE(uid.size(), 44u) << uid;
    }
}

// Inversion swaps the two photometric interpretations; without it the record's value is written as
// it stands.
TEST_F(Rewrite, DerivedCopyKeepsThePolarityTheOperatorSaw) {
    struct Case {
        const char* stored;
        bool inverted;
        const char* written;
    };
    const Case cases[] = {{"MONOCHROME1", false, "MONOCHROME1"},
                          {"MONOCHROME1", true, "MONOCHROME2"},
                          {"MONOCHROME2", false, "MONOCHROME2"},
                          {"MONOCHROME2", true, "MONOCHROME1"}};
    int n = 10;
    for (const Case& c : cases) {
        // A new scan for each case, so no case starts from a record that an earlier one changed.
        ImageRecord& image = Stored(n++);
        image.photometric = c.stored;
        image.inverted = c.inverted;
        const std::string derived = image.GetDerivedSOPInstanceUID();
        ASSERT_EQ(Util().SaveDerivedImage(image, derived, false), 1);
        EXPECT_EQ(Text(Load(settings.spoolerFolder / (derived + ".dcm!^a")), Tag(0x0028, 0x0004)), c.written)
            << c.stored << (c.inverted ? " inverted" : "");
    }
}

TEST_F(Rewrite, DerivedCopyOfAFullLengthUidIsWrittenUnderAValidUid) {
    ImageRecord& image = Stored(2);
    // Stored UIDs are 64 characters: the derived name "<uid>.1" is no UID,
    // but its base is, and it names the spooler file; the copy's own UID is
    // a new one.
    const std::string full = "1.2.826.0.1.3680043.10.543." + std::string(37, '7');
    ASSERT_EQ(full.size(), 64u);
    fixture.series.back()->seriesInstanceUid = full;
    image.sopInstanceUid = full;
    // Stored() saved the file under the fixture's own UIDs, so the image is saved again under the
    // long ones and then pointed at that new file.
    image.filePath.clear();
    ASSERT_EQ(Util().SaveImageAsDicom(image, false), 1);
    image.filePath = (folder / image.fileName).string();
    ASSERT_EQ(image.GetDerivedSOPInstanceUID(), full + ".1");
    ASSERT_EQ(Util().SaveDerivedImage(image, image.GetDerivedSOPInstanceUID(), false), 1);
    const LDicomDS ds = Load(settings.spoolerFolder / (full + ".1.dcm!^a"));
    const std::string uid = Text(ds, Tag(0x0008, 0x0018));
    EXPECT_TRUE(platform::IsValidUid(uid)) << uid;
    EXPECT_TRUE(platform::IsValidUid(Text(ds, Tag(0x0020, 0x000E))));
    EXPECT_EQ(Text(ds, ds.GetChildElement(ds.FindFirstElement(nullptr, Tag(0x0008, 0x2112), false)),
                   Tag(0x0008, 0x1155)),
              full);
}

TEST_F(Rewrite, ASpoolerNameMustBeAUidOrAUidWithDotOne) {
    ImageRecord& image = Stored(3);
    const std::string full = "1.2.826.0.1.3680043.10.543." + std::string(37, '7');
    // Each name fails with and without a trailing ".1": "1.2.3/.1" leaves a separator behind, and
    // the full UID with ".1.1" still has 66 characters after one ".1" is removed. The ".2" case
    // needs the full length, as a short UID ending in ".2" would itself be valid.
    for (const std::string& name : {std::string("../../x"), std::string("x.1"), std::string(".1"),
                                    std::string("../1.2.1"), full + ".2", full + ".1.1", std::string("1.2.3/.1")}) {
        EXPECT_TRUE(FlaggedSpoolName(settings.spoolerFolder, name, false).empty()) << name;
        EXPECT_EQ(Util().SaveDerivedImage(image, name, false), 0) << name;
    }
    EXPECT_TRUE(std::filesystem::is_empty(settings.spoolerFolder));
    EXPECT_EQ(FlaggedSpoolName(settings.spoolerFolder, full + ".1", true), settings.spoolerFolder / (full + ".1.dcm!^e"));
    EXPECT_EQ(FlaggedSpoolName(settings.spoolerFolder, "1.2.3", false), settings.spoolerFolder / "1.2.3.dcm!^a");
}

TEST_F(Rewrite, PixelsAreReplacedInPlace) {
    ImageRecord& image = Stored(3);
    std::vector<std::uint8_t> turned(image.inputPixels.size(), 0);
    turned[0] = 0x21;
    turned[1] = 0x03;  // largest sample 0x321
    // The old column count goes in before the old row count, as for a quarter turn. Rows
    // (0028,0010) must therefore equal the former columns below.
    PixelRewrite rewrite{image.filePath, image.columns, image.rows, 16, "MONOCHROME1", 12, 11, "CANINE_THORAX_LAT", turned};
    ASSERT_EQ(Util().RewriteImagePixels(rewrite), 1);
    const LDicomDS ds = Load(image.filePath);
    EXPECT_EQ(Text(ds, Tag(0x0028, 0x0010)), std::to_string(image.columns));
    // The first sample is 0x21 + 0x03 × 256 = 801 and all others are 0, so the largest pixel value
    // has to come from the new pixels.
    EXPECT_EQ(Text(ds, Tag(0x0028, 0x0107)), std::to_string(0x321));
    EXPECT_EQ(Text(ds, Tag(0x0018, 0x1030)), "CANINE_THORAX_LAT");
    EXPECT_EQ(Text(ds, Tag(0x0010, 0x0010)), "Hansen^Rex");  // the rest of the file stays
}

TEST_F(Rewrite, AFileThatCannotBeReadIsNeverOverwritten) {
    const auto path = folder / "damaged.dcm";
    {
        // The unnamed stream is destroyed at the end of the statement, which closes the file
        // before it is read back.
        std::ofstream(path, std::ios::binary) << "DICM? no, a damaged file that still holds someone's image";
    }
    const std::string before = Bytes(path);
    // 4 × 4 samples of 2 bytes fill the buffer exactly, so the refusal is due to the file and not
    // to the pixel size.
    std::vector<std::uint8_t> pixels(4 * 4 * 2, 1);
    EXPECT_EQ(Util().RewriteImagePixels({path, 4, 4, 16, "MONOCHROME1", 12, 11, "", pixels}), 0);
    EXPECT_EQ(Bytes(path), before);

    ImageRecord& good = Stored(4);
    ImageRecord& bad = fixture.AddScan(ScannedStudy::Spec(5));
    bad.filePath = path.string();
    fixture.patient.lastName = "Olsen";
    fixture.patient.sex = "F";
    // One unreadable file makes the whole result 0, yet the patient's readable file is still
    // updated, as the checks below show.
    EXPECT_EQ(Util().UpdatePatientInFiles(&fixture.patient), 0);
    EXPECT_EQ(Bytes(path), before);
    const LDicomDS ds = Load(good.filePath);
    EXPECT_EQ(Text(ds, Tag(0x0010, 0x0010)), "Olsen^Rex");
    EXPECT_EQ(Text(ds, Tag(0x0010, 0x0040)), "F");
    EXPECT_EQ(Text(ds, Tag(0x0010, 0x0020)), "VET-0042");
}

// Everything the patient's row holds reaches its files: the owner, the
// breed and the neutered state too, the species where the rows keep none.
TEST_F(Rewrite, EveryPatientAndOwnerFieldOfTheRowGoesIntoTheFiles) {
    ImageRecord& image = Stored(7);
    fixture.patient.lastName = "Olsen";
    fixture.patient.ownerFirstName = "Per";
    fixture.patient.breed = "Beagle";
    fixture.patient.neutered = "UNALTERED";
    fixture.patient.birthDate = "";
    fixture.patient.species = "";  // the rows hold no species
    ASSERT_EQ(Util().UpdatePatientInFiles(&fixture.patient), 1);
    const LDicomDS ds = Load(image.filePath);
    EXPECT_EQ(Text(ds, Tag(0x0010, 0x0010)), "Olsen^Rex");
    // The owner's name pairs the patient's last name with the owner's first name.
    EXPECT_EQ(Text(ds, Tag(0x0010, 0x2297)), "Olsen^Per");
    EXPECT_EQ(Text(ds, Tag(0x0010, 0x2298)), "OWNER");
    EXPECT_EQ(Text(ds, Tag(0x0010, 0x2292)), "Beagle");
    EXPECT_EQ(Text(ds, Tag(0x0010, 0x2203)), "UNALTERED");
    EXPECT_EQ(Text(ds, Tag(0x0010, 0x2201)), "Canine");
    EXPECT_EQ(Text(ds, Tag(0x0010, 0x0030)), "");  // the birth date was taken out
}

TEST_F(Rewrite, StudyGivenToAnotherPatientTakesItsIdentity) {
    ImageRecord& image = Stored(6);
    PatientRecord other;
    other.patientId = "VET-0777";
    other.lastName = "Dahl";
    other.firstName = "Bella";
    other.birthDate = "20200101";
    other.sex = "F";
    // The files are found through the study, while the identity comes from the patient passed in,
    // which has no link to that study here.
    ASSERT_EQ(Util().UpdateStudyPatientInFiles(&other, &fixture.study), 1);
    const LDicomDS ds = Load(image.filePath);
    EXPECT_EQ(Text(ds, Tag(0x0010, 0x0010)), "Dahl^Bella");
    EXPECT_EQ(Text(ds, Tag(0x0010, 0x0020)), "VET-0777");
    EXPECT_EQ(Text(ds, Tag(0x0010, 0x0030)), "20200101");
    EXPECT_EQ(Util().UpdateStudyPatientInFiles(nullptr, &fixture.study), 0);
}
