#pragma once
// The shared per-test folder, and a text file written into it.

#include "testing/TempFolder.h"

#include <fstream>
#include <string>

using testing_support::TempFolder;

inline std::string WriteText(const TempFolder& dir, const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
}
