#pragma once
// Runs a program with an argument vector (no shell) and captures its
// standard output; DCMTK's tools and wsdcm are the peers of the coder tests.

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

struct ToolResult {
    int status = -1;  // exit status, -1 when the program could not run
    std::string output;
};

inline ToolResult RunTool(const std::vector<std::string>& args) {
    ToolResult result;
    int pipeFds[2];
    if (args.empty() || pipe(pipeFds) != 0) return result;
    pid_t child = fork();
    if (child == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    char block[65536];
    ssize_t got;
    while ((got = read(pipeFds[0], block, sizeof block)) > 0) result.output.append(block, static_cast<std::size_t>(got));
    close(pipeFds[0]);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}
