#include "acq/fixtoolbar/ToolBarLayout.h"

#include <algorithm>

namespace fixtoolbar {

namespace {

int ButtonWidth(const ToolButtonRecord& b, const ButtonMetrics& metrics) {
    if (b.IsSeparator()) return b.image;
    return metrics.button.width() + ((b.style & kStyleDropDown) != 0 ? metrics.dropDownWidth : 0);
}

// The last plain separator of the current row, from `from` back to the
// previous wrap; -1 when there is none.
int LastPlainSeparator(const ToolButtons& buttons, int from) {
    for (int j = from; j >= 0 && !buttons[static_cast<std::size_t>(j)].Wraps(); --j) {
        const ToolButtonRecord& b = buttons[static_cast<std::size_t>(j)];
        if (b.IsSeparator() && !b.IsPlaceHolder() && !b.IsHidden()) return j;
    }
    return -1;
}

// The last button of the current row before `from` that may end a row:
// neither hidden nor a control's place holder; -1 when there is none.
int LastBreakableButton(const ToolButtons& buttons, int from) {
    for (int j = from - 1; j >= 0 && !buttons[static_cast<std::size_t>(j)].Wraps(); --j) {
        const ToolButtonRecord& b = buttons[static_cast<std::size_t>(j)];
        if (!b.IsHidden() && !b.IsPlaceHolder()) return j;
    }
    return -1;
}

}  // namespace

int WrapToolBar(ToolButtons& buttons, int width, const ButtonMetrics& metrics) {
    int breaks = 0;
    int x = 0;
    const int count = static_cast<int>(buttons.size());
    for (int i = 0; i < count; ++i) {
        ToolButtonRecord& b = buttons[static_cast<std::size_t>(i)];
        b.state &= static_cast<std::uint8_t>(~kStateWrap);
        if (b.IsHidden()) continue;
        const int dx = ButtonWidth(b, metrics);
        if (x + dx <= width) {
            x += dx;
            continue;
        }
        int j = LastPlainSeparator(buttons, i);
        if (j < 0) j = LastBreakableButton(buttons, i);
        if (j < 0) {
            // Nothing to break at: the row stays too wide.
            x += dx;
            continue;
        }
        buttons[static_cast<std::size_t>(j)].state |= kStateWrap;
        ++breaks;
        x = 0;
        i = j;  // the next row starts after the break
    }
    return breaks + 1;
}

QSize CalcSize(const ToolButtons& buttons, const ButtonMetrics& metrics) {
    int x = 0, y = 0;
    QSize size(0, 0);
    const int height = metrics.button.height();
    for (const ToolButtonRecord& b : buttons) {
        if (b.IsHidden()) continue;
        // A flat bar's separator gap below a row is its full width.
        const int gap = b.image;
        const int dx = ButtonWidth(b, metrics);
        if (!b.IsSeparator()) {
            size.setWidth(std::max(size.width(), x + dx));
            size.setHeight(std::max(size.height(), y + height));
        } else if (b.Wraps()) {
            size.setHeight(std::max(size.height(), y + height + gap));
        } else {
            size.setWidth(std::max(size.width(), x + dx));
        }
        x += dx;
        if (b.Wraps()) {
            x = 0;
            y += height + (b.IsSeparator() ? gap : 0);
        }
    }
    return size;
}

std::vector<QRect> ItemRects(const ToolButtons& buttons, const ButtonMetrics& metrics) {
    std::vector<QRect> rects;
    rects.reserve(buttons.size());
    int x = 0, y = 0;
    const int height = metrics.button.height();
    for (const ToolButtonRecord& b : buttons) {
        if (b.IsHidden()) {
            rects.emplace_back();
            continue;
        }
        const int dx = ButtonWidth(b, metrics);
        rects.emplace_back(x, y, dx, height);
        x += dx;
        if (b.Wraps()) {
            x = 0;
            y += height + (b.IsSeparator() ? b.image : 0);
        }
    }
    return rects;
}

int RowCount(const ToolButtons& buttons) {
    int rows = 0;
    bool rowOpen = false;
    for (const ToolButtonRecord& b : buttons) {
        if (b.IsHidden()) continue;
        rowOpen = true;
        if (b.Wraps()) {
            ++rows;
            rowOpen = false;
        }
    }
    return rows + (rowOpen ? 1 : 0);
}

}  // namespace fixtoolbar
