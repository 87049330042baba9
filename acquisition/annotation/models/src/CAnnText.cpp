/*
 * Holds a free text and draws it through the markers' DrawTextBox, sized to cover the box that
 * SetPoints stored, so SetPoints must come before Draw.
 */
#include "acq/models/CAnnText.h"

#include "acq/models/CAnnMarker.h"

namespace annotation {

CAnnText::CAnnText(const Rect& bounds, std::string text) : CAnnObj(kAnnText), m_strText(std::move(text)) {
    m_rcBounds = bounds;
}

CAnnText::CAnnText(const CAnnText& other) : CAnnObj(other), m_strText(other.m_strText) {}

std::unique_ptr<CAnnObj> CAnnText::Clone() const { return std::make_unique<CAnnText>(*this); }

void CAnnText::Draw(QPainter& graphics) { DrawTextBox(graphics, m_strText, m_rcDraw); }

}  // namespace annotation
