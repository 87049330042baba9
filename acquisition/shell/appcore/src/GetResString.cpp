/*
 * Serves user interface texts by number, from a loaded language file or else from the built-in
 * table. Loading parses the file first and then swaps its texts in under the ring's mutex; a
 * failed load switches back to the built-in table. Each lookup copies its text into the next slot
 * of a fixed ring and returns a pointer to that slot. Callers therefore free nothing, but a
 * pointer keeps its text only until kTextRingSize further lookups, by any thread, have come round
 * to its slot.
 */
#include "acq/appcore/GetResString.h"

#include "acq/appcore/AppLog.h"
#include "acq/strings/BuiltInStrings.h"

#include "langres/LanguageResources.h"

#include <array>
#include <cstring>
#include <map>
#include <mutex>

namespace appcore {

namespace {

struct TextRing {
    // Guards every other member; loaded and useLoaded must change together.
    std::mutex mutex;
    std::array<std::array<char, langres::kMaxText + 1>, kTextRingSize> slots{};
    int next = 0;
    // Texts of the loaded language file; the built-in table when none is loaded.
    std::map<int, std::string> loaded;
    bool useLoaded = false;
};

TextRing& Ring() {
    static TextRing ring;
    return ring;
}

}  // namespace

bool LoadLanguageModule(const std::filesystem::path& installFolder) {
    return LoadLanguageModule(installFolder, langres::ReadLanguageCode());
}

bool LoadLanguageModule(const std::filesystem::path& installFolder, const std::string& code) {
    // An invalid code or a relative folder ends the attempt before a file is touched, and the log
    // then shows a placeholder instead of the code.
    const bool valid = langres::IsValidLanguageCode(code) && installFolder.is_absolute();
    const std::string name = valid ? langres::ResourceFile({}, kResourcePrefix, code).string()
                                   : std::string(kResourcePrefix) + "<invalid code>";
    langres::ParsedResources parsed;
    const bool loaded =
        valid && langres::ParseResourceFile(langres::ResourceFile(installFolder, kResourcePrefix, code),
                                            strings::BuiltInText, parsed);
    // Parsing and these log lines come before the lock, so lookups on other threads do not wait
    // for file access.
    for (int id : parsed.refused)
        Log("Language resource " + name + ": string " + std::to_string(id) +
                " does not take the built-in arguments; built-in text used",
            true);
    {
        TextRing& ring = Ring();
        std::lock_guard lock(ring.mutex);
        // Runs after a failure too: the texts of an earlier language are dropped and the built-in
        // table takes over.
        ring.loaded = std::move(parsed.texts);
        ring.useLoaded = loaded;
    }
    if (!loaded) Log("Failed to load " + name + ", loading internal (ENG) resources...", true);
    return loaded;
}

void UnloadLanguageModule() {
    TextRing& ring = Ring();
    std::lock_guard lock(ring.mutex);
    ring.loaded.clear();
    ring.useLoaded = false;
}

const char* GetResString(int id) {
    TextRing& ring = Ring();
    // Held until the copy is done, because text may point into the map that a load or unload
    // replaces.
    std::lock_guard lock(ring.mutex);
    std::string_view text;
    if (ring.useLoaded) {
        // With a language file loaded only its map is searched; an id missing there gives an empty
        // string.
        const auto it = ring.loaded.find(id);
        if (it != ring.loaded.end()) text = it->second;
    } else if (const char* builtIn = strings::BuiltInText(id)) {
        text = builtIn;
    }
    // Copied into the slot, no allocation per call.
    char* slot = ring.slots[ring.next].data();
    ring.next = (ring.next + 1) % kTextRingSize;
    // A slot holds kMaxText characters and the terminator, so the length returned here must not
    // exceed kMaxText.
    const std::size_t length = langres::CutLength(text);
    // An unknown id has no text at all, not even a pointer to copy from.
    if (length > 0) std::memcpy(slot, text.data(), length);
    slot[length] = '\0';
    return slot;
}

}  // namespace appcore
