/*
 * Puts guards in front of a grey display driver: the free functions turn a null device, data
 * pointer or surface into false or 0, then forward the call. Creating a surface first queries the
 * device, because the format passed on is read out of the reply block. Values in that block are
 * 32-bit integers, lowest byte first. The test driver keeps one map entry per live handle, so
 * loading or copying a released surface fails.
 */
#include "ws/display/DeepGrey.h"

#include <cstdlib>
#include <cstring>

namespace ws {
namespace {

// Builds the value byte by byte, so neither the host's byte order nor the alignment of the offset
// matters: bytes 00 10 00 00 give 4096. The four bytes from the offset on must lie inside the
// reply.
std::int32_t ReplyValue(const std::uint8_t* reply, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{reply[at + static_cast<std::size_t>(i)]} << (8 * i);
    return static_cast<std::int32_t>(v);
}

void PutValue(std::uint8_t* reply, std::size_t at, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) reply[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

bool DeepGreyQuery(IGreyDisplayDriver* device, std::uint8_t (&reply)[kDeepGreyReplySize]) {
    // Cleared before the driver is asked, so a null device or a field the driver leaves unwritten
    // reads as 0.
    std::memset(reply, 0, sizeof reply);
    return device && device->QueryGreyDisplay(reply);
}

bool DeepGreySetTable(IGreyDisplayDriver* device, int firstIndex, int count, const std::uint16_t* entries) {
    if (!device || !entries || count < 0) return false;
    return device->LoadGreyDisplayTable(firstIndex, count, entries);
}

std::uintptr_t DeepGreyCreateSurface(IGreyDisplayDriver* device, int width, int height) {
    std::uint8_t reply[kDeepGreyReplySize];
    // This also catches a null device, which is why the next line can use the pointer unchecked.
    if (!DeepGreyQuery(device, reply)) return 0;
    return device->CreateSurface(std::abs(width), std::abs(height), ReplyValue(reply, kDeepGreyFormatAt));
}

bool DeepGreyLoadSurface(IGreyDisplayDriver* device, std::uintptr_t surface, int tableOffset, const void* data,
                         int width, int height, int rowBytes, int bitsPerPixel, int sourceLeft, int sourceTop,
                         int sourceWidth, int sourceHeight, int targetLeft, int targetTop) {
    // Surface 0 is what a failed creation returns, so such a handle is refused here.
    if (!device || !data || !surface) return false;
    return device->LoadSurface(surface, tableOffset, data, width, height, rowBytes, bitsPerPixel, sourceLeft,
                               sourceTop, sourceWidth, sourceHeight, targetLeft, targetTop);
}

bool DeepGreyCopySurface(IGreyDisplayDriver* device, int destLeft, int destTop, int destWidth, int destHeight,
                         std::uintptr_t surface, int sourceLeft, int sourceTop, int sourceWidth, int sourceHeight,
                         std::uint32_t rop) {
    if (!device || !surface) return false;
    return device->CopySurface(destLeft, destTop, destWidth, destHeight, surface, sourceLeft, sourceTop, sourceWidth,
                               sourceHeight, rop);
}

bool DeepGreyReleaseSurface(IGreyDisplayDriver* device, std::uintptr_t surface) {
    if (!device || !surface) return false;
    return device->ReleaseSurface(surface);
}

bool TestDeepGreyDriver::QueryGreyDisplay(std::uint8_t (&reply)[kReplySize]) {
    ++queries;
    PutValue(reply, kDeepGreyFormatAt, kFormat);
    // The format has the same place in both layouts, but the table offset moves: byte 44 in mode
    // 2, byte 60 otherwise.
    if (mode_ == 2) {
        PutValue(reply, 44, kTableOffset);
        PutValue(reply, 48, 4096);
    } else {
        PutValue(reply, 60, kTableOffset);
        PutValue(reply, 64, 1024);
    }
    return true;
}

bool TestDeepGreyDriver::LoadGreyDisplayTable(int firstIndex, int count, const std::uint16_t* entries) {
    tableFirstIndex = firstIndex;
    // Replaces the previous table. The first index is only recorded, so three entries loaded at
    // index 256 give a table of size 3.
    table.assign(entries, entries + count);
    return true;
}

std::uintptr_t TestDeepGreyDriver::CreateSurface(int width, int height, std::int32_t format) {
    if (width <= 0 || height <= 0) return 0;
    const std::uintptr_t handle = next_++;
    surfaces[handle] = Surface{width, height, format, 0, 0, {}};
    return handle;
}

bool TestDeepGreyDriver::LoadSurface(std::uintptr_t surface, int, const void* data, int, int height, int rowBytes,
                                     int, int, int, int, int, int, int) {
    auto it = surfaces.find(surface);
    if (it == surfaces.end() || rowBytes <= 0 || height <= 0) return false;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Copies whole rows, padding included: 4 rows of 128 bytes store 512. The factors are widened
    // before the multiplication so that it is not done in int.
    it->second.data.assign(bytes, bytes + static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(height));
    ++it->second.loads;
    return true;
}

bool TestDeepGreyDriver::CopySurface(int, int, int, int, std::uintptr_t surface, int, int, int, int, std::uint32_t rop) {
    auto it = surfaces.find(surface);
    if (it == surfaces.end()) return false;
    ++it->second.copies;
    lastRop = rop;
    return true;
}

// The erase count tells a live handle from an unknown one, so a second release of the same surface
// returns false.
bool TestDeepGreyDriver::ReleaseSurface(std::uintptr_t surface) { return surfaces.erase(surface) > 0; }

}  // namespace ws
