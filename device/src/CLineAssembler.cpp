/*
 * Turns a byte stream, cut at any point, into averaged lines of 16-bit samples. Start sizes the
 * line and clears left-overs; Append then feeds Push, which calls the sink for each full line.
 */
#include "CLineAssembler.h"

namespace vanto {

void CLineAssembler::Start(std::size_t rawSamplesPerLine, std::size_t binning) {
    raw_.assign(rawSamplesPerLine, 0);
    fill_ = 0;
    binning_ = binning ? binning : 1;
    oddByte_.reset();
}

void CLineAssembler::Append(std::span<const std::uint8_t> bytes, const LineSink& onLine) {
    std::size_t i = 0;
    // Completes a sample split between two calls: 0x34 kept from the last one, then 0x12, gives
    // 0x1234.
    if (oddByte_ && !bytes.empty()) {
        Push(static_cast<std::uint16_t>(*oddByte_ | bytes[0] << 8), onLine);
        oddByte_.reset();
        i = 1;
    }
    for (; i + 1 < bytes.size(); i += 2) Push(static_cast<std::uint16_t>(bytes[i] | bytes[i + 1] << 8), onLine);
    if (i < bytes.size()) oddByte_ = bytes[i];
}

void CLineAssembler::Push(std::uint16_t sample, const LineSink& onLine) {
    if (raw_.empty()) return;
    raw_[fill_++] = sample;
    if (fill_ < raw_.size()) return;
    const std::size_t width = raw_.size() / binning_;
    for (std::size_t p = 0; p < width; ++p) {
        std::uint32_t sum = 0;
        for (std::size_t k = 0; k < binning_; ++k) sum += raw_[p * binning_ + k];
        // Averaging in place works because p never passes p * binning_; with binning 2, samples 10
        // 20 30 40 become 15 35.
        raw_[p] = static_cast<std::uint16_t>(sum / binning_);
    }
    fill_ = 0;
    onLine(std::span<const std::uint16_t>(raw_.data(), width));
}

}  // namespace vanto
