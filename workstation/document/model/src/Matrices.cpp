// Matrices of doubles, the regularised least-squares operator and the
// deconvolution of perfusion curves built on it.

#include "ws/model/Numeric.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace ws {
namespace {

// Absolute limit on a pivot's magnitude, not scaled to the size of the matrix entries.
constexpr double kSingular = 1e-40;
// At this order the workspace of InvertMatrix is 1000 x 2000 doubles, about 16 MB.
constexpr int kLargestInverse = 1000;
// Weight of the regularising penalty.
constexpr double kPenalty = 100.0;
// Longest curve the deconvolution takes.
constexpr int kLongestCurve = 299;

// The last deconvolution matrix with the input curve it was made from.
struct DeconvolutionCache {
    // With no matrix kept the pointer is null, and FreeMatrix then does nothing.
    ~DeconvolutionCache() { FreeMatrix(matrix, n, n); }
    std::mutex lock;
    std::vector<double> input;
    double** matrix = nullptr;
    int n = 0;
};

DeconvolutionCache& Cache() {
    // One cache serves the whole process; the language makes its first construction thread-safe,
    // later use needs the lock.
    static DeconvolutionCache cache;
    return cache;
}

// The rows made so far and the row array.
void FreeRows(double** matrix, int rows) {
    for (int r = 0; r < rows; ++r) delete[] matrix[r];
    delete[] matrix;
}

}  // namespace

double** AllocMatrix(int rows, int columns) {
    if (rows <= 0 || columns <= 0) return nullptr;
    auto** m = new (std::nothrow) double*[static_cast<std::size_t>(rows)];
    if (!m) return nullptr;
    for (int r = 0; r < rows; ++r) {
        // The trailing () zeroes the row. DeconvolutionMatrix relies on it, since it writes only
        // the lower triangle.
        m[r] = new (std::nothrow) double[static_cast<std::size_t>(columns)]();
        if (!m[r]) {
            // Row r failed, so only rows 0 to r - 1 exist to be freed.
            FreeRows(m, r);
            return nullptr;
        }
    }
    return m;
}

// The row count must be the one given to AllocMatrix, as each row is a separate array; columns is
// only checked for range.
void FreeMatrix(double** matrix, int rows, int columns) {
    if (!matrix || rows <= 0 || columns <= 0) return;
    FreeRows(matrix, rows);
}

// Gauss-Jordan elimination on the matrix with the identity to its right; once the left half is the
// identity, the right half is the inverse. The work is done on a copy, so a keeps its values when
// the result is false.
bool InvertMatrix(double** a, int n) {
    if (!a || n < 1 || n > kLargestInverse) return false;
    if (n == 1) {
        if (std::fabs(a[0][0]) < kSingular) return false;
        a[0][0] = 1.0 / a[0][0];
        return true;
    }
    const int width = 2 * n;
    std::vector<std::vector<double>> w(static_cast<std::size_t>(n), std::vector<double>(width, 0.0));
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) w[r][c] = a[r][c];
        w[r][n + r] = 1.0;
    }
    for (int i = 0; i < n; ++i) {
        int pivot = i;
        // The largest entry left in the column becomes the pivot, which limits rounding error and
        // avoids dividing by a zero on the diagonal.
        for (int j = i + 1; j < n; ++j)
            if (std::fabs(w[j][i]) > std::fabs(w[pivot][i])) pivot = j;
        if (std::fabs(w[pivot][i]) < kSingular) return false;
        std::swap(w[i], w[pivot]);
        const double p = w[i][i];
        for (double& x : w[i]) x /= p;
        for (int k = 0; k < n; ++k) {
            if (k == i) continue;
            // The factor is read before the loop, which overwrites w[k][i] itself.
            const double f = w[k][i];
            if (f == 0.0) continue;
            for (int c = 0; c < width; ++c) w[k][c] -= f * w[i][c];
        }
    }
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) a[r][c] = w[r][n + c];
    return true;
}

// Builds (A^T A + penalty)^-1 A^T, the matrix that turns a measured vector into its regularised
// least-squares solution. Kind 0 penalises large values, kind 1 differences between neighbours,
// and other kinds add nothing. The caller frees the result with FreeMatrix.
double** RegularisedInverse(double** a, int n, int kind) {
    if (!a || n <= 0) return nullptr;
    double** r = AllocMatrix(n, n);
    if (!r) return nullptr;
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k) {
            double sum = 0;
            for (int l = 0; l < n; ++l) sum += a[l][j] * a[l][k];
            r[j][k] = sum;
        }
    if (kind == 0) {
        for (int j = 0; j < n; ++j) r[j][j] += kPenalty;
    } else if (kind == 1) {
        for (int j = 0; j < n; ++j) {
            // For n = 3 the added rows are (100, -100, 0), (-100, 200, -100) and (0, -100, 100).
            // Each sums to 0, so a constant solution costs nothing.
            r[j][j] += (j == 0 || j == n - 1) ? kPenalty : 2 * kPenalty;
            if (j + 1 < n) {
                r[j][j + 1] -= kPenalty;
                r[j + 1][j] -= kPenalty;
            }
        }
    }
    if (!InvertMatrix(r, n)) {
        FreeMatrix(r, n, n);
        return nullptr;
    }
    double** result = AllocMatrix(n, n);
    if (result) {
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                double sum = 0;
                // Indexing a[k][i] rather than a[i][k] multiplies by the transpose without
                // building it.
                for (int i = 0; i < n; ++i) sum += r[j][i] * a[k][i];
                result[j][k] = sum;
            }
    }
    FreeMatrix(r, n, n);
    return result;
}

double** DeconvolutionMatrix(const double* p, int n) {
    if (!p || n <= 0) return nullptr;
    double** s = AllocMatrix(n, n);
    if (!s) return nullptr;
    // Each row is the input curve delayed by one more sample, so multiplying by s convolves with
    // it. For n = 3 the rows are (p0, 0, 0), (p1, p0, 0) and (p2, p1, p0).
    for (int i = 0; i < n; ++i)
        for (int k = 0; k <= i; ++k) s[i][k] = p[i - k];
    double** m = RegularisedInverse(s, n, 1);
    FreeMatrix(s, n, n);
    return m;
}

// Multiplies the tissue curve by the cached matrix; the peak of the result is the flow, and its
// sum over its peak is the transit, counted in samples. Curves of 3 points or fewer are refused
// with the outputs untouched; later failures leave flow at -1 and transit at 0.
bool DeconvolveCurve(const Point2D* tissue, const double* input, int n, double* flow, double* transit) {
    if (!tissue || !input || n <= 3) return false;
    n = std::min(n, kLongestCurve);
    if (transit) *transit = 0;
    if (flow) *flow = -1.0;

    // The matrix is kept for the next curve against the same input, which
    // is how a perfusion map deconvolves pixel after pixel. It is reused
    // only when every input value matches: a curve that differs anywhere
    // deconvolves against a matrix of its own.
    DeconvolutionCache& cache = Cache();
    // Held to the end, because the matrix is still read in the loops below and another thread
    // could replace it.
    std::lock_guard<std::mutex> guard(cache.lock);
    const bool same = cache.matrix && cache.n == n &&
                      std::equal(input, input + n, cache.input.begin(), cache.input.end());
    if (!same) {
        FreeMatrix(cache.matrix, cache.n, cache.n);
        cache.matrix = DeconvolutionMatrix(input, n);
        // After a failed build n is 0 and the input empty, so the next call builds afresh.
        cache.n = cache.matrix ? n : 0;
        cache.input.assign(input, input + (cache.matrix ? n : 0));
        if (!cache.matrix) return false;
    }
    double max = 0, sum = 0;
    for (int i = 0; i < n; ++i) {
        double r = 0;
        for (int k = 0; k < n; ++k) r += cache.matrix[i][k] * tissue[k].y;
        // The first value seeds the maximum, so an all-negative result gives a negative peak and
        // is rejected below.
        if (i == 0 || r > max) max = r;
        sum += r;
    }
    if (max <= 0 || sum <= 0) return false;
    // Values 4, 2, 1, 1 give a sum of 8 and a peak of 4, so transit 2 and flow 4.
    if (transit) *transit = sum / max;
    if (flow) *flow = max;
    return true;
}

// Solves a x = b by Gauss-Jordan elimination, leaving x in b and overwriting a. For n > 1 a column
// without a usable pivot does not make the result false.
bool SolveLinearSystem(double** a, double* b, int n) {
    if (!a || !b || n <= 0) return false;
    for (int r = 0; r < n; ++r)
        if (!a[r]) return false;
    if (n == 1) {
        if (std::fabs(a[0][0]) >= kSingular) {
            b[0] /= a[0][0];
            return true;
        }
        // With a zero coefficient, 0 * x = b holds only when b is zero too.
        const bool consistent = std::fabs(b[0]) < kSingular;
        b[0] = 0;
        return consistent;
    }
    for (int i = 0; i < n; ++i) {
        int pivot = i;
        for (int j = i + 1; j < n; ++j)
            if (std::fabs(a[j][i]) > std::fabs(a[pivot][i])) pivot = j;
        if (std::fabs(a[pivot][i]) < kSingular) {
            for (int r = 0; r < n; ++r) a[r][i] = 0;  // a singular direction gives 0
            continue;
        }
        // Contents, not row pointers: the caller's rows stay where they are.
        if (pivot != i) {
            std::swap_ranges(a[i], a[i] + n, a[pivot]);
            std::swap(b[i], b[pivot]);
        }
        for (int k = 0; k < n; ++k) {
            if (k == i) continue;
            const double e = -a[k][i] / a[i][i];
            // Columns before i are already 0 in the pivot row, and column i is cleared explicitly
            // below, so the update starts at i + 1.
            for (int c = i + 1; c < n; ++c) a[k][c] += e * a[i][c];
            b[k] += e * b[i];
            a[k][i] = 0;
        }
    }
    // A diagonal below the limit belongs to a column skipped above; testing it avoids a division
    // by zero.
    for (int j = 0; j < n; ++j) b[j] = std::fabs(a[j][j]) < kSingular ? 0.0 : b[j] / a[j][j];
    return true;
}

}  // namespace ws
