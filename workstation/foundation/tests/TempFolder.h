/*
 * Creates a uniquely named folder when constructed and deletes it with its contents when the
 * object ends.
 */
#pragma once
// A private folder per test, removed afterwards.

#include <cstdlib>
#include <filesystem>
#include <string>

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "wsfoundXXXXXX").string();
        // mkdtemp fills in the X's within pattern itself; if it fails the path stays empty and the
        // destructor deletes nothing.
        path_ = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};
