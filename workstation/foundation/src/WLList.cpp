/*
 * Keeps named window and level presets in three parallel arrays and serves them beside a constant
 * table of built-in ones. A slot is taken when the first byte of its name is not zero, and the
 * first empty slot ends the list for counting and writing. Setting and removing therefore keep the
 * taken slots in one run from slot 0. The same list travels through a binary stream or an XML
 * document, and both loaders empty the slots before they read.
 */
#include "ws/foundation/WLList.h"

#include "ws/foundation/SettingsStream.h"
#include "ws/foundation/XML.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace ws {
namespace {

struct BuiltInPreset {
    const char* name;
    int window;
    int level;
};
// The position is part of the interface: entry k answers to code kFirstBuiltIn + k, so a new order
// changes what existing codes select.
constexpr BuiltInPreset kBuiltIn[WLList::kBuiltInCount] = {
    {"Lung", 750, -600},     {"Bone", 1250, 480},       {"Brain", 40, 40},
    {"Chest", 175, 40},      {"Heart", 175, 50},        {"Head", 175, 90},
    {"Abdomen", 175, 40},    {"Spine", 150, 25},        {"Liver", 75, 50},
    {"Kidney", 100, 30},     {"US low", 95, 80},        {"US med", 80, 70},
    {"US high", 60, 60},     {"Mammo low", 900, 2350},  {"Mammo med", 750, 2350},
    {"Mammo high", 600, 2350},
};

constexpr const char* kNoName = "<No name>";

int ClampSlot(int i) { return std::clamp(i, 0, WLList::kSlots - 1); }

}  // namespace

WLList::WLList() { EmptyAll(); }

void WLList::EmptySlot(int i) {
    name_[static_cast<std::size_t>(i)].fill(0);
    window_[static_cast<std::size_t>(i)] = 0;
    level_[static_cast<std::size_t>(i)] = 0;
}

void WLList::EmptyAll() {
    for (int i = 0; i < kSlots; ++i) EmptySlot(i);
}

void WLList::SetName(int i, const char* name, std::size_t length) {
    auto& slot = name_[static_cast<std::size_t>(i)];
    // Zeroing first removes the tail of a longer old name; a name beyond kNameLength bytes is cut.
    slot.fill(0);
    std::memcpy(slot.data(), name, std::min<std::size_t>(length, kNameLength));
}

void WLList::MoveSlot(int from, int to) {
    name_[static_cast<std::size_t>(to)] = name_[static_cast<std::size_t>(from)];
    window_[static_cast<std::size_t>(to)] = window_[static_cast<std::size_t>(from)];
    level_[static_cast<std::size_t>(to)] = level_[static_cast<std::size_t>(from)];
}

bool WLList::HasPreset(int i) const {
    if (i >= kSlots) return false;
    return name_[static_cast<std::size_t>(std::max(i, 0))][0] != 0;
}

int WLList::Count() const {
    int n = 0;
    while (n < kSlots && HasPreset(n)) ++n;
    return n;
}

// Codes below kSlots pick a custom slot, negative ones slot 0. Codes from kFirstBuiltIn on pick
// the table. On nullptr, window and level keep the caller's values.
const char* WLList::GetPreset(int code, int& window, int& level) const {
    if (code <= kSlots - 1) {
        int i = std::max(code, 0);
        if (!HasPreset(i)) return nullptr;
        window = window_[static_cast<std::size_t>(i)];
        level = level_[static_cast<std::size_t>(i)];
        return name_[static_cast<std::size_t>(i)].data();
    }
    if (code < kFirstBuiltIn || code >= kFirstBuiltIn + kBuiltInCount) return nullptr;
    const BuiltInPreset& p = kBuiltIn[code - kFirstBuiltIn];
    window = p.window;
    level = p.level;
    return p.name;
}

void WLList::SetPreset(const char* name, int window, int level, int index) {
    int i = ClampSlot(index);
    // Finds the last taken slot below the target so that no gap arises. With slots 0 to 2 taken,
    // index 7 gives highest 2 and the preset lands in slot 3, while index 1 overwrites slot 1.
    int highest = -1;
    for (int k = 0; k < i; ++k) {
        if (HasPreset(k)) highest = k;
    }
    i = std::min(i, highest + 1);
    // An empty name would mark the slot as free, so a nameless preset gets a placeholder.
    if (!name || !*name) name = kNoName;
    SetName(i, name, std::strlen(name));
    window_[static_cast<std::size_t>(i)] = window;
    level_[static_cast<std::size_t>(i)] = level;
}

// Closes the gap by moving the following run down. Removing 1 from slots 0 to 3 finds last 3,
// moves 2 to 1 and 3 to 2, then empties slot 3.
void WLList::RemovePreset(int index) {
    const int i = ClampSlot(index);
    int last = i;
    if (HasPreset(i)) {
        while (last + 1 < kSlots && HasPreset(last + 1)) ++last;
        for (int k = i; k < last; ++k) MoveSlot(k + 1, k);
    }
    EmptySlot(last);
}

bool WLList::SwapPresets(int i, int j) {
    // Equal or out-of-range indexes count as done without a change; false means that one of two
    // valid slots is empty.
    if (i < 0 || j < 0 || i >= kSlots || j >= kSlots || i == j) return true;
    if (!HasPreset(i) || !HasPreset(j)) return false;
    std::swap(name_[static_cast<std::size_t>(i)], name_[static_cast<std::size_t>(j)]);
    std::swap(window_[static_cast<std::size_t>(i)], window_[static_cast<std::size_t>(j)]);
    std::swap(level_[static_cast<std::size_t>(i)], level_[static_cast<std::size_t>(j)]);
    return true;
}

bool WLList::ContainsName(const char* name) const {
    // A null name is reported as present.
    if (!name) return true;
    for (int i = 0; i < kSlots && HasPreset(i); ++i) {
        if (std::strcmp(name_[static_cast<std::size_t>(i)].data(), name) == 0) return true;
    }
    return false;
}

// A stored count above ten keeps the first ten entries; the rest are read
// past (as long as they read) so that the records after the list stay where
// the next reader expects them.
bool WLList::Serialize(std::FILE* stream, bool load) {
    std::int32_t count = 0;
    if (load) EmptyAll();
    else count = Count();
    SerializeInt(stream, count, load);
    for (std::int32_t i = 0; i < count; ++i) {
        const bool kept = i < kSlots;
        // Entries beyond the last slot borrow slot 0 for valid starting values only; what is read
        // for them is dropped.
        const auto slot = static_cast<std::size_t>(kept ? i : 0);
        std::string name = load ? std::string() : std::string(name_[slot].data());
        std::int32_t window = window_[slot], level = level_[slot];
        bool read = SerializeText(stream, name, load);
        // The call stands before the && so that each field is still processed after an earlier one
        // failed.
        read = SerializeInt(stream, window, load) && read;
        read = SerializeInt(stream, level, load) && read;
        if (!load) continue;
        if (!kept) {
            // Ends the loop once the stream runs dry, however large the stored count is.
            if (!read) break;
            continue;
        }
        SetName(static_cast<int>(i), name.c_str(), std::strlen(name.c_str()));
        window_[slot] = window;
        level_[slot] = level;
    }
    std::int32_t flag = customOnly_;
    // A failed read keeps the present flag, which EmptyAll does not reset either.
    if (SerializeLong(stream, flag, load) && load) customOnly_ = flag;
    return true;
}

bool WLList::Exchange(XML& xml, bool load) {
    if (!load) {
        const int count = Count();
        xml.SetInt("WLList.count", count);
        for (int i = 0; i < count; ++i) {
            const auto slot = static_cast<std::size_t>(i);
            XML item;
            if (name_[slot][0]) item.SetValue("List.Name", name_[slot].data());
            item.SetInt("List.Window", window_[slot]);
            item.SetInt("List.Level", level_[slot]);
            // The slot number becomes the item's name, by which loading finds it again.
            int index = i;
            if (item.Root().HasContent()) xml.SetListItemTree(item, "WLList.List", &index, false);
        }
        xml.SetInt("WLList.CustomOnly", customOnly_);
        return true;
    }
    EmptyAll();
    int count = 0;
    xml.GetInt("WLList.count", count);
    // Keeps a damaged count within the arrays.
    count = std::clamp(count, 0, kSlots);
    for (int i = 0; i < count; ++i) {
        XML item;
        if (!xml.GetListItemTree(item, "WLList.List", i) || !item.Root().HasContent()) continue;
        std::string name;
        item.ExchangeString("List.Name", name, true);
        SetName(i, name.c_str(), std::strlen(name.c_str()));
        int v = 0;
        if (item.GetInt("List.Window", v)) window_[static_cast<std::size_t>(i)] = v;
        if (item.GetInt("List.Level", v)) level_[static_cast<std::size_t>(i)] = v;
    }
    int flag = 0;
    if (xml.GetInt("WLList.CustomOnly", flag)) customOnly_ = flag;
    return true;
}

}  // namespace ws
