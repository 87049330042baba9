/*
 * Lays a grid of byte cells over a rectangle of an image. Create or a loading Serialize fixes the
 * rectangle, the grid's size and the cells together. Get, Set and the neighbour queries take image
 * coordinates, which CellIndex turns into an index or into −1 outside, while MarkBorder and
 * SettleBorder walk the columns and rows of the grid itself. MarkBorder turns nonzero cells at an
 * area's edge into kBorder, and SettleBorder then decides which of those remain.
 */
#include "ws/foundation/ByteMask.h"

#include <algorithm>
#include <climits>

namespace ws {
namespace {

// A neighbour's coordinate: next to the int range's ends it lies outside
// any mask rather than wrapping round.
long long Offset(int v, int d) { return static_cast<long long>(v) + d; }

// Record of the raw mask file: four 4-byte little-endian ints.
constexpr std::size_t kRecordHeader = 16;
// Cells are read in pieces, so that memory follows what the file holds.
constexpr std::size_t kReadPiece = 65536;

// Columns (or rows) of a side from min to max: int(max - min + 0.5) + 1,
// or 0 when that is not a positive int.
long long SideCells(double min, double max) {
    // From 2 to 5.4 the span is 3.9, giving 3 + 1 = 4 cells. The negated test also refuses NaN,
    // and the upper limit keeps the result within int.
    double span = max - min + 0.5;
    if (!(span > -1.0) || span >= static_cast<double>(INT_MAX)) return 0;
    return static_cast<long long>(span) + 1;
}

// Written byte by byte, so the file looks the same whatever the host's byte order.
void PutInt(std::uint8_t* p, std::int32_t v) {
    auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}

std::int32_t GetInt(const std::uint8_t* p) {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= std::uint32_t{p[i]} << (8 * i);
    return static_cast<std::int32_t>(u);
}

}  // namespace

void ByteMask::Clear() {
    cells_.clear();
    // clear alone would keep the memory reserved.
    cells_.shrink_to_fit();
    imageWidth_ = imageHeight_ = 0;
    xmin_ = ymin_ = xmax_ = ymax_ = 0;
    further_.fill(0);
    flags_.fill(0);
    width_ = height_ = size_ = 0;
    loaded_ = false;
}

void ByteMask::Create(const Point2D& min, const Point2D& max, const Point2D& imageSize) {
    Clear();
    imageWidth_ = TruncateToInt(imageSize.x);
    imageHeight_ = TruncateToInt(imageSize.y);
    xmin_ = min.x;
    ymin_ = min.y;
    xmax_ = max.x;
    ymax_ = max.y;
    const long long w = SideCells(xmin_, xmax_);
    const long long h = SideCells(ymin_, ymax_);
    // Both sides fit in an int, so the product cannot overflow long long. A refused size keeps the
    // bounds but leaves the grid empty, and CellIndex then returns −1 for any point.
    if (w <= 0 || h <= 0 || w * h > kMaxCells) return;
    width_ = static_cast<int>(w);
    height_ = static_cast<int>(h);
    size_ = static_cast<int>(w * h);
    cells_.assign(static_cast<std::size_t>(size_), 0);
}

void ByteMask::CreateRect(double x, double y, double w, double h, int imageWidth, int imageHeight) {
    // x + w is taken as the last coordinate, not the one behind it: a width of 10 from x = 0 gives
    // 11 columns.
    Create({x, y}, {x + w, y + h}, {static_cast<double>(imageWidth), static_cast<double>(imageHeight)});
}

// A rectangle with fractional corners can reach one column or row past the
// grid it was given; such points lie outside.
long ByteMask::CellIndex(long long x, long long y) const {
    // With xmin_ 10, ymin_ 20 and 5 columns, the point (12, 21) is column 2 of row 1, index 7.
    if (x < xmin_ || x > xmax_ || y < ymin_ || y > ymax_) return -1;
    const long long column = x - TruncateToInt(xmin_);
    const long long row = y - TruncateToInt(ymin_);
    if (column < 0 || row < 0 || column >= width_ || row >= height_) return -1;
    return static_cast<long>(row * width_ + column);
}

std::uint8_t ByteMask::At(long long x, long long y) const {
    long i = CellIndex(x, y);
    // Outside counts as 0, so a point at the mask's edge never has all neighbours set.
    return i < 0 ? 0 : cells_[static_cast<std::size_t>(i)];
}

std::uint8_t ByteMask::Get(int x, int y) const { return At(x, y); }

void ByteMask::Set(int x, int y, std::uint8_t v) {
    long i = CellIndex(x, y);
    if (i >= 0) cells_[static_cast<std::size_t>(i)] = v;
}

void ByteMask::GetBounds(int& left, int& top, int& right, int& bottom) const {
    left = TruncateToInt(xmin_);
    top = TruncateToInt(ymin_);
    right = TruncateToInt(xmax_);
    bottom = TruncateToInt(ymax_);
}

bool ByteMask::AllNeighboursSet(int x, int y) const {
    return std::all_of(std::begin(kOrderA), std::end(kOrderA),
                       [&](const Step& s) { return At(Offset(x, s.dx), Offset(y, s.dy)) != 0; });
}

bool ByteMask::AllNeighboursSetInEither(int x, int y, const ByteMask& other) const {
    return std::all_of(std::begin(kOrderA), std::end(kOrderA), [&](const Step& s) {
        // Both masks are asked in image coordinates, so their rectangles may differ.
        return std::max(At(Offset(x, s.dx), Offset(y, s.dy)), other.At(Offset(x, s.dx), Offset(y, s.dy))) != 0;
    });
}

int ByteMask::NeighbourMatchBits(int x, int y, int& bits, std::uint8_t v) const {
    bits = 0;
    int count = 0;
    for (int i = 0; i < 8; ++i) {
        // CellIndex rather than At, because At's 0 for points outside would count as a match when
        // v is 0. Neighbours 0 and 3 matching give bits 9 and count 2.
        long c = CellIndex(Offset(x, kOrderA[i].dx), Offset(y, kOrderA[i].dy));
        if (c >= 0 && cells_[static_cast<std::size_t>(c)] == v) {
            bits |= 1 << i;
            ++count;
        }
    }
    return count;
}

int ByteMask::BorderNeighbourBits4(int x, int y, int& bits, bool withFive) const {
    bits = 0;
    int count = 0;
    for (int i = 0; i < 4; ++i) {
        long c = CellIndex(Offset(x, kFour[i].dx), Offset(y, kFour[i].dy));
        if (c < 0) continue;
        std::uint8_t v = cells_[static_cast<std::size_t>(c)];
        if (v == kBorder || (withFive && v == kFurtherMark)) {
            bits |= 1 << i;
            ++count;
        }
    }
    return count;
}

int ByteMask::FindNeighbourWithValue(int x, int y, Point2D& position, std::uint8_t v) const {
    int count = 0;
    for (const Step& s : kOrderB) {
        long c = CellIndex(Offset(x, s.dx), Offset(y, s.dy));
        if (c >= 0 && cells_[static_cast<std::size_t>(c)] == v) {
            // Overwritten by each match, so the last one in kOrderB stands; without a match
            // position is unchanged.
            position = {static_cast<double>(Offset(x, s.dx)), static_cast<double>(Offset(y, s.dy))};
            ++count;
        }
    }
    return count;
}

bool ByteMask::IsFourNeighbour(const Point2D& point, const Point2D& centre) {
    return std::any_of(std::begin(kFour), std::end(kFour), [&](const Step& s) {
        return point.x == centre.x + s.dx && point.y == centre.y + s.dy;
    });
}

// A grid without cells has nothing to walk, however many rows a record
// with zero columns claims.
void ByteMask::MarkBorder() {
    if (cells_.empty()) return;
    for (int row = 0; row < height_; ++row) {
        for (int column = 0; column < width_; ++column) {
            if (Cell(column, row) == 0) continue;
            // Neighbours beyond the grid count as empty, so nonzero cells on its rim become
            // border. Rewriting in place needs kBorder to be nonzero, or cells visited later would
            // see a gap.
            bool enclosed = std::all_of(std::begin(kOrderA), std::end(kOrderA), [&](const Step& s) {
                return InGrid(column + s.dx, row + s.dy) && Cell(column + s.dx, row + s.dy) != 0;
            });
            if (!enclosed) cells_[static_cast<std::size_t>(row) * width_ + column] = kBorder;
        }
    }
}

void ByteMask::SettleBorder() {
    if (cells_.empty()) return;
    for (int row = 0; row < height_; ++row) {
        for (int column = 0; column < width_; ++column) {
            if (Cell(column, row) != kBorder) continue;
            int inGrid = 0, inside = 0, borderOrInside = 0;
            for (const Step& s : kOrderA) {
                if (!InGrid(column + s.dx, row + s.dy)) continue;
                ++inGrid;
                std::uint8_t v = Cell(column + s.dx, row + s.dy);
                if (v >= kInsideFrom) ++inside;
                if (v >= kInsideFrom || v == kBorder) ++borderOrInside;
            }
            std::uint8_t& cell = cells_[static_cast<std::size_t>(row) * width_ + column];
            // Without an inside neighbour the cell becomes outside. With all eight neighbours in
            // the grid and each border or inside, it becomes inside; otherwise it stays border.
            // Changes are made in place, so cells visited later see them.
            if (inside == 0) cell = kOutside;
            else if (inGrid == 8 && borderOrInside == 8) cell = kInside;
        }
    }
}

bool ByteMask::Serialize(std::FILE* file, bool load) {
    if (!file) return false;
    std::uint8_t header[kRecordHeader];
    if (!load) {
        // Corners are cut to ints here, so a mask with fractional bounds comes back with whole
        // ones.
        PutInt(header, TruncateToInt(xmin_));
        PutInt(header + 4, TruncateToInt(ymin_));
        PutInt(header + 8, width_);
        PutInt(header + 12, height_);
        if (std::fwrite(header, 1, kRecordHeader, file) != kRecordHeader) return false;
        return cells_.empty() || std::fwrite(cells_.data(), 1, cells_.size(), file) == cells_.size();
    }
    const long start = std::ftell(file);
    // A refused record leaves the file where it was and this mask unchanged, since the members are
    // set only after the last read. Where ftell gives no position, as on a pipe, nothing is
    // sought.
    auto refuse = [&] {
        if (start >= 0) std::fseek(file, start, SEEK_SET);
        return false;
    };
    if (std::fread(header, 1, kRecordHeader, file) != kRecordHeader) return refuse();
    const std::int32_t x = GetInt(header), y = GetInt(header + 4);
    const std::int32_t w = GetInt(header + 8), h = GetInt(header + 12);
    if (w < 0 || h < 0) return refuse();
    const long long count = static_cast<long long>(w) * h;
    if (count > kMaxCells) return refuse();
    // The record's claim is believed only as far as the file backs it.
    std::vector<std::uint8_t> cells;
    while (cells.size() < static_cast<std::size_t>(count)) {
        std::size_t piece = std::min(kReadPiece, static_cast<std::size_t>(count) - cells.size());
        std::size_t at = cells.size();
        cells.resize(at + piece);
        if (std::fread(cells.data() + at, 1, piece, file) != piece) return refuse();
    }
    cells_ = std::move(cells);
    width_ = w;
    height_ = h;
    size_ = static_cast<int>(count);
    xmin_ = x;
    ymin_ = y;
    // The bounds are inclusive: x 10 with 5 columns ends at 14.
    xmax_ = static_cast<double>(x) + w - 1;
    ymax_ = static_cast<double>(y) + h - 1;
    flags_[0] = 0;
    loaded_ = true;
    return true;
}

}  // namespace ws
