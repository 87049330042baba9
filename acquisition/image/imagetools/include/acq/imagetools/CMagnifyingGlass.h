#pragma once
// The magnifying glass of the image boxes: over a frozen picture of the
// main window taken when the button goes down (a grab of the window, not of
// the screen), a square of the image under the mouse enlarged 2, 2.5 or 3
// times relative to the display, black where it reaches past the image's
// edges. The view makes one for all boxes with the main window (or a widget
// covering it) as parent; it covers its parent's window while shown and
// lets the mouse through to the box that drives it.

#include <QImage>
#include <QRect>
#include <QWidget>

namespace imageobject {
class CAImage;
}

namespace imagetools {

class CMagnifyingGlass : public QWidget {
public:
    // "Magnifier Size" and "Magnification Factor Index" defaults.
    static constexpr int kDefaultSize = 250;
    static constexpr int kDefaultFactorIndex = 1;

    // size: the square's side in pixels; factorIndex 0 gives 2.0, 1 gives
    // 2.5, any other 3.0.
    CMagnifyingGlass(QWidget* parent, int size = kDefaultSize, int factorIndex = kDefaultFactorIndex);

    // Takes the image and its rendered size and freezes the picture under
    // the glass; the glass covers the window from now on.
    void Capture(const imageobject::CAImage* image);
    // The square at (left, top) of this widget shows the image around
    // (x, y), display pixels from the image's top-left corner; repaints at
    // once.
    void MoveTo(int x, int y, int left, int top);

    static double FactorOfIndex(int factorIndex);
    int GetSize() const { return size_; }
    double GetFactor() const { return factor_; }
    // The part of the rendered bitmap shown, and where it is drawn.
    QRect GetSource() const { return source_; }
    QRect GetDestination() const { return destination_; }
    // The whole square and its black parts left or right, above or below.
    QRect GetSquare() const { return QRect(square_, QSize(size_, size_)); }
    int GetHorizontalFill() const { return size_ - destination_.width(); }
    int GetVerticalFill() const { return size_ - destination_.height(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void CoverWindow();

    const imageobject::CAImage* image_ = nullptr;
    QImage rendered_;
    QImage snapshot_;
    QPoint square_;
    bool squareShown_ = false;
    int size_;
    double factor_;
    QRect source_, destination_;
};

}  // namespace imagetools
