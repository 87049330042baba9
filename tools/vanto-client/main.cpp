// vanto-client: registers libVanto.so (beside this program), creates
// "Vanto.Scanner" through the class registry, advises a sink that prints
// every event, and runs the commands given on the command line in order,
// each waiting for the state it leads to. Statuses and states are printed
// with their names from the device server's own tables.

#include "emulated_reader/EmulatedKit.h"
#include "platform/Registry.h"
#include "platform/SharedLibrary.h"
#include "platform/com/ClassRegistry.h"
#include "toolcli/CommandLine.h"
#include "vanto/DeviceStatus.h"
#include "vanto/IScanner.h"
#include "vanto/IScannerKitSelect.h"
#include "vanto/ImageBlock.h"
#include "vanto/ReaderStates.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace com = platform::com;
using vanto::Bstr;

namespace {

// The scan default and the erase limit are repeated here as text; ParseCommand and kMaxEraseMs
// hold the values that count, so change them together.
const toolcli::Program kProgram{
    "vanto-client",
    "vanto-client [--emulated] [--stub=0|1] [--images=DIR] COMMAND...\n"
    "  COMMAND: open | spin | carousel | scan[=X,Y,W,H,DPI] | erase[=MS] | park | stop | close\n"
    "  Each command waits for the state it leads to; the run stops at the first\n"
    "  refused command or reader error. From ready: carousel, park, spin; from\n"
    "  spinning: scan, erase, stop. scan defaults to 95,32,2830,2000,150 (tenths\n"
    "  of a millimetre and dpi: 150, 300, 600 or 1200); erase=MS sets the erase\n"
    "  time first (0 to 1800000 ms; the reader's default is 120000, two minutes).\n"
    "  --emulated  an in-process emulated reader instead of a USB reader\n"
    "  --stub=1    the device server's own simulation (switch \"boolSTUB\", stays set)\n"
    "  --images=DIR  TIFF files into DIR besides the memory image\n"
    "  Example: vanto-client --emulated open carousel spin scan erase=2000 stop park close"};

constexpr auto kCommandLimit = std::chrono::minutes(35);  // longest erase the device server accepts, and more
// 1800000 ms are 30 minutes, so kCommandLimit leaves five minutes beyond the longest erase
// ParseCommand lets through.
constexpr long kMaxEraseMs = 1800000;
// Indexed by dispid. Ids start at 1, hence the empty first entry, and the range check in Invoke (1
// to 7) has to follow the length of this table.
const char* const kEventNames[] = {"", "Error", "StateChange", "CarouselType", "ScanProgress",
                                   "EraseProgress", "ImageFile", "ImageBuffer"};
enum EventDispid { kError = 1, kStateChange = 2 };

// ParseCommand fills this and Run relies on it: values holds exactly five numbers for scan, one or
// none for erase, and stays empty for the other commands.
struct Command {
    std::string text;  // as typed, for the result line
    std::string name;
    std::vector<long> values;
};

struct Options {
    bool emulated = false;
    // Unset leaves the stored switch as it is; --stub=0 and --stub=1 both write it.
    std::optional<bool> stub;
    std::string images;
    std::vector<Command> commands;
};

// Prints what the device server reports and counts its errors. The count is the link to the
// waiting code: Run notes it before a command, and a higher value afterwards ends the wait. It is
// atomic because events may arrive on another thread than the one that waits.
class PrintingSink final : public com::IDispatch {
public:
    std::atomic<int> errors{0};  // Error events so far

    com::HRESULT QueryInterface(const com::IID& iid, void** object) override {
        if (!object) return com::E_POINTER;
        *object = nullptr;
        // The event interface is answered with the plain IDispatch pointer, since events arrive
        // through Invoke and need no methods of their own.
        if (iid != com::IID_IUnknown && iid != com::IID_IDispatch && iid != vanto::DIID__IScannerEvents)
            return com::E_NOINTERFACE;
        *object = static_cast<com::IDispatch*>(this);
        return com::S_OK;
    }
    // The counts are constants because the sink is a local of RunCommands and must not delete
    // itself on a last Release.
    std::uint32_t AddRef() override { return 2; }  // lives for the whole run
    std::uint32_t Release() override { return 1; }
    com::HRESULT Invoke(com::DISPID dispid, std::span<const com::Variant> args, com::Variant*) override {
        const char* name = dispid >= 1 && dispid <= 7 ? kEventNames[dispid] : "?";
        // The branches below all look at the first argument, so an event without one is refused
        // here. The type of that argument, not the dispid, decides how it is printed.
        if (args.empty()) return com::E_INVALIDARG;
        if (const auto* v = args[0].If<std::int32_t>()) {
            if (dispid == kError) {
                std::printf("event Error %s\n", vanto::status::DescribeStatus(*v).c_str());
                // Raised after the line is printed, so a wait that ends on this count finds the
                // reason already written.
                ++errors;
            } else if (dispid == kStateChange) {
                std::printf("event StateChange %s\n", vanto::DescribeReaderState(*v).c_str());
            } else {
                std::printf("event %s %d\n", name, *v);
            }
        }
        if (const auto* v = args[0].If<Bstr>()) std::printf("event %s %s\n", name, v->Str().c_str());
        // A 64-bit value carries the address of an image block. The sink owns the block from here
        // on: it prints the size and frees it, so nothing may keep the pointer beyond this call.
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
    // Stays -1 if get_State writes nothing.
    std::int32_t state = -1;
    scanner.get_State(&state);
    return state;
}

// Waits for `state`; false when the limit passes or the reader reports an
// error first (the run stops there instead of waiting in silence).
bool WaitFor(vanto::IScanner& scanner, const PrintingSink& sink, std::int32_t state, int errorsBefore) {
    // The steady clock keeps the limit right when the system time is changed during a long erase.
    const auto end = std::chrono::steady_clock::now() + kCommandLimit;
    // The state is tested before the error count, so a command that has reached its goal counts as
    // done even if an error was reported on the way.
    while (State(scanner) != state) {
        if (sink.errors > errorsBefore) return false;
        if (std::chrono::steady_clock::now() > end) {
            std::printf("gave up waiting for state %s\n", vanto::DescribeReaderState(state).c_str());
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// "X,Y,W,H,DPI" of a scan, each a whole number; nothing when malformed.
std::optional<std::vector<long>> ScanArea(const std::string& text) {
    std::vector<long> values;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t comma = text.find(',', pos);
        // At the last part comma is npos; the length is then far too large and substr cuts it at
        // the end of the text. An empty part, as in "1,,3" or after a trailing comma, is refused
        // by ParseInteger.
        const auto value = toolcli::ParseInteger(text.substr(pos, comma - pos), 0, 100000);
        if (!value) return std::nullopt;
        values.push_back(*value);
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    if (values.size() != 5) return std::nullopt;
    return values;
}

// Checks a command before anything runs; the reason when it is refused.
std::optional<std::string> ParseCommand(const std::string& text, Command& command) {
    const std::size_t equals = text.find('=');
    command.text = text;
    // Without an equals sign the length is npos and the whole text becomes the name.
    command.name = text.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : text.substr(equals + 1);
    // Kept apart from value because "open" and "open=" both have an empty value, yet only the
    // first is accepted.
    const bool hasValue = equals != std::string::npos;
    if (command.name == "scan") {
        // The default takes the same path as typed text, so Run gets five numbers either way.
        const auto area = ScanArea(hasValue ? value : "95,32,2830,2000,150");
        if (!area) return "a scan area is X,Y,W,H,DPI, five whole numbers";
        command.values = *area;
        return std::nullopt;
    }
    if (command.name == "erase") {
        // No value leaves command.values empty, which tells Run to keep the erase time the reader
        // has.
        if (!hasValue) return std::nullopt;
        const auto ms = toolcli::ParseInteger(value, 0, kMaxEraseMs);
        if (!ms) return "the erase time is a whole number of milliseconds, 0 to 1800000";
        command.values = {*ms};
        return std::nullopt;
    }
    for (const char* plain : {"open", "spin", "carousel", "park", "stop", "close"})
        if (command.name == plain) return hasValue ? std::optional<std::string>("takes no value") : std::nullopt;
    return "unknown command (open, spin, carousel, scan, erase, park, stop, close)";
}

// Reads the whole command line before anything is sent to the reader, so a mistake in the last
// command stops the run before the first. Options may stand between commands and apply to all of
// them; commands keep their order.
int ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--emulated") {
            o.emulated = true;
        } else if (arg.rfind("--stub=", 0) == 0) {
            const auto on = toolcli::ParseInteger(arg.substr(7), 0, 1);
            if (!on) return toolcli::BadArgument(kProgram, arg, "the simulation switch is 0 or 1");
            o.stub = *on == 1;
        } else if (arg.rfind("--images=", 0) == 0 && arg.size() > 9) {
            // The prefix "--images=" is nine characters long. Without a folder after it the
            // argument falls through to the next branch and is refused as an unknown option.
            o.images = arg.substr(9);
        } else if (arg.rfind("-", 0) == 0) {
            return toolcli::BadArgument(kProgram, arg, "unknown option");
        } else {
            Command command;
            if (const auto why = ParseCommand(arg, command)) return toolcli::BadArgument(kProgram, arg, *why);
            o.commands.push_back(std::move(command));
        }
    }
    if (o.commands.empty()) return toolcli::BadArgument(kProgram, "COMMAND", "no command given");
    return toolcli::kSuccess;
}

// Runs one command and waits for the state it leads to; false stops the run.
bool Run(vanto::IScanner& scanner, const PrintingSink& sink, const Command& command) {
    const std::string& name = command.name;
    // Read before the command is sent, so an error that arrives while the call is still running
    // counts against this command.
    const int errorsBefore = sink.errors;
    std::int32_t status = 0, type = 0;
    // -1 means there is no state to wait for; carousel leaves it so and has its own wait below.
    std::int32_t target = -1;
    if (name == "open") scanner.Open(&status), target = vanto::kReady;
    else if (name == "spin") scanner.Spin(&status), target = vanto::kSpinning;
    else if (name == "carousel") scanner.Carousel(&type, &status), std::printf("carousel type %d\n", type);
    else if (name == "park") scanner.Park(&status), target = vanto::kReady;
    else if (name == "stop") scanner.Stop(&status), target = vanto::kReady;
    else if (name == "close") scanner.Close(&status), target = vanto::kDisconnected;
    else if (name == "erase") {
        // The time has to be set before Erase starts. For erase=2000 the reader gets 2000 ms
        // first, and if it refuses them no Erase is sent.
        if (!command.values.empty() && scanner.put_EraseTime(static_cast<std::int32_t>(command.values[0])) != com::S_OK) {
            std::printf("%s -> erase time refused in state %s\n", command.text.c_str(),
                        vanto::DescribeReaderState(State(scanner)).c_str());
            return false;
        }
        scanner.Erase(&status), target = vanto::kSpinning;
        // Erase starts and ends in the spinning state. Waiting for kSpinning alone could succeed
        // at once, before the erase has begun, so the wait first looks for kErasing. The scan
        // below does the same with kScanning.
        if (status == 0 && !WaitFor(scanner, sink, vanto::kErasing, errorsBefore)) return false;
    } else if (name == "scan") {
        const auto& a = command.values;
        scanner.Scan(a[0], a[1], a[2], a[3], a[4], &status), target = vanto::kSpinning;
        if (status == 0 && !WaitFor(scanner, sink, vanto::kScanning, errorsBefore)) return false;
    }
    std::printf("%s -> status %s\n", command.text.c_str(), vanto::status::DescribeStatus(status).c_str());
    if (status != 0) {
        std::printf("  reader state %s\n", vanto::DescribeReaderState(State(scanner)).c_str());
        return false;
    }
    if (name == "carousel") {
        // This wait is for a state to end, not for one to be reached: whatever follows the
        // detection is accepted as long as no new error was counted.
        while (State(scanner) == vanto::kCarouselDetection && sink.errors == errorsBefore)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return sink.errors == errorsBefore;
    }
    return target < 0 || WaitFor(scanner, sink, target, errorsBefore);
}

// Sets up the device server, the optional emulated reader and the event sink, then runs the
// commands until one fails. The steps depend on each other: the class must be registered before it
// can be created, and the reader, the image folder and the sink must be in place before the first
// command.
int RunCommands(const Options& o) {
    // Written before the library is loaded, so the switch is in place whenever the server reads
    // it. The value is four bytes with the flag in the first.
    if (o.stub) {
        const std::uint8_t on = *o.stub ? 1 : 0;
        platform::registry::Registry::Open(platform::registry::Hive::CurrentUser)
            .SetBinary("Software\\NORVIK\\VantorSTUB", "boolSTUB", {on, 0, 0, 0});
    }
    platform::SharedLibrary server;
    com::HRESULT (*registerServer)() = nullptr;
    // The address of a function in this program tells OpenBeside which folder to look in.
    if (!server.OpenBeside(reinterpret_cast<const void*>(&RunCommands), "libVanto.so") ||
        !server.Bind(registerServer, "DllRegisterServer") || registerServer() != com::S_OK)
        return toolcli::Fail(kProgram, "cannot register libVanto.so: " + server.Error());
    com::ComPtr<vanto::IScanner> scanner;
    if (const auto hr = com::CoCreateInstance(vanto::kScannerVersionIndependentProgId, nullptr, com::CLSCTX_ALL,
                                              vanto::IID_IScanner, scanner.PutVoid());
        com::FAILED(hr)) {
        char text[64];
        std::snprintf(text, sizeof text, "CoCreateInstance failed: 0x%08X", static_cast<unsigned>(hr));
        return toolcli::Fail(kProgram, text);
    }
    emulated_reader::EmulatedKit kit;
    if (o.emulated) {
        kit.Plug(std::make_shared<emulated_reader::EmulatedReader>());
        com::ComPtr<vanto::IScannerKitSelect> select;
        if (scanner.As(vanto::IID_IScannerKitSelect, select) != com::S_OK || select->UseKit(&kit) != com::S_OK)
            return toolcli::Fail(kProgram, "the device server took no emulated reader");
    }
    if (!o.images.empty() && (scanner->put_ImageDirectory(Bstr(o.images)) != com::S_OK || scanner->put_ImageMode(3) != com::S_OK))
        return toolcli::Fail(kProgram, o.images + ": the device server cannot write its images there");
    // Connected before the first command, so the events of opening the reader are printed and
    // counted too.
    PrintingSink sink;
    com::ComPtr<com::IConnectionPointContainer> container;
    com::ComPtr<com::IConnectionPoint> point;
    std::uint32_t cookie = 0;
    if (scanner.As(com::IID_IConnectionPointContainer, container) != com::S_OK ||
        container->FindConnectionPoint(vanto::DIID__IScannerEvents, point.Put()) != com::S_OK ||
        point->Advise(&sink, &cookie) != com::S_OK)
        return toolcli::Fail(kProgram, "cannot receive the device server's events");
    int rc = toolcli::kSuccess;
    for (const Command& command : o.commands) {
        if (!Run(*scanner, sink, command)) {
            rc = toolcli::kFailure;
            break;
        }
    }
    std::int32_t status = 0;
    // Reached after a failure as well, so the reader is closed even when the commands did not do
    // it. The sink is still connected and prints the closing events. The error count is read
    // afresh, or the error that ended the run would end this wait too. The exit code stays as it
    // was.
    if (State(*scanner) != vanto::kDisconnected) scanner->Close(&status), WaitFor(*scanner, sink, vanto::kDisconnected, sink.errors);
    // The sink is a local and its reference count keeps nothing alive, so it must be disconnected
    // before it goes out of scope.
    point->Unadvise(cookie);
    // Locals are destroyed in reverse order, so without this the scanner pointer would outlive the
    // kit declared after it. The container and the connection point come after the kit and let go
    // before it anyway.
    scanner.Reset();  // the control stops its threads before the kit goes
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // events and results interleave in order
    // Parsing happens inside the body, so a bad argument, a failed command and an exception all
    // leave through Run as an exit code.
    return toolcli::Run(kProgram, argc, argv, [&] {
        Options options;
        if (const int rc = ParseOptions(argc, argv, options); rc != toolcli::kSuccess) return rc;
        return RunCommands(options);
    });
}
