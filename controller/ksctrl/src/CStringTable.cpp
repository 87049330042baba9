#include "CStringTable.h"

#include "ControllerLog.h"

#include "ksstrings/BuiltInStrings.h"
#include "platform/Registry.h"

#include <cctype>
#include <cstring>
#include <fstream>

namespace ksctrl {

namespace fs = std::filesystem;
namespace reg = platform::registry;

namespace {

constexpr char kLanguageKey[] = "SOFTWARE\\Norvik\\Tessaro";
constexpr char kLanguageValue[] = "LanguageCode";
// Texts are cut to the 259 characters of the original 260-byte buffers.
constexpr std::size_t kMaxText = 259;
// Never taken from a language file: the slot once held the maintenance password.
constexpr int kRetiredPasswordId = 318;

// "\n" → line break, "\\" → backslash; other escapes stay as written.
std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == '\\')) {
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
        found += text.substr(i, j < text.size() ? j - i + 1 : j - i) + "|";
        i = j;
    }
    return found;
}

// A language text is formatted with the arguments of the built-in one, so
// it must ask for exactly the same conversions; otherwise it could read
// arguments that are not there.
bool SameConversions(int id, const std::string& text) {
    const char* builtIn = ksstrings::BuiltInText(id);
    return Conversions(builtIn ? builtIn : "") == Conversions(text);
}

bool ParseResourceFile(const fs::path& path, std::map<int, std::string>& texts) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        int id = 0;
        try {
            id = std::stoi(line.substr(0, eq));
        } catch (...) {
            continue;
        }
        if (id == kRetiredPasswordId) continue;
        std::string text = Unescape(line.substr(eq + 1));
        if (!SameConversions(id, text)) {
            Log("Language resource " + path.filename().string() + ": string " + std::to_string(id) +
                    " does not take the built-in arguments; built-in text used",
                true);
            text = CStringTable::BuiltIn(id);
        }
        texts[id] = std::move(text);
    }
    return true;
}

std::string CutText(std::string text) {
    if (text.size() <= kMaxText) return text;
    std::size_t cut = kMaxText;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole UTF-8 characters
    text.resize(cut);
    return text;
}

std::string ReadLanguageCode() {
    reg::Value value;
    if (reg::Registry::Open(reg::Hive::LocalMachine).GetValue(kLanguageKey, kLanguageValue, value) != reg::kSuccess)
        return kDefaultLanguage;
    return value.AsString();
}

}  // namespace

std::string CStringTable::BuiltIn(int id) {
    const char* builtIn = ksstrings::BuiltInText(id);
    return builtIn ? builtIn : std::string();
}

bool CStringTable::IsValidLanguageCode(const std::string& code) {
    if (code.size() != 3) return false;
    for (char c : code)
        if (!std::isalpha(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) > 0x7F) return false;
    return true;
}

fs::path CStringTable::ResourceFile(const fs::path& folder, const std::string& code) {
    return folder / (std::string(kResourcePrefix) + code + kResourceExtension);
}

bool CStringTable::Load(const fs::path& folder) { return Load(folder, ReadLanguageCode()); }

bool CStringTable::Load(const fs::path& folder, const std::string& code) {
    std::map<int, std::string> texts;
    const bool valid = IsValidLanguageCode(code);
    const std::string name = valid ? ResourceFile({}, code).string() : std::string(kResourcePrefix) + "<invalid code>";
    const bool loaded = valid && ParseResourceFile(ResourceFile(folder, code), texts);
    {
        std::lock_guard lock(mutex_);
        loaded_ = std::move(texts);
        useLoaded_ = loaded;
    }
    if (!loaded) Log("Failed to load " + name + ", loading internal (ENG) resources...", true);
    return loaded;
}

std::string CStringTable::Get(int id) const {
    std::lock_guard lock(mutex_);
    if (useLoaded_) {
        const auto it = loaded_.find(id);
        return it == loaded_.end() ? std::string() : CutText(it->second);
    }
    return CutText(BuiltIn(id));
}

CStringTable& Strings() {
    static CStringTable table;
    return table;
}

std::string GetResString(int id) { return Strings().Get(id); }

}  // namespace ksctrl
