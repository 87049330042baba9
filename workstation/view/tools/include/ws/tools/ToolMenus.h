#pragma once
// The context menus of the view's tools, built in code as the program's
// menu resources: 145 and 146 ("Window / Level", 146 with the custom
// slots, "Set custom..." and "Selective"), 234 and 235 ("Image Zoom",
// "Image Pan"), 238 ("ROI Rect", with "Find Match"), 241 ("Lupa") and 246
// ("Cine" with "Original"). Each command item's
// QAction::data() is its command id. ToolBase::ShowContextMenu takes them
// when the program's control host has no menu of that id.

#include <QMenu>

#include <memory>

namespace ws {

// Null for an id that is no tool menu.
std::unique_ptr<QMenu> LoadToolMenu(int id);

// The item with that command anywhere in the menu tree, or null.
QAction* FindCommand(QMenu& menu, int id);
// Takes the item with that command out of the menu tree.
void RemoveCommand(QMenu& menu, int id);

}  // namespace ws
