/*
 * Holds polygons in a linked list and finds, adds or removes them by tag, with a common bounding
 * box and a filter by perimeter that ends in a sort. Lookups return pointers to elements inside
 * the list's own nodes, so callers must not free them.
 */
#include "ws/model/MPolygon2D.h"

#include <algorithm>

namespace ws {

bool MPolygon2D::GetBounds(Point2D& min, Point2D& max) const {
    bool any = false;
    for (auto* n = First(); n; n = n->next) {
        // An empty polygon has no extent to add to the box, so it is passed over.
        if (n->element.Count() == 0) continue;
        Point2D a, b;
        n->element.GetBounds(a, b);
        if (!any) {
            min = a;
            max = b;
            any = true;
            continue;
        }
        min = {std::min(min.x, a.x), std::min(min.y, a.y)};
        max = {std::max(max.x, b.x), std::max(max.y, b.y)};
    }
    return Count() > 0;
}

Polygon2D* MPolygon2D::FindByTag(std::uintptr_t tag) const {
    for (auto* n = First(); n; n = n->next)
        if (n->element.Tag() == tag) return &n->element;
    return nullptr;
}

Polygon2D* MPolygon2D::GetOrAddForCurve(std::uintptr_t tag) {
    if (Polygon2D* found = FindByTag(tag)) return found;
    auto* node = AddNew();
    node->element.SetTag(tag);
    return &node->element;
}

void MPolygon2D::RemoveByTag(std::uintptr_t tag) {
    // Going from the last index down, a removal shifts only entries already checked.
    for (int i = LastIndex(); i >= 0; --i)
        if (At(static_cast<std::uint32_t>(i))->Tag() == tag) Remove(static_cast<std::uint32_t>(i));
}

void MPolygon2D::FilterBySize(double min, double max, int ascending) {
    if (min > 0 || max > 0) {
        // A limit of 0 or less is off: min 10 with max 0 drops perimeters under 10 and keeps the
        // rest.
        for (int i = LastIndex(); i >= 0; --i) {
            const double perimeter = At(static_cast<std::uint32_t>(i))->Perimeter(true);
            if ((min > 0 && perimeter < min) || (max > 0 && perimeter > max)) Remove(static_cast<std::uint32_t>(i));
        }
    }
    if (Count() > 1) Sort(ComparePerimeters, ascending == 1);
}

int ComparePerimeters(const Polygon2D* a, const Polygon2D* b) {
    if (b->Measure() > a->Measure()) return -1;
    if (b->Measure() != a->Measure()) return 1;
    return 0;
}

}  // namespace ws
