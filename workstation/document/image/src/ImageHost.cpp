/*
 * Picks the host that serves temp folders, status progress and the busy cursor to the image code.
 * ImageHost() decides anew at each call: an open WorkerImageScope on the calling thread gives the
 * silent host, otherwise the host last passed to SetImageHost is used, and the default one while
 * that is null. The installed pointer is shared by all threads, the current scope is kept per
 * thread. ShowImageWarning follows the same split: inside a scope the text is collected in its
 * messages, outside it becomes a prompt.
 */
#include "ws/image/ImageHost.h"

#include "platform/Prompt.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace ws {
namespace {

// Until the application installs its form: a private folder of our own
// under the system's temp folder, removed at exit, and no progress shown.
class DefaultImageHost final : public IImageHost {
public:
    ~DefaultImageHost() override {
        if (folder_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // The folder is made on the first call and remembered. mkdtemp writes the final name over the
    // X's in the string's own buffer. If it fails, folder_ stays empty, so the caller gets an
    // empty string and the next call tries again.
    std::string TempFolder() override {
        if (!folder_.empty()) return folder_;
        const char* base = std::getenv("TMPDIR");
        std::string name = std::string(base && *base ? base : "/tmp") + "/kestrum-XXXXXX";
        if (::mkdtemp(name.data())) {
            ::chmod(name.c_str(), S_IRWXU);
            folder_ = name;
        }
        return folder_;
    }
    void ShowStatusProgress(int, const char*) override {}
    void BeginBusyCursor() override {}
    void EndBusyCursor() override {}

private:
    std::string folder_;
};

DefaultImageHost& DefaultHost() {
    static DefaultImageHost host;
    return host;
}

// What a worker's image code sees while its scope is open.
class SilentImageHost final : public IImageHost {
public:
    std::string TempFolder() override { return {}; }
    void ShowStatusProgress(int, const char*) override {}
    void BeginBusyCursor() override {}
    void EndBusyCursor() override {}
};

SilentImageHost g_silentHost;
thread_local WorkerImageScope* t_scope = nullptr;

IImageHost*& Installed() {
    static IImageHost* host = nullptr;
    return host;
}

}  // namespace

void SetImageHost(IImageHost* host) { Installed() = host; }

IImageHost& ImageHost() {
    if (t_scope) return g_silentHost;
    IImageHost* host = Installed();
    return host ? *host : DefaultHost();
}

WorkerImageScope::WorkerImageScope() : outer_(t_scope) { t_scope = this; }

// Scopes may nest, and closing one brings back the scope around it. They must therefore close in
// reverse order, on the thread that opened them.
WorkerImageScope::~WorkerImageScope() { t_scope = outer_; }

WorkerImageScope* WorkerImageScope::Current() { return t_scope; }

void ShowImageWarning(const char* text) {
    if (t_scope) {
        t_scope->messages.emplace_back(text ? text : "");
        return;
    }
    platform::PromptRequest request;
    request.text = text;
    request.icon = platform::PromptIcon::Exclamation;
    platform::CurrentPrompt().Ask(request);
}

}  // namespace ws
