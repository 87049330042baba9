#pragma once
// Numeric helpers of image processing, perfusion analysis and measurement:
// matrices of doubles (inversion, a Tikhonov-regularised least-squares
// operator, the deconvolution of perfusion curves, a linear solver), a 2-D
// convolution, the bicubic resampler of grey images, image moments, colour
// blending, measures of sampled curves and a line detector.
//
// A matrix is an array of row pointers (element (r, c) = m[r][c]) made by
// AllocMatrix and freed by FreeMatrix. A curve is an array of (x, y) points
// in increasing x (time). Colours are 0x00BBGGRR.
//
// State: the deconvolution keeps its last matrix and the resampler its
// kernel table, both process-wide and guarded, so any thread may call.

#include "ws/foundation/Point2D.h"

#include <cstdint>

namespace ws {

// rows x columns zeros; null when a size is 0 or less or memory is short.
double** AllocMatrix(int rows, int columns);
// Nothing for a null matrix or a size of 0 or less.
void FreeMatrix(double** matrix, int rows, int columns);

// In place, Gauss-Jordan with partial pivoting; false (matrix unchanged) for
// a null matrix, n outside 1..1000 or a pivot below 1e-40.
bool InvertMatrix(double** a, int n);
// (AᵀA + P)⁻¹ Aᵀ as a new n x n matrix: kind 0 P = 100 I, kind 1 P = 100 DᵀD
// (D the first difference), other kinds P = 0. Null when AᵀA + P is singular.
double** RegularisedInverse(double** a, int n, int kind);
// The regularised inverse (first-difference penalty) of the lower-triangular
// convolution matrix of the input curve p; null for a null curve or n <= 0.
double** DeconvolutionMatrix(const double* p, int n);
// The residue function of a tissue curve against an input curve: its
// maximum (flow) and its sum over its maximum (mean transit time, in
// samples). False for null curves, n <= 3, or a residue whose maximum or
// sum is not positive. n is cut to 299.
bool DeconvolveCurve(const Point2D* tissue, const double* input, int n, double* flow, double* transit);
// A x = b by Gauss-Jordan with partial pivoting; x is left in b, A is
// overwritten. A singular direction gives 0.
bool SolveLinearSystem(double** a, double* b, int n);

// dst = src convolved with a (2r+1) x (2r+1) kernel; pixels within r of an
// edge copy the nearest computed pixel. Images of w x h doubles, row-major.
// An image too small for the kernel is copied unfiltered.
void Convolve2D(const double* src, const double* kernel, double* dst, int w, int h, int r);

// Pixel kinds of ResampleImage.
inline constexpr int kPixels8 = 1;
inline constexpr int kPixels16 = 2;
// Scales a grey image (pixel kind 1: 8-bit, 2: 16-bit) from the source
// origin (x0, y0) into a destination of its own size by cubic convolution
// (Keys' kernel, a = -0.5) in fixed point: 14-bit steps, 7-bit fractions;
// the outer rows and columns bilinearly. Nothing unless both buffers are
// given and all sizes are 1..32000.
void ResampleImage(const void* src, int kind, int srcWidth, int srcHeight, void* dst, int dstWidth,
                   int dstHeight, int x0, int y0);

struct ImageMoments {
    double mass = 0;
    double meanI = 0;  // mean of the first (pointer) index
    double meanJ = 0;  // mean of the second index
    double varianceI = 0;
    double covariance = 0;
    double varianceJ = 0;
    double min = 0;
    double max = 0;
};
// Over v[i][j], i = 0..n-1, j = 0..m-1; with invert the values max - v.
void ComputeImageMoments(const double* const* v, ImageMoments& moments, int m, int n, bool invert);

// Per channel trunc(w1 c1 + 0.5 + w2 c2), clamped to 0..255.
std::uint32_t BlendColors(std::uint32_t c1, double w1, std::uint32_t c2, double w2);

// The first point with the largest y; 0 for a null curve or n < 2.
int FindPeakIndex(const Point2D* curve, int n);
// The x of the vertex of the parabola through the peak and its neighbours;
// -1 for a null curve or n < 2, 0 for a peak at index 0, n - 1 for one at
// the last index. A negative peak index asks FindPeakIndex.
double FindPeakPosition(const Point2D* curve, int n, int peak);
// The largest slope: of 3-point least-squares fits above 9 points, of the
// segments otherwise; 0 when none is valid.
double FindMaxSlope(const Point2D* curve, int n);
// Trapezoidal integral of y (with moment of x y) from index first to last.
double CurveArea(const Point2D* curve, int n, int first, int last, bool moment);
// The first moment of the curve over its area; 0 for an area <= 1e-10.
double CurveMeanTime(const Point2D* curve, int n);
// 1 inside [a, b]; outside, the interval's length over the distance-
// weighted span (how near v is to the interval).
double IntervalRatio(double v, double a, double b);

// Finds short straight ridges and valleys of values in lo..hi and replaces
// the image (rows x columns, row-major) by minus their smoothed contrast
// where a line passed and 0 elsewhere; with ellipse only starting inside
// the inscribed ellipse. Returns 0.0.
double DetectLines(std::int32_t* v, int rows, int columns, bool ellipse, int lo, int hi);

}  // namespace ws
