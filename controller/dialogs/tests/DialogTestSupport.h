#pragma once
// Headless dialog tests: one QApplication per test program (the offscreen
// platform comes from the environment CTest sets), message boxes recorded
// instead of shown, and a way to act on a modal dialog once its exec()
// loop runs.

#include "dialogs/MessageBox.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace ksdialogs::test {

inline void EnsureApplication() {
    static int argc = 1;
    static char name[] = "ks_dialogs_tests";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr) new QApplication(argc, argv);
}

// Records every message box for the life of the fixture.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        SetMessageBoxHandler([this](QWidget*, const Message& message) { messages.push_back(message); });
    }
    void TearDown() override { SetMessageBoxHandler({}); }

    std::vector<Message> messages;
};

// Calls `act` with the modal dialog of type D as soon as it is the active
// modal widget (checked from inside its event loop).
template <typename D>
void WhenModal(std::function<void(D*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(dialog);
        }
    });
    timer->start();
}

}  // namespace ksdialogs::test
