// The control as its clients see it: registered, created through
// CoCreateInstance("Vanto.Scanner") from libVanto.so, with a sink advised
// on _IScannerEvents; the emulated reader and a fast clock are handed in
// through the private kit interface.

#include "emulated_reader/EmulatedKit.h"
#include "testing/BuildPaths.h"
#include "testing/TempFolder.h"
#include "platform/Registry.h"
#include "platform/SharedLibrary.h"
#include "platform/com/ClassRegistry.h"
#include "secrets/StationSecrets.h"
#include "vanto/Clock.h"
#include "vanto/DeviceStatus.h"
#include "vanto/IScanner.h"
#include "vanto/IScannerKitSelect.h"
#include "vanto/ImageBlock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace vanto {
namespace {

namespace com = platform::com;
namespace reg = platform::registry;
namespace fs = std::filesystem;
using com::S_FALSE;
using com::S_OK;

// One recorded event. Blocks and file paths are recorded with value 0, so that a whole sequence
// can be compared without knowing pointers or file names.
struct Fired {
    int dispid;
    std::int64_t value;
    bool operator==(const Fired&) const = default;
};

// Records the events the control fires. It takes over each image block it is given, and its mutex
// guards the lists while Invoke adds to them and All copies them.
class Sink final : public com::IDispatch {
public:
    // The blocks belong to the sink once delivered, so they are freed here and pointers to them
    // are good only as long as the sink lives.
    ~Sink() {
        for (auto* b : blocks) FreeImageBlock(b);
    }
    HRESULT QueryInterface(const com::IID& iid, void** object) override {
        if (!object) return com::E_POINTER;
        *object = nullptr;
        // The event interface is answered with the plain IDispatch pointer, since its events
        // arrive through Invoke.
        if (iid != com::IID_IUnknown && iid != com::IID_IDispatch && iid != DIID__IScannerEvents)
            return com::E_NOINTERFACE;
        *object = static_cast<com::IDispatch*>(this);
        // The caller receives a counted reference, as COM requires of QueryInterface.
        AddRef();
        return S_OK;
    }
    std::uint32_t AddRef() override { return ++refs; }
    // The count reaching zero deletes nothing: the sink is a member of the fixture, which decides
    // how long it lives.
    std::uint32_t Release() override { return --refs; }
    HRESULT Invoke(com::DISPID dispid, std::span<const com::Variant> args, com::Variant*) override {
        std::lock_guard lock(mutex);
        if (args.size() != 1) return com::E_INVALIDARG;
        if (const auto* v = args[0].If<std::int32_t>()) fired.push_back({dispid, *v});
        // A 64-bit argument carries the address of an image block, while plain values come as
        // 32-bit integers; the argument's type alone tells the two apart.
        if (const auto* v = args[0].If<std::int64_t>()) {
            blocks.push_back(reinterpret_cast<ImageBlock*>(*v));
            fired.push_back({dispid, 0});
        }
        if (const auto* v = args[0].If<Bstr>()) {
            // The path is stored under the same lock and before the event, so whoever sees the
            // event also finds the path.
            paths.push_back(v->Str());
            fired.push_back({dispid, 0});
        }
        return S_OK;
    }
    // Returns a copy, so that a test can walk the list while further events come in.
    std::vector<Fired> All() {
        std::lock_guard lock(mutex);
        return fired;
    }
    bool Has(int dispid, std::int64_t value) {
        // Goes through All and takes no lock of its own; std::mutex must not be locked twice by
        // one thread.
        const auto all = All();
        return std::find(all.begin(), all.end(), Fired{dispid, value}) != all.end();
    }
    std::atomic<std::uint32_t> refs{1};
    std::mutex mutex;
    std::vector<Fired> fired;
    std::vector<ImageBlock*> blocks;
    std::vector<std::string> paths;
};

// Polls every millisecond for up to 20 seconds of real time, whatever the speed of the control's
// clock. The condition runs on the calling thread, and at least once.
bool WaitUntil(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Gives each test its own registry folders, a registered library, and an emulated kit and clock
// that the control uses by pointer.
class ScannerTest : public ::testing::Test {
protected:
    // The two hive folders are redirected first, so that the password and the registration written
    // below go to the temporary folder.
    void SetUp() override {
        ::setenv(reg::kCurrentUserFolderVariable, (folder / "user").c_str(), 1);
        ::setenv(reg::kLocalMachineFolderVariable, (folder / "machine").c_str(), 1);
        ASSERT_EQ(secrets::WriteSecret(secrets::kDeviceKey, secrets::kFullIoPasswordValue, "Tarnivel"), reg::kSuccess);
        ASSERT_TRUE(library.Open(testing_support::ProgramPath("libVanto.so"))) << library.Error();
        HRESULT (*registerServer)() = nullptr;
        ASSERT_TRUE(library.Bind(registerServer, "DllRegisterServer"));
        // CoCreateInstance finds the library through the registry, so registration has to come
        // before Create.
        ASSERT_EQ(registerServer(), S_OK);
    }
    void TearDown() override {
        // The pointer is empty if Create did not get that far or if the test has already released
        // it. Unadvising comes before the scanner is released, so the sink is detached first.
        if (point) point->Unadvise(cookie);
        point.Reset();
        scanner.Reset();
    }
    // Creates the control with the emulated kit, a fast clock and the sink advised.
    void Create() {
        ASSERT_EQ(com::CoCreateInstance(kScannerVersionIndependentProgId, nullptr, com::CLSCTX_ALL, IID_IScanner,
                                        scanner.PutVoid()),
                  S_OK);
        // The control gets the addresses of the fixture's kit and clock, so both must outlive it.
        // They are handed over before a test calls Open.
        com::ComPtr<IScannerKitSelect> select;
        ASSERT_EQ(scanner.As(IID_IScannerKitSelect, select), S_OK);
        ASSERT_EQ(select->UseKit(&kit), S_OK);
        ASSERT_EQ(select->UseClock(&clock), S_OK);
        com::ComPtr<com::IConnectionPointContainer> container;
        ASSERT_EQ(scanner.As(com::IID_IConnectionPointContainer, container), S_OK);
        ASSERT_EQ(container->FindConnectionPoint(DIID__IScannerEvents, point.Put()), S_OK);
        // The cookie identifies this connection and is what TearDown passes to Unadvise.
        ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
    }
    void Plug() {
        // The reader is shared with the kit, and the fixture's own pointer lets a test inspect the
        // commands it received.
        reader = std::make_shared<emulated_reader::EmulatedReader>();
        kit.Plug(reader);
    }
    std::int32_t State() {
        // The result code is not looked at; if the call writes nothing, -1 comes back, which
        // matches none of the states the tests wait for.
        std::int32_t state = -1;
        scanner->get_State(&state);
        return state;
    }
    void SetStub(std::uint8_t on) {
        // The switch is four bytes of binary data with the on/off value in the first. Tests set it
        // before Create.
        ASSERT_EQ(reg::Registry::Open(reg::Hive::CurrentUser).SetBinary("Software\\NORVIK\\VantorSTUB", "boolSTUB", {on, 0, 0, 0}),
                  reg::kSuccess);
    }

    testing_support::TempFolder temp{"scanner"};
    const fs::path folder = temp.Path();
    // Members are destroyed in reverse order, so the library object outlasts the kit, the sink and
    // the COM pointers declared after it.
    platform::SharedLibrary library;
    emulated_reader::EmulatedKit kit;
    std::shared_ptr<emulated_reader::EmulatedReader> reader;
    ScaledClock clock{50.0};
    // Detection waits 3000 ms for a type the simulated reader reports after
    // 47 cycles of 50 ms; on a loaded machine each cycle runs late, so the
    // simulation test's clock runs only twice as fast as real time (325 ms
    // of real margin).
    ScaledClock mildClock{2.0};
    // Declared before the scanner and the connection point, so it is destroyed after them.
    Sink sink;
    com::ComPtr<IScanner> scanner;
    com::ComPtr<com::IConnectionPoint> point;
    std::uint32_t cookie = 0;
    std::int32_t status = -1;
};

TEST_F(ScannerTest, RegistrationNamesTheServerByItsAbsolutePath) {
    reg::Value value;
    // Registration depends on the effective user: root registers for the whole machine, anyone
    // else for the current user only. The hive and the key root must be chosen alike.
    const auto hive = reg::Registry::Open(::geteuid() == 0 ? reg::Hive::LocalMachine : reg::Hive::CurrentUser);
    const std::string root = ::geteuid() == 0 ? com::kMachineClassesKey : com::kUserClassesKey;
    const std::string classKey = root + "\\CLSID\\{981A191D-5E14-4B32-A0B6-E5FE3EAF2593}";
    ASSERT_EQ(hive.GetValue(classKey + "\\InprocServer32", "", value), reg::kSuccess);
    // The path is compared in canonical form, with symbolic links and relative parts resolved.
    EXPECT_EQ(value.AsString(), fs::canonical(testing_support::ProgramPath("libVanto.so")).string());
    ASSERT_EQ(hive.GetValue(classKey + "\\InprocServer32", "ThreadingModel", value), reg::kSuccess);
    EXPECT_EQ(value.AsString(), "Apartment");
    ASSERT_EQ(hive.GetValue(classKey, "", value), reg::kSuccess);
    EXPECT_EQ(value.AsString(), "Vanto Scanner Class");
    ASSERT_EQ(hive.GetValue(classKey + "\\MiscStatus\\1", "", value), reg::kSuccess);
    EXPECT_EQ(value.AsString(), "132497");
    ASSERT_EQ(hive.GetValue(root + "\\Vanto.Scanner\\CurVer", "", value), reg::kSuccess);
    EXPECT_EQ(value.AsString(), "Vanto.Scanner.1");
    EXPECT_TRUE(hive.KeyExists(classKey + "\\Control"));

    HRESULT (*canUnload)() = nullptr;
    ASSERT_TRUE(library.Bind(canUnload, "DllCanUnloadNow"));
    Create();
    // S_FALSE tells COM to keep the library loaded, here because the scanner from Create is still
    // alive.
    EXPECT_EQ(canUnload(), S_FALSE);
    HRESULT (*unregisterServer)() = nullptr;
    ASSERT_TRUE(library.Bind(unregisterServer, "DllUnregisterServer"));
    // The registry entries can be removed while an object exists; the scanner is released only in
    // TearDown.
    ASSERT_EQ(unregisterServer(), S_OK);
    EXPECT_FALSE(hive.KeyExists(classKey));
    EXPECT_FALSE(hive.KeyExists(root + "\\Vanto.Scanner"));
}

TEST_F(ScannerTest, AnAbsentSimulationSwitchIsCreatedOffAndSimulationStaysOff) {
    Create();
    reg::Value value;
    // Nothing in the test has written this value, so finding it shows that creating the control
    // did.
    ASSERT_EQ(reg::Registry::Open(reg::Hive::CurrentUser).GetValue("Software\\NORVIK\\VantorSTUB", "boolSTUB", value),
              reg::kSuccess);
    EXPECT_EQ(value.type, reg::ValueType::Binary);
    EXPECT_EQ(value.data, (std::vector<std::uint8_t>{0, 0, 0, 0}));
    // S_FALSE counts as success for COM's usual checks, so a client has to compare with S_OK or
    // read the status.
    EXPECT_EQ(scanner->Open(&status), S_FALSE);
    EXPECT_EQ(status, status::kNoReader) << "a real link was tried, and no reader is plugged";
}

TEST_F(ScannerTest, TheSimulationSwitchPlaysTheReader) {
    // The switch is on before the control is created, and no reader is plugged, so all the answers
    // below come from the simulation.
    SetStub(1);
    Create();
    com::ComPtr<IScannerKitSelect> select;
    ASSERT_EQ(scanner.As(IID_IScannerKitSelect, select), S_OK);
    // Replaces the fast clock given in Create, and does so before Open starts anything that is
    // timed.
    ASSERT_EQ(select->UseClock(&mildClock), S_OK);
    ASSERT_EQ(scanner->Open(&status), S_OK);
    // State 3 is the reader at rest; 5 is spinning and 0 is disconnected.
    ASSERT_TRUE(WaitUntil([&] { return State() == 3; }));
    Bstr oem;
    ASSERT_EQ(scanner->get_SysInfoOem(&oem), S_OK);
    EXPECT_EQ(oem.Str(), "nv stuff here");
    std::int32_t value = 0;
    EXPECT_EQ(scanner->IORead(Bstr("Tarnivel"), 1000, &value, &status), S_OK);
    EXPECT_EQ(value, 3141);
    EXPECT_EQ(scanner->IORead(Bstr("Vesmit"), 1000, &value, &status), S_FALSE);
    EXPECT_EQ(status, status::kWrongPassword);
    std::int32_t type = 0;
    EXPECT_EQ(scanner->Carousel(&type, &status), S_OK);
    EXPECT_EQ(type, 259);
    ASSERT_EQ(scanner->Close(&status), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return State() == 0; }));
    point->Unadvise(cookie);
    // With the pointer empty, TearDown skips its own Unadvise.
    point.Reset();
    select.Reset();
}

TEST_F(ScannerTest, TheLimitedPasswordReachesOnlyItsFourCommands) {
    Plug();
    Create();
    Bstr output;
    // Open has not been called: the command reaches the plugged reader all the same.
    EXPECT_EQ(scanner->IOCommand(Bstr("Vesmit"), 91, Bstr("4660"), &output, &status), S_OK);
    const auto commands = reader->Commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back().opcode, 220);
    // 4660 is 0x1234 and travels low byte first, as 0x34, 0x12.
    EXPECT_EQ(commands.back().payload, (std::vector<std::uint8_t>{0x34, 0x12}));

    EXPECT_EQ(scanner->IOCommand(Bstr("Vesmit"), 90, Bstr(""), &output, &status), S_OK);
    EXPECT_EQ(reader->Commands().back().opcode, 20);
    // The same byte order on the way back: 0x27 × 256 + 0x10 = 9984 + 16 = 10000.
    EXPECT_EQ(output.Str(), "10000") << "status 120 with the bytes 0x10, 0x27";

    std::int32_t table = -1;
    EXPECT_EQ(scanner->IOCommand(Bstr("Vesmit"), 92, Bstr("226,251,270,312,339,360,428,121726224005"), &output,
                                 &status),
              S_OK);
    EXPECT_EQ(reader->CountOpcode(223), 1);
    EXPECT_EQ(scanner->get_SysInfoSCTable(&table), S_OK);
    EXPECT_EQ(table, 1);
    EXPECT_EQ(scanner->IOCommand(Bstr("Tarnivel"), 92, Bstr("abc"), &output, &status), S_FALSE);
    // An error about the text and not about the password shows that the password check comes first
    // and was passed.
    EXPECT_EQ(status, status::kSpeedTableTextInvalid) << "the full-access password passes type 92 too";

    EXPECT_EQ(scanner->IOCommand(Bstr("Vesmit"), 1, Bstr("17"), &output, &status), S_FALSE);
    EXPECT_EQ(status, status::kWrongPassword);
    EXPECT_TRUE(output.IsNull());
    // Type 88 is open to the limited level, so this refusal is due to the lower-case first letter
    // alone: passwords are compared with regard to case.
    EXPECT_EQ(scanner->IOCommand(Bstr("vesmit"), 88, Bstr("2"), &output, &status), S_FALSE);
    EXPECT_EQ(status, status::kWrongPassword);
    EXPECT_EQ(scanner->IOCommand(Bstr("Tarnivel"), 1, Bstr("17"), &output, &status), S_OK);
    EXPECT_EQ(output.Str(), "0") << "the full-access password passes any type";

    std::int32_t value = 0;
    EXPECT_EQ(scanner->IORead(Bstr("Vesmit"), 16, &value, &status), S_FALSE);
    EXPECT_EQ(status, status::kWrongPassword);
    EXPECT_EQ(scanner->IOWrite(Bstr(""), 16, 1, &status), S_FALSE);
    EXPECT_EQ(status, status::kWrongPassword);
    // This call takes no password at all.
    EXPECT_EQ(scanner->SetSysInfoUsb(1, 2, &status), S_OK);
    EXPECT_EQ(status, 0);
}

// The full I/O password once had a built-in value; now an installation
// without the setting keeps the full level locked and says so.
TEST_F(ScannerTest, WithoutAFullPasswordSettingTheFullLevelIsLocked) {
    // SetUp has written the setting, so it is removed again before the control is created.
    ASSERT_EQ(reg::Registry::Open(reg::Hive::LocalMachine).DeleteValue(secrets::kDeviceKey, secrets::kFullIoPasswordValue),
              reg::kSuccess);
    Plug();
    Create();
    std::int32_t value = 0;
    // The preset text shows that a refused command resets its output to null.
    Bstr output("unchanged");
    for (const char* password : {"Tarnivel", ""}) {
        EXPECT_EQ(scanner->IORead(Bstr(password), 16, &value, &status), S_FALSE);
        EXPECT_EQ(status, status::kFullPasswordNotSet) << password;
        EXPECT_EQ(scanner->IOWrite(Bstr(password), 16, 1, &status), S_FALSE);
        EXPECT_EQ(status, status::kFullPasswordNotSet) << password;
        EXPECT_EQ(scanner->IOCommand(Bstr(password), 1, Bstr("17"), &output, &status), S_FALSE);
        // The status differs from kWrongPassword, so a client can tell a missing setting from a
        // mistyped password.
        EXPECT_EQ(status, status::kFullPasswordNotSet) << password;
        EXPECT_TRUE(output.IsNull());
    }
    EXPECT_EQ(scanner->IOCommand(Bstr("Vesmit"), 91, Bstr("4660"), &output, &status), S_OK) << "the limited level works";
}

TEST_F(ScannerTest, PasswordsAreSettings) {
    // Once this setting exists it replaces the limited password that the other tests use without
    // setting it; the old one is then refused.
    ASSERT_EQ(reg::Registry::Open(reg::Hive::LocalMachine).SetString("SOFTWARE\\Norvik\\Vanto", "LimitedAccessPassword", "Other"),
              reg::kSuccess);
    SetStub(1);
    Create();
    Bstr output;
    EXPECT_EQ(scanner->IOCommand(Bstr("Vesmit"), 88, Bstr("2"), &output, &status), S_FALSE);
    EXPECT_EQ(status, status::kWrongPassword);
    EXPECT_EQ(scanner->IOCommand(Bstr("Other"), 88, Bstr("2"), &output, &status), S_OK);
}

TEST_F(ScannerTest, ScanSCWithoutASpeedTableIsRefused) {
    Create();
    // Neither a reader nor an open link is needed for this answer, because the table is checked
    // before both.
    EXPECT_EQ(scanner->ScanSC(95, 32, 2830, 2000, 150, 0, &status), S_FALSE);
    EXPECT_EQ(status, status::kNoSpeedTable);
    EXPECT_EQ(scanner->ScanExSC(95, 32, 2830, 2000, 150, 150, 3, &status), S_FALSE);
    EXPECT_EQ(status, status::kNoSpeedTable);
    std::int32_t table = -1;
    EXPECT_EQ(scanner->get_SysInfoSCTable(&table), S_OK);
    EXPECT_EQ(table, 0);
    // The property setters have no status argument, so S_FALSE is the only sign of a refused
    // value.
    EXPECT_EQ(scanner->put_ImageMode(4), S_FALSE);
    EXPECT_EQ(scanner->put_EraseTime(1800001), S_FALSE);
    EXPECT_EQ(scanner->put_EraseTime(1800000), S_OK);
    EXPECT_EQ(scanner->put_TIFFMake(Bstr("Norvik")), S_OK);
    Bstr make;
    EXPECT_EQ(scanner->get_TIFFMake(&make), S_OK);
    EXPECT_EQ(make.Str(), "Norvik");
}

TEST_F(ScannerTest, EveryEventReachesTheSinkInOrder) {
    Plug();
    Create();
    // Directory and mode are set before the scan starts, since the mode cannot be changed while
    // one is running.
    ASSERT_EQ(scanner->put_ImageDirectory(Bstr(folder.string())), S_OK);
    ASSERT_EQ(scanner->put_ImageMode(3), S_OK);
    ASSERT_EQ(scanner->Open(&status), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return State() == 3; }));
    ASSERT_EQ(scanner->Spin(&status), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return State() == 5; }));
    ASSERT_EQ(scanner->Scan(0, 0, 100, 127, 150, &status), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return sink.Has(kDispidImageFile, 0); }));
    // Stop must wait until the scan has ended and the drive is back in state 5; otherwise it would
    // cut the scan short and change the sequence compared below.
    ASSERT_TRUE(WaitUntil([&] { return State() == 5; }));
    ASSERT_EQ(scanner->Stop(&status), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return State() == 3; }));
    ASSERT_EQ(scanner->Close(&status), S_OK);
    // Waits for the event itself and not for the state, so that the last entry is in the list
    // before it is compared.
    ASSERT_TRUE(WaitUntil([&] { return sink.Has(kDispidStateChange, 0); }));

    // Pairs of dispid and value: 2 is a state change, 3 the carousel type and 4 the scan progress.
    // The carousel is reported between states 4 and 5, before the drive counts as spinning.
    std::vector<Fired> expected = {{2, 1}, {2, 3}, {2, 4}, {3, 258}, {2, 5}, {2, 6}};
    // Which percentages are reported depends on timing, so those that came are taken over, each
    // once and in rising order. A repeated or misplaced one still makes the comparison fail.
    for (int p = 1; p <= 100; ++p)
        if (std::find(sink.fired.begin(), sink.fired.end(), Fired{4, p}) != sink.fired.end()) expected.push_back({4, p});
    // The image arrives in both forms before the state returns to 5; stopping then passes through
    // 7 to 3, and closing ends at 0.
    const std::vector<Fired> tail = {{7, 0}, {6, 0}, {2, 5}, {2, 7}, {2, 3}, {2, 0}};
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(sink.All(), expected);
    ASSERT_EQ(sink.blocks.size(), 1u);
    // The width follows from 22 X groups of 22 samples, binned by 8 at 150 dpi: 484 / 8 gives 60.
    EXPECT_EQ(sink.blocks[0]->width, 60u);
    EXPECT_EQ(sink.blocks[0]->height, 76u);
    EXPECT_TRUE(fs::exists(sink.paths.at(0)));
}

}  // namespace
}  // namespace vanto
