/*
 * Turns pixel buffers into JPEG streams and back, choosing between a lossy baseline coder and a
 * lossless one. In compression a quality below 100 selects baseline, for which the samples are
 * first brought to one or three bytes per pixel; from 100 up they go to the lossless coder.
 * Decoding tries the readers that the mode allows, baseline first. Image size, component count,
 * error text and error code of the latest call live in the object, where the inner steps read and
 * write them, so one object must not serve two calls at once.
 */
#include "ws/dicomcodec/JpegCodec.h"

#include "ws/dicomcodec/JpegBaselineCodec.h"
#include "ws/dicomcodec/LosslessJpegCodec.h"

#include <algorithm>
#include <cstring>

namespace ws {

namespace {

// The reduction of two-byte samples looks at about this many of them.
constexpr std::size_t kScaleSamples = 1000;

// Low byte first: bytes 0x34 0x12 give 0x1234, whatever the host order or alignment. The index
// counts samples, not bytes.
std::uint16_t Sample16(const std::uint8_t* p, std::size_t i) {
    return static_cast<std::uint16_t>(p[2 * i] | p[2 * i + 1] << 8);
}

}  // namespace

// 255 over the third largest distinct value of every step-th sample: the two
// largest may be single hot pixels, which would darken the whole picture.
// An image with fewer than three distinct values (a mask, two-level edges)
// has no such outliers: there the largest value maps to 255.
double JpegCodec::ReductionScale(const std::uint8_t* pixels, std::size_t count) {
    // Integer division keeps the step at 1 up to 1999 samples. A 512 x 512 image has 262144, so
    // the step is 262 and 1001 samples are looked at.
    const std::size_t step = count < kScaleSamples ? 1 : count / kScaleSamples;
    std::uint32_t first = 3, second = 2, third = 1, largest = 0;
    int entered = 0;
    for (std::size_t i = 0; i < count; i += step) {
        const std::uint32_t v = Sample16(pixels, i);
        largest = std::max(largest, v);
        // The ranks stay strictly ordered, so a repeated value does not enter twice. Samples 10,
        // 4000, 50, 60 leave 4000, 60 and 50, so 50 maps to 255 and the scale is 5.1.
        if (v > first) third = second, second = first, first = v, ++entered;
        else if (v < first && v > second) third = second, second = v, ++entered;
        else if (v < second && v > third) third = v, ++entered;
    }
    // With fewer than three entries a rank may still hold a starting value that is no sample. The
    // lower bound of 1 avoids a division by zero for an all-zero image.
    const std::uint32_t top = entered >= 3 ? third : std::max<std::uint32_t>(largest, 1);
    return 255.0 / static_cast<double>(top);
}

// An empty result has two meanings: with lastError still 0 the caller's own pixels fit as they
// are, with kOutOfMemory the allocation failed. On a reduction, bytes changes to 1, the width the
// coder will then see.
CodecBuffer JpegCodec::PrepareSamples(const std::uint8_t* pixels, std::size_t count, int& bytes, int target,
                                      bool& madeNew) {
    madeNew = false;
    bytes = std::clamp(bytes, 1, 4);
    // One byte is the sole width samples can be converted to, so a target that differs from the
    // source becomes 1.
    if (target != bytes) target = 1;
    if (target == bytes) return {};
    CodecBuffer out = CodecBuffer::Allocate(count);
    if (!out) {
        lastError = kOutOfMemory;
        return {};
    }
    std::uint8_t* to = out.data();
    switch (bytes) {
        case 2: {
            // Below, 0.5 rounds to nearest and the minimum catches samples above the reference
            // value, which do not fit the byte: at scale 5.1, 10 gives 51 and 4000 gives 255.
            scale = ReductionScale(pixels, count);
            for (std::size_t i = 0; i < count; ++i)
                to[i] = static_cast<std::uint8_t>(std::min(255.0, Sample16(pixels, i) * scale + 0.5));
            break;
        }
        case 3:
        case 4:
            // A plain mean of the first three bytes, so 10, 20, 40 gives 23; a fourth byte is
            // ignored.
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint8_t* p = pixels + i * static_cast<std::size_t>(bytes);
                to[i] = static_cast<std::uint8_t>((p[0] + p[1] + p[2]) / 3);
            }
            break;
        default: std::memcpy(to, pixels, count); break;
    }
    bytes = 1;
    madeNew = true;
    return out;
}

// Relies on Compress having stored rows, columns and predictorSelection beforehand.
CodecBuffer JpegCodec::CompressLossless(const std::uint8_t* samples, int bytes, int bits) {
    FrameFormat f;
    f.rows = rows;
    f.columns = columns;
    // Two-byte samples are one component of their own precision; other
    // widths are that many 8-bit components of a pixel.
    f.components = bytes == 2 ? 1 : bytes;
    f.bytesPerSample = bytes == 2 ? 2 : 1;
    // Without a bit count 16 is assumed; a given 12 stays 12.
    f.precision = bytes == 2 ? std::clamp(bits > 0 ? bits : 16, 2, 16) : 8;
    const int selection = predictorSelection >= 2 ? predictorSelection : kAnyPredictor;
    return LosslessJpegEncode(samples, f, selection, &error_);
}

// Returns a block that the caller then owns, or null with size 0 and the reason in the error text.
std::uint8_t* JpegCodec::Compress(const std::uint8_t* pixels, std::size_t& size, int rowCount, int columnCount,
                                  int bytesPerSample, int requestedQuality, int selection, int bits) {
    error_.clear();
    lastError = 0;
    scale = 1.0;
    if (!pixels || rowCount < kMinimumSize || columnCount < kMinimumSize) {
        lastError = kTooSmall;
        error_ = "JPEG: image smaller than 4 rows or 4 columns";
        size = 0;
        return nullptr;
    }
    const bool baseline = requestedQuality < 100;
    int target = bytesPerSample;
    if (baseline) {
        // Three-byte pixels stay colour; other widths become one grey byte.
        target = bytesPerSample == 3 ? 3 : 1;
        requestedQuality = std::max(requestedQuality, kJpegBaselineLowestQuality);
    }
    const std::size_t pixelCount = static_cast<std::size_t>(rowCount) * static_cast<std::size_t>(columnCount);
    int bytes = bytesPerSample;
    bool madeNew = false;
    CodecBuffer prepared = PrepareSamples(pixels, pixelCount, bytes, target, madeNew);
    if (lastError == kOutOfMemory) {
        error_ = "JPEG: out of memory";
        size = 0;
        return nullptr;
    }
    // Points into prepared when a reduction took place, so prepared must live until the coder
    // returns.
    const std::uint8_t* samples = madeNew ? prepared.data() : pixels;
    rows = rowCount;
    columns = columnCount;
    components = bytes;
    predictorSelection = selection;
    quality = requestedQuality;
    CodecBuffer out;
    if (baseline) {
        FrameFormat f;
        f.rows = rows;
        f.columns = columns;
        f.components = bytes;
        out = JpegBaselineEncode(samples, f, quality, &error_);
    } else {
        out = CompressLossless(samples, bytes, bits);
    }
    if (!out) {
        size = 0;
        return nullptr;
    }
    size = out.size();
    return out.Release();
}

CodecBuffer JpegCodec::DecompressBaseline(const std::uint8_t* data, std::size_t size, std::size_t maxBytes) {
    JpegBaselineInfo info;
    CodecBuffer out = JpegBaselineDecode(data, size, JpegColour::AsMarked, &info, &error_, maxBytes);
    if (!out) return out;
    // Stored on success alone; a failed read leaves the earlier values for the next reader or the
    // caller.
    rows = info.rows;
    columns = info.columns;
    components = info.components;
    precision = 8;
    return out;
}

CodecBuffer JpegCodec::DecompressLossless(const std::uint8_t* data, std::size_t size, std::size_t maxBytes,
                                          bool& lossy) {
    LosslessJpegInfo info;
    CodecBuffer out = LosslessJpegDecode(data, size, &info, &error_, maxBytes);
    if (!out) return out;
    rows = info.rows;
    columns = info.columns;
    precision = info.precision;
    // Counts bytes per pixel rather than colour components: 12-bit grey gives 2, as Compress
    // stores it.
    components = info.components * (info.precision > 8 ? 2 : 1);
    lossy = info.lossy;
    return out;
}

// size is the stream's length on entry and the decoded length on success; a failure leaves it
// unchanged.
std::uint8_t* JpegCodec::Decode(const std::uint8_t* data, std::size_t& size, bool* lossy, int mode,
                                std::size_t maxBytes) {
    error_.clear();
    lastError = 0;
    if (lossy) *lossy = false;
    if (mode != kLosslessOnly && mode != kBaselineOnly && mode != kBaselineThenLossless) {
        error_ = "JPEG: unknown decoding mode";
        return nullptr;
    }
    CodecBuffer out;
    bool wasLossy = false;
    if (mode != kLosslessOnly) {
        out = DecompressBaseline(data, size, maxBytes);
        wasLossy = static_cast<bool>(out);
    }
    if (!out && mode != kBaselineOnly) {
        // Both readers' reasons when both fail: a baseline stream cut short
        // must not read only as "not lossless JPEG".
        const CodecError baselineError = error_;
        // The call may overwrite error_, hence the copy taken before it.
        out = DecompressLossless(data, size, maxBytes, wasLossy);
        if (!out && !baselineError.empty()) error_ = baselineError + "; " + error_;
    }
    if (!out) return nullptr;
    if (lossy) *lossy = wasLossy;
    size = out.size();
    return out.Release();
}

}  // namespace ws
