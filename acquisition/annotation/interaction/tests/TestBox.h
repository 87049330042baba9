#pragma once
// An image box as far as the annotations see it: an image shown at a zoom
// with its top-left at an origin, without turns, painted from a back
// buffer with the annotations on top, and its mouse handed to the manager
// while annotation mode is on (always, here).

#include "acq/interaction/CAnnEdit.h"
#include "acq/interaction/CAnnUIManager.h"
#include "acq/interaction/IAnnotationHost.h"
#include "acq/strings/StringIds.h"
#include "qt_support/QtTestSupport.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <cmath>

namespace annotation::test {

inline void EnsureApplication() { testing_qt::EnsureApplication<QApplication>(); }
using testing_qt::SaveScreenshot;

inline int Nearest(double v) { return static_cast<int>(v + 0.5); }

class TestBox : public QWidget, public IAnnotationHost {
public:
    // An image of `columns` x `rows` pixels shown at `zoom` with its top-left at `origin`.
    TestBox(int width, int height, POINT origin, int columns, int rows, double zoom)
        : origin_(origin), columns_(columns), rows_(rows), zoom_(zoom), edit_(new CAnnEdit(this)) {
        setFixedSize(width, height);
        setMouseTracking(true);  // the hit object and the cursor follow the mouse without a button
        buffer_ = QImage(width, height, QImage::Format_RGB32);
        buffer_.fill(Qt::black);
        QPainter p(&buffer_);
        const RECT r = GetImageRect();
        for (int y = r.top; y < r.bottom; ++y) {  // a soft radiograph-like ramp
            const int v = 40 + (150 * (y - r.top)) / std::max(1, r.bottom - r.top);
            p.fillRect(r.left, y, r.right - r.left, 1, QColor(v, v, v));
        }
        p.end();
        manager.m_bActive = 1;
        show();
    }

    CAnnUIManager manager{*this};
    int changes = 0;

    // IAnnotationHost
    QWidget* HostWidget() override { return this; }
    RECT GetImageRect() const override {
        return {origin_.x, origin_.y, origin_.x + Nearest(columns_ * zoom_), origin_.y + Nearest(rows_ * zoom_)};
    }
    POINT GetImageOrigin() const override { return origin_; }
    RECT GetAnnotationClipRect() const override { return GetImageRect(); }
    POINT ImageToDisplay(POINT p) const override { return {Nearest(p.x * zoom_), Nearest(p.y * zoom_)}; }
    POINT DisplayToImage(POINT p) const override { return {Nearest(p.x / zoom_), Nearest(p.y / zoom_)}; }
    POINT ZoomPoint(POINT p) const override { return ImageToDisplay(p); }
    POINT UnzoomSize(POINT p) const override { return DisplayToImage(p); }
    int TransformPoints(POINT* points, int count, int code) const override {
        const RECT r = GetImageRect();
        const int w = r.right - r.left, h = r.bottom - r.top;
        for (int i = 0; i < count; ++i) {
            POINT& p = points[i];
            if (code == 0) p.x = w - p.x;
            if (code == 1) p.y = h - p.y;
            if (code == 2) p = {h - p.y, p.x};
            if (code == 3) p = {p.y, w - p.x};
        }
        return count;
    }
    POINT TransformRect(const Rect& r, int code) const override {
        const RECT image = GetImageRect();
        const int w = image.right - image.left, h = image.bottom - image.top, a = r.width / 2, b = r.height / 2;
        switch (code) {
            case 0:
                return {w - r.x - 2 * a, r.y};
            case 1:
                return {r.x, h - r.y - 2 * b};
            case 2:
                return {h - r.y - b - a, r.x + a - b};
            case 3:
                return {r.y + b - a, w - r.x - a - b};
            default:
                return {r.x, r.y};
        }
    }
    bool IsRoiHistogram() const override { return false; }
    QFont MarkerFont() const override { return QFont(QStringLiteral("Verdana"), 16); }
    QFont LabelFont() const override { return QFont(QStringLiteral("Verdana"), 10); }
    CAnnEdit* TextEdit() override { return edit_; }
    std::array<double, 2> ImagerPixelSpacing() const override { return {0.1, 0.1}; }
    void SetAnnotationChanged() override { ++changes; }
    std::string ResString(int id) const override {
        return id == strings::id::kLeftMarker ? "LEFT" : id == strings::id::kRightMarker ? "RIGHT" : "Free Text";
    }

    void SetZoom(double zoom) { zoom_ = zoom; }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.drawImage(event->rect(), buffer_, event->rect());
        manager.Draw(painter);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) manager.OnLButtonDown(At(e));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) manager.OnLButtonUp(At(e));
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override { manager.OnLButtonDblClk(At(e)); }
    void mouseMoveEvent(QMouseEvent* e) override { manager.OnMouseMove(At(e)); }

private:
    static POINT At(QMouseEvent* e) { return {e->position().toPoint().x(), e->position().toPoint().y()}; }

    POINT origin_;
    int columns_, rows_;
    double zoom_;
    CAnnEdit* edit_;
    QImage buffer_;
};

// Mouse and keys the way a user gives them. A plain move (no button held)
// is sent as an event: the offscreen platform has no cursor to move.
inline void Move(QWidget& w, QPoint p) {
    QMouseEvent move(QEvent::MouseMove, p, w.mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &move);
}
inline void Press(QWidget& w, QPoint p) { QTest::mousePress(&w, Qt::LeftButton, {}, p); }
inline void Release(QWidget& w, QPoint p) { QTest::mouseRelease(&w, Qt::LeftButton, {}, p); }
inline void Drag(QWidget& w, QPoint from, QPoint to) {
    Press(w, from);
    QTest::mouseMove(&w, to);
    Release(w, to);
}

}  // namespace annotation::test
