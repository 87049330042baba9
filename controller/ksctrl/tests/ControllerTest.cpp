/*
 * Drives the controller through its public interface and checks return codes, version texts, files
 * and the events a recording sink receives. The tests come in three groups: access codes without a
 * connection, the simulated reader running on its own threads, and a fake device whose reports the
 * test fires itself. Device reports are queued, so a test has to pump on the connecting thread
 * before it looks at the sink. Several tests replace the controller's clock, and such a clock has
 * to live for as long as the controller or its image thread may ask it for a time.
 */
#include "ControllerFixture.h"
#include "CountingFree.h"
#include "TestImageBlock.h"

#include "CKSCtrl.h"
#include "ControllerLog.h"

#include "ado/CADOEnvironment.h"

#include "dicomutil/ScannedImageAttributes.h"
#include "logger/CLogger.h"

#include "vanto/Clock.h"
#include "vanto/IScannerKitSelect.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include <unistd.h>

namespace ksctrl::test {
namespace {

// The whole text has the form of `format` with `fields` integer fields.
bool Matches(const std::string& text, const char* format, int fields) {
    // `used` starts at -1 and is written only if sscanf gets as far as the appended %n, which does
    // not count as a field. For "Scan=99, SN=34567" the call returns 2 and `used` becomes 17, the
    // full length; trailing text would leave the two lengths different.
    int v[4] = {}, used = -1;
    const std::string withEnd = std::string(format) + "%n";
    const int n = fields == 2 ? std::sscanf(text.c_str(), withEnd.c_str(), &v[0], &v[1], &used)
                              : std::sscanf(text.c_str(), withEnd.c_str(), &v[0], &v[1], &v[2], &v[3], &used);
    return n == fields && used == static_cast<int>(text.size());
}

// The thread stays unset, which does no harm because the comparison of events ignores it.
ClientEvent Ev(com::DISPID dispid, std::int32_t state, std::int32_t percentage, const char* text) {
    ClientEvent e;
    e.dispid = dispid;
    e.state = state;
    e.percentage = percentage;
    e.text = text;
    return e;
}

using Access = ControllerFixture;

TEST_F(Access, CodesComeFromTheSettingsAndCompareCaseSensitively) {
    struct Case {
        const char* code;
        std::int32_t rtnCode;
        bool unlocked;
    };
    // The order matters: refused codes follow accepted ones, so the locked result shows that a
    // wrong code takes away the access gained before, and the limited code near the end shows that
    // a refusal does not block the next attempt.
    const Case cases[] = {
        {kTestFullCode, 0, true},        {kTestLimitedCode, 0, true},   {"qUoTmaRbIlePoX", -9, false},
        {"FULLCODEOFTHETEST", -9, false}, {"", -9, false},               {kTestLimitedCode, 0, true},
        {"wrong", -9, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Unlock(c.code), c.rtnCode) << c.code;
        // ReaderReady serves as the probe, since it is a guarded member that needs no connection
        // to answer S_OK.
        std::int32_t ready = 1;
        EXPECT_EQ(ctrl->ReaderReady(&ready), c.unlocked ? com::S_OK : com::E_ACCESSDENIED) << c.code;
    }
}

// The limited-access code once had a built-in value; without a setting
// the limited level stays locked, and an empty code never opens it.
TEST_F(Access, WithoutALimitedCodeSettingOnlyTheFullCodeUnlocks) {
    reg::Registry::Open(reg::Hive::LocalMachine).DeleteValue("SOFTWARE\\Norvik\\KSController", "LimitedAccessCode");
    // The controller made by SetUp started while both codes were set, so it is released and a new
    // one is made after the deletion. The framework calls TearDown once more at the end, which
    // works because Create subscribes the sink again.
    TearDown();
    ctrl = Create();
    for (const char* code : {"pUdEkivOrAm", "", kTestLimitedCode}) EXPECT_EQ(Unlock(code), -9) << code;
    EXPECT_EQ(Unlock(kTestFullCode), 0);
}

// The full-access code is made at installation: the built-in code it once
// had opens nothing, and without a setting only the limited code unlocks.
TEST_F(Access, WithoutAFullCodeSettingTheFullLevelStaysLocked) {
    reg::Registry::Open(reg::Hive::LocalMachine).DeleteValue("SOFTWARE\\Norvik\\KSController", "FullAccessCode");
    // As above, only a controller created after the deletion is tested; the limited code must
    // still work, so a missing full code does not lock everything.
    TearDown();
    ctrl = Create();
    for (const char* code : {"qUoTmaRbIlePoX", "", kTestFullCode}) EXPECT_EQ(Unlock(code), -9) << code;
    EXPECT_EQ(Unlock(kTestLimitedCode), 0);
}

TEST_F(Access, LevelsAreNumberedOneForFullAndTwoForLimitedAccess) {
    auto* direct = new CKSCtrl;  // the class itself, to read the level
    // A refused code brings the level to 0 and not back to the earlier one, and the last case
    // climbs from 0 to 1 again.
    const std::pair<const char*, std::int32_t> cases[] = {
        {kTestFullCode, 1}, {kTestLimitedCode, 2}, {"nope", 0}, {kTestFullCode, 1}};
    for (const auto& [code, level] : cases) {
        std::int32_t rc = 1;
        direct->EnableInterface(Bstr(code), &rc);
        EXPECT_EQ(direct->AccessLevel(), level) << code;
    }
    direct->Release();
}

// The usage tables' database errors reach the controller's log, with its
// switch, once a controller exists.
TEST_F(Access, TheDataLayersLinesGoToTheControllersLog) {
    // Process number and clock reading make the line unique, so a line left in the log by an
    // earlier run cannot satisfy the search.
    const std::string line = "data layer line " + std::to_string(::getpid()) + " " +
                             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    auto* direct = new CKSCtrl;  // the class itself: the module's data layer is this binary's
    ado::WriteLog(line, true);
    direct->Release();
    std::ifstream log(Logger().LogPath());
    const std::string text{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
    EXPECT_NE(text.find(line), std::string::npos) << Logger().LogPath();
    EXPECT_EQ(ado::LoggingOn(), Logger().Enabled());
}

TEST_F(Access, LockedInterfaceRefusesEveryGuardedMember) {
    Unlock(kTestFullCode);
    EXPECT_EQ(Unlock("wrong"), -9);  // an earlier unlock does not survive
    // Starts at 0 so that the -1 expected below proves that the refused call wrote its return
    // code.
    std::int32_t rc = 0;
    Variant v;
    const Bstr b("x");
    EXPECT_EQ(ctrl->ConnectToReader(&rc), com::E_ACCESSDENIED);
    EXPECT_EQ(rc, -1);
    // A braced list is evaluated from left to right, so the index in a failure message names the
    // call: member 0 is GetExamTypes, member 5 is Scan and member 13 is SetLaser.
    const HRESULT results[] = {
        ctrl->GetExamTypes(&v, &rc), ctrl->DisconnectFromReader(), ctrl->ReaderReady(&rc),
        ctrl->SetScanParam(b, b, 150, 0, 0), ctrl->SetMultiScanParam(b, b, v), ctrl->Scan(),
        ctrl->GetScannedData(&v, &v), ctrl->EndScanSession(), ctrl->ReprocessImage(b, b, 1, 1, 0, 0, 1, 1, &v),
        ctrl->ClientResponse(0), ctrl->DoMaintenance(), ctrl->Erase(), ctrl->RunCommand(b, &rc), ctrl->SetLaser(50),
    };
    for (std::size_t i = 0; i < std::size(results); ++i) EXPECT_EQ(results[i], com::E_ACCESSDENIED) << "member " << i;
}

TEST_F(Access, SetMultiScanParamIsRefusedAtEveryLevel) {
    for (const char* code : {kTestFullCode, kTestLimitedCode}) {
        Unlock(code);
        EXPECT_EQ(ctrl->SetMultiScanParam(Bstr("u"), Bstr("p"), Variant()), com::E_ACCESSDENIED) << code;
    }
}

// Unlock is not called here: the properties can be read and the folders set while the interface is
// locked.
TEST_F(Access, PropertiesAnswerAtLevelZero) {
    EXPECT_EQ(Text(&IKSCtrl::get_SBCVersion), "");
    EXPECT_EQ(Text(&IKSCtrl::get_ReaderSN), "");
    EXPECT_EQ(Text(&IKSCtrl::get_QuillonVersion), "");  // until the first connection
    struct Case {
        const char* put;
        const char* read;
    };
    // A folder gets a closing backslash unless it has one already, whatever separators it uses
    // inside; an empty folder stays empty instead of turning into a bare backslash.
    for (const Case c : {Case{"C:\\Images", "C:\\Images\\"}, Case{"/srv/images\\", "/srv/images\\"}, Case{"", ""}}) {
        EXPECT_EQ(ctrl->put_StorageFolder(Bstr(c.put)), com::S_OK);
        EXPECT_EQ(Text(&IKSCtrl::get_StorageFolder), c.read);
        EXPECT_EQ(ctrl->put_ExamsFolder(Bstr(c.put)), com::S_OK);
        EXPECT_EQ(Text(&IKSCtrl::get_ExamsFolder), c.read);
    }
}

// ---- against the simulated reader ----

class Simulation : public ControllerFixture {
protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        // Replaces the fast clock that Create installed, because the simulated reader reports in
        // real time. Create returns early without a host if the controller could not be made, and
        // SetUp still goes on, hence the check.
        if (host) host->UseClock(&readerPace);
    }
};

TEST_F(Simulation, ConnectReportsVersionsAndEveryEventArrivesOnTheConnectingThread) {
    Unlock();
    ASSERT_EQ(Connect(), 0);
    EXPECT_TRUE(Matches(Text(&IKSCtrl::get_SBCVersion), "VtLoad:1.%d,  Vanto.DLL:1.%d", 2))
        << Text(&IKSCtrl::get_SBCVersion);
    EXPECT_TRUE(Matches(Text(&IKSCtrl::get_IPHVersion), "USB Vendor:%d Product:%d Erase=%d, PMT=%d", 4))
        << Text(&IKSCtrl::get_IPHVersion);
    EXPECT_TRUE(Matches(Text(&IKSCtrl::get_DaqFpgaVersion), "Scan=%d, SN=%d", 2));
    const std::string serial = Text(&IKSCtrl::get_ReaderSN);
    // One to five decimal digits; the simulated serial number itself is not fixed, so only its
    // form is checked.
    EXPECT_TRUE(!serial.empty() && serial.size() <= 5 && serial.find_first_not_of("0123456789") == std::string::npos)
        << serial;
    EXPECT_EQ(Text(&IKSCtrl::get_QuillonVersion), "0.0.0");  // no version export in the enhancement library
    std::int32_t ready = 0;
    EXPECT_EQ(ctrl->ReaderReady(&ready), com::S_OK);
    EXPECT_EQ(ready, 0);

    std::vector<ClientEvent> seen;
    // Pumping continues until the first erase event and collects everything before it, so the
    // thread check below covers the events of connecting as well. The sink notes the thread in
    // Invoke, which would expose a direct call from a device thread.
    ASSERT_TRUE(PumpUntil([](const ClientEvent& e) { return e.dispid == kDispidOnErase; }, seen));
    for (const ClientEvent& e : seen) EXPECT_EQ(e.thread, std::this_thread::get_id()) << e;

    ASSERT_EQ(ctrl->DisconnectFromReader(), com::S_OK);
    // Take also empties the sink, so whatever is found after the 200 ms of pumping below must have
    // arrived after the disconnect.
    for (const ClientEvent& e : sink.Take()) EXPECT_EQ(e.thread, std::this_thread::get_id()) << e;
    EXPECT_EQ(Text(&IKSCtrl::get_SBCVersion), "");
    EXPECT_EQ(Text(&IKSCtrl::get_ReaderSN), "");
    EXPECT_EQ(Text(&IKSCtrl::get_QuillonVersion), "0.0.0");  // kept
    Pump(200);
    EXPECT_TRUE(sink.Take().empty()) << "an event after DisconnectFromReader";
}

TEST_F(Simulation, ReconnectingDeliversEventsAgain) {
    Unlock();
    ASSERT_EQ(Connect(), 0);
    ASSERT_EQ(ctrl->DisconnectFromReader(), com::S_OK);
    // Drops the events of the first connection; otherwise an old erase event could pass for one of
    // the second.
    sink.Take();
    ASSERT_EQ(Connect(), 0);
    std::vector<ClientEvent> seen;
    EXPECT_TRUE(PumpUntil([](const ClientEvent& e) { return e.dispid == kDispidOnErase; }, seen));
}

TEST_F(Simulation, PumpingOffTheConnectingThreadIsRefused) {
    Unlock();
    ASSERT_EQ(Connect(), 0);
    HRESULT hr = com::S_OK;
    // The temporary thread is joined at once, so `hr` is read only after it was written.
    std::thread([&] { hr = host->PumpMessages(0, nullptr); }).join();
    EXPECT_EQ(hr, RPC_E_WRONG_THREAD);
    std::int32_t fd = -1;
    EXPECT_EQ(host->get_WakeDescriptor(&fd), com::S_OK);
    EXPECT_GE(fd, 0);
}

class SimulationFast : public Simulation {
protected:
    // A member of a derived fixture is destroyed before those of its base, but TearDown runs
    // earlier than either and has released the controller by then.
    vanto::ScaledClock fastDevice{20.0};  // outlives the controller and its device
};

TEST_F(SimulationFast, DestroyingTheControllerMidScanEndsWithoutDeadlock) {
    {
        // The inner block ends the life of these two device pointers before the controller is
        // released; a pointer kept longer would keep the device alive past the release under test.
        com::ComPtr<vanto::IScanner> device;
        ASSERT_EQ(host->GetDevice(device.Put()), com::S_OK);
        com::ComPtr<vanto::IScannerKitSelect> select;
        ASSERT_EQ(device.As(vanto::IID_IScannerKitSelect, select), com::S_OK);
        // The device gets its faster clock before connecting, so the spin and the scan both run on
        // it.
        ASSERT_EQ(select->UseClock(&fastDevice), com::S_OK);
        Unlock();
        ASSERT_EQ(Connect(), 0);
        std::int32_t status = 0;
        device->Spin(&status);
        ASSERT_EQ(status, 0);
        std::vector<ClientEvent> seen;
        // The scan is started only after the client has seen the carousel spin, and the release
        // below only after a progress event, so the controller really goes away in the middle of a
        // scan.
        ASSERT_TRUE(PumpUntil([](const ClientEvent& e) { return e.dispid == kDispidOnNotify && e.text == "Spinning..."; }, seen));
        // The area is the normal one of carousel type 289, scanned at 150 dpi.
        device->Scan(95, 32, 2830, 2000, 150, &status);
        ASSERT_EQ(status, 0);
        ASSERT_TRUE(PumpUntil([](const ClientEvent& e) { return e.dispid == kDispidOnScan && e.state == SCAN_IN_PROGRESS; }, seen));
        for (const ClientEvent& e : seen) EXPECT_EQ(e.thread, std::this_thread::get_id()) << e;
    }
    // The same order as in TearDown: the sink is unsubscribed first, then the other references go,
    // which makes `ctrl` the last one. TearDown later finds empty pointers and has nothing left to
    // do.
    point->Unadvise(cookie);
    point.Reset();
    host.Reset();
    ctrl.Reset();  // the last reference: reader closed, threads joined
}

// ---- a device the test drives ----

class Handlers : public ControllerFixture {
protected:
    // Puts the fake in place and unlocks the interface, but does not connect; each test calls
    // Connect itself after its own preparations. `openState` is the state the fake reports on
    // Open, 3 being ready and -1 standing for no report at all.
    void ConnectFake(std::int32_t openState = 3) {
        fake.openState = openState;
        ASSERT_EQ(host->UseDevice(&fake), com::S_OK);
        Unlock();
    }
};

TEST_F(Handlers, ConnectWaitsForAUsableStateAndReportsTheStuckOnes) {
    struct Case {
        std::int32_t openState;
        std::int32_t rtnCode;
    };
    // Each state that is not ready has its own code when the reader stays in it: 1 gives -12 and
    // 2, the open door, gives -1002, while 0 and no report at all both give -1009.
    for (const Case c : {Case{-1, -1009}, Case{0, -1009}, Case{1, -12}, Case{2, -1002}, Case{3, 0}}) {
        // One fake serves all the cases, so its state and command list are cleared; otherwise the
        // indexes below would read the commands of the first case.
        fake.state = 0;
        fake.ClearCommands();
        ConnectFake(c.openState);
        EXPECT_EQ(Connect(), c.rtnCode) << "state " << c.openState;
        const auto commands = fake.Commands();
        // Must be a fatal check, because the next lines index the first four entries.
        ASSERT_GE(commands.size(), 4u);
        EXPECT_EQ(commands[0], "IOCommand 88 2");
        EXPECT_EQ(commands[1], "Open");
        EXPECT_EQ(commands[2], "ImageMode=1");
        // Without a settings file the erase time is 120 seconds, handed over in milliseconds.
        EXPECT_EQ(commands[3], "EraseTime=120000");
        ctrl->DisconnectFromReader();
        fake.FireLong(vanto::kDispidStateChange, 0);
    }
}

// A reader the device server cannot open is named with its status, its
// meaning and what the operator can do; the text is logged too.
TEST_F(Handlers, AReaderThatCannotBeOpenedIsExplainedWithWhatToDo) {
    struct Case {
        std::int32_t status;
        const char* names;
        const char* advice;
    };
    for (const Case c : {Case{4202, "4202 NoReader (no matching reader attached within 3000 ms)", "USB cable"},
                         Case{4001, "4001 WrongPassword", "ks-setup"},
                         Case{4136, "4136 NotSettled", "call service"}}) {
        fake.openStatus = c.status;
        ConnectFake(-1);
        EXPECT_NE(Connect(), 0);
        const auto asked = prompt.Asked();
        ASSERT_FALSE(asked.empty());
        // Searching backwards from position 0 can match only at the very start, so the message has
        // to begin with this text. The last prompt is taken, as the list may still hold those of
        // earlier cases.
        EXPECT_EQ(asked.back().text.rfind(std::string("The reader could not be connected: ") + c.names, 0), 0u)
            << asked.back().text;
        EXPECT_NE(asked.back().text.find(c.advice), std::string::npos) << asked.back().text;
        EXPECT_EQ(asked.back().text.find("return error"), std::string::npos);
        ctrl->DisconnectFromReader();
    }
    fake.openStatus = 0;
}

// The counted sleeps of connecting end when the reader reports its next
// state, not at the next tick: on this clock every sleep lasts an hour, and
// a reader that reports from its own thread is still connected at once.
class HourClock final : public IControllerClock {
public:
    std::chrono::nanoseconds Real(std::int64_t) const override { return std::chrono::hours(1); }
};

TEST_F(Handlers, ConnectWakesWhenTheReaderReportsItsNextState) {
    // A local clock, so the fixture's own is put back at the end of the test; TearDown still uses
    // the controller after this one is gone.
    HourClock hour;
    host->UseClock(&hour);
    ConnectFake(-1);  // Open reports nothing: the reader's own thread does
    // Waits until Open is in the command list, so that both reports fall into the time Connect is
    // waiting. State 1 is not yet usable, so Connect has to wake, go on waiting and wake again for
    // state 3. A missed wake-up would show as a test that hangs for an hour.
    std::thread reader([&] {
        const auto opened = [&] {
            const auto commands = fake.Commands();
            return std::find(commands.begin(), commands.end(), "Open") != commands.end();
        };
        while (!opened()) std::this_thread::yield();
        fake.FireLong(vanto::kDispidStateChange, 1);
        fake.FireLong(vanto::kDispidStateChange, 3);
    });
    EXPECT_EQ(Connect(), 0);
    reader.join();
    host->UseClock(&clock);
}

TEST_F(Handlers, ConnectSetsTheEraseTimeFromTheSettingsFile) {
    // Has to be written before Connect, which reads it. The spaces around key and value are
    // deliberate: they must be trimmed for 45 seconds to arrive as 45000 milliseconds.
    std::ofstream(folder / "module" / "KSController.ini") << "[K-Series]\n EraseTime = 45 \n";
    ConnectFake();
    ASSERT_EQ(Connect(), 0);
    EXPECT_EQ(fake.eraseTime, 45000);
    EXPECT_EQ(Text(&IKSCtrl::get_SBCVersion), "VtLoad:1.7,  Vanto.DLL:1.42");
    EXPECT_EQ(Text(&IKSCtrl::get_IPHVersion), "USB Vendor:3219 Product:6001 Erase=1, PMT=650");
    EXPECT_EQ(Text(&IKSCtrl::get_LaserGalvoVersion), "Fake Reader (42) 1.0");
    EXPECT_EQ(Text(&IKSCtrl::get_DaqFpgaVersion), "Scan=99, SN=34567");
    EXPECT_EQ(Text(&IKSCtrl::get_ReaderSN), "34567");
    // Connecting creates both folders under the module folder; the fixture made only the module
    // folder itself.
    EXPECT_TRUE(std::filesystem::is_directory(folder / "module" / "Raw Data"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "module" / "Calibration History"));
}

TEST_F(Handlers, DeviceEventsBecomeClientEvents) {
    ConnectFake();
    ASSERT_EQ(Connect(), 0);
    // Delivers and discards the events of connecting, so that the first case starts with an empty
    // sink.
    Pump();
    sink.Take();
    struct Case {
        vanto::ScannerEventDispid dispid;
        std::int32_t value;
        std::vector<ClientEvent> expected;
    };
    // Scan progress is rescaled for the client, 50 becoming 35, while erase progress passes
    // unchanged. A negative error is shown as 32-bit hexadecimal, so -5 reads FFFFFFFB. Error 4200
    // and state 8 must stay silent, and state 3 must give two events in this order.
    const Case cases[] = {
        {vanto::kDispidScanProgress, 50, {Ev(kDispidOnScan, SCAN_IN_PROGRESS, 35, "Scanning...")}},
        {vanto::kDispidError, 4150, {Ev(kDispidOnNotify, STATUS_WARNING, 0, "Reader error number = 4150")}},
        {vanto::kDispidError, 4145, {Ev(kDispidOnNotify, STATUS_ERROR, 0, "No carousel found")}},
        {vanto::kDispidError, -5, {Ev(kDispidOnNotify, STATUS_ERROR, 0, "COM or USB errors = FFFFFFFB detected")}},
        {vanto::kDispidError, 4200, {}},
        {vanto::kDispidEraseProgress, 40, {Ev(kDispidOnErase, ERASE_IN_PROGRESS, 40, "Erasing...")}},
        {vanto::kDispidStateChange, 2, {Ev(kDispidOnNotify, STATUS_INFO, 0, "Door open")}},
        {vanto::kDispidStateChange, 3,
         {Ev(kDispidOnNotify, STATUS_INFO, 0, "Ready"), Ev(kDispidOnErase, ERASE_CMD_ON, 0, "")}},
        {vanto::kDispidStateChange, 9, {Ev(kDispidOnNotify, STATUS_INFO, 0, "Parking...")}},
        {vanto::kDispidStateChange, 8, {}},
        {vanto::kDispidStateChange, 0, {Ev(kDispidOnNotify, STATUS_WARNING_CONNECTION, 0, "Lost Connection.")}},
    };
    for (const Case& c : cases) {
        fake.FireLong(c.dispid, c.value);
        Pump();
        // Compares the whole list, so a missing, extra or misplaced event fails. Taking the events
        // also clears them for the next case.
        EXPECT_EQ(sink.Take(), c.expected) << "dispid " << c.dispid << " value " << c.value;
    }
}

TEST_F(Handlers, NoEventReachesTheClientAfterDisconnecting) {
    ConnectFake();
    ASSERT_EQ(Connect(), 0);
    fake.FireLong(vanto::kDispidScanProgress, 10);  // posted, not yet pumped
    ASSERT_EQ(ctrl->DisconnectFromReader(), com::S_OK);
    // Whatever was delivered up to the end of the disconnect is dropped; the check below concerns
    // the queued progress report and the two reports fired afterwards.
    sink.Take();
    fake.FireLong(vanto::kDispidStateChange, 3);
    fake.FireLong(vanto::kDispidError, 4150);
    Pump(100);
    EXPECT_TRUE(sink.Take().empty());
}

// The storage folder never reached the raw data file: no raw data was
// kept, and a stored image could never be reprocessed.
TEST_F(Handlers, TheRawDataOfAScanIsKeptInTheStorageFolderUnderItsUid) {
    const std::filesystem::path storage = folder / "storage";
    std::filesystem::create_directories(storage);
    ASSERT_EQ(ctrl->put_StorageFolder(Bstr(storage.string())), com::S_OK);
    ConnectFake();
    ASSERT_EQ(Connect(), 0);
    vanto::ImageBlock* block = UniformImageBlock(64, 48, 1000);
    // The block's address travels as a 64-bit integer, and the controller takes over the memory,
    // so the test must not free or touch the block after this call.
    fake.Fire(vanto::kDispidImageBuffer, com::Variant(static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(block))));
    std::vector<ClientEvent> seen;
    // The finished event comes before GetScannedData because the image is processed on another
    // thread and its results are not there earlier.
    ASSERT_TRUE(PumpUntil([](const ClientEvent& e) { return e.dispid == kDispidOnScan && e.state == SCAN_FINISHED; }, seen));
    Variant attributes, pixels;
    ASSERT_EQ(ctrl->GetScannedData(&attributes, &pixels), com::S_OK);
    const auto* bytes = attributes.If<com::SafeArray<std::uint8_t>>();
    ASSERT_NE(bytes, nullptr);
    const auto uid = dicomutil::FindAttribute(bytes->Data(), 0x00080018);  // SOP Instance UID
    ASSERT_TRUE(uid);
    const std::string name(uid->begin(), uid->end());
    // The raw file's writer names it after its write, off the image's path.
    const std::filesystem::path file = storage / (name + ".dat");
    // Waits up to 1000 × 10 ms, about ten seconds. If the file never appears, file_size throws and
    // the test fails.
    for (int i = 0; i < 1000 && !std::filesystem::exists(file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Raw samples without a header, two bytes each: 64 × 48 × 2 = 6144 bytes.
    EXPECT_EQ(std::filesystem::file_size(file), 64u * 48u * 2u);
}

// Every block handed over is freed, pixels and block, whether the image
// thread processed it or a later block replaced it in the slot.
TEST_F(Handlers, ImageBlocksAreTakenOverAndReleased) {
    if (!ReleasesCounted()) GTEST_SKIP() << "the sanitizer's leak checker proves the release here";
    ConnectFake();
    ASSERT_EQ(Connect(), 0);
    // Only the difference is checked, so releases counted before this test do not matter.
    const int before = TrackedReleases();
    // The blocks follow one another without pumping or waiting, so a later one may replace one the
    // image thread has not yet taken. Three blocks with two allocations each make the six releases
    // expected below.
    for (int i = 0; i < 3; ++i) {
        vanto::ImageBlock* block = UniformImageBlock(4, 4, 0);
        TrackRelease(block->pixels);
        TrackRelease(block);
        fake.Fire(vanto::kDispidImageBuffer, com::Variant(static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(block))));
    }
    TearDown();  // the controller goes: whatever it still holds is freed now
    EXPECT_EQ(TrackedReleases() - before, 6);
}

// The fast clock, except that the image thread's first pacing pause of
// 100 ms, once armed, holds until released: an image thread stuck where no
// stop reaches it (inside a library, behind a message box).
class HoldingClock final : public IControllerClock {
public:
    static constexpr std::int64_t kHeldPauseMs = 100;
    std::chrono::nanoseconds Real(std::int64_t ms) const override {
        // The exchange disarms the clock in the same step, so exactly one pause is held and later
        // pauses of 100 ms pass normally. Waiting gives up the mutex, which lets WaitHeld and
        // Release in meanwhile.
        if (ms == kHeldPauseMs && armed_.exchange(false)) {
            std::unique_lock lock(mutex_);
            held_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
        }
        // Unlike the fixture's fast clock this one also shortens the grace given to the image
        // thread, so the grace runs out quickly while the thread is held.
        return std::chrono::microseconds(ms * 10);
    }
    void Arm() { armed_ = true; }
    bool WaitHeld() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return held_; });
    }
    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    mutable std::atomic<bool> armed_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable bool held_ = false;
    bool released_ = false;
};

class Destruction : public Handlers {
protected:
    HoldingClock holding;  // outlives the controller, whichever thread deletes it
};

// Release used to join the image thread without limit after the grace time.
TEST_F(Destruction, TheLastReleaseDoesNotWaitForAStuckImageThread) {
    host->UseClock(&holding);
    ConnectFake();
    ASSERT_EQ(Connect(), 0);
    // Armed only after connecting, so that a pause of the same length during Connect cannot be the
    // one that is held.
    holding.Arm();
    vanto::ImageBlock* block = UniformImageBlock(64, 64, 1000);
    fake.Fire(vanto::kDispidImageBuffer, com::Variant(static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(block))));
    ASSERT_TRUE(holding.WaitHeld());
    HRESULT (*canUnloadNow)() = nullptr;
    // Taken from the loaded library, because the controller under test was created there and this
    // binary's own copy of the class knows nothing of it.
    ASSERT_TRUE(controllerLibrary.Bind(canUnloadNow, "DllCanUnloadNow"));

    point->Unadvise(cookie);
    point.Reset();
    host.Reset();
    // Runs on another thread so that a blocked release shows as an expired wait instead of hanging
    // the test. The other references are gone by now, so this is the client's last one.
    auto released = std::async(std::launch::async, [&] { ctrl.Reset(); });
    const bool inTime = released.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    EXPECT_EQ(canUnloadNow(), com::S_FALSE) << "the busy thread still holds the controller";
    // Has to come before the unlimited wait: if the release did block on the image thread, only
    // freeing that thread would let it finish. The checks around it are non-fatal for the same
    // reason, so this line is always reached.
    holding.Release();
    released.wait();
    EXPECT_TRUE(inTime) << "Release waited for the image thread";
    // The image thread still uses the clock until it ends, so the test stays here until the
    // library reports that no object is left, for at most 20 seconds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (canUnloadNow() != com::S_OK && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(canUnloadNow(), com::S_OK) << "the thread deleted the controller as it ended";
}

TEST_F(Handlers, AccessCodesNeverReachTheLog) {
    ConnectFake();
    // A refused code and an accepted one are both tried, as each takes its own path through
    // EnableInterface; ConnectFake has already used the full code.
    Unlock("a wrong code");
    Unlock(kTestLimitedCode);
    ASSERT_EQ(Connect(), 0);
    ctrl->DisconnectFromReader();
    std::ifstream in(logger::CLogger().LogPath());  // where the controller's log goes (the log folder)
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Proves that the right log was read: a file that could not be opened gives an empty string,
    // in which none of the codes would be found either.
    EXPECT_NE(log.find("Workstation disconnected from Reader."), std::string::npos);
    for (const char* secret : {kTestFullCode, kTestLimitedCode, "a wrong code", "Vesmit", "quenbrim"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

}  // namespace
}  // namespace ksctrl::test
