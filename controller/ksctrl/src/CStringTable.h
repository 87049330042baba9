#pragma once
// The controller's user-visible texts: the built-in (English) string table
// with the numbers every part of the controller refers to, and the language
// resources that may replace them. A language resource is the data file
// "KSControllerRes_" + code + ".txt" in the module folder, chosen by the
// registry value "LanguageCode" (HKLM "SOFTWARE\Norvik\Tessaro", "ENG" when
// absent); the code must be three ASCII letters. File format: one entry per
// line, "<id>=<text>", with "\n" for a line break and "\\" for a backslash;
// lines starting with '#' are comments. A missing or unreadable file, or a
// code that fails the check, leaves the built-in texts.
//
// The maintenance password is no string of this table: it is a setting
// (CControllerSettings), so no language resource can replace it.

#include "ksstrings/StringIds.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace ksctrl {

// The string numbers by name.
namespace str = ksstrings::id;

inline constexpr char kResourcePrefix[] = "KSControllerRes_";

class CStringTable {
public:
    // The built-in text of `id`; empty for an unknown id.
    static std::string BuiltIn(int id);
    // True for three ASCII letters.
    static bool IsValidLanguageCode(const std::string& code);
    static std::filesystem::path ResourceFile(const std::filesystem::path& folder, const std::string& code);

    // LoadLanguageResources: the code from the registry, the file from
    // `folder`. Returns false (and logs, always written) when the built-in
    // texts stay in use.
    bool Load(const std::filesystem::path& folder);
    bool Load(const std::filesystem::path& folder, const std::string& code);

    // GetResString: the text of `id` (at most 259 characters), empty when
    // there is none. A copy, so it stays valid however many lookups follow.
    std::string Get(int id) const;

private:
    mutable std::mutex mutex_;
    std::map<int, std::string> loaded_;
    bool useLoaded_ = false;
    // The resource file whose absence was last logged: a controller that
    // loads again from the same folder (a new module folder, a second
    // controller) says it once, not at every load.
    std::string lastMissing_;
};

// The process's table (the controller's resource module).
CStringTable& Strings();
std::string GetResString(int id);

}  // namespace ksctrl
