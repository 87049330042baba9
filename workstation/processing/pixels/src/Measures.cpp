/*
 * Measures grey values: it finds the place in an image most like a given rectangle, and gathers
 * statistics over regions and grids. The search copies the rectangle's grey values once, then
 * scores candidate positions against that copy, with a cheap comparison of means ahead of the
 * costly correlation. The region statistics read pixels through a callback, so the same loop
 * serves other measures than plain grey. Nothing is kept between calls.
 */
#include "ws/pixels/Measures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ws {
namespace {

// Samples per template side in the correlation; the mean takes every
// second of them.
constexpr int kScoreSamples = 30;
// Candidate steps per template side.
constexpr int kSearchSteps = 32;
// Candidates keep this far from the image's edges.
constexpr int kSearchMargin = 5;
// A candidate mean further than this share from the template's is no match.
constexpr double kMeanTolerance = 0.1;

}  // namespace

// An empty rectangle returns no samples, which MatchScore answers with kInvalidCandidate.
MatchTemplate TakeTemplate(const ConstPixelView& v, bool colour, int left, int top, int right, int bottom) {
    MatchTemplate t;
    t.width = right - left;
    t.height = bottom - top;
    if (t.width <= 0 || t.height <= 0) return t;
    t.samples.resize(static_cast<std::size_t>(t.width) * static_cast<std::size_t>(t.height));
    double sum = 0;
    for (int i = 0; i < t.width; ++i)
        for (int j = 0; j < t.height; ++j) {
            const int x = left + i, y = top + j;
            const bool inside = x >= 0 && y >= 0 && x < v.width && y < v.height;
            // GreyAt repeats the last column and row past the right and bottom edges, so the zeros
            // outside the image need this test of their own.
            const double g = inside ? GreyAt(v, colour, x, y) : 0.0;
            t.samples[static_cast<std::size_t>(i) * t.height + j] = g;
            sum += g;
        }
    t.mean = sum / static_cast<double>(t.samples.size());
    return t;
}

double MatchScore(const ConstPixelView& v, bool colour, const MatchTemplate& t, int x, int y) {
    const int w = t.width, h = t.height;
    if (t.samples.empty() || w <= 0 || h <= 0 || x < 0 || y < 0 || x + w >= v.width || y + h >= v.height)
        return kInvalidCandidate;
    // The candidate's mean, on a grid twice as coarse as the correlation's.
    const int meanStepX = std::max(1, 2 * (w / kScoreSamples)), meanStepY = std::max(1, 2 * (h / kScoreSamples));
    double sum = 0;
    int n = 0;
    for (int i = 0; i < w; i += meanStepX)
        for (int j = 0; j < h; j += meanStepY, ++n) sum += GreyAt(v, colour, x + i, y + j);
    if (n == 0) return kInvalidCandidate;
    const double m = std::round(sum / n);
    // The tolerance is taken from the larger mean: against a template mean of 100, a candidate
    // mean of 89 differs by 11, more than 10, and is rejected, while 91 passes on to the
    // correlation.
    if (std::abs(m - t.mean) > kMeanTolerance * std::max(m, t.mean)) return kNoMatchScore;
    // Weighted correlation, the weight falling off from the centre.
    const int stepX = std::max(1, w / kScoreSamples), stepY = std::max(1, h / kScoreSamples);
    // The weight is 1 / base at the centre and about a third of that in the corners: for 64 x 64,
    // 1/32 against 1/96. It enters both factors of each product, so a corner counts about a ninth
    // as much as the centre.
    const double base = (w + h) / 4.0;
    double ab = 0, aa = 0, bb = 0;
    bool centreChecked = false;
    for (int i = 0; i < w; i += stepX) {
        const int u = i - w / 2;
        // This runs once, at the last sampled column not past the centre, before that column is
        // added. With w = 64 and a step of 2 that is column 32, and ab then holds columns 0 to 30.
        if (!centreChecked && u > -stepX) {
            // Half the template already anti-correlates: not worth finishing.
            centreChecked = true;
            if (ab < 0) return kInvalidCandidate;
        }
        const double* column = &t.samples[static_cast<std::size_t>(i) * h];
        for (int j = 0; j < h; j += stepY) {
            const int dv = j - h / 2;
            const double f = 1.0 / (std::abs(u) + std::abs(dv) + base);
            const double a = f * (column[j] - t.mean);
            const double b = f * (GreyAt(v, colour, x + i, y + j) - m);
            ab += a * b;
            aa += a * a;
            bb += b * b;
        }
    }
    // A flat template or candidate has nothing to correlate.
    if (aa <= 0 || bb <= 0) return kNoMatchScore;
    return ab / std::sqrt(aa * bb);
}

MatchResult FindMatch(const ConstPixelView& v, bool colour, int left, int top, int right, int bottom,
                      const ProgressFn& progress) {
    MatchResult best;
    best.x = left;
    best.y = top;
    const int w = right - left, h = bottom - top;
    if (w <= 0 || h <= 0 || v.Empty()) return best;
    const MatchTemplate t = TakeTemplate(v, colour, left, top, right, bottom);
    if (progress) progress(5), progress(10);
    const int sx = std::max(1, w / kSearchSteps), sy = std::max(1, h / kSearchSteps);
    // The sum of the steps only wins for tiny templates: 1 x 1 gives 2 instead of 1. For 64 x 48
    // the limit is 56, so a candidate 56 away is skipped and one 57 away is scored.
    const int nearest = std::max(sx + sy, (w + h) / 2);
    int column = 0;
    // When the image is too small for the template plus both margins, the loops never run and the
    // template's own corner comes back with kNoMatchScore.
    for (int x = kSearchMargin; x < v.width - w - kSearchMargin; x += sx, ++column) {
        if (progress && column % 10 == 0) progress(static_cast<int>(10 + static_cast<long long>(x) * 89 / v.width));
        for (int y = kSearchMargin; y < v.height - h - kSearchMargin; y += sy) {
            if (std::abs(x - left) + std::abs(y - top) <= nearest) continue;
            const double score = MatchScore(v, colour, t, x, y);
            // best.score starts at kNoMatchScore and only rises, so a candidate without a match
            // never displaces the template's corner.
            if (score == kInvalidCandidate || score <= best.score) continue;
            best = {score, x, y};
        }
    }
    return best;
}

// Without a source each pixel measures 0, which MeasureRegion still counts, since it leaves out
// only negative values.
double GreyMeasure(int column, int row, void* context, int /*mode*/) {
    const auto* source = static_cast<const GreySource*>(context);
    return source ? GreyAt(source->view, source->colour, column, row) : 0.0;
}

bool MeasureRegion(int width, int height, int left, int top, int right, int bottom, int shape,
                   const std::uint8_t* mask, PixelMeasure measure, void* context, int mode, bool countOnly,
                   RegionStatistics& stats) {
    stats = RegionStatistics{};
    const int cl = std::max(left, 0), ct = std::max(top, 0);
    const int cr = std::min(right, width), cb = std::min(bottom, height);
    if (cr <= cl || cb <= ct || !measure) return false;
    // Radii and centre come from the unclipped rectangle, so an ellipse partly off the image keeps
    // its shape. Columns 0 to 3 (right = 4) give radius 2 and centre 2, which puts column 0
    // exactly on the rim. The test above ensures both radii are positive.
    const double rx = (right - left) / 2.0, ry = (bottom - top) / 2.0;
    const int cx = (left + right) / 2, cy = (top + bottom) / 2;
    // Mask offsets also count from the unclipped corner: with left = 10 and right = 20 a row has
    // 11 bytes, and the pixel 2 columns and 3 rows in reads byte 3 * 11 + 2 = 35.
    const std::size_t maskRow = static_cast<std::size_t>(right - left) + 1;
    const bool useMask = shape == kShapeMask && mask;
    double sum = 0, squares = 0;
    for (int row = ct; row < cb; ++row)
        for (int col = cl; col < cr; ++col) {
            if (shape == kShapeEllipse) {
                const double dx = (col - cx) / rx, dy = (row - cy) / ry;
                if (dx * dx + dy * dy > 1.0) continue;
            } else if (useMask && !mask[static_cast<std::size_t>(row - top) * maskRow + static_cast<std::size_t>(col - left)]) {
                continue;
            }
            const double m = measure(col, row, context, mode);
            // Left-out pixels do not enter the count either, so it can be 0 although the function
            // returns true; min and max then keep their starting values, as they do under
            // countOnly.
            if (m < 0) continue;
            ++stats.count;
            if (countOnly) continue;
            stats.min = std::min(stats.min, m);
            stats.max = std::max(stats.max, m);
            sum += m;
            squares += m * m;
        }
    if (stats.count > 0 && !countOnly) {
        stats.mean = sum / stats.count;
        // Mean of the squares less the square of the mean, over the full count: 2 and 4 give 10 -
        // 9 = 1.
        stats.variance = squares / stats.count - stats.mean * stats.mean;
    }
    stats.width = cr - cl;
    stats.height = cb - ct;
    return true;
}

GridStatistics MeasureGrid(const ConstPixelView& v, bool colour, int width, int height) {
    GridStatistics g;
    // The step comes from the width asked for, before clipping, and serves both directions: 512
    // gives 51. The clipping then stops GreyAt from repeating edge pixels into the sums.
    const int step = std::max(1, width / 10);
    width = std::min(width, v.width);
    height = std::min(height, v.height);
    std::int64_t sum = 0, squares = 0;
    for (int y = 0; y < height; y += step)
        for (int x = 0; x < width; x += step) {
            const std::int64_t value = GreyAt(v, colour, x, y);
            sum += value;
            squares += value * value;
            ++g.count;
        }
    if (g.count > 0) {
        // Both divisions drop the fraction: grey values 1 and 2 give mean 1 and variance 2 - 1 =
        // 1.
        g.mean = sum / g.count;
        g.variance = squares / g.count - g.mean * g.mean;
    }
    return g;
}

double MeanOfEverySecondPixel(const ConstPixelView& v, bool colour) {
    if (v.Empty()) return 0;
    const std::size_t total = static_cast<std::size_t>(v.width) * static_cast<std::size_t>(v.height);
    double sum = 0;
    std::size_t n = 0;
    // k counts pixels, not bytes, so row padding is never read. With an odd width the columns
    // alternate: width 5 takes 0, 2, 4 in the first row and 1, 3 in the second.
    for (std::size_t k = 0; k < total; k += 2, ++n)
        sum += GreyAt(v, colour, static_cast<int>(k % static_cast<std::size_t>(v.width)),
                      static_cast<int>(k / static_cast<std::size_t>(v.width)));
    return sum / static_cast<double>(n);
}

}  // namespace ws
