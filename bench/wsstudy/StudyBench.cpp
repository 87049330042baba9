// A 1 000-image CT study taken into a Study through AddRecords (the files
// read ahead on 1 and on 8 worker threads, the series built on this thread)
// beside DCMTK loading the same files on 8 threads (DcmFileFormat::loadFile
// and a DicomImage each, all kept until the last is loaded, as the study
// keeps its images). The records are made before the timing, as the study
// browser hands them over. The files are made once with DCMTK in the temp
// folder and removed at the end of the run.

#include <benchmark/benchmark.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmimgle/dcmimage.h>

#include <QGuiApplication>

#include <sys/resource.h>

#include <atomic>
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
#include "ws/series/SeriesFileDecoder.h"
#include "ws/study/Study.h"

namespace {

namespace fs = std::filesystem;

// Both the number of files and the count AddRecords must return. Raising it makes Setup write the
// whole set again, because the new last file is missing.
constexpr int kImages = 1000;
constexpr int kSide = 512;

// Names the folder without creating it; Make creates it and main removes it.
fs::path Folder() {
    static const fs::path folder = fs::temp_directory_path() / "wsstudy_bench";
    return folder;
}

fs::path File(int i) { return Folder() / ("ct" + std::to_string(i) + ".dcm"); }

// The exception is caught nowhere here, neither on the main thread nor on a worker, so a failed
// step ends the program.
void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

// One series of slices: a smooth field with noise in Hounsfield units.
void Make() {
    fs::create_directories(Folder());
    // The study and series UIDs are generated once, outside the loop, so that all slices belong to
    // one series; uid is filled anew for each slice's own SOP Instance UID.
    char study[100], series[100], uid[100];
    dcmGenerateUniqueIdentifier(study, SITE_STUDY_UID_ROOT);
    dcmGenerateUniqueIdentifier(series, SITE_SERIES_UID_ROOT);
    std::vector<Uint16> samples(static_cast<std::size_t>(kSide) * kSide);
    // Seeded once for the whole set, so the noise runs on from slice to slice and no slice starts
    // it afresh.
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
        ds->putAndInsertString(DCM_PatientID, "B1000");
        ds->putAndInsertString(DCM_InstanceNumber, std::to_string(i + 1).c_str());
        // Slices lie 1 mm apart along z, in the order of their instance numbers: file 7 has
        // position 0\0\7 and instance number 8.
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
            // The field gives 0..1499 and the top six noise bits 0..63, so v lies in -1024..538,
            // within 12 signed bits. Adding i shifts the field a little on each slice.
            const int v = ((r * 3 + c * 5 + i) % 1500 + static_cast<int>(noise >> 26)) - 1024;
            samples[p] = static_cast<Uint16>(static_cast<Sint16>(v));
        }
        ds->putAndInsertUint16Array(DCM_PixelData, samples.data(), static_cast<unsigned long>(samples.size()));
        Check(file.saveFile(File(i).c_str(), EXS_LittleEndianExplicit).good(), "save");
    }
}

void Setup() {
    static bool done = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "wsstudy_bench";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);
        ws::SetDictionary(new ws::RTC(true, ws::DefaultDictionaryPath().c_str()));
        // Files are written in ascending order, so the last one stands for the whole set; a run
        // broken off earlier leaves it missing and everything is made again.
        if (!fs::exists(File(kImages - 1))) Make();
        return true;
    }();
    (void)done;
}

// The process's processor time (every thread, user and system) in ms.
double ProcessCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The records of the files, as the study browser hands them over.
const std::vector<ws::DICOMRecord>& Records() {
    static const std::vector<ws::DICOMRecord> records = [] {
        std::vector<ws::DICOMRecord> list(kImages);
        for (int i = 0; i < kImages; ++i) {
            ws::DICOMObject data;
            Check(data.LoadFile(File(i).c_str(), false), "record");
            list[static_cast<std::size_t>(i)].LoadFromObject(data, File(i).c_str());
        }
        return list;
    }();
    return records;
}

void BM_StudyAddRecords(benchmark::State& state) {
    Setup();
    const auto& records = Records();
    // The setting is made outside the Study and outlives this function, hence the call with 0
    // after the loop.
    ws::SetSeriesDecodeThreads(static_cast<int>(state.range(0)));
    double cpuMs = 0;
    for (auto _ : state) {
        // Copying the records and making the empty study are kept out of the time; each iteration
        // starts with a fresh list and a fresh study.
        state.PauseTiming();
        ws::Array<ws::DICOMRecord> list(1);
        for (const ws::DICOMRecord& r : records) list.Add(r);
        auto study = std::make_unique<ws::Study>();
        state.ResumeTiming();
        const double cpu = ProcessCpuMs();
        // A file left out would shorten the time, so the full count is required.
        Check(study->AddRecords(list) == kImages, "taken");
        cpuMs += ProcessCpuMs() - cpu;
        benchmark::DoNotOptimize(study->First()->element.Last()->element.Pixels());
        // Freeing a thousand images is not part of the measurement. The timer must run again
        // before the iteration ends, since the loop itself stops it at the end.
        state.PauseTiming();
        study.reset();
        state.ResumeTiming();
    }
    ws::SetSeriesDecodeThreads(0);
    // The sum is divided here because a plain Counter is reported as given: the result is the mean
    // processor time per iteration.
    state.counters["all_threads_cpu_ms"] = benchmark::Counter(cpuMs / static_cast<double>(state.iterations()));
    state.SetLabel(std::to_string(state.range(0)) + " threads");
}

void BM_DcmtkLoad(benchmark::State& state) {
    Setup();
    const int threads = static_cast<int>(state.range(0));
    double cpuMs = 0;
    for (auto _ : state) {
        const double cpu = ProcessCpuMs();
        // Sized before the threads start, so the vectors never reallocate and each worker writes
        // only to the slots of the indices it drew, without a lock.
        std::vector<std::unique_ptr<DcmFileFormat>> files(kImages);
        std::vector<std::unique_ptr<DicomImage>> images(kImages);
        std::atomic<int> next{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&] {
                // The atomic increment hands each index to one worker, and a faster worker simply
                // draws more. Each worker stops at its first index past the end, so with 8 threads
                // the counter finishes at 1008.
                for (int i = next++; i < kImages; i = next++) {
                    auto file = std::make_unique<DcmFileFormat>();
                    Check(file->loadFile(File(i).c_str()).good(), "loadFile");
                    auto image = std::make_unique<DicomImage>(file.get(), file->getDataset()->getOriginalXfer());
                    Check(image->getStatus() == EIS_Normal, "DicomImage");
                    benchmark::DoNotOptimize(image->getOutputData(16, 0));
                    // Moving the pointer leaves the file object where it is, so the image built on
                    // its dataset stays valid.
                    files[static_cast<std::size_t>(i)] = std::move(file);
                    images[static_cast<std::size_t>(i)] = std::move(image);
                }
            });
        for (std::thread& w : workers) w.join();
        cpuMs += ProcessCpuMs() - cpu;
        state.PauseTiming();
        // Images go before files because each one refers to a dataset its file owns.
        images.clear();
        files.clear();
        state.ResumeTiming();
    }
    state.counters["all_threads_cpu_ms"] = benchmark::Counter(cpuMs / static_cast<double>(state.iterations()));
    state.SetLabel(std::to_string(threads) + " threads");
}

// Wall-clock time is used because the default, the main thread's processor time, would miss the
// work of the worker threads.
BENCHMARK(BM_StudyAddRecords)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DcmtkLoad)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Written out in place of BENCHMARK_MAIN so that the folder can be removed after the last
// benchmark.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    // Setting the variable to any value, even an empty one, keeps the files for the next run,
    // where Setup finds them. The error code overload keeps a failed removal from throwing.
    if (!std::getenv("WSSTUDY_BENCH_KEEP")) fs::remove_all(Folder(), ignored);
    return 0;
}
