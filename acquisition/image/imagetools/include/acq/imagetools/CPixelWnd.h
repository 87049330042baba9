#pragma once
// The pixel read-out of the image boxes: a small bordered popup next to the
// cursor with the image coordinates and the stored sample value under it,
// flipped to the left of or above the cursor near the screen's edges. The
// view makes one for all boxes.

#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>

#include <optional>

namespace imageobject {
class CAImage;
}

namespace imagetools {

class CPixelWnd : public QWidget {
public:
    explicit CPixelWnd(QWidget* parent = nullptr);

    // Takes the image and its rendered size and sizes the window for
    // "(1234, 1234) 65535"; the window stays hidden.
    void Attach(const imageobject::CAImage* image);
    // (x, y): display pixels from the image's top-left corner; (screenX,
    // screenY): the cursor on the screen; zoom: display pixels per image
    // pixel. Outside the rendered image the text empties and the window
    // hides.
    void Update(int x, int y, int screenX, int screenY, double zoom);
    // Where the window goes for a cursor at (screenX, screenY).
    QPoint PlaceFor(int screenX, int screenY) const;

    // The screen the placement keeps to: by default the one under the
    // cursor; tests fix one.
    void SetScreen(QRect screen) { fixedScreen_ = screen; }
    // Half the system cursor's size: the gap between cursor and window.
    QSize GetHalfCursor() const { return halfCursor_; }
    QString GetText() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect ScreenAt(QPoint point) const;

    const imageobject::CAImage* image_ = nullptr;
    bool attached_ = false;
    QString text_;
    QFont font_;
    int renderedWidth_ = 0, renderedHeight_ = 0;
    std::optional<QRect> fixedScreen_;
    QSize halfCursor_;
};

}  // namespace imagetools
