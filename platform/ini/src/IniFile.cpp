/*
 * Reads and changes INI files as plain lines, with no parsed form kept between calls. A lookup
 * loads the lines, finds the section's span and then the key's line in it; a write takes the same
 * steps, changes or adds lines and hands the whole text to WriteFileAtomically. Positions from
 * FindSection and FindKey hold only for the vector they were found in, until lines are inserted.
 * Writers share a mutex, while readers take no lock and rely on the file being replaced as a
 * whole.
 */
#include "platform/IniFile.h"

#include "platform/AtomicFile.h"

#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kNewFileMode = 0600;

// A missing file gives no lines, just like an empty one. That is how reads come to their fallback
// and how a first write starts from nothing.
std::vector<std::string> ReadLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        // Trim removes only spaces and tabs, so a CR left here would become part of values.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

// "[name]" → name; nothing for other lines.
std::optional<std::string_view> SectionName(std::string_view line) {
    line = IniFile::Trim(line);
    if (line.size() < 2 || line.front() != '[') return std::nullopt;
    // Text after the first bracket that closes is ignored: "[a] x" names a.
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return IniFile::Trim(line.substr(1, close - 1));
}

bool IsComment(std::string_view line) {
    line = IniFile::Trim(line);
    return !line.empty() && line.front() == ';';
}

// Where a section's lines are: [first, end) after its header; first == npos when absent.
struct SectionSpan {
    // Index of the header line, npos when the section is absent; its entries start one line
    // further on.
    std::size_t header = std::string::npos;
    std::size_t end = 0;
};

SectionSpan FindSection(const std::vector<std::string>& lines, std::string_view section) {
    SectionSpan span;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto name = SectionName(lines[i]);
        if (!name) continue;
        // The next header ends the span even if it has the same name, so a repeated section is not
        // searched.
        if (span.header != std::string::npos) {
            span.end = i;
            return span;
        }
        if (IniFile::SameName(*name, section)) span.header = i;
    }
    span.end = lines.size();
    return span;
}

// Index of the key's line inside the span, or npos.
std::size_t FindKey(const std::vector<std::string>& lines, const SectionSpan& span, std::string_view key) {
    if (span.header == std::string::npos) return std::string::npos;
    for (std::size_t i = span.header + 1; i < span.end; ++i) {
        if (IsComment(lines[i])) continue;
        // The first '=' divides the line, so a value may hold others. Lines without one are passed
        // over.
        const std::size_t eq = lines[i].find('=');
        if (eq != std::string::npos && IniFile::SameName(std::string_view(lines[i]).substr(0, eq), key)) return i;
    }
    return std::string::npos;
}

}  // namespace

// The result points into the caller's text and must not outlive it.
std::string_view IniFile::Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool IniFile::SameName(std::string_view a, std::string_view b) {
    a = Trim(a);
    b = Trim(b);
    if (a.size() != b.size()) return false;
    // The casts are needed because tolower is undefined for negative char values other than EOF.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::optional<std::string> IniFile::GetString(std::string_view section, std::string_view key) const {
    const std::vector<std::string> lines = ReadLines(path_);
    const std::size_t at = FindKey(lines, FindSection(lines, section), key);
    if (at == std::string::npos) return std::nullopt;
    std::string_view value = Trim(std::string_view(lines[at]).substr(lines[at].find('=') + 1));
    // The size check keeps a single quote character from counting as both ends. Blanks within the
    // quotes stay.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return std::string(value);
}

std::string IniFile::GetString(std::string_view section, std::string_view key, std::string_view fallback) const {
    return GetString(section, key).value_or(std::string(fallback));
}

int IniFile::GetInt(std::string_view section, std::string_view key, int fallback) const {
    const std::optional<std::string> value = GetString(section, key);
    if (!value || value->empty()) return fallback;
    const char* first = value->data();
    // from_chars takes a minus sign but no plus.
    if (*first == '+') ++first;
    int number = 0;
    const auto [end, ec] = std::from_chars(first, value->data() + value->size(), number);
    // Parsing stops at the first character that does not fit, so 12abc gives 12. No digits at all,
    // or a number beyond the range of int, gives 0.
    return ec == std::errc() ? number : 0;
}

bool IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) const {
    static std::mutex writers;  // threads of this process take turns
    // Held from reading to writing; otherwise two threads could start from the same lines and the
    // later one would undo the other's change.
    std::lock_guard lock(writers);
    std::vector<std::string> lines = ReadLines(path_);
    const SectionSpan span = FindSection(lines, section);
    const std::string entry = std::string(Trim(key)) + "=" + std::string(value);
    if (const std::size_t at = FindKey(lines, span, key); at != std::string::npos) {
        // The line is replaced as a whole, its padding included: " EraseTime = 45 " becomes
        // "EraseTime=60".
        lines[at] = entry;
    } else if (span.header != std::string::npos) {
        // Steps back over blank lines at the end of the section, so that the new key follows the
        // last entry and the gap before the next header remains. The lower bound keeps it below
        // the section's own header.
        std::size_t insert = span.end;
        while (insert > span.header + 1 && Trim(lines[insert - 1]).empty()) --insert;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert), entry);
    } else {
        lines.push_back("[" + std::string(Trim(section)) + "]");
        lines.push_back(entry);
    }
    std::ostringstream text;
    for (const std::string& line : lines) text << line << '\n';
    // A replaced file keeps its mode; a new one is private.
    return WriteFileAtomically(path_, text.str(), {.mode = kNewFileMode, .keepMode = true}).ok;
}

}  // namespace platform
