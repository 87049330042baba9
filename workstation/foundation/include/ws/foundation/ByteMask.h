#pragma once
// A rectangular grid of byte cells over an image region: the regions of
// interest, region fills and contour tools mark pixels in it. Cell values of
// the border steps: 0 outside, 127 border, 128 or more inside (255 set by
// the steps); 5 is a further mark some tools leave.
//
// Coordinates are image coordinates; the cell of (x, y) is at row
// y - int(ymin), column x - int(xmin) of the grid, row by row.

#include "ws/foundation/Point2D.h"
#include "ws/foundation/XML.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace ws {

class ByteMask {
public:
    static constexpr std::uint8_t kOutside = 0;
    static constexpr std::uint8_t kBorder = 127;
    static constexpr std::uint8_t kInsideFrom = 128;
    static constexpr std::uint8_t kInside = 255;
    static constexpr std::uint8_t kFurtherMark = 5;
    // Largest grid a mask makes (cells); a rectangle beyond it gives an
    // empty mask.
    static constexpr std::int64_t kMaxCells = INT32_MAX;

    // Neighbour steps (x to the right, y downwards).
    struct Step {
        int dx, dy;
    };
    static constexpr Step kOrderA[8] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1},
                                        {1, 0},  {1, 1},   {0, 1},  {-1, 1}};
    static constexpr Step kOrderB[8] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0},
                                        {1, 1},   {0, 1},  {-1, 1}, {-1, 0}};
    static constexpr Step kFour[4] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};

    ByteMask() { Clear(); }
    ByteMask(const ByteMask&) = delete;
    ByteMask& operator=(const ByteMask&) = delete;

    void Clear();
    // The rectangle min..max (inclusive) of an image of imageSize (both
    // truncated); int(xmax - xmin + 0.5) + 1 columns and as many rows
    // likewise, zeroed.
    void Create(const Point2D& min, const Point2D& max, const Point2D& imageSize);
    void CreateRect(double x, double y, double w, double h, int imageWidth, int imageHeight);

    // 0 outside the rectangle; Set ignores a point there.
    std::uint8_t Get(int x, int y) const;
    void Set(int x, int y, std::uint8_t v);
    void GetBounds(int& left, int& top, int& right, int& bottom) const;

    // Neighbours of (x, y), in the orders above.
    bool AllNeighboursSet(int x, int y) const;
    bool AllNeighboursSetInEither(int x, int y, const ByteMask& other) const;
    // Bit i for each neighbour of order A inside the rectangle whose value
    // is v; their number.
    int NeighbourMatchBits(int x, int y, int& bits, std::uint8_t v) const;
    // Bit i for each of the four neighbours inside whose value is 127 (or 5
    // with withFive); their number.
    int BorderNeighbourBits4(int x, int y, int& bits, bool withFive) const;
    // The number of neighbours of order B inside whose value is v; position
    // is the last one found.
    int FindNeighbourWithValue(int x, int y, Point2D& position, std::uint8_t v) const;
    static bool IsFourNeighbour(const Point2D& point, const Point2D& centre);

    // Every non-zero cell not wholly surrounded by non-zero cells of the
    // grid becomes 127.
    void MarkBorder();
    // After MarkBorder: a 127 cell with no inside neighbour becomes 0, one
    // whose eight neighbours all lie in the grid and are 127 or inside
    // becomes 255. Cells see the values set earlier in the pass.
    void SettleBorder();

    // The raw record: 4-byte xmin, ymin, width, height (little-endian), then
    // width × height cell bytes. A load refuses (false, mask and stream
    // unchanged) a record with a negative side or with more cells than the
    // file holds after it; without a file, false.
    bool Serialize(std::FILE* file, bool load);

    int ImageWidth() const { return imageWidth_; }
    int ImageHeight() const { return imageHeight_; }
    double XMin() const { return xmin_; }
    double YMin() const { return ymin_; }
    double XMax() const { return xmax_; }
    double YMax() const { return ymax_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int Size() const { return size_; }
    bool Loaded() const { return loaded_; }
    std::uint8_t* Cells() { return cells_.empty() ? nullptr : cells_.data(); }
    const std::uint8_t* Cells() const { return cells_.empty() ? nullptr : cells_.data(); }
    XML& Document() { return document_; }
    // Values the mask's owners keep with it; only cleared here.
    std::array<double, 6>& Further() { return further_; }
    std::array<std::uint8_t, 2>& Flags() { return flags_; }

private:
    // The cell index of (x, y), or -1 outside the rectangle or the grid.
    long CellIndex(long long x, long long y) const;
    std::uint8_t At(long long x, long long y) const;
    std::uint8_t Cell(int column, int row) const {
        return cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) +
                      static_cast<std::size_t>(column)];
    }
    bool InGrid(int column, int row) const {
        return column >= 0 && row >= 0 && column < width_ && row < height_;
    }

    int imageWidth_ = 0;
    int imageHeight_ = 0;
    double xmin_ = 0, ymin_ = 0, xmax_ = 0, ymax_ = 0;
    std::array<double, 6> further_{};
    std::array<std::uint8_t, 2> flags_{};
    std::vector<std::uint8_t> cells_;
    int width_ = 0;
    int height_ = 0;
    int size_ = 0;
    bool loaded_ = false;
    XML document_;
};

}  // namespace ws
