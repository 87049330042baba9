// Byte-order conversion between explicit VR big endian streams and the host
// order in which element values are held.

#include "ws/dicomdata/VR.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace ws {

namespace {

// Slack a streamed read allows beyond the bytes already received: a P-DATA
// value may still be arriving when its header is decoded.
constexpr std::uint64_t kFitSlack = 1024;

constexpr std::uint16_t kPixelGroup = 0x7FE0;
constexpr std::uint16_t kPixelDataElement = 0x0010;
constexpr std::uint16_t kImageGroup = 0x0028;
constexpr std::uint16_t kBitsAllocatedElement = 0x0100;

int UnitOfVR(std::uint16_t code, int unitForUnknown) {
    switch (code) {
        case vr::FD: case vr::OD: case vr::OV: case vr::SV: case vr::UV: return 8;
        case vr::FL: case vr::OF: case vr::OL: case vr::SL: case vr::UL: return 4;
        // An attribute tag is a pair of 16-bit numbers, each in stream order.
        case vr::AT: case vr::OW: case vr::SS: case vr::US: return 2;
        case 0: return unitForUnknown;
        default: return 0;
    }
}

int BytesPerUnit(const VR& bitsAllocated) {
    std::uint16_t bits = 0;
    bitsAllocated.GetUShort(bits, 1);
    return (bits + 7) / 8;
}

}  // namespace

void SwapUnits(std::uint8_t* bytes, std::uint32_t length, int unit) {
    if (!bytes) return;
    switch (unit) {
        case 2:
            for (std::uint32_t i = 0; i + 2 <= length; i += 2) std::swap(bytes[i], bytes[i + 1]);
            break;
        case 3:
            for (std::uint32_t i = 0; i + 3 <= length; i += 3) std::swap(bytes[i], bytes[i + 2]);
            break;
        case 4:
            for (std::uint32_t i = 0; i + 4 <= length; i += 4) {
                std::swap(bytes[i], bytes[i + 3]);
                std::swap(bytes[i + 1], bytes[i + 2]);
            }
            break;
        case 8:
            for (std::uint32_t i = 0; i + 8 <= length; i += 8) {
                for (int k = 0; k < 4; ++k) std::swap(bytes[i + k], bytes[i + 7 - k]);
            }
            break;
        default: break;
    }
}

void VR::SwapBytes(int unit) {
    if (!data || length == 0) return;
    int used = UnitOfVR(vr, unit);
    if (used < 2) return;
    if (!owns) {
        // A borrowed value must not change under its owner: convert a copy.
        auto* copy = static_cast<std::uint8_t*>(std::malloc(length));
        if (!copy) return;
        std::memcpy(copy, data, length);
        data = copy;
        owns = 1;
    }
    SwapUnits(data, length, used);
}

void VR::SwapToHost(int& pixelUnit) {
    if (group == kImageGroup && element == kBitsAllocatedElement) {
        SwapBytes(2);
        pixelUnit = BytesPerUnit(*this);
        return;
    }
    if (group == kPixelGroup && element == kPixelDataElement) {
        if (pixelUnit <= 1) {
            vr = vr::OB;
            return;
        }
        vr = 0;
        SwapBytes(pixelUnit);
        vr = vr::OW;
        return;
    }
    // Everything else, the repeating groups (overlays, curves) included, is
    // swapped by its VR: Overlay Data is OW whatever its bits allocated.
    SwapBytes(0);
}

bool VR::FitsIn(std::uint64_t valueLength, std::uint64_t bytesLeft) {
    return valueLength <= bytesLeft + kFitSlack;
}

}  // namespace ws
