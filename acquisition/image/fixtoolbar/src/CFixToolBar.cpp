/*
 * Lays out a toolbar's buttons in rows and keeps widgets, separators and the sizing grip on that
 * layout. Added actions become items holding a button record, and layout passes work on a copy of
 * those records: a wrap length is chosen, the copy is wrapped and measured, and only a pass with
 * kLayoutCommit writes it back and moves widgets. Queries therefore leave the bar as it stands.
 * Dock changes, item changes and grip drags all end in LayoutButtons. Item rectangles include the
 * border and describe the last committed layout, which the next commit compares against.
 */
#include "acq/fixtoolbar/CFixToolBar.h"

#include <QActionEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSizeGrip>
#include <QToolButton>
#include <QWidgetAction>

#include <algorithm>
#include <cstdlib>

namespace fixtoolbar {

// -- The panel that carries the buttons ------------------------------------
// The bar holds this one widget; it asks for the size of the committed
// layout but lets a short dock clip it rather than grow the window.

class CFixToolBar::ButtonPanel : public QWidget {
public:
    explicit ButtonPanel(QWidget* parent) : QWidget(parent) {}

    // Commit hands over the finished layout here. updateGeometry makes the surrounding layout read
    // the two size hints again, so the sizes must be stored first.
    void SetLayoutSize(QSize size, QSize minimum, std::vector<QLine> separators) {
        size_ = size;
        minimum_ = minimum;
        separators_ = std::move(separators);
        updateGeometry();
        update();
    }
    QSize sizeHint() const override { return size_; }
    QSize minimumSizeHint() const override { return minimum_; }

protected:
    void paintEvent(QPaintEvent*) override {
        // Separators as etched lines: across the gap below a row a separator
        // ends, or upright in the middle of a separator within a row.
        QPainter painter(this);
        // The light line lies one pixel beside the dark one: to the right of an upright line (dx
        // is 0), below a level one (dy is 0).
        for (const QLine& line : separators_) {
            painter.setPen(palette().color(QPalette::Mid));
            painter.drawLine(line);
            painter.setPen(palette().color(QPalette::Light));
            painter.drawLine(line.translated(line.dx() == 0 ? 1 : 0, line.dy() == 0 ? 1 : 0));
        }
    }

private:
    QSize size_{2 * kBorder, 2 * kBorder};
    QSize minimum_{2 * kBorder, 2 * kBorder};
    std::vector<QLine> separators_;
};

// -- The sizing grip of a floating bar ---------------------------------------
// Dragging it asks the bar for the layout of the new length: across when the
// drag is mostly sideways, for a height when it is mostly up or down.

class CFixToolBar::Grip : public QWidget {
public:
    static constexpr int kSize = 12;

    // Stays hidden until a commit finds the bar floating.
    Grip(CFixToolBar& bar, QWidget* parent) : QWidget(parent), bar_(bar) {
        resize(kSize, kSize);
        setCursor(Qt::SizeFDiagCursor);
        hide();
    }

protected:
    // The parent is the panel, whose size includes the borders, just as LayoutButtons expects of a
    // given length.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        start_ = event->globalPosition().toPoint();
        startSize_ = parentWidget()->size();
    }
    // Measures from the press point in global coordinates, because the grip itself moves with each
    // re-layout. With 23 pixel buttons, a panel 96 wide dragged 46 to the left asks for 50, which
    // leaves 46 inside the borders: two buttons a row.
    void mouseMoveEvent(QMouseEvent* event) override {
        if ((event->buttons() & Qt::LeftButton) == 0) return;
        const QPoint d = event->globalPosition().toPoint() - start_;
        if (std::abs(d.x()) >= std::abs(d.y())) bar_.ResizeFloating(startSize_.width() + d.x(), false);
        else bar_.ResizeFloating(startSize_.height() + d.y(), true);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QStyleOptionSizeGrip option;
        option.initFrom(this);
        option.corner = Qt::BottomRightCorner;
        style()->drawControl(QStyle::CE_SizeGrip, &option, &painter, this);
    }

private:
    CFixToolBar& bar_;
    QPoint start_;
    QSize startSize_;
};

// -- The bar ------------------------------------------------------------------

CFixToolBar::CFixToolBar(const QString& title, QWidget* parent) : QToolBar(title, parent) {
    panel_ = new ButtonPanel(this);
    // addWidget sends an ActionAdded event before it returns. The flag sends that event to
    // QToolBar; otherwise the panel would become an item inside itself.
    addingPanel_ = true;
    QToolBar::addWidget(panel_);
    addingPanel_ = false;
    grip_ = new Grip(*this, panel_);
    connect(this, &QToolBar::orientationChanged, this, &CFixToolBar::Relayout);
    connect(this, &QToolBar::topLevelChanged, this, &CFixToolBar::Relayout);
    // New icons change the button size, so everything is measured again, but as an item change:
    // the remembered floating width stays.
    connect(this, &QToolBar::iconSizeChanged, this, [this](const QSize& size) {
        for (Item& item : items_)
            if (item.button != nullptr) item.button->setIconSize(size);
        ItemsChanged();
    });
    ItemsChanged();
}

CFixToolBar::CFixToolBar(QWidget* parent) : CFixToolBar(QString(), parent) {}

CFixToolBar::~CFixToolBar() = default;

QWidget* CFixToolBar::Panel() const { return panel_; }

ButtonMetrics CFixToolBar::Metrics() const {
    return {iconSize() + kButtonPadding, style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, this)};
}

// An index out of range gives a default record, enabled and without a command, rather than an
// error.
ToolButtonRecord CFixToolBar::Record(int index) const {
    return index >= 0 && index < ItemCount() ? items_[static_cast<std::size_t>(index)].record : ToolButtonRecord{};
}

QRect CFixToolBar::ItemRect(int index) const {
    return index >= 0 && index < ItemCount() ? items_[static_cast<std::size_t>(index)].rect : QRect();
}

QToolButton* CFixToolBar::ButtonForAction(const QAction* action) const {
    for (const Item& item : items_)
        if (item.action == action) return item.button;
    return nullptr;
}

// The copy that trial wraps may change freely; items_ takes the result only in Commit.
ToolButtons CFixToolBar::Records() const {
    ToolButtons buttons;
    buttons.reserve(items_.size());
    for (const Item& item : items_) buttons.push_back(item.record);
    return buttons;
}

// -- Actions become buttons ---------------------------------------------------

void CFixToolBar::actionEvent(QActionEvent* event) {
    // An added action is kept from QToolBar, which would otherwise create a second widget for it.
    // Removals and changes update the item first and then go on to the base class.
    switch (event->type()) {
        case QEvent::ActionAdded:
            if (addingPanel_) QToolBar::actionEvent(event);
            else AddItem(event->action(), event->before());
            return;
        case QEvent::ActionRemoved: RemoveItem(event->action()); break;
        case QEvent::ActionChanged: UpdateItem(event->action()); break;
        default: break;
    }
    QToolBar::actionEvent(event);
}

void CFixToolBar::AddItem(QAction* action, QAction* before) {
    Item item;
    item.action = action;
    item.record.state = static_cast<std::uint8_t>((action->isEnabled() ? kStateEnabled : 0) |
                                                  (action->isVisible() ? 0 : kStateHidden));
    auto* widgetAction = qobject_cast<QWidgetAction*>(action);
    if (widgetAction != nullptr && widgetAction->defaultWidget() != nullptr) {
        // A control on a place holder as wide as the control.
        QWidget* control = widgetAction->defaultWidget();
        control->setParent(panel_);
        // A control without a valid size hint keeps its present size. The size must be settled
        // here, since the place holder takes its width from it below.
        control->resize(control->sizeHint().isValid() ? control->sizeHint() : control->size());
        control->setVisible(action->isVisible());
        item.control = control;
        item.record.style = kStyleSeparator;
        item.record.image = control->width();
        // The command id is what tells a place holder from a plain separator, and so keeps a row
        // from breaking at the control.
        item.record.command = nextPlaceHolderId_++;
    } else if (action->isSeparator()) {
        item.record.style = kStyleSeparator;
        item.record.image = kSeparatorWidth;
    } else {
        auto* button = new QToolButton(panel_);
        button->setDefaultAction(action);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setIconSize(iconSize());
        if (action->menu() != nullptr) {
            // The arrow opens the menu; the button itself gives the command.
            button->setPopupMode(QToolButton::MenuButtonPopup);
            item.record.style = kStyleDropDown;
        }
        button->setVisible(action->isVisible());
        item.button = button;
    }
    // With no `before`, or one that is not among the items, the new item goes to the end.
    auto at = std::find_if(items_.begin(), items_.end(), [before](const Item& i) { return i.action == before; });
    at = items_.insert(before != nullptr ? at : items_.end(), item);
    ItemsChanged();
}

// The button was made by AddItem and is deleted with its item; a control is only hidden. An action
// without an item, such as the panel's own, is ignored.
void CFixToolBar::RemoveItem(QAction* action) {
    auto at = std::find_if(items_.begin(), items_.end(), [action](const Item& i) { return i.action == action; });
    if (at == items_.end()) return;
    delete at->button;
    if (at->control != nullptr) at->control->hide();
    items_.erase(at);
    ItemsChanged();
}

// Only a change of visibility or of the drop-down arrow alters the space an item needs, so
// enabling or disabling just updates the record. The wrap bit is carried over, as it belongs to
// the current layout.
void CFixToolBar::UpdateItem(QAction* action) {
    auto at = std::find_if(items_.begin(), items_.end(), [action](const Item& i) { return i.action == action; });
    if (at == items_.end()) return;
    ToolButtonRecord record = at->record;
    record.state = static_cast<std::uint8_t>((record.state & ~(kStateEnabled | kStateHidden)) |
                                             (action->isEnabled() ? kStateEnabled : 0) |
                                             (action->isVisible() ? 0 : kStateHidden));
    if (at->button != nullptr) {
        const bool dropDown = action->menu() != nullptr;
        record.style = dropDown ? kStyleDropDown : 0;
        at->button->setPopupMode(dropDown ? QToolButton::MenuButtonPopup : QToolButton::DelayedPopup);
    }
    if (at->control != nullptr) at->control->setVisible(action->isVisible());
    if ((record.state & kStateHidden) != (at->record.state & kStateHidden) || record.style != at->record.style) {
        at->record = record;
        ItemsChanged();
    } else {
        at->record = record;
    }
}

void CFixToolBar::AddSeparator(int width, int id) {
    auto* action = new QAction(this);
    action->setSeparator(true);
    addAction(action);
    // addAction has already run AddItem through actionEvent, which appended the item, so the last
    // one is the new separator. It was laid out with the default width, hence the second layout
    // below.
    Item& item = items_.back();
    item.record.image = width;
    item.record.command = id;
    ItemsChanged();
}

void CFixToolBar::SetControl(int id, QWidget* control) {
    for (Item& item : items_) {
        // Id 0 marks a plain separator and never takes a control.
        if (!item.record.IsPlaceHolder() || item.record.command != id || id == 0) continue;
        control->setParent(panel_);
        control->show();
        item.control = control;
        PlaceControl(item);
    }
}

void CFixToolBar::PlaceControl(Item& item) const {
    // On the place holder, centred in the row's height.
    if (item.control == nullptr || !item.rect.isValid()) return;
    // In a row 22 high, a control 20 high sits one pixel below the top of its place holder.
    item.control->move(item.rect.x(), item.rect.y() + (item.rect.height() - item.control->height()) / 2);
}

// -- Layout ---------------------------------------------------------------------

void CFixToolBar::Relayout() { Layout(true); }

void CFixToolBar::ItemsChanged() {
    // Buttons coming and going do not change the width the user gave a
    // floating bar.
    Layout(false);
}

// Brings the floating style bit in line with the widget, then commits a layout for the present
// dock side. storeMru_ holds for this pass only and is put back afterwards.
void CFixToolBar::Layout(bool storeMru) {
    const bool stored = storeMru_;
    storeMru_ = storeMru;
    if (isFloating()) style_ |= kBarFloating;
    else style_ &= ~kBarFloating;
    int mode = kLayoutCommit;
    if (isFloating()) mode |= kLayoutHorizontal | kLayoutMruWidth;
    else if (orientation() == Qt::Horizontal) mode |= kLayoutHorizontal | kLayoutHorizontalDock;
    else mode |= kLayoutVerticalDock;
    // Length -1 means no length was given, so the mode decides the wrap.
    CalcDynamicLayout(-1, mode);
    // A floating bar is its own window and has to be fitted to the new panel size.
    if (isFloating()) adjustSize();
    storeMru_ = stored;
}

QSize CFixToolBar::CalcFixedLayout(bool stretch, bool horizontal) {
    return LayoutButtons((stretch ? kLayoutStretch : 0) | (horizontal ? kLayoutHorizontal : 0), -1);
}

QSize CFixToolBar::CalcDynamicLayout(int length, int mode) {
    // A plain docked query, neither committing nor asking for the remembered width, is answered by
    // the fixed layout. Its direction comes from the dock bit, not from kLayoutHorizontal.
    if (length == -1 && (mode & (kLayoutMruWidth | kLayoutCommit)) == 0 &&
        (mode & (kLayoutHorizontalDock | kLayoutVerticalDock)) != 0)
        return CalcFixedLayout((mode & kLayoutStretch) != 0, (mode & kLayoutHorizontalDock) != 0);
    return LayoutButtons(mode, length);
}

QSize CFixToolBar::LayoutButtons(int mode, int length) {
    ToolButtons buttons = Records();
    // A bar of fixed size skips the wrapping and is measured with the wrap bits its records
    // already have.
    if ((style_ & kBarSizeFixed) == 0) {
        // The wrap length: from the style and the mode, or for a length the
        // bar was given, that length less the bar's borders.
        int wrap = 0;
        bool vertical = false;
        // The order of the tests matters: the remembered width goes before the dock side, and a
        // given length counts only if no dock bit is set. A wrap of 0 breaks wherever a break is
        // allowed, giving a column; kUnlimited gives one row.
        if ((style_ & kBarSizeDynamic) == 0) wrap = (mode & kLayoutHorizontal) != 0 ? kUnlimited : 0;
        else if ((mode & kLayoutMruWidth) != 0) wrap = mruWidth_;
        else if ((mode & kLayoutHorizontalDock) != 0) wrap = kUnlimited;
        else if ((mode & kLayoutVerticalDock) != 0) wrap = 0;
        else if (length == -1)
            wrap = (style_ & kBarFloating) != 0 ? mruWidth_ : ((mode & kLayoutHorizontal) != 0 ? kUnlimited : 0);
        else {
            vertical = (mode & kLayoutLengthY) != 0;
            wrap = length - 2 * kBorder;
        }
        FitToLength(buttons, wrap, vertical);
    }
    QSize size = CalcSize(buttons, Metrics());
    if ((mode & kLayoutCommit) != 0) {
        // The stored width is the measured one without borders, ready to serve as a wrap length.
        // With 23 pixel buttons, 100 shrinks to 92, four to a row. Passes from ItemsChanged do not
        // store it.
        if ((style_ & kBarFloating) != 0 && (style_ & kBarSizeDynamic) != 0 && storeMru_) mruWidth_ = size.width();
        Commit(buttons);
    }
    // The borders, and at least the framework's fixed layout: a stretched
    // bar takes the whole length of its side.
    size += QSize(2 * kBorder, 2 * kBorder);
    const bool stretch = (mode & kLayoutStretch) != 0, horizontal = (mode & kLayoutHorizontal) != 0;
    return size.expandedTo(QSize(stretch && horizontal ? kUnlimited : 0, stretch && !horizontal ? kUnlimited : 0));
}

// Leaves `buttons` wrapped for the length. Every trial overwrites the wrap bits of the one before,
// so each way out must end with the chosen wrap in place.
void CFixToolBar::FitToLength(ToolButtons& buttons, int length, bool vertical) const {
    const ButtonMetrics metrics = Metrics();
    if (!vertical) {
        // The narrowest width that still gives the rows `length` gives.
        const int rows = WrapToolBar(buttons, length, metrics);
        // If width 0 gives as many rows, there is nothing to search. Otherwise `hi` always gives
        // the wanted rows and `lo` does not. Ten buttons of 23 at 160 make two rows; the search
        // narrows 160 to 120 and then 115, five to a row.
        if (WrapToolBar(buttons, 0, metrics) != rows) {
            int lo = 0, hi = length;
            while (lo < hi) {
                const int mid = (lo + hi) / 2;
                if (WrapToolBar(buttons, mid, metrics) == rows) {
                    hi = mid;
                } else if (lo == mid) {
                    // lo and hi are now neighbours and the last trial was at lo, so the wrap for
                    // hi has to be made again.
                    WrapToolBar(buttons, hi, metrics);
                    break;
                } else {
                    lo = mid;
                }
            }
        }
        // A row that could not be broken may be wider than the trial width; wrapping at the
        // measured width lets the other rows use that room too.
        WrapToolBar(buttons, CalcSize(buttons, metrics).width(), metrics);
        return;
    }
    // `length` is a height: bisect between the narrowest and the widest wrap
    // for one whose height is `length`, else the widest below it.
    WrapToolBar(buttons, 0, metrics);
    QSize min = CalcSize(buttons, metrics);
    WrapToolBar(buttons, kUnlimited, metrics);
    QSize max = CalcSize(buttons, metrics);
    // For ten 23 by 22 buttons and a height of 80, the trials give heights 44, 88, 66 and 88
    // again. The last repeats `min`, so the wrap returns to `max`: width 92, three rows, 66 high.
    while (min.width() < max.width()) {
        WrapToolBar(buttons, (min.width() + max.width()) / 2, metrics);
        const QSize mid = CalcSize(buttons, metrics);
        if (length < mid.height()) {
            if (mid == min) {
                WrapToolBar(buttons, max.width(), metrics);
                return;
            }
            min = mid;
        } else if (length == mid.height()) {
            return;
        } else {
            if (mid == max) return;
            max = mid;
        }
    }
}

void CFixToolBar::Commit(const ToolButtons& buttons) {
    // No painting until every button is in its new place.
    const bool updates = panel_->updatesEnabled();
    panel_->setUpdatesEnabled(false);
    // Where each control stood relative to its place holder before.
    std::vector<QPoint> offsets(items_.size());
    // Must run before WriteButton replaces the old rectangles. A control moved by hand, say two
    // pixels to the right, keeps that offset at its new place.
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].control != nullptr && items_[i].rect.isValid())
            offsets[i] = items_[i].control->pos() - items_[i].rect.topLeft();
    const ButtonMetrics metrics = Metrics();
    const std::vector<QRect> rects = ItemRects(buttons, metrics);
    const QSize size = CalcSize(buttons, metrics) + QSize(2 * kBorder, 2 * kBorder);
    std::vector<QLine> separators;
    bool separatorsChanged = false;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        // A hidden item's empty rectangle is not shifted, so it stays invalid and the tests below
        // pass it over.
        const QRect rect = rects[i].isNull() ? QRect() : rects[i].translated(kBorder, kBorder);
        const bool hadPlace = items_[i].rect.isValid();
        // WriteButton has to stay on the left of the `&&`: the other way round, only separators
        // would be written.
        if (WriteButton(static_cast<int>(i), buttons[i], rect) && buttons[i].IsSeparator()) separatorsChanged = true;
        if (items_[i].control != nullptr && rect.isValid()) {
            if (hadPlace) items_[i].control->move(offsets[i] + rect.topLeft());
            else PlaceControl(items_[i]);
        }
        if (!buttons[i].IsSeparator() || buttons[i].IsPlaceHolder() || buttons[i].IsHidden()) continue;
        if (buttons[i].Wraps()) {
            // For a separator 8 wide ending a row whose rectangle spans 2 to 23, the gap is 24 to
            // 31 and the line lies at 28.
            const int y = rect.bottom() + 1 + buttons[i].image / 2;
            separators.emplace_back(kBorder, y, size.width() - kBorder - 1, y);
        } else {
            const int x = rect.x() + rect.width() / 2 - 1;
            separators.emplace_back(x, rect.top() + 2, x, rect.bottom() - 2);
        }
    }
    // Docked, the panel may shrink to one button, so a short window clips it. boundedTo keeps the
    // minimum from exceeding a smaller layout, as with an empty bar.
    const QSize minimum(metrics.button + QSize(2 * kBorder, 2 * kBorder));
    panel_->SetLayoutSize(size, isFloating() ? size : minimum.boundedTo(size), std::move(separators));
    panel_->resize(size);
    grip_->move(size.width() - Grip::kSize, size.height() - Grip::kSize);
    grip_->setVisible(isFloating());
    // Buttons created after the grip would otherwise lie on top of it.
    grip_->raise();
    panel_->setUpdatesEnabled(updates);
    if (separatorsChanged) panel_->update();
}

// Returns whether the record or the place changed. A hidden button keeps its old geometry, since
// its rectangle is empty.
bool CFixToolBar::WriteButton(int index, const ToolButtonRecord& record, const QRect& rect) {
    Item& item = items_[static_cast<std::size_t>(index)];
    // An unchanged button is left alone: nothing of it is repainted.
    if (item.record == record && item.rect == rect) return false;
    item.record = record;
    item.rect = rect;
    if (item.button != nullptr) {
        if (rect.isValid()) item.button->setGeometry(rect);
        item.button->setVisible(!record.IsHidden());
    }
    return true;
}

// Sets neither a dock bit nor kLayoutMruWidth, so that the dragged length decides the wrap of a
// dynamic bar.
void CFixToolBar::ResizeFloating(int length, bool lengthY) {
    CalcDynamicLayout(length, kLayoutHorizontal | (lengthY ? kLayoutLengthY : 0) | kLayoutCommit);
    if (isFloating()) adjustSize();
}

}  // namespace fixtoolbar
