// Drawing an image into a 1920 x 1080 pane (the image fitted, its aspect
// kept) beside DCMTK drawing the same file's DicomImage: setWindow, then
// createScaledImage to the same fitted size, then getOutputData(8), one
// thread, in one run:
//   512 x 512 CT slice, 12 bits signed (magnified: our bicubic copy beside
//     DCMTK's bicubic scaling, interpolation 4)
//   4344 x 5256 CR, 16 bits (shrunk: nearest on both sides, interpolation 0)
// Full: the window moves far each iteration (a full remap of the image).
// Quick: it moves by 1 % each iteration, as a window/level drag does (six
// palette moves, then a remap).
// Paging: a study of one 500-slice CT series in a 1920 x 1080 pane, one
// step and one drawing of the study per iteration (each slice drawn for
// the first time: remap, magnified copy, transfer).
// The files are made once with DCMTK in the temp folder.

#include <benchmark/benchmark.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmimgle/dcmimage.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ws/dicomdata/RTC.h"
#include "ws/series/MonitorAreas.h"
#include "ws/series/Series.h"
#include "ws/study/Study.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPaneWidth = 1920, kPaneHeight = 1080;

struct Spec {
    const char* name;
    int rows, columns, bitsStored;
    bool isSigned;
    int interpolation;  // DCMTK's for the same scaling as ours
};

const Spec kFiles[] = {
    {"ct512.dcm", 512, 512, 12, true, 4},
    {"cr4344.dcm", 5256, 4344, 16, false, 0},
};

fs::path Folder() {
    static const fs::path folder = [] {
        fs::path f = fs::temp_directory_path() / "wsdraw_bench";
        fs::create_directories(f);
        return f;
    }();
    return folder;
}

void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

void Make(const Spec& s) {
    const fs::path path = Folder() / s.name;
    if (fs::exists(path)) return;
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    char uid[100];
    ds->putAndInsertString(DCM_SOPClassUID, s.isSigned ? UID_CTImageStorage : UID_ComputedRadiographyImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
    ds->putAndInsertString(DCM_StudyInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_STUDY_UID_ROOT));
    ds->putAndInsertString(DCM_SeriesInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_SERIES_UID_ROOT));
    ds->putAndInsertString(DCM_Modality, s.isSigned ? "CT" : "CR");
    ds->putAndInsertString(DCM_PatientName, "Bench^Dog");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(s.rows));
    ds->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(s.columns));
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(s.bitsStored));
    ds->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(s.bitsStored - 1));
    ds->putAndInsertUint16(DCM_PixelRepresentation, s.isSigned ? 1 : 0);
    ds->putAndInsertString(DCM_PixelSpacing, s.isSigned ? "0.7\\0.7" : "0.1\\0.1");
    if (s.isSigned) {
        ds->putAndInsertString(DCM_RescaleIntercept, "-1024");
        ds->putAndInsertString(DCM_RescaleSlope, "1");
    }
    const std::size_t n = static_cast<std::size_t>(s.rows) * s.columns;
    std::vector<Uint16> samples(n);
    std::uint32_t noise = 12345;
    const int top = (1 << s.bitsStored) - 1;
    for (std::size_t i = 0; i < n; ++i) {
        noise = noise * 1103515245u + 12345u;
        const int r = static_cast<int>(i / s.columns), c = static_cast<int>(i % s.columns);
        int v = (r * 3 + c * 5) % (top / 2) + static_cast<int>(noise >> 24);
        if (s.isSigned) v = v % 3000;
        samples[i] = static_cast<Uint16>(std::min(v, top));
    }
    ds->putAndInsertUint16Array(DCM_PixelData, samples.data(), static_cast<unsigned long>(n));
    Check(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good(), "save");
}

void Setup() {
    static bool done = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "wsdraw_bench";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);
        ws::SetDictionary(new ws::RTC(true, ws::DefaultDictionaryPath().c_str()));
        for (const Spec& s : kFiles) Make(s);
        return true;
    }();
    (void)done;
}

// The image fitted into the pane, centred, its aspect kept.
ws::Rect Fitted(int columns, int rows) {
    const double scale = std::min(static_cast<double>(kPaneWidth) / columns, static_cast<double>(kPaneHeight) / rows);
    const int w = static_cast<int>(columns * scale), h = static_cast<int>(rows * scale);
    const int left = (kPaneWidth - w) / 2, top = (kPaneHeight - h) / 2;
    return {left, top, left + w, top + h};
}

// Two windows far apart (full) or 1 % steps back and forth (quick), in
// stored values over the range [low, high].
struct Windows {
    std::int64_t low, high;
    bool quick;
    std::int64_t step = 0;
    void Next(std::int64_t& a, std::int64_t& b) {
        const std::int64_t w = high - low;
        if (!quick) {
            const bool odd = (step++ & 1) != 0;
            a = low + (odd ? w / 8 : w / 4);
            b = high - (odd ? w / 4 : w / 8);
            return;
        }
        const std::int64_t k = (step++ % 8) - 4;  // -4..3: stays near the middle
        a = low + w / 4 + k * w / 100;
        b = high - w / 4 + k * w / 100;
    }
};

void BM_Draw(benchmark::State& state) {
    Setup();
    const Spec& s = kFiles[state.range(0)];
    const bool quick = state.range(1) != 0;
    ws::Series series;
    Check(series.Decode((Folder() / s.name).c_str(), false, nullptr), "series");
    ws::Image& image = series.First()->element;
    image.map.image = {0, 0, image.columns, image.rows};
    image.map.screen = Fitted(image.columns, image.rows);
    QImage target(kPaneWidth, kPaneHeight, QImage::Format_RGB32);
    QPainter painter(&target);
    Windows windows{0, image.maxValue, quick};
    for (auto _ : state) {
        std::int64_t a = 0, b = 0;
        windows.Next(a, b);
        image.SetDisplayRange(a, b);
        Check(image.Draw(painter), "draw");
    }
    painter.end();
    benchmark::DoNotOptimize(target.constBits());
    state.SetLabel(std::string(s.name) + (quick ? " quick" : " full"));
}

void BM_Dcmtk(benchmark::State& state) {
    Setup();
    const Spec& s = kFiles[state.range(0)];
    const bool quick = state.range(1) != 0;
    DicomImage image((Folder() / s.name).c_str());
    Check(image.getStatus() == EIS_Normal, "DicomImage");
    const ws::Rect fitted = Fitted(s.columns, s.rows);
    double low = 0, high = 0;
    image.getMinMaxValues(low, high);
    Windows windows{static_cast<std::int64_t>(low), static_cast<std::int64_t>(high), quick};
    for (auto _ : state) {
        std::int64_t a = 0, b = 0;
        windows.Next(a, b);
        image.setWindow((a + b) / 2.0, static_cast<double>(b - a));
        std::unique_ptr<DicomImage> scaled(image.createScaledImage(static_cast<unsigned long>(fitted.Width()),
                                                                   static_cast<unsigned long>(fitted.Height()),
                                                                   s.interpolation, 0));
        Check(scaled != nullptr, "createScaledImage");
        benchmark::DoNotOptimize(scaled->getOutputData(8));
    }
    state.SetLabel(std::string(s.name) + (quick ? " quick" : " full"));
}

void BM_Paging(benchmark::State& state) {
    Setup();
    constexpr int kSlices = 500;
    ws::SetMonitorAreaProvider([] { return std::vector<ws::Rect>{{0, 0, kPaneWidth, kPaneHeight}}; });
    ws::Study study;
    ws::Series& series = study.AddNew()->element;
    for (int i = 0; i < kSlices; ++i) {
        ws::Image& image = series.AddNew()->element;
        Check(image.Allocate(512, 512, 12), "allocate");
        std::uint16_t* p = reinterpret_cast<std::uint16_t*>(image.Pixels());
        for (int k = 0; k < 512 * 512; ++k) p[k] = static_cast<std::uint16_t>((k * 7 + i * 13) & 0xFFF);
        image.map.image = {0, 0, 512, 512};
        image.SetDisplayRange(900, 1300);
    }
    series.currentImage = 0;
    series.SetImageLayout(1001);
    study.NumberSeries();
    study.SetCurrentSeries(0);
    study.SetPaneScale(1.0);
    QImage target(kPaneWidth, kPaneHeight, QImage::Format_RGB32);
    QPainter painter(&target);
    int step = 1;
    for (auto _ : state) {
        if (study.StepImages(step, false) == 0) {
            step = -step;
            study.StepImages(step, false);
        }
        Check(study.Draw(painter, 0, 0) != nullptr, "draw");
    }
    painter.end();
    ws::SetMonitorAreaProvider(nullptr);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("panes");
}

BENCHMARK(BM_Draw)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dcmtk)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Paging)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
