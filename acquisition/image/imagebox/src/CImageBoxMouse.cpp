// The current tool code decides what the mouse does: the box carries out
// the one-shot commands itself, hands the annotation codes to the
// annotation manager, and gives the press, drag, release, double click,
// cursor and context menu to the code's tool object (src/tools/).

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>

#include "acq/imagebox/CImageBox.h"
#include "tools/BoxTools.h"

namespace imagebox {

namespace {

// Routes mouse input and tool changes to whoever handles them: the box itself, the annotation
// manager or the current tool's object. While annotations are active they take left presses,
// moves, releases and double clicks ahead of the tool. Otherwise a press lets the tool accept or
// refuse, then starts a drag that holds the mouse until the release. Context menus go through a
// replaceable runner, except the view menu, which the owner shows. Window changes end in a refresh
// of the image and its text corner.
std::function<QAction*(QMenu&, const QPoint&)>& MenuRunner() {
    static std::function<QAction*(QMenu&, const QPoint&)> runner = [](QMenu& menu, const QPoint& at) {
        return menu.exec(at);
    };
    return runner;
}

// Compares ranges of codes, so a tool code added between these limits counts as an annotation tool
// as well.
bool IsAnnotationTool(int code) {
    return (code >= kToolLeftMarker && code <= kToolFreeText) || code == kToolLineMeasurement ||
           (code >= kToolAngle && code <= kToolTTA);
}

// Tools whose trackers own the mouse moves.
bool IsTrackerTool(int code) {
    return code == kToolLineMeasurement || code == kToolLineProfile || code == kToolRegionHistogram ||
           code == kToolAngle;
}

POINT PointOf(const QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    return {p.x(), p.y()};
}

}  // namespace

// An empty function brings back the menu's own exec(). The setting is shared by all boxes.
void CImageBox::SetMenuRunner(std::function<QAction*(QMenu&, const QPoint&)> runner) {
    MenuRunner() = runner ? std::move(runner) : [](QMenu& menu, const QPoint& at) { return menu.exec(at); };
}

// Tells the owner before and after the menu runs, so that the two calls stay paired. The result is
// null when the menu is dismissed without a choice.
QAction* CImageBox::RunContextMenu(QMenu& menu, const QPoint& global) {
    if (owner_ != nullptr) owner_->ContextMenuShown(true);
    QAction* chosen = MenuRunner()(menu, global);
    if (owner_ != nullptr) owner_->ContextMenuShown(false);
    return chosen;
}

// Leaving the old tool happens when the code changes, but the switch runs on every call, so
// choosing the same command again, such as a rotation, carries it out again.
void CImageBox::SetActiveTool(int code) {
    previousTool_ = currentTool_;
    const int old = currentTool_;
    currentTool_ = code;
    if (code != old) {
        if (IsAnnotationTool(old)) SetAnnotationMode(false);
        if (BoxTools::Tool* tool = tools_->For(old)) tool->Deactivate();
    }
    switch (code) {
        case kToolNone:
        case kToolLayout: annotations_.EndPlacement(); break;
        case kToolReset: Reset(); break;
        case kToolInvert: Invert(); break;
        case kToolFlipHorizontal: FlipHorizontal(); break;
        case kToolFlipVertical: FlipVertical(); break;
        case kToolRotateClockwise: RotateClockwise(); break;
        case kToolRotateCounterClockwise: RotateCounterClockwise(); break;
        case kToolFullResolution: FullResolution(); break;
        case kToolFit:
            // Fit does not ask whether the box is selected, so the test is made here.
            if (selected_) Fit();
            break;
        case kToolHistogram:
            SetAnnotationMode(false);
            if (selected_) ShowHistogram(false);
            break;
        default:
            if (IsAnnotationTool(code)) {
                if (image_ != nullptr) {
                    // Annotation mode goes on before the manager is asked to create the new
                    // annotation.
                    SetAnnotationMode(true);
                    annotations_.CreateByTool(code);
                }
            } else if (BoxTools::Tool* tool = tools_->For(code)) {
                SetAnnotationMode(false);
                tool->Activate();
            }
            break;
    }
}

void CImageBox::SetToolCursor(POINT p) {
    if (BoxTools::Tool* tool = tools_->For(currentTool_)) tool->ShowCursor(p);
    else if (!IsTrackerTool(currentTool_)) setCursor(Qt::ArrowCursor);
}

// Grabbing the mouse brings moves and the release to this box even outside its area;
// mouseReleaseEvent lets go again.
void CImageBox::StartDrag(POINT p) {
    dragging_ = true;
    lastMouse_ = p;
    Select();
    if (owner_ != nullptr) owner_->SelectThumbnail(image_);
    grabMouse();
    if (image_ != nullptr && owner_ != nullptr) owner_->DeselectAllBut(index_);
}

void CImageBox::mousePressEvent(QMouseEvent* event) {
    const POINT p = PointOf(event);
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (annotations_.m_bActive) {
        annotations_.OnLButtonDown(p);
        lastMouse_ = p;
        return;
    }
    BoxTools::Tool* tool = tools_->For(currentTool_);
    // A tool that returns false has dealt with the press or refused it: no drag starts and the
    // selection stays as it is.
    if (tool != nullptr && !tool->Press(p)) return;
    StartDrag(p);
    if (tool != nullptr) tool->DragStarted(p);
}

void CImageBox::mouseMoveEvent(QMouseEvent* event) {
    const POINT p = PointOf(event);
    if (annotations_.m_bActive) {
        annotations_.OnMouseMove(p);
        lastMouse_ = p;
        return;
    }
    SetToolCursor(p);
    // Comes after the cursor update, so the cursor follows the mouse even when nothing is being
    // dragged.
    if (IsTrackerTool(currentTool_) || !dragging_ || image_ == nullptr) return;
    if (BoxTools::Tool* tool = tools_->For(currentTool_)) tool->Drag(p);
}

void CImageBox::mouseReleaseEvent(QMouseEvent* event) {
    const POINT p = PointOf(event);
    if (event->button() != Qt::LeftButton) {
        // The right button ends a shutter's rubber band; the event still goes on to the base
        // class.
        if (event->button() == Qt::RightButton) tools_->shutter.StopRubberBand();
        QWidget::mouseReleaseEvent(event);
        return;
    }
    if (annotations_.m_bActive) {
        annotations_.OnLButtonUp(p);
        lastMouse_ = p;
        return;
    }
    if (IsTrackerTool(currentTool_)) return;
    const bool wasDragging = dragging_;
    // Cleared before the tool sees the release, so that the tool can set it again to go on
    // dragging. The mouse is let go if it has not.
    dragging_ = false;
    if (BoxTools::Tool* tool = tools_->For(currentTool_)) tool->Release(p, wasDragging);
    // A polygon keeps its rubber band following the mouse.
    if (!dragging_) releaseMouse();
    Select();
}

void CImageBox::mouseDoubleClickEvent(QMouseEvent* event) {
    const POINT p = PointOf(event);
    if (annotations_.m_bActive) {
        annotations_.OnLButtonDblClk(p);
        lastMouse_ = p;
        return;
    }
    if (BoxTools::Tool* tool = tools_->For(currentTool_)) tool->DoubleClick(p);
}

// Asks in turn: the tool's own menu, then Delete for the current annotation, then the owner's view
// menu, which the tool can still prevent. The first that applies ends the search.
void CImageBox::contextMenuEvent(QContextMenuEvent* event) {
    BoxTools::Tool* tool = tools_->For(currentTool_);
    if (tool != nullptr && tool->ContextMenu(event->globalPos())) return;
    if (annotations_.m_bActive && annotations_.m_pCurrent != nullptr) {
        QMenu menu(this);
        QAction* remove = menu.addAction("Delete");
        // A dismissed menu returns null, which differs from the action, so nothing is deleted.
        if (RunContextMenu(menu, event->globalPos()) == remove) DeleteCurrentAnnotation();
        return;
    }
    if (tool != nullptr && !tool->BeforeViewMenu()) return;
    Select();
    if (owner_ != nullptr) {
        owner_->ContextMenuShown(true);
        owner_->ShowViewContextMenu(*this, event->globalPos());
        owner_->ContextMenuShown(false);
    }
}

// -- Window and level ----------------------------------------------------

QRect CImageBox::TextCornerBox() const {
    const int w = static_cast<int>(textBox_.width()), h = static_cast<int>(textBox_.height());
    return QRect(clientWidth_ - w, clientHeight_ - h - 2, w, h);
}

void CImageBox::UpdateWindowLevelText() {
    UpdateTexts();
    const QRect box = TextCornerBox();
    exposed_[0] = {box.x(), box.y(), box.width(), box.height()};
    erase_ = true;
    // The text corner can lie outside the image, so both areas are repainted.
    Repaint(DisplayedArea().united(box));
}

void CImageBox::SetWindowLevel(double centre, double width) {
    if (image_ == nullptr) return;
    // The width is held at 1 or more, so a drag past zero cannot give an empty or negative window.
    image_->SetWindow(centre, std::max(width, 1.0));
    UpdateWindowLevelText();
}

}  // namespace imagebox
