#pragma once
// Run-time loading of the suite's own shared libraries. A library is always
// opened by absolute path from the folder of the module that loads it, never
// by a bare name that LD_LIBRARY_PATH or the loader cache could redirect.

#include <filesystem>
#include <string>

namespace platform {

// Folder of the executable or shared object that contains `address` (pass the
// address of any function of the calling module). Empty when it cannot be told.
std::filesystem::path ModuleFolder(const void* address);

class SharedLibrary {
public:
    SharedLibrary() = default;
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    SharedLibrary(SharedLibrary&& other) noexcept;
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;

    // Opens an absolute path; a relative one is refused. False on failure,
    // with the reason in Error().
    bool Open(const std::filesystem::path& path);
    // Opens `fileName` (a plain file name, no folders) beside the module that
    // contains `caller`.
    bool OpenBeside(const void* caller, const std::string& fileName);
    void Close();

    bool IsOpen() const { return handle_ != nullptr; }
    const std::string& Error() const { return error_; }
    const std::filesystem::path& Path() const { return path_; }

    // Address of an exported symbol, or nullptr (reason in Error()).
    void* Symbol(const char* name);

    template <typename Fn>
    bool Bind(Fn*& target, const char* name) {
        target = reinterpret_cast<Fn*>(Symbol(name));
        return target != nullptr;
    }

private:
    void* handle_ = nullptr;
    std::filesystem::path path_;
    std::string error_;
};

}  // namespace platform
