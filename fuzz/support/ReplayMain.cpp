// Replays kept inputs through a harness without libFuzzer: every file named
// on the command line, or every file under a named folder, goes through
// LLVMFuzzerTestOneInput once. The normal test suite runs each harness this
// way over its seeds and its regression inputs, so a finding stays fixed.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

bool Replay(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "replay: cannot read %s\n", file.c_str());
        return false;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    int replayed = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path arg(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(arg, ec)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(arg)) {
                if (!entry.is_regular_file()) continue;
                if (entry.path().filename() == "README.md") continue;
                ok = Replay(entry.path()) && ok;
                ++replayed;
            }
        } else if (std::filesystem::exists(arg, ec)) {
            ok = Replay(arg) && ok;
            ++replayed;
        }
        // A folder that does not exist yet (no finding kept) is not an error.
    }
    std::printf("replay: %d inputs\n", replayed);
    return ok ? 0 : 1;
}
