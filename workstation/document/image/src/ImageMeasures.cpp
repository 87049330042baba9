// The measurements of Image: the template search, region and curve
// statistics, the share of two density ranges, grid statistics, distances
// and polyline lengths. Physical units come from the image plane; without
// plane geometry areas and lengths are negated pixel measures.

#include "ImageInternal.h"
#include "ws/foundation/ByteMask.h"
#include "ws/image/Image.h"
#include "ws/model/DModule_Curve.h"

#include <cmath>
#include <cstdio>

namespace ws {
namespace {

constexpr char kSearchingText[] = "Searching ...";
// The pixel measure's modes of the two analysis density ranges.
constexpr int kFirstRangeMode = 7;
// GetRangeFraction takes its mean from this range, not from the first one.
constexpr int kRampRangeMode = 9;
// Curve kinds that are not their bounding rectangle.
constexpr int kEllipseKind = 3;
// A polygon needs at least three points to be measured through a mask. With fewer it is treated
// like any other kind and measured over its bounding rectangle.
constexpr int kPolygonKind = 4;

// Rectangles dragged up or to the left arrive with their sides swapped, and mapping from the
// screen may swap them too. The measurements below expect left <= right and top <= bottom.
Rect Normalised(Rect r) {
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}

// The area of count accepted pixels of an image with this plane.
double AreaOf(const DModule_ImagePlane& plane, int count, bool countOnly) {
    if (count <= 0) return 0;
    if (countOnly) return count;
    return plane.IsPresent() ? plane.PixelArea(count) : -static_cast<double>(count);
}

// Must run after the region has been measured, since it overwrites the pixel width and height in
// place. Without a plane they stay in pixels.
void ToMillimetres(const DModule_ImagePlane& plane, RegionStatistics& stats) {
    if (!plane.IsPresent()) return;
    const Point2D mm = plane.PixelToMillimetres(stats.width, stats.height);
    stats.width = mm.x;
    stats.height = mm.y;
}

}  // namespace

// With a mapping, the template comes in screen coordinates and the result goes back in them.
// Without one, both are image coordinates. The return value is the raw score, while the user sees
// it as text in the status bar.
double Image::FindMatch(PointI& best, const RectMap* mapping, const Rect& templateRect) {
    const Rect r = Normalised(mapping ? mapping->ScreenRectToImage(templateRect) : templateRect);
    // The answer when no search can run is the template's own corner. It is set in image
    // coordinates because the conversion to the screen further down applies to this case too.
    best = {r.left, r.top};
    MatchResult result;
    if (!r.IsEmpty() && HasPixels()) {
        BusyCursorScope busy;
        result = ws::FindMatch(View(), colour, r.left, r.top, r.right, r.bottom,
                               [](int percent) { ImageHost().ShowStatusProgress(percent, kSearchingText); });
        best = {result.x, result.y};
    }
    // Done after the search, which works in image coordinates throughout.
    if (mapping) best = mapping->ImageToScreen(best.x, best.y);
    char text[64];
    // A score of 0.873 reads "Match 87.3%". Scores from 0 down to just above -1 are called poor,
    // and -1 or less means no match.
    if (result.score > 0)
        std::snprintf(text, sizeof text, "Match %.1f%%", result.score * 100);
    else
        std::snprintf(text, sizeof text, "%s", result.score > -1 ? "Poor match" : "No match");
    ImageHost().ShowStatusProgress(0, text);
    return result.score;
}

// Scores one position against a template the caller has already prepared, including its mean. The
// samples must hold width * height values row after row; they are copied into the template, so the
// caller's array is only needed during the call.
double Image::MatchScore(const double* samples, int width, int height, double mean, int x, int y) const {
    if (!samples || width <= 0 || height <= 0) return kInvalidCandidate;
    MatchTemplate t;
    t.samples.assign(samples, samples + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    t.width = width;
    t.height = height;
    t.mean = mean;
    return ws::MatchScore(View(), colour, t, x, y);
}

// Returns the area in physical units, a negated pixel count without a plane, or the bare count
// with countOnly. For 250 accepted pixels and no plane that is -250, or 250 with countOnly. Zero
// means that nothing could be measured or nothing was accepted.
double Image::GetRegionStatistics(const Rect& rect, bool screen, int shapeKind, const std::uint8_t* mask,
                                  PixelMeasure measure, void* context, int mode, bool countOnly,
                                  RegionStatistics& stats) const {
    const Rect r = Normalised(screen ? map.ScreenRectToImage(rect) : rect);
    // A null measure selects the gray value of this image, and any context passed along with it is
    // replaced. The cast is needed because the context is a plain void pointer.
    if (!measure) {
        measure = &Image::GrayValueMeasure;
        context = const_cast<Image*>(this);
    }
    if (!HasPixels() ||
        !MeasureRegion(columns, rows, r.left, r.top, r.right, r.bottom, shapeKind, mask, measure, context, mode,
                       countOnly, stats))
        return 0;
    ToMillimetres(plane, stats);
    return AreaOf(plane, stats.count, countOnly);
}

// The gray-value form of GetRegionStatistics, with the extremes rounded to whole values. When no
// pixel was accepted both are 0, which looks like a real minimum of 0, so stats.count must be
// checked to tell them apart.
double Image::GetRectStatistics(const Rect& rect, bool screen, int shapeKind, const std::uint8_t* mask,
                                RegionStatistics& stats, int& minOut, int& maxOut) const {
    const double area = GetRegionStatistics(rect, screen, shapeKind, mask, nullptr, nullptr, 0, false, stats);
    minOut = stats.count > 0 ? static_cast<int>(std::lround(stats.min)) : 0;
    maxOut = stats.count > 0 ? static_cast<int>(std::lround(stats.max)) : 0;
    return area;
}

void Image::GetImageStatistics(int& minOut, int& maxOut) const {
    RegionStatistics stats;
    GetRectStatistics(Rect{0, 0, columns, rows}, false, kShapeRectangle, nullptr, stats, minOut, maxOut);
}

// Pixels and geometry may come from different images. Mode 0, or a null pixelImage, measures
// planeImage itself; other modes measure pixelImage. Millimetres and area come from planeImage's
// plane in either case, so the curve's coordinates must fit both images.
double Image::GetCurveStatistics(DModule_Curve& shapeCurve, const Image& planeImage, const Image* pixelImage, int mode,
                                 PixelMeasure measure, void* context, RegionStatistics& stats) {
    const Image& measured = mode == 0 || !pixelImage ? planeImage : *pixelImage;
    if (!measure) {
        measure = &Image::GrayValueMeasure;
        context = const_cast<Image*>(&measured);
    }
    // Cleared before the first early return, so a caller never sees figures of an earlier curve.
    stats = RegionStatistics{};
    if (!measured.HasPixels()) return 0;
    ByteMask mask;
    const std::uint8_t* cells = nullptr;
    int shapeKind = kShapeRectangle;
    Rect r;
    if (shapeCurve.kind == kPolygonKind && shapeCurve.points.Count() >= 3) {
        if (!shapeCurve.points.ToMask(mask, true, false) || !mask.Cells()) return 0;
        // The cells belong to the local mask, which therefore has to live until MeasureRegion is
        // done.
        cells = mask.Cells();
        shapeKind = kShapeMask;
        // The mask's rows are its width: the rectangle is one narrower.
        const int left = static_cast<int>(mask.XMin()), top = static_cast<int>(mask.YMin());
        r = Rect{left, top, left + mask.Width() - 1, top + mask.Height()};
    } else {
        Point2D min, max;
        shapeCurve.GetBounds(min, max);
        r = Normalised(Rect{static_cast<int>(std::lround(min.x)), static_cast<int>(std::lround(min.y)),
                            static_cast<int>(std::lround(max.x)), static_cast<int>(std::lround(max.y))});
        if (shapeCurve.kind == kEllipseKind) shapeKind = kShapeEllipse;
    }
    if (!MeasureRegion(measured.columns, measured.rows, r.left, r.top, r.right, r.bottom, shapeKind, cells, measure,
                       context, mode, false, stats))
        return 0;
    ToMillimetres(planeImage.plane, stats);
    return AreaOf(planeImage.plane, stats.count, false);
}

// Measures the same region twice, once for each density range, and gives the first range's share
// of both. Areas of 30 and 10 give a total of 40 and a percentage of 75.
double Image::GetRangeFraction(const Rect& rect, bool screen, int shapeKind, const std::uint8_t* mask,
                               PixelMeasure measure, void* context, double& percentage, double& mean,
                               double& total) const {
    percentage = mean = total = 0;
    RegionStatistics first, ramp;
    const double a = GetRegionStatistics(rect, screen, shapeKind, mask, measure, context, kFirstRangeMode, false, first);
    const double b = GetRegionStatistics(rect, screen, shapeKind, mask, measure, context, kRampRangeMode, false, ramp);
    // Without plane geometry the areas are negative, so the function returns 0 with all outputs at
    // 0. The test on the sum also prevents a division by zero when neither range accepts a pixel.
    if (a < 0 || b < 0 || a + b <= 0) return 0;
    total = a + b;
    percentage = a * 100 / total;
    mean = ramp.mean;
    return total;
}

double Image::GetMeanGray() const { return MeanOfEverySecondPixel(View(), colour); }

// Mean and variance are cut to whole numbers, not rounded: 12.9 becomes 12. The return value is
// the number of samples behind them.
int Image::GetGridStatistics(int width, int height, int& mean, int& variance) const {
    const GridStatistics g = MeasureGrid(View(), colour, width, height);
    mean = static_cast<int>(g.mean);
    variance = static_cast<int>(g.variance);
    return g.count;
}

double Image::GetScreenDistance(const PointI& a, const PointI& b) const {
    // Screen pixels per image pixel, taken from the widths alone and used for both axes. The small
    // constant keeps the division defined when the image width is 0. With 1000 screen pixels
    // showing 500 image pixels the ratio is about 2, so 100 screen pixels count as 50.
    const double s = (map.screen.Width() + 0.0001) / (map.image.Width() + 0.0001);
    if (s <= 0) return -1;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const Point2D mm = plane.PixelToMillimetres(dx, dy);
    const double length = std::hypot(mm.x, mm.y) / s;
    return plane.IsPresent() ? length : -length;
}

// Adds up the segments of an open line; the last point is not joined to the first. Points (0,0),
// (3,4) and (3,10) give 5 + 6 = 11, returned as -11 without a plane. Each segment is converted
// before its length is taken, since pixel spacing may differ between the axes.
double Image::GetPolylineLength(const Point2D* points, int count) const {
    if (!points || count < 2) return 0;
    double length = 0;
    for (int i = 1; i < count; ++i) {
        const Point2D mm = plane.PixelToMillimetres(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
        length += std::hypot(mm.x, mm.y);
    }
    return plane.IsPresent() ? length : -length;
}

}  // namespace ws
