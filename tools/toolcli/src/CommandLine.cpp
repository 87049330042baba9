#include "toolcli/CommandLine.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace toolcli {

bool AsksForHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") return false;
        if (arg == "--help" || arg == "-h") return true;
    }
    return false;
}

int PrintHelp(const Program& program) {
    std::printf("usage: %s\n", program.usage);
    return kSuccess;
}

int PrintUsage(const Program& program) {
    std::fprintf(stderr, "usage: %s\n", program.usage);
    return kBadUsage;
}

int BadArgument(const Program& program, std::string_view argument, std::string_view why) {
    std::fprintf(stderr, "%s: %.*s: %.*s\n(%s --help shows the usage)\n", program.name,
                 static_cast<int>(argument.size()), argument.data(), static_cast<int>(why.size()), why.data(),
                 program.name);
    return kBadUsage;
}

int Fail(const Program& program, std::string_view what) {
    std::fprintf(stderr, "%s: %.*s\n", program.name, static_cast<int>(what.size()), what.data());
    return kFailure;
}

int Run(const Program& program, int argc, char** argv, const std::function<int()>& body) {
    if (AsksForHelp(argc, argv)) return PrintHelp(program);
    if (argc < 2 && !program.runsWithoutArguments) return PrintUsage(program);
    try {
        return body();
    } catch (const std::exception& e) {
        return Fail(program, e.what());
    } catch (...) {
        return Fail(program, "unexpected failure");
    }
}

int RefuseOptions(const Program& program, int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-' && argv[i][1] != '\0') return BadArgument(program, argv[i], "unknown option");
    return kSuccess;
}

std::optional<long> ParseInteger(std::string_view text, long min, long max) {
    long value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value < min || value > max) return std::nullopt;
    return value;
}

std::optional<double> ParseNumber(std::string_view text, double min, double max) {
    // strtod wants a terminated string and accepts leading blanks; neither
    // is what a user typing a number means, so both are checked here.
    const std::string copy(text);
    if (copy.empty() || std::isspace(static_cast<unsigned char>(copy.front()))) return std::nullopt;
    char* stop = nullptr;
    errno = 0;
    const double value = std::strtod(copy.c_str(), &stop);
    if (errno != 0 || stop != copy.c_str() + copy.size() || !std::isfinite(value) || value < min || value > max)
        return std::nullopt;
    return value;
}

std::string Cause(int errorNumber) { return std::strerror(errorNumber); }

}  // namespace toolcli
