// De-identification along the Basic Application Level Confidentiality
// Profile (DICOM PS3.15 Annex E): identifying attributes are removed,
// emptied, or replaced by keyed values (HMAC-SHA-256 with the site's secret),
// UIDs by keyed UIDs, so that references between the objects of a study stay
// consistent and nothing can be traced back without the key.

#include "dicomdata/DataSetUtilities.h"
#include "dicomdata/DICOMObject.h"
#include "foundation/UID.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace ws {
namespace {

enum class Action {
    Keep,
    Remove,      // X
    Empty,       // Z: a value of length 0
    KeyedID,     // D: a keyed identifier
    KeyedName,   // D: a keyed person name
    KeyedUID,    // U
};

struct Rule {
    std::uint32_t tag;
    Action action;
};

constexpr std::uint32_t T(std::uint16_t g, std::uint16_t e) { return (static_cast<std::uint32_t>(g) << 16) | e; }

// The listed attributes of the profile (sorted by tag). Groups that the
// profile clears almost entirely are handled by RemovedGroup below.
constexpr Rule kRules[] = {
    {T(0x0008, 0x0014), Action::KeyedUID},  // Instance Creator UID
    {T(0x0008, 0x0015), Action::Remove},    // Instance Coercion DateTime
    {T(0x0008, 0x0018), Action::KeyedUID},  // SOP Instance UID
    {T(0x0008, 0x0020), Action::Empty},     // Study Date
    {T(0x0008, 0x0021), Action::Remove},    // Series Date
    {T(0x0008, 0x0022), Action::Remove},    // Acquisition Date
    {T(0x0008, 0x0023), Action::Empty},     // Content Date
    {T(0x0008, 0x0024), Action::Remove},    // Overlay Date
    {T(0x0008, 0x0025), Action::Remove},    // Curve Date
    {T(0x0008, 0x002A), Action::Remove},    // Acquisition DateTime
    {T(0x0008, 0x0030), Action::Empty},     // Study Time
    {T(0x0008, 0x0031), Action::Remove},    // Series Time
    {T(0x0008, 0x0032), Action::Remove},    // Acquisition Time
    {T(0x0008, 0x0033), Action::Empty},     // Content Time
    {T(0x0008, 0x0034), Action::Remove},    // Overlay Time
    {T(0x0008, 0x0035), Action::Remove},    // Curve Time
    {T(0x0008, 0x0050), Action::Empty},     // Accession Number
    {T(0x0008, 0x0058), Action::KeyedUID},  // Failed SOP Instance UID List
    {T(0x0008, 0x0080), Action::Remove},    // Institution Name
    {T(0x0008, 0x0081), Action::Remove},    // Institution Address
    {T(0x0008, 0x0082), Action::Remove},    // Institution Code Sequence
    {T(0x0008, 0x0090), Action::Empty},     // Referring Physician's Name
    {T(0x0008, 0x0092), Action::Remove},    // Referring Physician's Address
    {T(0x0008, 0x0094), Action::Remove},    // Referring Physician's Telephone Numbers
    {T(0x0008, 0x0096), Action::Remove},    // Referring Physician Identification Sequence
    {T(0x0008, 0x009C), Action::Empty},     // Consulting Physician's Name
    {T(0x0008, 0x009D), Action::Remove},    // Consulting Physician Identification Sequence
    {T(0x0008, 0x010D), Action::KeyedUID},  // Context Group Extension Creator UID
    {T(0x0008, 0x0201), Action::Remove},    // Timezone Offset From UTC
    {T(0x0008, 0x1010), Action::Remove},    // Station Name
    {T(0x0008, 0x1030), Action::Remove},    // Study Description
    {T(0x0008, 0x103E), Action::Remove},    // Series Description
    {T(0x0008, 0x1040), Action::Remove},    // Institutional Department Name
    {T(0x0008, 0x1048), Action::Remove},    // Physician(s) of Record
    {T(0x0008, 0x1049), Action::Remove},    // Physician(s) of Record Identification Sequence
    {T(0x0008, 0x1050), Action::Remove},    // Performing Physicians' Name
    {T(0x0008, 0x1052), Action::Remove},    // Performing Physician Identification Sequence
    {T(0x0008, 0x1060), Action::Remove},    // Name of Physician(s) Reading Study
    {T(0x0008, 0x1062), Action::Remove},    // Physician(s) Reading Study Identification Sequence
    {T(0x0008, 0x1070), Action::Remove},    // Operators' Name
    {T(0x0008, 0x1072), Action::Remove},    // Operator Identification Sequence
    {T(0x0008, 0x1080), Action::Remove},    // Admitting Diagnoses Description
    {T(0x0008, 0x1084), Action::Remove},    // Admitting Diagnoses Code Sequence
    {T(0x0008, 0x1110), Action::Remove},    // Referenced Study Sequence
    {T(0x0008, 0x1111), Action::Remove},    // Referenced Performed Procedure Step Sequence
    {T(0x0008, 0x1120), Action::Remove},    // Referenced Patient Sequence
    {T(0x0008, 0x1155), Action::KeyedUID},  // Referenced SOP Instance UID
    {T(0x0008, 0x1195), Action::KeyedUID},  // Transaction UID
    {T(0x0008, 0x2111), Action::Remove},    // Derivation Description
    {T(0x0008, 0x3010), Action::KeyedUID},  // Irradiation Event UID
    {T(0x0008, 0x4000), Action::Remove},    // Identifying Comments
    {T(0x0008, 0x9123), Action::KeyedUID},  // Creator-Version UID
    {T(0x0010, 0x0010), Action::KeyedName}, // Patient's Name
    {T(0x0010, 0x0020), Action::KeyedID},   // Patient ID
    {T(0x0010, 0x0030), Action::Empty},     // Patient's Birth Date
    {T(0x0010, 0x0040), Action::Empty},     // Patient's Sex
    {T(0x0010, 0x2201), Action::Keep},      // Patient Species Description
    {T(0x0010, 0x2202), Action::Keep},      // Patient Species Code Sequence
    {T(0x0010, 0x2203), Action::Keep},      // Patient's Sex Neutered
    {T(0x0010, 0x2292), Action::Keep},      // Patient Breed Description
    {T(0x0010, 0x2293), Action::Keep},      // Patient Breed Code Sequence
    {T(0x0018, 0x1000), Action::Remove},    // Device Serial Number
    {T(0x0018, 0x1002), Action::KeyedUID},  // Device UID
    {T(0x0018, 0x1004), Action::Remove},    // Plate ID
    {T(0x0018, 0x1005), Action::Remove},    // Generator ID
    {T(0x0018, 0x1007), Action::Remove},    // Cassette ID
    {T(0x0018, 0x1008), Action::Remove},    // Gantry ID
    {T(0x0018, 0x1030), Action::Remove},    // Protocol Name
    {T(0x0018, 0x1400), Action::Remove},    // Acquisition Device Processing Description
    {T(0x0018, 0x4000), Action::Remove},    // Acquisition Comments
    {T(0x0018, 0x700A), Action::Remove},    // Detector ID
    {T(0x0018, 0x9424), Action::Remove},    // Acquisition Protocol Description
    {T(0x0018, 0xA003), Action::Remove},    // Contribution Description
    {T(0x0020, 0x000D), Action::KeyedUID},  // Study Instance UID
    {T(0x0020, 0x000E), Action::KeyedUID},  // Series Instance UID
    {T(0x0020, 0x0010), Action::Empty},     // Study ID
    {T(0x0020, 0x0052), Action::KeyedUID},  // Frame of Reference UID
    {T(0x0020, 0x0200), Action::KeyedUID},  // Synchronization Frame of Reference UID
    {T(0x0020, 0x3401), Action::Remove},    // Modifying Device ID
    {T(0x0020, 0x3404), Action::Remove},    // Modifying Device Manufacturer
    {T(0x0020, 0x3406), Action::Remove},    // Modified Image Description
    {T(0x0020, 0x4000), Action::Remove},    // Image Comments
    {T(0x0020, 0x9158), Action::Remove},    // Frame Comments
    {T(0x0020, 0x9161), Action::KeyedUID},  // Concatenation UID
    {T(0x0020, 0x9164), Action::KeyedUID},  // Dimension Organization UID
    {T(0x0028, 0x1199), Action::KeyedUID},  // Palette Color Lookup Table UID
    {T(0x0028, 0x4000), Action::Remove},    // Image Presentation Comments
    {T(0x0070, 0x0001), Action::Remove},    // Graphic Annotation Sequence
    {T(0x0070, 0x0084), Action::Empty},     // Content Creator's Name
    {T(0x0070, 0x0086), Action::Remove},    // Content Creator's Identification Code Sequence
    {T(0x2030, 0x0020), Action::Remove},    // Text String
    {T(0x3006, 0x0002), Action::Empty},     // Structure Set Label
    {T(0x3006, 0x0004), Action::Remove},    // Structure Set Name
    {T(0x3006, 0x0006), Action::Remove},    // Structure Set Description
    {T(0x3006, 0x0024), Action::KeyedUID},  // Referenced Frame of Reference UID
    {T(0x3006, 0x00A6), Action::Empty},     // ROI Interpreter
    {T(0x3006, 0x00C2), Action::KeyedUID},  // Related Frame of Reference UID
    {T(0x300A, 0x0002), Action::Empty},     // RT Plan Label
    {T(0x300A, 0x0003), Action::Remove},    // RT Plan Name
    {T(0x300A, 0x0004), Action::Remove},    // RT Plan Description
    {T(0x300E, 0x0008), Action::Remove},    // Reviewer Name
    {T(0x4000, 0x0010), Action::Remove},    // Arbitrary
    {T(0x4000, 0x4000), Action::Remove},    // Text Comments
};

static_assert(std::is_sorted(std::begin(kRules), std::end(kRules),
                             [](const Rule& a, const Rule& b) { return a.tag < b.tag; }),
              "the rules are searched by tag");

// Whole groups the profile clears (workflow, visit, scheduling, media,
// signatures, results, curves), and the overlay texts and bitmaps, which may
// carry burned-in names. Species, breed and neutering stay: they are the
// clinical data of a veterinary study and name nobody.
bool RemovedGroup(std::uint16_t g, std::uint16_t e) {
    switch (g) {
        case 0x0002:  // meta information: written anew with the file
        case 0x0004:
        case 0x0010:  // every patient attribute not listed above
        case 0x0032:
        case 0x0038:
        case 0x0040:
        case 0x0088:
        case 0x0400:
        case 0x4008:
        case 0xFFFA:
        case 0xFFFC: return true;
        default: break;
    }
    if (g >= 0x5000 && g <= 0x50FF) return true;
    return g >= 0x6000 && g <= 0x60FF && (e == 0x3000 || e == 0x4000);
}

// UIDs that name a class or a syntax, not an instance: they identify nobody.
bool IsClassUID(std::uint32_t tag) {
    switch (tag) {
        case T(0x0008, 0x0016): case T(0x0008, 0x0062): case T(0x0008, 0x1150): case T(0x0008, 0x115A):
        case T(0x0004, 0x1510): case T(0x0004, 0x1512): return true;
        default: return false;
    }
}

Action ActionFor(const VR& element) {
    std::uint32_t tag = T(element.group, element.element);
    const Rule* rule = std::lower_bound(std::begin(kRules), std::end(kRules), tag,
                                        [](const Rule& r, std::uint32_t t) { return r.tag < t; });
    if (rule != std::end(kRules) && rule->tag == tag) return rule->action;
    if (element.group % 2 == 1 || element.element == 0x0000) return Action::Remove;
    if (element.group == 0x0008 && element.element == 0x0008) return Action::Remove;  // Image Type: set anew
    if (RemovedGroup(element.group, element.element)) return Action::Remove;
    if (element.IsUID() && !IsClassUID(tag)) return Action::KeyedUID;
    return Action::Keep;
}

std::mutex g_keyMutex;
std::vector<unsigned char> g_key;
bool g_siteKey = false;

std::vector<unsigned char> Key() {
    static const int ready [[maybe_unused]] = sodium_init();
    std::lock_guard lock(g_keyMutex);
    if (g_key.empty()) {
        // No site secret yet: a random one for this run, never a built-in.
        g_key.resize(crypto_auth_hmacsha256_KEYBYTES);
        randombytes_buf(g_key.data(), g_key.size());
    }
    return g_key;
}

std::array<unsigned char, crypto_auth_hmacsha256_BYTES> Keyed(std::string_view kind, std::string_view value) {
    std::vector<unsigned char> key = Key();
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, key.data(), key.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(kind.data()), kind.size());
    const unsigned char separator = 0;
    crypto_auth_hmacsha256_update(&state, &separator, 1);
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(value.data()), value.size());
    std::array<unsigned char, crypto_auth_hmacsha256_BYTES> mac;
    crypto_auth_hmacsha256_final(&state, mac.data());
    sodium_memzero(key.data(), key.size());
    return mac;
}

// The element's value as text, without its padding.
std::string ValueText(const VR& element) {
    if (!element.data || element.length == 0) return {};
    std::string text(reinterpret_cast<const char*>(element.data), element.length);
    text.resize(std::strlen(text.c_str()));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

void SetText(VR& element, const std::string& text, char pad) {
    std::string value = text;
    if (value.size() % 2) value.push_back(pad);
    auto* bytes = static_cast<std::uint8_t*>(std::malloc(value.size() + 1));
    if (!bytes) return;
    std::memcpy(bytes, value.data(), value.size());
    std::uint16_t vr = element.vr;
    element.SetData(bytes, static_cast<std::uint32_t>(value.size()), 1);
    element.vr = vr;
}

// Each value of a multi-valued UID element keyed on its own.
std::string KeyedUIDList(const std::string& text) {
    std::string out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\\', start);
        std::string one = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!out.empty() || start > 0) out += '\\';
        if (!one.empty()) out += KeyedUID(one);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

void PushText(DICOMObject& set, std::uint16_t g, std::uint16_t e, const char* text, char first, char second) {
    std::string value = text;
    if (value.size() % 2) value.push_back(' ');
    auto* element = new VR(g, e, static_cast<std::uint32_t>(value.size()), value.data(), true, first, second);
    if (!set.Push(element)) delete element;
}

void AnonymizeItems(DICOMObject& set, bool topLevel);

}  // namespace

void SetAnonymizationKey(std::string_view key) {
    std::lock_guard lock(g_keyMutex);
    if (!g_key.empty()) sodium_memzero(g_key.data(), g_key.size());
    g_key.assign(key.begin(), key.end());
    g_siteKey = !key.empty();
}

bool HasSiteAnonymizationKey() {
    std::lock_guard lock(g_keyMutex);
    return g_siteKey;
}

std::string KeyedUID(std::string_view value) {
    auto mac = Keyed("uid", value);
    return UIDFromDigest(mac.data(), mac.size());
}

std::string KeyedText(std::string_view kind, std::string_view value, std::size_t digits) {
    auto mac = Keyed(kind, value);
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < mac.size() && out.size() < digits; ++i) {
        out.push_back(kHex[mac[i] >> 4]);
        if (out.size() < digits) out.push_back(kHex[mac[i] & 0xF]);
    }
    return out;
}

bool VR::Anonymize() {
    Action action = ActionFor(*this);
    if (action == Action::Remove) {
        if (data && owns) std::memset(data, 0, length);
        return false;
    }
    if (HasItems()) {
        for (auto* node = sequence->First(); node; node = node->next) AnonymizeItems(*node->element, false);
        return true;
    }
    std::string text = ValueText(*this);
    switch (action) {
        case Action::Empty: SetData(nullptr, 0, 0); break;
        case Action::KeyedID:
            if (!text.empty()) SetText(*this, KeyedText("id", text, 16), ' ');
            break;
        case Action::KeyedName:
            if (!text.empty()) SetText(*this, "ANO" + KeyedText("name", text, 12), ' ');
            break;
        case Action::KeyedUID:
            if (!text.empty()) SetText(*this, KeyedUIDList(text), '\0');
            break;
        default: break;
    }
    return true;
}

namespace {

void AnonymizeItems(DICOMObject& set, bool topLevel) {
    set.WalkAndRestore([](VR* element) { return element->Anonymize(); });
    PushText(set, 0x0008, 0x0008, "ANONYMIZED", 'C', 'S');
    if (!topLevel) return;
    PushText(set, 0x0012, 0x0062, "YES", 'C', 'S');
    PushText(set, 0x0012, 0x0063, "Basic Application Confidentiality Profile", 'L', 'O');
}

}  // namespace

void DICOMObject::Anonymize() { AnonymizeItems(*this, true); }

bool DICOMObject::IsAnonymized() {
    char text[15] = {};
    if (!GetString(text, sizeof text, 0x0008, 0x0008)) return false;
    std::string value(text);
    while (!value.empty() && value.back() == ' ') value.pop_back();
    return value == "ANONYMIZED";
}

void AnonymizeAll(Array<DICOMDataObject>& list) {
    for (auto* node = list.First(); node; node = node->next) node->element.Anonymize();
}

bool AnonymizeFile(const char* path, const char* outPath) {
    if (!path) return false;
    DICOMDataObject set;
    if (!set.LoadFile(path, false)) return false;
    set.Anonymize();
    std::string target = outPath ? outPath : std::string(path) + "." + set.GetFileExtension();
    return set.SaveFile(target.c_str(), false, nullptr, 2);
}

}  // namespace ws
