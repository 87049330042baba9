#pragma once
// Collects the raw samples that arrive from the image pipe in chunks of any
// size into raw lines and bins each full line: every run of `binning`
// samples becomes one pixel (their sum / binning, truncated), in place. A
// chunk that ends in the middle of a sample keeps its odd byte for the next
// chunk, so the stream never slips by one byte.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace vanto {

class CLineAssembler {
public:
    using LineSink = std::function<void(std::span<const std::uint16_t> pixels)>;

    void Start(std::size_t rawSamplesPerLine, std::size_t binning);
    // Little-endian 16-bit samples; `onLine` gets each binned line.
    void Append(std::span<const std::uint8_t> bytes, const LineSink& onLine);

private:
    void Push(std::uint16_t sample, const LineSink& onLine);

    std::vector<std::uint16_t> raw_;
    std::size_t fill_ = 0;
    std::size_t binning_ = 1;
    std::optional<std::uint8_t> oddByte_;
};

}  // namespace vanto
