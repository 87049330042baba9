/*
 * Turns command-line conventions into exit codes and messages, parses whole numbers within bounds,
 * and reads a secret line from a terminal with echo off. Run answers help and bare starts first,
 * then calls the program's body and routes what it throws through Fail. The secret reader shares
 * file-level state with its signal handler: the saved terminal mode, the silenced descriptor and
 * the previous signal actions. That state serves one terminal read at a time.
 */
#include "toolcli/CommandLine.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>

#include <signal.h>
#include <termios.h>
#include <unistd.h>

namespace toolcli {
namespace {

// The terminal whose echo is off, for the signal handlers to put it back.
struct termios g_savedMode;
// -1 means no terminal is silenced, which makes RestoreEcho do nothing to the terminal. The type
// is one a signal handler may read and write.
volatile sig_atomic_t g_silencedFd = -1;
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Entry i belongs to kEndingSignals[i]; the loops that save and restore rely on the shared index.
struct sigaction g_previous[std::size(kEndingSignals)];

void RestoreEcho() {
    const int fd = g_silencedFd;
    if (fd >= 0) ::tcsetattr(fd, TCSAFLUSH, &g_savedMode);
    g_silencedFd = -1;
}

// The terminal is restored, then the signal does what it did before.
void OnEndingSignal(int signal) {
    RestoreEcho();
    // The signal being handled stays blocked until this handler returns, so the raised one is
    // delivered afterwards, to the action put back here.
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
        if (kEndingSignals[i] == signal) ::sigaction(signal, &g_previous[i], nullptr);
    ::raise(signal);
}

// Up to the line end, one byte at a time: nothing after it is consumed.
bool ReadLine(int fd, std::string& line) {
    line.clear();
    // Tells an empty line from the end of input: "\n" gives true with an empty line, immediate end
    // gives false, and "abc" without a line end still gives true.
    bool any = false;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return any;
        any = true;
        if (c == '\n') break;
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

}  // namespace

bool AsksForHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // What follows "--" is operands, so a "-h" there is not a request for help.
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
    // A string_view need not be null-terminated, so its length is passed as the precision.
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
    // A lone "-" passes, but a negative number such as "-5" is refused.
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-' && argv[i][1] != '\0') return BadArgument(program, argv[i], "unknown option");
    return kSuccess;
}

std::optional<long> ParseInteger(std::string_view text, long min, long max) {
    long value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars takes no leading blank or plus sign, so " 5" and "+5" fail; a value too large for
    // long comes back as an error.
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
    // strtod also accepts "nan" and "inf". NaN compares false with both bounds, so only isfinite
    // stops it; errno catches overflow such as "1e999".
    if (errno != 0 || stop != copy.c_str() + copy.size() || !std::isfinite(value) || value < min || value > max)
        return std::nullopt;
    return value;
}

std::string Cause(int errorNumber) { return std::strerror(errorNumber); }

bool ReadSecretLine(std::string& line, std::string_view prompt, int fd, int promptFd) {
    struct termios mode;
    if (!::isatty(fd) || ::tcgetattr(fd, &mode) != 0) return ReadLine(fd, line);
    g_savedMode = mode;
    struct sigaction restore = {};
    restore.sa_handler = OnEndingSignal;
    ::sigemptyset(&restore.sa_mask);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
        ::sigaction(kEndingSignals[i], &restore, &g_previous[i]);
    struct termios silent = mode;
    silent.c_lflag &= static_cast<tcflag_t>(~ECHO);
    silent.c_lflag |= ECHONL;  // the Enter still moves to a new line
    // Set before echo goes off, and after the mode is saved, so a signal arriving in between
    // already finds what to restore.
    g_silencedFd = fd;
    ::tcsetattr(fd, TCSAFLUSH, &silent);
    // Only now the prompt: what is typed in answer is never echoed.
    (void)!::write(promptFd, prompt.data(), prompt.size());
    const bool read = ReadLine(fd, line);
    // Echo returns while the handlers are still installed; a signal after this finds -1 and is
    // merely passed on.
    RestoreEcho();
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) ::sigaction(kEndingSignals[i], &g_previous[i], nullptr);
    return read;
}

}  // namespace toolcli
