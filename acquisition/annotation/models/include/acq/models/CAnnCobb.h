#pragma once
// Cobb angle: line A p0-p1 and line B p2-p3; the angle between them, 0 to 90.

#include "acq/models/CAnnObj.h"

#include <QString>

namespace annotation {

class CAnnCobb : public CAnnFigure<4> {
public:
    CAnnCobb(const POINT* points, int count);
    CAnnCobb(const CAnnCobb& other);

    std::unique_ptr<CAnnObj> Clone() const override;
    void DrawFigure(QPainter& graphics, const POINT* points, const FigureStyle& style, const RECT& clip) const override;
    void Recalculate() override;
    // The label of burned-in copies.
    QString Caption() const;

    float m_fAngle = 0.0F;
};

}  // namespace annotation
