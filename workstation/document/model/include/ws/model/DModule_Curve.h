#pragma once
// One annotation or measurement drawn on an image (a marker with a text, a
// line, a box, an oval, an outline, an angle and a few two-segment
// measures), stored as a curve in a retired DICOM curve group 50xx with its
// kind in the private element (G,0021). Coordinates are image pixels
// (x = column, y = row).
//
// Kinds and their points:
//   0 marker (the label is its text)      p0
//   1 line                                p0, p1
//   2 rectangle, 3 oval in the box        p0..p3 (axis-aligned box)
//   4 outline                             the point list
//   5 angle, vertex p1                    p0, p1, p2
//   6 two crossing segments p0-p2, p1-p3  p0..p3
//   7 segment p0-p1, point p2, foot p3    p0..p2 (p3 computed)
//   8 segment p0-p1 with p2 and p3        p0..p3
//   9 polyline                            the point list

#include "ws/foundation/Polygon2D.h"
#include "ws/model/DModule.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ws {

class DModule_Curve : public DModule {
public:
    static constexpr std::uint16_t kFirstGroup = 0x5000;
    static constexpr std::uint16_t kNoKind = 255;
    static constexpr std::size_t kLabelLength = 254;

    DModule_Curve();
    // A copy of another curve under its group, with an identifier of its own.
    DModule_Curve(const DModule_Curve& other);
    DModule_Curve& operator=(const DModule_Curve& other);
    ~DModule_Curve() override = default;

    // Kind none, all points (0, 0), no label, no data.
    void Clear() override;
    // A point count other than 0.
    bool IsPresent() const override;
    // The curve of this curve's group; false when the group lacks Number of
    // Points, Type of Data or Curve Data, has no points, holds fewer values
    // than its points need, or is a marker without a label.
    bool Read(DICOMObject& dataSet, const char* sourcePath, bool flag) override;
    // Adds the curve's elements to its group (removing nothing: the series
    // clears the curve groups); false for a marker without a label or an
    // outline of more points than a curve holds.
    bool Write(DICOMObject& dataSet) override;

    // Points the kind uses; -1 for an unknown kind.
    int PointCount() const;
    // Point i as the kind counts them (see the table above).
    Point2D& GetPoint(int i);
    const Point2D& GetPoint(int i) const;
    // Places a new shape of size s at (x, y); returns the anchor.
    int PlaceAt(double x, double y, int s);
    // Keeps the points of the kind consistent (boxes sorted, segments apart,
    // feet on their segments); every change of points ends with it.
    void Layout();
    void Translate(double dx, double dy);
    // The flips and quarter turns of Polygon2D::Transform.
    void Transform(int mode, double a, double b);
    // Everything but the group and the identifier.
    void Assign(const DModule_Curve& other);
    bool SameKind(const DModule_Curve& other) const { return kind == other.kind; }
    // The distance to the nearest of the kind's points and its index.
    double NearestVertex(const Point2D& point, int& index) const;
    // The hit test: the distance from the point to the drawn shape and the
    // nearest point's index; -1 for an unknown kind or an empty list.
    double Distance(const Point2D& point, int& index);
    void GetBounds(Point2D& min, Point2D& max);
    bool IsWellInside(double x, double y, double margin);

    // The stored form.
    bool Pack();
    bool Unpack();
    void NormalizeKind();

    std::uint32_t Identifier() const { return identifier_; }

    std::string label;
    std::uint16_t kind = kNoKind;
    std::uint16_t anchor = 0;  // the point being held (0..3); for boxes the diagonal
    std::string typeText;      // "ROI" or "POLY"
    std::uint16_t dimensions = 2;
    std::uint16_t pointCount = 0;
    std::uint16_t representation = 1;
    std::uint16_t group = kFirstGroup;
    std::array<Point2D, 4> p{};
    Polygon2D points;                 // kinds 4 and 9
    std::vector<std::int16_t> packed;  // x, y pairs as stored

private:
    std::uint32_t identifier_ = 0;  // tells curves apart in memory, never stored
};

// The foot of the perpendicular from c on the segment a-b (b first kept
// apart from a); c is moved off the segment's line and over the segment
// when it lies too near or beyond an end.
Point2D PerpendicularFoot(Point2D& a, Point2D& b, Point2D& c);

}  // namespace ws
