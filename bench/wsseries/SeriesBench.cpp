// Opening a file into a series (read, decode, one image per frame) beside
// DCMTK opening the same file into a DicomImage (loadFile, then the
// image's pixel data made ready), one thread, in one run:
//   512 x 512 signed CT, 12 bits
//   4344 x 5256 CR, 16 bits
//   20 frames of 512 x 512, 12 bits
//   4344 x 5256 CR, 16 bits, JPEG-LS lossless (DCMTK's decoder registered)
// The files are made once with DCMTK in the temp folder and removed at the
// end.

#include <benchmark/benchmark.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmjpls/djdecode.h>
#include <dcmtk/dcmjpls/djencode.h>
#include <dcmtk/dcmjpls/djrparam.h>

#include <QGuiApplication>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "ws/dicomdata/RTC.h"
#include "ws/series/Series.h"

namespace {

namespace fs = std::filesystem;

// One test file: Make turns the fields into DICOM attributes and pixel data, and both benchmarks
// compare their results with frames.
struct Spec {
    const char* name;
    int rows, columns, frames, bitsStored;
    bool isSigned, jpegLS;
};

// The place in this table is the benchmark argument, so a new entry also needs the DenseRange
// calls at the end widened. Each entry needs a name of its own, since the name alone tells Make
// whether the file is there.
const Spec kFiles[] = {
    {"ct512.dcm", 512, 512, 1, 12, true, false},
    {"cr4344.dcm", 5256, 4344, 1, 16, false, false},
    {"cine20.dcm", 512, 512, 20, 12, false, false},
    {"cr4344-jpegls.dcm", 5256, 4344, 1, 16, false, true},
};

fs::path Folder() {
    static const fs::path folder = [] {
        fs::path f = fs::temp_directory_path() / "wsseries_bench";
        fs::create_directories(f);
        return f;
    }();
    return folder;
}

// Nothing here catches the exception, so a failed step ends the run instead of giving a time for
// work that was not done.
void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

// Noise over a smooth field, as a plate or slice shows.
void Make(const Spec& s) {
    const fs::path path = Folder() / s.name;
    // A file from an earlier run is taken as it is. After a change to its Spec or to the sample
    // formula the old file must be deleted, or the old data is measured.
    if (fs::exists(path)) return;
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    // One buffer serves all three UIDs because each insertion copies the string before the next
    // one is generated.
    char uid[100];
    ds->putAndInsertString(DCM_SOPClassUID, s.isSigned ? UID_CTImageStorage : UID_ComputedRadiographyImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
    ds->putAndInsertString(DCM_StudyInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_STUDY_UID_ROOT));
    ds->putAndInsertString(DCM_SeriesInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_SERIES_UID_ROOT));
    ds->putAndInsertString(DCM_Modality, s.isSigned ? "CT" : "CR");
    ds->putAndInsertString(DCM_PatientName, "Bench^Dog");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    if (s.frames > 1) ds->putAndInsertString(DCM_NumberOfFrames, std::to_string(s.frames).c_str());
    ds->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(s.rows));
    ds->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(s.columns));
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(s.bitsStored));
    ds->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(s.bitsStored - 1));
    ds->putAndInsertUint16(DCM_PixelRepresentation, s.isSigned ? 1 : 0);
    if (s.isSigned) {
        ds->putAndInsertString(DCM_RescaleIntercept, "0");
        ds->putAndInsertString(DCM_RescaleSlope, "1");
    }
    const std::size_t n = static_cast<std::size_t>(s.rows) * s.columns * s.frames;
    std::vector<Uint16> samples(n);
    std::uint32_t noise = 12345;
    const int top = (1 << s.bitsStored) - 1;
    for (std::size_t i = 0; i < n; ++i) {
        // A linear congruential generator from a fixed seed: every file made from the same Spec
        // gets the same pixels. Only the top byte is used below, as the low bits of such a
        // generator repeat after short periods.
        noise = noise * 1103515245u + 12345u;
        // The row starts again with each frame: in the 20-frame file sample 262144 gives 512 % 512
        // = row 0 of the second frame. The frames share one smooth field and differ in their
        // noise.
        const int r = static_cast<int>(i / s.columns % s.rows), c = static_cast<int>(i % s.columns);
        int v = (r * 3 + c * 5) % (top / 2) + static_cast<int>(noise >> 24);
        // With 12 bits, top / 2 is 2047, so v is at most 2046 + 255 = 2301 before the shift. The
        // signed samples thus lie in -1024..1277, inside the -2048..2047 that 12 bits hold.
        if (s.isSigned) v = v % 3000 - 1024;
        samples[i] = static_cast<Uint16>(s.isSigned ? static_cast<Uint16>(static_cast<Sint16>(v)) : std::min(v, top));
    }
    ds->putAndInsertUint16Array(DCM_PixelData, samples.data(), static_cast<unsigned long>(n));
    E_TransferSyntax syntax = EXS_LittleEndianExplicit;
    if (s.jpegLS) {
        // The second argument selects lossless coding; the 2 is the deviation for near-lossless
        // coding and has no effect here. The encoder must be registered by now, which Setup does
        // before it calls Make.
        DJLSRepresentationParameter lossless(2, OFTrue);
        Check(ds->chooseRepresentation(EXS_JPEGLSLossless, &lossless).good(), "JPEG-LS encode");
        syntax = EXS_JPEGLSLossless;
    }
    Check(file.saveFile(path.c_str(), syntax).good(), "save");
}

// Called first in each benchmark; the static initializer runs the body once per process, however
// often the library calls the benchmark functions.
void Setup() {
    static bool done = [] {
        // Must come before the application is constructed, which is when Qt picks its platform
        // plugin; offscreen needs no display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so
        // these must outlast the lambda.
        static int argc = 1;
        static char name[] = "wsseries_bench";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);
        ws::SetDictionary(new ws::RTC(true, ws::DefaultDictionaryPath().c_str()));
        DJLSEncoderRegistration::registerCodecs();
        DJLSDecoderRegistration::registerCodecs();
        for (const Spec& s : kFiles) Make(s);
        return true;
    }();
    (void)done;
}

void BM_Series(benchmark::State& state) {
    Setup();
    const Spec& s = kFiles[state.range(0)];
    const fs::path path = Folder() / s.name;
    for (auto _ : state) {
        ws::Series series;
        Check(series.Decode(path.c_str(), false, nullptr), "series");
        // One image per frame, so 20 for the cine file; a decode that stopped early would
        // otherwise look fast.
        Check(series.Count() == static_cast<std::uint32_t>(s.frames), "frames");
        benchmark::DoNotOptimize(series.First()->element.Pixels());
    }
    state.SetLabel(s.name);
}

void BM_Dcmtk(benchmark::State& state) {
    Setup();
    const Spec& s = kFiles[state.range(0)];
    const fs::path path = Folder() / s.name;
    for (auto _ : state) {
        // Declared before the image, so destroyed after it: the DicomImage is built on this file's
        // dataset and does not own it.
        DcmFileFormat file;
        Check(file.loadFile(path.c_str()).good(), "loadFile");
        // The frame count is passed so that all frames are taken in, as the series does. loadFile
        // leaves long values such as pixel data on disk until they are needed, so the reading of
        // the pixels falls here.
        DicomImage image(&file, file.getDataset()->getOriginalXfer(), 0UL, 0UL,
                         static_cast<unsigned long>(s.frames));
        Check(image.getStatus() == EIS_Normal, "DicomImage");
        // Renders the first frame only, at 16 bits per sample.
        benchmark::DoNotOptimize(image.getOutputData(16, 0));
    }
    state.SetLabel(s.name);
}

BENCHMARK(BM_Series)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dcmtk)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
