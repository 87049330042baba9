#include "models/CAnnObj.h"

namespace annotation {

void CAnnObj::Draw(QPainter& /*graphics*/) {}

void CAnnObj::SetPoints(const POINT* points, int count) {
    if (count < 2) return;
    m_rcDraw = {points[0].x, points[0].y, points[1].x - points[0].x, points[1].y - points[0].y};
}

}  // namespace annotation
