#pragma once
// The pixel read-out of the image boxes: a small bordered popup next to the
// cursor with the image coordinates and the stored sample value under it,
// flipped to the left of or above the cursor near the screen's edges.

#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>

namespace imageobject {
class CAImage;
}

namespace imagebox {

class CPixelWnd : public QWidget {
public:
    explicit CPixelWnd(QWidget* parent = nullptr);

    // Takes the image and sizes the window for "(1234, 1234) 65535"; hidden.
    void Attach(const imageobject::CAImage* image);
    // (x, y): display pixels from the image origin; (screenX, screenY): the
    // cursor on the screen.
    void Update(int x, int y, int screenX, int screenY, double zoom);
    // Where the window goes for a cursor at (screenX, screenY).
    QPoint PlaceFor(int screenX, int screenY) const;

    // The screen and the cursor's half size the placement uses; set from the
    // primary screen and the system cursor, replaceable in tests.
    void SetScreen(QSize screen, QSize halfCursor) {
        screen_ = screen;
        halfCursor_ = halfCursor;
    }
    QString GetText() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const imageobject::CAImage* image_ = nullptr;
    QString text_;
    QFont font_;
    int renderedWidth_ = 0, renderedHeight_ = 0;
    QSize screen_;
    QSize halfCursor_;
};

}  // namespace imagebox
