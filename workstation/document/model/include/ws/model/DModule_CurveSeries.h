#pragma once
// The curves of one image or series: at most 255, curve i always in group
// 0x5000 + i (odd groups included), read and written together.

#include "ws/foundation/Array.h"
#include "ws/model/DModule_Curve.h"

namespace ws {

class DModule_CurveSeries : public DModule, public Array<DModule_Curve> {
public:
    static constexpr int kMaxCurves = 255;

    DModule_CurveSeries() = default;
    ~DModule_CurveSeries() override = default;

    void Clear() override { RemoveAll(); }
    bool IsPresent() const override { return Count() > 0; }
    // The curves of groups 5000, 5001, ... up to the first group that does
    // not read (a gap ends the list).
    bool Read(DICOMObject& dataSet, const char* sourcePath, bool flag) override;
    // Replaces every curve group 5000-50FF of the data set by these curves;
    // false at the first curve that cannot be written (those before it stay).
    bool Write(DICOMObject& dataSet) override;

    // A new curve made from the given one (its group left to the caller).
    DModule_Curve* AddCopy(const DModule_Curve& curve);
    // False when 255 curves are held.
    bool Add(const DModule_Curve& curve);
    void AppendCopies(const DModule_CurveSeries& other);
    // Removes this very curve object and renumbers the groups.
    bool RemoveCurve(const DModule_Curve* curve);
    void TransformAll(int mode, double a, double b);
    // The smallest hit distance over the curves with that curve's index and
    // its vertex index; 1e20 and index 0 without a curve to hit.
    double HitTest(const Point2D& point, int& curveIndex, int& vertexIndex);

private:
    void Renumber();
};

}  // namespace ws
