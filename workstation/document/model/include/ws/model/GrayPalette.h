#pragma once
// The grey lookup table of one image: stored pixel values to display grey
// levels, with the window ramp, the 256 colours of its 8-bit bitmap (mode 0)
// and the scaled table the driver takes (mode 2). See Display.h for the
// modes. GUI thread only.

#include <QList>
#include <QRgb>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace ws {

class IGreyDisplayDriver;

struct RgbQuad {
    std::uint8_t blue = 0, green = 0, red = 0, reserved = 0;
};

// A device-independent bitmap header with its 256 colours: the 1064-byte
// block through which an 8-bit image is drawn.
struct BitmapInfo {
    std::uint32_t size = 40;
    std::int32_t width = 256;
    std::int32_t height = 256;
    std::uint16_t planes = 1;
    std::uint16_t bitCount = 8;
    std::uint32_t compression = 0;
    std::uint32_t sizeImage = 0;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t clrUsed = 0;
    std::uint32_t clrImportant = 0;
    std::array<RgbQuad, 256> colors{};

    // The colours as the colour table of a QImage::Format_Indexed8 image.
    QList<QRgb> ColorTable() const;
};
static_assert(sizeof(BitmapInfo) == 1064);

class GrayPalette {
public:
    static constexpr int kDeepFirstIndex = 1024;

    // A palette for stored values 0..highest; probes the display first when
    // that has not happened.
    explicit GrayPalette(int highest);
    ~GrayPalette() = default;
    GrayPalette(const GrayPalette&) = delete;
    GrayPalette& operator=(const GrayPalette&) = delete;

    void Release();
    // The identity table for stored values 0..highest (at most the palette
    // size); invalid (false) in mode 1 or without memory.
    bool Allocate(int highest);
    // The identity; false when nothing changed.
    bool Reset();
    // A linear ramp from low to high; both come back clamped (low at most
    // count - 6, high at least low + 5 and 5).
    void SetWindow(int& low, int& high);
    bool CopyFrom(const GrayPalette& other);
    // Makes a changed table take effect: in mode 0 the colours are rebuilt,
    // in mode 2 the table goes to the driver (device may be null). True
    // when the image may be drawn.
    bool Realize(IGreyDisplayDriver* device);
    void BuildColorTable();
    // The palette's bitmap block, or a shared identity block, sized.
    static BitmapInfo* GetBitmapInfo(GrayPalette* palette, int height, int width);

    bool IsValid() const { return valid_; }
    bool IsDirty() const { return dirty_; }
    int Scale() const { return scale_; }
    int Count() const { return count_; }
    int FirstIndex() const { return firstIndex_; }
    int WindowLow() const { return windowLow_; }
    int WindowHigh() const { return windowHigh_; }
    const std::vector<std::uint16_t>& Table() const { return table_; }
    const std::vector<std::uint16_t>& ScaledTable() const { return scaled_; }
    const BitmapInfo* Bitmap() const { return bitmap_.get(); }
    // The 256 colours for drawing (an identity ramp without a bitmap block).
    QList<QRgb> ColorTable() const;

private:
    bool valid_ = false;
    bool dirty_ = true;
    int scale_ = 1;
    int count_ = 0;
    int firstIndex_ = 0;
    std::vector<std::uint16_t> table_;
    std::vector<std::uint16_t> scaled_;
    int windowLow_ = 0;
    int windowHigh_ = 0;
    std::unique_ptr<BitmapInfo> bitmap_;
};

}  // namespace ws
