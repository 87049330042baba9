// The tools that track a shape over the image: the line profile, the
// region histogram and the box's own measuring line.

#include "BoxTools.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace imagebox {

namespace {

// Drags a shape over the displayed image for three tools and paints what belongs to it. Shapes are
// kept in box pixels, so the profile subtracts the box's origin before it samples the image. The
// profile line and the histogram rectangle are placed afresh around the middle of the visible
// image when their tool is activated. A press goes to the shape's own Track, whose callback has
// the box repaint, and PaintOverlay then draws the shape with its curve or button from its current
// position.
constexpr QRgb kButtonOutline = 0x500000FF;
constexpr QRgb kButtonFill = 0x480000FF;
constexpr QRgb kProfileCurve = 0xFF0000FF;
constexpr QRgb kProfileBand = 0x284AC4FE;
// The histogram button: a square above the rectangle's top-right corner.
constexpr int kButtonSize = 20;
// The grey strip beside the profile's value axis.
constexpr int kStripWidth = 15;
// The profile's value axis: 4096 values drawn 100 pixels high.
constexpr int kProfileValues = 4096;
constexpr double kProfileScale = 100.0 / 4096.0;
// The rectangle before the user moves it.
constexpr RECT kFirstRoi{500, 500, 700, 700};

// Rounding half away from zero, by the sign of the direction.
int RoundAway(float v) { return static_cast<int>(v < 0 ? v - 0.5f : v + 0.5f); }

// A cardinal spline (tension 0.5) through the points, as cubic segments.
QPainterPath CardinalCurve(const std::vector<QPointF>& points) {
    QPainterPath path;
    if (points.empty()) return path;
    path.moveTo(points[0]);
    // The tangent at a point is half the chord between its neighbours and a cubic handle is a
    // third of that, so a sixth of the chord. With (0,0), (1,6), (2,0), (3,6) the middle segment
    // gets the handles (1.33,6) and (1.67,0).
    const double tension = 0.5 / 3.0;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        // At either end the end point stands in for the missing neighbour, which keeps the indices
        // in range.
        const QPointF p0 = points[i == 0 ? 0 : i - 1], p1 = points[i], p2 = points[i + 1];
        const QPointF p3 = points[i + 2 < points.size() ? i + 2 : i + 1];
        path.cubicTo(p1 + (p2 - p0) * tension, p2 - (p3 - p1) * tension, p2);
    }
    return path;
}

}  // namespace

// -- Line profile ------------------------------------------------------------

BoxTools::LineProfile::LineProfile(CImageBox& box) : Tool(box) { SetUpLine(line); }

void BoxTools::LineProfile::Activate() {
    box_.update(box_.DisplayedArea());
    Place();
}

void BoxTools::LineProfile::Deactivate() { box_.update(); }

void BoxTools::LineProfile::Place() {
    CImageBox& b = box_;
    RECT r = b.GetAnnotationClipRect();
    r = annotation::IntersectRect(r, {0, 0, b.clientWidth_, b.clientHeight_});
    const int w = r.right - r.left, h = r.bottom - r.top;
    // The line takes the middle half of the visible image at mid height: a visible area from
    // (100,50) to (700,450) gives y = 250 and x from 250 to 550.
    const int y = h / 2 + std::max(r.top, 0);
    line.SetBoundRect(b.GetImageRect());
    line.SetPoints({w / 4 + std::max(r.left, 0), y}, {3 * w / 4 + std::max(r.left, 0), y});
}

bool BoxTools::LineProfile::Press(POINT p) {
    CImageBox& b = box_;
    line.Track(&b, p, [this, &b](bool) {
        POINT p1, p2;
        line.GetPoints(p1, p2);
        const QRect profile = QRect(QPoint(p1.x - 15, p1.y), QPoint(p2.x, p2.y + 100)).normalized();
        const QRect image(b.origin_.x, b.origin_.y, b.renderedWidth_, b.renderedHeight_);
        if (!image.contains(profile)) b.ExposeClient();
        b.Repaint();
    });
    return false;
}

void BoxTools::LineProfile::PaintOverlay(QPainter& painter) {
    line.Draw(painter);
    DrawProfile(painter);
}

void BoxTools::LineProfile::DrawProfile(QPainter& painter) {
    const POINT origin = box_.origin_;
    imageobject::CAImage& image = *box_.image_;
    POINT p1, p2;
    line.GetPoints(p1, p2);
    // The ends are ordered left to right so that the angle stays within a quarter turn of
    // horizontal and the band does not flip upside down. The swap is written back to the line, so
    // painting can change which end is first.
    if (p2.x < p1.x) {
        std::swap(p1, p2);
        line.SetPoints(p1, p2);
    }
    const int c = std::abs(p1.x - origin.x), f = std::abs(p1.y - origin.y);
    const int h = std::abs(p2.x - origin.x), m = std::abs(p2.y - origin.y);
    const int dx = h - c, dy = m - f;
    int t = 0;
    if (c == h) t = static_cast<int>(std::fabs(dy + 0.5));
    else if (f == m) t = static_cast<int>(std::fabs(dx + 0.5));
    else t = static_cast<int>(std::sqrt(static_cast<float>(dx * dx + dy * dy)) + 0.5f);
    // Ends that coincide give no samples and no direction, so no profile is drawn.
    if (t <= 0) return;
    // One sample is taken per pixel of length along this angle. For dx = 30 and dy = 40 there are
    // 50 samples, and sample 10 lies 6 right and 8 down from the first end.
    const float a = std::atan2(static_cast<float>(dy), static_cast<float>(dx));
    std::vector<QPointF> points;
    points.reserve(static_cast<std::size_t>(t));
    for (int i = 0; i < t; ++i) {
        const int ri = RoundAway(std::cos(a) * static_cast<float>(i));
        const int si = RoundAway(std::sin(a) * static_cast<float>(i));
        points.emplace_back(i, image.GetScaledSample(c + ri, f + si));
    }
    // The factors apply from left to right: scale the values, lift the band 100 pixels, then
    // rotate about the first end. With a level line from (200,300), sample 10 of value 2048 is
    // scaled to 50 and lands on (210,250); value 0 lies 100 pixels above the line and 4096 on it.
    const QTransform transform = QTransform::fromScale(1.0, kProfileScale) *
                                 QTransform::fromTranslate(p1.x, p1.y - 100) * QTransform::fromTranslate(-p1.x, -p1.y) *
                                 QTransform().rotate(a * 180.0 / 3.14159265) * QTransform::fromTranslate(p1.x, p1.y);
    painter.save();
    painter.setWorldTransform(transform);
    painter.fillRect(QRectF(0, 0, t, kProfileValues), QColor::fromRgba(kProfileBand));
    QPen curve(QColor::fromRgba(kProfileCurve), 3.0);
    // A cosmetic pen keeps its 3 pixels whatever the transform; otherwise the value scale of about
    // 0.024 would squash the stroke.
    curve.setCosmetic(true);
    painter.setPen(curve);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(CardinalCurve(points));
    QLinearGradient strip(0, 0, 0, kProfileValues);
    const bool inverted = image.IsInverted() != 0;
    strip.setColorAt(0, inverted ? Qt::black : Qt::white);
    strip.setColorAt(1, inverted ? Qt::white : Qt::black);
    // Negative x puts the strip in front of the first sample, and it turns with the band because
    // it shares the transform.
    painter.fillRect(QRectF(-kStripWidth, 0, kStripWidth, kProfileValues), strip);
    painter.restore();
}

// -- Region histogram --------------------------------------------------------

BoxTools::RegionHistogram::RegionHistogram(CImageBox& box) : Tool(box) { tracker.m_rect = kFirstRoi; }

void BoxTools::RegionHistogram::Activate() {
    box_.update(box_.DisplayedArea());
    roi = true;
    Place();
}

void BoxTools::RegionHistogram::Deactivate() {
    const RECT& r = tracker.m_rect;
    // The button stands above the rectangle, so the area reaches 20 pixels higher, with 2 pixels
    // to spare all round. For {500, 500, 700, 700} it starts at (498,478) and measures 204 × 224.
    box_.update(
        QRect(r.left, r.top - kButtonSize, r.right - r.left, r.bottom - r.top + kButtonSize).adjusted(-2, -2, 2, 2));
    roi = false;
}

void BoxTools::RegionHistogram::Place() {
    CImageBox& b = box_;
    const RECT r = b.GetAnnotationClipRect();
    tracker.SetNormalizedRect(r);
    tracker.ClampToLimit();
    const RECT client{0, 0, b.clientWidth_, b.clientHeight_};
    // A visible area that overhangs the client on some side is replaced by the client itself. In
    // an 800 × 600 box the rectangle is then {200, 150, 600, 450}, while an area of {100, 100,
    // 500, 400} gives {200, 175, 400, 325}.
    const bool fits = r.left >= 0 && r.top >= 0 && r.right <= b.clientWidth_ && r.bottom <= b.clientHeight_;
    const RECT area = fits ? r : client;
    const int w = area.right - area.left, h = area.bottom - area.top;
    tracker.m_rect = {area.left + w / 4, area.top + h / 4, area.left + 3 * w / 4, area.top + 3 * h / 4};
}

bool BoxTools::RegionHistogram::Press(POINT p) {
    CImageBox& b = box_;
    if (tracker.HitTest(p) != CRctTracker::kHitNothing) tracker.Track(&b, p, [&b](bool) { b.update(); });
    // The button follows the rectangle's top-right corner, so it is tested against the rectangle
    // as Track left it. With right 700 and top 500 it covers x 680 to 699 and y 480 to 499.
    const RECT& r = tracker.m_rect;
    if (QRect(r.right - kButtonSize, r.top - kButtonSize, kButtonSize, kButtonSize).contains(QPoint(p.x, p.y)))
        b.ShowHistogram(true);
    return false;
}

void BoxTools::RegionHistogram::DoubleClick(POINT p) {
    if (annotation::PtInRect(tracker.m_rect, p)) box_.ShowHistogram(true);
}

void BoxTools::RegionHistogram::PaintOverlay(QPainter& painter) {
    tracker.Draw(painter);
    DrawButton(painter);
}

void BoxTools::RegionHistogram::DrawButton(QPainter& painter) const {
    const RECT& r = tracker.m_rect;
    const int left = r.right - kButtonSize, top = r.top - kButtonSize;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgba(kButtonOutline), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(left, top, kButtonSize, kButtonSize));
    QPainterPath triangle;
    // These offsets assume a 20 pixel button; a change of kButtonSize needs new ones here.
    triangle.moveTo(left + 10, top + 1);
    triangle.lineTo(left + 1, top + 19);
    triangle.lineTo(left + 19, top + 19);
    triangle.closeSubpath();
    painter.fillPath(triangle, QColor::fromRgba(kButtonFill));
    painter.restore();
}

// -- The box's measuring line ------------------------------------------------

BoxTools::MeasuringLine::MeasuringLine(CImageBox& box) : Tool(box) { SetUpLine(line); }

bool BoxTools::MeasuringLine::Press(POINT p) {
    line.Track(&box_, p, [this](bool) { box_.update(); });
    return false;
}

}  // namespace imagebox
