#pragma once
// Runs a program of the build as a user would (an argument vector, no
// shell) and keeps what it printed on standard output and standard error
// apart, so tests can check which of the two a message went to.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace testing_support {

struct ProgramResult {
    int status = -1;   // exit status; -1 when it could not run or was killed
    int signal = 0;    // the signal that ended it (an abort is 6)
    std::string out;   // standard output
    std::string err;   // standard error
};

namespace detail {
inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
}  // namespace detail

// Standard input is /dev/null unless `input` names a file; `folder`, when
// given, is the working folder of the program.
inline ProgramResult RunProgram(const std::vector<std::string>& args, const std::string& input = "/dev/null",
                                const std::string& folder = {}) {
    ProgramResult result;
    if (args.empty()) return result;
    char outName[] = "/tmp/run-program-out-XXXXXX";
    char errName[] = "/tmp/run-program-err-XXXXXX";
    const int outFd = ::mkstemp(outName), errFd = ::mkstemp(errName);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    std::vector<std::string> all = args;
    if (!folder.empty()) {
        // posix_spawn has no portable "change folder"; /usr/bin/env -C does it.
        all.insert(all.begin(), {"/usr/bin/env", "-C", folder});
    }
    std::vector<char*> argv;
    for (const std::string& a : all) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0) {
        int status = 0;
        if (::waitpid(child, &status, 0) == child) {
            if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
            if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
        }
    }
    ::close(outFd);
    ::close(errFd);
    result.out = detail::ReadAll(outName);
    result.err = detail::ReadAll(errName);
    std::remove(outName);
    std::remove(errName);
    return result;
}

}  // namespace testing_support
