#pragma once
// Sample types of the monochrome pixel pipeline and their representation
// codes. Every stage exists for exactly these four types; the code names the
// type of a buffer at run time so that the image object can pick the
// matching instantiation of the next stage.

#include <cstdint>
#include <limits>
#include <type_traits>

namespace pixelpipe {

inline constexpr int kUnsigned8 = 0;
inline constexpr int kSigned8 = 1;
inline constexpr int kUnsigned16 = 2;
inline constexpr int kSigned16 = 3;

template <typename T>
concept PipelineSample = std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::int8_t> ||
                         std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::int16_t>;

template <PipelineSample T>
inline constexpr int kRepresentationCode = std::is_same_v<T, std::uint8_t>    ? kUnsigned8
                                           : std::is_same_v<T, std::int8_t>   ? kSigned8
                                           : std::is_same_v<T, std::uint16_t> ? kUnsigned16
                                                                              : kSigned16;

// Second base of every buffer class: the code of its sample type.
template <PipelineSample T>
class DiPixelRepresentationTemplate {
public:
    static constexpr int kCode = kRepresentationCode<T>;
    static constexpr bool kSigned = std::is_signed_v<T>;
    static constexpr int kBits = std::numeric_limits<T>::digits + (kSigned ? 1 : 0);

protected:
    ~DiPixelRepresentationTemplate() = default;
};

// Representation code of a file's samples: unsigned or signed, up to 8 or
// 9 to 16 bits allocated; -1 for more than 16 bits (not displayed).
inline int RepresentationCodeFor(int pixelRepresentation, int bitsAllocated) {
    if (bitsAllocated > 16) return -1;
    const bool isSigned = pixelRepresentation != 0;
    if (bitsAllocated <= 8) return isSigned ? kSigned8 : kUnsigned8;
    return isSigned ? kSigned16 : kUnsigned16;
}

}  // namespace pixelpipe
