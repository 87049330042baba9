#pragma once
// The magnifying glass of the image boxes: over a frozen picture of the
// main window taken when the button goes down (a grab of the window, not of
// the screen), a square of the image under the mouse enlarged 2, 2.5 or 3
// times, black where it reaches past the image's edges. One for all boxes;
// it covers the whole main window while shown.

#include <QImage>
#include <QWidget>

namespace imageobject {
class CAImage;
}

namespace imagebox {

class CMagnifyingGlass : public QWidget {
public:
    // size: the square's side ("Magnifier Size"); factorIndex 0 → 2.0,
    // 1 → 2.5, any other → 3.0 ("Magnification Factor Index").
    CMagnifyingGlass(QWidget* parent, int size, int factorIndex);

    // Freezes the picture under the glass and takes the image.
    void Capture(const imageobject::CAImage* image);
    // The square at (left, top) of this widget shows the image around (x, y),
    // display pixels from the image origin.
    void MoveTo(int x, int y, int left, int top);

    int GetSize() const { return size_; }
    double GetFactor() const { return factor_; }
    QRect GetSource() const { return source_; }
    QRect GetDestination() const { return destination_; }
    int GetHorizontalFill() const { return horizontalFill_.width(); }
    int GetVerticalFill() const { return verticalFill_.height(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const imageobject::CAImage* image_ = nullptr;
    QImage backBuffer_;
    QImage snapshot_;
    QPoint lastPosition_{-1, -1};
    QPoint square_;
    int size_;
    double factor_;
    int renderedWidth_ = 0, renderedHeight_ = 0;
    QRect source_, destination_;
    QRect horizontalFill_, verticalFill_;  // x, y and width (height S) / height (width S)
};

}  // namespace imagebox
