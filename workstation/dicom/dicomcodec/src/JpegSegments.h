#pragma once
// Marker codes and segment reading shared by the lossless JPEG and the
// JPEG-LS codecs (both use the JPEG marker syntax of ITU-T T.81 Annex B).

#include <cstddef>
#include <cstdint>

namespace ws::jpeg {

inline constexpr std::uint8_t kSOI = 0xD8;
inline constexpr std::uint8_t kEOI = 0xD9;
inline constexpr std::uint8_t kSOS = 0xDA;
inline constexpr std::uint8_t kDQT = 0xDB;
inline constexpr std::uint8_t kDNL = 0xDC;
inline constexpr std::uint8_t kDRI = 0xDD;
inline constexpr std::uint8_t kDHT = 0xC4;
inline constexpr std::uint8_t kSOF0 = 0xC0;
inline constexpr std::uint8_t kSOF1 = 0xC1;
inline constexpr std::uint8_t kSOF3 = 0xC3;
inline constexpr std::uint8_t kRST0 = 0xD0;
inline constexpr std::uint8_t kRST7 = 0xD7;
// JPEG-LS (ITU-T T.87): frame header and preset parameters.
inline constexpr std::uint8_t kSOF55 = 0xF7;
inline constexpr std::uint8_t kLSE = 0xF8;

inline std::uint16_t ReadBE16(const std::uint8_t* b) { return static_cast<std::uint16_t>(b[0] << 8 | b[1]); }

inline bool IsRestart(std::uint8_t marker) { return marker >= kRST0 && marker <= kRST7; }
// Markers that stand alone, without a length field.
inline bool StandsAlone(std::uint8_t marker) { return marker == kSOI || marker == kEOI || IsRestart(marker) || marker == 0x01; }

// Reads the marker segments of a stream: position and bounds only; the
// codecs read the contents.
class SegmentReader {
public:
    SegmentReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // The next marker at the position, after any fill bytes 0xFF; 0 when the
    // stream has no marker there. The position moves past the marker code.
    std::uint8_t NextMarker() {
        if (pos_ >= size_ || data_[pos_] != 0xFF) return 0;
        while (pos_ < size_ && data_[pos_] == 0xFF) ++pos_;
        if (pos_ >= size_) return 0;
        return data_[pos_++];
    }
    // The segment after a marker with a length field: its contents (after
    // the length) and their byte count; false when the length is impossible
    // or runs past the data. The position moves past the segment.
    bool ReadSegment(const std::uint8_t*& contents, std::size_t& length) {
        if (size_ - pos_ < 2) return false;
        const std::size_t field = ReadBE16(data_ + pos_);
        if (field < 2 || field > size_ - pos_) return false;
        contents = data_ + pos_ + 2;
        length = field - 2;
        pos_ += field;
        return true;
    }
    std::size_t Position() const { return pos_; }
    void MoveTo(std::size_t pos) { pos_ = pos < size_ ? pos : size_; }
    const std::uint8_t* Data() const { return data_; }
    std::size_t Size() const { return size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace ws::jpeg
