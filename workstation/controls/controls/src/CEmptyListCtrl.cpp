/*
 * A tree view laid out as a flat list, which lets the base class paint first and then writes a
 * message over the rows' area while the model is missing or has no rows.
 */
#include "ws/controls/CEmptyListCtrl.h"

#include <QHeaderView>
#include <QPainter>

namespace ws {

CEmptyListCtrl::CEmptyListCtrl(QWidget* parent) : QTreeView(parent) {
    setRootIsDecorated(false);
    setUniformRowHeights(true);
}

bool CEmptyListCtrl::IsEmpty() const { return model() == nullptr || model()->rowCount(rootIndex()) == 0; }

QRect CEmptyListCtrl::EmptyTextRect() const {
    // The rows' area starts under the header; the text keeps 2 pixels from it.
    QRect area(viewport()->mapTo(this, QPoint(0, 0)), viewport()->size());
    area.setTop(area.top() + 2);
    return area;
}

void CEmptyListCtrl::paintEvent(QPaintEvent* event) {
    QTreeView::paintEvent(event);
    if (!IsEmpty()) return;
    QPainter painter(viewport());
    // The text area is in widget coordinates but the painter starts at the viewport's corner: with
    // the viewport at (1, 25), a top of 27 becomes 2.
    const QRect area = EmptyTextRect().translated(-viewport()->mapTo(this, QPoint(0, 0)));
    painter.fillRect(area, palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, kEmptyText);
}

}  // namespace ws
