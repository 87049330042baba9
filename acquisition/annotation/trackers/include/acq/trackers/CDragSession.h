#pragma once
// One mouse drag over a widget, run as a state machine in the widget's own
// events instead of a modal message loop. While the session runs it holds
// the mouse and keyboard grab of the widget, takes the widget's mouse and
// key events through an event filter (the widget's handlers see none of
// them), keeps the mouse inside a clip rectangle (the stand-in for a
// confined cursor) and paints the drag feedback in a transparent child
// widget laid over the owner. The owner repaints whatever lies under the
// feedback from its back buffer when Qt asks, so nothing is ever drawn with
// XOR onto the window and nothing stays behind.
//
// Ends: left button released (accepted), Escape or the right button
// (cancelled), the grab taken by another widget, the owner hidden or its
// window deactivated (accepted, as a lost capture). `finished` runs last,
// after the grab, the filter and the overlay are gone; it may destroy the
// session's owner object.

#include "acq/models/AnnTypes.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>

class QPainter;
class QWidget;

namespace annotation {

class CDragOverlay;

class CDragSession : public QObject {
public:
    struct Handlers {
        std::function<void(POINT)> move;       // the mouse moved (position inside the clip)
        std::function<void(POINT)> release;    // left button released (inside the clip), before the end
        std::function<void(QPainter&)> paint;  // draws the feedback; the painter XORs where it can
        std::function<void(bool accepted)> finished;
    };

    // Starts the drag at once. `clip` is in the owner's client pixels
    // (right and bottom outside) and must not be empty.
    CDragSession(QWidget* owner, const RECT& clip, Handlers handlers);
    ~CDragSession() override;

    bool IsActive() const { return active_; }
    // Repaints the feedback where it was and where it is now.
    void UpdateFeedback(const QRect& area);
    // Ends the drag as if the user had cancelled it, without `finished`.
    void Abort();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    POINT ClampToClip(POINT p) const;
    bool GrabLost() const;
    void Stop();
    void Finish(bool accepted);

    QPointer<QWidget> owner_;
    RECT clip_;
    Handlers handlers_;
    QPointer<CDragOverlay> overlay_;
    bool grabbed_ = false;
    bool active_ = false;
};

}  // namespace annotation
