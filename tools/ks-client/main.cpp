// ks-client: registers libVanto.so and libKSController.so (beside this
// program), creates "KSController.KSCtrl" through the class registry,
// advises a sink that prints every controller event, unlocks the interface
// and runs the commands given on the command line in order, pumping the
// controller's events on this thread.
//
//   ks-client [--emulated] [--stub=0|1] --code=ACCESSCODE command...
//   commands: connect ready watch[=seconds] disconnect

#include "emulated_reader/EmulatedKit.h"
#include "ksctrl/IKSCtrl.h"
#include "ksctrl/IKSCtrlHost.h"
#include "platform/Registry.h"
#include "platform/SharedLibrary.h"
#include "platform/com/ClassRegistry.h"
#include "vanto/IScanner.h"
#include "vanto/IScannerKitSelect.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace com = platform::com;
using ksctrl::Bstr;

namespace {

const char* const kEventNames[] = {"", "OnScan", "OnNotify", "OnErase"};

class PrintingSink final : public com::IDispatch {
public:
    com::HRESULT QueryInterface(const com::IID& iid, void** object) override {
        if (!object) return com::E_POINTER;
        *object = nullptr;
        if (iid != com::IID_IUnknown && iid != com::IID_IDispatch && iid != ksctrl::DIID__IKSCtrlEvents)
            return com::E_NOINTERFACE;
        *object = static_cast<com::IDispatch*>(this);
        return com::S_OK;
    }
    std::uint32_t AddRef() override { return 2; }  // lives for the whole run
    std::uint32_t Release() override { return 1; }
    com::HRESULT Invoke(com::DISPID dispid, std::span<const com::Variant> args, com::Variant*) override {
        std::printf("event %s", dispid >= 1 && dispid <= 3 ? kEventNames[dispid] : "?");
        for (const com::Variant& a : args) {
            if (const auto* v = a.If<std::int32_t>()) std::printf(" %d", *v);
            if (const auto* v = a.If<Bstr>()) std::printf(" \"%s\"", v->Str().c_str());
        }
        std::printf("\n");
        return com::S_OK;
    }
};

bool RegisterBeside(platform::SharedLibrary& library, const char* file) {
    com::HRESULT (*registerServer)() = nullptr;
    if (library.OpenBeside(reinterpret_cast<const void*>(&RegisterBeside), file) &&
        library.Bind(registerServer, "DllRegisterServer") && registerServer() == com::S_OK)
        return true;
    std::fprintf(stderr, "cannot register %s: %s\n", file, library.Error().c_str());
    return false;
}

void Watch(ksctrl::IKSCtrlHost& host, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) host.PumpMessages(50, nullptr);
}

bool Run(ksctrl::IKSCtrl& ctrl, ksctrl::IKSCtrlHost& host, const std::string& command) {
    const std::string name = command.substr(0, command.find('='));
    const std::string value = command.find('=') == std::string::npos ? "" : command.substr(command.find('=') + 1);
    std::int32_t rc = 0;
    com::HRESULT hr = com::S_OK;
    if (name == "connect") {
        hr = ctrl.ConnectToReader(&rc);
        Bstr sbc, iph, sn;
        ctrl.get_SBCVersion(&sbc), ctrl.get_IPHVersion(&iph), ctrl.get_ReaderSN(&sn);
        std::printf("ConnectToReader -> 0x%08X, %d\n  %s\n  %s\n  reader %s\n", static_cast<unsigned>(hr), rc,
                    sbc.Str().c_str(), iph.Str().c_str(), sn.Str().c_str());
    } else if (name == "ready") {
        hr = ctrl.ReaderReady(&rc);
        std::printf("ReaderReady -> 0x%08X, %d\n", static_cast<unsigned>(hr), rc);
    } else if (name == "watch") {
        Watch(host, value.empty() ? 2.0 : std::atof(value.c_str()));
    } else if (name == "disconnect") {
        hr = ctrl.DisconnectFromReader();
        std::printf("DisconnectFromReader -> 0x%08X\n", static_cast<unsigned>(hr));
    } else {
        std::fprintf(stderr, "unknown command %s\n", command.c_str());
        return false;
    }
    return com::SUCCEEDED(hr) && rc == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bool emulated = false;
    std::string code;
    std::vector<std::string> commands;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--emulated") emulated = true;
        else if (arg.rfind("--code=", 0) == 0) code = arg.substr(7);
        else if (arg.rfind("--stub=", 0) == 0) {
            const std::uint8_t on = arg.substr(7) == "1" ? 1 : 0;
            platform::registry::Registry::Open(platform::registry::Hive::CurrentUser)
                .SetBinary("Software\\NORVIK\\VantorSTUB", "boolSTUB", {on, 0, 0, 0});
        } else commands.push_back(arg);
    }
    platform::SharedLibrary vanto, controller;
    if (!RegisterBeside(vanto, "libVanto.so") || !RegisterBeside(controller, "libKSController.so")) return 2;

    emulated_reader::EmulatedKit kit;  // outlives the controller and its device
    PrintingSink sink;
    int rc = 0;
    {
        com::ComPtr<ksctrl::IKSCtrl> ctrl;
        com::ComPtr<ksctrl::IKSCtrlHost> host;
        if (const auto hr = com::CoCreateInstance(ksctrl::kKSCtrlVersionIndependentProgId, nullptr, com::CLSCTX_ALL,
                                                  ksctrl::IID_IKSCtrl, ctrl.PutVoid());
            com::FAILED(hr) || ctrl.As(ksctrl::IID_IKSCtrlHost, host) != com::S_OK) {
            std::fprintf(stderr, "CoCreateInstance failed: 0x%08X\n", static_cast<unsigned>(hr));
            return 2;
        }
        if (emulated) {
            // Device family 2, which the controller selects, matches the second vendor id.
            kit.Plug(std::make_shared<emulated_reader::EmulatedReader>(), emulated_reader::kReaderSecondVendorId);
            com::ComPtr<vanto::IScanner> device;
            com::ComPtr<vanto::IScannerKitSelect> select;
            if (host->GetDevice(device.Put()) != com::S_OK || device.As(vanto::IID_IScannerKitSelect, select) != com::S_OK ||
                select->UseKit(&kit) != com::S_OK)
                return 2;
        }
        com::ComPtr<com::IConnectionPointContainer> container;
        com::ComPtr<com::IConnectionPoint> point;
        std::uint32_t cookie = 0;
        if (ctrl.As(com::IID_IConnectionPointContainer, container) != com::S_OK ||
            container->FindConnectionPoint(ksctrl::DIID__IKSCtrlEvents, point.Put()) != com::S_OK ||
            point->Advise(&sink, &cookie) != com::S_OK)
            return 2;
        std::int32_t unlocked = 0;
        ctrl->EnableInterface(Bstr(code), &unlocked);  // the code is never printed
        std::printf("EnableInterface -> %d\n", unlocked);
        for (const std::string& command : commands) {
            if (!Run(*ctrl, *host, command)) {
                rc = 1;
                break;
            }
        }
        point->Unadvise(cookie);
    }
    return rc;
}
