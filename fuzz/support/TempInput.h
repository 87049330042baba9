#pragma once
// Readers that take a path get the fuzzer's bytes through one file per
// process, rewritten for every input, in a private folder under /dev/shm
// (or the temporary folder) so that the disk is not worn by millions of runs.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fuzzsupport {

inline std::filesystem::path InputFolder() {
    // Never destroyed: the exit handler below runs after static destructors
    // of objects made before it was registered.
    static const std::filesystem::path& folder = *new std::filesystem::path([] {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::exists("/dev/shm", ec)
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
        std::string pattern = (base / "norvik-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        // The exit handler runs after this static is gone: it keeps its own
        // copy of the name, which is never freed.
        static const char* made = strdup(pattern.c_str());
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(made, ignored);
        });
        return std::filesystem::path(pattern);
    }());
    return folder;
}

// Writes the input to `name` in the private folder and returns its path.
inline std::filesystem::path WriteInput(const std::uint8_t* data, std::size_t size,
                                        const char* name = "input") {
    std::filesystem::path path = InputFolder() / name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path;
}

}  // namespace fuzzsupport
