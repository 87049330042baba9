/*
 * Runs the class registry end to end against a real server library. The fixture points both
 * registry hives into a temporary folder, loads the server and has it register itself; the tests
 * then create widgets by name or CLSID, which goes through those hives, the library and its
 * factory. Sink stands at the far end of the event path and records what the widget fires.
 * Expectations allow for running as root or as an ordinary user, since that decides which hive is
 * used.
 */
#include "TestWidget.h"
#include "testing/BuildPaths.h"
#include "testing/TempFolder.h"

#include "platform/Registry.h"
#include "platform/SharedLibrary.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/Variant.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace comtest {
namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;

// An event sink that records the totals it is told.
class Sink final : public IDispatch {
public:
    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // Accepts the event interface's ID too, because Advise asks the sink for exactly that and
        // expects an IDispatch back.
        if (iid != IID_IUnknown && iid != IID_IDispatch && iid != DIID_WidgetEvents) return E_NOINTERFACE;
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    std::uint32_t AddRef() override { return ++refs; }
    std::uint32_t Release() override { return --refs; }  // lives on the test's stack
    HRESULT Invoke(DISPID dispid, std::span<const Variant> args, Variant*) override {
        // Only the total event with a single 32-bit argument is recorded; anything else is
        // accepted and dropped, so a wrongly shaped event shows up as a missing total.
        if (dispid == kDispidTotalChanged && args.size() == 1 && args[0].If<std::int32_t>())
            totals.push_back(*args[0].If<std::int32_t>());
        return S_OK;
    }
    // Starts at 1 for the test's own hold, so 2 means that one connection holds the sink.
    std::atomic<std::uint32_t> refs{1};
    std::vector<std::int32_t> totals;
};

// Every test starts with the server loaded and registered in hives of its own.
class ComTest : public ::testing::Test {
protected:
    // The folder variables must be set before registerServer runs, as that call writes to the
    // hives they name. ASSERT stops the setup at the first failure, before a null function pointer
    // could be called.
    void SetUp() override {
        ::setenv(reg::kCurrentUserFolderVariable, (folder / "user").c_str(), 1);
        ::setenv(reg::kLocalMachineFolderVariable, (folder / "machine").c_str(), 1);
        ASSERT_TRUE(server.Open(testing_support::ProgramPath("libComTestServer.so"))) << server.Error();
        ASSERT_TRUE(server.Bind(registerServer, "DllRegisterServer"));
        ASSERT_TRUE(server.Bind(unregisterServer, "DllUnregisterServer"));
        ASSERT_TRUE(server.Bind(liveWidgets, "ComTestLiveWidgets"));
        ASSERT_EQ(registerServer(), S_OK);
    }

    // A failed creation is reported here but does not end the test; the caller gets an empty
    // pointer and must check it before use.
    ComPtr<IWidget> Create(std::string_view name) {
        ComPtr<IWidget> widget;
        EXPECT_EQ(CoCreateInstance(name, nullptr, CLSCTX_ALL, IID_IWidget, widget.PutVoid()), S_OK) << name;
        return widget;
    }
    // Reads both hives directly, whoever runs the test, so a registration is found in the user's
    // hive or, when root made it, in the machine's. The marker text tells a missing value from an
    // empty one.
    std::string ClassesValue(const std::string& key, const std::string& name = "") {
        for (const auto& [hive, root] : {std::pair{reg::Hive::CurrentUser, kUserClassesKey},
                                         std::pair{reg::Hive::LocalMachine, kMachineClassesKey}}) {
            reg::Value v;
            if (reg::Registry::Open(hive).GetValue(std::string(root) + "\\" + key, name, v) == reg::kSuccess)
                return v.AsString();
        }
        return "<absent>";
    }

    // Must stay ahead of `folder`, which is initialised from it.
    testing_support::TempFolder temp{"com"};
    const fs::path folder = temp.Path();
    platform::SharedLibrary server;
    // These point into the library and are valid only while `server` keeps it open.
    HRESULT (*registerServer)() = nullptr;
    HRESULT (*unregisterServer)() = nullptr;
    int (*liveWidgets)() = nullptr;
};

TEST_F(ComTest, RegistrationWritesTheWindowsKeysAndUnregistrationRemovesThem) {
    const std::string classKey = "CLSID\\" + ToString(CLSID_Widget);
    EXPECT_EQ(ToString(CLSID_Widget), "{6B1F7E52-3C0A-4D7E-9E2B-1A5C0D4F8E01}");
    // The server registers the canonical path of its own file, so the expected path is made
    // canonical too.
    EXPECT_EQ(ClassesValue(classKey + "\\InprocServer32"), fs::canonical(testing_support::ProgramPath("libComTestServer.so")).string());
    EXPECT_EQ(ClassesValue(classKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(ClassesValue(classKey + "\\ProgID"), "ComTest.Widget.1");
    EXPECT_EQ(ClassesValue(classKey + "\\VersionIndependentProgID"), "ComTest.Widget");
    EXPECT_EQ(ClassesValue("ComTest.Widget\\CurVer"), "ComTest.Widget.1");
    EXPECT_EQ(ClassesValue("ComTest.Widget.1\\CLSID"), ToString(CLSID_Widget));

    ASSERT_EQ(unregisterServer(), S_OK);
    EXPECT_EQ(ClassesValue(classKey + "\\InprocServer32"), "<absent>");
    EXPECT_EQ(ClassesValue("ComTest.Widget\\CurVer"), "<absent>");
    ComPtr<IWidget> widget;
    // The two calls fail at different steps: the CLSID has no InprocServer32 value left, while the
    // program ID cannot even be turned into a CLSID.
    EXPECT_EQ(CoCreateInstance(CLSID_Widget, nullptr, CLSCTX_ALL, IID_IWidget, widget.PutVoid()), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoCreateInstance("ComTest.Widget", nullptr, CLSCTX_ALL, IID_IWidget, widget.PutVoid()), CO_E_CLASSSTRING);
}

TEST_F(ComTest, CreatesByClsidByProgIdAndByVersionIndependentProgId) {
    for (const std::string_view name : {std::string_view("{6B1F7E52-3C0A-4D7E-9E2B-1A5C0D4F8E01}"),
                                        std::string_view("ComTest.Widget.1"), std::string_view("ComTest.Widget")}) {
        // Each round makes a new widget, so the total is 5 every time and not 10 or 15; the
        // pointer's scope ends with the round, which is why no widget is left alive after the
        // loop.
        ComPtr<IWidget> widget = Create(name);
        ASSERT_TRUE(widget);
        std::int32_t total = 0;
        EXPECT_EQ(widget->Add(5, &total), S_OK);
        EXPECT_EQ(total, 5);
    }
    EXPECT_EQ(liveWidgets(), 0);
}

// Raw pointers make each count visible. Creation leaves 1, the container query makes it 2, the
// refused queries add nothing, AddRef gives 3, and the three releases bring it to 2, 1 and 0. Both
// interfaces count on the same object.
TEST_F(ComTest, QueryInterfaceAndReferenceCounts) {
    IWidget* raw = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_Widget, nullptr, CLSCTX_ALL, IID_IWidget, reinterpret_cast<void**>(&raw)), S_OK);
    // The count is read through the fixture's handle while the widget came through the registry,
    // so both must reach the same loaded copy of the library.
    EXPECT_EQ(liveWidgets(), 1);
    IConnectionPointContainer* container = nullptr;
    ASSERT_EQ(raw->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)), S_OK);
    // Starts non-null so that the check below proves a refused query clears the pointer.
    void* none = raw;
    EXPECT_EQ(raw->QueryInterface(IID_IDispatch, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(raw->QueryInterface(IID_IWidget, nullptr), E_POINTER);
    EXPECT_EQ(raw->AddRef(), 3u);
    EXPECT_EQ(raw->Release(), 2u);
    EXPECT_EQ(container->Release(), 1u);
    EXPECT_EQ(liveWidgets(), 1);
    EXPECT_EQ(raw->Release(), 0u);
    EXPECT_EQ(liveWidgets(), 0);
}

TEST_F(ComTest, AdviseDeliversEventsUntilUnadvise) {
    ComPtr<IWidget> widget = Create("ComTest.Widget");
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(widget.As(IID_IConnectionPointContainer, container), S_OK);
    ComPtr<IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(IID_IDispatch, point.Put()), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(container->FindConnectionPoint(DIID_WidgetEvents, point.Put()), S_OK);
    IID iid;
    ASSERT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, DIID_WidgetEvents);

    // Declared after the widget and so destroyed before it: both sinks must be unadvised before
    // the test ends, or the connection would hold pointers to dead stack objects.
    Sink first, second;
    std::uint32_t cookie1 = 0, cookie2 = 0;
    ASSERT_EQ(point->Advise(&first, &cookie1), S_OK);
    ASSERT_EQ(point->Advise(&second, &cookie2), S_OK);
    EXPECT_NE(cookie1, 0u);
    EXPECT_NE(cookie1, cookie2);
    EXPECT_EQ(first.refs, 2u) << "the connection holds a reference";
    std::int32_t total = 0;
    widget->Add(2, &total);
    ASSERT_EQ(point->Unadvise(cookie1), S_OK);
    EXPECT_EQ(first.refs, 1u);
    EXPECT_EQ(point->Unadvise(cookie1), CONNECT_E_NOCONNECTION);
    // The widget's total goes from 2 to 5. The first sink left in between and knows only 2; the
    // second has seen both.
    widget->Add(3, &total);
    EXPECT_EQ(first.totals, std::vector<std::int32_t>{2});
    EXPECT_EQ(second.totals, (std::vector<std::int32_t>{2, 5}));
    ASSERT_EQ(point->Unadvise(cookie2), S_OK);
}

// A registration planted in a user's hive made a root process load that
// user's library: root looks only at the machine's registrations.
TEST_F(ComTest, RootCreatesOnlyWhatTheMachineRegistered) {
    // Clears what the fixture registered, so that the entry planted in the user's hive is the only
    // one that could be found.
    ASSERT_EQ(unregisterServer(), S_OK);
    const std::string key = std::string(kUserClassesKey) + "\\CLSID\\" + ToString(CLSID_Widget) + "\\InprocServer32";
    ASSERT_EQ(reg::Registry::Open(reg::Hive::CurrentUser).SetString(key, "", fs::canonical(testing_support::ProgramPath("libComTestServer.so")).string()),
              reg::kSuccess);
    ComPtr<IWidget> widget;
    const HRESULT hr = CoCreateInstance(CLSID_Widget, nullptr, CLSCTX_ALL, IID_IWidget, widget.PutVoid());
    // As root the planted entry is not seen at all; for an ordinary user the same entry is enough
    // to create the widget.
    EXPECT_EQ(hr, ::geteuid() == 0 ? REGDB_E_CLASSNOTREG : S_OK);
}

TEST_F(ComTest, ARelativeServerPathIsNeverLoaded) {
    const std::string key = std::string(kUserClassesKey) + "\\CLSID\\" + ToString(CLSID_Widget) + "\\InprocServer32";
    // Finds the hive the fixture's registration went to, so that the write below replaces the path
    // that creation will read: the user's hive if the key exists there, otherwise the machine's.
    const reg::Hive hive = ClassesValue("CLSID\\" + ToString(CLSID_Widget) + "\\InprocServer32") != "<absent>" &&
                                   reg::Registry::Open(reg::Hive::CurrentUser).KeyExists(key)
                               ? reg::Hive::CurrentUser
                               : reg::Hive::LocalMachine;
    const std::string root = hive == reg::Hive::CurrentUser ? kUserClassesKey : kMachineClassesKey;
    ASSERT_EQ(reg::Registry::Open(hive).SetString(root + "\\CLSID\\" + ToString(CLSID_Widget) + "\\InprocServer32",
                                                  "", "libComTestServer.so"),
              reg::kSuccess);
    ComPtr<IWidget> widget;
    // The value is found but refused for not being absolute, before any attempt to load it. The
    // next call is refused even earlier, for its context.
    EXPECT_EQ(CoCreateInstance(CLSID_Widget, nullptr, CLSCTX_ALL, IID_IWidget, widget.PutVoid()), CO_E_DLLNOTFOUND);
    EXPECT_EQ(CoCreateInstance(CLSID_Widget, nullptr, 0x4 /* local server */, IID_IWidget, widget.PutVoid()),
              REGDB_E_CLASSNOTREG);
}

}  // namespace
}  // namespace comtest
