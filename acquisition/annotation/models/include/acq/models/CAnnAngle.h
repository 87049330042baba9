#pragma once
// Angle: first arm end, vertex, second arm end; the angle between the arms.

#include "acq/models/CAnnObj.h"

#include <QString>

class QColor;

namespace annotation {

class CAnnAngle : public CAnnFigure<3> {
public:
    CAnnAngle(const POINT* points, int count);
    CAnnAngle(const CAnnAngle& other);

    std::unique_ptr<CAnnObj> Clone() const override;
    void DrawFigure(QPainter& graphics, const POINT* points, const FigureStyle& style, const RECT& clip) const override;
    void Recalculate() override;
    // The label of burned-in copies.
    QString Caption() const;

    float m_fFirstArm = 0.0F;  // direction of the first arm, degrees
    float m_fSweep = 0.0F;     // signed sweep from the first arm to the second
    int m_nQuadrant = 0;       // label quadrant
    float m_fAngle = 0.0F;     // 0 to 180
};

// Arc from `firstArm` over `sweep` (degrees, y axis down, as atan2 gives
// them) on the circle of `radius` around `vertex`.
void DrawArmArc(QPainter& graphics, POINT vertex, int radius, float firstArm, float sweep, const QColor& colour);

}  // namespace annotation
