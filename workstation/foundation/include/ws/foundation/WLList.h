#pragma once
// The window/level presets offered to the user: up to ten custom presets in
// contiguous slots from slot 0 (an empty name marks an empty slot) and the
// sixteen built-in presets, codes 1000 to 1015. Part of the application
// settings, stored in the legacy settings stream and in the XML settings.

#include <array>
#include <cstdint>
#include <cstdio>

namespace ws {

class XML;

class WLList {
public:
    static constexpr int kSlots = 10;
    static constexpr int kNameLength = 31;
    static constexpr int kFirstBuiltIn = 1000;
    static constexpr int kBuiltInCount = 16;

    WLList();
    virtual ~WLList() = default;

    // Read by the user interface: the built-in presets are hidden when set.
    int CustomOnly() const { return customOnly_; }
    void SetCustomOnly(int customOnly) { customOnly_ = customOnly; }

    // Custom slot i (a negative i is slot 0; there is none above 9) has a name.
    bool HasPreset(int i) const;
    // Codes up to 9 are custom slots (negative codes slot 0): null for an
    // empty slot. Codes 1000 to 1015 are the built-in presets; any other
    // code gives null. Window and level are set only with a name.
    const char* GetPreset(int code, int& window, int& level) const;
    // Stored at the index clamped to 0..9 and lowered to one past the
    // highest named slot below it, so no gap opens; the name is cut to 31
    // characters, and a null or empty one stores "<No name>".
    void SetPreset(const char* name, int window, int level, int index);
    // The index clamped to 0..9; the named slots after it move down by one.
    void RemovePreset(int index);
    // True without change for an index outside 0..9 or equal indexes; false
    // when either slot has no name.
    bool SwapPresets(int i, int j);
    // True for a null name, or when a named slot holds exactly that name.
    bool ContainsName(const char* name) const;
    // Consecutive named slots from slot 0.
    int Count() const;

    // The legacy stream: the count, each slot's name, window and level, then
    // the flag. Always true.
    bool Serialize(std::FILE* stream, bool load);
    // "WLList.count", the items of "WLList.List" ("List.Name", "List.Window",
    // "List.Level") and "WLList.CustomOnly". Always true.
    bool Exchange(XML& xml, bool load);

private:
    void EmptySlot(int i);
    void EmptyAll();
    void SetName(int i, const char* name, std::size_t length);
    void MoveSlot(int from, int to);

    int customOnly_ = 0;
    std::array<int, kSlots> window_{};
    std::array<int, kSlots> level_{};
    std::array<std::array<char, kNameLength + 1>, kSlots> name_{};
};

}  // namespace ws
