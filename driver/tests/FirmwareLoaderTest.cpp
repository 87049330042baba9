// The loader against the emulated reader: the exact control writes, skipped
// records, failures reported with the reset released, and a whole run.

#include "emulated_reader/EmulatedKit.h"
#include "driver/CFirmwareLoader.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace vtload {
namespace {

using emulated_reader::EmulatedKit;
using emulated_reader::EmulatedReader;
using platform::usb::kStatusStall;

using Writes = std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>>;

// Both addresses take part in each hold and release, because the loader does not ask which
// controller generation it faces: it writes the same value to the two registers and one accepted
// write is enough.
constexpr std::uint16_t kOldCpucs = 0x7F92;
constexpr std::uint16_t kCpucs = 0xE600;
// The order inside these lists matters, since the tests compare whole write sequences: the 0x7F92
// write comes first, then 0xE600, with 1 to hold and 0 to release.
const Writes kHold{{kOldCpucs, {1}}, {kCpucs, {1}}};
const Writes kRelease{{kOldCpucs, {0}}, {kCpucs, {0}}};
// The controller's identity before it has firmware, as the tests plug it.
constexpr std::uint16_t kBareVendor = 0x04B4;
constexpr std::uint16_t kBareProduct = 0x8613;
constexpr std::array<platform::usb::MatchEntry, 1> kMatches{{{kBareVendor, kBareProduct}}};

// The length is taken from the bytes and the copy has no bound of its own, so a caller must pass
// no more than record.data can hold.
FirmwareRecord Data(std::uint16_t address, std::vector<std::uint8_t> bytes) {
    FirmwareRecord record{static_cast<std::uint16_t>(bytes.size()), address, kRecordData, {}, 0};
    std::copy(bytes.begin(), bytes.end(), record.data);
    return record;
}
const FirmwareRecord kEnd{0, 0, kRecordEnd, {}, 0};

Writes Concat(std::initializer_list<Writes> parts) {
    Writes all;
    for (const Writes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Each test gets a new kit with one bare reader already plugged by SetUp, so writes, injected
// failures and reports never carry over between tests.
class FirmwareLoaderTest : public ::testing::Test {
protected:
    // True stands for kExitLoaded alone; a failed load and an absent controller both give false,
    // so tests that must tell them apart call Run themselves.
    bool Load(const std::vector<FirmwareRecord>& image) {
        CFirmwareLoader loader(kit, image, [this](const std::string& line) { reports.push_back(line); });
        return loader.Run(kMatches) == kExitLoaded;
    }
    // Reduces each request to its address (wValue) and payload, checking on the way that it is a
    // vendor request to the device (0x40) with request code 0xA0 and a matching length. These
    // checks are EXPECT because ASSERT cannot be used in a function that returns a value.
    Writes ControlWrites() const {
        Writes writes;
        for (const auto& w : kit.ControlWrites()) {
            EXPECT_EQ(w.setup.bmRequestType, 0x40);
            EXPECT_EQ(w.setup.bRequest, 0xA0);
            EXPECT_EQ(w.setup.wLength, w.data.size());
            writes.emplace_back(w.setup.wValue, w.data);
        }
        return writes;
    }

    EmulatedKit kit;
    std::shared_ptr<EmulatedReader> reader = std::make_shared<EmulatedReader>();
    std::vector<std::string> reports;
    void SetUp() override { kit.Plug(reader, kBareVendor, kBareProduct); }
};

// The end record comes first, so the data record behind it must never reach the controller, yet
// the run still counts as loaded.
TEST_F(FirmwareLoaderTest, TableStartingWithANonDataRecordOnlyHoldsAndReleases) {
    EXPECT_TRUE(Load({kEnd, Data(0x0000, {1, 2, 3})}));
    EXPECT_EQ(ControlWrites(), Concat({kHold, kRelease}));
    EXPECT_FALSE(reader->HeldInReset());
    EXPECT_TRUE(reports.empty());
}

// The limit applies to a record's start address: 16 bytes at 0x3FF0 end at 0x3FFF and are written,
// while 0x4000 and 0xFFF0 are skipped without ending the load. The record after kEnd must not
// appear.
TEST_F(FirmwareLoaderTest, RecordsAtOrAbove0x4000AreSkippedAndTheRestWritten) {
    const std::vector<std::uint8_t> a{0x02, 0x00, 0x80}, b(16, 0xAB), c{0x80, 0xFE};
    EXPECT_TRUE(Load({Data(0x0000, a), Data(0x4000, {9}), Data(0x3FF0, b), Data(0xFFF0, {9}), Data(0x0080, c), kEnd,
                      Data(0x0200, {7})}));
    EXPECT_EQ(ControlWrites(), Concat({kHold, {{0x0000, a}, {0x3FF0, b}, {0x0080, c}}, kRelease}));
    EXPECT_EQ(reader->ControllerMemory(0x3FF0, 16), b);
    // Still 0 rather than 9, which shows that the skipped record did not arrive by some other
    // route.
    EXPECT_EQ(reader->ControllerMemory(0x4000, 1), std::vector<std::uint8_t>{0});
}

TEST_F(FirmwareLoaderTest, FailedRecordWriteIsReportedAndTheResetReleased) {
    kit.FailControl(1, kStatusStall, 3);  // hold (two writes) and the first record pass
    EXPECT_FALSE(Load({Data(0x0000, {1}), Data(0x0010, {2}), Data(0x0020, {3}), kEnd}));
    // The refused write to 0x0010 is listed because the kit records requests before their outcome
    // matters; 0x0020 is absent since the load stops at the first failure.
    EXPECT_EQ(ControlWrites(), Concat({kHold, {{0x0000, {1}}, {0x0010, {2}}}, kRelease}));
    EXPECT_FALSE(reader->HeldInReset());
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], "write of 1 bytes to 0x0010 failed (kit status 0x20000016)");
    // Record numbers in reports count from 0, so this is the second table entry.
    EXPECT_EQ(reports[1], "firmware record 1 not written; load abandoned");
}

// The first `after` control writes pass and the next `count` are refused. With one record the
// sequence is hold 0 and 1, record 2, release 3 and 4, so after = 3 with count = 2 hits exactly
// the release pair.
TEST_F(FirmwareLoaderTest, ControlRegisterFailures) {
    struct Case {
        const char* name;
        int after, count;
        bool loaded;
        Writes writes;
    };
    const Writes record{{0x0000, {1}}};
    const Case cases[] = {
        // A controller of one generation may refuse the other's register.
        {"older register refused", 0, 1, true, Concat({kHold, record, kRelease})},
        {"hold refused by both: no record written", 0, 2, false, Concat({kHold, kRelease})},
        {"release refused by both", 3, 2, false, Concat({kHold, record, kRelease})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A kit per case, because the fixture's would keep the previous case's write list.
        EmulatedKit fresh;
        auto freshReader = std::make_shared<EmulatedReader>();
        fresh.Plug(freshReader, kBareVendor, kBareProduct);
        fresh.FailControl(c.count, kStatusStall, c.after);
        std::vector<std::string> lines;
        const std::vector<FirmwareRecord> image{Data(0, {1}), kEnd};
        CFirmwareLoader run(fresh, image, [&](const std::string& l) { lines.push_back(l); });
        EXPECT_EQ(run.Run(kMatches), c.loaded ? kExitLoaded : kExitFailed);
        Writes writes;  // the kit lists refused requests too
        for (const auto& w : fresh.ControlWrites()) writes.emplace_back(w.setup.wValue, w.data);
        EXPECT_EQ(writes, c.writes);
        EXPECT_FALSE(lines.empty());  // every failed write is reported
    }
}

// Plugged without the bare identity, this reader does not match kMatches, so the loader must send
// it nothing, leave no session open and report one line.
TEST_F(FirmwareLoaderTest, RunLeavesOtherDevicesAloneAndSaysWhenNoneIsThere) {
    EmulatedKit other;
    auto loadedReader = std::make_shared<EmulatedReader>();
    other.Plug(loadedReader);  // a reader that already runs its firmware
    const std::vector<FirmwareRecord> image{Data(0, {1}), kEnd};
    std::vector<std::string> lines;
    CFirmwareLoader loader(other, image, [&](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(loader.Run(kMatches), kExitNoDevice);
    EXPECT_TRUE(other.ControlWrites().empty());
    EXPECT_EQ(lines, std::vector<std::string>{"no reader controller without firmware found"});
    EXPECT_EQ(other.OpenSessions(), 0);
}

}  // namespace
}  // namespace vtload
