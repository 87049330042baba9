/*
 * Cuts a bitmap into equal cells and keeps each cell in a normal, a hot and a disabled look.
 * CreateLists has to succeed first, since it sets the cell size that FillFromImage cuts by. The
 * stored looks are opaque; transparency is added when Pixmap or Icon is asked for an image, using
 * the untouched cell in drawn_ at the same index. The three looks and drawn_ are therefore cleared
 * and filled together.
 */
#include "ws/toolbar/CAlphaImageList.h"

#include "ws/controls/ControlHost.h"

#include <cmath>

namespace ws {

QImage CAlphaImageList::Masked(const QImage& look, const QImage& drawn) {
    QImage out = look.convertToFormat(QImage::Format_ARGB32);
    // Both images are read as 32-bit pixels, and drawn has to cover the whole size of look.
    for (int y = 0; y < out.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((in[x] | 0xff000000u) == kMaskColour) line[x] &= 0x00ffffffu;
    }
    return out;
}

// The power 1.4 darkens the middle tones and leaves 0 and 255 as they are: a channel of 128
// becomes 97.
QRgb CAlphaImageList::HotPixel(QRgb pixel) {
    const auto channel = [](int c) { return static_cast<int>(255.0 * std::pow(c / 255.0, 1.4)); };
    return qRgb(channel(qRed(pixel)), channel(qGreen(pixel)), channel(qBlue(pixel)));
}

// The square root lifts the dark tones, so a grey of 64 becomes 127.
QRgb CAlphaImageList::DisabledPixel(QRgb pixel) {
    const double luminance = 0.299 * qRed(pixel) + 0.587 * qGreen(pixel) + 0.114 * qBlue(pixel);
    const int grey = static_cast<int>(255.0 * std::sqrt(luminance / 255.0));
    return qRgb(grey, grey, grey);
}

bool CAlphaImageList::CreateLists(int width, int height, int count) {
    for (auto& list : lists_) list.clear();
    drawn_.clear();
    // After a refused size these stay at -1, which makes FillFromImage fail.
    width_ = height_ = -1;
    if (width <= 0 || height <= 0 || count < 0) return false;
    for (auto& list : lists_) list.reserve(static_cast<std::size_t>(count));
    width_ = width;
    height_ = height;
    return true;
}

bool CAlphaImageList::FillFromBitmap(int resourceId) { return FillFromImage(ControlHost().LoadBitmap(resourceId)); }

bool CAlphaImageList::FillFromImage(const QImage& bitmap) {
    if (width_ <= 0 || bitmap.isNull() || bitmap.height() < height_ || bitmap.width() < width_) return false;
    const QImage pixels = bitmap.convertToFormat(QImage::Format_RGB32);
    QImage looks[3] = {pixels, pixels, pixels};
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        auto* hot = reinterpret_cast<QRgb*>(looks[kHot].scanLine(y));
        auto* disabled = reinterpret_cast<QRgb*>(looks[kDisabled].scanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            // Mask pixels keep their colour in all three looks.
            if ((in[x] | 0xff000000u) == kMaskColour) continue;
            hot[x] = HotPixel(in[x]);
            disabled[x] = DisabledPixel(in[x]);
        }
    }
    // The mask comes from the bitmap as drawn: a pixel that one of the looks
    // turns into the mask colour stays visible.
    for (int x = 0; x + width_ <= pixels.width(); x += width_) {
        // Columns left over at the right are dropped: 50 pixels at width 16 give three cells.
        const QRect cell(x, 0, width_, height_);
        for (int list = 0; list < 3; ++list) lists_[list].push_back(looks[list].copy(cell));
        drawn_.push_back(pixels.copy(cell));
    }
    return true;
}

QImage CAlphaImageList::Image(List list, int index) const {
    if (index < 0 || index >= Count()) return {};
    return lists_[list][static_cast<std::size_t>(index)];
}

QPixmap CAlphaImageList::Pixmap(List list, int index) const {
    if (index < 0 || index >= Count()) return {};
    const auto at = static_cast<std::size_t>(index);
    return QPixmap::fromImage(Masked(lists_[list][at], drawn_[at]));
}

QIcon CAlphaImageList::Icon(int index) const {
    QIcon icon;
    if (index < 0 || index >= Count()) return icon;
    icon.addPixmap(Pixmap(kNormal, index), QIcon::Normal);
    icon.addPixmap(Pixmap(kHot, index), QIcon::Active);
    icon.addPixmap(Pixmap(kDisabled, index), QIcon::Disabled);
    return icon;
}

}  // namespace ws
