/*
 * Keeps a tool bar's buttons in step with the active view. The view is looked up again for each
 * click, menu choice and refresh, so switching views needs no rebinding. Commands go to that view
 * first, and its state is then read back into the buttons; a shared listener lets other code start
 * the same refresh.
 */
#include "ws/display/ToolBarBinding.h"

#include "ws/display/DCMView.h"
#include "ws/toolbar/IEToolBar.h"

#include <QAction>
#include <QObject>
#include <QPointer>

namespace ws {
namespace {

std::function<void()>& Listener() {
    static std::function<void()> listener;
    return listener;
}

}  // namespace

void SetToolStateListener(std::function<void()> listener) { Listener() = std::move(listener); }

void NotifyToolStateChanged() {
    if (Listener()) Listener()();
}

void UpdateToolBarStates(IEToolBar& bar, CDCMView* view) {
    for (int command : bar.Layout()) {
        QAction* button = command ? bar.CommandAction(command) : nullptr;
        if (!button) continue;
        if (!view) {
            button->setEnabled(false);
            continue;
        }
        // The view answers into a temporary action whose flags are then copied. A new action is
        // enabled and not checkable, so a command the view leaves untouched gets those defaults.
        QAction probe;
        probe.setData(command);
        view->OnUpdateToolCommand(probe);
        button->setCheckable(probe.isCheckable());
        button->setChecked(probe.isChecked());
        button->setEnabled(probe.isEnabled());
    }
}

void BindToolBar(IEToolBar& bar, std::function<CDCMView*()> activeView) {
    QPointer<IEToolBar> guarded(&bar);
    auto active = std::make_shared<std::function<CDCMView*()>>(std::move(activeView));
    const auto view = [active]() -> CDCMView* { return *active ? (*active)() : nullptr; };
    const auto refresh = [guarded, view] {
        if (guarded) UpdateToolBarStates(*guarded, view());
    };
    QObject::connect(&bar, &IEToolBar::commandTriggered, &bar, [view, refresh](int command) {
        if (CDCMView* v = view()) v->OnToolBarCommand(command);
        refresh();
    });
    QObject::connect(&bar, &IEToolBar::dropDownArrowPressed, &bar, [guarded, view, refresh](int command) {
        if (!guarded) return;
        guarded->TrackDropDownMenu(command, [view](int chosen) {
            if (CDCMView* v = view()) v->OnCommand(chosen);
        });
        refresh();
    });
    SetToolButtonSource([guarded](int position) {
        return guarded ? guarded->GetButtonCommand(IEToolBar::kFirstButtonNumber + position) : 0;
    });
    SetToolStateListener(refresh);
    // The button source and the listener are shared state that outlives the bar, so both are
    // cleared when it goes.
    QObject::connect(&bar, &QObject::destroyed, [] {
        SetToolButtonSource(nullptr);
        SetToolStateListener(nullptr);
    });
    refresh();
}

}  // namespace ws
