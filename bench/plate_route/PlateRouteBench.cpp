// A 4344 × 5256 plate (12 px/mm, the reader's largest, 12 bits stored) from
// the controller's hand-over to an image ready for the image box (its
// stages, display bitmap and thumbnail), its stored file and its new
// presentation state: what the controller's client, the image object, the
// scan store and the scan workflow do on the GUI thread, without the
// widgets and the rows.
//
// `PlateRoute/Now` is the route as the program takes it; `PlateRoute/ReadBack`
// takes it as the program took it before (the hand-over copied into a byte
// vector and a 16-bit vector, the presentation state made from the file read
// back). Beside them, DCMTK writes the same plate as a file and reads it back
// (`DcmFileFormat::saveFile`, `loadFile` with `loadAllDataIntoMemory`).
//
// The files go to a folder in /dev/shm, so the figures are the route's own
// work rather than the disk's; a stored plate's file is removed outside the
// timing.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QGuiApplication>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include "acq/dicomfiles/CLeadToolsUtil.h"
#include "acq/imageobject/CAImage.h"
#include "acq/imageobject/DicomModelViews.h"
#include "acq/imageobject/ImageEnvironment.h"
#include "acq/records/CPatient.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"
#include "phantom/Phantom.h"
#include "platform/com/Variant.h"

namespace {

namespace fs = std::filesystem;
using imageobject::CAImage;

constexpr std::uint16_t kColumns = 4344;
constexpr std::uint16_t kRows = 5256;
constexpr char kUid[] = "1.2.826.0.1.3680043.10.543.6.1";

const fs::path& Folder() {
    static const fs::path folder = [] {
        const fs::path path = fs::path("/dev/shm") / ("plate_route_bench." + std::to_string(::getpid()));
        fs::create_directories(path);
        return path;
    }();
    return folder;
}

// The samples as the controller hands them over: 12-bit values as bytes.
const platform::com::SafeArray<std::uint8_t>& HandedOver() {
    static const platform::com::SafeArray<std::uint8_t> array = [] {
        phantom::PlateSpec spec;
        spec.width = kColumns;
        spec.height = kRows;
        spec.pixelsPerMm = 12;
        std::vector<std::uint16_t> plate = phantom::MakePlate(spec);
        for (std::uint16_t& sample : plate) sample >>= 4;
        platform::com::SafeArray<std::uint8_t> bytes(plate.size() * 2);
        std::memcpy(bytes.Data().data(), plate.data(), bytes.Count());
        return bytes;
    }();
    return array;
}

// The records a scan goes into, as the scan workflow makes them.
struct Plate {
    std::unique_ptr<records::CPatient> patient = std::make_unique<records::CPatient>();
    CAImage* image = nullptr;

    Plate() {
        patient->SetPatientID("P-17");
        patient->SetLastName("Smith");
        patient->SetFirstName("Rex");
        patient->SetSpecies("Canine");
        auto study = std::make_unique<records::CStudy>();
        study->SetStudyInstanceUID("1.2.826.0.1.3680043.10.543.5.1");
        study->SetStudyDate("20261219");
        study->SetStudyTime("101500");
        records::CStudy* owner = patient->AddStudy(std::move(study));
        auto made = std::make_unique<CAImage>(kRows, kColumns, 16, 12, 11, "MONOCHROME1");
        made->SetSOPClassUID("1.2.840.10008.5.1.4.1.1.1");
        made->SetSOPInstanceUID(kUid);
        made->SetFileName(kUid);
        made->SetImagerPixelSpacing("0.0833\\0.0833");
        auto series = std::make_unique<records::CSeries>();
        series->SetSeriesInstanceUID(std::string(kUid) + ".7");
        series->SetModality("CR");
        series->SetProtocolName("Dog_Thorax_LAT");
        image = static_cast<CAImage*>(series->AddImage(std::move(made)));
        owner->AddSeries(std::move(series))->AssignSeriesNumber(*owner);
    }
};

int Store(CAImage& image, dicomkit::LDicomDS* written) {
    dicomfiles::DicomFileSettings settings;
    settings.uidRoot = "1.2.826.0.1.3680043.10.543";
    settings.imageStoragePath = Folder();
    settings.spoolerFolder = Folder();
    imageobject::DicomModelViews views;
    return dicomfiles::CLeadToolsUtil(settings, {}).SaveImageAsDicom(views.ImageView(image), false, nullptr, nullptr,
                                                                     written);
}

void RemoveFiles(benchmark::State& state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove(Folder() / (std::string(kUid) + ".dcm"), ec);
    state.ResumeTiming();
}

void PlateRouteNow(benchmark::State& state) {
    const auto& handedOver = HandedOver();
    for (auto _ : state) {
        Plate plate;
        plate.image->LoadFromBuffer(handedOver.Data());
        dicomkit::LDicomDS written;
        if (Store(*plate.image, &written) != 1) state.SkipWithError("not stored");
        plate.image->PresentationState.Load(written);
        written.ResetDS();
        benchmark::DoNotOptimize(plate.image->GetDisplayBitmap().constBits());
        RemoveFiles(state);
    }
}

void PlateRouteReadBack(benchmark::State& state) {
    const auto& handedOver = HandedOver();
    for (auto _ : state) {
        Plate plate;
        std::vector<std::uint8_t> bytes(handedOver.Data().begin(), handedOver.Data().end());
        std::vector<std::uint16_t> samples(std::size_t{kRows} * kColumns);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        plate.image->LoadFromBuffer(samples.data());
        if (Store(*plate.image, nullptr) != 1) state.SkipWithError("not stored");
        plate.image->PresentationState.Load();
        benchmark::DoNotOptimize(plate.image->GetDisplayBitmap().constBits());
        RemoveFiles(state);
    }
}

std::unique_ptr<DcmFileFormat> DcmtkFile() {
    auto file = std::make_unique<DcmFileFormat>();
    DcmDataset& dataset = *file->getDataset();
    dataset.putAndInsertString(DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.1");
    dataset.putAndInsertString(DCM_SOPInstanceUID, kUid);
    dataset.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME1");
    dataset.putAndInsertUint16(DCM_Rows, kRows);
    dataset.putAndInsertUint16(DCM_Columns, kColumns);
    dataset.putAndInsertUint16(DCM_BitsAllocated, 16);
    dataset.putAndInsertUint16(DCM_BitsStored, 12);
    dataset.putAndInsertUint16(DCM_HighBit, 11);
    dataset.putAndInsertUint16(DCM_PixelRepresentation, 0);
    return file;
}

// DCMTK: the plate's samples into a data set and the file written.
void DcmtkWrite(benchmark::State& state) {
    const auto& handedOver = HandedOver();
    const std::string path = (Folder() / "dcmtk.dcm").string();
    for (auto _ : state) {
        std::unique_ptr<DcmFileFormat> file = DcmtkFile();
        file->getDataset()->putAndInsertUint16Array(DCM_PixelData,
                                                    reinterpret_cast<const Uint16*>(handedOver.Data().data()),
                                                    std::size_t{kRows} * kColumns);
        if (file->saveFile(path.c_str(), EXS_LittleEndianExplicit).bad()) state.SkipWithError("not written");
    }
}

// DCMTK: the file read back whole, as a presentation state made from the
// file needed it.
void DcmtkReadBack(benchmark::State& state) {
    const std::string path = (Folder() / "dcmtk.dcm").string();
    {
        std::unique_ptr<DcmFileFormat> file = DcmtkFile();
        file->getDataset()->putAndInsertUint16Array(DCM_PixelData,
                                                    reinterpret_cast<const Uint16*>(HandedOver().Data().data()),
                                                    std::size_t{kRows} * kColumns);
        file->saveFile(path.c_str(), EXS_LittleEndianExplicit);
    }
    for (auto _ : state) {
        DcmFileFormat file;
        if (file.loadFile(path.c_str()).bad() || file.loadAllDataIntoMemory().bad()) state.SkipWithError("not read");
        benchmark::DoNotOptimize(file.getDataset());
    }
}

BENCHMARK(PlateRouteNow)->Name("PlateRoute/Now")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlateRouteReadBack)->Name("PlateRoute/ReadBack")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DcmtkWrite)->Name("DCMTK/Write")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DcmtkReadBack)->Name("DCMTK/ReadBack")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    imageobject::ImageEnvironment environment;
    environment.imageStoragePath = Folder();
    environment.spoolerFolder = Folder();
    imageobject::SetImageEnvironment(environment);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(Folder(), ec);
    return 0;
}
