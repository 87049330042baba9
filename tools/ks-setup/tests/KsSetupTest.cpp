// ks-setup as an installer meets it: typed on a terminal (a pseudo-terminal
// here) the secret is not echoed and is asked twice; piped in, it is read
// from the first line; a trivially short one is refused before anything is
// stored.

#include "testing/BuildPaths.h"
#include "testing/RunProgram.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using testing_support::RunProgram;
using testing_support::TempFolder;

const std::string kProgram = testing_support::Program("ks-setup");

// ks-setup on the slave side of a pseudo-terminal; everything it prints,
// and everything the terminal echoes, is read from the master side.
class Terminal {
public:
    Terminal(const std::vector<std::string>& args, const std::string& hive) {
        pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            ::setenv("NORVIK_REGISTRY_HKLM", hive.c_str(), 1);
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~Terminal() {
        if (pid_ > 0 && status_ < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
    }
    bool Started() const { return pid_ > 0; }

    // Reads until `text` has appeared in the output (or the time is up).
    bool WaitFor(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (output_.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return false;
        }
        return true;
    }
    void Type(const std::string& line) { (void)!::write(master_, line.data(), line.size()); }
    // The exit status, after reading what is left of the output.
    int Finish() {
        while (ReadSome(2000)) {
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        return status_;
    }
    const std::string& Output() const { return output_; }

private:
    bool ReadSome(int milliseconds) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, milliseconds) <= 0) return false;
        char buffer[512];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) return false;  // EIO once the program has closed the terminal
        output_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    int master_ = -1;
    pid_t pid_ = -1;
    int status_ = -1;
    std::string output_;
};

std::string Status(const std::string& hive) {
    ::setenv("NORVIK_REGISTRY_HKLM", hive.c_str(), 1);
    auto r = RunProgram({kProgram, "status"});
    ::unsetenv("NORVIK_REGISTRY_HKLM");
    return r.out;
}

}  // namespace

TEST(KsSetup, TypedSecretsAreNotEchoedAndAreAskedTwice) {
    TempFolder folder("ks-setup-");
    const std::string hive = (folder / "machine").string();
    {
        Terminal terminal({kProgram, "limited-access-code"}, hive);
        ASSERT_TRUE(terminal.Started());
        ASSERT_TRUE(terminal.WaitFor("New limited-access code: ")) << terminal.Output();
        terminal.Type("Lim1t-code-42\n");
        ASSERT_TRUE(terminal.WaitFor("Again: ")) << terminal.Output();
        terminal.Type("Lim1t-code-42\n");
        EXPECT_EQ(terminal.Finish(), 0) << terminal.Output();
        EXPECT_EQ(terminal.Output().find("Lim1t"), std::string::npos) << terminal.Output();
        EXPECT_NE(terminal.Output().find("limited-access code set"), std::string::npos) << terminal.Output();
    }
    EXPECT_NE(Status(hive).find("limited-access code    set"), std::string::npos) << Status(hive);

    // Two typings that differ store nothing.
    {
        Terminal terminal({kProgram, "full-io-password"}, hive);
        ASSERT_TRUE(terminal.WaitFor("New full I/O password: ")) << terminal.Output();
        terminal.Type("first-password\n");
        ASSERT_TRUE(terminal.WaitFor("Again: ")) << terminal.Output();
        terminal.Type("other-password\n");
        EXPECT_EQ(terminal.Finish(), 1) << terminal.Output();
        EXPECT_NE(terminal.Output().find("differ; nothing changed"), std::string::npos) << terminal.Output();
        EXPECT_EQ(terminal.Output().find("first-password"), std::string::npos) << terminal.Output();
        EXPECT_EQ(terminal.Output().find("other-password"), std::string::npos) << terminal.Output();
    }
    EXPECT_NE(Status(hive).find("full I/O password      not set"), std::string::npos) << Status(hive);
}

TEST(KsSetup, TriviallyShortSecretsAreRefused) {
    TempFolder folder("ks-setup-");
    const std::string hive = (folder / "machine").string();
    struct Case {
        const char* input;
        const char* says;
    };
    const Case cases[] = {
        {"\n", "no limited-access code on standard input"},
        {"", "no limited-access code on standard input"},
        {"abc\n", "at least 8 characters"},
        {"1234567\n", "at least 8 characters"},
    };
    ::setenv("NORVIK_REGISTRY_HKLM", hive.c_str(), 1);
    for (const Case& c : cases) {
        const std::string input = testing_support::WriteText(folder, "input.txt", c.input);
        auto r = RunProgram({kProgram, "limited-access-code"}, input);
        EXPECT_EQ(r.status, 1) << c.input;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.input << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.input;
    }
    // Eight characters from a pipe are taken, without a prompt.
    const std::string input = testing_support::WriteText(folder, "input.txt", "12345678\n");
    auto r = RunProgram({kProgram, "limited-access-code"}, input);
    ::unsetenv("NORVIK_REGISTRY_HKLM");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "limited-access code set\n");
    EXPECT_EQ(r.err, "");
}
