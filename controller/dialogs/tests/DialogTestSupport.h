#pragma once
// Headless dialog tests: one QApplication per test program (the offscreen
// platform comes from the environment CTest sets), message boxes recorded
// instead of shown, and a way to act on a modal dialog once its exec()
// loop runs.

#include "dialogs/MessageBox.h"
#include "screenshots/Screenshot.h"

#include <gtest/gtest.h>

#include <vector>

namespace ksdialogs::test {

using screenshots::EnsureApplication;
using screenshots::WhenModal;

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

}  // namespace ksdialogs::test
