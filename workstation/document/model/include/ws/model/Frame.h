#pragma once
// A recursive layout grid: rows x columns cells, any of which can again be
// a grid. The study lays one over each monitor pane to cut it into cells.
// Sizes are 1..1000 each way; a frame owns its sub-frames.

#include "ws/model/Rect.h"

#include <cstdint>
#include <vector>

namespace ws {

class Frame {
public:
    static constexpr int kLargestSide = 1000;

    Frame() = default;

    int Rows() const { return rows_; }
    int Columns() const { return columns_; }
    bool HasSubFrames() const { return !cells_.empty(); }
    // The sub-frame of an element index (GetCell), or null without sub-frames.
    Frame* SubFrame(int index);

    // Nothing when both equal the current values; else each is clamped as
    // an unsigned number (0 gives 1, 1000 or more and any negative value
    // 1000) and the sub-frames are freed.
    Frame& SetGrid(int rows, int columns);
    // Columns in the high 16 bits, rows in the low 16 bits; the sub-frames
    // are freed first.
    void Reset(std::uint32_t packed);
    // The element index of a cell, (row mod rows) x columns + (column mod
    // columns); the sub-frames are made when there are none.
    int GetCell(int column, int row);

    // The cell rectangles over an area, row by row, each shrunk by a margin;
    // a cell with a sub-frame is laid out by it.
    void LayoutCells(std::vector<Rect>& out, const Rect& area);
    void LayoutAreas(std::vector<Rect>& out, const std::vector<Rect>& areas);
    // Frees the sub-frames below the given depth.
    void LimitDepth(int depth);
    // The innermost frame at a point of the area, its cells made on the
    // way; null when the point lies outside.
    Frame* FindCellAt(PointI point, const Rect& area);
    // About as many columns as keep the cells of n items square on w x h.
    void AutoGrid(int n, int w, int h);
    // The frame whose sub-frames hold `frame`, depth first; null when none.
    Frame* FindParent(const Frame* frame);

private:
    void FreeSubFrames() { cells_.clear(); }
    void MakeSubFrames();

    int columns_ = 1;
    int rows_ = 1;
    std::vector<Frame> cells_;  // element r x columns + c
};

// The frame under a point: the first area (in list order) holding it,
// searched with Frame::FindCellAt; null when no area holds it.
Frame* FindFrameAtPoint(const std::vector<Rect>& areas, Frame& frame, PointI point);

}  // namespace ws
