/*
 * Keeps one dlopen handle and frees it with dlclose on Close, on destruction and before another
 * library takes its place. OpenBeside joins a plain file name to the folder ModuleFolder finds and
 * passes the absolute path to Open. A failed open leaves the object closed, with the reason in
 * error_, which Close does not touch.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>

#include <utility>

namespace platform {

std::filesystem::path ModuleFolder(const void* address) {
    Dl_info info{};
    if (address != nullptr && dladdr(address, &info) != 0 && info.dli_fname != nullptr) {
        std::error_code ec;
        auto path = std::filesystem::canonical(info.dli_fname, ec);
        if (!ec) return path.parent_path();
    }
    // Reached for a null address or a module name that does not resolve: glibc gives the main
    // program's name as argv[0], which need not be a path when it was started through PATH.
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path{} : exe.parent_path();
}

SharedLibrary::~SharedLibrary() { Close(); }

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      path_(std::move(other.path_)),
      error_(std::move(other.error_)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, nullptr);
        path_ = std::move(other.path_);
        error_ = std::move(other.error_);
    }
    return *this;
}

bool SharedLibrary::Open(const std::filesystem::path& path) {
    Close();
    if (!path.is_absolute()) {
        error_ = "not an absolute path: " + path.string();
        return false;
    }
    // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL
    // keeps the exports from satisfying symbols of libraries loaded later.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = dlerror();
        error_ = why != nullptr ? why : ("cannot load " + path.string());
        return false;
    }
    path_ = path;
    error_.clear();
    return true;
}

bool SharedLibrary::OpenBeside(const void* caller, const std::string& fileName) {
    std::filesystem::path name(fileName);
    if (fileName.empty() || name.has_parent_path() || fileName == "." || fileName == "..") {
        Close();
        error_ = "not a plain file name: " + fileName;
        return false;
    }
    auto folder = ModuleFolder(caller);
    if (folder.empty()) {
        Close();
        error_ = "cannot find the folder of the loading module";
        return false;
    }
    return Open(folder / name);
}

void SharedLibrary::Close() {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = nullptr;
    path_.clear();
}

void* SharedLibrary::Symbol(const char* name) {
    if (handle_ == nullptr) {
        error_ = "library not open";
        return nullptr;
    }
    // Drops any older loader error, so that the dlerror below can only describe this lookup.
    dlerror();
    void* address = dlsym(handle_, name);
    if (address == nullptr) {
        const char* why = dlerror();
        error_ = why != nullptr ? why : (std::string("no symbol ") + name);
    }
    return address;
}

}  // namespace platform
