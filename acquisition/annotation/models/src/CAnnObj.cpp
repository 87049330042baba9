/*
 * Gives models a Draw that does nothing and a drawing box taken from two points.
 */
#include "acq/models/CAnnObj.h"

#include "acq/models/AnnPainting.h"

namespace annotation {

void CAnnObj::Draw(QPainter& /*graphics*/) {}

void CAnnObj::SetPoints(const POINT* points, int count) {
    if (count < 2) return;
    // Width and height keep their sign: a second point further left gives a negative width.
    m_rcDraw = {points[0].x, points[0].y, points[1].x - points[0].x, points[1].y - points[0].y};
}

void DrawBurnedIn(const CAnnObj& model, QPainter& graphics, const POINT* points, const RECT& clip) {
    model.DrawFigure(graphics, points, BurnInStyle(), clip);
}

}  // namespace annotation
