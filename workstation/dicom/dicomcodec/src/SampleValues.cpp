/*
 * Turns a data set's pixel data into a flat list of signed 32-bit values. The data set is
 * decompressed in place first, and only then are the tags describing its layout read. Whatever the
 * stored layout, values come out frame by frame, pixel by pixel, with a pixel's components side by
 * side.
 */
#include "ws/dicomcodec/SampleValues.h"

#include "ws/dicomcodec/PixelDataCodec.h"

namespace ws {

bool ReadSampleValues(DICOMObject& ds, SampleValues& s, CodecError* error) {
    auto refuse = [error](const char* why) {
        if (error) *error = why;
        return false;
    };
    if (!DecompressPixelData(ds, error)) return false;
    // Clears results of an earlier call; a refusal further down can still leave the shape fields
    // set.
    s = SampleValues();
    s.rows = ds.GetUShort(0x0028, 0x0010);
    s.columns = ds.GetUShort(0x0028, 0x0011);
    s.components = ds.Find(0x0028, 0x0002) ? ds.GetUShort(0x0028, 0x0002) : 1;
    if (VR* frames = ds.Find(0x0028, 0x0008); !frames || !frames->GetInt(s.frames, 1)) s.frames = 1;
    const int allocated = ds.GetUShort(0x0028, 0x0100);
    int stored = ds.GetUShort(0x0028, 0x0101);
    if (stored == 0) stored = allocated;
    int highBit = ds.Find(0x0028, 0x0102) ? ds.GetUShort(0x0028, 0x0102) : stored - 1;
    // A high bit that cannot hold the stored bits, or lies outside the allocated ones, falls back
    // to samples starting at bit 0.
    if (highBit < stored - 1 || highBit >= allocated) highBit = stored - 1;
    const int low = highBit - stored + 1;  // the samples' lowest bit
    const bool isSigned = ds.GetUShort(0x0028, 0x0103) == 1;
    const bool planar = ds.GetUShort(0x0028, 0x0006) == 1;
    const VR* pixels = ds.Find(0x7FE0, 0x0010);
    const int bytes = allocated / 8;
    if (!pixels || !pixels->data || (bytes != 1 && bytes != 2 && bytes != 4) || allocated % 8 || stored < 1 ||
        stored > allocated || s.rows < 1 || s.columns < 1 || s.frames < 1 || s.components < 1)
        return refuse("no image whose samples can be read");
    const std::size_t perFrame = static_cast<std::size_t>(s.rows) * s.columns;
    const std::size_t count = perFrame * s.frames * s.components;
    // Only too little data is refused; extra bytes at the end, such as padding, are ignored.
    if (count * bytes > pixels->length) return refuse("the pixel data is shorter than the image");
    s.values.resize(count);
    const std::uint64_t mask = (std::uint64_t{1} << stored) - 1;
    std::size_t k = 0;
    for (int frame = 0; frame < s.frames; ++frame) {
        const std::size_t base = static_cast<std::size_t>(frame) * perFrame * s.components;
        for (std::size_t pixel = 0; pixel < perFrame; ++pixel) {
            for (int c = 0; c < s.components; ++c) {
                // For pixel 2, component 1 of a 4-pixel RGB frame, planar data gives index 6 and
                // interleaved data 7.
                const std::size_t at = base + (planar ? c * perFrame + pixel : pixel * s.components + c);
                std::uint64_t v = 0;
                for (int b = bytes - 1; b >= 0; --b) v = v << 8 | pixels->data[at * bytes + b];
                v = (v >> low) & mask;
                std::int64_t value = static_cast<std::int64_t>(v);
                // Sign extension: with 12 stored bits, 0xFFF becomes 4095 - 4096 = -1.
                if (isSigned && ((v >> (stored - 1)) & 1u)) value -= static_cast<std::int64_t>(mask) + 1;
                s.values[k++] = static_cast<std::int32_t>(value);
            }
        }
    }
    return true;
}

}  // namespace ws
