#include "acq/imagetools/CMagnifyingGlass.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

#include "acq/imageobject/CAImage.h"

namespace imagetools {

CMagnifyingGlass::CMagnifyingGlass(QWidget* parent, int size, int factorIndex)
    : QWidget(parent), size_(size), factor_(FactorOfIndex(factorIndex)) {
    // Every pixel is painted: the frozen window, then the square.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    CoverWindow();
    hide();
}

void CMagnifyingGlass::CoverWindow() {
    // The whole window in the parent's coordinates, so that a square placed
    // from screen coordinates lands where the cursor is.
    QWidget* window = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
    if (window == nullptr) return;
    setGeometry(QRect(parentWidget()->mapFrom(window, QPoint(0, 0)), window->size()));
}

double CMagnifyingGlass::FactorOfIndex(int factorIndex) {
    return factorIndex == 0 ? 2.0 : factorIndex == 1 ? 2.5 : 3.0;
}

void CMagnifyingGlass::Capture(const imageobject::CAImage* image) {
    image_ = image;
    rendered_ = image != nullptr ? image->GetDisplayBitmap() : QImage();
    CoverWindow();
    QWidget* window = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
    // A picture of the window as it is now, taken while the glass is hidden.
    if (isVisible()) hide();
    snapshot_ = window != nullptr ? window->grab().toImage() : QImage();
    squareShown_ = false;
}

namespace {

// One axis of the square: the source run [start, start + length) of the
// rendered bitmap drawn onto [destination, destination + side). The parts of
// the run past either end of the bitmap stay black: the destination narrows
// by them, f times their length, on whichever side they lie.
struct Axis {
    int start, length, destination, destinationLength;
};

Axis ClipAxis(int centre, int rendered, int side, double f) {
    const int e = static_cast<int>(side / f);  // the source side in display pixels
    Axis a{centre - e / 2, e, 0, side};
    if (a.start < 0) {
        const int fill = std::min(side, static_cast<int>(f * -a.start));
        a.destination += fill;
        a.destinationLength -= fill;
        a.length += a.start;
        a.start = 0;
    }
    if (a.start + a.length > rendered) {
        const int fill = std::min(side, static_cast<int>((a.start + a.length - rendered) * f));
        a.destinationLength -= fill;
        a.length = std::max(0, rendered - a.start);
    }
    a.length = std::max(0, a.length);
    a.destinationLength = std::max(0, a.destinationLength);
    return a;
}

}  // namespace

void CMagnifyingGlass::MoveTo(int x, int y, int left, int top) {
    const QRect oldSquare = GetSquare();
    const Axis h = ClipAxis(x, rendered_.width(), size_, factor_);
    const Axis v = ClipAxis(y, rendered_.height(), size_, factor_);
    source_ = QRect(h.start, v.start, h.length, v.length);
    destination_ = QRect(left + h.destination, top + v.destination, h.destinationLength, v.destinationLength);
    square_ = {left, top};
    // Only the old square (the window comes back there) and the new one.
    const bool moved = squareShown_;
    squareShown_ = true;
    if (moved) repaint(QRegion(oldSquare) + GetSquare());
    else repaint();
}

void CMagnifyingGlass::paintEvent(QPaintEvent* event) {
    if (image_ == nullptr) return;
    QPainter painter(this);
    painter.setClipRegion(event->region());
    painter.fillRect(event->rect(), Qt::black);
    painter.drawImage(QPoint(0, 0), snapshot_);
    if (!squareShown_) return;
    painter.fillRect(GetSquare(), Qt::black);
    if (!source_.isEmpty() && !destination_.isEmpty()) painter.drawImage(destination_, rendered_, source_);
}

}  // namespace imagetools
