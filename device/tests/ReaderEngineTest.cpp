// The reader engine against the emulated reader: Open and its settle
// sequence, the device thread's states and polls, carousel types, failure
// counting, unplugging and destruction.

#include "CSpeedClass.h"
#include "vanto/DeviceStatus.h"

#include "EngineFixture.h"

namespace vanto {
namespace {

using emulated_reader::ReaderConfig;
using testing::EngineTest;
using testing::kCarouselType;
using testing::kError;
using testing::kStateChange;
using testing::WaitUntil;

// Follows one connection from start to end. While connected, a second Open is refused, and after
// closing, a second Close is refused in the same way.
TEST_F(EngineTest, OpenReachesReadyWithSystemInformationAndCloseClearsIt) {
    Plug();
    OpenToReady();
    EXPECT_TRUE(engine->Homed());
    const SystemInfo info = engine->SysInfo();
    EXPECT_EQ(info.oemText, "Emulated reader");
    EXPECT_EQ(info.firmware, 17);
    EXPECT_EQ(info.serialNumber, 4321);
    EXPECT_EQ(info.pmtCalibration, 600);
    EXPECT_EQ(info.numberOfScans, 1000);
    EXPECT_EQ(info.eraser, 1);
    EXPECT_EQ(info.usbVendor, 0x0DE6);
    EXPECT_EQ(info.usbProduct, 0x1771);
    EXPECT_EQ(engine->Open(&sink), status::kWrongState);

    EXPECT_EQ(engine->Close(), 0);
    ASSERT_TRUE(WaitState(kDisconnected));
    // The state changes before the link is closed, so the session count needs a wait of its own.
    // Only then are the reader's last commands final.
    ASSERT_TRUE(WaitUntil([&] { return kit.OpenSessions() == 0; }));
    EXPECT_EQ(engine->SysInfo().oemText, "");
    EXPECT_EQ(engine->SysInfo().usbVendor, 0);
    const auto texts = reader->TextCommands();
    // Shutdown ends with these two texts in this order, and opcode 3 is the last command of all.
    EXPECT_EQ(texts[texts.size() - 2], "YS0000");
    EXPECT_EQ(texts.back(), "TS0000");
    EXPECT_EQ(reader->Commands().back().opcode, 3);
    EXPECT_EQ(engine->Close(), status::kWrongState);
    // Events are fired from the queue's thread and can lag behind State, so the full list is
    // compared only after the last event has arrived.
    ASSERT_TRUE(WaitUntil([&] { return sink.Has(kStateChange, kDisconnected); }));
    EXPECT_EQ(sink.Values(kStateChange), (std::vector<std::int64_t>{1, 3, 0}));
}

TEST_F(EngineTest, OpenEndsARunningScanOrEraseFirst) {
    // Pairs of the status the reader reports and the opcode that must end that activity: status 6
    // is answered with opcode 5, status 7 with opcode 7.
    for (const auto& [readerStatus, opcode] : {std::pair{6, 5}, std::pair{7, 7}}) {
        ReaderConfig config;
        config.status = readerStatus;
        Plug(config);
        OpenToReady();
        const auto commands = reader->Commands();
        ASSERT_GE(commands.size(), 2u);
        // Opcode 17 asks for the status, so it has to come before the command chosen from its
        // answer.
        EXPECT_EQ(commands[0].opcode, 17);
        EXPECT_EQ(commands[1].opcode, opcode) << "reader status " << readerStatus;
        engine->Close();
        ASSERT_TRUE(WaitState(kDisconnected));
        // The next round plugs in a fresh reader. The old one must be removed and its callbacks
        // finished first, or the engine could meet both.
        kit.Unplug(reader);
        ASSERT_TRUE(kit.WaitCallbacksIdle(std::chrono::seconds(10)));
    }
}

// Open itself waits for the axis and returns the failure, so no state has to be awaited here. The
// stop text must have been sent more than once before it gives up, and the session must be closed
// again.
TEST_F(EngineTest, OpenGivesUpWhenTheAxisNeverComesToRest) {
    Plug();
    reader->ForceAxisStatus(5);
    EXPECT_EQ(engine->Open(&sink), status::kNotSettled);
    EXPECT_EQ(engine->State(), kDisconnected);
    EXPECT_GE(reader->CountText("YS0000"), 2);
    EXPECT_EQ(kit.OpenSessions(), 0);
}

TEST_F(EngineTest, FourFailedStatusPollsAreToleratedAndTheFifthDisconnects) {
    Plug();
    OpenToReady();
    const int before = reader->CountOpcode(17);
    reader->FailOpcode(17, 4, 9);
    // Six polls cover the four failures and two more. One poll may slip in before the failures are
    // armed, and at least one good poll still follows them.
    ASSERT_TRUE(WaitForCommands(17, before + 6));
    EXPECT_EQ(engine->State(), kReady);
    // Reaching the limit takes five failures in a row. Had the four earlier ones still counted,
    // the first failure of this batch would already disconnect.
    reader->FailOpcode(17, 5, 9);
    ASSERT_TRUE(WaitState(kDisconnected));
    ASSERT_TRUE(WaitUntil([&] { return kit.OpenSessions() == 0; }));  // the device thread closed the link
    // Every failed poll posts an error, tolerated or not: 4 + 5 = 9.
    ASSERT_TRUE(WaitUntil([&] { return sink.Values(kError).size() >= 9; }));
}

TEST_F(EngineTest, DrivePollAcceptsError212AndAxisPollPostsIt) {
    Plug();
    OpenToReady();
    reader->ReplyTextError("TX", 1, 212);
    const int drivePolls = reader->CountText("TX0000");
    // Waiting for a second drive poll makes sure that the one answered with 212 has been dealt
    // with before the axis poll is made to fail.
    ASSERT_TRUE(WaitUntil([&] { return reader->CountText("TX0000") >= drivePolls + 2; }));
    reader->ReplyTextError("YX", 1, 212);
    ASSERT_TRUE(WaitUntil([&] { return sink.Has(kError, 212); }));
    // Events fire in posting order: had the drive poll posted 212, there would be two.
    const auto errors = sink.Values(kError);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), 212), 1);
    EXPECT_EQ(engine->State(), kReady);
}

// Status 1 cannot be recovered from while ready. The engine posts the error, disconnects and
// resets the controller exactly once.
TEST_F(EngineTest, FatalReaderStatusInReadyEndsWithAControllerReset) {
    Plug();
    OpenToReady();
    reader->SetStatus(1);
    ASSERT_TRUE(WaitState(kDisconnected));
    ASSERT_TRUE(WaitUntil([&] { return reader->ControllerResets() == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return sink.Has(kError, status::kReadyFatal); }));
}

TEST_F(EngineTest, DoorOpenAndClosedAgain) {
    Plug();
    OpenToReady();
    reader->SetStatus(3);
    ASSERT_TRUE(WaitState(kDoorOpen));
    reader->SetStatus(4);
    ASSERT_TRUE(WaitState(kReady));  // homed since Open: straight back to ready
}

// One row of the carousel table. The expected engine type is the reader's code plus 256, so code 3
// becomes 259 and code 64 becomes 320.
struct CarouselCase {
    int family;
    int code;
    std::uint16_t vendorId;
    int type;                 // expected engine type, 0 when refused
    const char* rateCommand;  // nullptr when none is sent
};

// Combines the engine fixture with test parameters, so each row runs on its own engine and kit.
class CarouselTest : public EngineTest, public ::testing::WithParamInterface<CarouselCase> {};

TEST_P(CarouselTest, TypeIsCheckedAgainstTheFamilyAndChoosesTheRateWord) {
    const CarouselCase c = GetParam();
    ReaderConfig config;
    config.carouselCode = c.code;
    Plug(config, c.vendorId);
    std::string output;
    // The family is set before opening, since Spin checks the carousel code against it.
    ASSERT_EQ(engine->IOCommand(&sink, 88, std::to_string(c.family), output), 0);
    OpenToReady();
    ASSERT_EQ(engine->Spin(), 0);
    if (c.type == 0) {
        ASSERT_TRUE(WaitUntil([&] { return sink.Has(kError, status::kCarouselNotValid); }));
        // Stopping may pass too quickly for polling State, so the recorded event is checked
        // instead. Having seen it also ensures that the ready state awaited next is the one after
        // the stop, not the one before the spin.
        ASSERT_TRUE(WaitUntil([&] { return sink.Has(kStateChange, kStopping); }));
        ASSERT_TRUE(WaitState(kReady));
        EXPECT_EQ(engine->CarouselType(), kCarouselNotValid);
        EXPECT_TRUE(sink.Values(kCarouselType).empty());
        EXPECT_EQ(reader->CountOpcode(9), 1);  // Stop ran
        return;
    }
    ASSERT_TRUE(WaitState(kSpinning));
    EXPECT_EQ(engine->CarouselType(), c.type);
    // The event may arrive later than the state change, so it is awaited separately.
    ASSERT_TRUE(WaitUntil([&] { return sink.Has(kCarouselType, c.type); }));
    EXPECT_EQ(reader->CountText(c.rateCommand), 1);
}

// Code 3 appears twice to show the family check: family 2 refuses it and family 0 accepts it as
// 259. The rate word does not follow from the family alone, since the rows of family 2 use four
// different words.
INSTANTIATE_TEST_SUITE_P(Families, CarouselTest,
                         ::testing::Values(CarouselCase{2, 3, 0x0C93, 0, nullptr},
                                           CarouselCase{0, 3, 0x0C93, 259, "TRFE1E"},
                                           CarouselCase{1, 2, 0x0DE6, 258, "TRFD7E"},
                                           CarouselCase{1, 9, 0x0DE6, 265, "TRFD7E"},
                                           CarouselCase{2, 59, 0x0C93, 315, "TR0DAC"},
                                           CarouselCase{2, 60, 0x0C93, 316, "TR09C4"},
                                           CarouselCase{2, 64, 0x0C93, 320, "TR07D4"},
                                           CarouselCase{2, 5, 0x0C93, 261, "TRFE1E"}));

TEST_F(EngineTest, Types319And320TuneTheDriveTwiceBeforeSpinning) {
    ReaderConfig config;
    // Gives engine type 63 + 256 = 319.
    config.carouselCode = 63;
    Plug(config, emulated_reader::kReaderSecondVendorId);
    std::string output;
    engine->IOCommand(&sink, 88, "2", output);
    OpenToReady();
    ASSERT_EQ(engine->Spin(), 0);
    ASSERT_TRUE(WaitState(kSpinning));
    // Collects the tuning commands in the order sent. Opcode 220 is entered with its value, low
    // byte first, so bytes 85 and 1 give 341. Opcode 8 is entered as -8, which no 16-bit value can
    // equal.
    std::vector<int> tuning;
    for (const auto& c : reader->Commands())
        if (c.opcode == 220) tuning.push_back(c.payload[0] | c.payload[1] << 8);
        else if (c.opcode == 8) tuning.push_back(-8);
    // Each tuning value must be followed by its own opcode 8 before the next one is sent.
    EXPECT_EQ(tuning, (std::vector<int>{341, -8, 683, -8}));
    EXPECT_EQ(engine->CarouselType(), 319);
}

// Either order of an unplug ends the connection and leaves no detach
// callback blocked: a detach that came first is released when the device
// thread closes the link; one still queued is dropped with the session.
TEST_F(EngineTest, UnplugDisconnectsAndLeavesNoDetachBlocked) {
    using Order = emulated_reader::EmulatedKit::UnplugOrder;
    for (const Order order : {Order::DetachFirst, Order::TransfersFailFirst}) {
        SCOPED_TRACE(order == Order::DetachFirst ? "detach first" : "transfers fail first");
        Plug();
        OpenToReady();
        // The counter runs on across both rounds, so only its increase says something about this
        // unplug.
        const int returnedBefore = kit.DetachesReturned();
        kit.Unplug(reader, order);
        ASSERT_TRUE(WaitState(kDisconnected));
        ASSERT_TRUE(WaitUntil([&] { return kit.OpenSessions() == 0; }));
        ASSERT_TRUE(kit.WaitCallbacksIdle(std::chrono::seconds(10)));
        EXPECT_FALSE(kit.DetachRunning());
        if (order == Order::DetachFirst) {
            EXPECT_EQ(kit.DetachesReturned(), returnedBefore + 1);
        }
        // With the reader gone a new Open must fail cleanly, which also shows that the engine can
        // still be used after an unplug.
        EXPECT_EQ(engine->Open(&sink), status::kNoReader);
    }
}

TEST_F(EngineTest, DestroyingTheEngineStopsAndJoinsItsThreads) {
    Plug();
    OpenToReady();
    engine.reset();
    // Checked without a wait, because destroying the engine must not return before the device
    // thread has closed the link.
    EXPECT_EQ(kit.OpenSessions(), 0);
    EXPECT_EQ(reader->Commands().back().opcode, 3);  // the device thread left through its exit
}

// On the first connection the table is found in the OEM text and copied to the reader's store; on
// the second it comes from the store, and nothing is written again.
TEST_F(EngineTest, SpeedTableMovesFromTheOemTextIntoTheReaderStore) {
    ReaderConfig config;
    config.oemText = emulated_reader::OemTextWithSpeedTable();
    Plug(config);
    OpenToReady();
    EXPECT_EQ(engine->SysInfoSCTable(), 1);
    EXPECT_EQ(engine->SpeedClassValues(), (std::array<std::int32_t, 7>{650, 600, 550, 500, 450, 400, 350}));
    const auto store = reader->SpeedStore();
    // The store begins with one decimal digit in each byte: 6, 5, 0 for 650 and then 6, 0, 0 for
    // 600.
    EXPECT_EQ((std::vector<std::uint8_t>(store.begin(), store.begin() + 6)),
              (std::vector<std::uint8_t>{6, 5, 0, 6, 0, 0}));
    EXPECT_EQ(reader->CountOpcode(223), 2);  // cleared after error 24, then written

    engine->Close();
    ASSERT_TRUE(WaitState(kDisconnected));
    EXPECT_EQ(engine->SysInfoSCTable(), 1);  // kept until the next start loads again
    reader->SetStatus(4);
    // The old session must be closed before opening again, because the disconnected state is
    // reported earlier than that.
    ASSERT_TRUE(WaitUntil([&] { return kit.OpenSessions() == 0; }));
    OpenToReady();
    EXPECT_EQ(engine->SysInfoSCTable(), 1);
    EXPECT_EQ(reader->CountOpcode(223), 2);  // loaded from the store this time
}

// The default reader has a plain OEM text and no stored table, so neither source can set the flag.
TEST_F(EngineTest, WithoutAnyTableTheFlagStaysClear) {
    Plug();
    OpenToReady();
    EXPECT_EQ(engine->SysInfoSCTable(), 0);
}

}  // namespace
}  // namespace vanto
