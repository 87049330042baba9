/*
 * Draws a text large enough to cover a box, for markers and, through DrawTextBox, for free text.
 * Draw reads m_rcDraw, so SetPoints has to run first.
 */
#include "acq/models/CAnnMarker.h"

#include "acq/models/AnnPainting.h"
#include "acq/models/CAnnGeometry.h"

#include <QFont>
#include <QPainter>

namespace annotation {

CAnnMarker::CAnnMarker(const Rect& bounds, std::string text, int left)
    : CAnnObj(kAnnMarker), m_strText(std::move(text)), m_bLeft(left) {
    m_rcBounds = bounds;
}

CAnnMarker::CAnnMarker(const CAnnMarker& other) : CAnnObj(other), m_strText(other.m_strText), m_bLeft(other.m_bLeft) {}

std::unique_ptr<CAnnObj> CAnnMarker::Clone() const { return std::make_unique<CAnnMarker>(*this); }

void CAnnMarker::Draw(QPainter& graphics) { DrawTextBox(graphics, m_strText, m_rcDraw); }

// The font is the first tried size whose text is at least as wide and as high as the box, so the
// text may run past it.
void DrawTextBox(QPainter& graphics, const std::string& text, const Rect& box) {
    const QString label = QString::fromStdString(text);
    QFont font(QStringLiteral("Verdana"));
    font.setPointSize(CAnnGeometry::FitFontSize(graphics, label, box));
    // DrawShadowedString puts the light text one pixel up and left of this origin; adding 1 lands
    // it on the box corner.
    CAnnGeometry::DrawShadowedString(graphics, label, {static_cast<float>(box.x + 1), static_cast<float>(box.y + 1)},
                                     LabelFormat::TopLeft, font);
}

}  // namespace annotation
