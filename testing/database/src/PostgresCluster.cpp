// The throwaway PostgreSQL cluster of a test process. PostgreSQL refuses to
// run as root, so under root its programs run as the "postgres" user in a
// folder that user owns. A guard process, forked once the cluster runs,
// stops the cluster and removes its folder as soon as the test process is
// gone: at normal exit, after a failed assertion, a crash or a kill.

#include "testing/TestDatabase.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <random>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testing_db {

namespace {

constexpr const char* kBinFolder = "/usr/lib/postgresql/15/bin/";

struct Account {
    bool drop = false; // running as root: switch to the postgres user
    uid_t uid = 0;
    gid_t gid = 0;
};

Account PostgresAccount() {
    Account account;
    if (geteuid() != 0)
        return account;
    struct passwd* pw = getpwnam("postgres");
    if (!pw)
        throw std::runtime_error("running as root, but there is no postgres user to run PostgreSQL");
    account.drop = true;
    account.uid = pw->pw_uid;
    account.gid = pw->pw_gid;
    return account;
}

// Prepared before fork, so that the child only makes async-signal-safe calls.
struct Argv {
    std::vector<std::string> words;
    std::vector<char*> pointers;
    explicit Argv(std::vector<std::string> w) : words(std::move(w)) {
        for (auto& s : words)
            pointers.push_back(s.data());
        pointers.push_back(nullptr);
    }
};

// In a forked child: become the account, send output to the log, exec.
[[noreturn]] void ExecAs(const Account& account, const Argv& argv, const char* log) {
    int fd = open(log, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
    }
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0)
        dup2(devnull, 0);
    if (account.drop && (setgroups(0, nullptr) != 0 || setgid(account.gid) != 0 || setuid(account.uid) != 0))
        _exit(126);
    execv(argv.pointers[0], argv.pointers.data());
    _exit(127);
}

int RunAs(const Account& account, const Argv& argv, const std::string& log) {
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
        ExecAs(account, argv, log.c_str());
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int FreeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0)
            close(fd);
        throw std::runtime_error("no free loopback port");
    }
    int port = ntohs(address.sin_port);
    close(fd);
    return port;
}

std::string RandomSecret() {
    std::random_device device;
    static const char alphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string secret;
    for (int i = 0; i < 24; ++i)
        secret += alphabet[device() % (sizeof alphabet - 1)];
    return secret;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class Cluster {
public:
    Cluster() { Start(); }
    ~Cluster() { Stop(); }
    const PostgresServer& Server() const { return server_; }

private:
    void Start();
    void StartGuard();
    void Stop();

    Account account_;
    std::string folder_;
    PostgresServer server_;
    int guardPipe_ = -1;
    pid_t guard_ = -1;
};

void Cluster::Start() {
    account_ = PostgresAccount();
    std::string pattern = "/tmp/acqdb-pg-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create the cluster folder");
    folder_ = pattern;
    std::string data = folder_ + "/data", log = folder_ + "/server.log", pwfile = folder_ + "/pw";
    server_.superUser = "postgres";
    server_.superPassword = RandomSecret();
    {
        std::ofstream pw(pwfile);
        pw << server_.superPassword << "\n";
    }
    chmod(pwfile.c_str(), 0600);
    if (account_.drop) {
        chown(folder_.c_str(), account_.uid, account_.gid);
        chown(pwfile.c_str(), account_.uid, account_.gid);
    }
    // Guard first: whatever happens from here on, the folder goes.
    StartGuard();
    Argv initdb({std::string(kBinFolder) + "initdb", "-D", data, "-U", server_.superUser, "--pwfile=" + pwfile,
                 "--auth=scram-sha-256", "--no-sync", "--no-instructions", "-E", "UTF8", "--locale=C"});
    if (RunAs(account_, initdb, folder_ + "/initdb.log") != 0)
        throw std::runtime_error("initdb failed:\n" + ReadFile(folder_ + "/initdb.log"));
    unlink(pwfile.c_str());
    server_.port = FreeLoopbackPort();
    // The server listens on loopback only, and its socket stays in our folder.
    std::string options = "-h 127.0.0.1 -p " + std::to_string(server_.port) + " -k " + folder_ +
                          " -c fsync=off -c full_page_writes=off -c synchronous_commit=off";
    Argv start({std::string(kBinFolder) + "pg_ctl", "-D", data, "-l", log, "-w", "-t", "60", "-o", options,
                "start"});
    if (RunAs(account_, start, folder_ + "/pg_ctl.log") != 0)
        throw std::runtime_error("the PostgreSQL server did not start:\n" + ReadFile(folder_ + "/pg_ctl.log") +
                                 ReadFile(log));
}

void Cluster::StartGuard() {
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("no pipe for the cluster guard");
    Argv stop({std::string(kBinFolder) + "pg_ctl", "-D", folder_ + "/data", "-m", "immediate", "-w", "stop"});
    Argv remove({"/bin/rm", "-rf", folder_});
    std::string log = "/dev/null";
    Account account = account_;
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("cannot fork the cluster guard");
    if (pid == 0) {
        // The guard: its own session, so that a signal to the test's process
        // group does not take it along; waits until the pipe closes.
        setsid();
        signal(SIGINT, SIG_IGN);
        signal(SIGTERM, SIG_IGN);
        close(fds[1]);
        char byte;
        while (read(fds[0], &byte, 1) != 0) {
            if (errno != EINTR)
                break;
        }
        pid_t child = fork();
        if (child == 0)
            ExecAs(account, stop, log.c_str());
        int status;
        if (child > 0)
            waitpid(child, &status, 0);
        child = fork();
        if (child == 0)
            ExecAs(Account{}, remove, log.c_str());
        if (child > 0)
            waitpid(child, &status, 0);
        _exit(0);
    }
    close(fds[0]);
    fcntl(fds[1], F_SETFD, FD_CLOEXEC); // children of ours must not keep it open
    guardPipe_ = fds[1];
    guard_ = pid;
}

void Cluster::Stop() {
    if (guardPipe_ < 0)
        return;
    close(guardPipe_);
    guardPipe_ = -1;
    int status;
    while (waitpid(guard_, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

const PostgresServer& Postgres() {
    // Constructed on first use, destroyed at exit; a crash or kill leaves the
    // clean-up to the guard.
    static Cluster cluster;
    return cluster.Server();
}

} // namespace testing_db
