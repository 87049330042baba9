#pragma once
// How a toolbar's buttons flow into rows: the button records the toolbar
// keeps (image, command, state and style bits as the Windows toolbar control
// knows them), the wrap at a given width and the size of the wrapped
// buttons. CFixToolBar chooses the width; these rules do the rest.

#include <QRect>
#include <QSize>

#include <cstdint>
#include <vector>

namespace fixtoolbar {

// State bits of a button record.
inline constexpr std::uint8_t kStateEnabled = 0x04;
inline constexpr std::uint8_t kStateHidden = 0x08;
inline constexpr std::uint8_t kStateWrap = 0x20;  // a new row starts after this button
// Style bits of a button record.
inline constexpr std::uint8_t kStyleSeparator = 0x01;
inline constexpr std::uint8_t kStyleDropDown = 0x08;

// One button of the bar. A separator's image is its width; a separator
// with a command id is the place holder of an embedded control.
struct ToolButtonRecord {
    int image = 0;
    int command = 0;
    std::uint8_t state = kStateEnabled;
    std::uint8_t style = 0;

    bool IsSeparator() const { return (style & kStyleSeparator) != 0; }
    bool IsPlaceHolder() const { return IsSeparator() && command != 0; }
    bool IsHidden() const { return (state & kStateHidden) != 0; }
    bool Wraps() const { return (state & kStateWrap) != 0; }
    bool operator==(const ToolButtonRecord&) const = default;
};

using ToolButtons = std::vector<ToolButtonRecord>;

// The sizes the rules need: every button is `button` big, a drop-down
// button is `dropDownWidth` wider for its arrow.
struct ButtonMetrics {
    QSize button{23, 22};
    int dropDownWidth = 0;
};

// Sets the wrap bits so that no row is wider than `width` where a wrap can
// help: a row breaks at its last plain separator, else before the button
// that does not fit (never at a hidden button or a control's place holder).
// Returns the number of rows.
int WrapToolBar(ToolButtons& buttons, int width, const ButtonMetrics& metrics);

// The size of the buttons as wrapped; a separator that ends a row adds its
// width as a gap below that row.
QSize CalcSize(const ToolButtons& buttons, const ButtonMetrics& metrics);

// Where each button lies as wrapped (hidden ones: an empty rectangle).
std::vector<QRect> ItemRects(const ToolButtons& buttons, const ButtonMetrics& metrics);

// Rows of the wrapped buttons (0 without a visible button).
int RowCount(const ToolButtons& buttons);

}  // namespace fixtoolbar
