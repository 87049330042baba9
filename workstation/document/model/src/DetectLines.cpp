// The line detector: from every start pixel, straight walks in a search
// over directions find the longest run of pixels that stay a ridge (or a
// valley) against the pixels two to each side; the longest run of more than
// ten pixels is kept as a line with its smoothed contrast.

#include "ws/model/Numeric.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace ws {
namespace {

constexpr int kSmallestSide = 5;
constexpr int kLongestWalk = 100;
constexpr int kShortestLine = 10;  // a line is longer than this
constexpr int kLargestContrast = 500;
constexpr int kRefiningPasses = 3;

class LineDetector {
public:
    LineDetector(std::int32_t* v, int rows, int columns, bool ellipse, int lo, int hi)
        : v_(v), rows_(rows), columns_(columns), ellipse_(ellipse), lo_(lo), hi_(hi),
          mark_(Size(), 0), profile_(Size(), 0) {}

    void Run() {
        for (int r = 0; r < rows_; ++r)
            for (int c = 0; c < columns_; ++c)
                if (IsStart(r, c)) Search(r, c);
        for (std::size_t i = 0; i < Size(); ++i) v_[i] = -profile_[i];
    }

private:
    struct Walk {
        int length = 0;
        std::array<std::size_t, kLongestWalk + 1> at{};
        std::array<int, kLongestWalk + 1> contrast{};
    };

    std::size_t Size() const { return static_cast<std::size_t>(rows_) * static_cast<std::size_t>(columns_); }
    std::size_t Index(int r, int c) const {
        return static_cast<std::size_t>(r) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(c);
    }
    bool InWindow(std::int32_t value) const { return value >= lo_ && value <= hi_; }

    bool IsStart(int r, int c) const {
        const std::size_t i = Index(r, c);
        if (!InWindow(v_[i]) || mark_[i] != 0) return false;
        if (!ellipse_) return true;
        const double u = (2.0 * c - columns_) / columns_, w = (2.0 * r - rows_) / rows_;
        return u * u < 1 - w * w;
    }

    // The pixel of a real (row, column) position, truncated toward zero;
    // false outside the image.
    bool Pixel(double row, double column, std::size_t& index) const {
        const double tr = std::trunc(row), tc = std::trunc(column);
        if (!(tr >= 0 && tr < rows_ && tc >= 0 && tc < columns_)) return false;
        index = Index(static_cast<int>(tr), static_cast<int>(tc));
        return true;
    }

    // The walk from (r, c) along angle a (radians) into walk.
    void WalkAlong(int r, int c, double a, Walk& walk) const {
        const double ca = std::cos(a), sa = std::sin(a);
        int kind = 0;  // +1 ridge (maximum), -1 valley (minimum)
        int k = 0;
        bool contrastFailed = false;
        for (; k <= kLongestWalk; ++k) {
            const double row = r + 0.5 + k * ca, column = c + 0.5 + k * sa;
            std::size_t a2, b2, a1, b1, line;
            if (!Pixel(row - 2 * sa, column + 2 * ca, a2) || !InWindow(v_[a2])) break;
            if (!Pixel(row + 2 * sa, column - 2 * ca, b2) || !InWindow(v_[b2])) break;
            if (!Pixel(row, column, line) || !InWindow(v_[line])) break;
            if (!Pixel(row - sa, column + ca, a1) || !Pixel(row + sa, column - ca, b1)) break;
            // The pixels one to each side are not held to the window: sums in 64 bits.
            const long long mean1 = (static_cast<long long>(v_[a2]) + v_[a1] + 1) >> 1;
            const long long mean2 = (static_cast<long long>(v_[b2]) + v_[b1] + 1) >> 1;
            const long long p = v_[line];
            const bool maximum = p >= mean1 && p >= mean2;
            const bool minimum = p <= mean1 && p <= mean2 && (p < mean1 || p < mean2);
            const int here = maximum ? 1 : minimum ? -1 : 0;
            if (k == 0) kind = here;
            if (here == 0 || here != kind) break;
            const long long contrast = p - ((mean1 + mean2 + 1) >> 1);
            if (contrast < -kLargestContrast || contrast > kLargestContrast) {
                contrastFailed = true;
                break;
            }
            walk.at[static_cast<std::size_t>(k)] = line;
            walk.contrast[static_cast<std::size_t>(k)] = static_cast<int>(contrast);
        }
        walk.length = k > kLongestWalk ? kLongestWalk : (contrastFailed ? k - 1 : k);
    }

    // Tries one angle (degrees); a long enough walk longer than the start
    // pixel's mark becomes the best.
    void Try(int r, int c, double degrees, Walk& best, bool& found, double& bestAngle) {
        Walk walk;
        WalkAlong(r, c, degrees * std::numbers::pi / 180.0, walk);
        std::int16_t& mark = mark_[Index(r, c)];
        if (walk.length > kShortestLine && walk.length > mark) {
            mark = static_cast<std::int16_t>(walk.length);
            best = walk;
            bestAngle = degrees;
            found = true;
        }
    }

    void Search(int r, int c) {
        Walk best;
        bool found = false;
        double bestAngle = 0;
        double step = 2;
        for (double angle = -89; angle <= 90; angle += step) Try(r, c, angle, best, found, bestAngle);
        for (int pass = 0; pass < kRefiningPasses && found; ++pass) {
            step /= 2;
            const double centre = bestAngle;
            for (double angle = centre - step; angle <= centre + 1.01 * step; angle += step)
                Try(r, c, angle, best, found, bestAngle);
        }
        if (!found) return;
        Keep(r, c, best);
    }

    void Keep(int r, int c, const Walk& walk) {
        const int n = walk.length;
        std::vector<int> t(walk.contrast.begin(), walk.contrast.begin() + n), s(static_cast<std::size_t>(n));
        for (int pass = 0; pass < 2; ++pass) {
            s[0] = (t[0] + t[1] + 1) >> 1;
            s[n - 1] = (t[n - 2] + t[n - 1] + 1) >> 1;
            for (int i = 1; i < n - 1; ++i) s[i] = (t[i - 1] + 2 * t[i] + t[i + 1] + 2) >> 2;
            t.swap(s);
        }
        for (int i = 0; i < n; ++i) {
            mark_[walk.at[static_cast<std::size_t>(i)]] = static_cast<std::int16_t>(-n);
            profile_[walk.at[static_cast<std::size_t>(i)]] = static_cast<std::int16_t>(t[i]);
        }
        mark_[Index(r, c)] = static_cast<std::int16_t>(n);
    }

    std::int32_t* v_;
    int rows_, columns_;
    bool ellipse_;
    int lo_, hi_;
    std::vector<std::int16_t> mark_;
    std::vector<std::int16_t> profile_;
};

}  // namespace

double DetectLines(std::int32_t* v, int rows, int columns, bool ellipse, int lo, int hi) {
    if (!v || rows < kSmallestSide || columns < kSmallestSide) return 0.0;
    LineDetector(v, rows, columns, ellipse, lo, hi).Run();
    return 0.0;
}

}  // namespace ws
