#include "ws/dicomdata/RTC.h"

#include "ws/dicomdata/DICOMObject.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <system_error>

namespace ws {

namespace {

std::atomic<RTC*> g_dictionary{nullptr};

// Lines up to this length are read at once; the rest of a longer line is
// read as further lines.
constexpr int kLineBuffer = 1024;
// A line this short cannot hold a tag.
constexpr std::size_t kShortestLine = 9;
// Fewer entries than this mean a truncated or foreign file.
constexpr std::size_t kMinimumEntries = 10;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c == 'x' || c == 'X') return 0;  // repeating-group digit
    return -1;
}

bool ReadHex4(const char* text, std::uint16_t& out) {
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
        int d = HexDigit(text[i]);
        if (d < 0) return false;
        value = value * 16 + static_cast<unsigned>(d);
    }
    out = static_cast<std::uint16_t>(value);
    return true;
}

bool IsHexDigit(char c) { return c != 'x' && c != 'X' && HexDigit(c) >= 0; }

// The group of the dictionary entry that stands for a repeating group:
// curves 50xx, overlays 60xx, variable pixel data 7Fxx. A group with entries
// of its own (the pixel group 7FE0) is looked up as itself first. Repeating
// groups are even: an odd group in those ranges is a vendor's private group
// (GE's 7FD1, Siemens' 7FE1, GE ultrasound's 6003), never an overlay.
std::uint16_t FoldRepeatingGroup(std::uint16_t group) {
    if (group & 1u) return group;
    if (group >= 0x5000 && group <= 0x50FF) return 0x5000;
    if (group >= 0x6000 && group <= 0x60FF) return 0x6000;
    if (group >= 0x7F00 && group <= 0x7FFF) return 0x7F00;
    return group;
}

struct ParsedLine {
    RTC::RTCElement entry;
    bool ok = false;
};

char* TakeName(const char* from) {
    static constexpr char kNameKey[] = "Name=\"";
    const char* start = std::strstr(from, kNameKey);
    if (!start) return nullptr;
    start += sizeof kNameKey - 1;
    std::size_t n = std::strcspn(start, "\"\r\n");
    if (n <= 1) return nullptr;
    char* name = static_cast<char*>(std::malloc(n + 1));
    if (!name) return nullptr;
    std::memcpy(name, start, n);
    name[n] = 0;
    return name;
}

ParsedLine ParseLine(const char* line, bool keepNames) {
    ParsedLine parsed;
    std::size_t n = std::strlen(line);
    if (n <= kShortestLine || !ReadHex4(line + 1, parsed.entry.group)) return parsed;
    const char* p = line + 5;
    while (*p && !IsHexDigit(*p)) ++p;
    if (std::strlen(p) < 4 || !ReadHex4(p, parsed.entry.element)) return parsed;
    const char* after = p + 4;
    static constexpr char kVRKey[] = "VR=\"";
    const char* vrText = std::strstr(after, kVRKey);
    parsed.entry.vr = vr::UN;
    if (vrText && vrText[4] && vrText[5]) {
        parsed.entry.vr = VRCode(vrText[4], vrText[5]);
        after = vrText + 6;
        static constexpr char kSignedByPixels[] = "US|SS\"";
        parsed.entry.signedByPixels = std::strncmp(vrText + 4, kSignedByPixels, sizeof kSignedByPixels - 1) == 0;
    }
    if (keepNames) parsed.entry.name = TakeName(after);
    parsed.ok = true;
    return parsed;
}

}  // namespace

RTC::RTC(bool keepNames, const char* path) : keepNames_(keepNames) { Load(path); }

RTC::~RTC() {
    if (table_) FreeNames(table_->entries);
    delete table_;
}

void RTC::FreeNames(std::vector<RTCElement>& entries) {
    for (auto& e : entries) std::free(e.name);
    entries.clear();
}

bool RTC::Load(const char* path) {
    if (!path) return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "r"), &std::fclose);
    if (!file) return false;
    std::vector<RTCElement> collected;
    char line[kLineBuffer];
    std::uint32_t previous = 0xFFFFFFFFu;
    bool havePrevious = false;
    while (std::fgets(line, sizeof line, file.get())) {
        ParsedLine parsed = ParseLine(line, keepNames_);
        if (!parsed.ok) continue;
        std::uint32_t key = (std::uint32_t{parsed.entry.group} << 16) | parsed.entry.element;
        if (havePrevious && key == previous) {
            std::free(parsed.entry.name);
            continue;
        }
        previous = key;
        havePrevious = true;
        collected.push_back(parsed.entry);
    }
    if (collected.size() < kMinimumEntries) {
        FreeNames(collected);
        return false;
    }
    // A stable sort keeps the file order of equal tags, which a heap would
    // leave open; the order of distinct tags is the same either way.
    auto* table = new EntryTable();
    std::vector<std::size_t> order(collected.size());
    std::iota(order.begin(), order.end(), 0);
    auto keyOf = [&](std::size_t i) {
        return (std::uint32_t{collected[i].group} << 16) | collected[i].element;
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return keyOf(a) < keyOf(b); });
    table->keys.reserve(order.size());
    table->entries.reserve(order.size());
    for (std::size_t i : order) {
        table->keys.push_back(keyOf(i));
        table->entries.push_back(collected[i]);
    }
    if (table_) FreeNames(table_->entries);
    delete table_;
    table_ = table;
    return true;
}

long RTC::Search(std::uint32_t key) const {
    if (!table_) return -1;
    const auto& keys = table_->keys;
    auto it = std::lower_bound(keys.begin(), keys.end(), key);
    if (it == keys.end() || *it != key) return -1;
    return static_cast<long>(it - keys.begin());
}

std::uint16_t RTC::Lookup(std::uint16_t group, std::uint16_t element, char* nameBuffer,
                          std::size_t size) const {
    if (nameBuffer) nameBuffer[0] = 0;
    long index = Search((std::uint32_t{group} << 16) | element);
    if (index < 0) index = Search((std::uint32_t{FoldRepeatingGroup(group)} << 16) | element);
    if (index < 0) return 0;
    const RTCElement& entry = table_->entries[static_cast<std::size_t>(index)];
    if (nameBuffer && entry.name) {
        std::strncpy(nameBuffer, entry.name, size);
        nameBuffer[size] = 0;
    }
    return static_cast<std::uint16_t>(entry.vr);
}

bool RTC::IsSignedByPixels(std::uint16_t group, std::uint16_t element) const {
    long index = Search((std::uint32_t{group} << 16) | element);
    return index >= 0 && table_->entries[static_cast<std::size_t>(index)].signedByPixels;
}

bool RTC::SetVR(VR& element, bool overwrite) const {
    if (element.HasItems()) {
        // Encapsulated pixel data arrives as items but is a byte value.
        if (element.group == 0x7FE0 && element.element == 0x0010) {
            element.vr = vr::OB;
            return true;
        }
        element.vr = vr::SQ;
        for (auto* node = element.sequence->First(); node; node = node->next) {
            SetVRs(*node->element, overwrite);
        }
        return true;
    }
    if (!overwrite && element.IsKnownVR()) return true;
    element.vr = Lookup(element.group, element.element);
    return element.vr != 0;
}

bool RTC::SetVRs(DICOMObject& dataSet, bool overwrite) const {
    dataSet.WalkAndRestore([&](VR* element) {
        SetVR(*element, overwrite);
        return true;
    });
    return true;
}

bool SetDictionary(RTC* rtc) {
    g_dictionary.store(rtc);
    return rtc != nullptr;
}

RTC* GetDictionary() { return g_dictionary.load(); }

std::filesystem::path DefaultDictionaryPath() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return kDictionaryFileName;
    return exe.parent_path() / kDictionaryFileName;
}

}  // namespace ws
