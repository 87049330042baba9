#pragma once
// The one probe of the screen at start-up: how grey tables reach it (the
// display mode), its size class and the fonts of texts drawn over images.
//
//   mode 0 (standard display): an image's grey table becomes the 256-colour
//     table of an 8-bit indexed image through which it is drawn;
//   mode 1 (driver grey table of at least 1024 entries): no per-image table;
//   mode 2 (driver 12-bit grey table): the image's 4096-entry table is
//     loaded into the driver.
//
// Grey-capable medical displays answer two driver escapes; their driver
// stands behind IGreyDisplayDriver (none: mode 0). The state is process-
// wide and set on the GUI thread; the pixel accessors read the mode for the
// row order of pixel buffers.

#include <QFont>

#include <cstddef>
#include <cstdint>

class QScreen;

namespace ws {

class IGreyDisplayDriver {
public:
    static constexpr std::size_t kReplySize = 68;
    virtual ~IGreyDisplayDriver() = default;
    // Escape 128: the driver's description into a zeroed 68-byte reply;
    // false when the driver does not answer. The probe reads the 32-bit
    // values at bytes 44, 48 (12-bit table offset and size) and 60, 64
    // (grey table offset and entry count).
    virtual bool QueryGreyDisplay(std::uint8_t (&reply)[kReplySize]) = 0;
    // Escape 129: count entries loaded at firstIndex; false when refused.
    virtual bool LoadGreyDisplayTable(int firstIndex, int count, const std::uint16_t* entries) = 0;

    // The driver's off-screen surfaces, into which image data is loaded and
    // from which it is copied to the window. A driver without them keeps
    // these forms, which fail (handle 0, false).
    // Escape 134: a surface of width x height in the surface format the
    // query answered (reply bytes 20..23, passed back unchanged); 0 when
    // refused.
    virtual std::uintptr_t CreateSurface(int /*width*/, int /*height*/, std::int32_t /*format*/) { return 0; }
    // Escape 131: rows of rowBytes bytes (bitsPerPixel each) from the source
    // rectangle into the surface at (targetLeft, targetTop).
    virtual bool LoadSurface(std::uintptr_t /*surface*/, int /*tableOffset*/, const void* /*data*/, int /*width*/,
                             int /*height*/, int /*rowBytes*/, int /*bitsPerPixel*/, int /*sourceLeft*/,
                             int /*sourceTop*/, int /*sourceWidth*/, int /*sourceHeight*/, int /*targetLeft*/,
                             int /*targetTop*/) {
        return false;
    }
    // Escape 136: the surface's source rectangle to the window's destination.
    virtual bool CopySurface(int /*destLeft*/, int /*destTop*/, int /*destWidth*/, int /*destHeight*/,
                             std::uintptr_t /*surface*/, int /*sourceLeft*/, int /*sourceTop*/, int /*sourceWidth*/,
                             int /*sourceHeight*/, std::uint32_t /*rop*/) {
        return false;
    }
    // Escape 135.
    virtual bool ReleaseSurface(std::uintptr_t /*surface*/) { return false; }
};

// What the probe needs of a screen.
struct ScreenDescription {
    int width = 1280;
    int height = 1024;
    int depth = 32;            // bits per pixel; 8 or fewer is palette-based
    double logicalDpiY = 96;   // for point sizes in pixels
};
// The description of a Qt screen (the defaults for null).
ScreenDescription DescribeScreen(const QScreen* screen);

struct DisplayState {
    int paletteSize = -1;  // -1 until probed
    std::uint8_t mode = 0;
    int deviceTableOffset = 0;
    int shorterSide = 1024;
    // Font sizes in tenths of a point from the longer screen side.
    int swissTenths = 0;        // the "Swiss" point font
    int annotationPixels = 0;   // 2/3 of that font's height, anti-aliased
    int measurementTenths = 0;  // "Arial"
    int labelTenths = 0;        // "Arial", 100 above 1600 pixels, else 80
    QFont annotationFont;
    QFont measurementFont;
    QFont labelFont;
    IGreyDisplayDriver* driver = nullptr;
};

// The family that stands in for "Swiss" and "Arial" (fonts-liberation).
inline constexpr const char* kTextFontFamily = "Liberation Sans";

// Probes the screen and the driver (may be null) and sets the display state.
void InitDisplay(const ScreenDescription& screen, IGreyDisplayDriver* driver);
// The screen of the application (the primary screen for null).
void InitDisplay(const QScreen* screen, IGreyDisplayDriver* driver);
// Probes the primary screen without a driver unless already probed.
void EnsureDisplayProbed();
const DisplayState& Display();
// 1 below 1100 pixels on the shorter side, 2 below 1500, else 3 (the tools'
// pen width); probes first when needed.
int GetScreenSizeClass();

}  // namespace ws
