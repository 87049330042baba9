// 300 frames of 512 x 512 blue, green, red through AviWriter (open, frames,
// close with its flush and rename) beside `ffmpeg -f rawvideo -pix_fmt
// bgr24 -s 512x512 -r 24 -i frames.raw -c:v rawvideo out.avi` on the same
// frames, which ffmpeg reads from a file (its process start included).

#include "ws/files/AviWriter.h"
#include "ws/files/Pictures.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Both contenders get the same 300 pictures, prepared once by main before any benchmark runs:
// packed bitmaps in memory for the writer, one raw file for ffmpeg. Each writes its output into
// the shared scratch folder, overwrites it on every iteration and removes it after the loop. The
// environment is declared here because POSIX leaves that to the program; the spawned ffmpeg
// inherits it.
extern char** environ;

namespace {

constexpr int kSide = 512;
constexpr int kFrames = 300;
// Milliseconds per frame: 1000 / 24 = 41.67, rounded to 42.
constexpr int kPeriod = 42;  // 24 frames a second

std::filesystem::path Scratch() {
    static const std::filesystem::path folder = [] {
        // /dev/shm is held in memory on Linux, which keeps disk speed out of the comparison.
        // mkdtemp writes the final name over the X characters, so the pattern must be a modifiable
        // string.
        std::string pattern = std::filesystem::exists("/dev/shm") ? "/dev/shm/wsavi-XXXXXX" : "/tmp/wsavi-XXXXXX";
        return std::filesystem::path(::mkdtemp(pattern.data()) ? pattern : "/tmp");
    }();
    return folder;
}

// A byte ramp that wraps at 256: for k = 1, byte 40 is 280 + 13 = 293, stored as 37. The caller
// passes k % 8, so eight different pictures repeat.
std::vector<std::uint8_t> Rows(int k) {
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(kSide) * kSide * 3);
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<std::uint8_t>(i * 7 + static_cast<std::size_t>(k) * 13);
    return rows;
}

// The packed bitmaps, and the same frames top row first for ffmpeg.
struct Frames {
    std::vector<std::vector<std::uint8_t>> dibs;
    std::filesystem::path raw;
    Frames() : raw(Scratch() / "frames.raw") {
        std::ofstream out(raw, std::ios::binary);
        for (int k = 0; k < kFrames; ++k) {
            const std::vector<std::uint8_t> rows = Rows(k % 8);
            std::vector<std::uint8_t> file = ws::EncodeBitmap(rows.data(), kSide * 3, kSide, kSide, true, nullptr);
            // Skips the 14-byte bitmap file header; the info header and pixels that remain form
            // the packed bitmap.
            dibs.emplace_back(file.begin() + 14, file.end());
            out.write(reinterpret_cast<const char*>(rows.data()), static_cast<std::streamsize>(rows.size()));
        }
    }
};

const Frames& TheFrames() {
    static const Frames frames;
    return frames;
}

void BM_AviWriter(benchmark::State& state) {
    const Frames& frames = TheFrames();
    const std::string path = (Scratch() / "writer.avi").string();
    for (auto _ : state) {
        auto writer = ws::AviWriter::Open(path, kPeriod);
        // AddFrame only borrows the writer; ownership passes to Close by the move below, so no
        // frame can be added after it.
        for (const auto& dib : frames.dibs) ws::AviWriter::AddFrame(writer.get(), dib);
        if (ws::AviWriter::Close(std::move(writer)) != ws::kAviOk) state.SkipWithError("Close failed");
    }
    std::filesystem::remove(path);
    // Counts pixel bytes only, without container headers, by the same formula as the ffmpeg run so
    // that the two rates compare.
    state.SetBytesProcessed(state.iterations() * kFrames * kSide * kSide * 3);
}

void BM_FfmpegRawvideo(benchmark::State& state) {
    const Frames& frames = TheFrames();
    const std::string out = (Scratch() / "ffmpeg.avi").string();
    const std::string size = std::to_string(kSide) + "x" + std::to_string(kSide);
    std::vector<std::string> args = {"/usr/bin/ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "rawvideo",
                                     "-pix_fmt", "bgr24", "-s", size, "-r", "24", "-i", frames.raw.string(),
                                     "-c:v", "rawvideo", out};
    // These pointers lead into the strings of args, which must stay unchanged while argv is in
    // use. posix_spawn needs the closing null, and it does not search PATH, hence the full program
    // path.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        pid_t child = -1;
        // posix_spawn returns its error code directly. Leaving the loop matters: child could still
        // be -1, and waitpid would then wait for any child.
        if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("ffmpeg did not start");
            break;
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // The exit code means something only after a normal exit, so a child ended by a signal
        // counts as failed too.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("ffmpeg failed");
    }
    std::filesystem::remove(out);
    state.SetBytesProcessed(state.iterations() * kFrames * kSide * kSide * 3);
}

// Wall time, because ffmpeg works in a child process whose processor time is not charged to this
// one.
BENCHMARK(BM_AviWriter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FfmpegRawvideo)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TheFrames();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(Scratch());
    return 0;
}
