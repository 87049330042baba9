// ks-client: registers libVanto.so and libKSController.so (beside this
// program), creates "KSController.KSCtrl" through the class registry,
// advises a sink that prints every controller event with its names, unlocks
// the interface and runs the commands given on the command line in order,
// pumping the controller's events on this thread. Every command is checked
// before the first one runs.

#include "deskstation/DeskStation.h"
#include "emulated_reader/EmulatedKit.h"
#include "kscli/ControllerClient.h"
#include "ksctrl/CodeNames.h"
#include "ksctrl/IKSCtrl.h"
#include "ksctrl/IKSCtrlHost.h"
#include "platform/Registry.h"
#include "platform/SharedLibrary.h"
#include "platform/com/ClassRegistry.h"
#include "toolcli/CommandLine.h"
#include "vanto/DeviceStatus.h"
#include "vanto/IScanner.h"
#include "vanto/IScannerKitSelect.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace com = platform::com;
using ksctrl::Bstr;

namespace {

// Drives a scanner controller from the command line and reports what it returns and what it
// signals. ParseOptions turns the whole argument list into an Options value before RunCommands
// touches the registry, the libraries or the controller. RunCommands then builds the session in a
// fixed order: simulation switch, widget application, libraries, controller, emulated reader,
// event sink, folders, access code. Client runs the commands one by one, and the first result
// other than kSuccess ends the run and becomes the exit status. PrintingSink is the link between
// events and commands: the controller calls it while messages are pumped, and Client::Scan polls
// the state it leaves behind.
const toolcli::Program kProgram{
    "ks-client",
    "ks-client [--emulated] [--stub=0|1] [--exams=FOLDER] [--storage=FOLDER] --code=ACCESSCODE COMMAND...\n"
    "  COMMAND: connect | ready | exams | scan=EXAM[@DPI] | watch[=SECONDS] | maintenance | disconnect\n"
    "  connect      ConnectToReader (the controller's start-up; the reader's version texts)\n"
    "  ready        ReaderReady\n"
    "  exams        the enabled exams of the exam file in the exams folder\n"
    "  scan=EXAM    a scan of that exam at DPI (150, the default, 300 or 600), after connect;\n"
    "               an exam the exam file does not enable is refused before the reader turns\n"
    "  watch        pumps the controller's events for SECONDS (default 2)\n"
    "  maintenance  the controller's \"Reader Maintenance\" dialog, after connect (needs a display)\n"
    "  disconnect   DisconnectFromReader\n"
    "  --code       the station's full- or limited-access code (HKLM SOFTWARE\\Norvik\\KSController,\n"
    "               set by ks-setup); never printed\n"
    "  --emulated   an in-process emulated reader instead of a USB reader\n"
    "  --stub=1     the device server's own simulation (switch \"boolSTUB\", stays set)\n"
    "  --exams      the folder holding \"Tessaro.exm\" (build/bin/exam-file writes one)\n"
    "  --storage    the folder of the scans' temporary and raw data files\n"
    "  Example: ks-client --emulated --code=CODE --exams=out/exams connect scan=CANINE_THORAX_DV disconnect"};

// The longest a scan may take, counted from the return of the controller's Scan call; without it a
// reader that never reports an end would keep the program waiting forever.
constexpr auto kScanLimit = std::chrono::seconds(120);
const char* const kCommands = "connect, ready, exams, scan=EXAM[@DPI], watch[=SECONDS], maintenance, disconnect";

// One parsed command. exam and dpi have a meaning only for scan, and seconds only for watch; the
// defaults stand when the argument leaves the value out.
struct Command {
    std::string text;  // as typed
    std::string name;
    std::string exam;
    int dpi = 150;
    double seconds = 2.0;
};

struct Options {
    bool emulated = false;
    // Three states: without the option the stored switch is left as it is, while --stub=0 and
    // --stub=1 both write it.
    std::optional<bool> stub;
    std::string code, examsFolder, storageFolder;
    std::vector<Command> commands;
};

// Prints the events as they arrive, with the names of their numbers, and
// remembers how a scan ended and the first reader error.
class PrintingSink final : public ksctrl::EventSink {
public:
    std::int32_t lastScanState = ksctrl::SCAN_UNKNOWN;
    // Set once and then kept, so later errors are printed but do not replace the first one. An
    // error with an empty message counts too, because the optional then holds an empty string.
    std::optional<std::string> readerError;
    // The controller reports every disconnection as a lost connection; the
    // one asked for with disconnect is none.
    bool disconnecting = false;

    // Expects the event's number in the first argument and its text in the last. An event with
    // only a number therefore has no text and gets an empty message, and one whose first argument
    // is no 32-bit integer is ignored. Success is returned in either case.
    com::HRESULT Invoke(com::DISPID dispid, std::span<const com::Variant> args, com::Variant*) override {
        const auto* number = args.empty() ? nullptr : args[0].If<std::int32_t>();
        const auto* text = args.empty() ? nullptr : args.back().If<Bstr>();
        const std::string message = text ? text->Str() : "";
        if (!number) return com::S_OK;
        if (dispid == ksctrl::kDispidOnScan) {
            lastScanState = *number;
            const auto* percent = args.size() > 1 ? args[1].If<std::int32_t>() : nullptr;
            std::printf("event OnScan %s %d%% \"%s\"\n", ksctrl::ScanStateName(*number), percent ? *percent : 0,
                        message.c_str());
        } else if (dispid == ksctrl::kDispidOnNotify && *number == ksctrl::STATUS_WARNING_CONNECTION && disconnecting) {
            // This case has to be tested before the general OnNotify one below, which would print
            // the controller's lost-connection text for a disconnect the user asked for.
            std::printf("event OnNotify %s (disconnected as asked)\n", ksctrl::NotifyStatusName(*number));
        } else if (dispid == ksctrl::kDispidOnNotify) {
            std::printf("event OnNotify %s \"%s\"\n", ksctrl::NotifyStatusName(*number), message.c_str());
            const bool error = *number == ksctrl::STATUS_ERROR || *number == ksctrl::STATUS_ERROR_INIT;
            if (error && !readerError) readerError = message;
            // Only the two error states are searched for a number at the end of the message; a
            // number in a plain information text is not taken for a reader status.
            if (const auto code = error ? kscli::TrailingNumber(message) : std::nullopt)
                std::printf("  reader error %s\n", vanto::status::DescribeStatus(*code).c_str());
        } else if (dispid == ksctrl::kDispidOnErase) {
            std::printf("event OnErase %s\n", ksctrl::EraseStateName(*number));
        }
        return com::S_OK;
    }

};

// Fills c from one argument and returns nothing when it is well formed, otherwise the reason for
// refusing it. The split is at the first equals sign, so "scan=CHEST@300" gives the name "scan"
// and the value "CHEST@300", which is split again at the @ into exam "CHEST" and 300 dpi.
std::optional<std::string> ParseCommand(const std::string& text, Command& c) {
    const std::size_t equals = text.find('=');
    c.text = text;
    c.name = text.substr(0, equals);
    const bool hasValue = equals != std::string::npos;
    const std::string value = hasValue ? text.substr(equals + 1) : "";
    if (c.name == "scan") {
        const std::size_t at = value.find('@');
        c.exam = value.substr(0, at);
        // Catches "scan", "scan=" and "scan=@300" alike, since all three leave the exam name
        // empty.
        if (c.exam.empty()) return std::string("scan needs an exam name: scan=EXAM[@DPI]");
        if (at != std::string::npos) {
            // Only the form is checked here: 200 passes and goes on to SetScanParam unchanged. The
            // upper bound keeps the value well within an int for the cast below.
            const auto dpi = toolcli::ParseInteger(value.substr(at + 1), 1, 100000);
            if (!dpi) return std::string("the resolution after @ is a whole number of dots per inch (150, 300, 600)");
            c.dpi = static_cast<int>(*dpi);
        }
        return std::nullopt;
    }
    if (c.name == "watch") {
        // A bare "watch" keeps the default of 2 seconds set in Command.
        if (!hasValue) return std::nullopt;
        const auto seconds = toolcli::ParseNumber(value, 0, 3600);
        if (!seconds) return std::string("watch takes a number of seconds, 0 to 3600");
        c.seconds = *seconds;
        return std::nullopt;
    }
    // These commands stand alone: "connect" is accepted and "connect=1" is refused. A new command
    // needs an entry here, in the help texts and in Client::Run.
    for (const char* plain : {"connect", "ready", "exams", "maintenance", "disconnect"})
        if (c.name == plain) return hasValue ? std::optional<std::string>("takes no value") : std::nullopt;
    return "unknown command (" + std::string(kCommands) + ")";
}

// Returns kSuccess with o filled, or the status of the first bad argument. Options may stand
// before, between or after the commands, since nothing runs until all are read; the commands keep
// their order.
int ParseOptions(int argc, char** argv, Options& o) {
    // Follows the connection as the commands would change it, without a controller. "connect
    // disconnect scan=X" is refused because the disconnect clears it again.
    bool connected = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Returns what follows the prefix, or nothing if the argument does not start with it.
        // "--code=" yields an empty string, which is still a match, and the check after the loop
        // then treats it as a missing code.
        auto valueOf = [&](const char* prefix) -> std::optional<std::string> {
            const std::string p(prefix);
            if (arg.rfind(p, 0) != 0) return std::nullopt;
            return arg.substr(p.size());
        };
        if (arg == "--emulated") {
            o.emulated = true;
        } else if (const auto stub = valueOf("--stub=")) {
            const auto on = toolcli::ParseInteger(*stub, 0, 1);
            if (!on) return toolcli::BadArgument(kProgram, arg, "the simulation switch is 0 or 1");
            o.stub = *on == 1;
        } else if (const auto code = valueOf("--code=")) {
            o.code = *code;
        } else if (const auto folder = valueOf("--exams=")) {
            o.examsFolder = *folder;
        } else if (const auto storage = valueOf("--storage=")) {
            o.storageFolder = *storage;
        } else if (arg.rfind("-", 0) == 0) {
            // Reached by a known option in the wrong form too, such as "--code" without its equals
            // sign, so that it is not mistaken for a command.
            return toolcli::BadArgument(kProgram, arg, "unknown option");
        } else {
            Command command;
            if (const auto why = ParseCommand(arg, command)) return toolcli::BadArgument(kProgram, arg, *why);
            // The controller has its dialogs and a session only after its
            // start-up; before it both would do nothing.
            if ((command.name == "maintenance" || command.name == "scan") && !connected)
                return toolcli::BadArgument(kProgram, arg, "needs a connect before it");
            if (command.name == "connect") connected = true;
            if (command.name == "disconnect") connected = false;
            o.commands.push_back(std::move(command));
        }
    }
    if (o.commands.empty()) return toolcli::BadArgument(kProgram, "COMMAND", "no command given");
    if (o.code.empty()) return toolcli::BadArgument(kProgram, "--code", "missing (the controller stays locked without it)");
    return toolcli::kSuccess;
}

// Looks through the whole list in advance, because the application object has to exist before the
// libraries are loaded and not just when the dialog opens.
bool NeedsWidgets(const Options& o) {
    for (const Command& c : o.commands)
        if (c.name == "maintenance") return true;
    return false;
}

class Client {
public:
    // Keeps references and owns nothing: the controller, its host interface and the sink must
    // outlive the client.
    Client(ksctrl::IKSCtrl& ctrl, ksctrl::IKSCtrlHost& host, PrintingSink& sink) : ctrl_(ctrl), host_(host), sink_(sink) {}

    // kSuccess, or the exit status that ends the run.
    int Run(const Command& c) {
        // Both results start as success, so a command that sets neither of them, such as watch,
        // succeeds.
        std::int32_t rc = 0;
        com::HRESULT hr = com::S_OK;
        if (c.name == "connect") {
            hr = ctrl_.ConnectToReader(&rc);
            Bstr sbc, iph, sn;
            ctrl_.get_SBCVersion(&sbc), ctrl_.get_IPHVersion(&iph), ctrl_.get_ReaderSN(&sn);
            std::printf("ConnectToReader -> 0x%08X, %s\n  %s\n  %s\n  reader %s\n", static_cast<unsigned>(hr),
                        ksctrl::rtn::DescribeReturnCode(rc).c_str(), sbc.Str().c_str(), iph.Str().c_str(),
                        sn.Str().c_str());
        } else if (c.name == "ready") {
            hr = ctrl_.ReaderReady(&rc);
            std::printf("ReaderReady -> 0x%08X, %s\n", static_cast<unsigned>(hr), ksctrl::rtn::DescribeReturnCode(rc).c_str());
        } else if (c.name == "exams") {
            const kscli::ExamList exams = kscli::ExamNames(ctrl_);
            if (exams.problem) return toolcli::Fail(kProgram, *exams.problem);
            for (const std::string& name : exams.names) std::printf("%s\n", name.c_str());
        } else if (c.name == "scan") {
            return Scan(c);
        } else if (c.name == "watch") {
            Pump(std::chrono::duration<double>(c.seconds));
        } else if (c.name == "maintenance") {
            hr = ctrl_.DoMaintenance();
            std::printf("DoMaintenance -> 0x%08X\n", static_cast<unsigned>(hr));
        } else if (c.name == "disconnect") {
            // The flag covers this call alone. A lost connection signalled before or after it is
            // printed with its own text.
            sink_.disconnecting = true;
            hr = ctrl_.DisconnectFromReader();
            sink_.disconnecting = false;
            std::printf("DisconnectFromReader -> 0x%08X\n", static_cast<unsigned>(hr));
        }
        // Two results have to agree: the call itself must succeed and the controller's return code
        // must be 0. A call that returns S_OK with a code such as -9 is a failure and ends the
        // run.
        return com::SUCCEEDED(hr) && rc == 0 ? toolcli::kSuccess : toolcli::kFailure;
    }

private:
    void Pump(std::chrono::duration<double> span) {
        // Events reach the sink while PumpMessages runs, so the time is spent there and not in a
        // sleep. The deadline is tested between calls; "watch=0" pumps nothing.
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) host_.PumpMessages(50, nullptr);
    }

    // The exam is checked against the exam file before the reader turns; the
    // scan ends with its image, its failure or the reader's first error.
    int Scan(const Command& c) {
        const kscli::ExamList exams = kscli::ExamNames(ctrl_);
        if (exams.problem) return toolcli::Fail(kProgram, *exams.problem);
        if (const auto why = kscli::RefuseUnknownExam(exams.names, c.exam))
            return toolcli::BadArgument(kProgram, c.exam, *why);
        ctrl_.SetScanParam(Bstr("ks-client"), Bstr(c.exam), c.dpi, 0, 0);
        std::printf("Scan of \"%s\" at %d dpi\n", c.exam.c_str(), c.dpi);
        // Cleared before the scan starts; otherwise the SCAN_FINISHED of an earlier scan in the
        // same run would end the wait below at once.
        sink_.lastScanState = ksctrl::SCAN_UNKNOWN;
        ctrl_.Scan();
        const auto end = std::chrono::steady_clock::now() + kScanLimit;
        // Four things end the wait: a finished scan, a failed one, a reader error or the time
        // limit. The first three are seen only because pumping lets the sink record them.
        while (sink_.lastScanState != ksctrl::SCAN_FINISHED && sink_.lastScanState != ksctrl::SCAN_FAILED &&
               !sink_.readerError && std::chrono::steady_clock::now() < end)
            host_.PumpMessages(50, nullptr);
        // A finished scan wins over an error: if both arrive within one PumpMessages call, the
        // image is still fetched.
        if (sink_.lastScanState != ksctrl::SCAN_FINISHED) {
            std::printf("no image: %s\n", sink_.readerError ? sink_.readerError->c_str()
                                          : sink_.lastScanState == ksctrl::SCAN_FAILED ? "the scan failed"
                                                                                        : "no end of the scan in time");
            return toolcli::kFailure;
        }
        com::Variant attributes, pixels;
        if (ctrl_.GetScannedData(&attributes, &pixels) != com::S_OK) return toolcli::Fail(kProgram, "GetScannedData failed");
        const auto* p = pixels.If<com::SafeArray<std::uint8_t>>();
        // The array counts bytes and a sample takes two of them, so 2000 bytes are reported as
        // 1000 samples.
        std::printf("image of %zu samples\n", p ? p->Count() / 2 : 0);
        return toolcli::kSuccess;
    }

    ksctrl::IKSCtrl& ctrl_;
    ksctrl::IKSCtrlHost& host_;
    PrintingSink& sink_;
};

int RunCommands(int argc, char** argv, const Options& o) {
    if (o.stub) {
        // Written before the controller is created. The value is four bytes long with the switch
        // in the first.
        const std::uint8_t on = *o.stub ? 1 : 0;
        platform::registry::Registry::Open(platform::registry::Hive::CurrentUser)
            .SetBinary("Software\\NORVIK\\VantorSTUB", "boolSTUB", {on, 0, 0, 0});
    }
    // The maintenance dialog is a widget: it needs a widget application on
    // this thread, which then also runs the controller's events.
    std::unique_ptr<QApplication> application;
    // QApplication keeps a reference to argc, which is this function's own parameter and so
    // outlives it. Without a maintenance command none is created, and the other commands need no
    // display.
    if (NeedsWidgets(o)) application = std::make_unique<QApplication>(argc, argv);
    platform::SharedLibrary vanto, controller;
    // Has to come before CoCreateInstance, which finds the controller through this registration.
    // Both libraries are declared outside the inner block, so they are destroyed after the
    // interfaces obtained from them.
    if (!deskstation::RegisterDeliverables(vanto, controller))
        return toolcli::Fail(kProgram, "cannot register libVanto.so and libKSController.so from beside the program: " +
                                           vanto.Error() + controller.Error());

    emulated_reader::EmulatedKit kit;  // outlives the controller and its device
    // Declared before the inner block because the controller holds a pointer to it from Advise on.
    PrintingSink sink;
    int rc = toolcli::kSuccess;
    {
        // The block releases every interface pointer at its end, on the early returns too, while
        // the sink, the kit and the libraries still exist.
        com::ComPtr<ksctrl::IKSCtrl> ctrl;
        com::ComPtr<ksctrl::IKSCtrlHost> host;
        if (const auto hr = com::CoCreateInstance(ksctrl::kKSCtrlVersionIndependentProgId, nullptr, com::CLSCTX_ALL,
                                                  ksctrl::IID_IKSCtrl, ctrl.PutVoid());
            com::FAILED(hr) || ctrl.As(ksctrl::IID_IKSCtrlHost, host) != com::S_OK)
            return toolcli::Fail(kProgram, "the controller could not be created");
        if (o.emulated) {
            // Device family 2, which the controller selects, matches the second vendor id.
            kit.Plug(std::make_shared<emulated_reader::EmulatedReader>(), emulated_reader::kReaderSecondVendorId);
            com::ComPtr<vanto::IScanner> device;
            com::ComPtr<vanto::IScannerKitSelect> select;
            // The kit is handed over before any command runs, so that connect already meets the
            // emulated reader. UseKit gets a plain address, which is why the kit has to live
            // longer than the device.
            if (host->GetDevice(device.Put()) != com::S_OK || device.As(vanto::IID_IScannerKitSelect, select) != com::S_OK ||
                select->UseKit(&kit) != com::S_OK)
                return toolcli::Fail(kProgram, "the controller took no emulated reader");
        }
        com::ComPtr<com::IConnectionPointContainer> container;
        com::ComPtr<com::IConnectionPoint> point;
        std::uint32_t cookie = 0;
        // Subscribed before the interface is unlocked and before the first command, so events
        // raised by either find the sink in place.
        if (ctrl.As(com::IID_IConnectionPointContainer, container) != com::S_OK ||
            container->FindConnectionPoint(ksctrl::DIID__IKSCtrlEvents, point.Put()) != com::S_OK ||
            point->Advise(&sink, &cookie) != com::S_OK)
            return toolcli::Fail(kProgram, "cannot receive the controller's events");
        if (!o.examsFolder.empty()) ctrl->put_ExamsFolder(Bstr(o.examsFolder));
        if (!o.storageFolder.empty()) ctrl->put_StorageFolder(Bstr(o.storageFolder));
        std::int32_t unlocked = 0;
        ctrl->EnableInterface(Bstr(o.code), &unlocked);  // the code is never printed
        std::printf("EnableInterface -> %s\n", ksctrl::rtn::DescribeReturnCode(unlocked).c_str());
        // A refused code does not return here: it makes the loop below stop before its first
        // command, and Unadvise is still reached.
        if (unlocked != 0) rc = toolcli::kFailure;
        Client client(*ctrl, *host, sink);
        for (const Command& command : o.commands) {
            // Nothing after a failure is run, not even a disconnect: in "connect scan=X
            // disconnect" a failed scan leaves the last command out.
            if (rc != toolcli::kSuccess) break;
            rc = client.Run(command);
        }
        point->Unadvise(cookie);
    }
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before the first output. Each line then appears as soon as it is complete, even
    // when the output goes to a pipe or a file, so events can be followed while a scan is running.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return toolcli::Run(kProgram, argc, argv, [&] {
        Options options;
        // A mistake anywhere on the command line ends the program here, before the simulation
        // switch is written or a library loaded.
        if (const int rc = ParseOptions(argc, argv, options); rc != toolcli::kSuccess) return rc;
        return RunCommands(argc, argv, options);
    });
}
