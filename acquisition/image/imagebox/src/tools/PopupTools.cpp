// The drags that show a popup the view hands every box: the magnifying
// glass and the pixel read-out.

#include "BoxTools.h"

#include "acq/imagetools/CMagnifyingGlass.h"
#include "acq/imagetools/CPixelWnd.h"

namespace imagebox {

// -- Magnifying glass ------------------------------------------------------

void BoxTools::Magnifier::Mouse(Phase phase, POINT p) {
    CImageBox& b = box_;
    // The parent is needed as well as the glass, because it gets the keyboard focus when the drag
    // ends.
    if (glass == nullptr || glass->parentWidget() == nullptr || b.image_ == nullptr) return;
    const int half = glass->GetSize() / 2;
    // The corner lies half a glass up and left of the mouse, which centres the glass on it, and is
    // converted into the glass's own coordinates. For size 200 and a mouse at (300,250) it is box
    // point (200,150).
    const QPoint square = glass->mapFromGlobal(b.mapToGlobal(QPoint(p.x - half, p.y - half)));
    switch (phase) {
        case kDown:
            // The image is captured on the press alone; moves just pass new positions.
            glass->Capture(b.image_);
            glass->raise();
            glass->show();
            glass->MoveTo(p.x - b.origin_.x, p.y - b.origin_.y, square.x(), square.y());
            b.setCursor(Qt::BlankCursor);
            break;
        case kMove:
            b.lastMouse_ = p;
            b.erase_ = false;
            glass->MoveTo(p.x - b.origin_.x, p.y - b.origin_.y, square.x(), square.y());
            break;
        default:
            glass->lower();
            glass->hide();
            if (QWidget* parent = glass->parentWidget()) parent->setFocus();
            b.unsetCursor();
            b.ComputeVisibleRect();
            break;
    }
}

void BoxTools::Magnifier::ShowCursor(POINT) { box_.setCursor(Qt::CrossCursor); }

bool BoxTools::Magnifier::BeforeViewMenu() {
    box_.unsetCursor();
    return glass == nullptr || !glass->isVisible();
}

// -- Pixel read-out --------------------------------------------------------

void BoxTools::PixelValue::Mouse(Phase phase, POINT p) {
    CImageBox& b = box_;
    if (b.image_ == nullptr || window == nullptr) return;
    // The far edges count as inside, so x equal to the client width still shows the read-out.
    // Beyond them it is hidden even while the button is held.
    const bool inside = p.x >= 0 && p.y >= 0 && p.x <= b.clientWidth_ && p.y <= b.clientHeight_;
    if (phase == kUp || !inside) {
        window->lower();
        window->hide();
        return;
    }
    if (phase == kDown) window->Attach(b.image_);
    const QPoint screen = b.mapToGlobal(QPoint(p.x, p.y));
    window->Update(p.x - b.origin_.x, p.y - b.origin_.y, screen.x(), screen.y(), b.zoom_);
    // The popup's place is read after Update, so the test uses where it now stands. If it sticks
    // out of the rendered image, the client around the image is exposed too before repainting.
    const QRect shown(b.mapFromGlobal(window->pos()), window->size());
    if (!QRect(b.origin_.x, b.origin_.y, b.renderedWidth_, b.renderedHeight_).contains(shown)) {
        b.ExposeClient();
        b.Repaint();
    } else {
        b.Repaint(b.DisplayedArea());
    }
}

}  // namespace imagebox
