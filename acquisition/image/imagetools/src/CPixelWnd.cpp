#include "acq/imagetools/CPixelWnd.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "acq/imageobject/CAImage.h"

namespace imagetools {

namespace {
constexpr QRgb kBackground = 0xFFC0C0C0;
// The system cursor's size; Qt names none, and 32 is the X11 default.
constexpr int kCursorSize = 32;
// Where no screen is known (no display at all).
constexpr QRect kFallbackScreen(0, 0, 1920, 1080);
}  // namespace

CPixelWnd::CPixelWnd(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint), font_(QStringLiteral("Verdana")) {
    font_.setPixelSize(16);
    font_.setBold(true);
    halfCursor_ = QSize(kCursorSize / 2, kCursorSize / 2);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void CPixelWnd::Attach(const imageobject::CAImage* image) {
    image_ = image;
    attached_ = image != nullptr && !image->GetDisplayBitmap().isNull();
    renderedWidth_ = attached_ ? image->GetDisplayWidth() : 0;
    renderedHeight_ = attached_ ? image->GetDisplayHeight() : 0;
    const QSize text = QFontMetrics(font_).size(0, QStringLiteral("(1234, 1234) 65535"));
    resize(text.width(), text.height() + 3);
    lower();
    hide();
}

QRect CPixelWnd::ScreenAt(QPoint point) const {
    if (fixedScreen_) return *fixedScreen_;
    // The screen the cursor is on: with several monitors the read-out flips
    // at that monitor's edges, not at the primary one's.
    const QScreen* screen = QGuiApplication::screenAt(point);
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry() : kFallbackScreen;
}

QPoint CPixelWnd::PlaceFor(int screenX, int screenY) const {
    const QRect screen = ScreenAt({screenX, screenY});
    const int right = screen.x() + screen.width(), bottom = screen.y() + screen.height();
    const int left = screenX + halfCursor_.width() + width() > right ? screenX - width() - 2
                                                                      : screenX + halfCursor_.width();
    const int top = screenY + height() > bottom ? screenY - height() - 2 : screenY;
    return {left, top};
}

void CPixelWnd::Update(int x, int y, int screenX, int screenY, double zoom) {
    if (!attached_ || zoom <= 0) return;
    if (x < 0 || y < 0 || x >= renderedWidth_ || y >= renderedHeight_) {
        text_.clear();
        lower();
        hide();
        return;
    }
    const int column = static_cast<int>(x / zoom + 0.5), row = static_cast<int>(y / zoom + 0.5);
    // The sample as its value: a signed image's negative samples stay
    // negative instead of wrapping to large unsigned numbers.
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
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setFont(font_);
    painter.drawText(QRect(1, 0, width() - 1, height()), Qt::AlignLeft | Qt::AlignTop, text_);
}

}  // namespace imagetools
