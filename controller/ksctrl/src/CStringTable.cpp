/*
 * Serves the controller's texts by number, from one parsed language file or from the built-in
 * table. Load parses the file without holding the lock, then swaps the map and the flag that
 * selects it together under mutex_. A Get on another thread therefore sees either the old set or
 * the new one, never a mix.
 */
#include "CStringTable.h"

#include "ControllerLog.h"

#include "ksstrings/BuiltInStrings.h"
#include "langres/LanguageResources.h"

namespace ksctrl {

namespace fs = std::filesystem;

namespace {

// Never taken from a language file: the slot once held the maintenance password.
constexpr int kRetiredPasswordId = 318;

}  // namespace

std::string CStringTable::BuiltIn(int id) {
    const char* builtIn = ksstrings::BuiltInText(id);
    return builtIn ? builtIn : std::string();
}

bool CStringTable::IsValidLanguageCode(const std::string& code) { return langres::IsValidLanguageCode(code); }

fs::path CStringTable::ResourceFile(const fs::path& folder, const std::string& code) {
    return langres::ResourceFile(folder, kResourcePrefix, code);
}

bool CStringTable::Load(const fs::path& folder) { return Load(folder, langres::ReadLanguageCode()); }

bool CStringTable::Load(const fs::path& folder, const std::string& code) {
    langres::ParsedResources parsed;
    const bool valid = IsValidLanguageCode(code);
    // A code that fails the check goes neither into the log nor into a path that is opened: the
    // placeholder stands in for it here, and the && below skips the parse.
    const std::string name = valid ? ResourceFile({}, code).string() : std::string(kResourcePrefix) + "<invalid code>";
    const bool loaded = valid && langres::ParseResourceFile(ResourceFile(folder, code), ksstrings::BuiltInText, parsed);
    for (int id : parsed.refused)
        Log("Language resource " + name + ": string " + std::to_string(id) +
                " does not take the built-in arguments; built-in text used",
            true);
    parsed.texts.erase(kRetiredPasswordId);
    bool firstMiss = false;
    {
        std::lock_guard lock(mutex_);
        loaded_ = std::move(parsed.texts);
        useLoaded_ = loaded;
        const std::string missing = loaded ? std::string() : ResourceFile(folder, valid ? code : "").string();
        // A successful load clears lastMissing_, so if the same file fails later it is logged
        // again.
        firstMiss = !loaded && missing != lastMissing_;
        lastMissing_ = missing;
    }
    // Logged after the lock is released, so that file output does not hold up lookups.
    if (firstMiss) Log("Failed to load " + name + ", loading internal (ENG) resources...", true);
    return loaded;
}

std::string CStringTable::Get(int id) const {
    std::lock_guard lock(mutex_);
    if (useLoaded_) {
        const auto it = loaded_.find(id);
        // No fallback to BuiltIn here: while a language file is in use, an id without an entry in
        // the map gives an empty string.
        return it == loaded_.end() ? std::string() : langres::CutText(it->second);
    }
    return langres::CutText(BuiltIn(id));
}

CStringTable& Strings() {
    static CStringTable table;
    return table;
}

std::string GetResString(int id) { return Strings().Get(id); }

}  // namespace ksctrl
