/*
 * Checks the small helpers around the application: built-in names and resource texts, the memory
 * warning, message pumping with the status progress, and the length limit of settings texts. Most
 * cases are tables run through one loop. The memory and progress tests put their own reader,
 * prompt or sink into process-wide hooks and clear them at the end, because those hooks refer to
 * locals of the test.
 */
#include "ws/foundation/SettingsStream.h"
#include "ws/foundation/XML.h"
#include "platform/Prompt.h"
#include "ws/app/AppHelpers.h"
#include "ws/app/AppTexts.h"
#include "screenshots/Screenshot.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace ws {
namespace {

TEST(AppTexts, BuiltInNamesMapOnlyWhenTheyMatchExactly) {
    struct Case {
        const char* text;
        int id;  // 0: comes back unchanged
    } cases[] = {
        {"? Search", ids::kSearchQueryName}, {"? Last 2 days", ids::kLastTwoDaysQueryName},
        {"URL Server", ids::kUrlServer},     {"Folder Watch", ids::kFolderWatch},
        {"Modality Worklist", ids::kModalityWorklist}, {"Order List", ids::kOrderList},
        {"Unknown", ids::kUnknown},          {"? search", 0},
        {"? Search ", 0},                    {"order list", 0},
        {"My query", 0},
    };
    for (const Case& c : cases) {
        // The comparisons below are between pointers, not letters: a match must give the very text
        // GetResourceText holds, and a miss must hand back the caller's own pointer.
        const char* result = LocalizeBuiltInName(c.text);
        if (c.id) EXPECT_EQ(result, GetResourceText(c.id)) << c.text;
        else EXPECT_EQ(result, c.text) << c.text;
    }
    EXPECT_EQ(LocalizeBuiltInName(nullptr), nullptr);
    // An unknown id gives an empty text, not null, so callers can use the result as it is.
    EXPECT_STREQ(GetResourceText(99999), "");
    EXPECT_EQ(LoadResourceString(ids::kSaveAs), "Save as...");
}

// Physical memory and swap in use, whichever is higher; a kind with no
// free amount or nothing in use does not count.
TEST(CheckSystemMemory, LoadFromMeminfo) {
    struct Case {
        const char* meminfo;
        int load;
    } cases[] = {
        {"MemTotal: 1000 kB\nMemFree: 50 kB\nMemAvailable: 100 kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n", 90},
        {"MemTotal: 1000 kB\nMemAvailable: 600 kB\nSwapTotal: 1000 kB\nSwapFree: 120 kB\n", 88},
        {"MemTotal: 1000 kB\nMemAvailable: 1000 kB\nSwapTotal: 1000 kB\nSwapFree: 1000 kB\n", 0},
        {"MemTotal: 1000 kB\nMemAvailable: 0 kB\n", 0},
        {"garbage", 0},
        {"", 0},
    };
    // In the first case 1000 - 100 available gives 90; counting from MemFree would give 95. In the
    // second, memory is at 40 and swap at (1000 - 120) / 1000 = 88, so swap decides.
    for (const Case& c : cases) EXPECT_EQ(MemoryLoadFromMeminfo(c.meminfo), c.load) << c.meminfo;
}

// The warning comes once while memory stays low and again after the load
// fell back to 85 percent or less.
TEST(CheckSystemMemory, WarnsOnceUntilTheLoadFalls) {
    platform::AnsweringPrompt prompt;
    platform::SetCurrentPrompt(&prompt);
    std::string meminfo;
    // The reader captures meminfo by reference, so each step changes the load just by assigning
    // the string.
    SetMemoryInfoReader([&] { return std::optional<std::string>(meminfo); });
    const std::string at90 = "MemTotal: 1000 kB\nMemAvailable: 100 kB\n";
    const std::string at80 = "MemTotal: 1000 kB\nMemAvailable: 200 kB\n";
    struct Step {
        const std::string* meminfo;
        bool warn;
        bool answer;
        std::size_t messages;
    } steps[] = {
        {&at90, true, false, 1}, {&at90, true, false, 1}, {&at80, true, true, 1},
        {&at90, false, false, 1}, {&at80, true, true, 1}, {&at90, true, false, 2},
    };
    // The first 90 asks, the second stays silent, and 80 arms the warning again. The next 90 comes
    // with warn off: the answer is still false, but no message is added. After another 80, the
    // last 90 brings the count to 2.
    for (const Step& s : steps) {
        meminfo = *s.meminfo;
        EXPECT_EQ(CheckSystemMemory(s.warn), s.answer);
        EXPECT_EQ(prompt.Asked().size(), s.messages);
    }
    EXPECT_EQ(prompt.Asked().front().text, kLowMemoryMessage);
    SetMemoryInfoReader({});
    platform::SetCurrentPrompt(nullptr);
}

// n of 0 or 1 always runs what waits; the progress is clamped and its
// flag pumps.
TEST(AppHelpers, PumpingAndProgress) {
    screenshots::EnsureApplication();
    for (int n : {0, 1}) {
        bool ran = false;
        // A queued call runs only when events are processed, so the flag can turn true only
        // through the pump.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { ran = true; }, Qt::QueuedConnection);
        PumpPendingMessages(n);
        EXPECT_TRUE(ran) << n;
    }
    std::vector<std::pair<int, std::string>> shown;
    SetStatusProgressSink([&](int percent, const std::string& text) { shown.emplace_back(percent, text); });
    bool pumped = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { pumped = true; }, Qt::QueuedConnection);
    ShowStatusProgress(150, "Reading");
    EXPECT_FALSE(pumped);
    // Without the third argument, the call above left the queued work waiting; with 1 it runs. The
    // null text reaches the sink as an empty one.
    ShowStatusProgress(-5, nullptr, 1);
    EXPECT_TRUE(pumped);
    ShowStatusProgress(0, "Ready");
    SetStatusProgressSink({});
    EXPECT_EQ(shown, (std::vector<std::pair<int, std::string>>{{100, "Reading"}, {0, ""}, {0, "Ready"}}));
}

std::unique_ptr<std::FILE, int (*)(std::FILE*)> Scratch() { return {std::tmpfile(), &std::fclose}; }

// Settings texts are at most 255 characters on either road.
TEST(SettingsTexts, StreamAndXmlKeepAtMost255Characters) {
    auto stream = Scratch();
    std::string longText(300, 'a');
    ASSERT_TRUE(SerializeCString(stream.get(), longText, false));
    std::string written(300, 'b');
    ASSERT_TRUE(SerializeText(stream.get(), written, false));
    std::rewind(stream.get());
    std::string first, second;
    ASSERT_TRUE(SerializeCString(stream.get(), first, true));
    // The second read finds the b's from their start, so nothing of the first 300-character text
    // is left over in the stream.
    ASSERT_TRUE(SerializeCString(stream.get(), second, true));
    EXPECT_EQ(first, std::string(255, 'a'));
    EXPECT_EQ(second, std::string(255, 'b'));
    std::string untouched = "kept";
    EXPECT_FALSE(SerializeCString(stream.get(), untouched, true));  // nothing left
    EXPECT_FALSE(SerializeCString(nullptr, untouched, true));
    EXPECT_EQ(untouched, "kept");

    XML xml;
    xml.SetValue("Long", std::string(300, 'c'));
    std::string value;
    EXPECT_TRUE(SerializeCStringXML(xml, "Long", value, true));
    EXPECT_EQ(value, std::string(255, 'c'));
    value = "default";
    EXPECT_TRUE(SerializeCStringXML(xml, "Missing", value, true));
    EXPECT_EQ(value, "default");
    std::string empty;
    EXPECT_TRUE(SerializeCStringXML(xml, "Empty", empty, false));
    // Saving an empty text succeeds but leaves no key behind.
    EXPECT_EQ(xml.GetValue("Empty"), nullptr);
}

}  // namespace
}  // namespace ws
