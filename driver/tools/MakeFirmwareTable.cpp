// vtload-table INPUT.hex OUTPUT.cpp FUNCTION: the build step that turns a
// firmware HEX file into the loader table of one program.

#include "FirmwareTableSource.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    constexpr const char* kUsage = "usage: vtload-table INPUT.hex OUTPUT.cpp FUNCTION\n";
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::cout << kUsage;
        return 0;
    }
    if (argc > 1 && argv[1][0] == '-') {
        std::cerr << "vtload-table: " << argv[1] << ": unknown option\n" << kUsage;
        return 2;
    }
    if (argc != 4) {
        if (argc > 1) std::cerr << "vtload-table: " << (argc < 4 ? "missing arguments" : "one argument too many") << "\n";
        std::cerr << kUsage;
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "vtload-table: " << argv[1] << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string source, error;
    if (!vtload::MakeFirmwareTableSource(text, argv[3], source, error)) {
        std::cerr << "vtload-table: " << argv[1] << ": " << error << "\n";
        return 1;
    }
    // Written under a temporary name so that a failed step leaves no half file.
    const std::string temporary = std::string(argv[2]) + ".tmp";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << source;
    out.close();
    if (!out || std::rename(temporary.c_str(), argv[2]) != 0) {
        std::cerr << "vtload-table: " << argv[2] << ": cannot be written\n";
        return 1;
    }
    return 0;
}
