// Low-level I/O and system-information commands of the engine.

#include "vanto/DeviceStatus.h"

#include "EngineFixture.h"

namespace vanto {
namespace {

using testing::EngineTest;
using testing::WaitUntil;

// In a type 1 command the first number is the opcode and the rest is the payload. Replies come
// back as decimal bytes, with values low byte first: 16 + 39 * 256 = 10000.
TEST_F(EngineTest, RawTransactionsAsDecimalText) {
    Plug();
    struct Case {
        std::string input;
        std::string output;
        std::vector<std::uint8_t> sent;  // opcode then payload
    };
    const Case cases[] = {
        {"17", "0", {17}},
        {"5,0,0", "0", {5, 0, 0}},
        {"20,0,0", "120,16,39", {20, 0, 0}},  // 10000 = 0x2710
    };
    for (const Case& c : cases) {
        std::string output;
        ASSERT_EQ(engine->IOCommand(&sink, 1, c.input, output), 0) << c.input;
        EXPECT_EQ(output, c.output) << c.input;
        const auto last = reader->Commands().back();
        // Joins opcode and payload again so that the bytes received can be compared with the text
        // that was typed.
        std::vector<std::uint8_t> sent{last.opcode};
        sent.insert(sent.end(), last.payload.begin(), last.payload.end());
        EXPECT_EQ(sent, c.sent) << c.input;
    }
    // Opcode 210 followed by 64 payload bytes. The refusal must leave the caller's output as it
    // was.
    std::string tooLong = "210";
    for (int i = 0; i < 64; ++i) tooLong += ",1";
    std::string output = "unchanged";
    EXPECT_EQ(engine->IOCommand(&sink, 1, tooLong, output), status::kPayloadTooLong);
    EXPECT_EQ(output, "unchanged");
    EXPECT_EQ(engine->State(), kDisconnected);
    EXPECT_EQ(kit.OpenSessions(), 0);  // opened for each call and closed again
}

// No reader is plugged in, because the family is a setting of the engine alone. A value out of
// range still returns 0 but is ignored, so the family stays at its initial 1.
TEST_F(EngineTest, DeviceFamilyAcceptsOnlyZeroToTwo) {
    std::string output;
    EXPECT_EQ(engine->IOCommand(&sink, 88, "3", output), 0);
    EXPECT_EQ(engine->DeviceFamily(), 1);
    EXPECT_EQ(engine->IOCommand(&sink, 88, "2", output), 0);
    EXPECT_EQ(engine->DeviceFamily(), 2);
}

TEST_F(EngineTest, RegistersOnADisconnectedEngine) {
    Plug();
    EXPECT_EQ(engine->IOWrite(&sink, 0x1234, 0xBEEF), 0);
    std::int32_t value = 0;
    EXPECT_EQ(engine->IORead(&sink, 0x1234, value), 0);
    EXPECT_EQ(value, 0xBEEF);
    // One initialisation for the write and one for the read, since each call opens its own
    // session.
    EXPECT_EQ(kit.InitCalls(), 2);
    EXPECT_EQ(kit.OpenSessions(), 0);
    EXPECT_EQ(engine->State(), kDisconnected);
}

// These commands work without Open, each on a session of its own. The serial number is checked
// both in the reader and in the engine's copy, because a command that stores must update the two
// together.
TEST_F(EngineTest, StoringCommandsUpdateTheSystemInformation) {
    Plug();
    std::string output = "x";
    EXPECT_EQ(engine->IOCommand(&sink, 4, "777", output), 0);
    EXPECT_EQ(reader->SerialNumber(), 777);
    EXPECT_EQ(engine->SysInfo().serialNumber, 777);
    EXPECT_EQ(engine->IOCommand(&sink, 8, "New OEM text", output), 0);
    EXPECT_EQ(reader->OemText(), "New OEM text");
    EXPECT_EQ(engine->IOCommand(&sink, 2, "YX", output), 0);
    EXPECT_EQ(output, "YX0004");
    EXPECT_EQ(engine->IOCommand(&sink, 3, "7", output), 0);
    EXPECT_EQ(output, "700");
    EXPECT_EQ(engine->IOCommand(&sink, 77, "1,2", output), 0);
    // The two inputs appear in the payload as 1, 0 and 2, 0, low byte first.
    EXPECT_EQ(reader->Commands().back().payload, (std::vector<std::uint8_t>{0xC0, 1, 0, 2, 0, 1, 0, 0}));
    EXPECT_EQ(engine->IOCommand(&sink, 99, "", output), status::kUnknownCommandType);
}

// A table text has eight fields: seven speed values and a date-time of twelve digits. The array
// below holds the same seven values and must be changed together with it.
const std::string kTableA = "226,251,270,312,339,360,428,121726224005";
const std::array<std::int32_t, 7> kValuesA{226, 251, 270, 312, 339, 360, 428};

TEST_F(EngineTest, ASpeedTableTextIsCheckedWholeBeforeTheReaderIsTouched) {
    Plug();
    std::string output;
    // A good table is loaded first, so the checks at the end can show that a refused text did not
    // replace it.
    ASSERT_EQ(engine->IOCommand(&sink, 92, kTableA, output), 0);
    // Taken after the good table was stored; the count must stay the same through all the refused
    // texts.
    const std::size_t sent = reader->Commands().size();
    const char* refused[] = {
        "226,251,270,312,339,360,121726224005",          // 7 fields
        "226,251,270,312,339,360,428,5,121726224005",    // 9 fields
        "226,251,270,312,339,360,751,121726224005",      // above the scan limit
        "226,251,270,312,339,360,0428,121726224005",     // four digits
        "abc",
        "226,251,270,312,339,360,428,12172622400",       // date-time of 11 digits
        "",
    };
    for (const char* input : refused) {
        output = "unchanged";
        EXPECT_EQ(engine->IOCommand(&sink, 92, input, output), status::kSpeedTableTextInvalid) << input;
        EXPECT_EQ(output, "unchanged") << input;
    }
    EXPECT_EQ(reader->Commands().size(), sent) << "nothing sent, not even opcode 223";
    EXPECT_EQ(engine->SysInfoSCTable(), 1);
    EXPECT_EQ(engine->SpeedClassValues(), kValuesA);
}

// The emulated reader can accept a store command and silently drop the data. The engine must
// therefore read the store back and compare it with what it sent, and go on using its former table
// when they differ.
TEST_F(EngineTest, ATableTheReaderDidNotKeepIsNotUsed) {
    Plug();
    reader->DropSpeedStoreWrites(true);
    std::string output;
    EXPECT_EQ(engine->IOCommand(&sink, 92, kTableA, output), status::kSpeedTableNotKept) << "store still empty";
    EXPECT_EQ(engine->SysInfoSCTable(), 0);

    reader->DropSpeedStoreWrites(false);
    ASSERT_EQ(engine->IOCommand(&sink, 92, kTableA, output), 0);
    const auto storeA = reader->SpeedStore();
    // This time the store already holds a valid table, so checking only that the data read back is
    // valid would wrongly report success.
    reader->DropSpeedStoreWrites(true);
    EXPECT_EQ(engine->IOCommand(&sink, 92, "300,300,300,300,300,300,300,010124000000", output),
              status::kSpeedTableNotKept)
        << "the store reads back valid, but with the older values";
    EXPECT_EQ(reader->SpeedStore(), storeA);
    EXPECT_EQ(engine->SysInfoSCTable(), 1);
    EXPECT_EQ(engine->SpeedClassValues(), kValuesA);
    EXPECT_EQ(kit.OpenSessions(), 0);
}

TEST_F(EngineTest, SetSysInfoOemNeedsAConnectedReader) {
    Plug();
    // Unlike the low-level command for the same text, this setter opens no session of its own and
    // is refused until the engine is connected.
    EXPECT_EQ(engine->SetSysInfoOem("abc"), status::kWrongState);
    OpenToReady();
    EXPECT_EQ(engine->SetSysInfoOem("abc"), 0);
    EXPECT_EQ(engine->SysInfoOem(), "abc");
    EXPECT_EQ(reader->OemText(), "abc");
    EXPECT_EQ(engine->SetSysInfoUsb(1, 2), 0);
    // The call returns 0, yet the vendor number of the plugged reader stays in place.
    EXPECT_EQ(engine->SysInfo().usbVendor, 0x0DE6);
}

TEST_F(EngineTest, SystemInformationIsReadWhileTheDeviceThreadReplacesIt) {
    // Run under ThreadSanitizer: getters race with the device thread's writes.
    Plug();
    // Open returns before the engine is ready, so the loop below reads the text while the device
    // thread is still filling it in.
    ASSERT_EQ(engine->Open(&sink), 0);
    std::size_t seen = 0;
    // The loop ends at ready or after 2000 reads, whichever comes first, so it cannot hang.
    // Summing the sizes makes use of every text read.
    for (int i = 0; i < 2000 && engine->State() != kReady; ++i) seen += engine->SysInfoOem().size();
    ASSERT_TRUE(WaitState(kReady));
    EXPECT_EQ(engine->SysInfoOem(), "Emulated reader");
    (void)seen;
}

}  // namespace
}  // namespace vanto
