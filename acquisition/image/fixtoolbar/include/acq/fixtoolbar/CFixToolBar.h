#pragma once
// The main frame's toolbar with a layout of its own: how many buttons go on
// each row when the bar is docked (one column or one row), floating (wrapped
// at its most-recently-used width) or resized by its corner grip while
// floating, found by wrapping the buttons at trial widths; controls on
// separator place holders follow their place holders. Painting needs no
// memory DC: Qt composes every widget in the window's back buffer.
//
// Used like a QToolBar: addAction, insertAction, addSeparator, addWidget
// (the widget sits on a place holder as wide as the widget). An action with
// a menu becomes a drop-down button whose arrow opens the menu. The buttons
// live on one panel inside the bar, so widgetForAction() knows none of
// them: ButtonForAction() does.

#include <QSize>
#include <QToolBar>

#include <vector>

#include "acq/fixtoolbar/ToolBarLayout.h"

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

class CFixToolBar : public QToolBar {
public:
    // Between the buttons and the bar's edges, on each side.
    static constexpr int kBorder = 2;
    // A separator's width (and the gap it makes below a row it ends).
    static constexpr int kSeparatorWidth = 8;
    // A button is its icon plus this much.
    static constexpr QSize kButtonPadding{7, 7};
    // The most-recently-used width before the bar was ever resized.
    static constexpr int kUnlimited = 32767;

    explicit CFixToolBar(const QString& title, QWidget* parent = nullptr);
    explicit CFixToolBar(QWidget* parent = nullptr);
    ~CFixToolBar() override;

    // -- Layout -------------------------------------------------------------
    QSize CalcFixedLayout(bool stretch, bool horizontal);
    QSize CalcDynamicLayout(int length, int mode);
    // Lays the bar out for where it is: docked across (one row), docked
    // upright (one column) or floating (its most-recently-used width, which
    // the committed layout then stores).
    void Relayout();

    // Style bits; the floating bit follows the bar itself.
    void SetBarStyle(int style) { style_ = style; }
    int BarStyle() const { return style_; }
    int MruWidth() const { return mruWidth_; }
    void SetMruWidth(int width) { mruWidth_ = width; }

    // -- Buttons (MFC style) ----------------------------------------------
    // A button for the action (as addAction).
    void AddButton(QAction* action) { addAction(action); }
    // A separator `width` wide; with an id it is the place holder of an
    // embedded control.
    void AddSeparator(int width = kSeparatorWidth, int id = 0);
    // The control that sits on place holder `id`; it becomes a child of the
    // bar's panel, placed on the place holder.
    void SetControl(int id, QWidget* control);

    // -- What the bar shows ---------------------------------------------------
    int ItemCount() const { return static_cast<int>(items_.size()); }
    ToolButtonRecord Record(int index) const;
    // Where item `index` lies on the panel in the last committed layout.
    QRect ItemRect(int index) const;
    int RowCount() const { return fixtoolbar::RowCount(Records()); }
    QToolButton* ButtonForAction(const QAction* action) const;
    QWidget* Panel() const;
    ButtonMetrics Metrics() const;

protected:
    void actionEvent(QActionEvent* event) override;

private:
    class ButtonPanel;
    class Grip;
    struct Item {
        ToolButtonRecord record;
        QAction* action = nullptr;
        QToolButton* button = nullptr;  // null for a separator
        QWidget* control = nullptr;     // on a place holder
        QRect rect;                     // in the last committed layout
    };

    void ItemsChanged();
    void Layout(bool storeMru);
    void AddItem(QAction* action, QAction* before);
    void RemoveItem(QAction* action);
    void UpdateItem(QAction* action);
    ToolButtons Records() const;
    QSize LayoutButtons(int mode, int length);
    void FitToLength(ToolButtons& buttons, int length, bool vertical) const;
    void Commit(const ToolButtons& buttons);
    bool WriteButton(int index, const ToolButtonRecord& record, const QRect& rect);
    void ResizeFloating(int length, bool lengthY);
    void PlaceControl(Item& item) const;

    ButtonPanel* panel_ = nullptr;
    Grip* grip_ = nullptr;
    bool addingPanel_ = false;
    bool storeMru_ = true;
    std::vector<Item> items_;
    int style_ = kBarSizeDynamic;
    int mruWidth_ = kUnlimited;
    int nextPlaceHolderId_ = 0xE000;
};

}  // namespace fixtoolbar
