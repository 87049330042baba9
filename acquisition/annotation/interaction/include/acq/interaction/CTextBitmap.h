#pragma once
// A text rendered into a bitmap that fits its ink, white on black, so that
// the placement preview of a marker or text can be inverted onto the box
// and taken off again: XORed onto the screen it inverts the pixels under
// the letters and leaves the rest unchanged.

#include <QFont>
#include <QImage>
#include <QString>

class QPainter;

namespace annotation {

class CTextBitmap {
public:
    // Renders `text` in `font` with `margin` pixels around its ink. A first
    // character that overhangs to the left moves the text origin right by
    // the overhang so that nothing is cut.
    void Render(const QFont& font, const QString& text, int margin = 0);
    // Inverts the bitmap's pixels onto `dc` with its top-left at (x, y).
    void XorOnto(QPainter& dc, int x, int y) const;
    void Free() { m_image = QImage(); }

    QImage m_image;
    int m_cx = 0;
    int m_cy = 0;
    int m_nOffsetX = 0;  // where the text origin lies in the bitmap
    int m_nOffsetY = 0;
};

}  // namespace annotation
