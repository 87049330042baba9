#pragma once
// Norberg angles of the hip joints. p0 a point on the first acetabular rim,
// p1 the centre of the first femoral head, p2 a point on that head's circle;
// p3, p4, p5 the same for the second hip. Each angle lies between the line
// joining the head centres and the line from its centre to its rim point.

#include "acq/models/CAnnObj.h"

#include <QString>

namespace annotation {

class CAnnNorberg : public CAnnFigure<6> {
public:
    CAnnNorberg(const POINT* points, int count);
    CAnnNorberg(const CAnnNorberg& other);

    std::unique_ptr<CAnnObj> Clone() const override;
    void DrawFigure(QPainter& graphics, const POINT* points, const FigureStyle& style, const RECT& clip) const override;
    void Recalculate() override;
    // The label of one angle.
    static QString Caption(float angle);

    float m_fAngle1 = 0.0F;  // at the first head centre
    float m_fAngle2 = 0.0F;  // at the second head centre
};

}  // namespace annotation
