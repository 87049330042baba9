#pragma once
// TPLO planning: line 1 p0-p1 (the plateau line, arrowhead at p0), line 2
// p2-p3, and the cut circle with centre p4 through p5. The plateau angle is
// the angle between line 2 and the perpendicular to line 1 where the lines
// cross; the radius is given in millimetres.

#include "acq/models/CAnnObj.h"

#include <QString>

namespace annotation {

class CAnnTPLO : public CAnnFigure<6> {
public:
    // `spacing`: the image's imager pixel spacing pair, row spacing first.
    CAnnTPLO(const POINT* points, int count, const std::array<double, 2>& spacing);
    CAnnTPLO(const CAnnTPLO& other);

    std::unique_ptr<CAnnObj> Clone() const override;
    void DrawFigure(QPainter& graphics, const POINT* points, const FigureStyle& style, const RECT& clip) const override;
    void Recalculate() override;
    // The label of burned-in copies: the plateau angle and the radius when
    // the lines cross, the radius alone when they do not.
    QString Caption(bool crossing) const;
    // Replaces the spacing pair; the radius stays as it was.
    void SetSpacing(const std::array<double, 2>& spacing) override { m_dSpacing = spacing; }

    float m_fLineAngle = 0.0F;     // between line 1 and line 2, 0 to 180
    float m_fPlateauAngle = 0.0F;  // 0 to 90; 0 when the lines do not cross
    float m_fRadiusMm = 0.0F;
    float m_fRadiusPx = 0.0F;
    int m_bCrossing = 0;  // 1 when line 1 and line 2 cross
    std::array<double, 2> m_dSpacing{};
};

}  // namespace annotation
