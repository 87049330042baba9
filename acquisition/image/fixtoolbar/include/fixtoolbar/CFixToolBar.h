#pragma once
// The main frame's toolbar with a layout of its own: how many buttons go on
// each row when the bar is docked, floating or resized, found by wrapping
// the buttons at trial widths, and embedded controls that follow the
// separator place holders they sit on. Painting needs no memory DC: Qt
// double-buffers every widget.

#include <QSize>
#include <QWidget>

#include <vector>

class QAction;
class QToolButton;

namespace fixtoolbar {

// Control-bar style bits and layout modes, as the framework names them.
inline constexpr int kBarFloating = 0x1;
inline constexpr int kBarSizeFixed = 0x2;
inline constexpr int kBarSizeDynamic = 0x4;
inline constexpr int kLayoutStretch = 0x01;
inline constexpr int kLayoutHorizontal = 0x02;
inline constexpr int kLayoutMruWidth = 0x04;
inline constexpr int kLayoutHorizontalDock = 0x08;
inline constexpr int kLayoutVerticalDock = 0x10;
inline constexpr int kLayoutLengthY = 0x20;
inline constexpr int kLayoutCommit = 0x40;

class CFixToolBar : public QWidget {
public:
    static constexpr int kButtonWidth = 24;
    static constexpr int kButtonHeight = 22;
    static constexpr int kBorder = 2;

    explicit CFixToolBar(QWidget* parent = nullptr);

    // A button for the action.
    void AddButton(QAction* action);
    // A separator `width` wide; with an id it is the place holder of an
    // embedded control.
    void AddSeparator(int width = 8, int id = 0);
    // The control that sits on place holder `id` (a child of the bar).
    void SetControl(int id, QWidget* control);

    void SetBarStyle(int style) { style_ = style; }
    int BarStyle() const { return style_; }
    int MruWidth() const { return mruWidth_; }
    void SetMruWidth(int width) { mruWidth_ = width; }

    QSize CalcFixedLayout(bool stretch, bool horizontal);
    QSize CalcDynamicLayout(int length, int mode);

    // The framework's pieces: wrap the buttons at a width (the number of
    // rows) and the size of the buttons as wrapped.
    int WrapToolBar(int width);
    QSize CalcSize() const;
    int RowCount() const;
    // Where item `index` lies in the last committed layout.
    QRect ItemRect(int index) const;

private:
    struct Item {
        QToolButton* button = nullptr;  // null for a separator
        int width = kButtonWidth;
        int id = 0;
        bool wrap = false;              // a new row starts after this item
        QWidget* control = nullptr;
        QRect rect;                     // in the last committed layout
    };

    QSize LayoutButtons(int mode, int length);
    void FitToLength(int length, bool vertical);
    std::vector<QRect> Positions() const;
    void Commit();

    std::vector<Item> items_;
    int style_ = kBarSizeDynamic;
    int mruWidth_ = 32767;
};

}  // namespace fixtoolbar
