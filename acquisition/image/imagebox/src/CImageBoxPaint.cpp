// Composing one frame of the image box: the back buffer with the image
// inside its shutters and the cell frame, then annotations, corner texts
// and the overlays of the line-profile and region-histogram tools.

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <vector>

#include "acq/imagebox/CImageBox.h"

namespace imagebox {

namespace {

constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kLightGrey = 0xFFC0C0C0;
constexpr QRgb kDarkGrey = 0xFF404040;
constexpr QRgb kButtonOutline = 0x500000FF;
constexpr QRgb kButtonFill = 0x480000FF;
constexpr QRgb kProfileCurve = 0xFF0000FF;
constexpr QRgb kProfileBand = 0x284AC4FE;
constexpr int kButtonSize = 20;
constexpr int kStripWidth = 15;
// The profile's value axis: 4096 values drawn 100 pixels high.
constexpr int kProfileValues = 4096;
constexpr double kProfileScale = 100.0 / 4096.0;

// The frame of the cell: a 2-pixel pen aligned inside the client rectangle.
void DrawFrame(QPainter& painter, int width, int height, bool selected) {
    painter.setPen(QPen(QColor::fromRgba(selected ? kWhite : kBlack), 2.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(1, 1, width - 2, height - 2));
}

// Rounding half away from zero, by the sign of the direction.
int RoundAway(float v) { return static_cast<int>(v < 0 ? v - 0.5f : v + 0.5f); }

// A cardinal spline (tension 0.5) through the points, as cubic segments.
QPainterPath CardinalCurve(const std::vector<QPointF>& points) {
    QPainterPath path;
    if (points.empty()) return path;
    path.moveTo(points[0]);
    const double tension = 0.5 / 3.0;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const QPointF p0 = points[i == 0 ? 0 : i - 1], p1 = points[i], p2 = points[i + 1];
        const QPointF p3 = points[i + 2 < points.size() ? i + 2 : i + 1];
        path.cubicTo(p1 + (p2 - p0) * tension, p2 - (p3 - p1) * tension, p2);
    }
    return path;
}

}  // namespace

void CImageBox::paintEvent(QPaintEvent* event) {
    const QRect update = event->rect();
    QPainter screen(this);
    screen.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool showing = image_ != nullptr && !image_->GetDisplayBitmap().isNull() && !backBuffer_.isNull();
    if (!showing) {
        // The screen keeps nothing between paints here: an empty box is
        // always painted black, and framed white when selected.
        screen.fillRect(rect(), QColor::fromRgba(kBlack));
        if (selected_) DrawFrame(screen, width(), height(), true);
        return;
    }

    QPainter back(&backBuffer_);
    back.setRenderHint(QPainter::SmoothPixmapTransform);
    if (erase_) {
        for (const Area& area : exposed_)
            if (!area.IsEmpty()) back.fillRect(area.ToQRect(), QColor::fromRgba(kBlack));
        erase_ = false;
    }
    back.setClipRegion(hasShutterRegion_ ? shutterRegion_ : QRegion(visible_));
    back.drawImage(QRect(origin_.x, origin_.y, displayedWidth_, displayedHeight_), image_->GetDisplayBitmap());
    if (!dragging_) {
        back.setClipping(false);
        DrawFrame(back, clientWidth_, clientHeight_, selected_);
    }
    back.end();

    if (update.width() > 0 && update.height() > 0) screen.setClipRect(update);
    screen.drawImage(0, 0, backBuffer_);
    screen.setClipping(false);

    annotations_.Draw(screen);

    screen.setFont(*textFont_);
    const double x = clientWidth_ - textBox_.width();
    auto shadowed = [&](const QString& text, double y) {
        const QRectF at(x, y, textBox_.width() + 64, textBox_.height());
        screen.setPen(QColor::fromRgba(kDarkGrey));
        screen.drawText(at, Qt::AlignLeft | Qt::AlignTop, text);
        screen.setPen(QColor::fromRgba(kLightGrey));
        screen.drawText(at.translated(-1, -1), Qt::AlignLeft | Qt::AlignTop, text);
    };
    shadowed(windowText_, clientHeight_ - textBox_.height() - 2);
    shadowed(exposureText_, clientHeight_ - 2 * textBox_.height());
    exposed_[0] = exposed_[1] = {};

    // The rubber band of a shutter being drawn: the frame repaints from the
    // back buffer under it, so it never stays behind.
    if (shutterDrawing_ || polygonOpen_) {
        screen.setPen(QPen(Qt::white, 1, Qt::DotLine));
        screen.setBrush(Qt::NoBrush);
        const QPoint a(shutterAnchor_.x, shutterAnchor_.y), e(shutterEnd_.x, shutterEnd_.y);
        if (shutterKind_ == kShutterRectangle) {
            screen.drawRect(QRect(a, e).normalized());
        } else if (shutterKind_ == kShutterCircle) {
            const int r = static_cast<int>(std::hypot(e.x() - a.x(), e.y() - a.y()));
            screen.drawEllipse(a, r, r);
        } else if (shutterKind_ == kShutterPolygon) {
            for (int i = 1; i < vertexCount_; ++i)
                screen.drawLine(polygon_[i - 1].x, polygon_[i - 1].y, polygon_[i].x, polygon_[i].y);
            screen.drawLine(a, e);
        }
    }

    if (currentTool_ == kToolRegionHistogram) {
        roiTracker_.Draw(screen);
        DrawHistogramButton(screen);
    } else if (currentTool_ == kToolLineProfile) {
        profileLine_.Draw(screen);
        DrawLineProfile(screen);
    }
}

void CImageBox::DrawHistogramButton(QPainter& painter) const {
    const RECT& r = roiTracker_.m_rect;
    const int left = r.right - kButtonSize, top = r.top - kButtonSize;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgba(kButtonOutline), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(left, top, kButtonSize, kButtonSize));
    QPainterPath triangle;
    triangle.moveTo(left + 10, top + 1);
    triangle.lineTo(left + 1, top + 19);
    triangle.lineTo(left + 19, top + 19);
    triangle.closeSubpath();
    painter.fillPath(triangle, QColor::fromRgba(kButtonFill));
    painter.restore();
}

void CImageBox::DrawLineProfile(QPainter& painter) {
    POINT p1, p2;
    profileLine_.GetPoints(p1, p2);
    if (p2.x < p1.x) {
        std::swap(p1, p2);
        profileLine_.SetPoints(p1, p2);
    }
    const int c = std::abs(p1.x - origin_.x), f = std::abs(p1.y - origin_.y);
    const int h = std::abs(p2.x - origin_.x), m = std::abs(p2.y - origin_.y);
    const int dx = h - c, dy = m - f;
    int t = 0;
    if (c == h) t = static_cast<int>(std::fabs(dy + 0.5));
    else if (f == m) t = static_cast<int>(std::fabs(dx + 0.5));
    else t = static_cast<int>(std::sqrt(static_cast<float>(dx * dx + dy * dy)) + 0.5f);
    if (t <= 0) return;
    const float a = std::atan2(static_cast<float>(dy), static_cast<float>(dx));
    std::vector<QPointF> points;
    points.reserve(static_cast<std::size_t>(t));
    for (int i = 0; i < t; ++i) {
        const int ri = RoundAway(std::cos(a) * static_cast<float>(i));
        const int si = RoundAway(std::sin(a) * static_cast<float>(i));
        points.emplace_back(i, image_->GetScaledSample(c + ri, f + si));
    }
    const QTransform transform = QTransform::fromScale(1.0, kProfileScale) *
                                 QTransform::fromTranslate(p1.x, p1.y - 100) * QTransform::fromTranslate(-p1.x, -p1.y) *
                                 QTransform().rotate(a * 180.0 / 3.14159265) * QTransform::fromTranslate(p1.x, p1.y);
    painter.save();
    painter.setWorldTransform(transform);
    painter.fillRect(QRectF(0, 0, t, kProfileValues), QColor::fromRgba(kProfileBand));
    QPen curve(QColor::fromRgba(kProfileCurve), 3.0);
    curve.setCosmetic(true);
    painter.setPen(curve);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(CardinalCurve(points));
    QLinearGradient strip(0, 0, 0, kProfileValues);
    const bool inverted = image_->IsInverted() != 0;
    strip.setColorAt(0, inverted ? Qt::black : Qt::white);
    strip.setColorAt(1, inverted ? Qt::white : Qt::black);
    painter.fillRect(QRectF(-kStripWidth, 0, kStripWidth, kProfileValues), strip);
    painter.restore();
}

}  // namespace imagebox
