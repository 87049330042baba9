/*
 * Keeps a linked list of curves in step with the curve groups of a DICOM data set. The rule the
 * methods share is that the curve at place i carries group GroupOf(i), so whatever adds or removes
 * a curve sets groups again. Reading and adding stop at kMaxCurves. The pointers AddCopy hands out
 * lead into the list's own nodes, and RemoveCurve finds its curve by that address.
 */
#include "ws/model/DModule_CurveSeries.h"

#include "ws/dicomdata/DICOMObject.h"
#include "ws/dicomdata/VR.h"

namespace ws {
namespace {

constexpr std::uint16_t kLastCurveGroup = 0x50FF;
constexpr double kNoDistance = 1e20;

std::uint16_t GroupOf(std::uint32_t index) {
    return static_cast<std::uint16_t>(DModule_Curve::kFirstGroup + index);
}

}  // namespace

bool DModule_CurveSeries::Read(DICOMObject& dataSet, const char* sourcePath, bool flag) {
    Clear();
    for (int i = 0; i < kMaxCurves; ++i) {
        DModule_Curve curve;
        curve.group = GroupOf(static_cast<std::uint32_t>(i));
        // The first group that yields no curve ends the reading, so curves behind a gap in the
        // groups are not picked up.
        if (!curve.Read(dataSet, sourcePath, flag)) break;
        if (static_cast<int>(Count()) >= kMaxCurves) return false;
        AddCopy(curve)->group = GroupOf(Count() - 1);
    }
    return true;
}

bool DModule_CurveSeries::Write(DICOMObject& dataSet) {
    dataSet.WalkAndRestore([](VR* e) { return e->group < DModule_Curve::kFirstGroup || e->group > kLastCurveGroup; });
    for (auto* n = First(); n; n = n->next)
        if (!n->element.Write(dataSet)) return false;
    return true;
}

// Neither checks kMaxCurves nor assigns the group for the new place; callers do both.
DModule_Curve* DModule_CurveSeries::AddCopy(const DModule_Curve& curve) {
    auto* node = AddNew();
    node->element.Assign(curve);
    return &node->element;
}

bool DModule_CurveSeries::Add(const DModule_Curve& curve) {
    if (static_cast<int>(Count()) >= kMaxCurves) return false;
    const std::uint32_t before = Count();
    AddCopy(curve)->group = GroupOf(before);
    return true;
}

void DModule_CurveSeries::AppendCopies(const DModule_CurveSeries& other) {
    for (auto* n = other.First(); n && static_cast<int>(Count()) < kMaxCurves; n = n->next) {
        const std::uint32_t before = Count();
        AddCopy(n->element)->group = GroupOf(before);
    }
}

bool DModule_CurveSeries::RemoveCurve(const DModule_Curve* curve) {
    std::uint32_t i = 0;
    for (auto* n = First(); n; n = n->next, ++i) {
        if (&n->element != curve) continue;
        // The node is gone after Remove, so the loop has to break before it would step through
        // n->next.
        Remove(i);
        break;
    }
    Renumber();
    return true;
}

void DModule_CurveSeries::Renumber() {
    std::uint32_t i = 0;
    for (auto* n = First(); n; n = n->next, ++i) n->element.group = GroupOf(i);
}

void DModule_CurveSeries::TransformAll(int mode, double a, double b) {
    for (auto* n = First(); n; n = n->next) n->element.Transform(mode, a, b);
}

// Without a hit the result stays 1e20, curveIndex is 0 and vertexIndex is untouched, so test the
// distance before using either index. On equal distances the earlier curve wins.
double DModule_CurveSeries::HitTest(const Point2D& point, int& curveIndex, int& vertexIndex) {
    double best = kNoDistance;
    curveIndex = 0;
    int i = 0;
    for (auto* n = First(); n; n = n->next, ++i) {
        int vertex = 0;
        const double d = n->element.Distance(point, vertex);
        // A curve with nothing to hit (an outline without points) answers
        // -1, which is no distance: it must not win over the real ones.
        if (d < 0 || d >= best) continue;
        best = d;
        curveIndex = i;
        vertexIndex = vertex;
    }
    return best;
}

}  // namespace ws
