/*
 * Builds the tools' pop-up menus from tables of command numbers and texts, and finds or removes
 * single commands in them. LoadToolMenu picks a table by menu id and hands it to Build; the two
 * Window / Level menus share one table and get their last lines added by hand. A command's number
 * travels as the data of its QAction, and FindCommand and RemoveCommand search by that data. A
 * tool can thus adjust the lines of a loaded menu before it is shown and then act on the number
 * chosen.
 */
#include "ws/tools/ToolMenus.h"

#include <QAction>

#include <initializer_list>

namespace ws {

namespace {

// One menu line: a command (id > 0), a separator (0), or a sub-pop-up
// (id < 0) whose items follow until the matching end (-2).
struct Item {
    int id;
    const char* text;
};
constexpr int kSeparator = 0;
constexpr int kSubMenu = -1;
constexpr int kEndSub = -2;

// The returned menu is a holder whose single entry is the real pop-up. Qt makes the pop-up a child
// of the holder, and the sub-pop-ups children of the pop-up, so the caller must keep the holder
// alive while any of them is in use.
std::unique_ptr<QMenu> Build(const char* popup, std::initializer_list<Item> items) {
    auto bar = std::make_unique<QMenu>();
    QMenu* menu = bar->addMenu(QString::fromUtf8(popup));
    QMenu* current = menu;
    for (const Item& item : items) {
        if (item.id == kSeparator) {
            current->addSeparator();
        } else if (item.id == kSubMenu) {
            // A sub-pop-up is hung on menu, not on current, so the tables can go one level deep. A
            // second kSubMenu before a kEndSub would open a sibling, not a nested menu.
            current = menu->addMenu(QString::fromUtf8(item.text));
        } else if (item.id == kEndSub) {
            current = menu;
        } else {
            // Separators get no data, and FindCommand relies on that to pass over them.
            current->addAction(QString::fromUtf8(item.text))->setData(item.id);
        }
    }
    return bar;
}

std::unique_ptr<QMenu> WindowLevelMenu(bool longer) {
    // Qt shows the part of a text after a tab in the shortcut column but binds no key to it. The
    // keys R and S work because ToolWindowLevel::OnKeyDown handles them.
    std::initializer_list<Item> first = {
        {kSubMenu, "Optimal"}, {33330, "For Series\t'R'"}, {33331, "For Study\t'S'"}, {kEndSub, nullptr},
        {kSeparator, nullptr}, {33332, "Lung"},  {33333, "Bone"},   {33334, "Brain"}, {33335, "Chest"},
        {33336, "Heart"},      {33337, "Head"},  {33338, "Abdomen"}, {33339, "Spine"}, {33340, "Liver"},
        {33341, "Kidney"},     {kSeparator, nullptr},
        {kSubMenu, "UltraSound"}, {33342, "Low"}, {33343, "Med"}, {33344, "High"}, {kEndSub, nullptr},
        {kSubMenu, "Mammogram"}, {33345, "Low (900)"}, {33346, "Med (750)"}, {33347, "High (600)"},
        {kEndSub, nullptr}, {kSeparator, nullptr}};
    std::unique_ptr<QMenu> bar = Build("Window / Level", first);
    // Further lines must go into the menu of the holder's first entry; added to bar itself they
    // would stand beside the pop-up.
    QMenu* menu = bar->actions().front()->menu();
    if (longer) {
        // Ten places, from 33350 "Custom 01" to 33359 "Custom 10".
        // ToolWindowLevel::PreparePopupMenu puts the preset names in and removes the places that
        // have no preset.
        for (int i = 0; i < 10; ++i)
            menu->addAction(QString::asprintf("Custom %02d", i + 1))->setData(33350 + i);
        menu->addAction(QStringLiteral("Set custom..."))->setData(33349);
        menu->addAction(QStringLiteral("Selective"))->setData(33348);
        menu->addSeparator();
    }
    // Added after the optional lines, not in the shared table, so that it ends both forms of the
    // menu.
    menu->addAction(QStringLiteral("Exit"))->setData(33360);
    return bar;
}

}  // namespace

std::unique_ptr<QMenu> LoadToolMenu(int id) {
    switch (id) {
        case 145: return WindowLevelMenu(false);
        case 146: return WindowLevelMenu(true);
        case 234:
            return Build("Image Zoom", {{32957, "Switch to pan"}, {32958, "Selective"}, {kSeparator, nullptr},
                                        {32952, "+ 50 %"}, {32953, "+ 25 %"}, {kSeparator, nullptr},
                                        {32954, "Reset (full view)"}, {kSeparator, nullptr}, {32955, "- 25 %"},
                                        {32956, "- 50 %"}, {kSeparator, nullptr}, {32950, "Value"},
                                        {kSeparator, nullptr}, {32960, "Exit"}});
        // Shares 32954, 32958 and 32960 with the zoom menu, because ToolPaneZoom::ExecuteCommand
        // serves both menus with one switch.
        case 235:
            return Build("Image Pan", {{32961, "Switch to zoom"}, {32958, "Selective"}, {kSeparator, nullptr},
                                       {32954, "Reset (full view)"}, {32959, "Image center"}, {kSeparator, nullptr},
                                       {32960, "Exit"}});
        case 238:
            // With "Find Match" beside "Mask Pixels", so that the match is
            // reachable without the longer menu 237.
            return Build("ROI Rect", {{32984, "Ellipse"}, {32976, "Rectangle"}, {kSeparator, nullptr},
                                      {32982, "Convert to &Annotation"}, {32983, "Mask Pixels"}, {32964, "Find Match"},
                                      {kSeparator, nullptr}, {32973, "Average"}, {32974, "Stan. Deviation"},
                                      {32971, "Minimum"}, {32972, "Maximum"}, {32970, "Points"}, {32969, "Area"},
                                      {32968, "Size"}, {kSeparator, nullptr}, {32965, "mm2"}, {32966, "cm2"},
                                      {32967, "in2"}, {32963, "pixels"}, {kSeparator, nullptr}, {32975, "Exit"}});
        case 241:
            return Build("Lupa", {{32994, "Ellipse"}, {kSeparator, nullptr}, {32985, "Size"}, {32986, "Size +50%"},
                                  {32987, "Size -50%"}, {kSeparator, nullptr}, {32988, "Zoom"}, {32989, "Zoom 2X"},
                                  {32990, "Zoom 4X"}, {32991, "Zoom +50%"}, {32992, "Zoom -50%"},
                                  {kSeparator, nullptr}, {32993, "Exit"}});
        case 246:
            return Build("Cine", {{33005, "Manual"}, {kSeparator, nullptr}, {33006, "Play Loop"},
                                  {33007, "Play Sweep"}, {kSubMenu, "Playback speed"}, {33008, "3 frames/sec"},
                                  {33009, "9 frames/sec"}, {33010, "12 frames/sec"}, {33011, "24 frames/sec"},
                                  {33012, "30 frames/sec"}, {33013, "Original"}, {kEndSub, nullptr},
                                  {33018, "Save to avi"}, {kSeparator, nullptr}, {33017, "Cine related images"},
                                  {kSubMenu, "Mouse speed"}, {33014, "Low"}, {33015, "Normal"}, {33016, "High"},
                                  {kEndSub, nullptr}, {33019, "Exit"}});
        // An id without a table gives null, so the result must be tested before use.
        default: return nullptr;
    }
}

// Searches depth first in menu order and returns the first match, or null. The isValid test
// matters because an entry without data would read as 0 and so match a search for 0.
QAction* FindCommand(QMenu& menu, int id) {
    for (QAction* action : menu.actions()) {
        if (action->menu()) {
            if (QAction* inner = FindCommand(*action->menu(), id)) return inner;
        } else if (action->data().isValid() && action->data().toInt() == id) {
            return action;
        }
    }
    return nullptr;
}

// A hit ends the loop of its own level only; after a hit inside a sub-pop-up the level above goes
// on searching.
void RemoveCommand(QMenu& menu, int id) {
    // actions() returns the list by value, so removing an entry does not disturb this loop.
    for (QAction* action : menu.actions()) {
        if (action->menu()) {
            RemoveCommand(*action->menu(), id);
        } else if (action->data().isValid() && action->data().toInt() == id) {
            menu.removeAction(action);
            return;
        }
    }
}

}  // namespace ws
