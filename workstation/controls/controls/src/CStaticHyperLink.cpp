/*
 * A label that opens its target on a left click released inside it and takes the visited colour
 * once an opening succeeds.
 */
#include "ws/controls/CStaticHyperLink.h"

#include "LinkOpener.h"

#include <QMouseEvent>

namespace ws {

CStaticHyperLink::CStaticHyperLink(QWidget* parent) : QLabel(parent) {
    setCursor(Qt::UpArrowCursor);
    setTextFormat(Qt::PlainText);
    setAttribute(Qt::WA_TranslucentBackground);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    ApplyColour();
}

void CStaticHyperLink::SetTarget(const QString& target) { target_ = target; }

void CStaticHyperLink::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    if (target_.isEmpty()) return;
    // A failed opening leaves the colour alone. Once visited, the link keeps that colour even
    // after SetTarget gives it another target.
    if (detail::OpenLink(target_)) {
        colour_ = kVisitedColour;
        ApplyColour();
    }
}

void CStaticHyperLink::ApplyColour() {
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, colour_);
    setPalette(colours);
}

}  // namespace ws
