#pragma once
// Where a test finds the programs and libraries of its build: the folder
// NORVIK_TEST_PROGRAMS names, else the running test program's own folder
// (every program and library of the build lands in build/bin). And where it
// leaves what people look at afterwards: the folder NORVIK_SCREENSHOT_DIR
// names (the test registration sets build/screenshots), else "screenshots"
// in the working folder. Never a path compiled into the test, so a copy of
// the build runs its own programs and keeps its own pictures.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace testing_support {

inline constexpr char kProgramsVariable[] = "NORVIK_TEST_PROGRAMS";
inline constexpr char kScreenshotsVariable[] = "NORVIK_SCREENSHOT_DIR";

inline std::filesystem::path ProgramFolder() {
    if (const char* folder = std::getenv(kProgramsVariable); folder && *folder) return folder;
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
}

// The program or library of that file name ("acqdb", "libVanto.so").
inline std::filesystem::path ProgramPath(std::string_view fileName) { return ProgramFolder() / fileName; }
inline std::string Program(std::string_view fileName) { return ProgramPath(fileName).string(); }

// Made when missing.
inline std::filesystem::path ScreenshotFolder() {
    const char* named = std::getenv(kScreenshotsVariable);
    const std::filesystem::path folder =
        named && *named ? std::filesystem::path(named) : std::filesystem::current_path() / "screenshots";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return folder;
}

}  // namespace testing_support
