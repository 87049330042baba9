#pragma once
// Where a test finds the programs and libraries of its build: the folder
// NORVIK_TEST_PROGRAMS names, else the running test program's own folder
// (every program and library of the build lands in build/bin). Never a path
// compiled into the test, so a copy of the build runs its own programs.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace testing_support {

inline constexpr char kProgramsVariable[] = "NORVIK_TEST_PROGRAMS";

inline std::filesystem::path ProgramFolder() {
    if (const char* folder = std::getenv(kProgramsVariable); folder && *folder) return folder;
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
}

// The program or library of that file name ("acqdb", "libVanto.so").
inline std::filesystem::path ProgramPath(std::string_view fileName) { return ProgramFolder() / fileName; }
inline std::string Program(std::string_view fileName) { return ProgramPath(fileName).string(); }

}  // namespace testing_support
