// C-STORE of 1 000 small CT images (64 x 64, 16 bits) sent by storescu over
// one association on loopback, or by eight storescu at once over one
// association each (125 images each, every study reached by all eight),
// into:
// - wsdcm serve: each object filed in the study database (SQLite, or the
//   flat record file) and its file written, both durable before the
//   response;
// - DCMTK's storescp writing the same files into a folder, as it is and
//   with one fdatasync per file (FdatasyncOnClose.cpp loaded into it);
// - Orthanc with its SQLite index;
// - and, to show what the network layer itself costs, this toolkit's
//   DicomServer in process with a store handler that keeps nothing;
// - and, to show what the disk itself allows in the same minutes, no
//   receiver at all: threads writing the same files' bytes the way an
//   arrival's file is made durable (an empty file named beforehand, its
//   bytes and a seal-sized attribute, one fsync, a second name), one
//   thread and eight. Eight senders take no less than its eight threads
//   while each object waits for its own file's sync: one sender's time
//   over theirs is the most eight senders can gain in that run.
// Each iteration starts the receiver on an empty folder of its own (not
// timed) and times the senders from start to the last one's exit. No
// receiver's files are removed before the last benchmark has run, and the
// run then waits (untimed) for what it removed to age: ext4 without a
// journal skips inodes freed in the last 30 seconds when it makes a file,
// so files removed just before a receiver starts would slow that receiver,
// by an amount that depends on the order of the benchmarks and runs.
// storescu runs with TCP_NODELAY=1, so that its own Nagle stalls (about
// 40 ms an object) do not hide the receivers' speed. WSDIMSE_WSDCM names
// another wsdcm to time (another build of it, beside this one's). Run
// (TMPDIR chooses the disk):
//   build/bin/wsdimse_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

#include "dicom_peers/OrthancPeer.h"
#include "dicom_peers/PeerProcess.h"
#include "platform/FolderSync.h"
#include "ws/dicomdata/DICOMObject.h"
#include "ws/dicomnet/DicomServer.h"
#include "testing/TempFolder.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kImages = 1000;
constexpr int kMostSenders = 8;
// How long ext4 keeps a freed inode from new files (its recently_deleted
// check), with a margin.
constexpr auto kFreedInodesAge = std::chrono::seconds(31);

const std::string& Wsdcm() {
    static const std::string program = [] {
        const char* other = std::getenv("WSDIMSE_WSDCM");
        return std::string(other && *other ? other : WSDCM_PROGRAM);
    }();
    return program;
}

ws::VR* Text(std::uint16_t g, std::uint16_t e, std::uint16_t vr, const std::string& text) {
    auto* v = new ws::VR(g, e, 0, false);
    v->SetString(text.c_str());
    v->vr = vr;
    return v;
}

// A thousand CT images of ten studies, made once per run: all in one
// folder, and the same split among eight (image i in share i % 8).
struct Images {
    testing_support::TempFolder dir{"wsdimsebench"};
    fs::path folder = dir / "images";
    fs::path Share(int n) const { return dir / ("share" + std::to_string(n)); }
    Images() {
        fs::create_directories(folder);
        for (int n = 0; n < kMostSenders; ++n) fs::create_directories(Share(n));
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
            const fs::path file = folder / (std::to_string(i) + ".dcm");
            set.SaveFile(file.c_str(), false);
            fs::copy_file(file, Share(i % kMostSenders) / file.filename());
        }
    }
};

Images& TheImages() {
    static Images images;
    return images;
}

// Whether a receiver wrote anything this run (then the run ends with the
// wait for the freed inodes to age).
bool g_received = false;

// Times storescu sending every image (state.range(0) of them at once, each
// its share) to a receiver that `start` brings up on an empty folder;
// `start` returns the port (0 when it failed).
template <typename Start>
void TimeStore(benchmark::State& state, const char* calledTitle, Start start) {
    Images& images = TheImages();
    const int senders = static_cast<int>(state.range(0));
    // Every receiver of the run its own folder.
    static int received = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::path folder = images.dir / (std::string(calledTitle) + std::to_string(received++));
        dicom_peers::PeerProcess receiver;
        dicom_peers::OrthancPeer orthanc;
        int port = start(folder, receiver, orthanc);
        if (port == 0) {
            state.SkipWithError("the receiver did not start");
            break;
        }
        state.ResumeTiming();
        std::atomic<int> failed{0};
        std::vector<std::thread> running;
        for (int n = 0; n < senders; ++n)
            running.emplace_back([&, n] {
                const fs::path files = senders == 1 ? images.folder : images.Share(n);
                auto result = dicom_peers::RunTool({"storescu", "-aet", "STORESCU", "-aec", calledTitle, "+sd",
                                                    "127.0.0.1", std::to_string(port), files.string()});
                if (result.status != 0) ++failed;
            });
        for (std::thread& t : running) t.join();
        state.PauseTiming();
        if (failed) state.SkipWithError("storescu failed");
        receiver.Stop();
        orthanc.Stop();
        g_received = true;  // the folder goes with the images, after the last benchmark
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kImages);
}

int StartAndWait(dicom_peers::PeerProcess& process, const std::vector<std::string>& args, const fs::path& log,
                 int port) {
    if (!process.Start(args, log) || !dicom_peers::WaitForPort(port, std::chrono::seconds(20))) return 0;
    return port;
}

void StoreIntoWsdcmServe(benchmark::State& state, const char* kind) {
    TimeStore(state, "WS", [kind](const fs::path& folder, dicom_peers::PeerProcess& p, dicom_peers::OrthancPeer&) {
        fs::create_directories(folder);
        int port = dicom_peers::FreeLoopbackPort();
        return StartAndWait(p,
                            {Wsdcm(), "serve", "--aet", "WS", "--port", std::to_string(port), "--db",
                             (folder / "db").string(), "--kind", kind, "--peer", "STORESCU"},
                            folder.parent_path() / "serve.log", port);
    });
}

void StoreInto_WsdcmServe(benchmark::State& state) { StoreIntoWsdcmServe(state, "sqlite"); }

// The same with the flat record file as the index.
void StoreInto_WsdcmServeFlatFile(benchmark::State& state) { StoreIntoWsdcmServe(state, "file"); }

void StoreInto_Storescp(benchmark::State& state) {
    TimeStore(state, "STORESCP", [](const fs::path& folder, dicom_peers::PeerProcess& p, dicom_peers::OrthancPeer&) {
        fs::create_directories(folder);
        int port = dicom_peers::FreeLoopbackPort();
        return StartAndWait(p, {"storescp", "-aet", "STORESCP", "-od", folder.string(), std::to_string(port)},
                            folder.parent_path() / "storescp.log", port);
    });
}

// storescp paying one fdatasync for each file it receives.
void StoreInto_StorescpFdatasync(benchmark::State& state) {
    TimeStore(state, "STORESCP", [](const fs::path& folder, dicom_peers::PeerProcess& p, dicom_peers::OrthancPeer&) {
        fs::create_directories(folder);
        int port = dicom_peers::FreeLoopbackPort();
        setenv("LD_PRELOAD", FDATASYNC_PRELOAD, 1);
        const int started = StartAndWait(p, {"storescp", "-aet", "STORESCP", "-od", folder.string(), std::to_string(port)},
                                         folder.parent_path() / "storescp.log", port);
        unsetenv("LD_PRELOAD");
        return started;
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

// The disk's own pace for the arrivals' durable part: state.range(0)
// threads, each its share of the images, the bytes read beforehand.
void Disk_PooledFileSync(benchmark::State& state) {
    Images& images = TheImages();
    const int threads = static_cast<int>(state.range(0));
    std::vector<std::string> bytes(kImages);
    for (int i = 0; i < kImages; ++i) {
        std::ifstream in(images.folder / (std::to_string(i) + ".dcm"), std::ios::binary);
        bytes[i].assign(std::istreambuf_iterator<char>(in), {});
    }
    static int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path folder = images.dir / ("DISK" + std::to_string(run++));
        const fs::path study = folder / "study";
        fs::create_directories(study);
        for (int i = 0; i < kImages; ++i) {
            const int fd = ::open((folder / ("." + std::to_string(i))).c_str(), O_CREAT | O_WRONLY, 0640);
            if (fd >= 0) ::close(fd);
        }
        // The names made durable beforehand, as the pool's are.
        platform::SyncFolder(folder);
        platform::SyncFolder(study);
        state.ResumeTiming();
        std::atomic<int> failed{0};
        std::vector<std::thread> running;
        for (int n = 0; n < threads; ++n)
            running.emplace_back([&, n] {
                // As long as an arrival's seal (its length and two 64-bit
                // digests in decimal), so that it fits in the inode as that does.
                const std::string seal = "2 8620 18446744073709551615 18446744073709551615";
                for (int i = n; i < kImages; i += threads) {
                    const fs::path pooled = folder / ("." + std::to_string(i));
                    const int fd = ::open(pooled.c_str(), O_WRONLY);
                    const bool written = fd >= 0 && ::write(fd, bytes[i].data(), bytes[i].size()) ==
                                                        static_cast<ssize_t>(bytes[i].size());
                    if (fd >= 0) ::fsetxattr(fd, "user.bench.seal", seal.data(), seal.size(), 0);
                    const bool synced = written && ::fsync(fd) == 0;
                    if (fd >= 0) ::close(fd);
                    if (!synced || ::link(pooled.c_str(), (study / std::to_string(i)).c_str()) != 0) ++failed;
                }
            });
        for (std::thread& t : running) t.join();
        state.PauseTiming();
        if (failed) state.SkipWithError("a file could not be written and synced");
        g_received = true;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kImages);
}

// The argument: senders at once.
BENCHMARK(StoreInto_ToolkitOnly)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(StoreInto_WsdcmServe)->Arg(1)->Arg(kMostSenders)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(StoreInto_WsdcmServeFlatFile)->Arg(1)->Arg(kMostSenders)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(StoreInto_Storescp)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(StoreInto_StorescpFdatasync)->Arg(1)->Arg(kMostSenders)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(Disk_PooledFileSync)->Arg(1)->Arg(kMostSenders)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(StoreInto_Orthanc)->Arg(1)->Arg(kMostSenders)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    setenv("TCP_NODELAY", "1", 1);  // read by DCMTK's tools
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_received) {
        std::error_code ec;
        fs::remove_all(TheImages().dir.Path(), ec);
        std::this_thread::sleep_for(kFreedInodesAge);
    }
    return 0;
}
