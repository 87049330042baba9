// The emulated reader seen through the kit interface alone, the way any
// host (the device server, the desk demo) meets it.

#include "emulated_reader/EmulatedKit.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace emulated_reader {
namespace {

using namespace platform::usb;

// Plugs the reader in before Init, so that the callback can store the device handle during that
// call. The callback holds a pointer to this object, which therefore has to stay where it is.
struct Host {
    EmulatedKit kit;
    std::shared_ptr<EmulatedReader> reader;
    DriverHandle driver = nullptr;
    DeviceHandle device = nullptr;

    explicit Host(ReaderConfig config = {}) : reader(std::make_shared<EmulatedReader>(config)) {
        kit.Plug(reader);
        static constexpr std::array<MatchEntry, 1> matches{{{kReaderVendorId, kReaderProductId}}};
        EventTable events{[](DeviceHandle d, const DeviceInfo&, void* user) {
                              static_cast<Host*>(user)->device = d;
                              return true;
                          },
                          nullptr, this};
        EXPECT_EQ(kit.Init(&driver, matches, events, kOptionAcknowledge), kStatusSuccess);
    }
    ~Host() { kit.Uninit(driver); }

    // One command transaction: returns the reply bytes, status byte first.
    std::string Exchange(std::initializer_list<std::uint8_t> command) {
        std::vector<std::uint8_t> out(command);
        std::size_t moved = 0;
        EXPECT_EQ(kit.TransferBulk(device, 0x01, Direction::Out, out.data(), out.size(), &moved, 500), 0u);
        // Room for the status byte and 63 bytes of data, the longest reply the reader gives.
        std::uint8_t in[64] = {};
        EXPECT_EQ(kit.TransferBulk(device, 0x81, Direction::In, in, sizeof in, &moved, 1000), 0u);
        // Built with an explicit length, because the status byte of a successful reply is 0 and
        // would end a C string at once.
        return std::string(reinterpret_cast<char*>(in), moved);
    }
    // Needs exactly six characters, as opcode 1 refuses other lengths. The status byte is cut off,
    // so tests compare the text alone.
    std::string Text(const char* six) {
        return Exchange({1, std::uint8_t(six[0]), std::uint8_t(six[1]), std::uint8_t(six[2]),
                         std::uint8_t(six[3]), std::uint8_t(six[4]), std::uint8_t(six[5])})
            .substr(1);
    }
};

TEST(EmulatedReader, PresentReaderIsOfferedDuringInit) {
    Host host;
    EXPECT_NE(host.device, nullptr);
}

TEST(EmulatedReader, TextRepliesEchoTheLettersAndCarryTheValue) {
    Host host;
    // A default reader starts with its axis initialised and at rest, which is status 4.
    EXPECT_EQ(host.Text("YX0000"), "YX0004");
    EXPECT_EQ(host.Text("TX0000"), "TX0000");
    EXPECT_EQ(host.Text("QQ0000"), "ER0010");
    // 212 is D4 in hexadecimal. The count of 1 lets the second query through to the emulation
    // again.
    host.reader->ReplyTextError("TX", 1, 212);
    EXPECT_EQ(host.Text("TX0000"), "ER00D4");
    EXPECT_EQ(host.Text("TX0000"), "TX0000");
}

TEST(EmulatedReader, SpinUpAdvancesOneStepPerStatusRead) {
    Host host;
    host.Exchange({2});
    host.Text("TM0000");
    EXPECT_EQ(host.Text("TY0000"), "TY00FF");  // not known before the carousel turned
    // "TM" put the drive at 1, and four status reads take it through 2, 3 and 4 to 5.
    for (int i = 0; i < 4; ++i) host.Exchange({17});
    EXPECT_EQ(host.Text("TX0000"), "TX0005");
    EXPECT_EQ(host.Text("TY0000"), "TY0002");
}

TEST(EmulatedReader, FailedCommandsAndErrorQueue) {
    Host host;
    host.reader->PushError(42);
    // The length is given because the expected bytes begin with a zero. 42 is 2A, and reading it
    // removes it from the queue, so the next query gives 0.
    EXPECT_EQ(host.Exchange({0}), std::string("\x00\x2A", 2));
    EXPECT_EQ(host.Exchange({0}), std::string("\x00\x00", 2));
    EXPECT_EQ(host.Exchange({99}), std::string("\xFF\x01", 2));
    host.reader->FailOpcode(17, 1, std::nullopt);
    // No error number was scripted, so the reply ends after the status byte.
    EXPECT_EQ(host.Exchange({17}), std::string("\xFF", 1));
}

TEST(EmulatedReader, ControllerResetRebootsTheReader) {
    Host host;
    std::uint8_t hold = 1, run = 0;
    std::size_t moved = 0;
    const SetupPacket setup{0x40, 0xA0, 0xE600, 0, 1};
    host.kit.TransferDefaultPipe(host.device, Direction::Out, setup, &hold, 1, &moved, 500);
    // The reboot happens at this second write; the first one only holds the controller.
    host.kit.TransferDefaultPipe(host.device, Direction::Out, setup, &run, 1, &moved, 500);
    EXPECT_EQ(host.reader->ControllerResets(), 1);
    EXPECT_EQ(host.reader->Status(), kStatusNotHomed);
    // The same query gives 4 on a fresh reader, so 0 shows that the axis lost its initialisation.
    EXPECT_EQ(host.Text("YX0000"), "YX0000");
}

TEST(EmulatedReader, FirmwareWritesLandInControllerMemoryAndFailuresCanStartLater) {
    Host host;
    std::array<std::uint8_t, 3> bytes{0x02, 0x12, 0x34};
    std::size_t moved = 0;
    const SetupPacket setup{0x40, 0xA0, 0x0100, 0, 3};
    host.kit.FailControl(1, kStatusStall, 1);  // the second request fails, the third passes
    EXPECT_EQ(host.kit.TransferDefaultPipe(host.device, Direction::Out, setup, bytes.data(), 3, &moved, 500), 0u);
    EXPECT_EQ(host.kit.TransferDefaultPipe(host.device, Direction::Out, setup, bytes.data(), 3, &moved, 500),
              kStatusStall);
    EXPECT_EQ(host.kit.TransferDefaultPipe(host.device, Direction::Out, setup, bytes.data(), 3, &moved, 500), 0u);
    // The window starts one byte below the block and ends one above it, which shows that the
    // neighbouring bytes stayed 0.
    EXPECT_EQ(host.reader->ControllerMemory(0x00FF, 5), (std::vector<std::uint8_t>{0, 0x02, 0x12, 0x34, 0}));
    // The request that was made to fail is in the record too.
    EXPECT_EQ(host.kit.ControlWrites().size(), 3u);
    std::uint8_t hold = 1;
    host.kit.TransferDefaultPipe(host.device, Direction::Out, {0x40, 0xA0, 0xE600, 0, 1}, &hold, 1, &moved, 500);
    EXPECT_TRUE(host.reader->HeldInReset());
}

TEST(EmulatedReader, ImagePipeReturnsWhatArrivedAndTimesOut) {
    Host host;
    const std::array<std::uint8_t, 3> bytes{1, 2, 3};
    host.reader->QueueImageData(bytes);
    std::uint8_t in[8] = {};
    std::size_t moved = 0;
    // Three of eight bytes arrive: the short read counts as a timeout, yet moved still tells how
    // many are valid.
    EXPECT_EQ(host.kit.TransferBulk(host.device, 0x82, Direction::In, in, 8, &moved, 1000), kStatusTimeout);
    EXPECT_EQ(moved, 3u);
}

}  // namespace
}  // namespace emulated_reader
