// Drawing shutters: a rectangle or a circle by a drag, a polygon by clicks.

#include "BoxTools.h"

#include <QMenu>
#include <QPainter>

#include <cmath>
#include <cstdlib>

namespace imagebox {

// Turns mouse input into shutters, which are kept in the box's shared shutter record. A rectangle
// or circle starts on the press, follows the moves as a dotted band and is clamped, stored and
// intersected on release. A polygon gains a vertex with each release and stays open until the
// context menu closes or cancels it. Completed shapes and cancelled polygons end in Finish, which
// clears the kind, so another shutter has to be chosen anew.
void BoxTools::Shutter::Activate() { box_.shutters_->zoom = box_.zoom_; }

bool BoxTools::Shutter::Press(POINT p) { return annotation::PtInRect(box_.GetImageRect(), p); }

void BoxTools::Shutter::Release(POINT p, bool wasDragging) {
    if (!wasDragging) return;
    end_ = p;
    BoxShutters& shutters = *box_.shutters_;
    if (kind == kShutterRectangle) {
        drawing_ = false;
        QRect r = QRect(QPoint(anchor_.x, anchor_.y), QPoint(end_.x, end_.y)).normalized();
        // A QRect built from two corners includes both, so the size is set again from the
        // distances: a drag from (40,80) to (100,120) gives 60 × 40 instead of 61 × 41.
        r = QRect(r.x(), r.y(), std::abs(end_.x - anchor_.x), std::abs(end_.y - anchor_.y));
        box_.ClampShutterRect(r);
        shutters.rect = r;
        shutters.Intersect(QRegion(r));
        Finish();
    } else if (kind == kShutterCircle) {
        drawing_ = false;
        // The press is the centre and the release lies on the rim. An offset of 30 and 40 gives
        // radius 50 and a square 100 wide.
        const int r =
            static_cast<int>(std::sqrt(std::pow(end_.x - anchor_.x, 2.0) + std::pow(end_.y - anchor_.y, 2.0)));
        QRect square(anchor_.x - r, anchor_.y - r, 2 * r, 2 * r);
        box_.ClampShutterCircle(square, anchor_);
        shutters.circle = square;
        shutters.Intersect(QRegion(square, QRegion::Ellipse));
        Finish();
    } else if (kind == kShutterPolygon) {
        // A closed polygon keeps its vertices, so the list is emptied only when the first click of
        // the next one arrives.
        if (polygonClosed_) {
            polygonClosed_ = false;
            shutters.vertexCount = 0;
        }
        anchor_ = end_ = p;
        // The vertex lists hold 50: a 51st vertex is refused.
        if (shutters.vertexCount < imageobject::kMaxShutterVertices) shutters.polygon[shutters.vertexCount++] = p;
        polygonOpen_ = true;
        // Finish clears this flag, and releases the mouse only if it finds it set.
        box_.dragging_ = true;
        box_.update();
    }
}

QRect BoxTools::Shutter::BandArea() const {
    // The area covers both the circle and the rectangle, so it serves any kind of band. From
    // (100,100) to (130,140) the radius is 50 and the result starts at (48,48), 105 pixels wide
    // and high.
    const int r = static_cast<int>(std::hypot(end_.x - anchor_.x, end_.y - anchor_.y));
    return QRect(anchor_.x - r, anchor_.y - r, 2 * r + 1, 2 * r + 1)
        .united(QRect(QPoint(anchor_.x, anchor_.y), QPoint(end_.x, end_.y)).normalized())
        .adjusted(-2, -2, 2, 2);
}

void BoxTools::Shutter::Mouse(Phase phase, POINT p) {
    if (phase == kDown) {
        anchor_ = end_ = p;
        polygonOpen_ = false;
        drawing_ = kind == kShutterRectangle || kind == kShutterCircle;
        box_.setCursor(Qt::CrossCursor);
        return;
    }
    // The old area must be taken before end_ changes, or the previous band would stay on the
    // screen.
    const QRect before = BandArea();
    end_ = p;
    if (drawing_ || (kind == kShutterPolygon && polygonOpen_)) box_.update(before.united(BandArea()));
}

void BoxTools::Shutter::ShowCursor(POINT p) {
    box_.setCursor(kind != kShutterNone && annotation::PtInRect(box_.GetImageRect(), p) ? Qt::CrossCursor
                                                                                         : Qt::ArrowCursor);
}

bool BoxTools::Shutter::ContextMenu(const QPoint& global) {
    if (kind != kShutterPolygon) return false;
    QMenu menu(&box_);
    QAction* close = menu.addAction("Close Polygon");
    QAction* cancel = menu.addAction("Cancel Shuttering");
    QAction* chosen = box_.RunContextMenu(menu, global);
    if (chosen == close) ClosePolygon();
    else if (chosen == cancel) CancelPolygon();
    // The menu counts as handled even when it is dismissed; the polygon then stays open for more
    // clicks.
    return true;
}

void BoxTools::Shutter::PaintRubberBand(QPainter& painter) const {
    if (!drawing_ && !polygonOpen_) return;
    painter.setPen(QPen(Qt::white, 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    const QPoint a(anchor_.x, anchor_.y), e(end_.x, end_.y);
    if (kind == kShutterRectangle) {
        painter.drawRect(QRect(a, e).normalized());
    } else if (kind == kShutterCircle) {
        const int r = static_cast<int>(std::hypot(e.x() - a.x(), e.y() - a.y()));
        painter.drawEllipse(a, r, r);
    } else if (kind == kShutterPolygon) {
        const BoxShutters& shutters = *box_.shutters_;
        // The edges already clicked come from the stored vertices; the last line runs from the
        // latest click to the pointer.
        for (int i = 1; i < shutters.vertexCount; ++i)
            painter.drawLine(shutters.polygon[i - 1].x, shutters.polygon[i - 1].y, shutters.polygon[i].x,
                             shutters.polygon[i].y);
        painter.drawLine(a, e);
    }
}

void BoxTools::Shutter::ClosePolygon() {
    BoxShutters& shutters = *box_.shutters_;
    // Without a vertex there is nothing to close, and the tool stays as it is.
    if (shutters.vertexCount == 0) return;
    // The polygon ends where it began, when the lists have room for it.
    if (shutters.vertexCount < imageobject::kMaxShutterVertices)
        shutters.polygon[shutters.vertexCount++] = shutters.polygon[0];
    box_.ClampShutterPolygon(shutters.vertexCount);
    shutters.Intersect(QRegion(shutters.PolygonPoints(), Qt::OddEvenFill));
    polygonOpen_ = false;
    Finish();
    // Finish leaves this flag alone; it tells the next release to start a new vertex list.
    polygonClosed_ = true;
}

void BoxTools::Shutter::CancelPolygon() {
    polygonClosed_ = true;
    polygonOpen_ = false;
    box_.shutters_->vertexCount = 0;
    Finish();
}

void BoxTools::Shutter::Reset() {
    polygonOpen_ = false;
    kind = kShutterNone;
}

void BoxTools::Shutter::Finish() {
    CImageBox& b = box_;
    b.setCursor(Qt::ArrowCursor);
    kind = kShutterNone;  // a new shutter needs the menu command again
    drawing_ = false;
    b.exposed_[0] = {b.visible_.x(), b.visible_.y(), b.visible_.width(), b.visible_.height()};
    b.exposed_[1] = {};
    // The flag is tested before it is cleared, since it decides whether the mouse is released.
    if (b.dragging_) b.releaseMouse();
    b.dragging_ = false;
    b.modified_ = true;
    b.erase_ = true;
    b.Repaint();
}

}  // namespace imagebox
