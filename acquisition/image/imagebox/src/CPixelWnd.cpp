/*
 * A small tooltip-like window beside the cursor that shows the column, row and value of the sample
 * under it. Attach stores the image, its display size and a fixed window size; Update then turns
 * each mouse position into text, places the window through PlaceFor and repaints it, or hides it
 * when the mouse is off the image. Attach must run again when the display size changes, since
 * Update checks against the stored one.
 */
#include "imagebox/CPixelWnd.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "imageobject/CAImage.h"

namespace imagebox {

namespace {
constexpr QRgb kBackground = 0xFFC0C0C0;
// The system cursor's size where the platform names none.
constexpr int kCursorSize = 32;
}  // namespace

CPixelWnd::CPixelWnd(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint), font_("Verdana") {
    font_.setPixelSize(16);
    font_.setBold(true);
    const QScreen* screen = QGuiApplication::primaryScreen();
    screen_ = screen != nullptr ? screen->size() : QSize(1920, 1080);
    halfCursor_ = QSize(kCursorSize / 2, kCursorSize / 2);
    hide();
}

void CPixelWnd::Attach(const imageobject::CAImage* image) {
    image_ = image;
    renderedWidth_ = image != nullptr ? image->GetDisplayWidth() : 0;
    renderedHeight_ = image != nullptr ? image->GetDisplayHeight() : 0;
    // Measured once from a sample text, so the window keeps its size while the readings change.
    const QSize text = QFontMetrics(font_).size(0, QStringLiteral("(1234, 1234) 65535"));
    resize(text.width(), text.height() + 3);
    lower();
    hide();
}

// The window goes right of the cursor unless it would cross the screen edge. With a width of 180
// on a 1920 screen, x = 1000 gives 1016, but x = 1800 would end at 1996, so it flips to 1618.
QPoint CPixelWnd::PlaceFor(int screenX, int screenY) const {
    const int left = screenX + halfCursor_.width() + width() > screen_.width() ? screenX - width() - 2
                                                                               : screenX + halfCursor_.width();
    const int top = screenY + height() > screen_.height() ? screenY - height() - 2 : screenY;
    return {left, top};
}

void CPixelWnd::Update(int x, int y, int screenX, int screenY, double zoom) {
    if (image_ == nullptr || image_->GetDisplayBitmap().isNull()) return;
    if (x < 0 || y < 0 || x >= renderedWidth_ || y >= renderedHeight_) {
        text_.clear();
        lower();
        hide();
        return;
    }
    // Adding 0.5 rounds to the nearest sample: at zoom 0.3, x = 101 is 336.67 and becomes 337. The
    // zoom must not be zero.
    const int column = static_cast<int>(x / zoom + 0.5), row = static_cast<int>(y / zoom + 0.5);
    // The sample as its value: negative for a signed image, not wrapped.
    text_ = QString::asprintf("(%d, %d) %d", column, row, image_->GetModalitySample(column, row));
    move(PlaceFor(screenX, screenY));
    show();
    raise();
    repaint();
}

void CPixelWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(kBackground));
    painter.setPen(Qt::black);
    // A one-pixel outline reaches one pixel past the given size, so without the -1 its right and
    // bottom sides would be cut off.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setFont(font_);
    painter.drawText(QRect(1, 0, width() - 1, height()), Qt::AlignLeft | Qt::AlignTop, text_);
}

}  // namespace imagebox
