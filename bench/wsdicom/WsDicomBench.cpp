// The toolkit's coder beside DCMTK's DcmFileFormat on the same files, made
// once per run in a private temporary folder:
// - 10 000 small files (a CR header and a 64 x 64 image), read header-only:
//   ours stops after group 0020 (its header-only read); DCMTK stops at the
//   pixel data, or at group 0028 for a like-for-like stop;
// - one CR-sized file (2140 x 2560, 16 bits, about 11 MB), read whole (DCMTK
//   also loads the pixel value, which it otherwise leaves on disk) and
//   written whole. Ours writes through a temporary name, fsync and rename;
//   DCMTK is measured both as it saves and with the same fsync added.
// The files are made before the first benchmark starts, so that no timed
// loop carries them (with random interleaving any benchmark can come first).
// Run: build/bin/wsdicom_bench (set TMPDIR to choose the disk).

#include "ws/dicomdata/DICOMObject.h"
#include "ws/dicomdata/DICOMCoder.h"
#include "ws/dicomdata/RTC.h"

#include <benchmark/benchmark.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/oflog/oflog.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kSmallFiles = 10000;
constexpr Uint16 kCRColumns = 2140, kCRRows = 2560;

struct Corpus {
    std::filesystem::path dir;
    std::vector<std::string> small;
    std::string large;
    ws::RTC dictionary{false, ws::DefaultDictionaryPath().c_str()};

    Corpus() {
        // DCMTK warns about every early stop; its log must not be measured.
        OFLog::configure(OFLogger::ERROR_LOG_LEVEL);
        ws::SetDictionary(&dictionary);
        std::string pattern = (std::filesystem::temp_directory_path() / "wsdicombenchXXXXXX").string();
        dir = mkdtemp(pattern.data());
        std::string first = (dir / "small-0.dcm").string();
        WriteImage(first, 64, 64);
        for (int i = 0; i < kSmallFiles; ++i) {
            small.push_back((dir / ("small-" + std::to_string(i) + ".dcm")).string());
            if (i) std::filesystem::copy_file(first, small.back());
        }
        large = (dir / "large.dcm").string();
        WriteImage(large, kCRRows, kCRColumns);
    }
    ~Corpus() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // A CR image as the acquisition side writes it, made with DCMTK so that
    // neither side reads its own output.
    static void WriteImage(const std::string& path, Uint16 rows, Uint16 columns) {
        DcmFileFormat file;
        DcmDataset* d = file.getDataset();
        const std::pair<DcmTagKey, const char*> texts[] = {
            {DCM_SpecificCharacterSet, "ISO_IR 100"}, {DCM_ImageType, "ORIGINAL\\PRIMARY"},
            {DCM_SOPClassUID, UID_ComputedRadiographyImageStorage}, {DCM_SOPInstanceUID, "1.2.826.0.1.3680043.2.1125.9.1"},
            {DCM_StudyDate, "20240102"}, {DCM_StudyTime, "101010"}, {DCM_AccessionNumber, "A12345"},
            {DCM_Modality, "CR"}, {DCM_Manufacturer, "ACME"}, {DCM_InstitutionName, "Clinic"},
            {DCM_ReferringPhysicianName, "Vet^Anna"}, {DCM_StationName, "CR1"},
            {DCM_StudyDescription, "Thorax"}, {DCM_SeriesDescription, "Thorax LL"},
            {DCM_PatientName, "Rex^Dog"}, {DCM_PatientID, "P123"}, {DCM_PatientBirthDate, "20180101"},
            {DCM_PatientSex, "M"}, {DCM_BodyPartExamined, "CHEST"}, {DCM_KVP, "70"},
            {DCM_ExposureTime, "20"}, {DCM_XRayTubeCurrent, "200"}, {DCM_ImagerPixelSpacing, "0.168\\0.168"},
            {DCM_StudyInstanceUID, "1.2.826.0.1.3680043.2.1125.9.2"}, {DCM_SeriesInstanceUID, "1.2.826.0.1.3680043.2.1125.9.3"},
            {DCM_StudyID, "1"}, {DCM_SeriesNumber, "1"}, {DCM_InstanceNumber, "1"},
            {DCM_PatientOrientation, "A\\F"}, {DCM_PhotometricInterpretation, "MONOCHROME1"},
            {DCM_WindowCenter, "2048"}, {DCM_WindowWidth, "4096"}, {DCM_RescaleIntercept, "0"},
            {DCM_RescaleSlope, "1"}};
        for (const auto& [key, value] : texts) d->putAndInsertString(key, value);
        d->putAndInsertUint16(DCM_SamplesPerPixel, 1);
        d->putAndInsertUint16(DCM_Rows, rows);
        d->putAndInsertUint16(DCM_Columns, columns);
        d->putAndInsertUint16(DCM_BitsAllocated, 16);
        d->putAndInsertUint16(DCM_BitsStored, 12);
        d->putAndInsertUint16(DCM_HighBit, 11);
        d->putAndInsertUint16(DCM_PixelRepresentation, 0);
        std::vector<Uint16> pixels(static_cast<std::size_t>(rows) * columns);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<Uint16>((i * 2654435761u) >> 20 & 0xFFF);
        d->putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
        if (file.saveFile(path.c_str(), EXS_LittleEndianExplicit).bad()) std::abort();
    }
};

Corpus& Files() {
    static Corpus corpus;
    return corpus;
}

void HeaderOnly_Ours(benchmark::State& state) {
    const auto& files = Files().small;
    for (auto _ : state) {
        for (const std::string& path : files) {
            ws::DICOMDataObject set;
            if (!set.LoadFile(path.c_str(), true)) state.SkipWithError("read failed");
            benchmark::DoNotOptimize(set.Length());
        }
    }
    state.SetItemsProcessed(state.iterations() * kSmallFiles);
}

void HeaderOnly_DCMTK(benchmark::State& state, DcmTagKey stop) {
    const auto& files = Files().small;
    for (auto _ : state) {
        for (const std::string& path : files) {
            DcmFileFormat file;
            if (file.loadFileUntilTag(path.c_str(), EXS_Unknown, EGL_noChange, DCM_MaxReadLength, ERM_autoDetect, stop).bad())
                state.SkipWithError("read failed");
            benchmark::DoNotOptimize(file.getDataset());
        }
    }
    state.SetItemsProcessed(state.iterations() * kSmallFiles);
}

void ReadWhole_Ours(benchmark::State& state) {
    for (auto _ : state) {
        ws::DICOMDataObject set;
        if (!set.LoadFile(Files().large.c_str(), false)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(set.Find(0x7FE0, 0x0010));
    }
}

void ReadWhole_DCMTK(benchmark::State& state) {
    for (auto _ : state) {
        DcmFileFormat file;
        if (file.loadFile(Files().large.c_str()).bad() || file.loadAllDataIntoMemory().bad())
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(file.getDataset());
    }
}

void Fsync(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd >= 0) fsync(fd), close(fd);
}

void WriteWhole_Ours(benchmark::State& state) {
    ws::DICOMDataObject set;
    set.LoadFile(Files().large.c_str(), false);
    std::string out = (Files().dir / "ours-out.dcm").string();
    for (auto _ : state) {
        // keepSource: the data set stays, as DCMTK's does after saving
        if (!set.SaveFile(out.c_str(), true)) state.SkipWithError("write failed");
    }
}

void WriteWhole_DCMTK(benchmark::State& state, bool withFsync) {
    DcmFileFormat file;
    file.loadFile(Files().large.c_str());
    file.loadAllDataIntoMemory();
    std::string out = (Files().dir / "dcmtk-out.dcm").string();
    for (auto _ : state) {
        if (file.saveFile(out.c_str(), EXS_LittleEndianExplicit).bad()) state.SkipWithError("write failed");
        if (withFsync) Fsync(out);
    }
}

BENCHMARK(HeaderOnly_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HeaderOnly_DCMTK, UntilPixelData, DCM_PixelData)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HeaderOnly_DCMTK, UntilGroup0028, DcmTagKey(0x0028, 0x0000))->Unit(benchmark::kMillisecond);
BENCHMARK(ReadWhole_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadWhole_DCMTK)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteWhole_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WriteWhole_DCMTK, AsSaved, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WriteWhole_DCMTK, WithFsync, true)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Files();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
