#include "ws/dicomdata/DICOMObject.h"
#include "ws/dicomdata/DICOMView.h"
#include "ws/dicomdata/RTC.h"
#include "ws/foundation/XML.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>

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

VR* Text(std::uint16_t g, std::uint16_t e, const char* text) {
    auto* v = new VR(g, e, 0, false);
    v->SetString(text);
    v->vr = VRCode('L', 'O');
    return v;
}

std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Restores the process-wide log state each test changes.
struct LogState {
    LogState() { ResetLogLineCount(); }
    ~LogState() {
        SetLogType(kLogErrorsOnly);
        SetClientLog(nullptr);
        SetServerLog(nullptr);
        ResetLogLineCount();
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
    EXPECT_EQ(Slurp(dir / "client.log"), "\nERROR: C-Find Request failed to connect");
    EXPECT_FALSE(ShouldLogMessage(nullptr));
    for (const char* passes : {">>PDU WARNING: x", ">>PDU REJECTED: y", ">>PDU ABORTED: z", "WEB login"})
        EXPECT_TRUE(ShouldLogMessage(passes)) << passes;
    SetLogType(kLogSummaries);
    EXPECT_TRUE(ShouldLogMessage(">C-Find Request"));
}

TEST(DICOMViewLog, LongLogIsCutToItsTailAfterManyLines) {
    LogState state;
    SetLogType(kLogEverything);
    TempFolder dir("wsdicom");
    auto path = dir / "server.log";
    {
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; out.tellp() < 60000; ++i) out << "old line " << i << " of the log\n";
    }
    std::string before = Slurp(path);
    before.resize(60000);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << before;
    DICOMViewLog log;
    log.SetPath(path.string());
    for (int i = 0; i < DICOMViewLog::kTrimAfterLines; ++i) log.ShowLine("x");
    EXPECT_EQ(LogLinesSinceTrim(), DICOMViewLog::kTrimAfterLines);
    std::string untrimmed = Slurp(path) + "\nlast";  // what the 1,562nd line makes
    log.ShowLine("last");
    EXPECT_EQ(LogLinesSinceTrim(), 0);
    std::string expected = untrimmed.substr(untrimmed.size() - 6250);
    std::size_t firstBreak = expected.find('\n');
    expected.replace(0, firstBreak, firstBreak, '.');
    EXPECT_EQ(Slurp(path), expected + "\n\n");
}

TEST(DICOMViewLog, ReadTailOfAShortLogAndEmptying) {
    LogState state;
    TempFolder dir("wsdicom");
    DICOMViewLog log;
    log.SetPath(WriteText(dir, "a.log", "one\ntwo\n"));
    char buffer[64];
    EXPECT_TRUE(log.ReadTail(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "one\ntwo\n");
    EXPECT_FALSE(log.ReadTail(nullptr, 10));
    EXPECT_TRUE(log.ReadTail(buffer, 0));
    EXPECT_EQ(Slurp(dir / "a.log"), "\n");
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
    set.AddSequenceItem(item, true);
    view.ShowObject(set);
    ASSERT_EQ(view.lines.size(), 3u);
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
    for (int depth = 0; depth < 300; ++depth) {
        level->Push(new VR(0x0040, 0xA730, 0, false));
        auto* item = new DICOMDataObject();
        level->AddSequenceItem(item, true);
        level = item;
    }
    log.ShowObject(root);
    std::string text = Slurp(dir / "deep.log");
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
    EXPECT_FALSE(std::filesystem::exists(dir / "s.log"));
    SetLogType(kLogEverything);
    LogVerboseServerMessage("verbose");
    EXPECT_EQ(Slurp(dir / "s.log"), "\nverbose");

    XML settings;
    SetLogType(5);
    EXPECT_EQ(LogType(), kLogEverything);
    EXPECT_TRUE(SerializeLogType(settings, false));
    SetLogType(kLogErrorsOnly);
    EXPECT_TRUE(SerializeLogType(settings, true));
    EXPECT_EQ(LogType(), kLogEverything);
    settings.SetByte("DICOMViewLog.LogType", 7);
    EXPECT_TRUE(SerializeLogType(settings, true));
    EXPECT_EQ(LogType(), kLogEverything);
}
