/*
 * Checks the DICOM files that SaveImageAsDicom writes. The file tests set up a Writer with
 * temporary folders and a ScannedStudy, change the records or settings, save, and then load the
 * result back with LDicomDS to compare single elements. Two of them also run dciodvfy on the file,
 * so the output is judged by a tool outside this program. The remaining checks cover what happens
 * when a file cannot go where it should, and the conversion of name parts to code strings.
 */
#include "acq/dicomfiles/CLeadToolsUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "dicom_peers/PeerProcess.h"
#include "fixtures/ScannedStudy.h"
#include "logger/CLogger.h"
#include "platform/Prompt.h"
#include "testing/TempFolder.h"

using namespace dicomfiles;
using dicomkit::LDicomDS;
using dicomkit::Tag;

namespace {

// The surroundings of one save: folders, log and settings. The members are built in the order they
// are declared, and log needs folder to exist first.
struct Writer {
    testing_support::TempFolder folder{"crfile"};
    logger::CLogger log{folder / "Tessaro.log"};
    DicomFileSettings settings;
    // Creates the storage and spooler folders but not defaultStorageFolder, so a test that ends up
    // there also shows that saving does not need it prepared.
    Writer() {
        settings.uidRoot = "1.2.826.0.1.3680043.10.543";
        settings.facilityName = "Fjord Animal Clinic";
        settings.facilityAddress = "Havnegata 3, Tromsø";
        settings.localAE = "TESSARO";
        settings.imageStoragePath = folder / "TZ Images";
        settings.defaultStorageFolder = folder / "TZ Storage";
        settings.spoolerFolder = folder / "Spooler";
        std::filesystem::create_directories(settings.imageStoragePath);
        std::filesystem::create_directories(settings.spoolerFolder);
    }
    // Makes a new object at each call, so a test can change settings first and have the change
    // count.
    CLeadToolsUtil Util(platform::IPrompt* prompt = nullptr) { return CLeadToolsUtil(settings, {&log, prompt, nullptr, {}}); }
    // Reads the log from disk, giving an empty text if there is none.
    std::string LogText() const {
        std::ifstream in(folder / "Tessaro.log");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

// Uses EXPECT because the fatal ASSERT macros work only in functions that return void. After a
// failed load the test goes on with the data set as it is.
LDicomDS Load(const std::filesystem::path& path) {
    LDicomDS ds;
    EXPECT_EQ(ds.LoadDS(path), dicomkit::kSuccess) << path;
    return ds;
}

dicomkit::pDICOMELEMENT Find(const LDicomDS& ds, std::uint32_t tag) { return ds.FindFirstElement(nullptr, tag, false); }

// Joins each pair of bytes with the low byte first: 0x34, 0x02 gives 0x234. A last odd byte is
// left out.
std::uint16_t LargestSample(const ImageRecord& image) {
    std::uint16_t largest = 0;
    for (std::size_t i = 0; i + 1 < image.inputPixels.size(); i += 2)
        largest = std::max<std::uint16_t>(largest, image.inputPixels[i] | (image.inputPixels[i + 1] << 8));
    return largest;
}

}  // namespace

// Goes through one scan in full: the outside tools first, then the elements, the private blocks
// and the pixels.
TEST(CrFile, ScanWrittenFromTheControllersAttributesPassesTheValidators) {
    Writer writer;
    ScannedStudy fixture;
    ImageRecord& image = fixture.AddScan(ScannedStudy::Spec(1));
    ASSERT_EQ(writer.Util().SaveImageAsDicom(image, false), 1);
    const auto path = writer.settings.imageStoragePath / image.fileName;
    ASSERT_TRUE(std::filesystem::exists(path));

    const auto dump = dicom_peers::RunTool({"dcmdump", "-q", path.string()});
    EXPECT_EQ(dump.status, 0) << dump.output;
    const auto verify = dicom_peers::RunTool({"dciodvfy", path.string()});
    // Judged by the text and not by the exit status. The next check for "CR" makes sure that the
    // tool really said something about the file, since empty output would pass this one.
    EXPECT_EQ(verify.output.find("Error"), std::string::npos) << verify.output;
    EXPECT_NE(verify.output.find("CR"), std::string::npos) << verify.output;

    const LDicomDS ds = Load(path);
    // The dictionary's VRs, whatever the attribute block carried.
    EXPECT_EQ(LDicomDS::GetElementVR(Find(ds, Tag(0x0018, 0x1030))), dicomkit::vr::LO);
    EXPECT_EQ(ds.GetStringValue(Find(ds, Tag(0x0018, 0x1030))), "CANINE_THORAX_VD");
    // The body part and the view as the exam protocol names them.
    EXPECT_EQ(ds.GetStringValue(Find(ds, Tag(0x0018, 0x0015))), "THORAX");
    EXPECT_EQ(ds.GetStringValue(Find(ds, Tag(0x0018, 0x5101))), "VD");
    EXPECT_EQ(LDicomDS::GetElementVR(Find(ds, Tag(0x0018, 0x6000))), dicomkit::vr::DS);
    EXPECT_EQ(ds.GetStringValue(Find(ds, Tag(0x0018, 0x6000))), "200");
    EXPECT_EQ(LDicomDS::GetElementVR(Find(ds, Tag(0x0008, 0x0081))), dicomkit::vr::ST);
    // The pixel range is what the pixels hold, not the block's fixed 4095.
    EXPECT_EQ(ds.GetShortValue(Find(ds, Tag(0x0028, 0x0107))), LargestSample(image));
    // Keeps the check above meaningful: if the fixture's pixels reached 4095, a fixed value would
    // pass as well.
    EXPECT_LT(LargestSample(image), 4095);
    // No private element without its creator.
    for (auto e = ds.GetFirstElement(nullptr); e != nullptr; e = ds.GetNextElement(e)) {
        const std::uint32_t tag = LDicomDS::GetElementTag(e);
        const std::uint16_t group = dicomkit::TagGroup(tag), element = dicomkit::TagElement(tag);
        // A private element names its block in the high byte of its element number: for 0x1001
        // that is 0x10, so the creator must be at element 0x0010 of the same group.
        if (group % 2 == 1 && element >= 0x1000) {
            EXPECT_NE(Find(ds, Tag(group, element >> 8)), nullptr) << std::hex << tag;
        }
    }
    EXPECT_EQ(ds.GetStringValue(Find(ds, Tag(0x0010, 0x0010))), "Hansen^Rex");
    EXPECT_EQ(ds.GetStringValue(Find(ds, Tag(0x0010, 0x2297))), "Hansen^Ingrid");
    EXPECT_EQ(ds.GetStringValue(Find(ds, Tag(0x0008, 0x0070))), std::string(kManufacturer));
    EXPECT_EQ(ds.GetStringValue(Find(ds, Tag(0x0002, 0x0012))), "1.2.826.0.1.3680043.10.543");
    // The file meta information must name the same instance as the image record.
    EXPECT_EQ(ds.GetStringValue(Find(ds, Tag(0x0002, 0x0003))), image.sopInstanceUid);
    // This attribute counts in microampere seconds, so 2500 stands for 2.5 mAs.
    EXPECT_EQ(ds.GetLongValue(Find(ds, Tag(0x0018, 0x1153))), 2500);
    EXPECT_EQ(ds.GetStringValue(Find(ds, Tag(0x0018, 0x1403))), "30CMX40CM");
    EXPECT_EQ(ds.GetLongValue(Find(ds, Tag(0x0018, 0x1405))), 1520);
    // Index 1 is the second of the two spacing values.
    EXPECT_EQ(ds.GetStringValue(Find(ds, Tag(0x0018, 0x1164)), 1), "0.169333");
    dicomkit::KitImage pixels;
    ASSERT_EQ(ds.GetImage(pixels), dicomkit::kSuccess);
    // The samples must come back byte for byte, with nothing rescaled or inverted on the way.
    EXPECT_EQ(pixels.samples, image.inputPixels);
    EXPECT_EQ(pixels.photometric, "MONOCHROME1");
}

TEST(CrFile, NamePartsBecomeCodeStrings) {
    struct Case {
        const char* part;
        const char* code;
    };
    // Letters become capitals, a space stays, and other characters turn into underscores byte by
    // byte: the ü of "Hüfte" takes two bytes in UTF-8 and so gives two. The last case has 17
    // characters and is cut to the 16 that a code string may hold.
    for (const Case c : {Case{"THORAX", "THORAX"}, Case{"Thorax", "THORAX"}, Case{"Paw, front", "PAW_ FRONT"},
                         Case{"Hüfte", "H__FTE"}, Case{"", ""}, Case{"ABDOMENANDPELVIS1", "ABDOMENANDPELVIS"}})
        EXPECT_EQ(CLeadToolsUtil::AsCodeString(c.part), c.code) << c.part;
}

TEST(CrFile, OptionalAttributesFollowTheirConditions) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, as the lambdas in the table capture nothing.
        void (*change)(ImageRecord&, PatientRecord&);
        std::uint32_t tag;
        bool present;
        const char* value;  // when present; "" for an empty value
    };
    // Each case changes one condition of an otherwise complete scan and looks at the one element
    // that depends on it. The cassette size is tested from both sides: left out for one pairing of
    // plate and size, written for another.
    const Case cases[] = {
        {"plate 289 at another size: no cassette size", [](ImageRecord& i, PatientRecord&) { i.cassetteSize = "24CMX30CM"; },
         Tag(0x0018, 0x1403), false, nullptr},
        {"plate 257 at 14x17: cassette size", [](ImageRecord& i, PatientRecord&) { i.plateId = "257"; i.cassetteSize = "14INX17IN"; },
         Tag(0x0018, 0x1403), true, "14INX17IN"},
        {"no relative exposure", [](ImageRecord& i, PatientRecord&) { i.relativeExposure = -1; }, Tag(0x0018, 0x1405), false,
         nullptr},
        {"zero pixel spacing", [](ImageRecord& i, PatientRecord&) { i.pixelSpacing = {0, 0}; }, Tag(0x0018, 0x1164), false,
         nullptr},
        {"no mAs", [](ImageRecord& i, PatientRecord&) { i.mas.clear(); }, Tag(0x0018, 0x1153), false, nullptr},
        {"empty birth date stays as an empty type 2 element", [](ImageRecord&, PatientRecord& p) { p.birthDate.clear(); },
         Tag(0x0010, 0x0030), true, ""},
        {"no content date", [](ImageRecord& i, PatientRecord&) { i.contentDate.clear(); }, Tag(0x0008, 0x0023), false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder and study for each case, so that no change carries over to the next.
        Writer writer;
        ScannedStudy fixture;
        ImageRecord& image = fixture.AddScan(ScannedStudy::Spec(2));
        // The change has to reach the records before the save, which reads them.
        c.change(image, fixture.patient);
        ASSERT_EQ(writer.Util().SaveImageAsDicom(image, false), 1);
        const LDicomDS ds = Load(writer.settings.imageStoragePath / image.fileName);
        const auto element = Find(ds, c.tag);
        // Fatal, because the value check below needs the element. It ends the whole test, so the
        // cases after a failing one do not run.
        ASSERT_EQ(element != nullptr, c.present);
        if (c.present) {
            EXPECT_EQ(ds.GetValueText(element), c.value);
        }
    }
}

TEST(CrFile, MissingStorageFolderTellsTheOperatorAndUsesTheDefault) {
    Writer writer;
    // This folder is never created, which is what sends the save to the default one.
    writer.settings.imageStoragePath = writer.folder / "gone";
    platform::AnsweringPrompt prompt;
    ScannedStudy fixture;
    ImageRecord& image = fixture.AddScan(ScannedStudy::Spec(3));
    // Still a success: the file was written, just elsewhere.
    ASSERT_EQ(writer.Util(&prompt).SaveImageAsDicom(image, false), 1);
    EXPECT_TRUE(std::filesystem::exists(writer.settings.defaultStorageFolder / image.fileName));
    const std::string expected = "Unable to locate storage folder: " + (writer.folder / "gone").string() +
                                 ". *.dcm file will be stored in default folder: " +
                                 writer.settings.defaultStorageFolder.string() + ".";
    // Exactly one question is expected, and the fatal check protects the access to the first entry
    // below.
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, expected);
    EXPECT_NE(writer.LogText().find(expected), std::string::npos);
}

TEST(CrFile, PrintFileCarriesTheDisplayedStageAndWindow) {
    Writer writer;
    ScannedStudy fixture;
    ImageRecord& image = fixture.AddScan(ScannedStudy::Spec(4));
    image.displayedRows = 10;
    image.displayedColumns = 8;
    // Ten rows of eight samples at two bytes each, 160 bytes, all zero except for the sample set
    // next.
    image.displayedPixels.assign(10 * 8 * 2, 0);
    // Bytes 6 and 7 form sample 3, low byte first: 0x34 and 0x02 give 0x234. As the rest is zero,
    // this must come back as the largest pixel value.
    image.displayedPixels[6] = 0x34;
    image.displayedPixels[7] = 0x02;  // one sample of 0x234
    image.windowCenter = 1100;
    image.windowWidth = 1800;
    image.printFilePath = (writer.settings.spoolerFolder / image.fileName).string();
    // With true the file goes to printFilePath and not to the image storage folder.
    ASSERT_EQ(writer.Util().SaveImageAsDicom(image, true), 1);
    const LDicomDS ds = Load(image.printFilePath);
    EXPECT_EQ(ds.GetShortValue(Find(ds, Tag(0x0028, 0x0010))), 10);
    EXPECT_EQ(ds.GetShortValue(Find(ds, Tag(0x0028, 0x0011))), 8);
    EXPECT_EQ(ds.GetShortValue(Find(ds, Tag(0x0028, 0x0107))), 0x234);
    EXPECT_EQ(ds.GetDoubleValue(Find(ds, Tag(0x0028, 0x1050))), 1100);
    EXPECT_EQ(ds.GetDoubleValue(Find(ds, Tag(0x0028, 0x1051))), 1800);
}

TEST(CrFile, RefusesAFileNameThatLeavesTheFolder) {
    Writer writer;
    ScannedStudy fixture;
    ImageRecord& image = fixture.AddScan(ScannedStudy::Spec(5));
    image.fileName = "../escape.dcm";
    EXPECT_EQ(writer.Util().SaveImageAsDicom(image, false), 0);
    // From the storage folder, ".." leads to writer.folder, so this is where the file would have
    // landed.
    EXPECT_FALSE(std::filesystem::exists(writer.folder / "escape.dcm"));
}

// A file that cannot be written says why in the system's words, to the
// caller and in the log.
TEST(CrFile, AFailedWriteNamesItsCause) {
    Writer writer;
    ScannedStudy fixture;
    ImageRecord& image = fixture.AddScan(ScannedStudy::Spec(6));
    // A directory of the same name makes opening the file for writing fail with EISDIR, even for a
    // user whom permissions would not stop.
    std::filesystem::create_directories(writer.settings.imageStoragePath / image.fileName);  // the name is taken
    std::string failure;
    EXPECT_EQ(writer.Util().SaveImageAsDicom(image, false, nullptr, &failure), 0);
    EXPECT_EQ(failure, std::strerror(EISDIR));
    // The log must carry the same words the caller got, along with the full path.
    EXPECT_NE(writer.LogText().find("SaveDS failed for file " +
                                    (writer.settings.imageStoragePath / image.fileName).string() + ": " + failure),
              std::string::npos)
        << writer.LogText();
    EXPECT_EQ(writer.LogText().find("error code"), std::string::npos);
}

// The patient module's attributes of an animal come whole for a patient
// with a species (empty where unknown) and not at all for one without, so
// that dciodvfy finds the file of either kind complete; a named responsible
// person stays in both.
TEST(CrFile, AnAnimalsPatientAttributesComeWholeOrNotAtAll) {
    // The responsible person and the role, 0x2297 and 0x2298, are left out of this list, because a
    // patient without a species may have them too.
    const std::uint32_t kAnimalOnly[] = {Tag(0x0010, 0x2201), Tag(0x0010, 0x2203), Tag(0x0010, 0x2292),
                                         Tag(0x0010, 0x2293), Tag(0x0010, 0x2294), Tag(0x0010, 0x2299)};
    struct Case {
        const char* name;
        void (*change)(PatientRecord&);
        bool animal;
        const char* owner;  // nullptr: no responsible person at all
    };
    // The first case takes the fixture's patient unchanged. The third clears only the species, so
    // breed and neuter status are still set in the record and must nevertheless stay out of the
    // file.
    const Case cases[] = {
        {"a dog with breed, owner and neuter status", [](PatientRecord&) {}, true, "Hansen^Ingrid"},
        {"a cat known by its species only",
         [](PatientRecord& p) {
             p.species = "Feline";
             p.breed.clear();
             p.neutered.clear();
             p.lastName.clear();
             p.ownerFirstName.clear();
         },
         true, ""},
        {"no species, as the desk's patient: an owner, breed and neuter status",
         [](PatientRecord& p) { p.species.clear(); }, false, "Hansen^Ingrid"},
        {"no species and no owner",
         [](PatientRecord& p) {
             p.species.clear();
             p.lastName.clear();
             p.ownerFirstName.clear();
         },
         false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Writer writer;
        ScannedStudy fixture;
        ImageRecord& image = fixture.AddScan(ScannedStudy::Spec(6));
        c.change(fixture.patient);
        ASSERT_EQ(writer.Util().SaveImageAsDicom(image, false), 1);
        const auto path = writer.settings.imageStoragePath / image.fileName;
        const auto verify = dicom_peers::RunTool({"dciodvfy", path.string()});
        EXPECT_EQ(verify.output.find("Error"), std::string::npos) << verify.output;

        const LDicomDS ds = Load(path);
        // Compares presence with the kind of patient, so one line covers both "all there" and
        // "none there".
        for (const std::uint32_t tag : kAnimalOnly) EXPECT_EQ(Find(ds, tag) != nullptr, c.animal) << std::hex << tag;
        if (c.animal) {
            EXPECT_EQ(ds.GetValueText(Find(ds, Tag(0x0010, 0x2201))), fixture.patient.species);
            // For the cat both sides are empty: the element is there, without a value.
            EXPECT_EQ(ds.GetValueText(Find(ds, Tag(0x0010, 0x2292))), fixture.patient.breed);
            EXPECT_EQ(ds.GetValueText(Find(ds, Tag(0x0010, 0x2203))), fixture.patient.neutered);
        }
        // Fatal, so that the text below is read from an element that exists.
        ASSERT_EQ(Find(ds, Tag(0x0010, 0x2297)) != nullptr, c.owner != nullptr);
        if (c.owner != nullptr) {
            EXPECT_EQ(ds.GetValueText(Find(ds, Tag(0x0010, 0x2297))), c.owner);
            // The role goes with a name: present for "Hansen^Ingrid", absent for the empty owner
            // of the cat.
            EXPECT_EQ(Find(ds, Tag(0x0010, 0x2298)) != nullptr, *c.owner != '\0');
        }
    }
}
