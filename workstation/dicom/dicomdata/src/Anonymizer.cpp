// De-identification along the Basic Application Level Confidentiality
// Profile (DICOM PS3.15 Annex E). Every attribute the profile's table names
// gets the table's action (BasicProfile.h), wherever it is, in the data set
// or in an item of a sequence; identifying values that stay are keyed
// (HMAC-SHA-256 with the site's secret): UIDs become keyed UIDs, identifiers
// and names keyed texts, so references between the objects of a study stay
// consistent and nothing can be traced back without the key.

#include "BasicProfile.h"
#include "platform/Uid.h"
#include "ws/dicomdata/DataSetUtilities.h"
#include "ws/dicomdata/DICOMObject.h"
#include "ws/dicomdata/RTC.h"
#include "ws/foundation/UID.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace ws {
namespace {

using profile::Code;

enum class Effect {
    Keep,
    Remove,      // X
    Empty,       // Z: a value of length 0 (a sequence without items)
    Dummy,       // D: a keyed or neutral value of the element's VR
    KeyedUID,    // U
    Items,       // a kept sequence: each item de-identified
    DummyItems,  // D on a sequence: the items keep their structure, every value in them is replaced
};

// The items of a sequence the profile replaces as a whole (D) keep their
// structure, code strings, numbers and graphics; every text, name, code
// value, date and time in them becomes a dummy, and every UID a keyed one.
enum class Mode { Normal, Dummy };

constexpr std::uint32_t T(std::uint16_t g, std::uint16_t e) { return (static_cast<std::uint32_t>(g) << 16) | e; }

constexpr std::uint32_t kPatientName = T(0x0010, 0x0010);
constexpr std::uint32_t kImageType = T(0x0008, 0x0008);

// How the combined codes are settled without the object's IOD at hand.
// What the profile lets go (X, X/D, X/Z/D) goes; the other choices of those
// codes matter only where the attribute is Type 1 or 2, which none of them
// is in the images this workstation makes and reads (CR, DX, secondary
// capture). X/Z is emptied: an
// empty value is valid at every type but 1 and carries nothing, and so a
// veterinary object keeps the Type 2C Patient's Sex Neutered. Z/D keeps a
// dummy, since its attributes (Patient ID, Content Date) are Type 1 in some
// IODs. X/Z/U* keeps its sequence with the UIDs in it replaced: references
// from a presentation state or a derived image are what those sequences
// are for.
Effect EffectOf(Code code, bool sequence) {
    switch (code) {
        case Code::X:
        case Code::XD:
        case Code::XZD: return Effect::Remove;
        case Code::Z:
        case Code::XZ: return Effect::Empty;
        case Code::D:
        case Code::ZD: return sequence ? Effect::DummyItems : Effect::Dummy;
        case Code::U: return sequence ? Effect::Items : Effect::KeyedUID;
        case Code::XZU: return sequence ? Effect::Items : Effect::KeyedUID;
    }
    return Effect::Remove;
}

// Whole groups cleared beyond the table's rows (workflow, visit,
// scheduling, media, signatures, results, and every patient attribute the
// table does not name), except the species and breed of a veterinary
// patient: they are the clinical data of the study and name nobody.
bool RemovedGroup(std::uint16_t g) {
    switch (g) {
        case 0x0002:  // meta information: written anew with the file
        case 0x0004:
        case 0x0010:
        case 0x0032:
        case 0x0038:
        case 0x0040:
        case 0x0088:
        case 0x0400:
        case 0x4008:
        case 0xFFFA:
        case 0xFFFC: return true;
        default: return false;
    }
}

bool KeptPatientAttribute(std::uint32_t tag) {
    switch (tag) {
        case T(0x0010, 0x2201):  // Patient Species Description
        case T(0x0010, 0x2202):  // Patient Species Code Sequence
        case T(0x0010, 0x2292):  // Patient Breed Description
        case T(0x0010, 0x2293):  // Patient Breed Code Sequence
            return true;
        default: return false;
    }
}

// UIDs that name a class or a syntax, not an instance: they identify nobody.
bool IsClassUID(std::uint32_t tag) {
    switch (tag) {
        case T(0x0008, 0x0016): case T(0x0008, 0x0062): case T(0x0008, 0x1150): case T(0x0008, 0x115A):
        case T(0x0004, 0x1510): case T(0x0004, 0x1512): return true;
        default: return false;
    }
}

// The element's VR: its own, else the table's, else the dictionary's.
std::uint16_t ElementVR(const VR& element, const profile::Attribute* row) {
    if (element.vr) return element.vr;
    if (row && row->vr) return row->vr;
    if (const RTC* dictionary = GetDictionary()) return dictionary->Lookup(element.group, element.element);
    return 0;
}

bool IsBinaryVR(std::uint16_t code) {
    switch (code) {
        case vr::OB: case vr::OD: case vr::OF: case vr::OL: case vr::OV: case vr::OW: case vr::UN: return true;
        default: return false;
    }
}

bool IsNumberVR(std::uint16_t code) {
    switch (code) {
        case vr::US: case vr::SS: case vr::UL: case vr::SL: case vr::FL: case vr::FD: case vr::SV: case vr::UV:
        case vr::AT: return true;
        default: return false;
    }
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

// The old value is overwritten before it is freed: no copy of it stays in
// the process's free memory.
void WipeValue(VR& element) {
    if (element.data && element.owns) sodium_memzero(element.data, element.length);
}

void SetBytes(VR& element, const void* bytes, std::size_t count) {
    auto* copy = static_cast<std::uint8_t*>(std::calloc(count ? count : 1, 1));
    if (!copy) return;
    if (bytes) std::memcpy(copy, bytes, count);
    std::uint16_t vr = element.vr;
    WipeValue(element);
    element.SetData(copy, static_cast<std::uint32_t>(count), 1);
    element.vr = vr;
}

void SetText(VR& element, const std::string& text, char pad) {
    std::string value = text;
    if (value.size() % 2) value.push_back(pad);
    SetBytes(element, value.data(), value.size());
}

void SetEmpty(VR& element) {
    std::uint16_t vr = element.vr;
    WipeValue(element);
    element.SetData(nullptr, 0, 0);
    element.vr = vr;
}

// Each value of a multi-valued UID element keyed on its own; the standard's
// own UIDs (classes, syntaxes, coding schemes, well-known instances) stay.
std::string KeyedUIDList(const std::string& text) {
    std::string out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\\', start);
        std::string one = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!out.empty() || start > 0) out += '\\';
        if (one.rfind("1.2.840.10008.", 0) == 0) out += one;
        else if (!one.empty()) out += KeyedUID(one);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

// The year rule of the workstation's de-identification: a date becomes the
// first of January of its year, which keeps ages and intervals useful to
// the year and names no day. A value without a year takes a fixed date.
std::string FirstOfJanuary(const std::string& text) {
    std::size_t at = text.find_first_not_of(' ');
    if (at != std::string::npos && text.size() >= at + 4 &&
        std::all_of(text.begin() + static_cast<long>(at), text.begin() + static_cast<long>(at) + 4,
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }))
        return text.substr(at, 4) + "0101";
    return "19000101";
}

// D: a value of the element's VR that carries nothing of the original. Texts
// and names are keyed, so the same original gives the same dummy at one site.
bool SetDummy(VR& element, std::uint16_t vr) {
    std::string text = ValueText(element);
    if (element.length == 0) return true;  // nothing to replace
    switch (vr) {
        case vr::PN: SetText(element, "ANO" + KeyedText("name", text, 12), ' '); return true;
        case vr::DA:
        case vr::DT: SetText(element, FirstOfJanuary(text), ' '); return true;
        case vr::TM: SetText(element, "000000", ' '); return true;
        case vr::AS: SetText(element, "000D", ' '); return true;
        case vr::DS:
        case vr::IS: SetText(element, "0", ' '); return true;
        case vr::UI: SetText(element, KeyedUIDList(text), '\0'); return true;
        case vr::AE: case vr::CS: case vr::LO: case vr::LT: case vr::SH: case vr::ST: case vr::UC: case vr::UR:
        case vr::UT: SetText(element, KeyedText("id", text, 16), ' '); return true;
        default: break;
    }
    if (IsNumberVR(vr)) {
        sodium_memzero(element.data, element.length);
        return true;
    }
    if (IsBinaryVR(vr)) {
        const std::uint8_t zeros[8] = {};
        SetBytes(element, zeros, sizeof zeros);
        return true;
    }
    return false;  // a VR nobody knows: no dummy can be made, the element goes
}

// What happens to an element the table does not name.
Effect UnlistedEffect(const VR& element, std::uint16_t vr, bool sequence, Mode mode) {
    std::uint32_t tag = T(element.group, element.element);
    if (element.element == 0x0000 || tag == kImageType) return Effect::Remove;
    if (mode == Mode::Dummy) {
        if (sequence) return Effect::DummyItems;
        if (vr == vr::UI || element.IsUID()) return IsClassUID(tag) ? Effect::Keep : Effect::KeyedUID;
        if (vr == vr::CS || IsNumberVR(vr) || IsBinaryVR(vr) || vr == vr::DS || vr == vr::IS) return Effect::Keep;
        return vr ? Effect::Dummy : Effect::Remove;
    }
    if (KeptPatientAttribute(tag)) return sequence ? Effect::Items : Effect::Keep;
    if (RemovedGroup(element.group)) return Effect::Remove;
    if (sequence) return Effect::Items;
    if (element.IsUID() && !IsClassUID(tag)) return Effect::KeyedUID;
    return Effect::Keep;
}

void AnonymizeItems(DICOMObject& set, Mode mode, bool topLevel);

bool Deidentify(VR& element, Mode mode) {
    const profile::Attribute* row = profile::Find(element.group, element.element);
    std::uint16_t vr = ElementVR(element, row);
    bool sequence = element.sequence != nullptr || vr == vr::SQ;
    Effect effect = row ? EffectOf(row->code, sequence) : UnlistedEffect(element, vr, sequence, mode);
    // Z allows a dummy: the patient's keyed name keeps one patient's studies
    // together in the study list, as the keyed Patient ID does.
    if (effect == Effect::Empty && T(element.group, element.element) == kPatientName) effect = Effect::Dummy;
    switch (effect) {
        case Effect::Keep: return true;
        case Effect::Remove: WipeValue(element); return false;
        case Effect::Empty:
            if (element.sequence) {
                std::uint16_t code = element.vr;
                element.Reset();
                element.vr = code;
            } else {
                SetEmpty(element);
            }
            return true;
        case Effect::Items:
        case Effect::DummyItems:
            if (element.sequence)
                for (auto* node = element.sequence->First(); node; node = node->next)
                    AnonymizeItems(*node->element, effect == Effect::DummyItems ? Mode::Dummy : Mode::Normal, false);
            else if (element.length && effect == Effect::DummyItems)
                return SetDummy(element, vr);  // a value where a sequence was expected
            return true;
        case Effect::KeyedUID: {
            std::string text = ValueText(element);
            if (!text.empty()) SetText(element, KeyedUIDList(text), '\0');
            return true;
        }
        case Effect::Dummy:
            if (!SetDummy(element, vr)) {
                WipeValue(element);
                return false;
            }
            return true;
    }
    return false;
}

void PushText(DICOMObject& set, std::uint16_t g, std::uint16_t e, const char* text, char first, char second) {
    std::string value = text;
    if (value.size() % 2) value.push_back(' ');
    auto* element = new VR(g, e, static_cast<std::uint32_t>(value.size()), value.data(), true, first, second);
    if (!set.Push(element)) delete element;
}

constexpr const char* kProfileName = "Basic Application Confidentiality Profile";

// De-identification Method Code Sequence (0012,0064): the profile's code
// (DCM 113100), as the profile asks of every object it de-identifies.
void PushMethodCode(DICOMObject& set) {
    auto* sequence = new VR(0x0012, 0x0064, 0, false);
    sequence->vr = vr::SQ;
    if (!set.Push(sequence)) {
        delete sequence;
        return;
    }
    auto* item = new DICOMDataObject();
    PushText(*item, 0x0008, 0x0100, "113100", 'S', 'H');
    PushText(*item, 0x0008, 0x0102, "DCM", 'S', 'H');
    PushText(*item, 0x0008, 0x0104, kProfileName, 'L', 'O');
    set.AddSequenceItem(item, true);
}

void AnonymizeItems(DICOMObject& set, Mode mode, bool topLevel) {
    set.WalkAndRestore([mode](VR* element) { return Deidentify(*element, mode); });
    PushText(set, 0x0008, 0x0008, "ANONYMIZED", 'C', 'S');
    if (!topLevel) return;
    PushText(set, 0x0012, 0x0062, "YES", 'C', 'S');
    PushText(set, 0x0012, 0x0063, kProfileName, 'L', 'O');
    PushMethodCode(set);
}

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
    return platform::UidFromBytes(mac.data(), mac.size());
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

const char* BasicProfileAction(std::uint16_t group, std::uint16_t element) {
    const profile::Attribute* row = profile::Find(group, element);
    return row ? profile::CodeText(row->code) : nullptr;
}

bool VR::Anonymize() { return Deidentify(*this, Mode::Normal); }

void DICOMObject::Anonymize() { AnonymizeItems(*this, Mode::Normal, true); }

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
