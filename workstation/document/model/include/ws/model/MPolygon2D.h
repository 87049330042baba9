#pragma once
// A list of polygons: the outlines of an image's regions and its reference
// lines, each tagged with what it belongs to (a curve, a series number).

#include "ws/foundation/Array.h"
#include "ws/foundation/Polygon2D.h"

#include <cstdint>

namespace ws {

class MPolygon2D : public Array<Polygon2D> {
public:
    // A tag for a pointer (a curve's outline is tagged with the curve).
    static std::uintptr_t TagOf(const void* owner) { return reinterpret_cast<std::uintptr_t>(owner); }

    // Union of all polygons' bounds; false when the list is empty.
    bool GetBounds(Point2D& min, Point2D& max) const;
    // The first polygon with that tag, or null.
    Polygon2D* FindByTag(std::uintptr_t tag) const;
    // That polygon, or a new empty one with that tag appended.
    Polygon2D* GetOrAddForCurve(std::uintptr_t tag);
    void RemoveByTag(std::uintptr_t tag);
    // Removes the polygons whose perimeter lies below a positive min or
    // above a positive max (nothing when both are 0 or less), then sorts the
    // rest by perimeter, ascending with 1, descending with 0.
    void FilterBySize(double min, double max, int ascending);
};

// -1 when b's perimeter is the larger, 1 when they differ otherwise, 0 when
// equal.
int ComparePerimeters(const Polygon2D* a, const Polygon2D* b);

}  // namespace ws
