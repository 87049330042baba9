#pragma once
// TTA planning: circle A with centre p0 through p1, circle B with centre p2
// through p3, and a line p4-p5; the angle between the centre line p0-p2 and
// the line, 0 to 90.

#include "acq/models/CAnnObj.h"

#include <QString>

namespace annotation {

class CAnnTTA : public CAnnFigure<6> {
public:
    CAnnTTA(const POINT* points, int count);
    CAnnTTA(const CAnnTTA& other);

    std::unique_ptr<CAnnObj> Clone() const override;
    void DrawFigure(QPainter& graphics, const POINT* points, const FigureStyle& style, const RECT& clip) const override;
    void Recalculate() override;
    // The label of burned-in copies.
    QString Caption() const;

    float m_fAngle = 0.0F;
};

}  // namespace annotation
