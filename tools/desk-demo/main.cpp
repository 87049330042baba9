// desk-demo: one scan through the whole acquisition chain on a desk. The
// emulated reader (in process, over the device server's USB kit interface)
// serves a phantom plate; the controller, unlocked by its own settings in a
// private registry, scans an exam of an exam file at 150 dpi, processes the
// plate with the three image libraries and records the scan in a fresh
// SQLite acquisition database. Everything lands in the output folder:
//
//   scan.tif          the processed image (12-bit values stretched to 16 bits)
//   attributes.txt    the attribute block, one record per line
//   database.txt      the Scans and Scanners rows
//   registry/, data/, storage/, exams/, module/   the private set-up
//
//   desk-demo --out DIR --exams CSV --exam-tool PATH [--exam NAME] [--dpi N]

#include "DemoOutput.h"

#include "acqdata/CAcquisitionSchema.h"
#include "datasource/CDataSource.h"
#include "deskstation/DeskStation.h"
#include "dicomutil/ScannedImageAttributes.h"
#include "greytiff/GreyTiff.h"
#include "emulated_reader/EmulatedKit.h"
#include "ksctrl/IKSCtrl.h"
#include "ksctrl/IKSCtrlHost.h"
#include "platform/Registry.h"
#include "platform/SharedLibrary.h"


#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace com = platform::com;
namespace fs = std::filesystem;
namespace reg = platform::registry;
using ksctrl::Bstr;

namespace {

struct Options {
    fs::path out = "out";
    fs::path examsCsv;
    fs::path examTool;
    std::string exam = "Chest_PA_Adult";
    int dpi = 150;
};

const char* ScanStateName(std::int32_t s) {
    static const char* const names[] = {"SCAN_UNKNOWN", "SCAN_STARTING", "SCAN_STARTING_CANCELLABLE",
                                        "SCAN_IN_PROGRESS", "SCAN_FINISHED", "SCAN_FAILED"};
    return s >= 0 && s <= 5 ? names[s] : "?";
}

// Prints the scan events as they arrive and remembers how the scan ended.
class DemoSink final : public com::IDispatch {
public:
    std::int32_t lastScanState = 0;
    com::HRESULT QueryInterface(const com::IID& iid, void** object) override {
        if (!object) return com::E_POINTER;
        *object = nullptr;
        if (iid != com::IID_IUnknown && iid != com::IID_IDispatch && iid != ksctrl::DIID__IKSCtrlEvents)
            return com::E_NOINTERFACE;
        *object = static_cast<com::IDispatch*>(this);
        return com::S_OK;
    }
    std::uint32_t AddRef() override { return 2; }
    std::uint32_t Release() override { return 1; }
    com::HRESULT Invoke(com::DISPID dispid, std::span<const com::Variant> args, com::Variant*) override {
        const auto* state = args.empty() ? nullptr : args[0].If<std::int32_t>();
        const auto* text = args.back().If<Bstr>();
        if (dispid == ksctrl::kDispidOnScan && state && args.size() == 3) {
            lastScanState = *state;
            const auto* pct = args[1].If<std::int32_t>();
            std::printf("  %-16s %3d%%  %s\n", ScanStateName(*state), pct ? *pct : 0, text ? text->Str().c_str() : "");
        } else if (dispid == ksctrl::kDispidOnNotify && text) {
            std::printf("  reader: %s\n", text->Str().c_str());
        }
        return com::S_OK;
    }
};

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--out") o.out = value;
        else if (key == "--exams") o.examsCsv = value;
        else if (key == "--exam-tool") o.examTool = value;
        else if (key == "--exam") o.exam = value;
        else if (key == "--dpi") o.dpi = std::stoi(value);
        else return false;
    }
    return !o.examsCsv.empty() && !o.examTool.empty();
}

// Registry, secrets, database and exam file of a fresh desk set-up; the access code.
bool PrepareFolders(const Options& o, std::string& code, std::string& connection) {
    fs::remove_all(o.out);
    for (const char* sub : {"data", "storage", "exams", "module"}) fs::create_directories(o.out / sub);
    const fs::path out = fs::absolute(o.out);
    deskstation::UsePrivateRegistry(out);
    datasource::UsePrivateOdbcInst(out / "data");
    datasource::CDataSource settings;
    std::string error;
    if (!acqdata::CreateOnFirstStart(settings, out / "data", error)) {
        std::fprintf(stderr, "cannot create the database: %s\n", error.c_str());
        return false;
    }
    connection = settings.ConnectionString(out / "data");
    auto machine = reg::Registry::Open(reg::Hive::LocalMachine);
    // The desk's own secrets, as an installation sets them; the demo uses
    // only the access code.
    code = deskstation::WriteStationSecrets();
    settings.Save(machine, out / "data");  // the data source the controller records usage in
    reg::Registry::Open(reg::Hive::CurrentUser).SetBinary("Software\\NORVIK\\VantorSTUB", "boolSTUB", {0, 0, 0, 0});
    std::ofstream(out / "module/KSController.ini") << "[K-Series]\nEraseTime=120\n";
    if (!deskstation::WriteExamFile(o.examTool, o.examsCsv, out / "exams/Tessaro.exm")) {
        std::fprintf(stderr, "exam-file failed\n");
        return false;
    }
    return true;
}

bool PumpUntilScanEnds(ksctrl::IKSCtrlHost& host, DemoSink& sink) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < end) {
        host.PumpMessages(50, nullptr);
        if (sink.lastScanState == ksctrl::SCAN_FINISHED || sink.lastScanState == ksctrl::SCAN_FAILED)
            return sink.lastScanState == ksctrl::SCAN_FINISHED;
    }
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

int Scan(ksctrl::IKSCtrl& ctrl, ksctrl::IKSCtrlHost& host, DemoSink& sink, const Options& o, Scanned& scanned) {
    const fs::path out = fs::absolute(o.out);
    ctrl.put_StorageFolder(Bstr((out / "storage").string()));
    ctrl.put_ExamsFolder(Bstr((out / "exams").string()));
    com::Variant exams;
    std::int32_t rc = 0;
    ctrl.GetExamTypes(&exams, &rc);
    ctrl.ConnectToReader(&rc);
    Bstr serial;
    ctrl.get_ReaderSN(&serial);
    std::printf("ConnectToReader -> %d (reader %s)\n", rc, serial.Str().c_str());
    if (rc != 0) return 1;
    host.PumpMessages(200, nullptr);
    ctrl.ReaderReady(&rc);
    ctrl.SetLaser(50);
    ctrl.SetScanParam(Bstr("demo"), Bstr(o.exam), o.dpi, 0, 0);
    std::printf("Scan of \"%s\" at %d dpi (ReaderReady %d)\n", o.exam.c_str(), o.dpi, rc);
    ctrl.Scan();
    const bool finished = PumpUntilScanEnds(host, sink);
    const bool fetched = finished && Fetch(ctrl, scanned);
    host.PumpMessages(500, nullptr);  // the reader stops and erases; its events are printed
    ctrl.DisconnectFromReader();
    return fetched ? 0 : 1;
}

int WriteResults(const Options& o, const Scanned& scanned, const std::string& connection) {
    const int rows = AttributeUS(scanned.attributes, 0x00280010), columns = AttributeUS(scanned.attributes, 0x00280011);
    std::uint16_t lo = 0xFFFF, hi = 0;
    for (std::uint16_t v : scanned.pixels) lo = std::min(lo, v), hi = std::max(hi, v);
    std::printf("image %d x %d (columns x rows), values %u to %u\n", columns, rows, lo, hi);
    if (static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns) != scanned.pixels.size() ||
        !greytiff::WriteGreyTiff(o.out / "scan.tif", scanned.pixels, columns, rows, greytiff::Samples::Display12,
                                 "KSController scan, 12-bit values stretched to 16 bits"))
        return 1;
    std::ofstream(o.out / "attributes.txt") << deskdemo::DescribeAttributeBlock(scanned.attributes);
    int scans = 0;
    const std::string rowsText = deskdemo::DescribeUsageRows(connection, scans);
    std::ofstream(o.out / "database.txt") << rowsText;
    std::printf("%s%d Scans row(s)\nwritten: %s, %s, %s\n", rowsText.c_str(), scans, (o.out / "scan.tif").c_str(),
                (o.out / "attributes.txt").c_str(), (o.out / "database.txt").c_str());
    return scans == 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        std::fprintf(stderr, "usage: desk-demo --out DIR --exams CSV --exam-tool PATH [--exam NAME] [--dpi N]\n");
        return 2;
    }
    std::string code, connection;
    if (!PrepareFolders(o, code, connection)) return 2;
    platform::SharedLibrary vanto, controller;
    if (!deskstation::RegisterDeliverables(vanto, controller)) return 2;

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
        if (com::FAILED(deskstation::CreateEmulatedController(kit, o.out / "module", ctrl)) ||
            ctrl.As(ksctrl::IID_IKSCtrlHost, host) != com::S_OK ||
            ctrl.As(com::IID_IConnectionPointContainer, container) != com::S_OK ||
            container->FindConnectionPoint(ksctrl::DIID__IKSCtrlEvents, point.Put()) != com::S_OK ||
            point->Advise(&sink, &cookie) != com::S_OK)
            return 2;
        std::int32_t unlocked = 0;
        ctrl->EnableInterface(Bstr(code), &unlocked);
        rc = unlocked == 0 ? Scan(*ctrl, *host, sink, o, scanned) : 2;
        point->Unadvise(cookie);
    }
    return rc != 0 ? rc : WriteResults(o, scanned, connection);
}
