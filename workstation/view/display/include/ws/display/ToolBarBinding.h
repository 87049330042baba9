#pragma once
// The frame's tool bar (resource 133) bound to the study views: a button
// runs its command in the active view (the flip repeats the last flip, the
// drop-down arrows open their submenus for it), F1 .. F12 run the buttons
// by position, and the buttons show the active view's check and enable
// states by the rules of the view's menus, refreshed whenever a view's
// tools or display toggles change. Without an active view the buttons are
// greyed. The program binds its bar once; GUI thread only.

#include <functional>

namespace ws {

class CDCMView;
class IEToolBar;

// activeView: the view of the active document, or null. A later binding
// replaces this one; the binding ends with the bar.
void BindToolBar(IEToolBar& bar, std::function<CDCMView*()> activeView);
// The buttons' states from the view (null: every button greyed).
void UpdateToolBarStates(IEToolBar& bar, CDCMView* view);

// Called after a view's tool or display toggle changed (the binding's
// refresh); none until a bar is bound.
void SetToolStateListener(std::function<void()> listener);
void NotifyToolStateChanged();

}  // namespace ws
