#pragma once
// Text and character-set helpers shared by the toolkit and the database.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ws {

// True when the text holds anything but blanks, "*", "?" and "\".
bool HasNonWildcard(const char* text);
// Removes every character that is not a hexadecimal digit.
void KeepHexDigits(std::string& text);
// Index of the first c, or -1.
int FindChar(const char* text, char c);
// Ascending order for Array<double>::Sort.
int CompareDoubles(const double* a, const double* b);

// The anonymiser's digest: base-36 digits from the text read backwards,
// letters case-insensitive, other characters skipped; "0" for no data. At
// most maxLength characters.
std::string DigestText(std::string_view data, std::size_t maxLength);
// The digest's seed (0..35) is a setting of the deployment.
bool SetDigestSeed(int seed);
int DigestSeed();

// Converts text between two iconv code pages; a character the target cannot
// hold becomes a blank. True when every character was converted.
bool ConvertCodePage(std::string& text, const char* from, const char* to);
// Only with flag 1: the text from ISO 8859-5 to the runtime's multibyte code
// page (the locale's, or Windows-1251 in the plain C locale).
bool CyrillicToAnsi(std::string& text, int flag);

}  // namespace ws
