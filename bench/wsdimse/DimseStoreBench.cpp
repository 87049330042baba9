// C-STORE of 1 000 small CT images (64 x 64, 16 bits) sent by storescu over
// one association on loopback, into:
// - wsdcm serve: each object filed in the study database (SQLite) and its
//   file written, both durable before the response;
// - DCMTK's storescp writing the same files into a folder;
// - Orthanc with its SQLite index;
// - and, to show what the network layer itself costs, this toolkit's
//   DicomServer in process with a store handler that keeps nothing.
// Each iteration starts the receiver on an empty folder (not timed) and
// times storescu from start to exit. storescu runs with TCP_NODELAY=1, so
// that its own Nagle stalls (about 40 ms an object) do not hide the
// receivers' speed. Run (TMPDIR chooses the disk):
//   build/bin/wsdimse_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

#include "dicom_peers/OrthancPeer.h"
#include "dicom_peers/PeerProcess.h"
#include "ws/dicomdata/DICOMObject.h"
#include "ws/dicomnet/DicomServer.h"
#include "testing/TempFolder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kImages = 1000;
const std::string kWsdcm = WSDCM_PROGRAM;

ws::VR* Text(std::uint16_t g, std::uint16_t e, std::uint16_t vr, const std::string& text) {
    auto* v = new ws::VR(g, e, 0, false);
    v->SetString(text.c_str());
    v->vr = vr;
    return v;
}

// A thousand CT images of ten studies, made once per run.
struct Images {
    testing_support::TempFolder dir{"wsdimsebench"};
    fs::path folder = dir / "images";
    Images() {
        fs::create_directories(folder);
        const std::string root = "1.2.826.0.1.3680043.2.1125.88.";
        for (int i = 0; i < kImages; ++i) {
            ws::DICOMDataObject set;
            const std::string study = root + std::to_string(i / 100 + 1);
            set.Push(Text(0x0008, 0x0016, ws::vr::UI, "1.2.840.10008.5.1.4.1.1.2"));
            set.Push(Text(0x0008, 0x0018, ws::vr::UI, study + ".1." + std::to_string(i + 1)));
            set.Push(Text(0x0008, 0x0020, ws::vr::DA, "20240301"));
            set.Push(Text(0x0008, 0x0060, ws::vr::CS, "CT"));
            set.Push(Text(0x0010, 0x0010, ws::vr::PN, "BENCH^" + std::to_string(i / 100 + 1)));
            set.Push(Text(0x0010, 0x0020, ws::vr::LO, "B" + std::to_string(i / 100 + 1)));
            set.Push(Text(0x0020, 0x000D, ws::vr::UI, study));
            set.Push(Text(0x0020, 0x000E, ws::vr::UI, study + ".1"));
            set.Push(Text(0x0020, 0x0013, ws::vr::IS, std::to_string(i % 100 + 1)));
            for (auto [element, value] : {std::pair<std::uint16_t, std::uint16_t>{0x0002, 1}, {0x0010, 64}, {0x0011, 64},
                                          {0x0100, 16}, {0x0101, 12}, {0x0102, 11}, {0x0103, 0}}) {
                auto* us = new ws::VR(0x0028, element, 2, true);
                us->vr = ws::vr::US;
                us->data[0] = static_cast<std::uint8_t>(value);
                set.Push(us);
            }
            set.Push(Text(0x0028, 0x0004, ws::vr::CS, "MONOCHROME2"));
            auto* pixels = new ws::VR(0x7FE0, 0x0010, 64 * 64 * 2, true);
            pixels->vr = ws::vr::OW;
            for (int p = 0; p < 64 * 64 * 2; ++p) pixels->data[p] = static_cast<std::uint8_t>((p * 7 + i) & 0x0F);
            set.Push(pixels);
            set.SaveFile((folder / (std::to_string(i) + ".dcm")).c_str(), false);
        }
    }
};

Images& TheImages() {
    static Images images;
    return images;
}

// Times storescu sending every image to a receiver that `start` brings up
// on an empty folder; `start` returns the port (0 when it failed).
template <typename Start>
void TimeStore(benchmark::State& state, const char* calledTitle, Start start) {
    Images& images = TheImages();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::path folder = images.dir / (std::string(calledTitle) + std::to_string(round++));
        dicom_peers::PeerProcess receiver;
        dicom_peers::OrthancPeer orthanc;
        int port = start(folder, receiver, orthanc);
        if (port == 0) {
            state.SkipWithError("the receiver did not start");
            break;
        }
        state.ResumeTiming();
        auto result = dicom_peers::RunTool({"storescu", "-aet", "STORESCU", "-aec", calledTitle, "+sd", "127.0.0.1",
                                            std::to_string(port), images.folder.string()});
        state.PauseTiming();
        if (result.status != 0) state.SkipWithError("storescu failed");
        receiver.Stop();
        orthanc.Stop();
        std::error_code ec;
        fs::remove_all(folder, ec);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kImages);
}

int StartAndWait(dicom_peers::PeerProcess& process, const std::vector<std::string>& args, const fs::path& log,
                 int port) {
    if (!process.Start(args, log) || !dicom_peers::WaitForPort(port, std::chrono::seconds(20))) return 0;
    return port;
}

void StoreInto_WsdcmServe(benchmark::State& state) {
    TimeStore(state, "WS", [](const fs::path& folder, dicom_peers::PeerProcess& p, dicom_peers::OrthancPeer&) {
        fs::create_directories(folder);
        int port = dicom_peers::FreeLoopbackPort();
        return StartAndWait(p,
                            {kWsdcm, "serve", "--aet", "WS", "--port", std::to_string(port), "--db",
                             (folder / "db").string(), "--peer", "STORESCU"},
                            folder.parent_path() / "serve.log", port);
    });
}

void StoreInto_Storescp(benchmark::State& state) {
    TimeStore(state, "STORESCP", [](const fs::path& folder, dicom_peers::PeerProcess& p, dicom_peers::OrthancPeer&) {
        fs::create_directories(folder);
        int port = dicom_peers::FreeLoopbackPort();
        return StartAndWait(p, {"storescp", "-aet", "STORESCP", "-od", folder.string(), std::to_string(port)},
                            folder.parent_path() / "storescp.log", port);
    });
}

void StoreInto_Orthanc(benchmark::State& state) {
    TimeStore(state, "ORTHANC", [](const fs::path& folder, dicom_peers::PeerProcess&, dicom_peers::OrthancPeer& o) {
        return o.Start(folder, "ORTHANC") ? o.DicomPort() : 0;
    });
}

struct Discard : ws::IStoreRequestHandler {
    std::uint16_t Handle(ws::DICOMDataObject&, const ws::PeerInfo&) override { return ws::status::kSuccess; }
};

void StoreInto_ToolkitOnly(benchmark::State& state) {
    Discard discard;
    ws::RequestHandlers handlers;
    handlers.store = &discard;
    std::unique_ptr<ws::DicomServer> server;
    TimeStore(state, "WS", [&](const fs::path&, dicom_peers::PeerProcess&, dicom_peers::OrthancPeer&) {
        server = std::make_unique<ws::DicomServer>(handlers, 2);
        return server->Start(0, "127.0.0.1") ? server->Port() : 0;
    });
}

BENCHMARK(StoreInto_ToolkitOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(StoreInto_WsdcmServe)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(StoreInto_Storescp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(StoreInto_Orthanc)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    setenv("TCP_NODELAY", "1", 1);  // read by DCMTK's tools
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
