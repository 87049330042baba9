#include "fixtoolbar/CFixToolBar.h"

#include <QToolButton>

#include <algorithm>

namespace fixtoolbar {

namespace {
constexpr int kUnlimited = 32767;
}

CFixToolBar::CFixToolBar(QWidget* parent) : QWidget(parent) {}

void CFixToolBar::AddButton(QAction* action) {
    auto* button = new QToolButton(this);
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    button->resize(kButtonWidth, kButtonHeight);
    items_.push_back({button, kButtonWidth, 0, false, nullptr, {}});
}

void CFixToolBar::AddSeparator(int width, int id) { items_.push_back({nullptr, width, id, false, nullptr, {}}); }

void CFixToolBar::SetControl(int id, QWidget* control) {
    for (Item& item : items_)
        if (item.button == nullptr && item.id == id && id != 0) item.control = control;
}

int CFixToolBar::WrapToolBar(int width) {
    int x = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        items_[i].wrap = false;
        if (x > 0 && x + items_[i].width > width) {
            items_[i - 1].wrap = true;
            x = 0;
        }
        x += items_[i].width;
    }
    return RowCount();
}

int CFixToolBar::RowCount() const {
    if (items_.empty()) return 0;
    int rows = 1;
    for (std::size_t i = 0; i + 1 < items_.size(); ++i) rows += items_[i].wrap ? 1 : 0;
    return rows;
}

std::vector<QRect> CFixToolBar::Positions() const {
    std::vector<QRect> rects;
    int x = 0, y = 0;
    for (const Item& item : items_) {
        rects.emplace_back(x, y, item.width, kButtonHeight);
        x += item.width;
        if (item.wrap) {
            x = 0;
            y += kButtonHeight;
        }
    }
    return rects;
}

QSize CFixToolBar::CalcSize() const {
    QSize size;
    for (const QRect& r : Positions()) size = size.expandedTo(QSize(r.right() + 1, r.bottom() + 1));
    return size;
}

QRect CFixToolBar::ItemRect(int index) const {
    return index >= 0 && index < static_cast<int>(items_.size()) ? items_[static_cast<std::size_t>(index)].rect
                                                                 : QRect();
}

void CFixToolBar::FitToLength(int length, bool vertical) {
    if (!vertical) {
        // The narrowest width that keeps the rows a width of `length` gives.
        const int rows = WrapToolBar(length);
        if (WrapToolBar(0) != rows) {
            int lo = 0, hi = length;
            while (lo < hi) {
                const int mid = (lo + hi) / 2;
                if (WrapToolBar(mid) == rows) {
                    hi = mid;
                } else if (lo == mid) {
                    WrapToolBar(hi);
                    break;
                } else {
                    lo = mid;
                }
            }
        }
        WrapToolBar(CalcSize().width());
        return;
    }
    // `length` is a height: the widest wrap that is not taller.
    WrapToolBar(0);
    QSize min = CalcSize();
    WrapToolBar(kUnlimited);
    QSize max = CalcSize();
    while (min.width() < max.width()) {
        WrapToolBar((min.width() + max.width()) / 2);
        const QSize mid = CalcSize();
        if (length < mid.height()) {
            if (mid == min) {
                WrapToolBar(max.width());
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

QSize CFixToolBar::LayoutButtons(int mode, int length) {
    QSize size;
    if ((style_ & kBarSizeFixed) == 0 && !items_.empty()) {
        int wrapLength = 0;
        bool vertical = false;
        if ((style_ & kBarSizeDynamic) == 0) wrapLength = (mode & kLayoutHorizontal) ? kUnlimited : 0;
        else if (mode & kLayoutMruWidth) wrapLength = mruWidth_;
        else if (mode & kLayoutHorizontalDock) wrapLength = kUnlimited;
        else if (mode & kLayoutVerticalDock) wrapLength = 0;
        else if (length == -1)
            wrapLength = (style_ & kBarFloating) ? mruWidth_ : ((mode & kLayoutHorizontal) ? kUnlimited : 0);
        else if (mode & kLayoutLengthY) {
            wrapLength = length + 2 * kBorder;
            vertical = true;
        } else {
            wrapLength = length + 2 * kBorder;
        }
        FitToLength(wrapLength, vertical);
    }
    size = CalcSize();
    if (mode & kLayoutCommit) {
        if ((style_ & kBarFloating) && (style_ & kBarSizeDynamic)) mruWidth_ = size.width();
        Commit();
    }
    // The borders, and at least the framework's fixed layout.
    size += QSize(2 * kBorder, 2 * kBorder);
    const bool stretch = (mode & kLayoutStretch) != 0, horizontal = (mode & kLayoutHorizontal) != 0;
    const QSize fixed(stretch && horizontal ? kUnlimited : 2 * kBorder, stretch && !horizontal ? kUnlimited : 2 * kBorder);
    return size.expandedTo(fixed);
}

void CFixToolBar::Commit() {
    const std::vector<QRect> positions = Positions();
    for (std::size_t i = 0; i < items_.size(); ++i) {
        Item& item = items_[i];
        const QRect next = positions[i].translated(kBorder, kBorder);
        // An embedded control keeps its offset from its place holder.
        if (item.control != nullptr && item.rect.isValid())
            item.control->move(item.control->pos() - item.rect.topLeft() + next.topLeft());
        else if (item.control != nullptr)
            item.control->move(next.topLeft());
        item.rect = next;
        if (item.button != nullptr) item.button->setGeometry(next);
    }
}

QSize CFixToolBar::CalcFixedLayout(bool stretch, bool horizontal) {
    return LayoutButtons((stretch ? kLayoutStretch : 0) | (horizontal ? kLayoutHorizontal : 0), -1);
}

QSize CFixToolBar::CalcDynamicLayout(int length, int mode) {
    if (length == -1 && (mode & (kLayoutMruWidth | kLayoutCommit)) == 0 &&
        (mode & (kLayoutHorizontalDock | kLayoutVerticalDock)) != 0)
        return CalcFixedLayout((mode & kLayoutStretch) != 0, (mode & kLayoutHorizontalDock) != 0);
    return LayoutButtons(mode, length);
}

}  // namespace fixtoolbar
