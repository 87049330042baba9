// desk-demo: one scan through the whole acquisition chain on a desk. The
// emulated reader (in process, over the device server's USB kit interface)
// holds a 14 × 17 in plate with a phantom chest; the controller, unlocked by
// its own settings in a private registry, scans an exam of an exam file,
// processes the plate with the three image libraries and records the scan
// in a fresh SQLite acquisition database. Everything lands in the output
// folder (deskstation/OutputFolder.h says which folders it takes):
//
//   scan.tif          the processed image, upright by its exam's turn
//   attributes.txt    the attribute block, one record per line
//   database.txt      the Scans and Scanners rows
//   registry/, data/, storage/, exams/, module/, logs/   the private set-up

#include "DemoOutput.h"

#include "acq/acqdata/CAcquisitionSchema.h"
#include "datasource/CDataSource.h"
#include "deskstation/DeskStation.h"
#include "deskstation/OutputFolder.h"
#include "dicomutil/ScannedImageAttributes.h"
#include "emulated_reader/EmulatedKit.h"
#include "greytiff/GreyTiff.h"
#include "kscli/ControllerClient.h"
#include "ksctrl/CodeNames.h"
#include "ksctrl/IKSCtrl.h"
#include "ksctrl/IKSCtrlHost.h"
#include "platform/Folders.h"
#include "platform/Registry.h"
#include "platform/SharedLibrary.h"
#include "toolcli/CommandLine.h"
#include "vanto/DeviceStatus.h"


#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace com = platform::com;
namespace fs = std::filesystem;
namespace reg = platform::registry;
using ksctrl::Bstr;

namespace {

const toolcli::Program kProgram{
    "desk-demo",
    "desk-demo --out DIR --exams CSV --exam-tool PATH [--exam NAME] [--dpi N]\n"
    "  --out DIR        a new or empty folder, or one an earlier run made (only what a\n"
    "                   run writes is cleared; any other folder is refused)\n"
    "  --exams CSV      the exam list (tools/desk-demo/exams.csv), turned into an exam\n"
    "                   file by --exam-tool (build/bin/exam-file)\n"
    "  --exam NAME      an enabled exam of that list (default CANINE_THORAX_DV)\n"
    "  --dpi N          150 (default), 300 or 600\n"
    "  Writes DIR/scan.tif (the processed image, upright), DIR/attributes.txt and\n"
    "  DIR/database.txt."};

// The carousel the emulated reader reports: a 14 × 17 in plate read along
// its long side, as a chest is taken.
constexpr int kDemoCarouselCode = deskstation::kChestPlateCarousel;
constexpr auto kScanLimit = std::chrono::seconds(120);
// What a run writes into its output folder.
constexpr std::initializer_list<const char*> kRunEntries = {
    "registry", "data", "storage", "exams", "module", "logs", "scan.tif", "attributes.txt", "database.txt"};

struct Options {
    fs::path out;
    fs::path examsCsv;
    fs::path examTool;
    std::string exam = "CANINE_THORAX_DV";
    int dpi = 150;
};

int ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string key = argv[i];
        if (key != "--out" && key != "--exams" && key != "--exam-tool" && key != "--exam" && key != "--dpi")
            return toolcli::BadArgument(kProgram, key, "unknown option");
        if (i + 1 >= argc) return toolcli::BadArgument(kProgram, key, "needs a value");
        const std::string value = argv[++i];
        if (key == "--out") o.out = value;
        else if (key == "--exams") o.examsCsv = value;
        else if (key == "--exam-tool") o.examTool = value;
        else if (key == "--exam") o.exam = value;
        else if (const auto dpi = toolcli::ParseInteger(value, 1, 100000)) o.dpi = static_cast<int>(*dpi);
        else return toolcli::BadArgument(kProgram, value, "--dpi is a whole number of dots per inch (150, 300, 600)");
    }
    const std::pair<const fs::path*, const char*> required[] = {
        {&o.out, "--out"}, {&o.examsCsv, "--exams"}, {&o.examTool, "--exam-tool"}};
    for (const auto& [value, name] : required)
        if (value->empty()) return toolcli::BadArgument(kProgram, name, "missing");
    return toolcli::kSuccess;
}

// Prints the scan events as they arrive and remembers how the scan ended
// and the first reader error.
class DemoSink final : public ksctrl::EventSink {
public:
    std::int32_t lastScanState = 0;
    std::optional<std::string> readerError;
    std::optional<long> readerErrorNumber;
    // The controller reports every disconnection as a lost connection; the
    // one the demo asks for is none.
    bool disconnecting = false;

    com::HRESULT Invoke(com::DISPID dispid, std::span<const com::Variant> args, com::Variant*) override {
        const auto* state = args.empty() ? nullptr : args[0].If<std::int32_t>();
        const auto* text = args.empty() ? nullptr : args.back().If<Bstr>();
        const std::string message = text ? text->Str() : "";
        if (dispid == ksctrl::kDispidOnScan && state && args.size() == 3) {
            lastScanState = *state;
            const auto* pct = args[1].If<std::int32_t>();
            std::printf("  %-16s %3d%%  %s\n", ksctrl::ScanStateName(*state), pct ? *pct : 0, message.c_str());
        } else if (dispid == ksctrl::kDispidOnNotify && state && *state == ksctrl::STATUS_WARNING_CONNECTION &&
                   disconnecting) {
            std::printf("  reader: disconnected\n");
        } else if (dispid == ksctrl::kDispidOnNotify && state) {
            const bool error = *state == ksctrl::STATUS_ERROR || *state == ksctrl::STATUS_ERROR_INIT;
            if (error && !readerError) {
                readerError = message;
                readerErrorNumber = kscli::TrailingNumber(message);
            }
            const auto number = error ? kscli::TrailingNumber(message) : std::nullopt;
            if (number) std::printf("  reader error: %s\n", vanto::status::DescribeStatus(*number).c_str());
            else std::printf("  reader: %s\n", message.c_str());
        }
        return com::S_OK;
    }
};

// Registry, secrets, database and exam file of a fresh desk set-up; the
// access code.
int PrepareDesk(const Options& o, std::string& code, std::string& connection) {
    if (const std::string problem = deskstation::PrepareOutputFolder(o.out, kProgram.name, kRunEntries); !problem.empty())
        return toolcli::BadArgument(kProgram, "--out", problem);
    for (const char* sub : {"data", "storage", "exams", "module", "logs"}) fs::create_directories(o.out / sub);
    const fs::path out = fs::absolute(o.out);
    // The controller's log is the desk's own, beside its data.
    setenv(platform::kLogFolderVariable, (out / "logs").c_str(), 1);
    deskstation::UsePrivateRegistry(out);
    datasource::UsePrivateOdbcInst(out / "data");
    datasource::CDataSource settings;
    std::string error;
    if (!acqdata::CreateOnFirstStart(settings, out / "data", error))
        return toolcli::Fail(kProgram, "cannot create the database: " + error);
    connection = settings.ConnectionString(out / "data");
    auto machine = reg::Registry::Open(reg::Hive::LocalMachine);
    // The desk's own secrets, as an installation sets them; the demo uses
    // only the access code.
    code = deskstation::WriteStationSecrets();
    settings.Save(machine, out / "data");  // the data source the controller records usage in
    reg::Registry::Open(reg::Hive::CurrentUser).SetBinary("Software\\NORVIK\\VantorSTUB", "boolSTUB", {0, 0, 0, 0});
    std::ofstream(out / "module/KSController.ini") << "[K-Series]\nEraseTime=120\n";
    if (!deskstation::WriteExamFile(o.examTool, o.examsCsv, out / "exams/Tessaro.exm"))
        return toolcli::Fail(kProgram, o.examTool.string() + " could not turn " + o.examsCsv.string() +
                                           " into an exam file (its message is above)");
    return toolcli::kSuccess;
}

// Until the scan finishes or fails, or the reader reports an error (the
// reader then waits for nothing the demo would send: stop at once).
bool PumpUntilScanEnds(ksctrl::IKSCtrlHost& host, DemoSink& sink) {
    const auto end = std::chrono::steady_clock::now() + kScanLimit;
    while (std::chrono::steady_clock::now() < end) {
        host.PumpMessages(50, nullptr);
        if (sink.lastScanState == ksctrl::SCAN_FINISHED || sink.lastScanState == ksctrl::SCAN_FAILED)
            return sink.lastScanState == ksctrl::SCAN_FINISHED;
        if (sink.readerError) return false;
    }
    std::printf("no end of the scan within %lld s\n", static_cast<long long>(kScanLimit.count()));
    return false;
}

struct Scanned {
    std::vector<std::uint8_t> attributes;
    std::vector<std::uint16_t> pixels;
};

bool Fetch(ksctrl::IKSCtrl& ctrl, Scanned& scanned) {
    com::Variant attributes, pixels;
    if (ctrl.GetScannedData(&attributes, &pixels) != com::S_OK) return false;
    const auto* a = attributes.If<com::SafeArray<std::uint8_t>>();
    const auto* p = pixels.If<com::SafeArray<std::uint8_t>>();
    if (!a || !p) return false;
    scanned.attributes.assign(a->Data().begin(), a->Data().end());
    scanned.pixels.resize(p->Count() / 2);
    std::memcpy(scanned.pixels.data(), p->Data().data(), scanned.pixels.size() * 2);
    return true;
}

std::uint16_t AttributeUS(const std::vector<std::uint8_t>& block, std::uint32_t tag) {
    return dicomutil::FindAttributeUS(block, tag).value_or(0);
}

// The exams the controller offers; the demo refuses any other name before
// the reader turns.
int CheckExam(ksctrl::IKSCtrl& ctrl, const std::string& exam) {
    const kscli::ExamList exams = kscli::ExamNames(ctrl);
    if (exams.problem) return toolcli::Fail(kProgram, *exams.problem);
    if (const auto why = kscli::RefuseUnknownExam(exams.names, exam)) return toolcli::BadArgument(kProgram, exam, *why);
    return toolcli::kSuccess;
}

void ExplainReaderError(const Options& o, const DemoSink& sink) {
    std::printf("stopped at the reader's error: %s\n", sink.readerError->c_str());
    if (sink.readerErrorNumber == vanto::status::kArgumentOutOfRange)
        std::printf("the reader scans at 150, 300 or 600 dpi (--dpi %d was given)\n", o.dpi);
}

int Scan(ksctrl::IKSCtrl& ctrl, ksctrl::IKSCtrlHost& host, DemoSink& sink, const Options& o, Scanned& scanned) {
    const fs::path out = fs::absolute(o.out);
    ctrl.put_StorageFolder(Bstr((out / "storage").string()));
    ctrl.put_ExamsFolder(Bstr((out / "exams").string()));
    if (const int rc = CheckExam(ctrl, o.exam); rc != toolcli::kSuccess) return rc;
    std::int32_t rc = 0;
    ctrl.ConnectToReader(&rc);
    Bstr serial;
    ctrl.get_ReaderSN(&serial);
    std::printf("ConnectToReader -> %d (reader %s)\n", rc, serial.Str().c_str());
    if (rc != 0) return toolcli::kFailure;
    host.PumpMessages(200, nullptr);
    ctrl.ReaderReady(&rc);
    ctrl.SetLaser(50);
    ctrl.SetScanParam(Bstr("demo"), Bstr(o.exam), o.dpi, 0, 0);
    std::printf("Scan of \"%s\" at %d dpi (ReaderReady %d)\n", o.exam.c_str(), o.dpi, rc);
    ctrl.Scan();
    const bool finished = PumpUntilScanEnds(host, sink);
    const bool fetched = finished && Fetch(ctrl, scanned);
    if (sink.readerError) ExplainReaderError(o, sink);
    else host.PumpMessages(500, nullptr);  // the reader stops and erases; its events are printed
    sink.disconnecting = true;
    ctrl.DisconnectFromReader();
    return fetched ? toolcli::kSuccess : toolcli::kFailure;
}

int WriteResults(const Options& o, const Scanned& scanned, const std::string& connection) {
    const int rows = AttributeUS(scanned.attributes, dicomutil::tag::Rows);
    const int columns = AttributeUS(scanned.attributes, dicomutil::tag::Columns);
    const auto [lo, hi] = std::minmax_element(scanned.pixels.begin(), scanned.pixels.end());
    std::printf("image %d x %d (columns x rows), values %u to %u\n", columns, rows, lo == scanned.pixels.end() ? 0 : *lo,
                hi == scanned.pixels.end() ? 0 : *hi);
    if (static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns) != scanned.pixels.size())
        return toolcli::Fail(kProgram, "the image's size does not match its attributes");
    // The reader reads the plate along its long side; the exam's upright
    // turn has already stood the chest up as a radiographer looks at it.
    if (!greytiff::WriteGreyTiff(o.out / "scan.tif", scanned.pixels, columns, rows, greytiff::Samples::Display12,
                                 "KSController scan, 12-bit values stretched to 16 bits, upright by its exam"))
        return toolcli::Fail(kProgram, (o.out / "scan.tif").string() + ": cannot be written");
    std::ofstream(o.out / "attributes.txt") << deskdemo::DescribeAttributeBlock(scanned.attributes);
    int scans = 0;
    const std::string rowsText = deskdemo::DescribeUsageRows(connection, scans);
    std::ofstream(o.out / "database.txt") << rowsText;
    std::printf("%s%d Scans row(s)\nwritten: %s (%d x %d), %s, %s\n", rowsText.c_str(), scans,
                (o.out / "scan.tif").c_str(), columns, rows, (o.out / "attributes.txt").c_str(),
                (o.out / "database.txt").c_str());
    return scans == 1 ? toolcli::kSuccess : toolcli::kFailure;
}

int RunDemo(const Options& o) {
    std::string code, connection;
    if (const int rc = PrepareDesk(o, code, connection); rc != toolcli::kSuccess) return rc;
    platform::SharedLibrary vanto, controller;
    if (!deskstation::RegisterDeliverables(vanto, controller))
        return toolcli::Fail(kProgram, "cannot register libVanto.so and libKSController.so from beside the program: " +
                                           vanto.Error() + controller.Error());

    emulated_reader::EmulatedKit kit;  // outlives the controller and its device
    DemoSink sink;
    Scanned scanned;
    int rc = 0;
    {
        com::ComPtr<ksctrl::IKSCtrl> ctrl;
        com::ComPtr<ksctrl::IKSCtrlHost> host;
        com::ComPtr<com::IConnectionPointContainer> container;
        com::ComPtr<com::IConnectionPoint> point;
        std::uint32_t cookie = 0;
        if (com::FAILED(deskstation::CreateEmulatedController(kit, o.out / "module", ctrl, kDemoCarouselCode)) ||
            ctrl.As(ksctrl::IID_IKSCtrlHost, host) != com::S_OK)
            return toolcli::Fail(kProgram, "the controller could not be created over the emulated reader");
        if (ctrl.As(com::IID_IConnectionPointContainer, container) != com::S_OK ||
            container->FindConnectionPoint(ksctrl::DIID__IKSCtrlEvents, point.Put()) != com::S_OK ||
            point->Advise(&sink, &cookie) != com::S_OK)
            return toolcli::Fail(kProgram, "cannot receive the controller's events");
        std::int32_t unlocked = 0;
        ctrl->EnableInterface(Bstr(code), &unlocked);
        rc = unlocked == 0 ? Scan(*ctrl, *host, sink, o, scanned)
                           : toolcli::Fail(kProgram, "the controller refused the desk's access code");
        point->Unadvise(cookie);
    }
    return rc != 0 ? rc : WriteResults(o, scanned, connection);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return toolcli::Run(kProgram, argc, argv, [&] {
        Options options;
        if (const int rc = ParseOptions(argc, argv, options); rc != toolcli::kSuccess) return rc;
        return RunDemo(options);
    });
}
