/*
 * Wraps CharLS so that tests can compare its streams and pixels with those of another JPEG-LS
 * coder. Encoding regroups the samples into planes when the scans are not interleaved, and
 * decoding undoes this after filling the frame format from the stream. A separate helper reduces a
 * stream to its scan data for comparison.
 */
#pragma once
// CharLS as the JPEG-LS peer of the tests: coding and decoding the same
// frames the toolkit's coder takes (pixel-interleaved samples; CharLS wants
// planes for interleave mode 0).

#include "ws/dicomcodec/JpegLSCodec.h"

#include <charls/charls.h>

#include <cstdint>
#include <vector>

namespace codec_test {

// Sample c of pixel i moves to place c * n + i. With two RGB pixels, the second red sample goes
// from index 3 to index 1. The bytes within a sample keep their order.
inline std::vector<std::uint8_t> ToPlanes(const std::vector<std::uint8_t>& pixels, const ws::FrameFormat& f) {
    const std::size_t n = f.Pixels(), width = static_cast<std::size_t>(f.bytesPerSample);
    std::vector<std::uint8_t> planes(pixels.size());
    for (std::size_t i = 0; i < n; ++i)
        for (int c = 0; c < f.components; ++c)
            for (std::size_t b = 0; b < width; ++b)
                planes[(c * n + i) * width + b] = pixels[(i * f.components + c) * width + b];
    return planes;
}

// Uses the indices of ToPlanes with the two sides swapped, so it restores what that function
// rearranged.
inline std::vector<std::uint8_t> FromPlanes(const std::vector<std::uint8_t>& planes, const ws::FrameFormat& f) {
    const std::size_t n = f.Pixels(), width = static_cast<std::size_t>(f.bytesPerSample);
    std::vector<std::uint8_t> pixels(planes.size());
    for (std::size_t i = 0; i < n; ++i)
        for (int c = 0; c < f.components; ++c)
            for (std::size_t b = 0; b < width; ++b)
                pixels[(i * f.components + c) * width + b] = planes[(c * n + i) * width + b];
    return pixels;
}

inline std::vector<std::uint8_t> CharLSEncode(const std::vector<std::uint8_t>& pixels, const ws::FrameFormat& f,
                                              const ws::JpegLSParameters& p) {
    charls::jpegls_encoder encoder;
    charls::frame_info info{static_cast<std::uint32_t>(f.columns), static_cast<std::uint32_t>(f.rows), f.precision,
                            f.components};
    // One component has nothing to interleave, so p.interleave is ignored. Otherwise its number is
    // cast directly and must match the CharLS enumeration.
    const auto interleave = f.components == 1 ? charls::interleave_mode::none
                                              : static_cast<charls::interleave_mode>(p.interleave);
    encoder.frame_info(info).interleave_mode(interleave).near_lossless(p.near);
    // The leading 0 leaves the maximum sample value at the CharLS default for the precision.
    encoder.preset_coding_parameters({0, p.threshold1, p.threshold2, p.threshold3, p.reset});
    // The estimate needs the frame info set above. The encoder writes into this storage, so it
    // must not be reallocated before encode returns the length actually used.
    std::vector<std::uint8_t> out(encoder.estimated_destination_size());
    encoder.destination(out);
    const bool planar = interleave == charls::interleave_mode::none && f.components > 1;
    const std::vector<std::uint8_t> source = planar ? ToPlanes(pixels, f) : pixels;
    out.resize(encoder.encode(source));
    return out;
}

inline std::vector<std::uint8_t> CharLSDecode(const std::vector<std::uint8_t>& stream, ws::FrameFormat& f) {
    // Passing true reads the header at once, which frame_info needs. The stream carries no
    // signedness, so f.isSigned stays as the caller set it.
    charls::jpegls_decoder decoder(stream, true);
    const charls::frame_info info = decoder.frame_info();
    f.rows = static_cast<int>(info.height);
    f.columns = static_cast<int>(info.width);
    f.components = info.component_count;
    f.precision = info.bits_per_sample;
    f.bytesPerSample = info.bits_per_sample > 8 ? 2 : 1;
    std::vector<std::uint8_t> out(decoder.destination_size());
    decoder.decode(out);
    if (decoder.interleave_mode() == charls::interleave_mode::none && f.components > 1) return FromPlanes(out, f);
    return out;
}

// The entropy-coded bytes of every scan (between each scan header and the
// marker after it), which do not depend on how a writer numbers components.
inline std::vector<std::uint8_t> ScanBytes(const std::vector<std::uint8_t>& s) {
    std::vector<std::uint8_t> scans;
    for (std::size_t i = 0; i + 3 < s.size(); ++i) {
        if (s[i] != 0xFF || s[i + 1] != 0xDA) continue;
        // The big-endian segment length counts its own two bytes: a marker at 20 with length 8
        // puts the first coded byte at 30. Copying stops at 0xFF followed by a byte of 0x80 or
        // more, since JPEG-LS keeps that pair out of coded data.
        std::size_t p = i + 2 + (s[i + 2] << 8 | s[i + 3]);
        while (p + 1 < s.size() && !(s[p] == 0xFF && (s[p + 1] & 0x80))) scans.push_back(s[p++]);
        scans.push_back(0x00);  // scan separator
        // The loop's increment then lands on the marker at p, so a scan header there is not
        // skipped.
        i = p - 1;
    }
    return scans;
}

}  // namespace codec_test
