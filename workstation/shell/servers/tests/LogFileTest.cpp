/*
 * Tests the log viewer's text, the period check, the XML entry text and the filtered server log.
 * The file tests write into a temporary folder and compare whole strings, so a wrong line end or a
 * shifted tail shows up. The server log is a program-wide pointer, which its test sets and clears
 * again.
 */
#include "ws/servers/LogFile.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

using namespace ws;
using testing_support::TempFolder;

namespace {

std::string Slurp(const std::filesystem::path& path) {
    // Binary mode, so that line ends are compared as they are stored.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Text of exactly the given size. The running number makes each full line different, so a tail cut
// at the wrong place cannot match by chance; the last line may be cut short.
std::string LogText(std::size_t size) {
    std::string text;
    for (int i = 0; text.size() < size; ++i) text += "12:00:0" + std::to_string(i % 10) + " line " + std::to_string(i) + "\n";
    text.resize(size);
    return text;
}

std::string WithCrLf(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

}  // namespace

TEST(LogFile, TheViewerShowsAShortLogWholeAndALongOnesTailLeavingBothAsTheyWere) {
    TempFolder dir("wsservers");
    LogFile log;
    log.SetPath((dir / "client.log").string());
    for (const std::size_t size : {std::size_t{49999}, std::size_t{60000}}) {
        const std::string text = LogText(size);
        std::ofstream(dir / "client.log", std::ios::binary | std::ios::trunc) << text;
        int lineEnds = 0;
        const std::string shown = log.ViewText(&lineEnds);
        // From 50000 bytes on only the last 6250 are shown: for 60000 the tail starts at byte
        // 53750.
        std::string expected = size < 50000 ? text : text.substr(size - 6250);
        if (size >= 50000) {
            const std::size_t firstBreak = expected.find('\n');
            expected.replace(0, firstBreak, firstBreak, '.');
        }
        EXPECT_EQ(shown, WithCrLf(expected)) << size;
        EXPECT_EQ(lineEnds, std::count(expected.begin(), expected.end(), '\n')) << size;
        EXPECT_EQ(Slurp(dir / "client.log"), text) << size << ": the viewer changed the file";
        EXPECT_FALSE(std::filesystem::exists(dir / "client.log.1"));
    }
    // A log that cannot be read shows nothing.
    log.SetPath((dir / "missing.log").string());
    EXPECT_EQ(log.ViewText(), "");
}

TEST(LogFile, PeriodsAreCheckedAsTheViewerRefusesThem) {
    const struct {
        const char* period;
        const char* message;
    } cases[] = {
        {"202412", nullptr},
        {"199001", nullptr},
        {"205012", nullptr},
        {"202413", kPeriodValueMessage},
        {"202400", kPeriodValueMessage},
        {"198912", kPeriodValueMessage},
        {"205101", kPeriodValueMessage},
        {"2024ab", kPeriodValueMessage},
        {"20241", kPeriodLengthMessage},
        {"2024123", kPeriodLengthMessage},
        {"", kPeriodLengthMessage},
    };
    // The table takes both sides of each limit: 1990 and 2050 pass, 1989 and 2051 do not. "2024ab"
    // has the right length, so it gets the value message.
    for (const auto& c : cases) {
        const char* message = CheckLogPeriod(c.period);
        if (c.message) EXPECT_STREQ(message, c.message) << c.period;
        else EXPECT_EQ(message, nullptr) << c.period;
    }
    EXPECT_STREQ(kPeriodValueMessage, "Please enter valid log period. Format: yyyymm.");
    EXPECT_STREQ(kPeriodLengthMessage, "Incorrect period format. Should be yyyymm.");
}

TEST(XMLLog, EachEntryIsOneLineOfItsNonEmptyPairs) {
    XMLLog log;
    log.SetLogName(kLocalAccessLogName);
    ASSERT_TRUE(log.Parse("<0>\r\n<a=\"1\"><b=\"\"><c=\"3\">\r\n</0>\r\n<1>\r\n<user=\"ann\">\r\n</1>\r\n"));
    // The empty b is left out, and each line loses the blank after its last semicolon.
    EXPECT_EQ(log.EntriesText(), "a: 1; c: 3;\r\nuser: ann;\r\n");
    EXPECT_EQ(log.state, -1);
    // Only the first six characters of a longer period are kept.
    log.SetPeriod("2024051");
    EXPECT_EQ(log.Period(), "202405");
    XMLLog empty;
    EXPECT_EQ(empty.EntriesText(), "");
}

TEST(LogImportantMessage, GoesToTheServerLogThroughTheFilter) {
    TempFolder dir("wsservers");
    LogFile server;
    server.SetPath((dir / "server.log").string());
    SetServerLog(&server);
    SetLogType(kLogErrorsOnly);
    LogImportantMessage("WEB login ann");
    LogImportantMessage("a quiet line");
    LogImportantMessage(nullptr);
    // Cleared while the local log still exists, so the pointer never outlives it; the next message
    // then has nowhere to go.
    SetServerLog(nullptr);
    LogImportantMessage("ERROR: nobody listens");
    // Only the first message arrives: the filter drops the quiet line and the null. The line break
    // is written before the text, not after it.
    EXPECT_EQ(Slurp(dir / "server.log"), "\nWEB login ann");
}
