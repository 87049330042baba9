/*
 * Paints a tab bar in one of three modes, held in mode_. Mode 0 leaves the tabs to QTabBar, mode 1
 * draws the style's tab shapes and hands the contents to PaintTab, and mode 2 leaves body, tabs
 * and frames to the hooks a derived class fills in. In each mode paintEvent lays the background
 * first and the tabs over it. The hooks get a TabDrawItem that borrows the live painter, so it
 * must not be kept after the call. The free functions at the end shade colours and shorten
 * captions.
 */
#include "ws/controls/CBaseTabCtrl.h"

#include "Draw3d.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionTab>
#include <QStylePainter>

#include <algorithm>

namespace ws {

CBaseTabCtrl::CBaseTabCtrl(int mode, QWidget* parent) : QTabBar(parent) {
    if (mode >= 0 && mode <= 2) mode_ = mode;
}

bool CBaseTabCtrl::SetPaintMode(int mode) {
    if (mode < 0 || mode > 2) return false;
    mode_ = mode;
    update();
    return true;
}

void CBaseTabCtrl::PaintTab(TabDrawItem&) {}
void CBaseTabCtrl::PaintBody(TabDrawItem&) {}
void CBaseTabCtrl::PaintTabFrame(TabDrawItem&) {}

QColor CBaseTabCtrl::TabFaceColour(bool) const { return detail::SystemColours(palette()).face; }
QColor CBaseTabCtrl::TabTextColour(bool) const { return palette().color(QPalette::WindowText); }

QColor CBaseTabCtrl::BackgroundColour() const {
    return background_.isValid() ? background_ : detail::SystemColours(palette()).face;
}

TabDrawItem CBaseTabCtrl::Item(QPainter& painter, int index, int state, const QRect& rect) {
    TabDrawItem item;
    item.itemId = index;
    item.itemState = state;
    item.window = this;
    item.painter = &painter;
    item.rect = rect;
    return item;
}

// The strips around the tab row: above it, to its left and to its right.
void CBaseTabCtrl::EraseBackground(QPainter& painter) {
    painter.fillRect(rect(), palette().color(QPalette::Window));
    if (count() == 0) return;
    QRect row;
    for (int i = 0; i < count(); ++i) row = row.united(tabRect(i));
    // The side strip keeps clear of the tabs by this margin: with tabs over x 0 to 99 the row ends
    // at 101 and the right strip starts at 102. The top() + 3 below undoes the upward step, so the
    // top strip ends just above the tabs.
    row.adjust(-2, -3, 2, 3);
    const int height = row.height() + 2;
    const QColor colour = BackgroundColour();
    painter.fillRect(QRect(0, 0, width(), row.top() + 3), colour);
    painter.fillRect(QRect(0, 0, 2, height), colour);
    painter.fillRect(QRect(row.right() + 1, 0, width() - row.right() - 1, height), colour);
}

// Mode 1: the bar's own tab shapes, the contents by the derived class.
void CBaseTabCtrl::PaintShapes(QPainter& painter) {
    for (int i = 0; i < count(); ++i) {
        QStyleOptionTab option;
        initStyleOption(&option, i);
        style()->drawControl(QStyle::CE_TabBarTabShape, &option, &painter, this);
        TabDrawItem item = Item(painter, i, i == currentIndex() ? 1 : 0, tabRect(i));
        PaintTab(item);
    }
}

void CBaseTabCtrl::PaintOwnDrawn(QPainter& painter) {
    painter.save();
    painter.setFont(font());
    QRect row;
    for (int i = 0; i < count(); ++i) row = row.united(tabRect(i));
    // The body is what lies below the tab row, reaching 2 pixels up under the tabs.
    QRect body = rect();
    if (count() > 0) body.setTop(row.bottom() + 1);
    body.setTop(body.top() - 2);
    TabDrawItem bodyItem = Item(painter, -1, 0, body);
    PaintBody(bodyItem);
    if (count() > 0) {
        const int selected = currentIndex();
        // The selected tab is left for last because it overlaps the body. With tabs from y 0 to 23
        // the body starts at 22: unselected tabs end at 21, just above it, while the selected one
        // runs from -2 to 25 and covers the body's top edge.
        for (int i = count() - 1; i >= 0; --i) {
            if (i == selected) continue;
            QRect r = tabRect(i);
            r.setBottom(r.bottom() - 2);
            TabDrawItem item = Item(painter, i, 0, r);
            PaintTab(item);
            PaintTabFrame(item);
        }
        if (selected >= 0) {
            QRect r = tabRect(selected);
            r.setBottom(r.bottom() + 2);
            r.setTop(r.top() - 2);
            TabDrawItem item = Item(painter, selected, 1, r);
            PaintTab(item);
            PaintTabFrame(item);
        }
    }
    painter.restore();
}

void CBaseTabCtrl::PaintAll(QPainter& painter) {
    EraseBackground(painter);
    if (mode_ == 2) PaintOwnDrawn(painter);
    else if (mode_ == 1) PaintShapes(painter);
    else render(&painter, QPoint(), QRegion(), RenderFlags(DrawChildren));
}

void CBaseTabCtrl::paintEvent(QPaintEvent* event) {
    if (mode_ == 0) {
        {
            // The inner block ends this painter before QTabBar opens its own, as a widget can have
            // only one active painter at a time.
            QPainter painter(this);
            EraseBackground(painter);
        }
        QTabBar::paintEvent(event);
        return;
    }
    QPainter painter(this);
    PaintAll(painter);
}

QColor DarkenColor(const QColor& colour, double factor) {
    factor = std::clamp(factor, 0.0, 1.0);
    return QColor(static_cast<int>(colour.red() * factor), static_cast<int>(colour.green() * factor),
                  static_cast<int>(colour.blue() * factor));
}

// Factors below 1 count as 1, so this never darkens. Channels stop at 255 (200 at factor 1.5 would
// be 300), black stays black, and the result is opaque.
QColor LightenColor(const QColor& colour, double factor) {
    factor = std::max(factor, 1.0);
    const auto channel = [factor](int c) { return std::min(255, static_cast<int>(c * factor)); };
    return QColor(channel(colour.red()), channel(colour.green()), channel(colour.blue()));
}

QSize FitTabText(QString& text, const QFontMetrics& metrics, int maxWidth) {
    // The caller's text itself is shortened, and the size returned is that of the shortened text.
    // A negative width counts as 0.
    text = metrics.elidedText(text, Qt::ElideRight, std::max(0, maxWidth));
    return QSize(metrics.horizontalAdvance(text), metrics.height());
}

}  // namespace ws
