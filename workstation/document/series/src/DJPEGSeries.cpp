/*
 * Reduces decoded frames to a display size and keeps each one as a single compressed block, JPEG
 * or zip. LoadFrames settles the reduction step, the bit depth and the value mapping once for the
 * whole series, then samples, maps and encodes frame after frame. The blocks in frames_ and the
 * part lengths in sizes_ share one index. GetFrame lends out a block, and WriteFrameInfo writes
 * the lengths and scale a reader needs to split it and turn stored numbers back into values. Both
 * work on what the last LoadFrames left.
 */
#include "ws/series/DJPEGSeries.h"

#include "ws/dicomcodec/JpegBaselineCodec.h"
#include "ws/dicomcodec/RawPixelDecoder.h"
#include "ws/dicomcodec/ZipArchive.h"
#include "ws/foundation/Vector3D.h"
#include "ws/records/DICOMRecord.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace ws {
namespace {

// The pixel value at a pixel index of the joined samples: one sample, a
// packed RGB triple, or the mean of the samples of a pixel.
std::int64_t PixelValue(const RawPixelDecoder& d, std::size_t i) {
    const std::size_t s = d.samplesPerPixel;
    if (s == 1) return d.GetSample(i);
    // The first sample lands in the lowest byte: samples 10, 20 and 30 give 10 + 20 * 256 + 30 *
    // 65536 = 1971210. LoadFrames takes the bytes apart again in the same order.
    if (s == 3 && d.bytesPerSample == 1)
        return d.GetSample(3 * i) | d.GetSample(3 * i + 1) << 8 | d.GetSample(3 * i + 2) << 16;
    // Three samples of more than one byte come here too. The division drops the remainder: 1, 2,
    // 2, 2 sum to 7 and give 1.
    std::int64_t sum = 0;
    for (std::size_t k = 0; k < s; ++k) sum += d.GetSample(i * s + k);
    return sum / static_cast<std::int64_t>(s);
}

CodecBuffer Jpeg(const std::uint8_t* samples, int width, int height, int components, int quality) {
    FrameFormat format;
    format.rows = height;
    format.columns = width;
    format.components = components;
    return JpegBaselineEncode(samples, format, quality);
}

// A failed ZipBytes arrives here as a null pointer with length 0, which the caller sees as an
// empty buffer.
CodecBuffer Zip(const std::uint8_t* bytes, std::size_t length) {
    std::size_t size = 0;
    std::uint8_t* archive = ZipBytes(bytes, length, size);
    return CodecBuffer(archive, size);
}

}  // namespace

// The returned block is released from its buffer and belongs to the caller. On failure the result
// is null and archiveLength is 0. Null bytes are accepted when length is 0.
std::uint8_t* ZipBytes(const std::uint8_t* bytes, std::size_t length, std::size_t& archiveLength) {
    archiveLength = 0;
    if (!bytes && length > 0) return nullptr;
    // Deflate never grows a block by more than a few bytes in 16 KiB; the
    // headers add their names and sizes.
    const std::size_t capacity = length + length / 1000 + 1024;
    CodecBuffer archive = ZipEncode(bytes, length, capacity, nullptr);
    if (!archive) return nullptr;
    archiveLength = archive.size();
    return archive.Release();
}

// Frees the blocks with free, so whatever goes into frames_ must come from malloc. When there is
// no memory for n slots both lists end up empty rather than of different length; LoadFrames
// notices by comparing the slot count.
void DJPEGSeries::ResetFrames(int n) {
    for (std::uint8_t* frame : frames_) std::free(frame);
    frames_.clear();
    sizes_.clear();
    if (n <= 0) return;
    try {
        frames_.assign(static_cast<std::size_t>(n), nullptr);
        sizes_.assign(static_cast<std::size_t>(n), {0, 0});
    } catch (const std::bad_alloc&) {
        frames_.clear();
        sizes_.clear();
    }
}

bool DJPEGSeries::LoadFrames(RawPixelDecoder& decoder, const DICOMRecord* record) {
    if (record) {
        std::string comments = record->GetField(rec::PatComments) ? record->GetField(rec::PatComments) : "";
        description.ExchangeString("00104000", comments, false, true);
    }
    // Freed before the first test that can fail, so a failed load does not leave the frames of an
    // earlier one behind.
    ResetFrames(0);
    if (!decoder.JoinFrames()) return false;
    // The header's count is cut to what was decoded: 100 announced with 40 held gives 40.
    numberOfFrames = std::clamp(numberOfFrames, 0, FramesHeldBy(decoder));
    if (columns < 1 || rows < 1 || numberOfFrames < 1) return false;
    const std::int64_t lo = decoder.displayLow, hi = decoder.displayHigh;
    // A blank frame has no range; it is taken as 1 so that nothing divides
    // by it.
    const std::int64_t range = std::max<std::int64_t>(1, hi - lo);

    // n is the sampling step in both directions. 2048 x 1024 with maximumSide 500 gives max(4, 2)
    // = 4, so 512 x 256. The step then shrinks until both sides keep 8 pixels: 512 x 20 with
    // maximumSide 64 starts at 8 and ends at 2, giving 256 x 10.
    int n = 1;
    if (maximumSide > 0 && (maximumSide < columns || maximumSide < rows)) {
        n = std::max(columns / maximumSide, rows / maximumSide);
        while (n > 1 && (columns / n < 8 || rows / n < 8)) --n;
        n = std::max(n, 1);
    }
    reducedWidth = columns / n;
    reducedHeight = rows / n;

    const bool colour = decoder.samplesPerPixel == 3 && decoder.bytesPerSample == 1;
    // Bits needed for the range, at least 8: a range of 4095 gives 12. Used only when the depth is
    // unset, or is 24 for pixels that are not colour.
    const int b = std::max(8, static_cast<int>(std::ceil(std::log2(static_cast<double>(range)))));
    if (bitsPerPixel == 0 || (bitsPerPixel == 24 && !colour)) bitsPerPixel = static_cast<std::uint8_t>(b);
    const int q = quality < 80 ? 80 : quality > 99 ? 100 : quality;

    // u is the number of bytes per output pixel: 1 for grey in one byte, 2 for two byte planes, 3
    // for colour, which overrides eightBit.
    int u = 1;
    if (eightBit) {
        bitsPerPixel = 8;
    } else if (bitsPerPixel > 8) {
        // Values travel as two byte planes: at most 16 bits.
        bitsPerPixel = std::min<std::uint8_t>(bitsPerPixel, 16);
        u = 2;
    }
    if (colour) bitsPerPixel = 24, u = 3;

    const std::size_t pixels = static_cast<std::size_t>(reducedWidth) * static_cast<std::size_t>(reducedHeight);
    std::vector<std::uint8_t> work;
    try {
        // Reused for each frame. With two planes the low bytes fill the first half and the high
        // bytes the second.
        work.assign(pixels * static_cast<std::size_t>(u), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    ResetFrames(numberOfFrames);
    if (FrameSlotCount() != numberOfFrames) return false;

    const std::int64_t v = (eightBit || u == 1 || colour) ? 255
                           : range < 65536                ? (std::int64_t{1} << bitsPerPixel) - 1
                                                          : 65535;
    // Fixed-point scaling from 0..range to 0..v. For range 1000 and v 255, k is 10 and m is 261,
    // so 500 above lo gives 130500 >> 10 = 127. Rounding can leave the top short: 1000 gives 254,
    // which is why values at or beyond the ends are set apart below.
    const int k = static_cast<int>(std::log2(static_cast<double>(std::max<std::int64_t>(range, 30)))) + 1;
    const std::int64_t m = static_cast<std::int64_t>(std::ldexp(1.0, k) * static_cast<double>(v) /
                                                         static_cast<double>(range) +
                                                     0.5);
    const auto mapped = [&](std::int64_t value) { return ((value - lo) * m) >> k; };
    const bool wide = u == 2 && range >= 65536;
    // Two-plane values whose range fits into v are stored as value - lo without scaling: a range
    // of 4000 at 12 bits (v 4095) stays exact, at 10 bits (v 1023) it is mapped.
    const bool mapping = u == 1 || wide || (u == 2 && v < range && bitsPerPixel > 8);

    if (colour) {
        stepValue = rescaleSlope;
        baseValue = rescaleIntercept;
    } else {
        // g is the stored number the top of the range maps to, so a reader gets a value back as
        // stored * stepValue + baseValue. In the example above g is 254 and, with slope 1, the
        // step is 1000 / 254.
        const std::int64_t g = std::max<std::int64_t>(1, mapping ? (range * m) >> k : range);
        baseValue = static_cast<double>(lo + decoder.shift) * rescaleSlope + rescaleIntercept;
        stepValue = static_cast<double>(range) * rescaleSlope / static_cast<double>(g);
    }

    const std::size_t frameSamples = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    for (int i = 0; i < numberOfFrames; ++i) {
        const std::size_t first = static_cast<std::size_t>(i) * frameSamples;
        std::uint8_t* out = work.data();
        for (int y = 0; y < reducedHeight; ++y) {
            for (int x = 0; x < reducedWidth; ++x) {
                // Takes one pixel out of each n x n block without averaging. With n 2 and 512
                // columns, x 3 and y 1 read pixel 2 * 512 + 6 = 1030 of the frame.
                const std::size_t source = first + static_cast<std::size_t>(y) * static_cast<std::size_t>(n) *
                                                       columns +
                                           static_cast<std::size_t>(x) * static_cast<std::size_t>(n);
                const std::int64_t value = PixelValue(decoder, source);
                const std::size_t at = static_cast<std::size_t>(y) * reducedWidth + static_cast<std::size_t>(x);
                if (colour) {
                    out[3 * at] = static_cast<std::uint8_t>(value);
                    out[3 * at + 1] = static_cast<std::uint8_t>(value >> 8);
                    out[3 * at + 2] = static_cast<std::uint8_t>(value >> 16);
                    continue;
                }
                std::int64_t o;
                if (u == 1) o = value <= lo ? 0 : value >= hi ? 255 : mapped(value);
                else if (wide) o = value < lo ? 0 : value > hi ? 65535 : mapped(value);
                else o = value < lo ? 0 : value > hi ? (mapping ? v : range) : mapping ? mapped(value) : value - lo;
                if (u == 1) {
                    out[at] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(o, 0, 255));
                } else {
                    // Must stay within 16 bits, since the value is split into two bytes next:
                    // 0x1234 puts 0x34 into the low plane and 0x12 into the high one.
                    o = std::clamp<std::int64_t>(o, 0, 65535);
                    out[at] = static_cast<std::uint8_t>(o);
                    out[pixels + at] = static_cast<std::uint8_t>(o >> 8);
                }
            }
        }

        CodecBuffer firstPart, secondPart;
        if (u != 2) {
            firstPart = q <= 99 ? Jpeg(out, reducedWidth, reducedHeight, colour ? 3 : 1, q)
                                : Zip(out, pixels * static_cast<std::size_t>(u));
        } else {
            // The high bytes are zipped whatever the quality, because an error of 1 there would
            // change the value by 256. JPEG loss is confined to the low bytes.
            firstPart = Zip(out + pixels, pixels);
            if (firstPart) secondPart = q == 100 ? Zip(out, pixels) : Jpeg(out, reducedWidth, reducedHeight, 1, q);
            // One failed part makes the whole frame fail, so the test below needs to look at
            // firstPart alone.
            if (!secondPart) firstPart = CodecBuffer();
        }
        const std::size_t total = firstPart.size() + secondPart.size();
        auto* block = firstPart ? static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(total, 1))) : nullptr;
        // The lengths are kept as int, hence the limit. A failure ends the load but keeps the
        // frames already made: numberOfFrames drops to i.
        if (!block || total > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
            std::free(block);
            numberOfFrames = i;
            break;
        }
        std::memcpy(block, firstPart.data(), firstPart.size());
        if (secondPart) std::memcpy(block + firstPart.size(), secondPart.data(), secondPart.size());
        frames_[static_cast<std::size_t>(i)] = block;
        sizes_[static_cast<std::size_t>(i)] = {static_cast<int>(firstPart.size()), static_cast<int>(secondPart.size())};
    }
    if (numberOfFrames == 0) ResetFrames(0);
    return IsPresent();
}

// The block still belongs to the series and is valid until the next ResetFrames. An index out of
// range is moved to the nearest frame.
const std::uint8_t* DJPEGSeries::GetFrame(int index, std::size_t& size) const {
    size = 0;
    if (!IsPresent()) return nullptr;
    // After a load that stopped early there are more slots than frames, and the slots beyond
    // numberOfFrames are null.
    const int last = std::min(numberOfFrames, FrameSlotCount()) - 1;
    const auto i = static_cast<std::size_t>(std::clamp(index, 0, last));
    size = static_cast<std::size_t>(sizes_[i].first) + static_cast<std::size_t>(sizes_[i].second);
    return frames_[i];
}

// The reduced image covers the same extent with fewer pixels: 0.5 mm over 512 columns reduced to
// 256 gives 1.0 mm. Both stay 0 when the spacing is unknown.
void DJPEGSeries::GetReducedPixelSize(double& dx, double& dy) const {
    dx = dy = 0.0;
    if (!(referencePlane.spacingX > 0 && referencePlane.spacingY > 0) || reducedWidth < 1 || reducedHeight < 1) return;
    dx = referencePlane.spacingX * columns / reducedWidth;
    dy = referencePlane.spacingY * rows / reducedHeight;
}

bool DJPEGSeries::GetCorners(Vector3D& topLeft, Vector3D& topRight, Vector3D& bottomLeft, int frameIndex) const {
    if (!HasVolumeGeometry()) {
        topLeft = topRight = bottomLeft = Vector3D{};
        return false;
    }
    topLeft = referencePlane.VoxelToPatient(0, 0, frameIndex);
    topRight = referencePlane.VoxelToPatient(reducedWidth - 1, 0, frameIndex);
    bottomLeft = referencePlane.VoxelToPatient(0, reducedHeight - 1, frameIndex);
    return true;
}

// cl1 and cl2 are the lengths of the two parts in the block from GetFrame, so the second part
// starts at byte cl1; cl2 is 0 for a frame of one part. Hu0 is the step and Hu1 the base of the
// value scale. Corners are written as zeros when there is no volume geometry.
void DJPEGSeries::WriteFrameInfo(XML& xml, int frameIndex) {
    double dx = 0, dy = 0;
    GetReducedPixelSize(dx, dy);
    Vector3D corners[3];
    GetCorners(corners[0], corners[1], corners[2], frameIndex);
    xml.SetInt("bpp", bitsPerPixel);
    xml.SetDouble("dx", dx);
    xml.SetDouble("dy", dy);
    xml.SetDouble("Hu0", stepValue);
    xml.SetDouble("Hu1", baseValue);
    xml.SetInt("wid", reducedWidth);
    xml.SetInt("ht", reducedHeight);
    static const char* const kNames[3][3] = {{"lt1", "lt2", "lt3"}, {"rt1", "rt2", "rt3"}, {"lb1", "lb2", "lb3"}};
    for (int c = 0; c < 3; ++c) {
        xml.SetDouble(kNames[c][0], corners[c].x);
        xml.SetDouble(kNames[c][1], corners[c].y);
        xml.SetDouble(kNames[c][2], corners[c].z);
    }
    std::pair<int, int> parts{0, 0};
    if (IsPresent())
        parts = sizes_[static_cast<std::size_t>(std::clamp(frameIndex, 0, FrameSlotCount() - 1))];
    xml.SetInt("cl1", parts.first);
    xml.SetInt("cl2", parts.second);
    xml.SetInt("ql", std::abs(quality));
    std::string comments;
    description.ExchangeString("00104000", comments, true);
    xml.SetValue("PatComm", comments.c_str());
}

}  // namespace ws
