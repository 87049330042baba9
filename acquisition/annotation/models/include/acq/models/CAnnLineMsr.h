#pragma once
// Line measurement: the length in millimetres between two image points.

#include "acq/models/CAnnObj.h"

#include <QString>

namespace annotation {

class CAnnLineMsr : public CAnnFigure<2> {
public:
    // `bounds`: the interaction object's rectangle; `spacing`: the image's
    // imager pixel spacing pair in mm per pixel, row spacing first.
    CAnnLineMsr(const POINT* points, int count, const Rect& bounds, const std::array<double, 2>& spacing);
    CAnnLineMsr(const CAnnLineMsr& other);

    std::unique_ptr<CAnnObj> Clone() const override;
    void DrawFigure(QPainter& graphics, const POINT* points, const FigureStyle& style, const RECT& clip) const override;
    void Recalculate() override;
    // The label of burned-in copies.
    QString Caption() const;
    // Replaces the spacing pair; the length stays as it was.
    void SetSpacing(const std::array<double, 2>& spacing) override { m_dSpacing = spacing; }

    std::array<double, 2> m_dSpacing{};
    float m_fLength = 0.0F;  // millimetres
};

}  // namespace annotation
