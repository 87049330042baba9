#pragma once
// Language resources of the acquisition programs: the data file
// PREFIX + code + ".txt" ("TessaroRes_ENG.txt", "KSControllerRes_DEU.txt")
// in the program's installation folder replaces the built-in English texts.
// The code comes from the registry value "LanguageCode" (HKLM
// "SOFTWARE\Norvik\Tessaro", "ENG" when absent) and must be three ASCII
// letters, so that a setting can name no other file.
//
// File format: one entry per line, "<id>=<text>", with "\n" for a line
// break and "\\" for a backslash; lines starting with '#' are comments. A
// text whose printf conversions differ from the built-in one is not taken
// (the built-in one stays): it would read arguments that are not there.

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace langres {

inline constexpr char kLanguageKey[] = "SOFTWARE\\Norvik\\Tessaro";
inline constexpr char kLanguageValue[] = "LanguageCode";
inline constexpr char kDefaultLanguage[] = "ENG";
inline constexpr char kResourceExtension[] = ".txt";
// Texts are cut to the 259 characters of the original 260-byte buffers.
inline constexpr std::size_t kMaxText = 259;

// The built-in text of an id, or null.
using BuiltInLookup = const char* (*)(int id);

// True for three ASCII letters.
bool IsValidLanguageCode(std::string_view code);
// The code of HKLM "SOFTWARE\Norvik\Tessaro" "LanguageCode"; "ENG" when absent.
std::string ReadLanguageCode();
// folder / (prefix + code + ".txt").
std::filesystem::path ResourceFile(const std::filesystem::path& folder, std::string_view prefix,
                                   std::string_view code);

struct ParsedResources {
    std::map<int, std::string> texts;
    // Ids whose text asked for other conversions than the built-in one.
    std::vector<int> refused;
};

// Reads a resource file; false when it cannot be opened.
bool ParseResourceFile(const std::filesystem::path& path, BuiltInLookup builtIn, ParsedResources& out);
// How many bytes of `text` to keep: at most kMaxText, ending between whole
// UTF-8 characters.
std::size_t CutLength(std::string_view text);
std::string CutText(std::string text);

}  // namespace langres
