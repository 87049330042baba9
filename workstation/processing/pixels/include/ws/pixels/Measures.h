#pragma once
// Measures on grey values (colour pixels as the mean of their three bytes):
// the search for a template elsewhere in the same image, statistics of the
// pixels of a rectangle, an ellipse or a mask under a pixel measure, grid
// statistics and the mean of every second pixel.

#include "ws/pixels/PixelView.h"

#include <cstdint>
#include <vector>

namespace ws {

// Scores of the template match.
inline constexpr double kNoMatchScore = -1.0;      // means too far apart, flat samples, or nothing better
inline constexpr double kInvalidCandidate = -1313.0;  // outside the image, or anti-correlated at the centre

// The template's grey values, column by column (values outside the image
// count 0), and their mean.
struct MatchTemplate {
    std::vector<double> samples;  // samples[column * height + row]
    int width = 0;
    int height = 0;
    double mean = 0;
};
MatchTemplate TakeTemplate(const ConstPixelView& v, bool colour, int left, int top, int right, int bottom);

// The weighted normalised correlation of the template with the candidate
// whose top-left corner is (x, y), sampled about 30 times a side: -1313 for
// a candidate reaching the image's edge, a missing template or no samples;
// -1 when the candidate's mean is more than 10 % away from the template's,
// or when either is flat (nothing to correlate); else -1..1.
double MatchScore(const ConstPixelView& v, bool colour, const MatchTemplate& t, int x, int y);

struct MatchResult {
    double score = kNoMatchScore;
    int x = 0;  // best position (the template's own corner when none)
    int y = 0;
};
// The best-scoring candidate on a grid of about 32 steps per template side,
// 5 pixels inside the image, never within (w + h) / 2 (Manhattan) of the
// template itself; the first of equal scores wins. Progress: 5 and 10 after
// the template is taken, then 10 + 89 x column / width every tenth column.
MatchResult FindMatch(const ConstPixelView& v, bool colour, int left, int top, int right, int bottom,
                      const ProgressFn& progress = {});

// A pixel's measure under the statistics: negative leaves the pixel out.
using PixelMeasure = double (*)(int column, int row, void* context, int mode);
// The default measure: context is a GreySource.
struct GreySource {
    ConstPixelView view;
    bool colour = false;
};
double GreyMeasure(int column, int row, void* context, int mode);

// Region shapes.
inline constexpr int kShapeRectangle = 2;
inline constexpr int kShapeEllipse = 3;
inline constexpr int kShapeMask = 4;

struct RegionStatistics {
    double mean = 0;
    double min = 1e40;
    double max = -1e40;
    double variance = 0;
    int count = 0;
    double width = 0;   // the clipped rectangle's sides, in pixels here
    double height = 0;
};
// The pixels with left <= column < right and top <= row < bottom inside an
// image of width x height; shape 3 those inside the inscribed ellipse
// ((dx / rx)^2 + (dy / ry)^2 <= 1 about the rectangle's integer centre),
// shape 4 those whose mask byte is non-zero (rows of (right - left + 1)
// bytes over the unclipped rectangle; no mask: the rectangle). False when
// the rectangle misses the image. countOnly skips the sums.
bool MeasureRegion(int width, int height, int left, int top, int right, int bottom, int shape,
                   const std::uint8_t* mask, PixelMeasure measure, void* context, int mode, bool countOnly,
                   RegionStatistics& stats);

struct GridStatistics {
    int count = 0;
    std::int64_t mean = 0;
    std::int64_t variance = 0;
};
// Grey values on a grid of step width / 10 (at least 1) over width x height,
// integer mean and variance.
GridStatistics MeasureGrid(const ConstPixelView& v, bool colour, int width, int height);

// The mean grey of pixels 0, 2, 4, ... in storage order; 0 for no pixels.
double MeanOfEverySecondPixel(const ConstPixelView& v, bool colour);

}  // namespace ws
