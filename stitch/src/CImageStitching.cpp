#include "CImageStitching.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace mosaicor {

namespace {

constexpr int kSeamBins = 25;  // brightness bins across the seam

MarkerRecord Mirrored(const MarkerRecord& m, int width, int height) {
    MarkerRecord out = m;
    out.x = width - 1 - m.x;
    out.y = height - 1 - m.y;
    return out;
}

bool WindowInside(int col, int row, int size, int width, int height) {
    return col >= 0 && row >= 0 && col + size <= width && row + size <= height;
}

std::uint16_t WindowMax(const PlateView& p, int col, int row, int size) {
    std::uint16_t m = 0;
    for (int y = row; y < row + size; ++y)
        for (int x = col; x < col + size; ++x) m = std::max(m, p.at(x, y));
    return m;
}

}  // namespace

CImageStitching::CImageStitching(int height, int width, int pixelsPerMm, bool bandFlag)
    : height_(height), width_(width), geometry_(StitchGeometry::For(pixelsPerMm, bandFlag)) {}

bool CImageStitching::SizesFit() const {
    const StitchGeometry& g = geometry_;
    return g.pixelsPerMm > 0 && width_ > 0 && height_ > 0 && height_ >= g.bandHeight &&
           height_ >= g.seamAbove && g.bandHeight > g.templateSize &&
           width_ >= g.outerOffset + g.markerSize &&
           width_ - 2 * g.innerOffset >= kSeamBins;
}

std::int32_t CImageStitching::Stitch(const std::uint16_t* imageA, const std::uint16_t* imageB,
                                     std::uint16_t* output, std::int32_t& rows) const {
    if (!SizesFit()) return kFailed;
    ImageRecord a, b;
    a.plate = {imageA, width_, height_};
    b.plate = {imageB, width_, height_};
    if (!FindMarkers(a, b)) return kFailed;
    // The brighter plate is the upper one; on a tie B is.
    ImageRecord& first = BandMean(a) > BandMean(b) ? a : b;
    ImageRecord& second = &first == &a ? b : a;
    first.first = true;
    TurnIfNeeded(first);
    TurnIfNeeded(second);
    Offset left, right;
    if (!MeasureOffset(first, Corner::BottomLeft, second, Corner::TopLeft, left) ||
        !MeasureOffset(first, Corner::BottomRight, second, Corner::TopRight, right))
        return kFailed;
    // One pair of plates has one offset: the two marker pairs must agree on
    // it, or one of them is not the marker (a lead letter, a clip, dense
    // bone) or the plates are turned against each other. A join at their
    // mean would look right and be millimetres off; the caller keeps the
    // two plates apart instead.
    const int agree = std::max(2, geometry_.searchRadius / 2);
    if (std::abs(left.dx - right.dx) > agree || std::abs(left.dy - right.dy) > agree) return kFailed;
    return Compose(first, second, left, right, output, rows) ? 0 : kFailed;
}

// The first search of each plate is its top-left corner; what it finds
// decides where the other markers are looked for.
bool CImageStitching::FindMarkers(ImageRecord& a, ImageRecord& b) const {
    auto find = [&](ImageRecord& r, Corner c) {
        r.at(c) = FindMarker(r.plate, geometry_, c);
        return r.at(c).found;
    };
    const bool aTop = find(a, Corner::TopLeft);
    const bool bTop = find(b, Corner::TopLeft);
    a.markersAtTop = aTop;
    b.markersAtTop = bTop;
    if (aTop && bTop) return find(a, Corner::TopRight) & find(b, Corner::TopRight);
    if (aTop)
        return find(a, Corner::TopRight) & find(b, Corner::BottomLeft) &
               find(b, Corner::BottomRight);
    if (bTop)
        return find(b, Corner::TopRight) & find(a, Corner::BottomLeft) &
               find(a, Corner::BottomRight);
    return find(a, Corner::BottomLeft) & find(a, Corner::BottomRight) &
           find(b, Corner::BottomLeft) & find(b, Corner::BottomRight);
}

// Mean of the M rows around the marked end's markers, over the middle three
// quarters of the width.
double CImageStitching::BandMean(const ImageRecord& image) const {
    const int M = geometry_.markerSize;
    const MarkerRecord& m1 = image.markers[static_cast<int>(image.markersAtTop ? Corner::TopLeft : Corner::BottomLeft)];
    const MarkerRecord& m2 = image.markers[static_cast<int>(image.markersAtTop ? Corner::TopRight : Corner::BottomRight)];
    const int row0 = std::clamp((m1.y + m2.y) / 2 - M / 2, 0, height_ - M);
    const int col0 = width_ / 8, columns = width_ * 3 / 4;
    std::uint64_t sum = 0;
    for (int y = row0; y < row0 + M; ++y)
        for (int x = col0; x < col0 + columns; ++x) sum += image.plate.at(x, y);
    return static_cast<double>(sum) / (static_cast<double>(M) * columns);
}

// The upper plate must end with its markers, the lower start with them.
void CImageStitching::TurnIfNeeded(ImageRecord& image) const {
    if (image.first != image.markersAtTop) return;
    const std::size_t count = static_cast<std::size_t>(width_) * height_;
    image.turned.assign(image.plate.pixels, image.plate.pixels + count);
    std::reverse(image.turned.begin(), image.turned.end());
    image.plate.pixels = image.turned.data();
    const MarkerRecord tl = image.at(Corner::TopLeft), tr = image.at(Corner::TopRight);
    const MarkerRecord bl = image.at(Corner::BottomLeft), br = image.at(Corner::BottomRight);
    image.at(Corner::TopLeft) = Mirrored(br, width_, height_);
    image.at(Corner::TopRight) = Mirrored(bl, width_, height_);
    image.at(Corner::BottomLeft) = Mirrored(tr, width_, height_);
    image.at(Corner::BottomRight) = Mirrored(tl, width_, height_);
    image.markersAtTop = !image.markersAtTop;
}

// Shift of the lower plate's marker window against the upper's that best
// lines up their dark areas.
bool CImageStitching::MeasureOffset(const ImageRecord& upper, Corner upperCorner,
                                    const ImageRecord& lower, Corner lowerCorner,
                                    Offset& offset) const {
    const int e = geometry_.markerSize / 2, R = geometry_.searchRadius;
    const int size = 2 * e + 2 * R + 1;
    const MarkerRecord& m1 = upper.markers[static_cast<int>(upperCorner)];
    const MarkerRecord& m2 = lower.markers[static_cast<int>(lowerCorner)];
    const int c1 = m1.x - e - R, r1 = m1.y - e - R, c2 = m2.x - e - R, r2 = m2.y - e - R;
    if (!WindowInside(c1, r1, size, width_, height_) || !WindowInside(c2, r2, size, width_, height_))
        return false;
    const double h1 = WindowMax(upper.plate, c1, r1, size);
    const double h2 = WindowMax(lower.plate, c2, r2, size);
    if (h1 == 0.0 || h2 == 0.0) return false;  // a black window: 0/0 has no score
    bool have = false;
    double best = 0.0;
    Offset bestShift{0, 0};
    for (int dy = -R; dy <= R; ++dy) {
        for (int dx = -R; dx <= R; ++dx) {
            const int col = c2 + dx, row = r2 + dy;
            if (row < 0 || !WindowInside(col, row, size, width_, height_)) continue;
            double score = 0.0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    score += (1.0 - upper.plate.at(c1 + x, r1 + y) / h1) *
                             (1.0 - lower.plate.at(col + x, row + y) / h2);
            if (!have || score > best) {
                have = true;
                best = score;
                offset = {col - c1, row - r1};
                bestShift = {dx, dy};
            }
        }
    }
    // A best shift at the edge of the search lies where the search stopped,
    // not where the windows line up.
    return have && std::abs(bestShift.dx) < R && std::abs(bestShift.dy) < R;
}

bool CImageStitching::Compose(const ImageRecord& upper, const ImageRecord& lower, Offset left,
                              Offset right, std::uint16_t* output, std::int32_t& rows) const {
    const int W = width_, H = height_, a = geometry_.trim;
    const int start = (left.dy + right.dy) / 2 + H - a;
    const int shift = (left.dx + right.dx) / 2;
    // A start outside the lower plate, or a join too short to hold the seam
    // band, cannot come from two plates that overlap at their markers.
    if (start < 0 || start > H || shift <= -W || shift >= W) return false;
    const int total = (H - a) + (H - start);
    if (total <= H + geometry_.seamBelow) return false;
    const std::size_t w = static_cast<std::size_t>(W);
    std::copy(upper.plate.pixels, upper.plate.pixels + (H - a) * w, output);
    for (int i = 0; i < H - start; ++i) {
        const std::uint16_t* src = lower.plate.pixels + (start + i) * w;
        std::uint16_t* dst = output + (H - a + i) * w;
        if (shift >= 0) {
            std::copy(src + shift, src + W, dst);
            std::fill(dst + (W - shift), dst + W, std::uint16_t{0});
        } else {
            std::fill(dst, dst - shift, std::uint16_t{0});
            std::copy(src, src + (W + shift), dst - shift);
        }
    }
    LevelSeam(output);
    rows = total;
    return true;
}

// Evens the brightness across the seam: in each of 25 column bins every band
// row is scaled so that the bin's mean runs linearly from the band's first row
// to its last.
void CImageStitching::LevelSeam(std::uint16_t* output) const {
    const int W = width_, s = geometry_.pixelsPerMm;
    const int firstRow = height_ - geometry_.seamAbove;
    const int n = geometry_.seamAbove + geometry_.seamBelow + 1;
    const int binStart = 10 * s, binEnd = W - 10 * s, binWidth = (W - 20 * s) / kSeamBins;
    auto binOf = [&](int x) {
        if (x < binStart) return 0;
        return std::min((x - binStart) / binWidth, kSeamBins - 1);
    };
    std::vector<double> means(static_cast<std::size_t>(n) * kSeamBins, 0.0);
    for (int k = 0; k < n; ++k) {
        const std::uint16_t* row = output + static_cast<std::size_t>(firstRow + k) * W;
        for (int bin = 0; bin < kSeamBins; ++bin) {
            const int from = binStart + bin * binWidth;
            const int to = bin == kSeamBins - 1 ? binEnd : from + binWidth;
            std::uint64_t sum = 0;
            for (int x = from; x < to; ++x) sum += row[x];
            means[k * kSeamBins + bin] = static_cast<double>(sum) / (to - from);
        }
    }
    std::vector<double> gains(kSeamBins);
    for (int k = 0; k < n; ++k) {
        for (int bin = 0; bin < kSeamBins; ++bin) {
            const double m0 = means[bin], mLast = means[(n - 1) * kSeamBins + bin];
            const double mk = means[k * kSeamBins + bin];
            // A bin of black samples stays black whatever its gain.
            gains[bin] = mk == 0.0 ? 1.0
                                   : (m0 + static_cast<double>(k) / (n - 1) * (mLast - m0)) / mk;
        }
        std::uint16_t* row = output + static_cast<std::size_t>(firstRow + k) * W;
        for (int x = 0; x < W; ++x) {
            const double v = row[x] * gains[binOf(x)] + 0.5;
            row[x] = v >= 65536.0 ? std::uint16_t{65535} : static_cast<std::uint16_t>(v);
        }
    }
}

}  // namespace mosaicor
