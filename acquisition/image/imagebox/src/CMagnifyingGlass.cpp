/*
 * Shows an enlarged square of an image on top of its window. Capture stores the image, sizes the
 * widget to the whole window and takes a picture of it; MoveTo then works out which display pixels
 * fill the square and which parts fall outside the image, and paintEvent composes the result in a
 * back buffer. The buffer lives on between paints, so a move only has to restore the square drawn
 * last, whose corner lastPosition_ remembers. Capture has to come first, and again when the
 * image's display size changes.
 */
#include "imagebox/CMagnifyingGlass.h"

#include <QPainter>

#include <algorithm>

#include "imageobject/CAImage.h"

namespace imagebox {

// Index 0 gives a factor of 2, index 1 gives 2.5, and every other index gives 3.
CMagnifyingGlass::CMagnifyingGlass(QWidget* parent, int size, int factorIndex)
    : QWidget(parent), size_(size), factor_(factorIndex == 0 ? 2.0 : factorIndex == 1 ? 2.5 : 3.0) {
    // Qt need not erase the background first, because the back buffer covers the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    hide();
}

void CMagnifyingGlass::Capture(const imageobject::CAImage* image) {
    // The pointer is kept and read again in later paints, so the image must outlive its use here
    // or be replaced by another Capture.
    image_ = image;
    renderedWidth_ = image != nullptr ? image->GetDisplayWidth() : 0;
    renderedHeight_ = image != nullptr ? image->GetDisplayHeight() : 0;
    QWidget* window = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
    // Adding pos() turns the widget's own coordinates into the parent's, which setGeometry
    // expects.
    if (window != nullptr) setGeometry(QRect(mapFromGlobal(window->mapToGlobal(QPoint(0, 0))) + pos(), window->size()));
    if (backBuffer_.size() != size()) backBuffer_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    // A picture of the window, not of the screen: what lies under the glass.
    snapshot_ = window != nullptr ? window->grab().toImage() : QImage();
    // This value makes the next paint redraw the whole buffer from the new snapshot.
    lastPosition_ = {-1, -1};
}

void CMagnifyingGlass::MoveTo(int x, int y, int left, int top) {
    const int s = size_;
    const int e = static_cast<int>(s / factor_);  // the source side in display pixels
    source_ = QRect(x - e / 2, y - e / 2, e, e);
    destination_ = QRect(left, top, s, s);
    horizontalFill_ = QRect(left, top, 0, s);
    verticalFill_ = QRect(left, top, s, 0);
    square_ = {left, top};
    // With size 200 and factor 2.5, e is 80. At x = 10 the source would start at -30, so a black
    // strip of 75 is set aside on the left and 50 source pixels remain, which fill the other 125
    // at the same factor.
    if (source_.x() < 0) {
        horizontalFill_.setWidth(std::min(s, static_cast<int>(factor_ * -source_.x())));
        source_ = QRect(0, source_.y(), std::max(0, e + source_.x()), source_.height());
    } else if (source_.x() + e > renderedWidth_) {
        const int fill = std::min(s, static_cast<int>((source_.x() + e - renderedWidth_) * factor_));
        horizontalFill_ = QRect(left + s - fill, top, fill, s);
        source_.setWidth(std::max(0, renderedWidth_ - source_.x()));
    }
    if (source_.y() < 0) {
        verticalFill_.setHeight(std::min(s, static_cast<int>(factor_ * -source_.y())));
        source_ = QRect(source_.x(), 0, source_.width(), std::max(0, e + source_.y()));
    } else if (source_.y() + e > renderedHeight_) {
        const int fill = std::min(s, static_cast<int>((source_.y() + e - renderedHeight_) * factor_));
        verticalFill_ = QRect(left, top + s - fill, s, fill);
        source_.setHeight(std::max(0, renderedHeight_ - source_.y()));
    }
    repaint();
}

void CMagnifyingGlass::paintEvent(QPaintEvent*) {
    QPainter screen(this);
    if (image_ == nullptr || backBuffer_.isNull()) return;
    QPainter back(&backBuffer_);
    if (lastPosition_ == QPoint(-1, -1)) {
        back.fillRect(backBuffer_.rect(), Qt::black);
        back.drawImage(0, 0, snapshot_);
    } else {
        // Only the last square goes: the picture under it comes back.
        const QRect last(lastPosition_, QSize(size_, size_));
        back.drawImage(last, snapshot_, last);
    }
    lastPosition_ = square_;
    QRect destination = destination_;
    if (horizontalFill_.width() > 0) {
        back.fillRect(QRect(horizontalFill_.x(), horizontalFill_.y(), horizontalFill_.width(), size_), Qt::black);
        // A fill that starts at the destination's left edge pushes that edge inwards; otherwise
        // the fill is on the right and only the width shrinks.
        if (horizontalFill_.x() == destination.x()) destination.adjust(horizontalFill_.width(), 0, 0, 0);
        else destination.setWidth(destination.width() - horizontalFill_.width());
    }
    if (verticalFill_.height() > 0) {
        back.fillRect(QRect(verticalFill_.x(), verticalFill_.y(), size_, verticalFill_.height()), Qt::black);
        if (verticalFill_.y() == destination.y()) destination.adjust(0, verticalFill_.height(), 0, 0);
        else destination.setHeight(destination.height() - verticalFill_.height());
    }
    if (!source_.isEmpty() && !destination.isEmpty())
        back.drawImage(destination, image_->GetDisplayBitmap(), source_);
    // Painting on the buffer has to end before the buffer serves as the source for the screen.
    back.end();
    screen.drawImage(0, 0, backBuffer_);
}

}  // namespace imagebox
