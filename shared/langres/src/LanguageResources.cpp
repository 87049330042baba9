/*
 * Locates the language file and reads its texts by id, holding each one against the built-in text.
 * The steps are separate: neither ReadLanguageCode nor ResourceFile checks the code, so
 * IsValidLanguageCode has to run before a path is built from it. ParseResourceFile does not
 * shorten texts either; that is left to CutText.
 */
#include "langres/LanguageResources.h"

#include "platform/Registry.h"

#include <cstring>
#include <fstream>

namespace langres {

namespace reg = platform::registry;

namespace {

// "\n" → line break, "\\" → backslash; other escapes stay as written.
std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == '\\')) {
            // The increment consumes the second character, so an escaped backslash followed by "n"
            // gives a backslash and an "n", not a line break.
            out.push_back(text[++i] == 'n' ? '\n' : '\\');
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The conversion specifications of a printf-style text ("%d", "%ld", "%.2f"),
// in order; "%%" is none.
std::string Conversions(const std::string& text) {
    std::string found;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        if (i + 1 < text.size() && text[i + 1] == '%') {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < text.size() && std::strchr("-+ #0123456789.*hlLqjzt", text[j])) ++j;
        // "%d of %.2f" gives "%d|%.2f|". Flags, width and precision are included, so "%5d" does
        // not match "%d".
        found += text.substr(i, j < text.size() ? j - i + 1 : j - i) + "|";
        i = j;
    }
    return found;
}

}  // namespace

bool IsValidLanguageCode(std::string_view code) {
    if (code.size() != 3) return false;
    for (char c : code)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

std::string ReadLanguageCode() {
    reg::Value value;
    // Any failure to read the value gives the default, not only a missing one.
    if (reg::Registry::Open(reg::Hive::LocalMachine).GetValue(kLanguageKey, kLanguageValue, value) != reg::kSuccess)
        return kDefaultLanguage;
    return value.AsString();
}

std::filesystem::path ResourceFile(const std::filesystem::path& folder, std::string_view prefix,
                                   std::string_view code) {
    return folder / (std::string(prefix) + std::string(code) + kResourceExtension);
}

bool ParseResourceFile(const std::filesystem::path& path, BuiltInLookup builtIn, ParsedResources& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    for (std::string line; std::getline(in, line);) {
        // Binary mode keeps the carriage return of a Windows line end, which would otherwise
        // become part of the text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        int id = 0;
        try {
            // Throws when there is no leading number or it is out of range, and the line is then
            // skipped.
            id = std::stoi(line.substr(0, eq));
        } catch (...) {
            continue;
        }
        std::string text = Unescape(line.substr(eq + 1));
        const char* original = builtIn ? builtIn(id) : nullptr;
        // An id without a built-in text is compared with an empty one: plain text is taken, while
        // text with conversions is refused and stored empty.
        if (Conversions(original ? original : "") != Conversions(text)) {
            out.refused.push_back(id);
            text = original ? original : "";
        }
        // When an id occurs twice, the later line wins.
        out.texts[id] = std::move(text);
    }
    return true;
}

std::size_t CutLength(std::string_view text) {
    if (text.size() <= kMaxText) return text.size();
    // text[cut] is the first byte dropped. If a two-byte character occupies bytes 258 and 259, the
    // cut moves back from 259 to 258 and drops it whole.
    std::size_t cut = kMaxText;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // a continuation byte
    return cut;
}

std::string CutText(std::string text) {
    text.resize(CutLength(text));
    return text;
}

}  // namespace langres
