#pragma once
// The common-controls drawing the owner-drawn controls imitate: one-pixel
// 3-D rectangles and the system colours they are drawn in.

#include <QColor>
#include <QPainter>
#include <QPalette>
#include <QRect>

namespace ws::detail {

// The frame of `rect` one pixel wide: top and left edges in `topLeft`,
// bottom and right edges in `bottomRight`.
inline void Draw3dRect(QPainter& painter, const QRect& rect, const QColor& topLeft, const QColor& bottomRight) {
    if (rect.width() <= 0 || rect.height() <= 0) return;
    const int x = rect.x(), y = rect.y(), r = rect.x() + rect.width() - 1, b = rect.y() + rect.height() - 1;
    painter.fillRect(QRect(x, y, rect.width() - 1, 1), topLeft);
    painter.fillRect(QRect(x, y, 1, rect.height() - 1), topLeft);
    painter.fillRect(QRect(x, b, rect.width(), 1), bottomRight);
    painter.fillRect(QRect(r, y, 1, rect.height()), bottomRight);
}

// The system colours by their Windows names.
struct SystemColours {
    explicit SystemColours(const QPalette& palette)
        : face(palette.color(QPalette::Button)),
          text(palette.color(QPalette::ButtonText)),
          highlight(palette.color(QPalette::Light)),
          light(palette.color(QPalette::Midlight)),
          shadow(palette.color(QPalette::Dark)),
          darkShadow(palette.color(QPalette::Shadow)),
          window(palette.color(QPalette::Base)),
          windowText(palette.color(QPalette::Text)) {}
    QColor face, text, highlight, light, shadow, darkShadow, window, windowText;
};

}  // namespace ws::detail
