// vanto-client: registers libVanto.so (beside this program), creates
// "Vanto.Scanner" through the class registry, advises a sink that prints
// every event, and runs the commands given on the command line in order.
//
//   vanto-client [--emulated] [--stub=0|1] [--images=DIR] command...
//   commands: open spin carousel scan[=x,y,w,h,dpi] erase[=ms] park stop close
//
// --emulated hands the control the emulated reader (an in-process kit);
// --stub writes the simulation switch "boolSTUB" before the control is made;
// --images delivers TIFF files into DIR besides the memory image.

#include "emulated_reader/EmulatedKit.h"
#include "platform/Registry.h"
#include "platform/SharedLibrary.h"
#include "platform/com/ClassRegistry.h"
#include "vanto/IScanner.h"
#include "vanto/IScannerKitSelect.h"
#include "vanto/ImageBlock.h"
#include "vanto/ReaderStates.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace com = platform::com;
using vanto::Bstr;

namespace {

constexpr auto kCommandLimit = std::chrono::minutes(5);
const char* const kEventNames[] = {"", "Error", "StateChange", "CarouselType", "ScanProgress",
                                   "EraseProgress", "ImageFile", "ImageBuffer"};

class PrintingSink final : public com::IDispatch {
public:
    com::HRESULT QueryInterface(const com::IID& iid, void** object) override {
        if (!object) return com::E_POINTER;
        *object = nullptr;
        if (iid != com::IID_IUnknown && iid != com::IID_IDispatch && iid != vanto::DIID__IScannerEvents)
            return com::E_NOINTERFACE;
        *object = static_cast<com::IDispatch*>(this);
        return com::S_OK;
    }
    std::uint32_t AddRef() override { return 2; }  // lives for the whole run
    std::uint32_t Release() override { return 1; }
    com::HRESULT Invoke(com::DISPID dispid, std::span<const com::Variant> args, com::Variant*) override {
        const char* name = dispid >= 1 && dispid <= 7 ? kEventNames[dispid] : "?";
        if (args.empty()) return com::E_INVALIDARG;
        if (const auto* v = args[0].If<std::int32_t>()) std::printf("event %s %d\n", name, *v);
        if (const auto* v = args[0].If<Bstr>()) std::printf("event %s %s\n", name, v->Str().c_str());
        if (const auto* v = args[0].If<std::int64_t>()) {
            auto* block = reinterpret_cast<vanto::ImageBlock*>(*v);
            std::printf("event %s %ux%u, %u bytes\n", name, block->width, block->height, block->byteCount);
            vanto::FreeImageBlock(block);
        }
        std::fflush(stdout);
        return com::S_OK;
    }
};

std::int32_t State(vanto::IScanner& scanner) {
    std::int32_t state = -1;
    scanner.get_State(&state);
    return state;
}

bool WaitFor(vanto::IScanner& scanner, std::int32_t state) {
    const auto end = std::chrono::steady_clock::now() + kCommandLimit;
    while (State(scanner) != state) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::vector<int> Numbers(const std::string& text) {
    std::vector<int> numbers;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t comma = text.find(',', pos);
        numbers.push_back(std::atoi(text.substr(pos, comma - pos).c_str()));
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return numbers;
}

// Runs one command and waits for the state it leads to; false stops the run.
bool Run(vanto::IScanner& scanner, const std::string& command) {
    const std::string name = command.substr(0, command.find('='));
    const std::string value = command.find('=') == std::string::npos ? "" : command.substr(command.find('=') + 1);
    std::int32_t status = 0, type = 0;
    std::int32_t target = -1;
    if (name == "open") scanner.Open(&status), target = vanto::kReady;
    else if (name == "spin") scanner.Spin(&status), target = vanto::kSpinning;
    else if (name == "carousel") scanner.Carousel(&type, &status), std::printf("carousel type %d\n", type);
    else if (name == "park") scanner.Park(&status), target = vanto::kReady;
    else if (name == "stop") scanner.Stop(&status), target = vanto::kReady;
    else if (name == "close") scanner.Close(&status), target = vanto::kDisconnected;
    else if (name == "erase") {
        if (!value.empty()) scanner.put_EraseTime(std::atoi(value.c_str()));
        scanner.Erase(&status), target = vanto::kSpinning;
        if (status == 0) WaitFor(scanner, vanto::kErasing);
    } else if (name == "scan") {
        auto a = Numbers(value.empty() ? "95,32,2830,2000,150" : value);
        a.resize(5, 150);
        scanner.Scan(a[0], a[1], a[2], a[3], a[4], &status), target = vanto::kSpinning;
        if (status == 0) WaitFor(scanner, vanto::kScanning);
    } else {
        std::fprintf(stderr, "unknown command %s\n", command.c_str());
        return false;
    }
    std::printf("%s -> status %d\n", command.c_str(), status);
    if (status != 0) return false;
    if (name == "carousel") {
        while (State(scanner) == vanto::kCarouselDetection) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return true;
    }
    return target < 0 || WaitFor(scanner, target);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // events and results interleave in order
    bool emulated = false;
    std::string images;
    std::vector<std::string> commands;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--emulated") emulated = true;
        else if (arg.rfind("--stub=", 0) == 0) {
            const std::uint8_t on = arg.substr(7) == "1" ? 1 : 0;
            platform::registry::Registry::Open(platform::registry::Hive::CurrentUser)
                .SetBinary("Software\\NORVIK\\VantorSTUB", "boolSTUB", {on, 0, 0, 0});
        } else if (arg.rfind("--images=", 0) == 0) images = arg.substr(9);
        else commands.push_back(arg);
    }
    platform::SharedLibrary server;
    com::HRESULT (*registerServer)() = nullptr;
    if (!server.OpenBeside(reinterpret_cast<const void*>(&main), "libVanto.so") ||
        !server.Bind(registerServer, "DllRegisterServer") || registerServer() != com::S_OK) {
        std::fprintf(stderr, "cannot register libVanto.so: %s\n", server.Error().c_str());
        return 2;
    }
    com::ComPtr<vanto::IScanner> scanner;
    if (const auto hr = com::CoCreateInstance(vanto::kScannerVersionIndependentProgId, nullptr, com::CLSCTX_ALL,
                                              vanto::IID_IScanner, scanner.PutVoid());
        com::FAILED(hr)) {
        std::fprintf(stderr, "CoCreateInstance failed: 0x%08X\n", static_cast<unsigned>(hr));
        return 2;
    }
    emulated_reader::EmulatedKit kit;
    if (emulated) {
        kit.Plug(std::make_shared<emulated_reader::EmulatedReader>());
        com::ComPtr<vanto::IScannerKitSelect> select;
        if (scanner.As(vanto::IID_IScannerKitSelect, select) != com::S_OK || select->UseKit(&kit) != com::S_OK) return 2;
    }
    if (!images.empty()) {
        scanner->put_ImageDirectory(Bstr(images));
        scanner->put_ImageMode(3);
    }
    PrintingSink sink;
    com::ComPtr<com::IConnectionPointContainer> container;
    com::ComPtr<com::IConnectionPoint> point;
    std::uint32_t cookie = 0;
    if (scanner.As(com::IID_IConnectionPointContainer, container) != com::S_OK ||
        container->FindConnectionPoint(vanto::DIID__IScannerEvents, point.Put()) != com::S_OK ||
        point->Advise(&sink, &cookie) != com::S_OK)
        return 2;
    int rc = 0;
    for (const std::string& command : commands) {
        if (!Run(*scanner, command)) {
            rc = 1;
            break;
        }
    }
    std::int32_t status = 0;
    if (State(*scanner) != vanto::kDisconnected) scanner->Close(&status), WaitFor(*scanner, vanto::kDisconnected);
    point->Unadvise(cookie);
    scanner.Reset();  // the control stops its threads before the kit goes
    return rc;
}
