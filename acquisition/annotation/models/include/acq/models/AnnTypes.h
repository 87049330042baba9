#pragma once
// Value types of the annotation geometry. Whole-pixel points and rectangles
// keep the Windows meaning the stored annotations and the trackers rely on:
// a RECT's right and bottom edges lie outside it, a Rect is x, y, width,
// height. The y axis points down, as on screen.

namespace annotation {

struct POINT {
    int x = 0;
    int y = 0;
    friend bool operator==(const POINT&, const POINT&) = default;
};

struct PointF {
    float x = 0.0F;
    float y = 0.0F;
    friend bool operator==(const PointF&, const PointF&) = default;
};

struct RECT {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    friend bool operator==(const RECT&, const RECT&) = default;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct RectF {
    float x = 0.0F;
    float y = 0.0F;
    float width = 0.0F;
    float height = 0.0F;
};

// Left and top edges inside, right and bottom edges outside.
inline bool PtInRect(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

inline bool IsRectEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

inline RECT NormalizeRect(RECT r) {
    if (r.left > r.right) {
        const int t = r.left;
        r.left = r.right;
        r.right = t;
    }
    if (r.top > r.bottom) {
        const int t = r.top;
        r.top = r.bottom;
        r.bottom = t;
    }
    return r;
}

inline RECT InflateRect(const RECT& r, int dx, int dy) {
    return {r.left - dx, r.top - dy, r.right + dx, r.bottom + dy};
}

inline RECT OffsetRect(const RECT& r, int dx, int dy) { return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// The common part of two rectangles; all zero when they do not overlap.
inline RECT IntersectRect(const RECT& a, const RECT& b) {
    const RECT r{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
                 a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
    return IsRectEmpty(r) ? RECT{} : r;
}

}  // namespace annotation
