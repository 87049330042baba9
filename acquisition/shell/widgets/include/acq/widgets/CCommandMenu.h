#pragma once
// Menus whose items show their commands' toolbar images, the way the
// toolbar's buttons look: an item whose command is on a loaded toolbar gets
// that button's image in the menu's left column — grey and embossed when the
// item is disabled, over a dithered face in a sunken box when it is checked,
// in a raised box while it is selected. The default item is bold, an
// accelerator stands right-aligned after a tab, "&" marks the mnemonic
// ("&&" is a literal ampersand); menus taller than the screen get QMenu's own
// columns.
//
// A toolbar is its command ids in image order (0 marks a separator and takes
// no image) over a strip of images side by side. The items carry their
// command id as their action's data (an int).

#include <QImage>
#include <QMenu>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

#include <memory>
#include <span>
#include <vector>

namespace widgets {

class CCommandMenu;

// The left column of a CCommandMenu: the item's image in its box; every
// other part of the item is drawn by the base style.
class CommandMenuStyle : public QProxyStyle {
public:
    explicit CommandMenuStyle(const CCommandMenu& menu);
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;

private:
    QStyleOptionMenuItem Widened(const QStyleOptionMenuItem& item) const;

    const CCommandMenu& menu_;
};

// One menu with images (the root menu keeps the toolbars; its submenus
// share them).
class CCommandMenu : public QMenu {
    Q_OBJECT
public:
    struct ToolBarInfo {
        std::vector<int> arrIDs;  // image i belongs to arrIDs[i]
        QImage bmpNormal, bmpDisabled, bmpChecked;
        int cx = 0, cy = 0;
    };

    explicit CCommandMenu(QWidget* parent = nullptr);
    ~CCommandMenu() override;

    // The items, in order; a null action is a separator.
    void LoadMenu(std::span<QAction* const> items);
    // A submenu with images from this menu's toolbars.
    CCommandMenu* AddSubMenu(const QString& title);
    // The toolbar `ids` over `strip` (images of `image` size side by side);
    // false for an empty strip or image size, or a strip with fewer images
    // than the toolbar has commands.
    bool LoadToolBar(std::span<const int> ids, const QImage& strip, QSize image);

    // The first toolbar of the root menu that holds `commandId`, or null.
    const ToolBarInfo* FindToolBar(int commandId) const;
    // The command's image index on `toolbar`, or -1.
    static int FindImage(const ToolBarInfo& toolbar, int commandId);
    // The largest image of the root menu's toolbars.
    QSize GetImageSize() const;
    // The item's image as the menu draws it: disabled, checked and not
    // selected, or normal; null when its command is on no toolbar.
    QImage ItemImage(const QAction* action, bool selected) const;

    // Whether `text` marks `c` (any case) as its mnemonic: "&" before it, not "&&".
    static bool MatchMnemonic(const QString& text, QChar c);

    // The strips of a toolbar, as the menu draws them.
    static QImage MakeDisabledStrip(const QImage& strip, int cx);
    static QImage MakeCheckedStrip(const QImage& strip);

private:
    const CCommandMenu* Root() const;

    CCommandMenu* parentMenu_ = nullptr;
    std::vector<std::unique_ptr<ToolBarInfo>> toolbars_;
    int cxImage_ = 0, cyImage_ = 0;
    std::unique_ptr<CommandMenuStyle> style_;
};

}  // namespace widgets
