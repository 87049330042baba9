#pragma once
// What every command-line program of the suite does the same way: --help
// prints the usage to standard output and exits 0; a program run without
// the arguments it needs prints the usage to standard error and exits 2; a
// bad argument is named, with why, and exits 2; a failure that escapes as
// an exception is reported with the program's name and exits 1 instead of
// aborting.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace toolcli {

inline constexpr int kSuccess = 0;
inline constexpr int kFailure = 1;   // the work failed (file, reader, database, peer)
inline constexpr int kBadUsage = 2;  // the command line was wrong

struct Program {
    const char* name;   // as the user types it, e.g. "desk-demo"
    const char* usage;  // the lines after "usage: ", each starting with the name
    // A program with a job to do without arguments (a udev helper) says so;
    // every other one treats a bare start as a request for its usage.
    bool runsWithoutArguments = false;
};

// "--help" or "-h" among the arguments (before a "--").
bool AsksForHelp(int argc, char** argv);

// The usage on standard output; kSuccess.
int PrintHelp(const Program& program);
// The usage on standard error; kBadUsage.
int PrintUsage(const Program& program);
// "NAME: ARGUMENT: WHY" and a pointer to --help on standard error; kBadUsage.
int BadArgument(const Program& program, std::string_view argument, std::string_view why);
// "NAME: WHAT" on standard error; kFailure.
int Fail(const Program& program, std::string_view what);

// Handles --help and a bare start, then runs `body`; whatever it throws is
// reported through Fail instead of ending the process with an abort.
int Run(const Program& program, int argc, char** argv, const std::function<int()>& body);

// For programs without options: the first argument that looks like one
// ("-x", "--x") is refused as an unknown option; kSuccess when there is none.
int RefuseOptions(const Program& program, int argc, char** argv);

// A whole decimal integer within [min, max]; nothing for "", "12abc", "abc"
// or a value out of range.
std::optional<long> ParseInteger(std::string_view text, long min, long max);
// A whole decimal number within [min, max] ("0.5", "-2", "1e3"); nothing for
// text that is not entirely a number, NaN or a value out of range.
std::optional<double> ParseNumber(std::string_view text, double min, double max);

// strerror of an errno value, for "FILE: cause" messages.
std::string Cause(int errorNumber);

// A secret is never taken from the command line (the process list and the
// shell history would keep it): it is one line of standard input. On a
// terminal the prompt goes to `promptFd` and the typing is not echoed; the
// terminal's mode comes back when the line is read, and also when a signal
// ends the program meanwhile. From a pipe or a file nothing is prompted.
// The line comes without its line end; false at the end of the input with
// nothing read, or on a read error.
bool ReadSecretLine(std::string& line, std::string_view prompt, int fd = 0, int promptFd = 2);

}  // namespace toolcli
