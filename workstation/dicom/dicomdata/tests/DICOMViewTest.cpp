/*
 * Checks how DICOM views turn messages and data sets into lines, and how the log files holding
 * those lines grow, rotate and clear. The log tests point a DICOMViewLog at a file in a temporary
 * folder, feed it, and compare the raw bytes read back by Slurp, so they also pin the format: a
 * line is stored as a break followed by its text. LinesView catches lines in memory instead. The
 * log level and the two channel logs are process-wide, so tests that use them declare a LogState
 * first to undo their changes.
 */
#include "ws/dicomdata/DICOMObject.h"
#include "ws/dicomdata/DICOMView.h"
#include "ws/dicomdata/RTC.h"
#include "ws/foundation/XML.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace ws;
using testing_support::TempFolder;
using testing_support::WriteText;

namespace {

class LinesView : public DICOMView {
public:
    void ShowLine(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

// Returns a raw new element that the tests hand straight to Push and never delete themselves. The
// LO code set here is what the dump later prints as VR=[LO].
VR* Text(std::uint16_t g, std::uint16_t e, const char* text) {
    auto* v = new VR(g, e, 0, false);
    v->SetString(text);
    v->vr = VRCode('L', 'O');
    return v;
}

// Gives only the permission bits. A failed stat yields 0xFFFF, which no value masked with 0777 can
// equal, so a missing file can't pass a mode check.
unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0xFFFFu;
}
unsigned ModeOf(const std::filesystem::path& path) { return ModeOf(path.string()); }

// A file that can't be opened reads as an empty string, so a caller that must tell missing from
// empty has to check existence separately. Binary mode keeps the line breaks byte for byte.
std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Restores the process-wide log state each test changes.
struct LogState {
    // Being a destructor, this also runs when a failed ASSERT leaves the test early, so the next
    // test still starts at the errors-only level, which the first test relies on without setting
    // it.
    ~LogState() {
        SetLogType(kLogErrorsOnly);
        SetClientLog(nullptr);
        SetServerLog(nullptr);
    }
};

}  // namespace

TEST(DICOMViewLog, ErrorsOnlyKeepsErrorLines) {
    LogState state;
    TempFolder dir("wsdicom");
    DICOMViewLog log;
    log.SetPath((dir / "client.log").string());
    log.ShowLine(">C-Find Request");
    log.ShowLine("ERROR: C-Find Request failed to connect");
    // The request line is missing because it isn't an error at this level. The break comes before
    // the text, so even the first line of a new file follows an empty one.
    EXPECT_EQ(Slurp(dir / "client.log"), "\nERROR: C-Find Request failed to connect");
    EXPECT_FALSE(ShouldLogMessage(nullptr));
    for (const char* passes : {">>PDU WARNING: x", ">>PDU REJECTED: y", ">>PDU ABORTED: z", "WEB login"})
        EXPECT_TRUE(ShouldLogMessage(passes)) << passes;
    SetLogType(kLogSummaries);
    EXPECT_TRUE(ShouldLogMessage(">C-Find Request"));
}

// The log used to be rewritten to its last 6250 bytes after 1561 lines
// (and by every look at it): now viewing only reads, and a long log moves
// to numbered files, every line kept.
TEST(DICOMViewLog, ViewingALongLogReadsItsTailAndChangesNothing) {
    LogState state;
    TempFolder dir("wsdicom");
    auto path = dir / "server.log";
    std::string text;
    for (int i = 0; text.size() < 60000; ++i) text += "old line " + std::to_string(i) + " of the log\n";
    // The loop overshoots by part of a line, so the text is cut to exactly 60000 bytes, which is
    // too long for the buffer.
    text.resize(60000);
    std::ofstream(path, std::ios::binary) << text;
    DICOMViewLog log;
    log.SetPath(path.string());
    std::vector<char> buffer(DICOMViewLog::kTrimBuffer);
    ASSERT_TRUE(log.ReadTail(buffer.data(), DICOMViewLog::kTrimBuffer));
    std::string expected = text.substr(text.size() - 6250);
    const std::size_t firstBreak = expected.find('\n');
    // The tail starts in the middle of a line. The bytes before its first break become as many
    // dots, so the cut line is masked while the length stays 6250.
    expected.replace(0, firstBreak, firstBreak, '.');
    EXPECT_EQ(std::string(buffer.data()), expected);
    EXPECT_EQ(Slurp(path), text);
    // A file one byte shorter than the buffer is shown whole.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text.substr(0, 49999);
    ASSERT_TRUE(log.ReadTail(buffer.data(), DICOMViewLog::kTrimBuffer));
    EXPECT_EQ(std::string(buffer.data()), text.substr(0, 49999));
    EXPECT_EQ(Slurp(path), text.substr(0, 49999));
}

TEST(DICOMViewLog, APastItsSizeLogRotatesToNumberedFilesKeepingEveryLine) {
    LogState state;
    SetLogType(kLogEverything);
    TempFolder dir("wsdicom");
    const auto path = dir / "server.log";
    DICOMViewLog log;
    log.SetPath(path.string());
    log.SetRotation(1000, 4);
    // Lines of 11 bytes ("\n" and ten characters): 90 fit a file of 1000.
    const auto line = [](int i) {
        char text[16];
        std::snprintf(text, sizeof text, "line %05d", i);
        return std::string(text);
    };
    // Joins the files from oldest to newest: number 4 down to 1, then the live file. Numbers that
    // don't exist yet add nothing, since Slurp gives an empty string for them.
    const auto kept = [&] {
        std::string all;
        for (int n = 4; n >= 1; --n) all += Slurp(log.NumberedPath(n));
        return all + Slurp(path);
    };
    std::string expected;
    // 400 lines make 4400 bytes: four numbered files of 90 lines take 360 of them, and the last 40
    // stay in the live file.
    for (int i = 0; i < 400; ++i) {
        log.ShowLine(line(i).c_str());
        expected += "\n" + line(i);
    }
    EXPECT_EQ(kept(), expected);
    // 90 lines of 11 bytes are 990; one more would make 1001 and pass the limit, so the file
    // rotates before that line and no line is split.
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(Slurp(log.NumberedPath(n)).size(), 990u) << n;
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(ModeOf(log.NumberedPath(4)), 0600u);
    // Once four numbered files are full, the oldest goes.
    for (int i = 400; i < 500; ++i) {
        log.ShowLine(line(i).c_str());
        expected += "\n" + line(i);
    }
    EXPECT_FALSE(std::filesystem::exists(log.NumberedPath(5)));
    EXPECT_EQ(kept(), expected.substr(90 * 11));
}

TEST(DICOMViewLog, ClearStartsANewFileAndKeepsTheOldOneNumbered) {
    LogState state;
    TempFolder dir("wsdicom");
    DICOMViewLog log;
    log.SetPath(WriteText(dir, "a.log", "one\ntwo\n"));
    EXPECT_TRUE(log.Clear());
    // A cleared log isn't empty: it holds a single break, which also shows up in front of the next
    // line written.
    EXPECT_EQ(Slurp(dir / "a.log"), "\n");
    EXPECT_EQ(Slurp(dir / "a.log.1"), "one\ntwo\n");
    log.ShowLine("ERROR: three");
    // A null buffer with size 0 asks for a clear, not for a read.
    EXPECT_TRUE(log.ReadTail(nullptr, 0));  // the viewer's Clear
    EXPECT_EQ(Slurp(dir / "a.log.1"), "\n\nERROR: three");
    // The second clear moves the older file from number 1 to number 2 instead of overwriting it.
    EXPECT_EQ(Slurp(dir / "a.log.2"), "one\ntwo\n");
}

TEST(DICOMViewLog, ReadTailOfAShortLogAndEmptying) {
    LogState state;
    TempFolder dir("wsdicom");
    DICOMViewLog log;
    log.SetPath(WriteText(dir, "a.log", "one\ntwo\n"));
    char buffer[64];
    EXPECT_TRUE(log.ReadTail(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "one\ntwo\n");
    // A null buffer with a nonzero size is refused and must not clear: the checks below find the
    // original text in number 1, so only the next call rotated the file.
    EXPECT_FALSE(log.ReadTail(nullptr, 10));
    EXPECT_TRUE(log.ReadTail(buffer, 0));
    EXPECT_EQ(Slurp(dir / "a.log"), "\n");
    EXPECT_EQ(Slurp(dir / "a.log.1"), "one\ntwo\n");
}

TEST(DICOMView, ShowObjectDropsGroupLengthsAndNamesElements) {
    RTC rtc(true, DefaultDictionaryPath().c_str());
    LinesView view;
    view.SetDictionary(&rtc);
    DICOMDataObject set;
    set.Push(Text(0x0010, 0x0010, "DOE^JOHN"));
    set.Push(new VR(0x0008, 0x1140, 0, false));
    auto* item = new DICOMDataObject();
    item->Push(Text(0x0008, 0x1155, "1.2.3"));
    // The call names no element, so it has to follow the Push of the sequence it is meant to fill.
    set.AddSequenceItem(item, true);
    view.ShowObject(set);
    ASSERT_EQ(view.lines.size(), 3u);
    // The sequence was pushed after the name but is shown first, as lines come in tag order. The
    // tag starts at column 2 on the top level, while nested lines start with ">".
    EXPECT_EQ(view.lines[0].find("(0x0008, 0x1140)"), 2u);
    EXPECT_NE(view.lines[0].find("[[ReferencedImageSequence]]"), std::string::npos);
    EXPECT_EQ(view.lines[1].rfind(">  (0x0008, 0x1155)", 0), 0u) << view.lines[1];
    EXPECT_NE(view.lines[2].find("VR=[LO], <DOE^JOHN>"), std::string::npos) << view.lines[2];
    for (const auto& line : view.lines) EXPECT_EQ(line.find(", 0x0000)"), std::string::npos);
    EXPECT_NE(set.Find(0x0010, 0x0010), nullptr);  // the data set keeps its elements
    EXPECT_EQ(view.LineCount(), 3);
}

TEST(DICOMViewLog, DeepSequencesStopAtTheNestingLimit) {
    LogState state;
    SetLogType(kLogEverything);
    TempFolder dir("wsdicom");
    DICOMViewLog log;
    log.SetPath((dir / "deep.log").string());
    DICOMDataObject root;
    DICOMObject* level = &root;
    // Each round opens a sequence inside the item made by the round before, giving a chain 300
    // levels deep.
    for (int depth = 0; depth < 300; ++depth) {
        level->Push(new VR(0x0040, 0xA730, 0, false));
        auto* item = new DICOMDataObject();
        level->AddSequenceItem(item, true);
        level = item;
    }
    log.ShowObject(root);
    std::string text = Slurp(dir / "deep.log");
    // Each line brings one break, so this counts lines: the output stops at the limit instead of
    // following all 300 levels.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), DICOMViewLog::kMaxNesting + 1);
}

TEST(DICOMViewLog, ChannelsVerboseLinesAndTheSetting) {
    LogState state;
    TempFolder dir("wsdicom");
    DICOMViewLog client, server;
    client.SetPath((dir / "c.log").string());
    server.SetPath((dir / "s.log").string());
    SetClientLog(&client);
    SetServerLog(&server);
    EXPECT_EQ(LogForChannel(0), &client);
    EXPECT_EQ(LogForChannel(1), &server);
    EXPECT_EQ(LogForChannel(2), nullptr);
    SetLogType(kLogSummaries);
    LogVerboseServerMessage("verbose");
    // Setting a path creates no file; it appears only with the first line that passes the level.
    EXPECT_FALSE(std::filesystem::exists(dir / "s.log"));
    SetLogType(kLogEverything);
    LogVerboseServerMessage("verbose");
    EXPECT_EQ(Slurp(dir / "s.log"), "\nverbose");

    XML settings;
    // A level above the highest is held at kLogEverything.
    SetLogType(5);
    EXPECT_EQ(LogType(), kLogEverything);
    EXPECT_TRUE(SerializeLogType(settings, false));
    // The level is lowered first so that the read below has something to change. The flag false
    // stores the level in the settings, true loads it.
    SetLogType(kLogErrorsOnly);
    EXPECT_TRUE(SerializeLogType(settings, true));
    EXPECT_EQ(LogType(), kLogEverything);
    settings.SetByte("DICOMViewLog.LogType", 7);
    EXPECT_TRUE(SerializeLogType(settings, true));
    EXPECT_EQ(LogType(), kLogEverything);
}
