#pragma once
// Vertebral heart score: p0-p1 the reference segment laid along five
// vertebral bodies, p2-p3 the long axis of the heart, p4-p5 the short axis.

#include "acq/models/CAnnObj.h"

#include <QString>

namespace annotation {

class CAnnVHS : public CAnnFigure<6> {
public:
    CAnnVHS(const POINT* points, int count);
    CAnnVHS(const CAnnVHS& other);

    std::unique_ptr<CAnnObj> Clone() const override;
    void DrawFigure(QPainter& graphics, const POINT* points, const FigureStyle& style, const RECT& clip) const override;
    void Recalculate() override;
    // The label of burned-in copies.
    QString Caption() const;

    float m_fScore = 0.0F;      // the axes' sum in vertebral units
    float m_fAxisAngle = 0.0F;  // between the two axes, 0 to 180
};

}  // namespace annotation
