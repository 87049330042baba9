// A 300-image CT study opened as the workstation opens one: its first file
// by File Open into a CDCMDoc shown by a CDCMView (1024 × 768), the first
// pane drawn, then the other 299 images arriving as the records the study
// browser hands over (read ahead on the series' worker threads), and the
// view drawn again once every image is in. Beside it DCMTK 3.6.7 does the
// same work with dcmimgle: the first file loaded, a DicomImage made and
// rendered to 8 bits with the file's window, then the other 299 the same
// way on 8 threads, every object kept as the study keeps its images. The
// files are made once with DCMTK's dcmdata in the temp folder and removed
// at the end of the run.

#include <benchmark/benchmark.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmimgle/dcmimage.h>

#include <QApplication>
#include <QPixmap>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ws/dicomdata/DICOMObject.h"
#include "ws/dicomdata/RTC.h"
#include "ws/display/DCMView.h"
#include "ws/doc/DCMDoc.h"
#include "ws/doc/DocumentView.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kImages = 300;
constexpr int kSide = 512;

fs::path Folder() {
    static const fs::path folder = fs::temp_directory_path() / "wsdocopen_bench";
    return folder;
}

fs::path File(int i) { return Folder() / ("ct" + std::to_string(i) + ".dcm"); }

void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

double Ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// One series of slices: a smooth field with noise in Hounsfield units.
void Make() {
    fs::create_directories(Folder());
    char study[100], series[100], uid[100];
    dcmGenerateUniqueIdentifier(study, SITE_STUDY_UID_ROOT);
    dcmGenerateUniqueIdentifier(series, SITE_SERIES_UID_ROOT);
    std::vector<Uint16> samples(static_cast<std::size_t>(kSide) * kSide);
    std::uint32_t noise = 12345;
    for (int i = 0; i < kImages; ++i) {
        DcmFileFormat file;
        DcmDataset* ds = file.getDataset();
        ds->putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
        ds->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
        ds->putAndInsertString(DCM_StudyInstanceUID, study);
        ds->putAndInsertString(DCM_SeriesInstanceUID, series);
        ds->putAndInsertString(DCM_Modality, "CT");
        ds->putAndInsertString(DCM_PatientName, "Bench^Dog");
        ds->putAndInsertString(DCM_PatientID, "B300");
        ds->putAndInsertString(DCM_StudyDate, "20240506");
        ds->putAndInsertString(DCM_InstanceNumber, std::to_string(i + 1).c_str());
        ds->putAndInsertString(DCM_ImagePositionPatient, ("0\\0\\" + std::to_string(i)).c_str());
        ds->putAndInsertString(DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0");
        ds->putAndInsertString(DCM_PixelSpacing, "0.7\\0.7");
        ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
        ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
        ds->putAndInsertUint16(DCM_Rows, kSide);
        ds->putAndInsertUint16(DCM_Columns, kSide);
        ds->putAndInsertUint16(DCM_BitsAllocated, 16);
        ds->putAndInsertUint16(DCM_BitsStored, 12);
        ds->putAndInsertUint16(DCM_HighBit, 11);
        ds->putAndInsertUint16(DCM_PixelRepresentation, 1);
        ds->putAndInsertString(DCM_RescaleIntercept, "0");
        ds->putAndInsertString(DCM_RescaleSlope, "1");
        ds->putAndInsertString(DCM_WindowCenter, "40");
        ds->putAndInsertString(DCM_WindowWidth, "400");
        for (std::size_t p = 0; p < samples.size(); ++p) {
            noise = noise * 1103515245u + 12345u;
            const int r = static_cast<int>(p / kSide), c = static_cast<int>(p % kSide);
            const int v = ((r * 3 + c * 5 + i) % 1500 + static_cast<int>(noise >> 26)) - 1024;
            samples[p] = static_cast<Uint16>(static_cast<Sint16>(v));
        }
        ds->putAndInsertUint16Array(DCM_PixelData, samples.data(), static_cast<unsigned long>(samples.size()));
        Check(file.saveFile(File(i).c_str(), EXS_LittleEndianExplicit).good(), "save");
    }
}

// The one document is the active one; nothing else of a frame is needed.
class BenchHost : public ws::IDocumentHost {
public:
    void UpdateControls(int, int, int, const ws::DICOMRecord*, const std::string&) override {}
    void DocumentCountChanged(bool) override {}
    void SetStatusText(const std::string&) override {}
    ws::CDCMDoc* ActiveDocument() override { return active; }
    void UpdateMainWindowTitle() override {}
    void BringToForeground() override {}
    void CloseDocument(ws::CDCMDoc&) override {}
    ws::CDCMDoc* active = nullptr;
};

BenchHost& Host() {
    static BenchHost host;
    return host;
}

void Setup() {
    static bool done = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "wsdocopen_bench";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        ws::SetDictionary(new ws::RTC(true, ws::DefaultDictionaryPath().c_str()));
        ws::SetDocumentHost(&Host());
        ws::CDCMDoc::SetLoadMessages(false);
        if (!fs::exists(File(kImages - 1))) Make();
        return true;
    }();
    (void)done;
}

// The records of images 2..300, as the study browser hands them over.
const std::vector<ws::DICOMRecord>& Records() {
    static const std::vector<ws::DICOMRecord> records = [] {
        std::vector<ws::DICOMRecord> list(kImages - 1);
        for (int i = 1; i < kImages; ++i) {
            ws::DICOMObject data;
            Check(data.LoadFile(File(i).c_str(), false), "record");
            list[static_cast<std::size_t>(i - 1)].LoadFromObject(data, File(i).c_str());
        }
        return list;
    }();
    return records;
}

void BM_KestrumOpen(benchmark::State& state) {
    Setup();
    const auto& records = Records();
    double firstMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ws::Array<ws::DICOMRecord> list(1);
        for (const ws::DICOMRecord& r : records) list.Add(r);
        auto doc = std::make_unique<ws::CDCMDoc>();
        auto view = std::make_unique<ws::CDCMView>();
        view->resize(1024, 768);
        view->AttachDocument(doc.get());
        Host().active = doc.get();
        view->show();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        const auto start = Clock::now();
        Check(doc->OpenFile(File(0).c_str()), "OpenFile");
        view->OnUpdate();
        benchmark::DoNotOptimize(view->viewport()->grab());
        firstMs += Ms(start, Clock::now());
        doc->AddRecords(list);
        Check(doc->CountImages(-1) == kImages, "every image");
        const QPixmap drawn = view->viewport()->grab();
        benchmark::DoNotOptimize(drawn);
        state.PauseTiming();
        // What the view drew, to look at.
        if (const char* png = std::getenv("WSDOCOPEN_BENCH_PNG")) drawn.save(QString::fromLocal8Bit(png));
        Host().active = nullptr;
        view.reset();
        doc.reset();
        ws::CDCMDoc::ForgetShownImage();
        state.ResumeTiming();
    }
    state.counters["first_pane_ms"] = benchmark::Counter(firstMs / static_cast<double>(state.iterations()));
}

// Loaded and rendered to 8 bits with the file's first window.
std::unique_ptr<DicomImage> Render(int i, std::unique_ptr<DcmFileFormat>& file) {
    file = std::make_unique<DcmFileFormat>();
    Check(file->loadFile(File(i).c_str()).good(), "loadFile");
    auto image = std::make_unique<DicomImage>(file.get(), file->getDataset()->getOriginalXfer());
    Check(image->getStatus() == EIS_Normal, "DicomImage");
    image->setWindow(0);
    benchmark::DoNotOptimize(image->getOutputData(8, 0));
    return image;
}

void BM_DcmtkOpen(benchmark::State& state) {
    Setup();
    const int threads = static_cast<int>(state.range(0));
    double firstMs = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        std::vector<std::unique_ptr<DcmFileFormat>> files(kImages);
        std::vector<std::unique_ptr<DicomImage>> images(kImages);
        images[0] = Render(0, files[0]);
        firstMs += Ms(start, Clock::now());
        std::atomic<int> next{1};
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&] {
                for (int i = next++; i < kImages; i = next++)
                    images[static_cast<std::size_t>(i)] = Render(i, files[static_cast<std::size_t>(i)]);
            });
        for (std::thread& w : workers) w.join();
        state.PauseTiming();
        images.clear();
        files.clear();
        state.ResumeTiming();
    }
    state.counters["first_pane_ms"] = benchmark::Counter(firstMs / static_cast<double>(state.iterations()));
    state.SetLabel(std::to_string(threads) + " threads");
}

BENCHMARK(BM_KestrumOpen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DcmtkOpen)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    if (!std::getenv("WSDOCOPEN_BENCH_KEEP")) fs::remove_all(Folder(), ignored);
    return 0;
}
