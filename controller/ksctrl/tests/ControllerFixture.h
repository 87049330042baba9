#pragma once
// A controller made through the class registry of a private registry (both
// libVanto.so and libKSController.so registered there, simulation switched
// on, test access codes), with a fast clock, an answering prompt and a sink
// that records every event with the thread it arrived on.

#include "CKSCtrl.h"
#include "FakeScanner.h"

#include "ksctrl/IKSCtrl.h"
#include "ksctrl/IKSCtrlHost.h"
#include "platform/Prompt.h"
#include "platform/Registry.h"
#include "platform/SharedLibrary.h"
#include "platform/com/ClassRegistry.h"
#include "testing/BuildPaths.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace ksctrl::test {

namespace reg = platform::registry;

inline constexpr char kTestFullCode[] = "FullCodeOfTheTest";
inline constexpr char kTestLimitedCode[] = "LimitedCodeOfTheTest";

struct ClientEvent {
    com::DISPID dispid = 0;
    std::int32_t state = 0;
    std::int32_t percentage = 0;
    std::string text;
    std::thread::id thread;
    bool operator==(const ClientEvent& o) const {
        return dispid == o.dispid && state == o.state && percentage == o.percentage && text == o.text;
    }
};

inline std::ostream& operator<<(std::ostream& out, const ClientEvent& e) {
    return out << "{" << e.dispid << ", " << e.state << ", " << e.percentage << ", \"" << e.text << "\"}";
}

class RecordingSink final : public EventSink {
public:
    HRESULT Invoke(com::DISPID dispid, std::span<const com::Variant> args, com::Variant*) override {
        ClientEvent e;
        e.dispid = dispid;
        e.thread = std::this_thread::get_id();
        e.state = args.empty() || !args[0].If<std::int32_t>() ? -99 : *args[0].If<std::int32_t>();
        const bool withPercentage = dispid != kDispidOnNotify;
        if (withPercentage && args.size() == 3 && args[1].If<std::int32_t>()) e.percentage = *args[1].If<std::int32_t>();
        if (const auto* text = args.back().If<Bstr>()) e.text = text->Str();
        std::lock_guard lock(mutex);
        events.push_back(e);
        return com::S_OK;
    }
    std::vector<ClientEvent> Take() {
        std::lock_guard lock(mutex);
        return std::exchange(events, {});
    }
    std::mutex mutex;
    std::vector<ClientEvent> events;
};

class FastClock final : public IControllerClock {
public:
    // 100 times faster than real time, except the grace the controller's
    // destruction gives the image thread: 30 ms of it ran out on a loaded
    // machine while a small test image was still being processed, and the
    // thread, left to delete the controller, outlived this fixture's clock.
    // The wait ends as soon as the thread does, so real time costs nothing.
    std::chrono::nanoseconds Real(std::int64_t ms) const override {
        if (ms == kImageThreadGraceMs) return std::chrono::milliseconds(ms);
        return std::chrono::microseconds(ms * 10);
    }
};

// Real time, for tests that run the device server itself: its events cross
// its own threads in real time, so the controller's counted waits for them
// keep the allowance they have in the field (each ends as soon as the state
// arrives, which keeps the tests fast).
class ReaderPaceClock final : public IControllerClock {
public:
    std::chrono::nanoseconds Real(std::int64_t ms) const override { return std::chrono::milliseconds(ms); }
};

class ControllerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv(reg::kCurrentUserFolderVariable, (folder / "user").c_str(), 1);
        ::setenv(reg::kLocalMachineFolderVariable, (folder / "machine").c_str(), 1);
        reg::Registry::Open(reg::Hive::CurrentUser).SetBinary("Software\\NORVIK\\VantorSTUB", "boolSTUB", {1, 0, 0, 0});
        auto machine = reg::Registry::Open(reg::Hive::LocalMachine);
        machine.SetString("SOFTWARE\\Norvik\\KSController", "FullAccessCode", kTestFullCode);
        machine.SetString("SOFTWARE\\Norvik\\KSController", "LimitedAccessCode", kTestLimitedCode);
        Register(vanto, testing_support::Program("libVanto.so"));
        Register(controllerLibrary, testing_support::Program("libKSController.so"));
        std::filesystem::create_directories(folder / "module");
        ctrl = Create();
    }
    void TearDown() override {
        if (point) point->Unadvise(cookie);
        point.Reset();
        host.Reset();
        ctrl.Reset();
    }

    void Register(platform::SharedLibrary& library, const std::string& path) {
        HRESULT (*registerServer)() = nullptr;
        ASSERT_TRUE(library.Open(path)) << library.Error();
        ASSERT_TRUE(library.Bind(registerServer, "DllRegisterServer"));
        ASSERT_EQ(registerServer(), com::S_OK);
    }

    com::ComPtr<IKSCtrl> Create() {
        com::ComPtr<IKSCtrl> created;
        EXPECT_EQ(com::CoCreateInstance(kKSCtrlVersionIndependentProgId, nullptr, com::CLSCTX_ALL, IID_IKSCtrl,
                                        created.PutVoid()),
                  com::S_OK);
        if (!created) return created;
        EXPECT_EQ(created.As(IID_IKSCtrlHost, host), com::S_OK);
        host->UseClock(&clock);
        host->UsePrompt(&prompt);
        host->UseModuleFolder(Bstr((folder / "module").string()));
        com::ComPtr<com::IConnectionPointContainer> container;
        EXPECT_EQ(created.As(com::IID_IConnectionPointContainer, container), com::S_OK);
        EXPECT_EQ(container->FindConnectionPoint(DIID__IKSCtrlEvents, point.Put()), com::S_OK);
        EXPECT_EQ(point->Advise(&sink, &cookie), com::S_OK);
        return created;
    }

    std::int32_t Unlock(const char* code = kTestFullCode) {
        std::int32_t rc = 1;
        EXPECT_EQ(ctrl->EnableInterface(Bstr(code), &rc), com::S_OK);
        return rc;
    }
    std::int32_t Connect() {
        std::int32_t rc = 1;
        EXPECT_EQ(ctrl->ConnectToReader(&rc), com::S_OK);
        return rc;
    }
    // Connects to the device server itself at the reader's pace, then goes
    // back to the fast clock.
    std::int32_t ConnectAtReaderPace() {
        host->UseClock(&readerPace);
        const std::int32_t rc = Connect();
        host->UseClock(&clock);
        return rc;
    }
    std::string Text(HRESULT (IKSCtrl::*get)(Bstr*)) {
        Bstr value("<unset>");
        EXPECT_EQ((ctrl.Get()->*get)(&value), com::S_OK);
        return value.Str();
    }
    // Pumps for about `ms` of real time.
    void Pump(int ms = 50) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do host->PumpMessages(5, nullptr);
        while (std::chrono::steady_clock::now() < end);
    }
    // Pumps until an event satisfies `match`; false after `limit`.
    template <typename Match>
    bool PumpUntil(Match match, std::vector<ClientEvent>& seen,
                   std::chrono::steady_clock::duration limit = std::chrono::seconds(20)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            host->PumpMessages(20, nullptr);
            for (const ClientEvent& e : sink.Take()) {
                seen.push_back(e);
                if (match(e)) return true;
            }
        }
        return false;
    }

    testing_support::TempFolder folder{"ksctrl"};
    platform::SharedLibrary vanto;
    platform::SharedLibrary controllerLibrary;
    FastClock clock;
    ReaderPaceClock readerPace;
    platform::AnsweringPrompt prompt;
    RecordingSink sink;
    FakeScanner fake;  // outlives the controller (TearDown releases it first)
    com::ComPtr<IKSCtrl> ctrl;
    com::ComPtr<IKSCtrlHost> host;
    com::ComPtr<com::IConnectionPoint> point;
    std::uint32_t cookie = 0;
};

}  // namespace ksctrl::test
