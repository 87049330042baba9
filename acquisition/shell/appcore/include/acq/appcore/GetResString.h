#pragma once
// The application's texts. GetResString gives the text of a string number
// (named in acq/strings/StringIds.h) from the language resource file that
// LoadLanguageModule loaded, else from the built-in English table
// (strings::BuiltInText). Texts are at most 259 characters; an unknown
// number gives "".
//
// The returned pointer is one of 100 slots used in turn, from any thread:
// it stays valid for the next 99 calls. Keep a copy when holding it longer.

#include <filesystem>
#include <string>

namespace appcore {

inline constexpr char kResourcePrefix[] = "TessaroRes_";
inline constexpr int kTextRingSize = 100;

// Loads "TessaroRes_" + the code of HKLM "SOFTWARE\Norvik\Tessaro"
// "LanguageCode" ("ENG" when absent) + ".txt" from `installFolder`, which
// must be absolute. A code that is not three letters, or a file that is
// missing, keeps the built-in texts; the failure is written to the log once,
// always ("Failed to load %s, loading internal (ENG) resources...").
// Returns whether a file was loaded.
bool LoadLanguageModule(const std::filesystem::path& installFolder);
bool LoadLanguageModule(const std::filesystem::path& installFolder, const std::string& code);
// Back to the built-in texts (tests).
void UnloadLanguageModule();

const char* GetResString(int id);

}  // namespace appcore
