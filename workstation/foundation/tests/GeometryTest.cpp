/*
 * Pins down the rules of the geometry classes, the byte mask and the area fill with inputs small
 * enough to work out by hand. Vectors, points, hulls, edges and polygons come first, partly
 * through tables that set input beside expected result. The mask tests draw their grids as rows of
 * text through Grid and read them back through Rows, so a failure prints as a picture. The area
 * fill comes last, on an image computed by formula and a work mask that holds the points already
 * taken. Each test builds its own objects, so none relies on another having run.
 */
#include "ws/foundation/AreaFill.h"
#include "ws/foundation/ByteMask.h"
#include "ws/foundation/Point2D.h"
#include "ws/foundation/Polygon2D.h"
#include "ws/foundation/Vector3D.h"

#include "StreamFile.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using ws::ByteMask;
using ws::Point2D;
using ws::Vector3D;

TEST(Geometry, VectorsNormaliseAndRotate) {
    Vector3D tiny;
    // Length 1e-7 is too short to normalise: the call returns false and leaves the vector as it
    // was, so a caller must check the result before relying on unit length.
    tiny.Set(0, 0, 1e-7);
    EXPECT_FALSE(tiny.Normalize());
    EXPECT_EQ(tiny.z, 1e-7);
    Vector3D v;
    // Length 5, so the result is (3/5, 0, 4/5).
    v.Set(3, 0, 4);
    EXPECT_TRUE(v.Normalize());
    EXPECT_DOUBLE_EQ(v.x, 0.6);
    EXPECT_DOUBLE_EQ(v.z, 0.8);

    // The angles are in radians: a turns about the y axis, b about x and c about z.
    struct Case {
        double a, b, c;
        Vector3D from, to;
    };
    const double q = std::numbers::pi / 2;
    // The last row fixes the order. About y, (0, 0, 1) goes to (-1, 0, 0); about x it stays; about
    // z it becomes (0, -1, 0). Taking x before y would end at (1, 0, 0) instead.
    const Case cases[] = {
        {0, 0, q, {1, 0, 0}, {0, 1, 0}},
        {q, 0, 0, {1, 0, 0}, {0, 0, 1}},
        {0, q, 0, {0, 1, 0}, {0, 0, 1}},
        {0.000005, 0.000005, 0.000005, {1, 2, 3}, {1, 2, 3}},  // below the least angle
        {q, q, q, {0, 0, 1}, {0, -1, 0}},  // y, then x, then z
    };
    for (const Case& c : cases) {
        Vector3D r = c.from;
        r.Rotate(c.a, c.b, c.c);
        // The cosine of pi/2 as a double is not exactly 0, hence a tolerance. It is still tight
        // enough for the tiny-angle row, where turning by 0.000005 would shift x by about
        // 0.000025.
        EXPECT_NEAR(r.x, c.to.x, 1e-12);
        EXPECT_NEAR(r.y, c.to.y, 1e-12);
        EXPECT_NEAR(r.z, c.to.z, 1e-12);
    }
    Vector3D a, b, out;
    a.Set(5, 5, 5);
    b.Set(1, 2, 3);
    // Subtract writes to out, returns a reference to it and leaves a alone, which is why the later
    // Add starts from 5 and gives y = 5 + 2.
    EXPECT_EQ(&a.Subtract(b, out), &out);
    EXPECT_EQ(out.z, 2);
    a.Add(b);
    EXPECT_EQ(a.y, 7);
}

// A result of -1 sorts the first argument first. Smaller x wins, and y is looked at only when the
// x values are equal.
TEST(Geometry, PointsOrderAndSeparate) {
    Point2D a{1, 5}, b{1, 3}, c{2, 0};
    EXPECT_EQ(ws::ComparePoints(&a, &b), -1);  // same x: larger y first
    EXPECT_EQ(ws::ComparePoints(&a, &c), -1);
    EXPECT_EQ(ws::ComparePoints(&c, &a), 1);
    EXPECT_EQ(ws::ComparePoints(&a, &a), 0);
    EXPECT_EQ(ws::ComparePointsReversed(&a, &b), 1);
    Point2D d = Point2D{4, 4}.Subtract(b);
    EXPECT_EQ(d.x, 3);
    EXPECT_EQ(d.y, 1);
    Point2D near{1.5, 5.5};
    // The argument is moved, not a. A point that is too close is pushed along x by the full
    // distance, away from a: 1.5 + 2 = 3.5 on the right, 0.5 - 2 = -1.5 on the left. A point far
    // enough away keeps its place.
    a.SeparateFrom(near, 2);
    EXPECT_EQ(near.x, 3.5);
    Point2D left{0.5, 5};
    a.SeparateFrom(left, 2);
    EXPECT_EQ(left.x, -1.5);
    Point2D far{10, 10};
    a.SeparateFrom(far, 2);
    EXPECT_EQ(far.x, 10);
}

TEST(Geometry, ConvexHull) {
    struct Case {
        std::vector<Point2D> points;
        std::vector<Point2D> hull;  // as a set
    };
    const Case cases[] = {
        {{{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 1}}, {{0, 0}, {2, 0}, {2, 2}, {0, 2}}},
        {{{1, 1}, {0, 0}, {3, 0}, {1, 0}, {0, 3}, {2, 0.5}}, {{0, 0}, {3, 0}, {0, 3}}},  // collinear (1,0) dropped
        {{{0, 0}, {5, 5}}, {{0, 0}, {5, 5}}},
    };
    for (const Case& c : cases) {
        std::vector<Point2D> points = c.points;
        points.push_back({});  // room for n + 1
        // The hull replaces the input in the same array and the return value says how many leading
        // entries count. The count passed in leaves out the spare entry at the end.
        int n = ws::ConvexHull(points.data(), static_cast<int>(c.points.size()));
        ASSERT_EQ(n, static_cast<int>(c.hull.size()));
        // The order of the hull points is left open. Equal counts plus every expected point found
        // make the two sets equal, since the expected points are distinct.
        for (const Point2D& h : c.hull) {
            bool found = false;
            for (int i = 0; i < n; ++i) found |= points[i].x == h.x && points[i].y == h.y;
            EXPECT_TRUE(found) << h.x << "," << h.y;
        }
    }
    EXPECT_EQ(ws::ConvexHull(nullptr, 0), 0);
}

TEST(Geometry, EdgesOrderAndPolygonsCopy) {
    auto edge = [](int firstRow, int lastRow) {
        ws::Edge e;
        e.firstRow = firstRow;
        e.lastRow = lastRow;
        return e;
    };
    // firstRow decides before lastRow, so a (1, 9) comes before b (2, 0) although 9 is larger than
    // 0. Between a and c the first rows tie and lastRow 3 comes before 9. The sorted order is
    // therefore c, a, b.
    ws::Edge a = edge(1, 9), b = edge(2, 0), c = edge(1, 3);
    EXPECT_LT(ws::CompareEdges(&a, &b), 0);
    EXPECT_GT(ws::CompareEdges(&a, &c), 0);
    EXPECT_EQ(ws::CompareEdges(&a, &a), 0);
    ws::Array<ws::Edge> edges;
    edges.Add(b);
    edges.Add(a);
    edges.Add(c);
    edges.Sort(ws::CompareEdges);
    EXPECT_EQ(edges.At(0)->lastRow, 3);
    EXPECT_EQ(edges.At(2)->firstRow, 2);

    ws::Polygon2D polygon;
    // Defaults of a new polygon: a measure of -1 and no document.
    EXPECT_EQ(polygon.Flag(), 1);
    EXPECT_EQ(polygon.Measure(), -1.0);
    EXPECT_EQ(polygon.Document(), nullptr);
    polygon.Add({1, 2});
    polygon.Add({3, 4});
    auto doc = std::make_unique<ws::XML>();
    doc->SetValue("Type", "ROI");
    // The polygon takes over the document, so doc is null from here on.
    polygon.AttachDocument(std::move(doc));
    polygon.SetMeasure(12.5);
    ws::Array<ws::Polygon2D> list;
    // Adding to the array copies the polygon deeply. The copy holds a document of its own with the
    // same values, so the two pointers must differ; a shared one would have two owners.
    list.Add(polygon);
    ws::Polygon2D* copy = list.At(0);
    ASSERT_EQ(copy->Count(), 2u);
    EXPECT_EQ(copy->At(1)->y, 4);
    ASSERT_NE(copy->Document(), nullptr);
    EXPECT_NE(copy->Document(), polygon.Document());
    EXPECT_STREQ(copy->Document()->GetValue("Type"), "ROI");
    EXPECT_EQ(copy->Measure(), 12.5);
}

TEST(ByteMask, CreateGetSetAndBounds) {
    ByteMask mask;
    // Sides match the distance between the corners plus one, cut to whole cells: 2.6 - 0.4 + 1 =
    // 3.2 gives 3 columns. The image size is cut the same way, 100.9 to 100.
    mask.Create({0.4, 0.4}, {2.6, 1.4}, {100.9, 50.2});
    EXPECT_EQ(mask.Width(), 3);
    EXPECT_EQ(mask.Height(), 2);
    EXPECT_EQ(mask.Size(), 6);
    EXPECT_EQ(mask.ImageWidth(), 100);
    EXPECT_EQ(mask.ImageHeight(), 50);
    mask.Set(1, 1, 9);
    EXPECT_EQ(mask.Get(1, 1), 9);
    // Column 0 and row 0 have cells in the 3 x 2 grid, yet they lie before the corner at 0.4, so
    // (0, 1) and (1, 0) are refused just like the points past the far edges.
    for (auto [x, y] : {std::pair{0, 1}, {3, 1}, {1, 0}, {1, 2}, {-1, -1}}) {
        mask.Set(x, y, 7);  // outside the rectangle: ignored
        EXPECT_EQ(mask.Get(x, y), 0) << x << "," << y;
    }
    // Summing the raw cells shows that no ignored write landed in some other cell: only the 9 is
    // there.
    int cells = 0;
    for (int i = 0; i < mask.Size(); ++i) cells += mask.Cells()[i];
    EXPECT_EQ(cells, 9);
    int l, t, r, b;
    mask.GetBounds(l, t, r, b);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(r, 2);
    EXPECT_EQ(b, 1);

    // A rectangle whose fractional corners reach past its grid: the point
    // beyond the last column lies outside, it is not written past the cells.
    ByteMask narrow;
    // Here 2.0 - 0.9 + 1 = 2.1 gives 2 columns, numbered 0 and 1, although x = 2 still satisfies
    // the right corner.
    narrow.Create({0.9, 0}, {2.0, 0}, {10, 10});
    EXPECT_EQ(narrow.Width(), 2);
    narrow.Set(2, 0, 5);
    EXPECT_EQ(narrow.Get(2, 0), 0);
    narrow.Set(1, 0, 5);
    EXPECT_EQ(narrow.Get(1, 0), 5);

    ByteMask empty;
    // The right corner lies left of the left one, which makes an empty mask with no cells at all.
    // Set and Get must cope with the null cell pointer.
    empty.Create({5, 5}, {2, 2}, {10, 10});
    EXPECT_EQ(empty.Size(), 0);
    EXPECT_EQ(empty.Cells(), nullptr);
    empty.Set(3, 3, 1);
    EXPECT_EQ(empty.Get(3, 3), 0);
    empty.CreateRect(1, 1, 1e300, 1e300, 10, 10);  // beyond any grid: empty, not a wrap
    EXPECT_EQ(empty.Size(), 0);
}

// Draws a mask from text: '#' is 255, 'b' is 127, '5' is 5 and other characters are 0. The rows
// must not be empty and must all be as long as the first, which sets the width.
std::unique_ptr<ByteMask> Grid(const std::vector<std::string>& rows) {
    auto made = std::make_unique<ByteMask>();
    ByteMask& mask = *made;
    // The third and fourth arguments are distances to the last column and row, not counts, so a
    // row of 5 characters passes 4 and gets 5 columns.
    mask.CreateRect(0, 0, static_cast<double>(rows[0].size() - 1), static_cast<double>(rows.size() - 1),
                    static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
    for (int y = 0; y < static_cast<int>(rows.size()); ++y) {
        for (int x = 0; x < static_cast<int>(rows[0].size()); ++x) {
            char c = rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            mask.Set(x, y, c == '#' ? 255 : c == 'b' ? 127 : c == '5' ? 5 : 0);
        }
    }
    return made;
}

// The reverse of Grid for masks that start at (0, 0). Values other than 0, 127 and 255 show as
// '?', so a stray value cannot pass for a valid one.
std::vector<std::string> Rows(const ByteMask& mask) {
    std::vector<std::string> rows;
    for (int y = 0; y < mask.Height(); ++y) {
        std::string row;
        for (int x = 0; x < mask.Width(); ++x) {
            std::uint8_t v = mask.Get(x, y);
            row += v == 0 ? '.' : v == 127 ? 'b' : v == 255 ? '#' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(ByteMask, BorderSteps) {
    struct Case {
        const char* what;
        std::vector<std::string> in, marked, settled;
    };
    // MarkBorder turns set cells with an empty or outside neighbour into 127. SettleBorder then
    // looks at the 127 cells: one with set neighbours all round becomes 255, the lone one is
    // cleared to 0, and those along an edge stay.
    const Case cases[] = {
        {"3x3 block", {".....", ".###.", ".###.", ".###.", "....."},
         {".....", ".bbb.", ".b#b.", ".bbb.", "....."},
         {".....", ".bbb.", ".b#b.", ".bbb.", "....."}},
        {"lone cell", {"...", ".#.", "..."}, {"...", ".b.", "..."}, {"...", "...", "..."}},
        {"full mask: edge cells stay border", {"####", "####", "####", "####"},
         {"bbbb", "b##b", "b##b", "bbbb"}, {"bbbb", "b##b", "b##b", "bbbb"}},
        {"border cell wholly inside becomes inside", {"#####", "#####", "##b##", "#####", "#####"},
         {"bbbbb", "b###b", "b#b#b", "b###b", "bbbbb"}, {"bbbbb", "b###b", "b###b", "b###b", "bbbbb"}},
    };
    for (const Case& c : cases) {
        auto mask = Grid(c.in);
        mask->MarkBorder();
        EXPECT_EQ(Rows(*mask), c.marked) << c.what;
        mask->SettleBorder();
        EXPECT_EQ(Rows(*mask), c.settled) << c.what;
    }
    // A 127 cell whose neighbours all lie inside and are border or inside.
    auto settle = Grid({".....", ".###.", ".#b#.", ".###.", "....."});
    // MarkBorder is left out on purpose of the case: it would turn the ring of 255 cells into
    // border, as they touch empty ones.
    settle->SettleBorder();
    EXPECT_EQ(settle->Get(2, 2), 255);
    EXPECT_EQ(settle->Get(1, 1), 255);  // not a border cell: unchanged
}

TEST(ByteMask, NeighbourQueries) {
    auto grid = Grid({"#b.", "5#.", "..b"});
    const ByteMask& mask = *grid;
    int bits = 0;
    // The result is the number of matches and bits tells their directions. The centre is 255 too
    // but does not count itself.
    EXPECT_EQ(mask.NeighbourMatchBits(1, 1, bits, 255), 1);
    EXPECT_EQ(bits, 1 << 1);  // (-1,-1) is direction 1 of order A
    EXPECT_EQ(mask.NeighbourMatchBits(0, 0, bits, 0), 0);  // neighbours outside are not counted
    // Bits 0, 1 and 2 stand for left, up and right. With false only the 127 above counts; with
    // true the 5 on the left counts as well.
    EXPECT_EQ(mask.BorderNeighbourBits4(1, 1, bits, false), 1);
    EXPECT_EQ(bits, 1 << 1);
    EXPECT_EQ(mask.BorderNeighbourBits4(1, 1, bits, true), 2);
    EXPECT_EQ(bits, (1 << 0) | (1 << 1));
    EXPECT_EQ(mask.BorderNeighbourBits4(0, 0, bits, false), 1);
    EXPECT_EQ(bits, 1 << 2);
    Point2D at;
    EXPECT_EQ(mask.FindNeighbourWithValue(1, 1, at, 127), 2);
    EXPECT_EQ(at.x, 2);  // the last found in order B: (1,1) after (0,-1)
    EXPECT_EQ(at.y, 2);
    // A mask whose rectangle starts at the end of the int range: the
    // neighbours beyond it lie outside instead of wrapping round.
    StreamFile f;
    // Left 0, top INT_MIN, width 1, height 1 and one cell, each number stored low byte first.
    // Stepping to the row above would overflow an int.
    f.Write(std::vector<unsigned char>{0, 0, 0, 0, 0, 0, 0, 0x80, 1, 0, 0, 0, 1, 0, 0, 0, 0xFF});
    f.Rewind();
    ByteMask edge;
    ASSERT_TRUE(edge.Serialize(f, true));
    EXPECT_EQ(edge.Get(0, INT_MIN), 0xFF);
    EXPECT_EQ(edge.NeighbourMatchBits(0, INT_MIN, bits, 0), 0);
    EXPECT_FALSE(edge.AllNeighboursSet(0, INT_MIN));
    EXPECT_TRUE(ByteMask::IsFourNeighbour({1, 2}, {1, 1}));
    EXPECT_FALSE(ByteMask::IsFourNeighbour({2, 2}, {1, 1}));
    auto full = Grid({"###", "###", "###"});
    EXPECT_TRUE(full->AllNeighboursSet(1, 1));
    EXPECT_FALSE(full->AllNeighboursSet(0, 1));
    auto ring = Grid({"###", "#.#", "###"});
    auto centre = Grid({"...", "...", "..."});
    // The centre cell itself is not tested, so the hole in the ring does no harm.
    EXPECT_TRUE(ring->AllNeighboursSetInEither(1, 1, *centre));
    EXPECT_FALSE(centre->AllNeighboursSetInEither(1, 1, *Grid({"###", "#.#", "##."})));
}

TEST(ByteMask, RawRecord) {
    StreamFile f;
    ByteMask mask;
    mask.CreateRect(3, 4, 2, 1, 64, 64);
    mask.Set(4, 5, 200);
    ASSERT_TRUE(mask.Serialize(f, false));
    // Four 32-bit numbers, low byte first: left, top, width, height; then the cells row by row.
    // Point (4, 5) is column 1 of row 1, so its cell is 1 * 3 + 1 = 4. The image size is not
    // stored.
    EXPECT_EQ(f.Bytes(), (std::vector<unsigned char>{3, 0, 0, 0, 4, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0,
                                                     0, 0, 0, 0, 200, 0}));
    f.Rewind();
    ByteMask back;
    // A flag left from before must be cleared by loading.
    back.Flags()[0] = 1;
    ASSERT_TRUE(back.Serialize(f, true));
    EXPECT_TRUE(back.Loaded());
    EXPECT_EQ(back.Flags()[0], 0);
    EXPECT_EQ(back.XMax(), 5);
    EXPECT_EQ(back.YMax(), 5);
    EXPECT_EQ(back.Get(4, 5), 200);
    EXPECT_FALSE(mask.Serialize(nullptr, true));
}

// A record that claims more cells than its file holds is refused before
// anything is allocated for it, as are negative sides; the mask and the
// file position stay as they were.
TEST(ByteMask, RecordsBeyondTheirFileAreRefused) {
    struct Case {
        std::int32_t width, height;
        std::size_t cellsPresent;
    };
    // The product alone cannot decide: -2 * -3 = 6 matches the 6 cells present, and 46341 squared
    // is 2147488281, just past the largest 32-bit int. The row 2 x 3 is a single cell short.
    const Case cases[] = {{100000, 100000, 10}, {2, 3, 5}, {-2, -3, 6}, {-1, 0, 0}, {46341, 46341, 0}};
    for (const Case& c : cases) {
        StreamFile f;
        std::vector<unsigned char> bytes(16, 0);
        for (int i = 0; i < 4; ++i) {
            bytes[8 + i] = static_cast<unsigned char>(static_cast<std::uint32_t>(c.width) >> (8 * i));
            bytes[12 + i] = static_cast<unsigned char>(static_cast<std::uint32_t>(c.height) >> (8 * i));
        }
        bytes.resize(16 + c.cellsPresent, 1);
        f.Write(bytes);
        f.Rewind();
        ByteMask mask;
        // A 2 x 2 mask from before the failed load, whose 4 cells must survive it.
        mask.CreateRect(0, 0, 1, 1, 4, 4);
        EXPECT_FALSE(mask.Serialize(f, true)) << c.width << "x" << c.height;
        EXPECT_EQ(f.Position(), 0);
        EXPECT_EQ(mask.Size(), 4);
        EXPECT_FALSE(mask.Loaded());
    }
    StreamFile empty;
    std::vector<unsigned char> zero(16, 0);
    empty.Write(zero);
    empty.Rewind();
    ByteMask mask;
    EXPECT_TRUE(mask.Serialize(empty, true));  // a 0 x 0 record is an empty mask
    EXPECT_EQ(mask.Size(), 0);
    // No columns but a billion rows: empty, and the border steps have no
    // grid to walk.
    StreamFile tall;
    tall.Write(std::vector<unsigned char>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3a});
    tall.Rewind();
    ASSERT_TRUE(mask.Serialize(tall, true));
    EXPECT_EQ(mask.Size(), 0);
    mask.MarkBorder();
    mask.SettleBorder();
}

// The gray value spells out the point, column * 10 + row, so (2, 1) reads as 21 and a window of
// values picks known points.
class GradientImage : public ws::GrayValueImage {
public:
    int GetGrayValue(int column, int row) const override {
        if (column < 0 || row < 0) return 0;
        return column * 10 + row;
    }
};

TEST(AreaFill, NeighboursAndWindow) {
    GradientImage image;
    ws::AreaFill fill;
    fill.Bind(&image, 4, 3);
    fill.WorkMask().CreateRect(0, 0, 4, 3, 4, 3);
    fill.WorkMask().Set(0, 1, 255);  // direction 0 of (1, 1) is taken
    Point2D next;
    int direction = 0;
    // The point is cut to (1, 1). direction goes in as the first direction to try and comes out
    // one past the one found, so the next call resumes there.
    ASSERT_TRUE(fill.NextFreeNeighbour({1.7, 1.2}, next, direction));
    EXPECT_EQ(next.x, 0);  // direction 1: (-1, -1)
    EXPECT_EQ(next.y, 0);
    EXPECT_EQ(direction, 2);
    // From the corner: right, down-right and down lie inside; down is taken.
    std::vector<Point2D> found;
    direction = 0;
    while (fill.NextFreeNeighbour({0, 0}, next, direction)) found.push_back(next);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].x, 1);
    EXPECT_EQ(found[0].y, 0);
    EXPECT_EQ(found[1].y, 1);
    EXPECT_EQ(direction, 8);
    // Directions run from 0 to 7; a start outside that range finds nothing.
    direction = 8;
    EXPECT_FALSE(fill.NextFreeNeighbour({1, 1}, next, direction));
    direction = -1;
    EXPECT_FALSE(fill.NextFreeNeighbour({1, 1}, next, direction));

    // Both limits belong to the window, and points are cut to whole pixels before the image is
    // read.
    fill.SetWindow(11, 21);
    EXPECT_TRUE(fill.IsInWindow({1.9, 1.9}));   // 11
    EXPECT_TRUE(fill.IsInWindow({2, 1}));       // 21
    EXPECT_FALSE(fill.IsInWindow({2, 2}));      // 22
    EXPECT_FALSE(fill.IsInWindow({1, 0}));      // 10
    ws::AreaFill unbound;
    unbound.SetWindow(-1, 0);
    EXPECT_TRUE(unbound.IsInWindow({0, 0}));  // no image reads as -1
    unbound.SetWindow(0, 5);
    EXPECT_FALSE(unbound.IsInWindow({0, 0}));
    // A fresh POINT_G starts at -1, a direction from which NextFreeNeighbour finds nothing.
    EXPECT_EQ(ws::AreaFill::POINT_G{}.direction, -1);
}

}  // namespace
