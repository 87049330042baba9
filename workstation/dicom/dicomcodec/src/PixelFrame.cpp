/*
 * Prepares the unused high bits of integer samples on either side of a coder. MaskedCopy clears
 * everything above the precision, in a copy, so the caller's frame is never written. RestoreSign
 * works in place and fills those bits with the sign instead. Both leave a frame alone when its
 * precision takes up the whole sample.
 */
#include "ws/dicomcodec/PixelFrame.h"

#include <cstring>

namespace ws {

CodecBuffer CodecBuffer::Allocate(std::size_t size) {
    // Asking for at least one byte makes a null result mean failure only, even for size 0. The
    // bytes are not initialised.
    auto* bytes = static_cast<std::uint8_t*>(std::malloc(size ? size : 1));
    return bytes ? CodecBuffer(bytes, size) : CodecBuffer();
}

bool FrameFormat::IsValid() const {
    if (rows < 1 || columns < 1 || components < 1 || components > 4) return false;
    if (bytesPerSample != 1 && bytesPerSample != 2 && bytesPerSample != 4) return false;
    return precision >= 1 && precision <= 8 * bytesPerSample;
}

namespace {

template <typename Sample>
bool AnyAbove(const Sample* s, std::size_t n, Sample mask) {
    // ORing all samples together leaves one test for the whole frame: with mask 0x0FFF, a single
    // 0x1000 anywhere leaves a bit in 0xF000.
    Sample bits = 0;
    for (std::size_t i = 0; i < n; ++i) bits |= s[i];
    return (bits & static_cast<Sample>(~mask)) != 0;
}

template <typename Sample>
void Mask(Sample* s, std::size_t n, Sample mask) {
    for (std::size_t i = 0; i < n; ++i) s[i] &= mask;
}

template <typename Sample, typename Signed>
void ExtendSign(Sample* s, std::size_t n, int precision) {
    // Shifting up puts the sign in the top bit, and shifting the signed value back copies it down.
    // At 12 bits in 16 the shift is 4: 0x0800 becomes 0x8000, then 0xF800, which is -2048.
    const int shift = 8 * static_cast<int>(sizeof(Sample)) - precision;
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<Sample>(static_cast<Signed>(static_cast<Sample>(s[i] << shift)) >> shift);
}

}  // namespace

// An empty result means that the samples can be used as they are, but it also comes back when the
// copy can't be allocated.
CodecBuffer MaskedCopy(const std::uint8_t* samples, const FrameFormat& format) {
    if (!samples || format.bytesPerSample > 2 || format.precision >= 8 * format.bytesPerSample) return {};
    const std::size_t n = format.Samples();
    if (format.bytesPerSample == 1) {
        const auto mask = static_cast<std::uint8_t>((1u << format.precision) - 1);
        if (!AnyAbove(samples, n, mask)) return {};
        CodecBuffer copy = CodecBuffer::Allocate(n);
        if (!copy) return {};
        std::memcpy(copy.data(), samples, n);
        Mask(copy.data(), n, mask);
        return copy;
    }
    const auto mask = static_cast<std::uint16_t>((1u << format.precision) - 1);
    // Byte by byte: the caller's buffer need not be aligned for 16-bit reads.
    std::uint8_t lowBits = 0, highBits = 0;
    for (std::size_t i = 0; i < 2 * n; i += 2) lowBits |= samples[i], highBits |= samples[i + 1];
    if ((lowBits & static_cast<std::uint8_t>(~mask)) == 0 && (highBits & static_cast<std::uint8_t>(~(mask >> 8))) == 0)
        return {};
    CodecBuffer copy = CodecBuffer::Allocate(2 * n);
    if (!copy) return {};
    std::memcpy(copy.data(), samples, 2 * n);
    // The copy comes from malloc, so it is aligned for 16-bit access even where the source is not.
    Mask(reinterpret_cast<std::uint16_t*>(copy.data()), n, mask);
    return copy;
}

void RestoreSign(std::uint8_t* samples, const FrameFormat& format) {
    if (!samples || !format.isSigned || format.precision >= 8 * format.bytesPerSample) return;
    const std::size_t n = format.Samples();
    if (format.bytesPerSample == 1) ExtendSign<std::uint8_t, std::int8_t>(samples, n, format.precision);
    else if (format.bytesPerSample == 2)
        ExtendSign<std::uint16_t, std::int16_t>(reinterpret_cast<std::uint16_t*>(samples), n, format.precision);
}

}  // namespace ws
