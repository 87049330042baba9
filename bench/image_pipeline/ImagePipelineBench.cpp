// From a 4344 × 5256 plate (12 px/mm, the reader's largest) to an 8-bit
// 1920 × 1080 display image: turn by 90 degrees, area interpolation, window.
// Our pipeline does what the image object does for a stored quarter turn
// (the modality stage turned in place, then scaled, then windowed); DCMTK's
// DicomImage does the same three steps with its own classes (rotateImage,
// createScaledImage with its pbmplus interpolation, setWindow and
// getOutputData). Each iteration turns the image back outside the timing.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmimgle/dcmimage.h>

#include "phantom/Phantom.h"
#include "acq/pixelpipe/PixelPipeline.h"
#include "acq/pixelpipe/Workers.h"

namespace {

constexpr int kColumns = 4344;
constexpr int kRows = 5256;
constexpr int kDisplayWidth = 1920;
constexpr int kDisplayHeight = 1080;

const std::vector<std::uint16_t>& Plate() {
    static const std::vector<std::uint16_t> plate = [] {
        phantom::PlateSpec spec;
        spec.width = kColumns;
        spec.height = kRows;
        spec.pixelsPerMm = 12;
        return phantom::MakePlate(spec);
    }();
    return plate;
}

std::unique_ptr<pixelpipe::DiMonoPixel> ModalityStage() {
    std::unique_ptr<pixelpipe::DiInputPixel> input =
        pixelpipe::CreateInputStage(pixelpipe::kUnsigned16, 16, 16, 15, kColumns * kRows);
    std::memcpy(input->GetSamples(), Plate().data(), Plate().size() * 2);
    input->ExtractStoredBits();
    return pixelpipe::CreateModalityStage(input.get());
}

struct Window {
    double centre = 0, width = 0;
};

const Window& PlateWindow() {
    static const Window window = [] {
        Window w;
        ModalityStage()->HistogramWindow(0.005, w.centre, w.width);
        return w;
    }();
    return window;
}

std::unique_ptr<DicomImage> DcmtkImage(DcmDataset& dataset) {
    dataset.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    dataset.putAndInsertUint16(DCM_SamplesPerPixel, 1);
    dataset.putAndInsertUint16(DCM_Rows, kRows);
    dataset.putAndInsertUint16(DCM_Columns, kColumns);
    dataset.putAndInsertUint16(DCM_BitsAllocated, 16);
    dataset.putAndInsertUint16(DCM_BitsStored, 16);
    dataset.putAndInsertUint16(DCM_HighBit, 15);
    dataset.putAndInsertUint16(DCM_PixelRepresentation, 0);
    dataset.putAndInsertUint16Array(DCM_PixelData, Plate().data(), static_cast<unsigned long>(Plate().size()));
    return std::make_unique<DicomImage>(&dataset, EXS_LittleEndianExplicit);
}

// What our pipeline shows: the 8-bit display image.
std::vector<std::uint8_t> OurDisplay(pixelpipe::DiMonoPixel& modality) {
    pixelpipe::RotateStage(&modality, kColumns, kRows, 90);
    std::unique_ptr<pixelpipe::DiMonoPixel> scaled =
        pixelpipe::CreateDisplayStage(&modality, kRows, kColumns, kDisplayWidth, kDisplayHeight);
    std::unique_ptr<pixelpipe::DiMonoOutputPixel> output =
        pixelpipe::CreateOutputStage(&modality, scaled.get(), PlateWindow().centre, PlateWindow().width, 0, 255,
                                     kDisplayWidth, kDisplayHeight);
    const std::uint8_t* bytes = output->GetOutput();
    return {bytes, bytes + kDisplayWidth * kDisplayHeight};
}

std::vector<std::uint8_t> DcmtkDisplay(DicomImage& image) {
    image.rotateImage(90);
    std::unique_ptr<DicomImage> scaled(image.createScaledImage(static_cast<unsigned long>(kDisplayWidth), static_cast<unsigned long>(kDisplayHeight), 1, 0));
    scaled->setWindow(PlateWindow().centre, PlateWindow().width);
    const auto* bytes = static_cast<const std::uint8_t*>(scaled->getOutputData(8));
    return {bytes, bytes + kDisplayWidth * kDisplayHeight};
}

void PipelineDisplay(benchmark::State& state) {
    pixelpipe::SetWorkerCount(static_cast<int>(state.range(0)));
    std::unique_ptr<pixelpipe::DiMonoPixel> modality = ModalityStage();
    PlateWindow();
    for (auto _ : state) {
        benchmark::DoNotOptimize(OurDisplay(*modality).data());
        state.PauseTiming();
        pixelpipe::RotateStage(modality.get(), kRows, kColumns, 270);
        state.ResumeTiming();
    }
    pixelpipe::SetWorkerCount(0);
}
BENCHMARK(PipelineDisplay)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void DcmtkDicomImageDisplay(benchmark::State& state) {
    DcmDataset dataset;
    std::unique_ptr<DicomImage> image = DcmtkImage(dataset);
    PlateWindow();
    for (auto _ : state) {
        benchmark::DoNotOptimize(DcmtkDisplay(*image).data());
        state.PauseTiming();
        image->rotateImage(270);
        state.ResumeTiming();
    }
}
BENCHMARK(DcmtkDicomImageDisplay)->Unit(benchmark::kMillisecond)->UseRealTime();

// Not a speed: how many display pixels differ between the two (both follow
// the same integer interpolation and the same window formula).
void DisplaysDiffer(benchmark::State& state) {
    std::unique_ptr<pixelpipe::DiMonoPixel> modality = ModalityStage();
    DcmDataset dataset;
    std::unique_ptr<DicomImage> image = DcmtkImage(dataset);
    std::int64_t differing = 0;
    for (auto _ : state) {
        const std::vector<std::uint8_t> ours = OurDisplay(*modality);
        const std::vector<std::uint8_t> theirs = DcmtkDisplay(*image);
        differing = 0;
        for (std::size_t i = 0; i < ours.size(); ++i) differing += ours[i] != theirs[i];
        pixelpipe::RotateStage(modality.get(), kRows, kColumns, 270);
        image->rotateImage(270);
    }
    state.counters["differing_pixels"] = static_cast<double>(differing);
}
BENCHMARK(DisplaysDiffer)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
