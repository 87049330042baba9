/*
 * Starts an external tool with posix_spawn and watches it until it exits, is cancelled or exceeds
 * its limit, and prepares the credentials for the PostgreSQL tools. RunChild sets up arguments,
 * environment and redirections, then alternates between Reap, which collects the child, and a look
 * at the cancel flag and the deadline; Stop ends the process group. The password travels apart
 * from the rest: PasswordFile writes it to disk for the caller to name in the child's environment,
 * while ConnectionInfo leaves it out.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

extern char** environ;

namespace backup::detail {

namespace {

// How often the wait looks at the child, the cancel flag and the clock.
constexpr std::chrono::milliseconds kPollInterval{20};
// How long a stopped tool gets to end after SIGTERM before SIGKILL.
constexpr std::chrono::seconds kTerminateGrace{3};

// The compared lengths take in the '=', so just these exact names are dropped. An inherited
// PGPASSWORD would otherwise win over the password file the caller names.
bool Inherited(const char* entry) {
    return std::strncmp(entry, "PGPASSWORD=", 11) != 0 && std::strncmp(entry, "PGPASSFILE=", 11) != 0;
}

// Polls with WNOHANG so that the caller regains control at `until`. The child is looked at before
// the clock, so even a time already past gives one check.
bool Reap(pid_t pid, int& status, std::chrono::steady_clock::time_point until) {
    for (;;) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return true;
        if (done < 0 && errno != EINTR)
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(kPollInterval);
    }
}

// The child leads its own group, so -pid addresses it and what it started there. SIGKILL cannot be
// ignored, so the last waitpid may block; it collects the child so that no zombie stays.
void Stop(pid_t pid) {
    int status = 0;
    ::kill(-pid, SIGTERM);
    if (!Reap(pid, status, std::chrono::steady_clock::now() + kTerminateGrace)) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
}

std::string Escaped(const std::string& value, const char* special) {
    std::string out;
    for (char c : value) {
        if (std::strchr(special, c))
            out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

ChildResult RunChild(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                     const std::filesystem::path& output, std::chrono::seconds limit, const Progress& progress) {
    ChildResult result;
    if (arguments.empty())
        return result;
    // The pointers refer to strings that outlive the spawn, and both lists must end in a null
    // pointer.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** entry = environ; entry && *entry; ++entry)
        if (Inherited(*entry))
            envp.push_back(*entry);
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const std::string target = output.empty() ? std::string("/dev/null") : output.string();
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, target.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Actions run in the order added: stdout is already open on the target, so stderr joins it.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so that stopping it stops what it started.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);

    pid_t pid = -1;
    // Takes argv[0] as a path, without searching PATH, and returns the error number instead of
    // setting errno.
    int spawned = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        result.error = arguments[0] + " cannot be started: " + std::strerror(spawned);
        return result;
    }
    result.started = true;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        // Waits about 20 ms per round, which bounds how late a cancel or the deadline is noticed.
        if (Reap(pid, status, std::chrono::steady_clock::now() + kPollInterval))
            break;
        if (progress.Cancelled() || std::chrono::steady_clock::now() >= deadline) {
            result.cancelled = progress.Cancelled();
            result.timedOut = !result.cancelled;
            Stop(pid);
            result.error = arguments[0] + (result.cancelled ? " was cancelled" : " took too long and was stopped");
            return result;
        }
    }
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exitCode = WEXITSTATUS(status);
        if (result.exitCode != 0)
            result.error = arguments[0] + " failed with exit code " + std::to_string(result.exitCode);
    } else {
        result.error = arguments[0] + " ended abnormally";
    }
    return result;
}

PasswordFile::PasswordFile(const std::string& host, int port, const std::string& database, const std::string& login,
                           const std::string& password) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessaro-pg-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return;
    // Kept before the file is opened, so the destructor removes the folder even when a later step
    // fails.
    folder_ = pattern;
    std::filesystem::path path = folder_ / "pgpass";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const char* special = ":\\";
    // The fields are host:port:database:login:password, so a ':' or '\' within a value gets a
    // backslash: the password a:b is written a\:b.
    std::string line = Escaped(host, special) + ":" + std::to_string(port) + ":" + Escaped(database, special) + ":" +
                       Escaped(login, special) + ":" + Escaped(password, special) + "\n";
    bool written = ::write(fd, line.data(), line.size()) == ssize_t(line.size());
    std::memset(line.data(), 0, line.size());
    ::close(fd);
    if (written)
        path_ = path;
}

PasswordFile::~PasswordFile() {
    std::error_code error;
    if (!folder_.empty())
        std::filesystem::remove_all(folder_, error);
}

std::string ConnectionInfo(const DatabaseLocation& location) {
    // A quote or backslash in a value is escaped: db'1 becomes 'db\'1', still one value to libpq.
    auto quoted = [](const std::string& value) { return "'" + Escaped(value, "'\\") + "'"; };
    return "host=" + quoted(location.host) + " port=" + quoted(std::to_string(location.port)) +
           " dbname=" + quoted(location.database) + " user=" + quoted(location.login);
}

}  // namespace backup::detail
