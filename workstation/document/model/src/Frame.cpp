/*
 * Keeps a tree of grids, in which each cell can be a frame with a grid of its own, and turns it
 * into screen rectangles or finds the cell under a point. Cells lie by value in cells_, row by
 * row, and are made on demand by GetCell and FindCellAt; layout alone makes none. Changing the
 * grid frees the cells, so pointers from SubFrame, FindCellAt or FindParent end with them. Layout
 * and point search both divide the area by whole pixels, but only layout takes off margins.
 */
#include "ws/model/Frame.h"

#include <algorithm>
#include <cmath>

namespace ws {
namespace {

// Cells narrower or lower than this are not cut further.
constexpr int kSmallestCell = 16;

int ClampSide(int v) {
    // So -1 gives kLargestSide, while 0 gives 1.
    const auto u = static_cast<unsigned>(v);  // a negative side is a very large one
    if (u == 0) return 1;
    return u >= static_cast<unsigned>(Frame::kLargestSide) ? Frame::kLargestSide : static_cast<int>(u);
}

int Margin(int cell) {
    if (cell < 128) return 1;
    if (cell >= 1280) return 10;
    return cell / 128;
}

// C++ remainders take the sign of the dividend; adding m brings them into 0 to m - 1, so -1 with m
// = 3 gives 2.
int Modulo(int v, int m) { return ((v % m) + m) % m; }

void AppendCells(Frame& frame, std::vector<Rect>& out, const Rect& area) {
    const int f = area.Width() / frame.Columns();
    const int g = area.Height() / frame.Rows();
    // Too small to cut: the area goes out as one rectangle and frames nested in it get none, so
    // the output can hold fewer rectangles than the tree has leaves.
    if (f <= kSmallestCell || g <= kSmallestCell) {
        out.push_back(area);
        return;
    }
    const int mx = Margin(f), my = Margin(g);
    // Edges are inclusive. With 2 columns in a width of 600, f is 300 and the margin 2, so the
    // cells cover offsets 2 to 297 and 302 to 597.
    Rect first{area.left, area.top, area.left + f - 1, area.top + g - 1};
    if (3 * mx < f) {
        first.left += mx;
        first.right -= mx;
    }
    if (3 * my < g) {
        first.top += my;
        first.bottom -= my;
    }
    for (int r = 0; r < frame.Rows(); ++r)
        for (int c = 0; c < frame.Columns(); ++c) {
            const Rect cell{first.left + c * f, first.top + r * g, first.right + c * f, first.bottom + r * g};
            if (frame.HasSubFrames()) AppendCells(*frame.SubFrame(frame.GetCell(c, r)), out, cell);
            else out.push_back(cell);
        }
}

}  // namespace

Frame* Frame::SubFrame(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= cells_.size()) return nullptr;
    return &cells_[static_cast<std::size_t>(index)];
}

Frame& Frame::SetGrid(int rows, int columns) {
    if (rows == rows_ && columns == columns_) return *this;
    rows_ = ClampSide(rows);
    columns_ = ClampSide(columns);
    FreeSubFrames();
    return *this;
}

void Frame::Reset(std::uint32_t packed) {
    // SetGrid returns early for an unchanged grid and would keep the old cells, so they are freed
    // here first. The low half of packed holds the rows: 0x00030002 means 2 rows and 3 columns.
    FreeSubFrames();
    SetGrid(static_cast<int>(packed & 0xFFFF), static_cast<int>(packed >> 16));
}

void Frame::MakeSubFrames() {
    if (cells_.empty()) cells_.resize(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(columns_));
}

int Frame::GetCell(int column, int row) {
    MakeSubFrames();
    return Modulo(row, rows_) * columns_ + Modulo(column, columns_);
}

void Frame::LayoutCells(std::vector<Rect>& out, const Rect& area) {
    out.clear();
    AppendCells(*this, out, area);
}

void Frame::LayoutAreas(std::vector<Rect>& out, const std::vector<Rect>& areas) {
    out.clear();
    for (const Rect& area : areas) AppendCells(*this, out, area);
}

// Depth counts the levels of cells that stay: 1 keeps this frame's cells but frees theirs.
void Frame::LimitDepth(int depth) {
    if (depth <= 0) {
        FreeSubFrames();
        return;
    }
    for (Frame& cell : cells_) cell.LimitDepth(depth - 1);
}

Frame* Frame::FindCellAt(PointI point, const Rect& area) {
    if (!area.Contains(point)) return nullptr;
    if (area.Width() < columns_ || area.Height() < rows_ || (columns_ == 1 && rows_ == 1 && !HasSubFrames()))
        return this;
    MakeSubFrames();
    const int cw = area.Width() / columns_;
    const int ch = area.Height() / rows_;
    if (cw <= 0 || ch <= 0) return &cells_.front();
    const int c = Modulo((point.x - area.left) / cw, columns_);
    const int r = Modulo((point.y - area.top) / ch, rows_);
    const Rect cell{area.left + cw * c, area.top + ch * r, area.left + cw * (c + 1) - 1, area.top + ch * (r + 1) - 1};
    return cells_[static_cast<std::size_t>(r * columns_ + c)].FindCellAt(point, cell);
}

void Frame::AutoGrid(int n, int w, int h) {
    FreeSubFrames();
    if (w >= 8 && h >= 8 && n >= 1) {
        // Columns follow the area's shape: 6 cells in 1200 by 800 give sqrt(9) + 0.5, cut to 3
        // columns, and then 2 rows. Limiting the root before the cast keeps it within int.
        const int d = std::max(1, static_cast<int>(std::min(std::sqrt(static_cast<double>(w) * n / h) + 0.5,
                                                             static_cast<double>(kLargestSide))));
        const long long rows = (static_cast<long long>(n) + d - 1) / d;
        SetGrid(static_cast<int>(std::min<long long>(rows, kLargestSide)), d);
    } else {
        SetGrid(1, 1);
    }
}

// Compares addresses, depth first; null for this frame itself and for one outside its tree.
Frame* Frame::FindParent(const Frame* frame) {
    for (Frame& cell : cells_) {
        if (&cell == frame) return this;
        if (Frame* parent = cell.FindParent(frame)) return parent;
    }
    return nullptr;
}

Frame* FindFrameAtPoint(const std::vector<Rect>& areas, Frame& frame, PointI point) {
    for (const Rect& area : areas)
        if (area.Contains(point)) return frame.FindCellAt(point, area);
    return nullptr;
}

}  // namespace ws
