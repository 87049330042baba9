#pragma once
// Private-profile INI files ("KSController.ini") with the Windows rules:
// section and key names match without regard to ASCII case and with
// leading and trailing blanks ignored ("EraseTime " names the key
// "EraseTime"); values lose their surrounding blanks, and a value in
// double quotes loses the quotes. The first matching section and, in it,
// the first matching key count. Lines starting with ';' are comments.
// Files with CR LF line ends read the same as with LF.
//
// Every read opens the file afresh, so another program's changes are seen
// at once. A write rewrites the whole file atomically (temporary file,
// fsync, rename), keeping every other line as it was and the file's mode; a
// new file is created with mode 0600.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class IniFile {
public:
    explicit IniFile(std::filesystem::path path) : path_(std::move(path)) {}

    const std::filesystem::path& Path() const { return path_; }

    // The value, or nothing when the file, section or key is missing.
    std::optional<std::string> GetString(std::string_view section, std::string_view key) const;
    std::string GetString(std::string_view section, std::string_view key, std::string_view fallback) const;
    // GetPrivateProfileInt: the leading decimal number of the value (an
    // optional sign, then digits; 0 when it starts with anything else);
    // `fallback` when the key is missing or its value is empty.
    int GetInt(std::string_view section, std::string_view key, int fallback) const;

    // WritePrivateProfileString: sets the key (the section and the file are
    // made when missing). False when the file cannot be written.
    bool WriteString(std::string_view section, std::string_view key, std::string_view value) const;

    // The name as the profile functions compare it: blanks trimmed.
    static std::string_view Trim(std::string_view text);
    static bool SameName(std::string_view a, std::string_view b);

private:
    std::filesystem::path path_;
};

}  // namespace platform
