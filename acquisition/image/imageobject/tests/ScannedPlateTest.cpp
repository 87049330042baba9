// A scanned plate from its samples to its stored file and its presentation
// state: the file's bytes are pinned, and the state made from the data set
// just written is the state its file, read back, would give.

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <iterator>

#include "acq/dicomfiles/CLeadToolsUtil.h"
#include "acq/imageobject/CAImage.h"
#include "acq/imageobject/DicomModelViews.h"
#include "acq/imageobject/ImageEnvironment.h"
#include "acq/models/AnnModels.h"
#include "acq/records/CPatient.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"
#include "dicomutil/CUidSource.h"
#include "image_files/ImageFixtures.h"
#include "testing/TempFolder.h"

namespace imageobject {
namespace {

namespace fs = std::filesystem;

// The same UIDs again after every Restart, so two states made one after the
// other can be compared byte for byte.
class CountingUids final : public dicomutil::IUidSource {
public:
    std::string MakeUID() override { return "1.2.826.0.1.3680043.10.543.77." + std::to_string(++next_); }
    void Restart() { next_ = 0; }

private:
    int next_ = 0;
};

std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// FNV-1a over the file: a change of any byte changes it.
std::uint64_t Fingerprint(const std::string& bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return hash;
}

// What the operator typed and the reader said about one plate.
struct PlateTexts {
    const char* what;
    std::string patientId, lastName, firstName, owner, species, breed, accession, description, physician, protocol;
};

class ScannedPlate : public ::testing::Test {
protected:
    void SetUp() override {
        test::UseFolders(folder / "storage", folder / "spool");
        ImageEnvironment environment = *CurrentImageEnvironment();
        environment.uids = &uids;
        SetImageEnvironment(environment);
    }
    void TearDown() override { test::UseFolders(folder / "storage", folder / "spool"); }

    // The plate as the controller's client makes it, in a study of a patient
    // as the scan workflow makes them: a 12-bit ramp of 40 × 30 samples
    // with bits above the stored ones set, to be masked off.
    CAImage& Scan(const PlateTexts& texts, const std::string& uid) {
        patient = std::make_unique<records::CPatient>();
        patient->SetPatientID(texts.patientId);
        patient->SetLastName(texts.lastName);
        patient->SetFirstName(texts.firstName);
        patient->SetBirthDate("20190304");
        patient->SetSex("M");
        patient->SetClientFirstName(texts.owner);
        patient->SetSpecies(texts.species);
        patient->SetBreed(texts.breed);
        patient->SetNeuter(texts.species.empty() ? "" : "ALTERED");
        auto study = std::make_unique<records::CStudy>();
        study->SetStudyInstanceUID("1.2.826.0.1.3680043.10.543.5.1");
        study->SetStudyID("S1");
        study->SetStudyDate("20261219");
        study->SetStudyTime("101500");
        study->SetAccessionNumber(texts.accession);
        study->SetStudyDescription(texts.description);
        study->SetReferringPhysician(texts.physician);
        records::CStudy* owner = patient->AddStudy(std::move(study));

        constexpr std::uint16_t kRows = 40, kColumns = 30;
        auto image = std::make_unique<CAImage>(kRows, kColumns, 16, 12, 11, "MONOCHROME1");
        std::vector<std::uint16_t> samples(std::size_t{kRows} * kColumns);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::uint16_t>((i * 37) % 4096 | (i % 5 == 0 ? 0x3000 : 0));
        image->LoadFromBuffer(samples.data());
        image->SetSOPClassUID("1.2.840.10008.5.1.4.1.1.1");
        image->SetSOPInstanceUID(uid);
        image->SetContentDate("20261219");
        image->SetContentTime("101512");
        image->SetImagerPixelSpacing("0.1\\0.1");
        image->SetRelativeExposure("1830");
        image->SetPlateID("257");
        image->SetCassetteSize("14INX17IN");
        image->SetFileName(uid);
        image->SetSensitivity(200);
        image->SetKVP("70");
        image->SetExposure("8.5");
        auto series = std::make_unique<records::CSeries>();
        series->SetSeriesInstanceUID(uid + ".7");
        series->SetSeriesDate("20261219");
        series->SetSeriesTime("101512");
        series->SetModality("CR");
        series->SetProtocolName(texts.protocol);
        series->SetModelName("KS-300");
        auto* scanned = static_cast<CAImage*>(series->AddImage(std::move(image)));
        owner->AddSeries(std::move(series))->AssignSeriesNumber(*owner);
        return *scanned;
    }

    // The image's file, as the scan store writes it.
    bool Store(CAImage& image, dicomkit::LDicomDS* written = nullptr) {
        const std::shared_ptr<const ImageEnvironment> environment = CurrentImageEnvironment();
        dicomfiles::DicomFileSettings settings = environment->fileSettings;
        settings.imageStoragePath = environment->imageStoragePath;
        settings.spoolerFolder = environment->spoolerFolder;
        settings.facilityName = "North Clinic";
        settings.facilityAddress = "1 Harbour Road";
        settings.localAE = "TESSARO1";
        DicomModelViews views;
        return dicomfiles::CLeadToolsUtil(settings, {})
                   .SaveImageAsDicom(views.ImageView(image), false, nullptr, nullptr, written) == 1;
    }

    // The ".pre" of a new state, made from the written data set or, without
    // one, from the file read back, with the UIDs of the first one.
    std::string StateBytes(CAImage& image, const dicomkit::LDicomDS* written) {
        uids.Restart();
        image.PresentationState.Reset();
        fs::remove(image.GetPresentationStatePath());
        EXPECT_EQ(written != nullptr ? image.PresentationState.Load(*written) : image.PresentationState.Load(), 0);
        EXPECT_EQ(image.PresentationState.Save(), 1);
        return Bytes(image.GetPresentationStatePath());
    }

    CountingUids uids;
    std::unique_ptr<records::CPatient> patient;
    testing_support::TempFolder folder{"scannedplate"};
};

const PlateTexts kPlain{"plain texts",  "P-17", "Smith", "Rex", "Anna", "Canine", "Beagle",
                        "A100",         "Thorax", "Dr Who", "Dog_Thorax_LAT"};

// The stored file of a plate, pinned to the bytes it has always had.
TEST_F(ScannedPlate, TheStoredFileKeepsItsBytes) {
    CAImage& image = Scan(kPlain, "1.2.826.0.1.3680043.10.543.6.1");
    ASSERT_TRUE(Store(image));
    const std::string bytes = Bytes(image.GetFilePath());
    EXPECT_EQ(bytes.size(), 3600u);
    EXPECT_EQ(Fingerprint(bytes), 15332176097383881971ull);
}

// The state a plate gets is made from the data set its file was written
// from; it is, byte for byte, the state made from the file read back, for
// texts of odd and even length, with spaces at either end, beyond ASCII,
// and empty.
TEST_F(ScannedPlate, TheStateMadeFromTheWrittenDataSetIsTheStateItsFileGives) {
    const PlateTexts cases[] = {
        kPlain,
        {"odd lengths and spaces at either end", "P-1", "Smit ", "Bo", " Jo", "Feline", "Maine Coon ", "A1 ",
         " Abdomen", "Dr^X", "Cat_Abdomen_VD"},
        {"beyond ASCII", "P-ü", "Müller", "Zoë", "Ånne", "Canine", "Schäferhund", "Ä12", "Brustkorb ä", "Dr^Ölund",
         "Dog_Thorax_LAT"},
        {"empty where allowed", "P-2", "Jones", "", "", "", "", "", "", "", ""},
        {"long", "P-0123456789012345678901234567890123456789012345678901234567890", std::string(60, 'L'),
         std::string(40, 'F'), std::string(50, 'O'), "Equine", std::string(60, 'B'), "0123456789012345",
         std::string(64, 'D'), std::string(60, 'P'), std::string(64, 'R')},
    };
    int n = 0;
    for (const PlateTexts& c : cases) {
        SCOPED_TRACE(c.what);
        CAImage& image = Scan(c, "1.2.826.0.1.3680043.10.543.6." + std::to_string(++n));
        dicomkit::LDicomDS written;
        ASSERT_TRUE(Store(image, &written));
        // The operator's work goes into either state alike.
        image.CurrentAttributes.HorizontalFlip = 1;
        image.CurrentAttributes.Rotation = 90;
        image.CurrentAttributes.Annotations.push_back(
            std::make_unique<annotation::CAnnMarker>(annotation::Rect{2, 3, 10, 6}, "LEFT", 1));
        std::string fromFile, fromDataSet;
        for (int attempt = 0; attempt < 5; ++attempt) {
            const std::time_t before = std::time(nullptr);
            fromFile = StateBytes(image, nullptr);
            fromDataSet = StateBytes(image, &written);
            if (std::time(nullptr) == before) break;  // both created within one second
        }
        EXPECT_NE(fromFile.find(c.patientId), std::string::npos);
        EXPECT_TRUE(fromDataSet == fromFile) << "the states differ";
    }
}

}  // namespace
}  // namespace imageobject
