#pragma once
// Three looks of the tool bar's button images made from one 24-bit bitmap:
// normal (as drawn), hot (each channel c -> 255 (c / 255)^1.4, deeper
// colours) and disabled (grey 255 sqrt(Y / 255) of the luminance Y). Pixels
// of the mask colour RGB(192, 192, 192) stay as they are and are
// transparent in every look.

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <vector>

namespace ws {

class CAlphaImageList {
public:
    enum List { kNormal = 0, kHot = 1, kDisabled = 2 };
    static constexpr QRgb kMaskColour = 0xffc0c0c0u;

    // Drops the three lists and starts them anew for images of this size.
    bool CreateLists(int width, int height, int count);
    // Cuts the program's bitmap resource into images (from the left).
    bool FillFromBitmap(int resourceId);
    bool FillFromImage(const QImage& bitmap);

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Count() const { return static_cast<int>(lists_[kNormal].size()); }
    // The image as made (the mask colour kept); null outside the list.
    QImage Image(List list, int index) const;
    // The image with its mask applied.
    QPixmap Pixmap(List list, int index) const;
    // Normal, hot (QIcon::Active) and disabled looks together.
    QIcon Icon(int index) const;

    static QRgb HotPixel(QRgb pixel);
    static QRgb DisabledPixel(QRgb pixel);
    // `look` with every pixel transparent where `drawn` has the mask colour.
    static QImage Masked(const QImage& look, const QImage& drawn);

private:
    int width_ = -1;
    int height_ = -1;
    std::vector<QImage> lists_[3];
    std::vector<QImage> drawn_;  // the cells as drawn: their mask serves the three looks
};

}  // namespace ws
