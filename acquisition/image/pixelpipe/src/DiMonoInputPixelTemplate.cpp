#include "acq/pixelpipe/DiMonoInputPixelTemplate.h"

#include <cstring>

namespace pixelpipe {

namespace {

// An input whose every sample this stage holds, in this stage's type: its
// array can become the stage's own instead of being copied.
template <PipelineSample T>
bool CanTakeOver(DiInputPixel* input) {
    return input != nullptr && input->GetSamples() != nullptr && input->RepresentationCode() == kRepresentationCode<T> &&
           input->GetFirstSample() == 0 && input->GetUsedSampleCount() == input->GetSampleCount();
}

}  // namespace

template <PipelineSample T1, typename T2, PipelineSample T3>
DiMonoInputPixelTemplate<T1, T2, T3>::DiMonoInputPixelTemplate(DiInputPixel* input)
    : DiMonoPixelTemplate<T3>(input, !CanTakeOver<T1>(input)) {
    if (this->SampleCount == 0 || input == nullptr) return;
    input->ComputeSampleRange();
    const void* source = input->GetSamples();
    if (this->Samples == nullptr && CanTakeOver<T1>(input)) {
        // The input is destroyed right after: its samples move here, as they are.
        this->Samples = static_cast<T3*>(input->GetSamples());
        input->ReleaseSamples();
    } else if (source != nullptr && this->Samples != nullptr && input->RepresentationCode() == kRepresentationCode<T1>) {
        std::memcpy(this->Samples, source, std::size_t{this->SampleCount} * sizeof(T3));
    }
    // Both extremes 0 (an all-zero input) make UpdateMinMax search them.
    this->UpdateMinMax(static_cast<T3>(static_cast<std::int64_t>(input->LowestSample())),
                       static_cast<T3>(static_cast<std::int64_t>(input->HighestSample())), kSetMinMax);
}

template class DiMonoInputPixelTemplate<std::uint8_t, std::uint32_t, std::uint8_t>;
template class DiMonoInputPixelTemplate<std::int8_t, std::int32_t, std::int8_t>;
template class DiMonoInputPixelTemplate<std::uint16_t, std::uint32_t, std::uint16_t>;
template class DiMonoInputPixelTemplate<std::int16_t, std::int32_t, std::int16_t>;

}  // namespace pixelpipe
