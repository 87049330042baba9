/*
 * Renders a text white on black and draws it by XOR. Black leaves the pixels below unchanged, so
 * only the letters show, and a second draw at the same place restores them. Render must run before
 * XorOnto, which does nothing without an image.
 */
#include "acq/interaction/CTextBitmap.h"

#include <QFontMetrics>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>

namespace annotation {

void CTextBitmap::Render(const QFont& font, const QString& text, int margin) {
    Free();
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(text);
    // Overhangs of the first and last characters (negative bearings) widen the ink.
    const int a = text.isEmpty() ? 0 : metrics.leftBearing(text.front());
    const int c = text.isEmpty() ? 0 : metrics.rightBearing(text.back());
    const int left = std::min(a, 0);
    // A right bearing of -3 adds 3 pixels on the right; a left bearing of -2 moves the text start
    // 2 pixels in through m_nOffsetX.
    const int right = width + std::max(-c, 0);
    m_cx = right - left + 2 * margin;
    m_cy = metrics.height() + 2 * margin;
    m_nOffsetX = margin - left;
    m_nOffsetY = margin;
    // Empty text without a margin has no width, and a QImage of zero width would be null.
    m_image = QImage(std::max(m_cx, 1), std::max(m_cy, 1), QImage::Format_RGB32);
    m_image.fill(Qt::black);
    QPainter painter(&m_image);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(m_nOffsetX, m_nOffsetY, width, metrics.height()), Qt::AlignLeft | Qt::AlignTop, text);
}

void CTextBitmap::XorOnto(QPainter& dc, int x, int y) const {
    if (m_image.isNull()) return;
    dc.save();
    // Paint engines without raster operations get the bitmap drawn plainly, black ground included.
    if (dc.paintEngine()->hasFeature(QPaintEngine::RasterOpModes))
        dc.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    dc.drawImage(x, y, m_image);
    dc.restore();
}

}  // namespace annotation
