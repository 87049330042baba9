/*
 * Lets the user place, move and resize a rectangle or ellipse over the image, and reports the
 * statistics of the pixels under it. A press decides between moving and resizing, mouse moves
 * change shapeRect accordingly, and the release computes the texts for the status line. The pop-up
 * menu shows the same texts and offers the unit, the shape, the match search and the masking.
 * shapeRect is kept in view coordinates, so the scroll position is added before the image is asked
 * about it and subtracted from what comes back.
 */
#include "ws/tools/ToolROI.h"

#include "ws/doc/DCMDoc.h"
#include "ws/image/Image.h"
#include "ws/model/RectMap.h"
#include "ws/tools/ToolMenus.h"

#include "platform/Prompt.h"

#include <QAction>
#include <QMenu>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace ws {

namespace {

// These numbers must agree with the "ROI Rect" table in LoadToolMenu, since FindCommand finds the
// lines by them.
constexpr int kFindMatch = 32964, kExit = 32975, kRectangleItem = 32976, kAnnotation = 32982;
constexpr int kMaskPixels = 32983, kEllipseItem = 32984;
constexpr int kSize = 32968, kArea = 32969, kPoints = 32970, kMinimum = 32971, kMaximum = 32972;
constexpr int kAverage = 32973, kDeviation = 32974;
constexpr int kCentreGrip = 10;  // a press this near the centre moves the shape
constexpr int kCornerGrip = 20;  // this near a corner resizes it
constexpr char kNoGoodMatch[] = "No good match found.";

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 159 characters is cut off. The separate declaration above carries the attribute that
// lets the compiler check arguments against the format.
std::string Format(const char* format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// The right and bottom sides are computed from the left and top, so an odd size survives the
// halving: a width of 5 at x = 10 gives 8 to 13.
Rect Centred(const Rect& r, PointI at) {
    const int w = r.Width(), h = r.Height();
    return Rect{at.x - w / 2, at.y - h / 2, at.x - w / 2 + w, at.y - h / 2 + h};
}

Rect Spanned(PointI a, PointI b) {
    return Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

}  // namespace

ToolROI::ToolROI() {
    menuId = kMenu;
    cursor = QCursor(Qt::CrossCursor);
}

bool ToolROI::ToggleActive() { return ToolBase::ToggleActive(); }

// The shape is shifted after the base call, and so by the value which that call leaves in offset.
void ToolROI::SetAnchor(PointI& offset) {
    ToolBase::SetAnchor(offset);
    shapeRect = Rect{shapeRect.left + offset.x, shapeRect.top + offset.y, shapeRect.right + offset.x,
                     shapeRect.bottom + offset.y};
}

// EraseOverlay works on the current shapeRect, so it must run before the assignment; afterwards
// the area of the old outline would no longer be known.
void ToolROI::SetShapeRect(const Rect& rect) {
    EraseOverlay();
    shapeRect = rect;
}

bool ToolROI::OnButtonDown(PointI point) {
    if (!ToolBase::OnButtonDown(point) || !view) return false;
    const PointI p = ClampToWorkRect(point);
    drawing = true;
    // Two percent of the work area's width but at least 2: a width of 1000 gives 20, a width of 50
    // gives 2.
    minPointSpacing = std::max(2, static_cast<int>(0.02 * workRect.Width()));
    modified = true;
    if (shapeState == 0) {
        shapeState = 1;
        // A first press brings a shape of a quarter of the work area's
        // smaller side, unless one was drawn before.
        Rect r = shapeRect;
        if (r.Width() < kMinSide || r.Height() < kMinSide) {
            // A work area of 800 by 600 gives a side of 150, unless kMinSide is larger.
            const int side = std::max(kMinSide, std::min(workRect.Width(), workRect.Height()) / 4);
            r = Rect{0, 0, side, side};
        }
        Rect inside;
        // The shape is centred on the press and then brought inside the work area, so after a
        // press near an edge its centre may differ from the pointer. Since moving is set,
        // continuing the drag shifts the new shape instead of resizing it.
        Rect centred = Centred(r, p);
        MoveRectInside(centred, workRect, inside, true);
        shapeRect = inside;
        moving = true;
        RedrawOverlay(false);
        return true;
    }
    const PointI c{(shapeRect.left + shapeRect.right) / 2, (shapeRect.top + shapeRect.bottom) / 2};
    if (shapeRect.Contains(p)) {
        moving = true;
        // The centre is tested before the corners, or a small shape could not be moved. In one of
        // 20 by 20 a point 3 pixels from the centre is also within 20 of the corners, yet it still
        // moves the shape. Elsewhere inside, a press away from the corners moves it too.
        if (PointDistance(p, c) > kCentreGrip)
            for (const PointI corner : {PointI{shapeRect.left, shapeRect.top}, PointI{shapeRect.right, shapeRect.top},
                                        PointI{shapeRect.left, shapeRect.bottom},
                                        PointI{shapeRect.right, shapeRect.bottom}})
                if (PointDistance(p, corner) <= kCornerGrip) moving = false;
    } else {
        // A press outside the shape resizes it: the next mouse move makes the pointer one of its
        // corners.
        moving = false;
    }
    // Without handles there is nothing to resize by, so this overrides the choice made above.
    if (!showHandles) moving = true;
    return true;
}

void ToolROI::OnMouseMove(PointI point, std::string& text) {
    if (!active || !image || !view) return;
    const PointI p = ClampToWorkRect(point);
    Rect next;
    if (moving) {
        // The shape's centre jumps to the pointer; the distance between press and centre is not
        // kept.
        next = Centred(shapeRect, p);
        if (next.IsEmpty()) return;
        Rect inside;
        MoveRectInside(next, workRect, inside, false);
        if (inside.IsEmpty()) return;
        next = inside;
    } else {
        // The opposite corner mirrors the pointer through the centre.
        const PointI c{(shapeRect.left + shapeRect.right) / 2, (shapeRect.top + shapeRect.bottom) / 2};
        // With the centre at (100, 100) and the pointer at (130, 120) this is (70, 80), so the
        // shape becomes 60 by 40. The two corners add up to twice the centre, so the centre stays
        // put through a whole resize.
        const PointI q{2 * c.x - p.x, 2 * c.y - p.y};
        // A move that would push the mirrored corner out of the work area, or make a side too
        // short, is dropped and the last good shape stays.
        if (q.x < workRect.left || q.x > workRect.right || q.y < workRect.top || q.y > workRect.bottom) return;
        next = Spanned(p, q);
        if (next.Width() < kMinSide || next.Height() < kMinSide) return;
    }
    if (next == shapeRect) return;
    SetShapeRect(next);
    RedrawOverlay(true);
    text = Format("ROI: [%d,%d] - [%d,%d]", shapeRect.left, shapeRect.top, shapeRect.right, shapeRect.bottom);
}

void ToolROI::OnButtonUp(PointI point) {
    drawing = false;
    ToolBase::OnButtonUp(point);
    // Called for its effect on the status line; the returned texts are not needed here.
    ComputeTexts();
}

void ToolROI::DrawOverlay(QPainter& painter) {
    if (!active || !view || shapeRect.IsEmpty()) return;
    painter.setPen(QPen(QColor(255, 255, 0), 1));
    painter.setBrush(Qt::NoBrush);
    const QRect r(shapeRect.left, shapeRect.top, shapeRect.Width(), shapeRect.Height());
    if (shape == kEllipse) painter.drawEllipse(r);
    else painter.drawRect(r);
    if (!showHandles) return;
    const int h = HandleSize();
    for (const QPoint corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
        painter.fillRect(QRect(corner - QPoint(h / 2, h / 2), QSize(h, h)), QColor(255, 255, 0));
}

// Uses shapeRect as it stands, so callers run it before they change the rectangle or the shape.
void ToolROI::EraseOverlay() {
    if (!view) return;
    InvalidateShapeArea(shapeRect, true);
    view->UpdateWindow();
}

// Measures the region, fills the document's status line and returns the single texts. Without an
// image or a document the texts stay empty and the status line is untouched. It can also change
// areaUnit, so code that shows the unit has to run after it.
RoiTexts ToolROI::ComputeTexts() {
    RoiTexts t;
    if (!image || !document) return t;
    const PointI s = view ? view->ScrollPosition() : PointI{};
    const Rect onScreen{shapeRect.left + s.x, shapeRect.top + s.y, shapeRect.right + s.x, shapeRect.bottom + s.y};
    RegionStatistics stats;
    int minimum = 0, maximum = 0;
    double area = image->GetRectStatistics(onScreen, true, shape == kEllipse ? kRegionEllipse : kRegionRectangle,
                                           nullptr, stats, minimum, maximum);
    t.physical = area >= 0;
    // A negative area means that no physical size is known. The unit then falls back to pixels,
    // and it stays so for later calls until another is chosen.
    if (!t.physical) areaUnit = kPixels;
    double width = stats.width, height = stats.height;
    if (areaUnit == kPixels) {
        // Pixels: the count and the sides in image pixels.
        area = stats.count;
        const Rect inImage = image->map.ScreenRectToImage(onScreen);
        // The part of the region beyond the image does not count: on an image of 512 columns, a
        // region from -10 to 200 is 200 wide.
        width = std::min(inImage.right, image->columns) - std::max(inImage.left, 0);
        height = std::min(inImage.bottom, image->rows) - std::max(inImage.top, 0);
    }
    area = std::fabs(area);
    // Rounding could leave a tiny negative variance, whose square root would not be a number.
    double mean = stats.mean, deviation = std::sqrt(std::max(stats.variance, 0.0));
    long low = minimum, high = maximum;
    const char* unit = "pt";
    double intercept = 0, slope = 0;
    if (image->GetRescale(intercept, slope)) {
        mean = slope * mean + intercept;
        // The intercept shifts all values alike and leaves their spread alone, so only the slope
        // applies. With slope 1 and intercept -1024 a mean of 1064 becomes 40 HU, while a
        // deviation of 12 stays 12.
        deviation = slope * deviation;
        low = static_cast<long>(slope * stats.min + intercept + 0.5);
        high = static_cast<long>(slope * stats.max + intercept + 0.5);
        unit = "HU";
    }
    const char* areaName = "sq.pixels";
    if (areaUnit == kSquareMm) {
        areaName = "sq.mm";
    } else if (areaUnit == kSquareCm) {
        areaName = "sq.cm";
        // Lengths in mm are divided by 10 and areas by its square, so 250 sq.mm become 2.5 sq.cm.
        // The inch below works alike, with 25.4 and 25.4 * 25.4 = 645.16.
        area /= 100, width /= 10, height /= 10;
    } else if (areaUnit == kSquareIn) {
        areaName = "sq.in";
        area /= 645.16, width /= 25.4, height /= 25.4;
    }
    const std::string minText = Format("%ld %s", low, unit), maxText = Format("%ld %s", high, unit);
    const std::string areaText = Format("%.2lf %s", area, areaName);
    // Skipping three characters drops "sq.", which turns "sq.mm" into "mm". Every area name must
    // therefore begin with exactly that prefix.
    const std::string sizeText = Format("%.2lf x %.2lf %s", width, height, areaName + 3);
    t.average = Format("Avg: %.2lf %s", mean, unit);
    t.deviation = Format("Dev: %.2lf %s", deviation, unit);
    t.minimum = "Min: " + minText;
    t.maximum = "Max: " + maxText;
    t.points = Format("Points: %ld", static_cast<long>(stats.count));
    t.area = "Area: " + areaText;
    t.size = "Size: " + sizeText;
    t.status = sizeText + ", " + areaText + ", [" + minText + ", " + maxText + "], " + t.average;
    document->SetStatusText(t.status.c_str());
    return t;
}

void ToolROI::PreparePopupMenu(QMenu& menu) {
    if (!active || !document || !image) return;
    // Must come before the ticks are set, because it may reset areaUnit to pixels.
    const RoiTexts t = ComputeTexts();
    for (int id : {kSquareMm, kSquareCm, kSquareIn})
        if (QAction* item = FindCommand(menu, id)) item->setEnabled(t.physical);
    for (int id : {kPixels, kSquareMm, kSquareCm, kSquareIn})
        if (QAction* item = FindCommand(menu, id)) {
            item->setCheckable(true);
            item->setChecked(id == areaUnit);
        }
    // The entries hold references into t, so t has to outlive this table.
    const struct {
        int id;
        const std::string& text;
    } lines[] = {{kAverage, t.average}, {kMinimum, t.minimum}, {kMaximum, t.maximum}, {kPoints, t.points},
                 {kArea, t.area},       {kSize, t.size},       {kDeviation, t.deviation}};
    for (const auto& line : lines)
        if (QAction* item = FindCommand(menu, line.id)) item->setText(QString::fromStdString(line.text));
    for (int id : {kEllipseItem, kRectangleItem})
        if (QAction* item = FindCommand(menu, id)) {
            item->setCheckable(true);
            item->setChecked(id == (shape == kEllipse ? kEllipseItem : kRectangleItem));
        }
    // The annotation tool that takes a region comes later.
    if (QAction* item = FindCommand(menu, kAnnotation)) item->setEnabled(false);
}

// Moves the shape to the place that the image reports as most like the region now under it.
// ExecuteCommand has already checked image and view and that a shape was placed, so they are used
// here without a test.
void ToolROI::FindMatch() {
    const PointI s = view->ScrollPosition();
    const Rect onScreen{shapeRect.left + s.x, shapeRect.top + s.y, shapeRect.right + s.x, shapeRect.bottom + s.y};
    PointI best{};
    // A result of zero or less means no match; the user is told and the shape stays where it is.
    if (image->FindMatch(best, &image->map, onScreen) <= 0) {
        platform::PromptRequest request;
        request.text = kNoGoodMatch;
        request.icon = platform::PromptIcon::Information;
        platform::CurrentPrompt().Ask(request);
        return;
    }
    EraseOverlay();
    // The match comes back with the scroll position included, so it is taken off again. The size
    // of the shape is kept.
    Rect moved{best.x - s.x, best.y - s.y, best.x - s.x + shapeRect.Width(), best.y - s.y + shapeRect.Height()};
    Rect inside;
    MoveRectInside(moved, workRect, inside, false);
    // If nothing is left after fitting into the work area, the old rectangle stays and is drawn
    // again.
    if (!inside.IsEmpty()) shapeRect = inside;
    RedrawOverlay(true);
}

// Has the image erase its pixels under the shape. The picture is refreshed first and the overlay
// drawn after it, so that the outline ends up on top.
void ToolROI::MaskPixels() {
    const PointI s = view->ScrollPosition();
    image->EraseRegion(true, shape == kEllipse ? kRegionEllipse : kRegionRectangle,
                       Rect{shapeRect.left + s.x, shapeRect.top + s.y, shapeRect.right + s.x, shapeRect.bottom + s.y});
    document->RefreshImage(image);
    RedrawOverlay(true);
}

void ToolROI::ExecuteCommand(int id) {
    switch (id) {
        case kPixels:
        case kSquareMm:
        case kSquareCm:
        // The unit is only stored; the texts change at the next ComputeTexts. Units and Exit are
        // handled before the test below, so they work without an image.
        case kSquareIn: areaUnit = id; return;
        case kExit:
            if (active) ToggleActive();
            return;
        default: break;
    }
    if (!image || !view || !document) return;
    switch (id) {
        case kFindMatch:
            if (shapeState > 0) FindMatch();
            break;
        case kRectangleItem:
        case kEllipseItem:
            // Erases while shape still names the old form, then draws the new one in the same
            // rectangle.
            EraseOverlay();
            shape = id == kEllipseItem ? kEllipse : kRectangle;
            if (shapeState > 0) RedrawOverlay(true);
            break;
        case kMaskPixels:
            if (shapeState > 0) MaskPixels();
            break;
        // The lines for average, minimum, size and the other measures end up here: they display
        // values and do nothing when chosen.
        default: break;
    }
}

}  // namespace ws
