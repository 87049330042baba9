// Intel HEX records and CUsbLink::DownloadHexFile against the emulated
// reader: what reaches the microcontroller, in which order, and which files
// are refused before the controller is held in reset.

#include "emulated_reader/EmulatedKit.h"
#include "testing/TempFolder.h"
#include "CUsbLink.h"
#include "vanto/DeviceStatus.h"
#include "intelhex/IntelHexRecord.h"

#include "EngineFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>

namespace vanto {
namespace {

using emulated_reader::ControlWrite;
using emulated_reader::EmulatedKit;
using emulated_reader::EmulatedReader;
using platform::usb::kStatusStall;
using intelhex::HexRecord;
using intelhex::kHexTypeEnd;

// Writing 1 to this address holds the controller in reset, and writing 0 lets it run again.
constexpr std::uint16_t kCpucs = 0xE600;

// A record with a correct checksum, without line end.
std::string Record(std::uint8_t type, std::uint16_t address, const std::vector<std::uint8_t>& data) {
    // Large enough for the longest piece, the nine characters from the colon to the type plus the
    // terminating zero.
    char text[16];
    std::snprintf(text, sizeof text, ":%02X%04X%02X", static_cast<unsigned>(data.size()), address, type);
    std::string record = text;
    // The checksum covers the length, both address bytes, the type and the data, and brings the
    // total to zero modulo 256. For the end record the sum is 1, which gives FF and the text
    // :00000001FF.
    unsigned sum = data.size() + (address >> 8) + (address & 0xFF) + type;
    for (std::uint8_t b : data) {
        std::snprintf(text, sizeof text, "%02X", b);
        record += text;
        sum += b;
    }
    // The outer mask matters when the low byte of the sum is 0: 0x100 - 0 would otherwise print as
    // three digits.
    std::snprintf(text, sizeof text, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return record + text;
}

const std::string kEnd = Record(kHexTypeEnd, 0, {});

// Counts upwards from the first value, so a swapped or shifted byte shows: Bytes(3, 0x80) is 80,
// 81, 82 in hex. The cast wraps past 255.
std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t first = 1) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

// Runs the link directly on the emulated kit, without an engine. The link is declared last because
// it is built from the kit and the clock and must go away before them.
class HexDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        kit.Plug(reader);
        ASSERT_EQ(link.Open(0), 0);
    }
    // Each call overwrites the same file, so a test can use only the latest text. Binary mode
    // keeps the line ends exactly as given.
    std::string Write(const std::string& text) {
        const auto path = (folder / "firmware.hex").string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    static std::string Lines(const std::vector<std::string>& records, const char* end = "\r\n") {
        std::string text;
        for (const auto& r : records) text += r + end;
        return text;
    }
    // Reduces the logged control writes to pairs of address and data, and checks on the way that
    // each one is the same vendor request with a matching length. The address travels in wValue.
    std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> Writes() const {
        std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> writes;
        for (const ControlWrite& w : kit.ControlWrites()) {
            EXPECT_EQ(w.setup.bmRequestType, 0x40);
            EXPECT_EQ(w.setup.bRequest, 0xA0);
            EXPECT_EQ(w.setup.wLength, w.data.size());
            writes.emplace_back(w.setup.wValue, w.data);
        }
        return writes;
    }

    testing_support::TempFolder folder{"hex-download"};
    EmulatedKit kit;
    std::shared_ptr<EmulatedReader> reader = std::make_shared<EmulatedReader>();
    ScaledClock clock{100.0};
    CUsbLink link{kit, clock};
};

TEST_F(HexDownloadTest, EndRecordAloneHoldsAndReleasesTheController) {
    EXPECT_EQ(link.DownloadHexFile(Write(Lines({kEnd}))), 0);
    using W = decltype(Writes());
    // With no data records, only the hold and the release remain.
    EXPECT_EQ(Writes(), (W{{kCpucs, {1}}, {kCpucs, {0}}}));
    EXPECT_FALSE(reader->HeldInReset());
    EXPECT_EQ(reader->ControllerResets(), 1);
}

TEST_F(HexDownloadTest, RecordsAreWrittenInFileOrderBetweenHoldAndRelease) {
    // Three lengths and start values, so that mixed-up records cannot compare equal. The last one
    // sits at the limit: 0x3FEF plus 16 bytes gives 0x3FFF, which is accepted, while 0x3FF0 plus
    // 16 gives 0x4000 and is refused in the next test.
    const auto first = Bytes(16), second = Bytes(3, 0x80), last = Bytes(16, 0x40);
    // Ends exactly at 0x3FFF, the last address a record may reach; the end
    // record needs no line end.
    const std::string text = Lines({Record(0, 0x0000, first), Record(0, 0x1234, second), Record(0, 0x3FEF, last)}) + kEnd;
    EXPECT_EQ(link.DownloadHexFile(Write(text)), 0);
    using W = decltype(Writes());
    EXPECT_EQ(Writes(), (W{{kCpucs, {1}}, {0x0000, first}, {0x1234, second}, {0x3FEF, last}, {kCpucs, {0}}}));
    EXPECT_EQ(reader->ControllerMemory(0x1234, 3), second);
    EXPECT_FALSE(reader->HeldInReset());
}

TEST_F(HexDownloadTest, FaultyFilesAreRefusedBeforeTheControllerIsTouched) {
    // Only the last checksum digit is changed, to a digit that is certain to differ, so the record
    // stays well formed in every other way.
    std::string badSum = Record(0, 0x0100, Bytes(4));
    badSum.back() = badSum.back() == '0' ? '1' : '0';
    const std::string good = Record(0, 0x0100, Bytes(4));
    struct Case {
        const char* name;
        std::string text;
        int code;
    };
    // Three kinds of refusal: records that are malformed, records that are valid but end too high
    // in memory, and files that stop before an end record. Several cases start with a good record,
    // which shows that nothing is sent until the whole file has passed. The line-feed case fails
    // because two characters are expected after each record, so the second one is read from its
    // second character on.
    const Case cases[] = {
        {"17 data bytes", Lines({Record(0, 0x0100, Bytes(17)), kEnd}), status::kHexMalformed},
        {"bad checksum", Lines({good, badSum, kEnd}), status::kHexMalformed},
        {"bad checksum of the end record", Lines({good, ":00000001FE"}), status::kHexMalformed},
        {"line feeds only lose step at the second record", Lines({good, good, kEnd}, "\n"), status::kHexMalformed},
        {"not a record", Lines({"hello, world", kEnd}), status::kHexMalformed},
        {"reaches 0x4000", Lines({Record(0, 0x3FF0, Bytes(16)), kEnd}), status::kHexOutOfRange},
        {"starts at 0x4000", Lines({Record(0, 0x4000, Bytes(1)), kEnd}), status::kHexOutOfRange},
        {"no end record", Lines({good}), status::kHexReadFailed},
        {"cut inside a record", Lines({good}) + good.substr(0, 12), status::kHexReadFailed},
        {"empty file", "", status::kHexReadFailed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(link.DownloadHexFile(Write(c.text)), c.code) << c.name;
        // The log is not cleared between cases, so an empty list here also speaks for all the
        // earlier ones.
        EXPECT_TRUE(kit.ControlWrites().empty()) << c.name;
    }
    EXPECT_EQ(link.DownloadHexFile((folder / "missing.hex").string()), status::kHexOpenFailed);
    EXPECT_TRUE(kit.ControlWrites().empty());
}

// The path comes from the client: /dev/zero grew the process to 1 GB and a
// FIFO blocked for ever. Regular files only, and no larger than the
// controller's memory can need.
TEST_F(HexDownloadTest, OnlyRegularFilesOfBoundedSizeAreRead) {
    const std::string fifo = (folder / "fifo.hex").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(link.DownloadHexFile(fifo), status::kHexOpenFailed);
    EXPECT_EQ(link.DownloadHexFile("/dev/zero"), status::kHexOpenFailed);
    EXPECT_EQ(link.DownloadHexFile(folder.Path().string()), status::kHexOpenFailed) << "a folder";
    // The records are valid, so only the size can be the reason for the refusal. One line takes 15
    // bytes, and doubling it until it passes 262144 ends at 491520.
    std::string huge = Lines({Record(0, 0x0000, Bytes(1))});
    while (huge.size() <= 256 * 1024) huge += huge;
    EXPECT_EQ(link.DownloadHexFile(Write(huge + Lines({kEnd}))), status::kHexReadFailed);
    EXPECT_TRUE(kit.ControlWrites().empty());
}

TEST_F(HexDownloadTest, FailedRecordWriteStopsAndKeepsTheControllerInReset) {
    const std::string text = Lines({Record(0, 0x0000, Bytes(2)), Record(0, 0x0010, Bytes(2)), kEnd});
    kit.FailControl(1, kStatusStall, 1);  // the hold passes, the first record fails
    EXPECT_EQ(link.DownloadHexFile(Write(text)), status::kHexWriteFailed);
    // The download returns its own code, while the status from the kit stays available separately.
    EXPECT_EQ(link.GetLastKitStatus(), kStatusStall);
    // The hold and the failed first record. A failed write is logged as well, so a count of two
    // proves that neither the second record nor the release was tried. A controller with half a
    // program must not start running.
    EXPECT_EQ(kit.ControlWrites().size(), 2u);
    EXPECT_TRUE(reader->HeldInReset());
    // The operator can simply load again.
    EXPECT_EQ(link.DownloadHexFile(Write(text)), 0);
    EXPECT_FALSE(reader->HeldInReset());
}

TEST_F(HexDownloadTest, FailedHoldWritesNoRecord) {
    // Without a skip count the very first write fails, which is the hold. The code therefore
    // differs from that of a failed record.
    kit.FailControl(1, kStatusStall);
    EXPECT_EQ(link.DownloadHexFile(Write(Lines({Record(0, 0, Bytes(2)), kEnd}))), status::kControlFailed);
    EXPECT_EQ(kit.ControlWrites().size(), 1u);
}

TEST_F(HexDownloadTest, DetachedReaderIsReported) {
    kit.Unplug(reader);
    // Unplugging is handled on another thread. Without this wait the download could start before
    // the detach has reached the link.
    ASSERT_TRUE(testing::WaitUntil([&] { return kit.DetachRunning(); }));
    EXPECT_EQ(link.DownloadHexFile(Write(Lines({kEnd}))), status::kDetached);
    // The detach callback is still running at this point, and closing the link lets it return
    // before the fixture is torn down.
    link.Close();
}

using testing::EngineTest;

// The engine was never opened, so the command has to open a session itself and close it again,
// also when the file cannot be opened.
TEST_F(EngineTest, LowLevelType9DownloadsTheHexFile) {
    Plug();
    testing_support::TempFolder folder{"hex-engine"};
    const auto path = (folder / "fw.hex").string();
    std::ofstream(path, std::ios::binary) << Record(0, 0x0200, Bytes(5)) << "\r\n" << kEnd << "\r\n";
    std::string output = "unchanged";
    EXPECT_EQ(engine->IOCommand(&sink, 9, path, output), 0);
    EXPECT_EQ(output, "unchanged");
    EXPECT_EQ(reader->ControllerMemory(0x0200, 5), Bytes(5));
    EXPECT_EQ(engine->IOCommand(&sink, 9, (folder / "none.hex").string(), output), status::kHexOpenFailed);
    EXPECT_EQ(kit.OpenSessions(), 0);
}

}  // namespace
}  // namespace vanto
