#pragma once
// The six requests the workstation sends to a deep-grey medical display
// driver: the device query, the grey lookup table, and the off-screen
// surfaces into which image data is loaded and from which it is copied to
// the window. The driver stands behind IGreyDisplayDriver (ws/model/
// Display.h); the display probe holds the one the program uses.
//
// On Linux no such driver exists: NoDeepGreyDriver answers nothing, the
// probe finds display mode 0 and the images are drawn as ordinary bitmaps.
// TestDeepGreyDriver answers the query as a 10-bit or 12-bit driver would,
// so tests can run the deep-grey modes 1 and 2; it keeps tables and
// surfaces in memory and records the requests.
//
// A request counts as done when the driver accepts it. The requests are
// passed as calls, not as the drivers' byte blocks: no driver here reads
// blocks.

#include "ws/model/Display.h"

#include <cstdint>
#include <map>
#include <vector>

namespace ws {

inline constexpr std::size_t kDeepGreyReplySize = IGreyDisplayDriver::kReplySize;
// The reply's surface format value, passed back when a surface is made.
inline constexpr std::size_t kDeepGreyFormatAt = 20;
// The raster operation of a plain copy (SRCCOPY).
inline constexpr std::uint32_t kSourceCopy = 13369376;

// The query into a reply zero-filled first; false without a device or
// when it does not answer.
bool DeepGreyQuery(IGreyDisplayDriver* device, std::uint8_t (&reply)[kDeepGreyReplySize]);
// count 16-bit entries from firstIndex; false without a device or entries,
// for a negative count, or when refused.
bool DeepGreySetTable(IGreyDisplayDriver* device, int firstIndex, int count, const std::uint16_t* entries);
// A surface of |width| x |height| in the queried format: 0 when the query
// fails or the driver refuses.
std::uintptr_t DeepGreyCreateSurface(IGreyDisplayDriver* device, int width, int height);
// False without data, device or surface.
bool DeepGreyLoadSurface(IGreyDisplayDriver* device, std::uintptr_t surface, int tableOffset, const void* data,
                         int width, int height, int rowBytes, int bitsPerPixel, int sourceLeft, int sourceTop,
                         int sourceWidth, int sourceHeight, int targetLeft, int targetTop);
// False without device or surface.
bool DeepGreyCopySurface(IGreyDisplayDriver* device, int destLeft, int destTop, int destWidth, int destHeight,
                         std::uintptr_t surface, int sourceLeft, int sourceTop, int sourceWidth, int sourceHeight,
                         std::uint32_t rop = kSourceCopy);
// False for surface 0 or without a device.
bool DeepGreyReleaseSurface(IGreyDisplayDriver* device, std::uintptr_t surface);

// Linux: there is no deep-grey driver; every request fails.
class NoDeepGreyDriver final : public IGreyDisplayDriver {
public:
    bool QueryGreyDisplay(std::uint8_t (&)[kReplySize]) override { return false; }
    bool LoadGreyDisplayTable(int, int, const std::uint16_t*) override { return false; }
};

// Tests: a driver of display mode 1 (a 1024-entry grey table) or 2 (4096
// grey levels) that keeps what it is sent.
class TestDeepGreyDriver final : public IGreyDisplayDriver {
public:
    struct Surface {
        int width = 0;
        int height = 0;
        std::int32_t format = 0;
        int loads = 0;
        int copies = 0;
        std::vector<std::uint8_t> data;  // the last rows loaded
    };
    static constexpr std::int32_t kFormat = 0x5EED;
    static constexpr std::int32_t kTableOffset = 16;

    explicit TestDeepGreyDriver(int mode) : mode_(mode) {}

    bool QueryGreyDisplay(std::uint8_t (&reply)[kReplySize]) override;
    bool LoadGreyDisplayTable(int firstIndex, int count, const std::uint16_t* entries) override;
    std::uintptr_t CreateSurface(int width, int height, std::int32_t format) override;
    bool LoadSurface(std::uintptr_t surface, int tableOffset, const void* data, int width, int height, int rowBytes,
                     int bitsPerPixel, int sourceLeft, int sourceTop, int sourceWidth, int sourceHeight,
                     int targetLeft, int targetTop) override;
    bool CopySurface(int destLeft, int destTop, int destWidth, int destHeight, std::uintptr_t surface, int sourceLeft,
                     int sourceTop, int sourceWidth, int sourceHeight, std::uint32_t rop) override;
    bool ReleaseSurface(std::uintptr_t surface) override;

    int queries = 0;
    int tableFirstIndex = -1;
    std::vector<std::uint16_t> table;
    std::map<std::uintptr_t, Surface> surfaces;
    std::uint32_t lastRop = 0;

private:
    int mode_;
    std::uintptr_t next_ = 1;
};

}  // namespace ws
