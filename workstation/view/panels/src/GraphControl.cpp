/*
 * Plots curves with error bars, two marker lines and four plot edges that can be dragged. data_
 * holds the extent of all curves and shown_ the part in view; Relayout fits shown_ to data_ and to
 * the points of the first curve, then sets the scale that MapToPixel and the Unmap methods share.
 * LayoutLines places the six lines from that scale, and the paint code draws them. Dragging moves
 * only a line; on release DropLines turns the line positions back into a range and marker indices.
 * Embed must run first, since it sets the rectangles everything is measured in.
 */
#include "ws/panels/GraphControl.h"

#include "ws/foundation/XML.h"

#include "platform/AtomicFile.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ws {

namespace {

// For a 400 by 300 placeholder the outer box starts at (20, 25) and is 360 by 255, and the plot
// starts at (40, 45) and is 320 by 215. The band between the two is the room an edge line can be
// dragged out into.
constexpr int kOuterMargin = 20;
constexpr int kOuterTopExtra = 5;
constexpr int kPlotMargin = 20;
constexpr int kMarkerOverhang = 5;   // marker lines reach past the plot
constexpr int kMarkerNudge = 5;      // a marker at an edge or on the other one
constexpr int kHitDistance = 4;
constexpr int kLineGap = 5;          // a dragged line keeps from the edge and its opposite
constexpr int kOffScreen = -1000;
constexpr int kTicks = 6;
constexpr int kMinPlotSide = 10;
constexpr int kCapHalf = 2;          // error bar caps are 5 pixels wide
constexpr int kLabelFromRight = 40;
constexpr double kHeadroom = 0.05;   // y max raised by 5 % of the y range

const QColor kCurveColours[10] = {{0, 128, 0},   {0, 0, 128},  {128, 128, 0}, {128, 0, 128}, {0, 128, 128},
                                  {0, 64, 0},    {0, 0, 64},   {64, 64, 0},   {64, 0, 64},   {0, 64, 64}};
const QColor kStartColour{0, 200, 0};
const QColor kEndColour{255, 0, 0};
const QColor kAxisColour{100, 0, 0};

int Round(double v) { return static_cast<int>(std::lround(v)); }

// snprintf ends the text within the buffer, so at most 63 characters come back.
std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The export's save dialog, made once and kept while the program runs.
QFileDialog& ExportDialog() {
    // QPointer turns null when the dialog is deleted, so a later call makes a new one instead of
    // using a dead pointer.
    static QPointer<QFileDialog> dialog;
    if (!dialog) {
        dialog = new QFileDialog(nullptr, QString(), QString(), QStringLiteral("Text file (*.txt)"));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->selectFile(QStringLiteral("GraphData.txt"));
        // A widget must not outlive the application object, which a plain static would do. Post
        // routines run while QApplication is being destroyed, so the dialog goes in time. The
        // lambda can do without a capture because the pointer is static.
        qAddPostRoutine([] { delete dialog.data(); });
    }
    return *dialog;
}

}  // namespace

GraphControl::GraphControl(QWidget* parent) : QWidget(parent) {
    for (QLine& line : lines_) line = QLine(-1, -1, -1, -1);
    // Move events then arrive only while a button is held, which is all that dragging and the
    // readout need.
    setMouseTracking(false);
    setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
}

GraphControl::~GraphControl() {
    curves_.RemoveAll();
    companions_.RemoveAll();
}

// Takes the place of the placeholder widget found by name under parent. Without a parent or
// placeholder it returns false and changes nothing.
bool GraphControl::Embed(QWidget* parent) {
    if (!parent) return false;
    QWidget* placeholder = parent->findChild<QWidget*>(QString::fromLatin1(kPlaceholderName));
    if (!placeholder) return false;
    // mapTo gives the position in parent's coordinates even when the placeholder sits inside
    // another child widget.
    const QRect area(placeholder->mapTo(parent, QPoint(0, 0)), placeholder->size());
    setParent(parent);
    setGeometry(area);
    // setParent hides a widget, so it has to be shown again.
    show();
    outer_ = QRect(QPoint(0, 0), area.size()).adjusted(kOuterMargin, kOuterMargin + kOuterTopExtra, -kOuterMargin,
                                                       -kOuterMargin);
    plot_ = outer_.adjusted(kPlotMargin, kPlotMargin, -kPlotMargin, -kPlotMargin);
    Relayout(true);
    LayoutLines();
    return true;
}

// Markers, the shown index range and the export's x values all refer to this curve. The pointer
// leads into the list, so it must not be kept once the curve is removed.
const Polygon2D* GraphControl::FirstCurve() const {
    return curves_.First() ? &curves_.First()->element : nullptr;
}

// Stores a copy of the curve and returns its index, or -1 for fewer than two points, as a range
// needs two ends. Just the first curve sets the view; a later one widens data_ but not shown_, so
// parts beyond the view appear after a reset.
int GraphControl::AddCurve(const Polygon2D& curve, const Polygon2D* companion, double errorValue) {
    const int n = static_cast<int>(curve.Count());
    if (n < 2) return -1;
    curves_.AddNew()->element.Assign(curve);
    Polygon2D& errors = companions_.AddNew()->element;
    const double fallback = std::max(errorValue, 0.0);
    const Array<Point2D>::Node* given = companion ? companion->First() : nullptr;
    // Each curve gets an error list of its own length. A companion that is too short is filled up
    // with the fallback and a longer one is cut: for 5 points, 3 given errors and errorValue 0.2,
    // the last two become 0.2. A negative errorValue counts as 0, which draws no bar.
    for (int i = 0; i < n; ++i) {
        errors.Add(given ? given->element : Point2D{fallback, fallback});
        if (given) given = given->next;
    }
    RecomputeDataRange();
    if (curves_.Count() == 1) {
        firstShown_ = 0;
        lastShown_ = n - 1;
        startMarker_ = std::min(1, n - 2);
        endMarker_ = std::max(n - 2, startMarker_ + 1);
        Relayout(true);
        LayoutLines();
    }
    update();
    return static_cast<int>(curves_.Count()) - 1;
}

void GraphControl::RemoveCurve(int index) {
    if (index < 0) return;
    curves_.Remove(static_cast<std::uint32_t>(index));
    // The two lists are paired by position, so both lose the same index; otherwise later curves
    // would get their neighbour's errors.
    companions_.Remove(static_cast<std::uint32_t>(index));
    RecomputeDataRange();
    update();
}

// Gives the x values of the points under the markers. With no curve it returns false and leaves
// both arguments as they were.
bool GraphControl::GetMarkerValues(double& start, double& end) {
    const Polygon2D* first = FirstCurve();
    if (!first) return false;
    Relayout(false);
    const std::vector<Point2D> points = first->Points();
    start = points[static_cast<std::size_t>(startMarker_)].x;
    end = points[static_cast<std::size_t>(endMarker_)].x;
    return true;
}

// Reads the first curve by linear interpolation and holds the end values beyond its ends. For
// points (0, 10) and (4, 30), x = 1 gives 10 + 20 * 1 / 4 = 15. With no curve the result is -1,
// which a curve may also hold as a real value.
double GraphControl::ValueAt(double x) const {
    const Polygon2D* first = FirstCurve();
    if (!first) return -1;
    std::vector<Point2D> points = first->Points();
    // The search below needs rising x, so a copy is sorted. The stable sort keeps points of equal
    // x in list order, and at such an x between the ends the first of them gives the value.
    std::stable_sort(points.begin(), points.end(), [](const Point2D& a, const Point2D& b) { return a.x < b.x; });
    if (x <= points.front().x) return points.front().y;
    if (x >= points.back().x) return points.back().y;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const Point2D& a = points[i - 1];
        const Point2D& b = points[i];
        if (x <= b.x) return b.x == a.x ? b.y : a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
    }
    return points.back().y;
}

void GraphControl::Repaint() { repaint(); }

void GraphControl::RecomputeDataRange() {
    bool any = false;
    for (auto* c = curves_.First(); c; c = c->next)
        for (auto* p = c->element.First(); p; p = p->next) {
            const Point2D& v = p->element;
            // The first point replaces the old range, so nothing of a removed curve stays in it.
            // If there are no points, data_ keeps its last values.
            if (!any) data_ = {v.x, v.y, v.x, v.y};
            data_.xMin = std::min(data_.xMin, v.x);
            data_.xMax = std::max(data_.xMax, v.x);
            data_.yMin = std::min(data_.yMin, v.y);
            data_.yMax = std::max(data_.yMax, v.y);
            any = true;
        }
    // Leaves room above the highest point: y from 0 to 10 becomes 0 to 10.5. Error bars are not
    // counted in the range.
    if (any) data_.yMax += kHeadroom * (data_.yMax - data_.yMin);
}

int GraphControl::NearestIndex(double x) const {
    const Polygon2D* first = FirstCurve();
    double distance = 0;
    return first ? first->FindNearestX(x, distance) : -1;
}

// With reset the view goes back to all data and the markers to their starting places. Without it
// shown_ is only cut down to data_, never widened; code that wants a larger view must enlarge
// shown_ before the call.
void GraphControl::Relayout(bool reset) {
    const Polygon2D* first = FirstCurve();
    if (!first) return;
    if (reset) {
        RecomputeDataRange();
        shown_ = data_;
    } else {
        shown_.xMin = std::max(shown_.xMin, data_.xMin);
        shown_.yMin = std::max(shown_.yMin, data_.yMin);
        shown_.xMax = std::min(shown_.xMax, data_.xMax);
        shown_.yMax = std::min(shown_.yMax, data_.yMax);
    }
    firstShown_ = NearestIndex(shown_.xMin);
    lastShown_ = NearestIndex(shown_.xMax);
    if (firstShown_ > lastShown_) std::swap(firstShown_, lastShown_);
    // Both ends landed on the same point, which would leave no width. One neighbour is taken in: 3
    // and 3 become 2 and 3, while 0 and 0 become 0 and 1.
    if (firstShown_ == lastShown_) {
        if (firstShown_ > 0) --firstShown_;
        else ++lastShown_;
    }
    const std::vector<Point2D> points = first->Points();
    // The x range is snapped to points of the first curve; the y range stays as it was set.
    shown_.xMin = points[static_cast<std::size_t>(firstShown_)].x;
    shown_.xMax = points[static_cast<std::size_t>(lastShown_)].x;
    // Points of equal x or a flat curve would make the divisions below divide by zero, so such a
    // range is made 1 wide.
    if (shown_.xMax <= shown_.xMin) shown_.xMax = shown_.xMin + 1;
    if (shown_.yMax <= shown_.yMin) shown_.yMax = shown_.yMin + 1;
    const QRect inner = plot_.adjusted(1, 1, -1, -1);
    // QRect's right and bottom are the last pixels inside; the mapping runs
    // over the edges as a RECT holds them.
    const double left = inner.left(), right = inner.left() + inner.width();
    const double top = inner.top(), bottom = inner.top() + inner.height();
    // With the plot at (40, 45), 320 by 215, the mapping runs from 41 to 359 across. For x from 0
    // to 10 that makes sx_ 318 / 10 = 31.8 and ox_ 41, so x = 5 lands on pixel 200. sy_ is
    // negative because pixel rows count downwards while y grows upwards.
    sx_ = (right - left) / (shown_.xMax - shown_.xMin);
    sy_ = (top - bottom) / (shown_.yMax - shown_.yMin);
    ox_ = left - shown_.xMin * sx_;
    oy_ = bottom - shown_.yMin * sy_;
    if (reset) {
        // The markers start one point in from each end. With 10 points they stand at 1 and 8; with
        // 3 points both would be at 1, so the step below moves the end marker to 2.
        startMarker_ = firstShown_ + 1;
        endMarker_ = lastShown_ - 1;
    }
    if (startMarker_ == endMarker_) {
        if (startMarker_ > 0 && endMarker_ == lastShown_) --startMarker_;
        else ++endMarker_;
    }
    startMarker_ = std::min(endMarker_ - 1, std::max(firstShown_, startMarker_));
    endMarker_ = std::min(lastShown_, std::max(startMarker_ + 1, endMarker_));
}

// These use the scale left by the last Relayout. Pixels are rounded, so a value mapped there and
// back can be off by up to half a pixel.
QPoint GraphControl::MapToPixel(double x, double y) const { return {Round(x * sx_ + ox_), Round(y * sy_ + oy_)}; }
double GraphControl::UnmapX(int px) const { return (px - ox_) / sx_; }
double GraphControl::UnmapY(int py) const { return (py - oy_) / sy_; }

// Puts all six lines where the current view wants them, undoing any drag. The order in lines_ is
// fixed: line i has the id 2 * i, which HitLine, DrawLines and MoveDraggedLine rely on.
void GraphControl::LayoutLines() {
    const int left = plot_.left(), right = plot_.left() + plot_.width();
    const int top = plot_.top(), bottom = plot_.top() + plot_.height();
    const Polygon2D* first = FirstCurve();
    // Stays in force when there is no curve or the marker indices are not a rising pair from 0 up,
    // so the marker lines are drawn out of sight.
    int startX = kOffScreen, endX = kOffScreen;
    if (first && startMarker_ >= 0 && endMarker_ > startMarker_) {
        const std::vector<Point2D> points = first->Points();
        startX = MapToPixel(points[static_cast<std::size_t>(startMarker_)].x, 0).x();
        // At the first shown point the marker would lie right beside the plot's left edge; the
        // nudge keeps the two apart to be seen and grabbed. The end marker is moved inwards the
        // same way.
        if (startMarker_ == firstShown_) startX += kMarkerNudge;
        endX = MapToPixel(points[static_cast<std::size_t>(endMarker_)].x, 0).x();
        if (endMarker_ == lastShown_) endX -= kMarkerNudge;
    }
    lines_[0] = QLine(startX, top - kMarkerOverhang, startX, bottom + kMarkerOverhang);
    lines_[1] = QLine(endX, top - kMarkerOverhang, endX, bottom + kMarkerOverhang);
    lines_[2] = QLine(left, top, left, bottom);
    lines_[3] = QLine(right, top, right, bottom);
    lines_[4] = QLine(left, bottom, right, bottom);
    lines_[5] = QLine(left, top, right, top);
}

void GraphControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    // With no curve there is no scale to draw with, so the widget stays blank.
    if (curves_.Count() == 0 || plot_.width() < kMinPlotSide || plot_.height() < kMinPlotSide) return;
    painter.fillRect(QRect(plot_.topLeft(), plot_.size() + QSize(1, 1)), Qt::white);
    // Refreshes the scale after curves were added or removed. LayoutLines is not called here, as
    // it would put a line back in place in the middle of a drag.
    Relayout(false);
    // One pixel larger than plot_ both ways, so that the right and bottom edge positions, at left
    // + width and top + height, are inside. It cuts off curve parts outside the shown range.
    painter.setClipRect(QRect(plot_.topLeft(), plot_.size() + QSize(1, 1)));
    std::vector<Label> labels;
    DrawCurves(painter, labels);
    painter.setClipping(false);
    // The labels are written whole, past the plot's right edge if need be.
    for (const Label& label : labels) {
        painter.setPen(label.colour);
        painter.drawText(label.at, label.text);
    }
    DrawLines(painter);
    DrawAxes(painter);
}

void GraphControl::DrawCurves(QPainter& painter, std::vector<Label>& labels) {
    const int plotLeft = plot_.left(), plotRight = plot_.left() + plot_.width();
    int index = 0;
    auto* errorNode = companions_.First();
    // The error lists are walked in step with the curves, and a curve without one is drawn without
    // bars.
    for (auto* c = curves_.First(); c; c = c->next, ++index, errorNode = errorNode ? errorNode->next : nullptr) {
        const Polygon2D& curve = c->element;
        QColor colour = kCurveColours[index % 10];
        // A Color value in the curve's document replaces the palette colour, which repeats after
        // ten curves.
        if (XML* doc = curve.Document())
            if (const char* value = doc->GetValue("Color")) colour = QColor(QString::fromUtf8(value));
        painter.setPen(QPen(colour, 1));
        const std::vector<Point2D> points = curve.Points();
        const std::vector<Point2D> errors = errorNode ? errorNode->element.Points() : std::vector<Point2D>{};
        QPoint previous;
        bool drawn = false;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const QPoint p = MapToPixel(points[i].x, points[i].y);
            // Points left of the plot are skipped. On the right, the first point beyond the edge
            // is still drawn, so that the line to it reaches the edge and is clipped there; the
            // ones after it are skipped.
            if (p.x() < plotLeft || (drawn && previous.x() > plotRight)) {
                previous = p;
                continue;
            }
            if (drawn) painter.drawLine(previous, p);
            // With a one pixel pen a 2 by 2 rectangle covers 3 by 3 pixels, centred on the point.
            painter.drawRect(p.x() - 1, p.y() - 1, 2, 2);
            if (errorBars_ && i < errors.size()) {
                // The error's y value in pixels; fabs is needed because sy_ is negative. With an
                // error of 0.5 and 20 pixels per unit the bar reaches 10 pixels up and down. Bars
                // that round to 0 are left out.
                const int half = Round(std::fabs(errors[i].y * sy_));
                if (half > 0) {
                    painter.drawLine(p.x(), p.y() - half, p.x(), p.y() + half);
                    painter.drawLine(p.x() - kCapHalf, p.y() - half, p.x() + kCapHalf, p.y() - half);
                    painter.drawLine(p.x() - kCapHalf, p.y() + half, p.x() + kCapHalf, p.y() + half);
                }
            }
            previous = p;
            drawn = true;
        }
        // previous now holds the curve's last point, which sets the label's height. A curve with
        // no point drawn gets no label. Labels are collected here and written by paintEvent once
        // clipping is off.
        if (XML* doc = curve.Document())
            if (const char* label = doc->GetValue("Label"); label && drawn)
                labels.push_back({QPoint(plotRight - kLabelFromRight, previous.y()), QString::fromUtf8(label), colour});
    }
}

void GraphControl::DrawLines(QPainter& painter) {
    const QColor colours[6] = {kStartColour, kEndColour, Qt::black, Qt::black, Qt::black, Qt::black};
    for (int i = 0; i < 6; ++i) {
        painter.setPen(QPen(colours[i], 1, dragged_ == 2 * i ? Qt::DotLine : Qt::SolidLine));
        painter.drawLine(lines_[i]);
    }
    // The cross and its readout appear while the left button is held away from any line, since
    // releasing it sets mouse_ to (-1, -1).
    if (dragged_ == kNoLine && plot_.contains(mouse_)) {
        painter.setPen(QPen(kAxisColour, 1, Qt::DotLine));
        painter.drawLine(plot_.left() + 5, mouse_.y(), plot_.left() + plot_.width() - 5, mouse_.y());
        painter.drawLine(mouse_.x(), plot_.top() + 5, mouse_.x(), plot_.top() + plot_.height() - 5);
        char text[64];
        std::snprintf(text, sizeof text, "(%.1f, %.1f)", UnmapX(mouse_.x()), UnmapY(mouse_.y()));
        const QPoint at(mouse_.x(), mouse_.y() - 10);
        painter.drawText(at, QString::fromLatin1(text));
        readout_ = painter.fontMetrics().boundingRect(QString::fromLatin1(text)).translated(at).adjusted(-4, -4, 4, 4);
    }
}

void GraphControl::DrawAxes(QPainter& painter) {
    painter.setPen(QPen(kAxisColour, 1));
    const int left = plot_.left(), right = plot_.left() + plot_.width();
    const int top = plot_.top(), bottom = plot_.top() + plot_.height();
    const int ascent = painter.fontMetrics().ascent();
    for (int k = 0; k <= kTicks; ++k) {
        // Multiplying before dividing keeps the rounding error from adding up: for a width of 320
        // the fifth mark is at 320 * 5 / 6 = 266, whereas five steps of 53 give 265. The loop
        // draws seven marks for six intervals.
        const int x = left + (right - left) * k / kTicks;
        // The number is read back from the pixel, so it follows the view as it changes. drawText
        // places the baseline, hence the added ascent.
        painter.drawText(x - 14, bottom + 6 + ascent, QString::fromStdString(Format("%.1f", UnmapX(x))));
        painter.drawLine(x, bottom - 4, x, bottom + 3);
        const int y = top + (bottom - top) * k / kTicks;
        painter.drawText(left - 28, y - 8 + ascent, QString::fromStdString(Format("%.1f", UnmapY(y))));
        painter.drawLine(left - 3, y, left + 4, y);
    }
}

// Returns the id of the nearest line within 4 pixels, or kNoLine. On a tie the earlier line wins,
// so a marker is taken before a plot edge.
int GraphControl::HitLine(QPoint p) const {
    int best = kNoLine, bestDistance = kHitDistance + 1;
    for (int i = 0; i < 6; ++i) {
        const QLine& l = lines_[i];
        // Starts at 5, just over the limit, so a point beyond the line's own length never counts
        // as a hit.
        int distance = bestDistance;
        const bool horizontal = 2 * i == kBottom || 2 * i == kTop;
        if (horizontal) {
            if (p.x() >= std::min(l.x1(), l.x2()) && p.x() <= std::max(l.x1(), l.x2())) distance = std::abs(p.y() - l.y1());
        } else if (p.y() >= std::min(l.y1(), l.y2()) && p.y() <= std::max(l.y1(), l.y2())) {
            distance = std::abs(p.x() - l.x1());
        }
        if (distance <= kHitDistance && distance < bestDistance) {
            best = 2 * i;
            bestDistance = distance;
        }
    }
    return best;
}

void GraphControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    mouse_ = event->position().toPoint();
    dragged_ = HitLine(mouse_);
    if (dragged_ != kNoLine) setCursor(Qt::PointingHandCursor);
    update();
}

// Moves the line alone; plot_, shown_ and the scale stay as they are until release. An edge may go
// past the plot into the outer box, which widens the range. Each line also keeps 5 pixels from its
// opposite, so a pair cannot be dragged across each other.
void GraphControl::MoveDraggedLine(QPoint p) {
    QLine& line = lines_[dragged_ / 2];
    const int outerRight = outer_.left() + outer_.width(), outerBottom = outer_.top() + outer_.height();
    // The lower bound wins if the bounds cross in a tiny plot, a case std::clamp does not allow.
    auto clamp = [](int v, int low, int high) { return std::max(low, std::min(v, high)); };
    switch (dragged_) {
        case kStartMarker: {
            const int x = clamp(p.x(), outer_.left() + kLineGap, lines_[1].x1() - kLineGap);
            line.setLine(x, line.y1(), x, line.y2());
            break;
        }
        case kEndMarker: {
            const int x = clamp(p.x(), lines_[0].x1() + kLineGap, outerRight - kLineGap);
            line.setLine(x, line.y1(), x, line.y2());
            break;
        }
        case kLeft: {
            const int x = clamp(p.x(), outer_.left() + kLineGap, lines_[3].x1() - kLineGap);
            line.setLine(x, line.y1(), x, line.y2());
            break;
        }
        case kRight: {
            const int x = clamp(p.x(), lines_[2].x1() + kLineGap, outerRight - kLineGap);
            line.setLine(x, line.y1(), x, line.y2());
            break;
        }
        case kBottom: {
            const int y = clamp(p.y(), lines_[5].y1() + kLineGap, outerBottom - kLineGap);
            line.setLine(line.x1(), y, line.x2(), y);
            break;
        }
        case kTop: {
            const int y = clamp(p.y(), outer_.top() + kLineGap, lines_[4].y1() - kLineGap);
            line.setLine(line.x1(), y, line.x2(), y);
            break;
        }
        default:
            break;
    }
}

void GraphControl::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (!(event->buttons() & Qt::LeftButton) || p == mouse_) return;
    if (dragged_ != kNoLine) {
        setCursor(Qt::PointingHandCursor);
        MoveDraggedLine(p);
    }
    mouse_ = p;
    update();
}

// Reads all the lines with the scale they were dragged under, so Relayout, which replaces that
// scale, comes last. With 31.8 pixels per unit and x = 0 at pixel 41, a left edge dropped at 25
// gives -0.5; Relayout then cuts that to the data. There must be a first curve.
void GraphControl::DropLines() {
    shown_.xMin = UnmapX(lines_[2].x1());
    shown_.xMax = UnmapX(lines_[3].x1());
    shown_.yMin = UnmapY(lines_[4].y1());
    shown_.yMax = UnmapY(lines_[5].y1());
    firstShown_ = NearestIndex(shown_.xMin);
    lastShown_ = NearestIndex(shown_.xMax);
    const int a = NearestIndex(UnmapX(lines_[0].x1()));
    const int b = NearestIndex(UnmapX(lines_[1].x1()));
    startMarker_ = std::max(firstShown_, std::min(a, b));
    endMarker_ = std::min(lastShown_, std::max(a, b));
    Relayout(false);
}

void GraphControl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // DropLines needs the dragged positions, so it runs before LayoutLines, which overwrites them
    // and puts the edges back on the plot's frame.
    if (dragged_ != kNoLine && FirstCurve()) DropLines();
    LayoutLines();
    mouse_ = QPoint(-1, -1);
    dragged_ = kNoLine;
    unsetCursor();
    update();
}

void GraphControl::mouseDoubleClickEvent(QMouseEvent*) {
    Relayout(true);
    LayoutLines();
    update();
}

// Each action carries its command id as data, which is what ExecuteCommand takes. The tick on the
// error bar entry is read from errorBars_ when the menu is made, so a new menu is built each time.
QMenu* GraphControl::BuildMenu(QWidget* parent) {
    auto* menu = new QMenu(QStringLiteral("Graph Menu"), parent);
    QMenu* reset = menu->addMenu(QStringLiteral("Reset"));
    QMenu* set = menu->addMenu(QStringLiteral("Set"));
    const struct {
        QMenu* menu;
        int id;
        const char* text;
    } items[] = {{reset, kResetAll, "All"},   {reset, kResetXMin, "X min"}, {reset, kResetXMax, "X max"},
                 {reset, kResetYMin, "Y min"}, {reset, kResetYMax, "Y max"}, {set, kSetXMin, "X min"},
                 {set, kSetXMax, "X max"},    {set, kSetYMin, "Y min"},   {set, kSetYMax, "Y max"},
                 {set, kSetStart, "Start"},   {set, kSetEnd, "End"},      {menu, kSaveAs, "Save As..."},
                 {menu, kErrorBars, "Error bars"}};
    for (const auto& item : items) {
        QAction* action = item.menu->addAction(QString::fromLatin1(item.text));
        action->setData(item.id);
        if (item.id == kErrorBars) {
            action->setCheckable(true);
            action->setChecked(errorBars_);
        }
    }
    return menu;
}

void GraphControl::contextMenuEvent(QContextMenuEvent* event) {
    // The Set commands apply to the place where the menu was opened, not to where its entry is
    // clicked.
    const QPoint at = event->pos();
    QMenu* menu = BuildMenu(this);
    // exec returns null when the menu is dismissed. The actions belong to the menu, so the id is
    // read before the menu is deleted.
    if (QAction* chosen = menu->exec(event->globalPos())) ExecuteCommand(chosen->data().toInt(), at);
    delete menu;
}

void GraphControl::ExecuteCommand(int command, QPoint point) {
    switch (command) {
        // Relayout(false) can only narrow the view, so a reset of one side first puts the data's
        // own limit into shown_.
        case kResetXMin: shown_.xMin = data_.xMin; break;
        case kResetXMax: shown_.xMax = data_.xMax; break;
        case kResetYMin: shown_.yMin = data_.yMin; break;
        case kResetYMax: shown_.yMax = data_.yMax; break;
        case kSetXMin: shown_.xMin = UnmapX(point.x()); break;
        case kSetXMax: shown_.xMax = UnmapX(point.x()); break;
        case kSetYMin: shown_.yMin = UnmapY(point.y()); break;
        case kSetYMax: shown_.yMax = UnmapY(point.y()); break;
        case kSetStart:
            // The start stays at least one point before the last shown one and pushes the end
            // marker along if needed. With points 0 to 9 shown and markers at 1 and 8, setting the
            // start at 9 gives 8 and moves the end to 9. Setting the end works the same way in the
            // other direction.
            startMarker_ = std::min(NearestIndex(UnmapX(point.x())), lastShown_ - 1);
            if (startMarker_ >= endMarker_) endMarker_ = std::min(startMarker_ + 1, lastShown_);
            break;
        case kSetEnd:
            endMarker_ = std::max(NearestIndex(UnmapX(point.x())), firstShown_ + 1);
            if (startMarker_ >= endMarker_) startMarker_ = std::max(endMarker_ - 1, firstShown_);
            break;
        case kSaveAs: ChooseExportFile(); break;
        case kErrorBars: errorBars_ = !errorBars_; break;
        case kResetAll: break;
        default: return;
    }
    // Saving and switching the error bars leave the view alone; Reset All alone asks for a full
    // reset.
    if (command != kSaveAs && command != kErrorBars) Relayout(command == kResetAll);
    LayoutLines();
    update();
    repaint();
}

// Writes tab separated rows: X_axis, then Graph_n and STD_n for each curve, with the y values and
// their errors. The x values come from the first curve, so columns line up for curves sampled at
// the same x. With no curve the text is empty.
std::string GraphControl::ExportText() const {
    const Polygon2D* first = FirstCurve();
    if (!first) return {};
    std::string text = "X_axis";
    for (const Point2D& p : first->Points()) text += Format("\t%f", p.x);
    int n = 1;
    auto* errors = companions_.First();
    for (auto* c = curves_.First(); c; c = c->next, ++n, errors = errors ? errors->next : nullptr) {
        text += "\nGraph_" + std::to_string(n);
        for (const Point2D& p : c->element.Points()) text += Format("\t%f", p.y);
        text += "\nSTD_" + std::to_string(n);
        if (errors)
            for (const Point2D& p : errors->element.Points()) text += Format("\t%f", p.y);
    }
    return text;
}

// An empty text means there is no curve; it then returns false without touching the file.
bool GraphControl::ExportTo(const std::string& path) const {
    const std::string text = ExportText();
    return !text.empty() && platform::WriteFileAtomically(path, text);
}

void GraphControl::ChooseExportFile() {
    if (curves_.Count() == 0) return;
    QFileDialog& dialog = ExportDialog();
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    ExportTo(dialog.selectedFiles().front().toStdString());
}

}  // namespace ws
