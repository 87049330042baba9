/*
 * Drives the log viewer by calling its handlers directly, without a modal loop, over a real file
 * in a temporary folder and a small access log in memory. Refusals go to a prompt that records
 * them, so a test can read the messages. A last test renders the scenes of the snap table.
 */
#include "ws/pages/LogFileDialog.h"
#include "PageSnaps.h"

#include "platform/Prompt.h"
#include "screenshots/Screenshot.h"
#include "testing/TempFolder.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace ws;
using testing_support::TempFolder;

namespace {

// Binary, so the comparison sees the exact bytes. A file that cannot be opened gives an empty
// string.
std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ViewLogTest : public ::testing::Test {
protected:
    ViewLogTest() {
        // Qt needs an application object before the first widget is created.
        screenshots::EnsureApplication();
        platform::SetCurrentPrompt(&prompt_);
        // The temporary stream closes at the end of the statement, so the text is on disk before a
        // dialog reads it.
        std::ofstream(dir_ / "server.log", std::ios::binary) << "\nfirst line\nERROR: second line";
        log_.SetPath((dir_ / "server.log").string());
        local_.SetLogName(kLocalAccessLogName);
        local_.SetPeriod("202405");
        local_.Parse("<0>\r\n<a=\"1\"><b=\"\"><c=\"3\">\r\n</0>\r\n");
    }
    // The prompt is a member of the fixture, so the global pointer to it must be removed before it
    // is destroyed.
    ~ViewLogTest() override { platform::SetCurrentPrompt(nullptr); }

    TempFolder dir_{"wspages"};
    platform::AnsweringPrompt prompt_;
    LogFile log_;
    XMLLog local_, web_;
};

}  // namespace

TEST_F(ViewLogTest, TheLogFileIsShownAndClearKeepsTheOldFileNumbered) {
    LogFileDialog dialog(log_, local_, web_);
    log_.caption = "Server Log";
    // The mode is still the default 0, so this opens the file view with the caption set just
    // above.
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.windowTitle(), "Server Log");
    EXPECT_EQ(dialog.ShownText(), "\nfirst line\nERROR: second line");
    EXPECT_TRUE(dialog.ClearButton()->isEnabled());
    EXPECT_FALSE(dialog.PeriodEdit()->isEnabled());
    EXPECT_FALSE(dialog.AccessLogBox()->isEnabled());
    dialog.OnClear();
    EXPECT_EQ(dialog.ShownText(), "");
    // Clearing starts the new file with a lone "\n", while the old bytes move unchanged to
    // server.log.1.
    EXPECT_EQ(Slurp(dir_ / "server.log"), "\n");
    EXPECT_EQ(Slurp(dir_ / "server.log.1"), "\nfirst line\nERROR: second line");
}

TEST_F(ViewLogTest, AccessLogsShowTheirEntriesAndRefuseABadPeriod) {
    LogFileDialog dialog(log_, local_, web_);
    dialog.OnSelectAccessLog(0);
    EXPECT_EQ(dialog.windowTitle(), kLocalAccessLogCaption);
    EXPECT_EQ(log_.LogMode, kLogModeLocalAccess);
    // b has an empty value and is skipped. The line's last blank becomes "\r\n", which the view
    // shows as "\n".
    EXPECT_EQ(dialog.ShownText(), "a: 1; c: 3;\n");
    EXPECT_FALSE(dialog.ClearButton()->isEnabled());
    EXPECT_EQ(dialog.PeriodEdit()->text(), "202405");
    // The first has a month of 13, the second only five characters, so each brings a different
    // message. The entries must stay visible after both.
    for (const char* period : {"202413", "20241"}) {
        dialog.PeriodEdit()->setText(period);
        dialog.OnRefresh();
        EXPECT_EQ(dialog.ShownText(), "a: 1; c: 3;\n") << period;
    }
    // Stops the test here if the count is wrong, since the next lines index into the list.
    ASSERT_EQ(prompt_.Asked().size(), 2u);
    EXPECT_EQ(prompt_.Asked()[0].text, kPeriodValueMessage);
    EXPECT_EQ(prompt_.Asked()[1].text, kPeriodLengthMessage);
    // Another month is not held: its log is empty.
    dialog.PeriodEdit()->setText("202404");
    dialog.OnRefresh();
    EXPECT_EQ(dialog.ShownText(), "");
    dialog.PeriodEdit()->setText("202405");
    dialog.OnRefresh();
    EXPECT_EQ(dialog.ShownText(), "a: 1; c: 3;\n");
    // web_ was never filled, so its view is empty, and the switch must also change the caption and
    // mode.
    dialog.OnSelectAccessLog(1);
    EXPECT_EQ(dialog.windowTitle(), kWebAccessLogCaption);
    EXPECT_EQ(log_.LogMode, kLogModeWebAccess);
    EXPECT_EQ(dialog.ShownText(), "");
}

TEST(ViewLogScreenshots, FileAndAccessModes) {
    screenshots::EnsureApplication();
    for (const pagesnap::PageSnap& snap : pagesnap::PageSnaps()) {
        // Holds the dialog and its logs until the picture is saved, and releases them before the
        // next scene is built.
        pagesnap::SnapScene scene = snap.build();
        ASSERT_NE(scene.widget, nullptr) << snap.name;
        EXPECT_FALSE(screenshots::Save(*scene.widget, snap.name, snap.size).isEmpty()) << snap.name;
    }
}
