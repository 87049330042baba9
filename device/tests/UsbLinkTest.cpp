// CUsbLink against the emulated reader: transfer sizes, retries, replies,
// typed and text commands, attach, detach and the kit's life.

#include "emulated_reader/EmulatedKit.h"
#include "CUsbLink.h"
#include "vanto/DeviceStatus.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

namespace vanto {
namespace {

using emulated_reader::EmulatedKit;
using emulated_reader::EmulatedReader;
using platform::usb::kStatusInternalError;
using platform::usb::kStatusTimeout;
using testing::WaitUntil;

// Each test starts with one reader plugged in and the link open in mode 0. The reader is plugged
// first because Open looks for it. The link is declared last, so it is destroyed while the kit and
// clock it uses still exist.
class UsbLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        kit.Plug(reader);
        ASSERT_EQ(link.Open(0), 0);
    }
    EmulatedKit kit;
    std::shared_ptr<EmulatedReader> reader = std::make_shared<EmulatedReader>();
    ScaledClock clock{100.0};
    CUsbLink link{kit, clock};
};

TEST_F(UsbLinkTest, OpenCopiesTheDescriptorAndCloseClearsIt) {
    EXPECT_EQ(link.GetVendorId(), 0x0DE6);
    EXPECT_EQ(link.GetProductId(), 0x1771);
    link.Close();
    EXPECT_EQ(link.GetVendorId(), 0);
    EXPECT_EQ(kit.OpenSessions(), 0);
    ASSERT_EQ(link.Open(0), 0);  // a second Open after Close attaches again
}

// A transfer carries one byte besides the payload, so 63 bytes fill the 64-byte packet. The reply
// side has the same limit, because the status byte takes one place: a 64-byte reply buffer is
// refused too.
TEST_F(UsbLinkTest, PayloadOf63BytesIsOneFullTransferAnd64AreRefusedBeforeAnyTransfer) {
    std::vector<std::uint8_t> payload(63, 7);
    std::uint8_t status = 0;
    std::size_t length = 0;
    std::array<std::uint8_t, 1> reply{};
    EXPECT_EQ(link.Transact(210, payload, status, reply, length), 0);
    EXPECT_EQ(kit.LastTransferSize(0x01), 64u);
    const int outBefore = kit.Transfers(0x01);
    payload.push_back(7);
    EXPECT_EQ(link.Transact(210, payload, status, reply, length), status::kPayloadTooLong);
    std::array<std::uint8_t, 64> bigReply{};
    EXPECT_EQ(link.Transact(17, {}, status, bigReply, length), status::kReplyTooLong);
    EXPECT_EQ(kit.Transfers(0x01), outBefore);
}

TEST_F(UsbLinkTest, ReplyLengthFollowsWhatArrived) {
    std::uint8_t status = 0;
    // Starts at a wrong value to show that a reply without data sets the length to 0.
    std::size_t length = 99;
    std::array<std::uint8_t, 5> reply{};
    EXPECT_EQ(link.Transact(3, {}, status, reply, length), 0);  // status byte only
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(link.Transact(20, {}, status, reply, length), 0);  // status 120 and two bytes
    EXPECT_EQ(status, 120);
    EXPECT_EQ(length, 2u);
    // The read asks for the whole buffer plus the status byte, 5 + 1 = 6, although only 3 bytes
    // arrive.
    EXPECT_EQ(kit.LastTransferSize(0x81), 6u);
}

TEST_F(UsbLinkTest, FailingOutIsSentOnceMoreAfterResetOfPipe01) {
    // The injected failure uses up one transfer, so the second attempt reaches the reader: two
    // transfers on the pipe, but a single command seen.
    kit.FailTransfers(0x01, 1, kStatusInternalError);
    std::uint8_t value = 0;
    EXPECT_EQ(link.QueryU8(17, value), 0);
    EXPECT_EQ(kit.Resets(0x01), 1);
    EXPECT_EQ(kit.Transfers(0x01), 2);
    EXPECT_EQ(reader->CountOpcode(17), 1);

    kit.FailTransfers(0x01, 2, kStatusInternalError);
    EXPECT_EQ(link.QueryU8(17, value), status::kOutFailed);
    EXPECT_EQ(link.GetLastKitStatus(), kStatusInternalError);
    // The counters run on from the first part. One more reset means that the pipe is reset between
    // the two attempts and not again after the second failure.
    EXPECT_EQ(kit.Resets(0x01), 2);
}

// The command has already reached the reader when the read fails, so only the read is repeated;
// sending again would execute the command twice.
TEST_F(UsbLinkTest, FailingInIsReadAgainAfterResetOfPipe81WithoutResending) {
    kit.FailTransfers(0x81, 1, kStatusInternalError);
    std::uint8_t value = 0;
    EXPECT_EQ(link.QueryU8(17, value), 0);
    EXPECT_EQ(value, 4);
    EXPECT_EQ(kit.Resets(0x81), 1);
    EXPECT_EQ(kit.Transfers(0x01), 1);
    EXPECT_EQ(kit.Transfers(0x81), 2);

    kit.FailTransfers(0x81, 2, kStatusInternalError);
    EXPECT_EQ(link.QueryU8(17, value), status::kInFailed);
    EXPECT_EQ(kit.Transfers(0x01), 2);
}

// A timeout is a normal end of an image read: 100 of 2048 bytes, or none at all, still return 0.
// Other kit errors make the call fail, and their status is kept for GetLastKitStatus.
TEST_F(UsbLinkTest, ImageReadThatTimesOutReturnsWhatArrived) {
    const std::vector<std::uint8_t> bytes(100, 1);
    reader->QueueImageData(bytes);
    std::vector<std::uint8_t> buffer(2048);
    std::size_t received = 0;
    EXPECT_EQ(link.ReadImageData(buffer, received), 0);
    EXPECT_EQ(received, 100u);
    EXPECT_EQ(link.ReadImageData(buffer, received), 0);
    EXPECT_EQ(received, 0u);
    kit.FailTransfers(0x82, 1, kStatusInternalError);
    EXPECT_EQ(link.ReadImageData(buffer, received), status::kImageReadFailed);
    EXPECT_EQ(link.GetLastKitStatus(), kStatusInternalError);
}

// The number the reader gives for a failed command becomes the return value, so number 0 looks
// like success to the caller. A failure without a number gets a code of its own.
TEST_F(UsbLinkTest, TypedCommandsApplyTheReadersFailureConvention) {
    struct Case {
        std::optional<std::uint8_t> number;
        int expected;
    };
    for (const Case& c : {Case{0, 0}, Case{7, 7}, Case{std::nullopt, status::kFailedWithoutNumber}}) {
        reader->FailOpcode(12, 1, c.number);
        std::uint16_t value = 0;
        EXPECT_EQ(link.QueryU16(12, value), c.expected);
    }
    std::uint32_t scans = 0;
    EXPECT_EQ(link.QueryU32(12, scans), status::kReplyLength);  // the serial number has two bytes
    reader->FailOpcode(0, 1, 9);
    std::uint8_t number = 0;
    EXPECT_EQ(link.ReadNextError(number), 0);  // no 0xFF convention for the error queue
    EXPECT_EQ(number, 9);
}

TEST_F(UsbLinkTest, TextRepliesAndReaderErrors) {
    std::uint16_t value = 0, error = 0;
    EXPECT_EQ(link.TextQuery("YX0000", value), 0);
    EXPECT_EQ(value, 4);
    // TextQuery returns the reader's error as its result. TextQueryEx returns 0 for the same
    // reply, puts 212 into error and leaves value as it was, hence the 77.
    reader->ReplyTextError("TX", 1, 212);
    EXPECT_EQ(link.TextQuery("TX0000", value), 212);
    reader->ReplyTextError("TX", 1, 212);
    value = 77;
    EXPECT_EQ(link.TextQueryEx("TX0000", value, error), 0);
    EXPECT_EQ(error, 212);
    EXPECT_EQ(value, 77);
    reader->ReplyTextVerbatim("TX", 1, "TX00g1");
    EXPECT_EQ(link.TextQuery("TX0000", value), status::kTextNotHex);
    // A reply that is not hex clears the value, which still held 77 from the call before.
    EXPECT_EQ(value, 0);
    reader->ReplyTextVerbatim("TX", 1, "ERxyzw");
    EXPECT_EQ(link.TextQuery("TX0000", value), 0);  // an "ER" with bad digits reads as error 0
    reader->ReplyTextError("YI", 1, 0x31);
    std::string reply;
    // TextCommand hands out the raw reply besides the error, whose four digits are hex: 0x31
    // arrives as "ER0031".
    EXPECT_EQ(link.TextCommand("YI0000", reply), 0x31);
    EXPECT_EQ(reply, "ER0031");
}

TEST_F(UsbLinkTest, TextQueryIsSentOnceMoreWhenTheTransactionFails) {
    // Two failures are needed to defeat the repeated read inside one transaction. Only then does
    // TextQuery send the whole command a second time.
    kit.FailTransfers(0x81, 2, kStatusInternalError);
    std::uint16_t value = 0;
    EXPECT_EQ(link.TextQuery("YX0000", value), 0);
    EXPECT_EQ(reader->CountText("YX0000"), 2);
    kit.FailTransfers(0x81, 2, kStatusInternalError);
    std::string reply;
    EXPECT_EQ(link.TextCommand("YX0000", reply), status::kInFailed);  // no retry
}

// The hold and the release are vendor writes of one byte to the same address, 1 first and then 0.
TEST_F(UsbLinkTest, ControllerResetHoldsThenReleasesTheCpu) {
    EXPECT_EQ(link.ResetController(), 0);
    auto writes = kit.ControlWrites();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].setup.bmRequestType, 0x40);
    EXPECT_EQ(writes[0].setup.bRequest, 0xA0);
    EXPECT_EQ(writes[0].setup.wValue, 0xE600);
    EXPECT_EQ(writes[0].data, std::vector<std::uint8_t>{1});
    EXPECT_EQ(writes[1].data, std::vector<std::uint8_t>{0});
    kit.FailControl(1, kStatusInternalError);
    EXPECT_EQ(link.ResetController(), status::kControlFailed);
    // Two writes from the good reset and the failed hold, which is counted as well, make three.
    EXPECT_EQ(kit.ControlWrites().size(), 3u);  // the release is not sent after a failed hold
}

TEST_F(UsbLinkTest, ResetAllPipesResetsInOrder) {
    EXPECT_EQ(link.ResetAllPipes(), 0);
    EXPECT_EQ(kit.ResetOrder(), (std::vector<std::uint8_t>{0x01, 0x81, 0x82}));
    kit.FailResets(0x01, 1, kStatusInternalError);
    EXPECT_EQ(link.ResetAllPipes(), 0);  // only the last reset counts
    // The pipes are reset in the order 0x01, 0x81, 0x82, so the failure of 0x82 is the one that
    // becomes the result.
    kit.FailResets(0x82, 1, kStatusInternalError);
    EXPECT_EQ(link.ResetAllPipes(), status::kPipeResetFailed);
}

TEST_F(UsbLinkTest, SecondReaderIsRefusedAndItsUnplugIgnored) {
    auto second = std::make_shared<EmulatedReader>();
    kit.Plug(second);
    // Attach and detach callbacks run apart from the test, so it waits until they are done before
    // it counts refusals or uses the link.
    ASSERT_TRUE(kit.WaitCallbacksIdle(std::chrono::seconds(10)));
    EXPECT_EQ(kit.AttachRefusals(), 1);
    kit.Unplug(second);
    ASSERT_TRUE(kit.WaitCallbacksIdle(std::chrono::seconds(10)));
    std::uint8_t value = 0;
    EXPECT_EQ(link.QueryU8(17, value), 0);
    // The answer came from the first reader: the refused one never saw the command.
    EXPECT_EQ(second->CountOpcode(17), 0);
}

// The detach callback stays blocked until Close, so the device is not taken away under a link that
// still has it open. Until then each call reports kDetached.
TEST_F(UsbLinkTest, AfterUnplugEveryCallFailsAndDetachWaitsForClose) {
    kit.Unplug(reader);
    ASSERT_TRUE(WaitUntil([&] { return kit.DetachRunning(); }));
    std::uint8_t value = 0;
    std::uint16_t word = 0;
    std::vector<std::uint8_t> buffer(16);
    std::size_t received = 0;
    EXPECT_EQ(link.QueryU8(17, value), status::kDetached);
    EXPECT_EQ(link.TextQuery("YX0000", word), status::kDetached);
    EXPECT_EQ(link.ReadImageData(buffer, received), status::kDetached);
    EXPECT_EQ(link.ResetAllPipes(), status::kDetached);
    EXPECT_EQ(link.ResetController(), status::kDetached);
    // The failed calls above must not let the detach return; only Close does.
    EXPECT_EQ(kit.DetachesReturned(), 0);
    link.Close();
    EXPECT_TRUE(WaitUntil([&] { return kit.DetachesReturned() == 1; }));
}

TEST(UsbLinkOpen, UnknownModeFailsWithoutTouchingTheKit) {
    EmulatedKit kit;
    ScaledClock clock{100.0};
    CUsbLink link{kit, clock};
    EXPECT_EQ(link.Open(3), status::kLinkInitFailed);
    // No kit call was made, so the status holds the refused mode itself.
    EXPECT_EQ(link.GetLastKitStatus(), 3u);
    EXPECT_EQ(kit.InitCalls(), 0);
}

TEST(UsbLinkOpen, NoReaderWithinTheAttachWait) {
    EmulatedKit kit;
    // At a thousand times real speed the full attach wait passes quickly.
    ScaledClock clock{1000.0};
    CUsbLink link{kit, clock};
    EXPECT_EQ(link.Open(0), status::kNoReader);
    EXPECT_EQ(kit.OpenSessions(), 0);
}

// The reader is plugged in with vendor 0x0C93, which mode 1 does not match and mode 2 does. The
// first Open also shows that a failed attempt leaves the link usable for another.
TEST(UsbLinkOpen, MatchModeSelectsTheIdentity) {
    EmulatedKit kit;
    ScaledClock clock{1000.0};
    kit.Plug(std::make_shared<EmulatedReader>(), 0x0C93, 0x1771);
    CUsbLink link{kit, clock};
    EXPECT_EQ(link.Open(1), status::kNoReader);
    EXPECT_EQ(link.Open(2), 0);
    EXPECT_EQ(link.GetVendorId(), 0x0C93);
}

}  // namespace
}  // namespace vanto
