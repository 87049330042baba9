// Identity completion, modality and SOP class of a data set.

#include "platform/Uid.h"
#include "ws/dicomdata/DataSetUtilities.h"
#include "ws/dicomdata/DICOMObject.h"
#include "ws/foundation/UID.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

namespace ws {
namespace {

constexpr std::size_t kMaxInstitution = 64;
// Derived keys hash at most this many bytes of each value they come from:
// the keys derived for objects stored earlier must come out the same, or
// the objects of one study would part.
constexpr std::size_t kHashedText = 63;
// A seed text longer than this is not used.
constexpr std::size_t kMaxSeed = 31;
constexpr std::size_t kNewInstanceUIDLength = 40;
constexpr const char* kSecondaryCapture = "1.2.840.10008.5.1.4.1.1.7";
constexpr const char* kWorklistFind = "1.2.840.10008.5.1.4.31";

std::mutex g_institutionMutex;
std::string g_defaultInstitution;

struct Tag {
    std::uint16_t group, element;
};
constexpr Tag kPatientID{0x0010, 0x0020}, kPatientName{0x0010, 0x0010}, kStudyUID{0x0020, 0x000D},
    kSeriesUID{0x0020, 0x000E}, kSOPInstanceUID{0x0008, 0x0018}, kInstitution{0x0008, 0x0080},
    kModality{0x0008, 0x0060}, kSOPClassUID{0x0008, 0x0016}, kCharacterSet{0x0008, 0x0005};

// The whole value up to a zero byte, without trailing blanks.
std::string Read(DICOMObject& set, Tag tag) {
    const VR* element = set.Find(tag.group, tag.element);
    if (!element || !element->data || element->length == 0) return {};
    const char* text = reinterpret_cast<const char*>(element->data);
    std::string value(text, ::strnlen(text, element->length));
    while (!value.empty() && value.back() == ' ') value.pop_back();
    return value;
}

std::string_view Hashed(const std::string& text) { return std::string_view(text).substr(0, kHashedText); }

bool HasWildcard(const std::string& text) { return text.find_first_of("*?\\") != std::string::npos; }
bool Usable(const std::string& text) { return !text.empty() && !HasWildcard(text) && text.size() <= kMaxSeed; }

std::string FirstUsable(DICOMObject& set, std::initializer_list<Tag> tags) {
    for (Tag tag : tags) {
        std::string value = Read(set, tag);
        if (Usable(value)) return value;
    }
    return {};
}

// A UID for a missing study or series key, the same for every object that
// carries the same patient and the same seed (so the objects of one study
// that all lack the key still come together), and different for another
// patient. Without a seed the object gets a new house UID.
std::string DerivedUID(std::initializer_list<std::string_view> parts, const std::string& seed) {
    if (seed.empty()) return GenerateUID(kNewInstanceUIDLength);
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    for (std::string_view part : parts) {
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(part.data()), part.size());
        const unsigned char separator = 0;
        crypto_hash_sha256_update(&state, &separator, 1);
    }
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(seed.data()), seed.size());
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    return platform::UidFromBytes(digest, sizeof digest);
}

void Replace(DICOMObject& set, Tag tag, const std::string& value, char first, char second) {
    std::string padded = value;
    bool uid = first == 'U' && second == 'I';
    if (padded.size() % 2) padded.push_back(uid ? '\0' : ' ');
    auto* element = new VR(tag.group, tag.element, static_cast<std::uint32_t>(padded.size()), padded.data(), true,
                           first, second);
    if (!set.Push(element)) delete element;
}

// Whether a SOP class UID is `root` or one of the classes numbered under it
// ("root.n", such as the multi-frame secondary captures under ...1.1.7); a
// UID that merely starts with the same digits (...1.1.77.1.4, VL
// Photographic) is another class.
bool IsClassUnder(std::string_view uid, std::string_view root) {
    while (!uid.empty() && (uid.back() == ' ' || uid.back() == '\0')) uid.remove_suffix(1);
    return uid.substr(0, root.size()) == root && (uid.size() == root.size() || uid[root.size()] == '.');
}

bool MakeSafe(DICOMObject& set, Tag tag, const std::string& characterSet) {
    VR* element = set.Find(tag.group, tag.element);
    return element && element->MakeTextSafe(characterSet);
}

}  // namespace

void SetDefaultInstitution(std::string_view name) {
    std::lock_guard lock(g_institutionMutex);
    g_defaultInstitution.assign(name.substr(0, kMaxInstitution));
}

std::string DefaultInstitution() {
    std::lock_guard lock(g_institutionMutex);
    return g_defaultInstitution;
}

bool DICOMObject::CompleteIdentity(bool* coerced) {
    bool changed = false;
    const std::string characterSet = Read(*this, kCharacterSet);
    for (Tag tag : {Tag{0x0008, 0x1030}, Tag{0x0010, 0x4000}, Tag{0x0008, 0x103E}, Tag{0x0020, 0x4000},
                    kPatientName, Tag{0x0008, 0x0050}})
        changed = MakeSafe(*this, tag, characterSet) || changed;
    char sopClass[65];
    if (GetSOPClassUID(sopClass, false) && IsClassUnder(sopClass, kSecondaryCapture)) {
        VR* modality = Find(kModality.group, kModality.element);
        if (modality && modality->length >= 2 && Read(*this, kModality) != "SC") {
            modality->SetString("SC");
            changed = true;
        }
    }
    if (coerced) *coerced = changed;
    std::string institution = DefaultInstitution();
    bool complete = true;
    VR* institutionName = Find(kInstitution.group, kInstitution.element);
    bool hasInstitution = institutionName && institutionName->length >= 2;
    if (!institution.empty() && !hasInstitution) complete = false;

    // Only what is missing or unusable as a key is made up; every value the
    // object has stays byte for byte (a cut UID is another instance's UID).
    std::string patientID = Read(*this, kPatientID);
    std::string studyUID = Read(*this, kStudyUID);
    std::string seriesUID = Read(*this, kSeriesUID);
    std::string instanceUID = Read(*this, kSOPInstanceUID);
    std::string patientName = Read(*this, kPatientName);
    for (std::string* value : {&patientID, &studyUID, &seriesUID, &instanceUID}) {
        if (value->empty() || HasWildcard(*value)) {
            value->clear();
            complete = false;
        }
    }
    if (patientName.find_first_not_of(' ') == std::string::npos) {
        patientName.clear();
        complete = false;
    }
    if (complete) return false;
    if (coerced) *coerced = true;
    const bool missingID = patientID.empty(), missingStudy = studyUID.empty(), missingSeries = seriesUID.empty(),
               missingInstance = instanceUID.empty(), missingName = patientName.empty();

    if (missingStudy) {
        std::string seed = FirstUsable(*this, {Tag{0x0008, 0x0050}, Tag{0x0020, 0x0010}, Tag{0x0008, 0x0020},
                                               Tag{0x0008, 0x0030}, Tag{0x0008, 0x1030}});
        // Without a value of the study's own, the images of one series must
        // still come to one study: a study UID made up anew for each would
        // put one series under several studies, and the database refuses
        // every image after the first.
        if (seed.empty() && !seriesUID.empty()) seed = "series " + std::string(Hashed(seriesUID));
        studyUID = DerivedUID({"study", Hashed(patientID), Hashed(patientName)}, seed);
    }
    if (missingID) {
        for (char c : patientName) {
            if (patientID.size() >= 32) break;
            if (std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) > 127)
                patientID.push_back(c);
        }
        if (patientID.empty()) {
            std::string birthDate = Read(*this, Tag{0x0010, 0x0030});
            patientID = Usable(birthDate) ? birthDate : studyUID;
        }
    }
    if (missingSeries) {
        std::string seed = FirstUsable(*this, {Tag{0x0008, 0x0021}, Tag{0x0008, 0x0031}, Tag{0x0008, 0x103E},
                                               Tag{0x0020, 0x0011}});
        seriesUID = DerivedUID({"series", Hashed(patientID), Hashed(studyUID)}, seed);
    }
    if (missingInstance) instanceUID = GenerateUID(kNewInstanceUIDLength);
    if (missingName) {
        for (auto it = patientID.rbegin(); it != patientID.rend() && patientName.size() < 12; ++it)
            patientName.push_back(static_cast<char>('0' + static_cast<unsigned char>(*it) % 10));
    }
    if (missingID) Replace(*this, kPatientID, patientID, 'L', 'O');
    if (missingStudy) Replace(*this, kStudyUID, studyUID, 'U', 'I');
    if (missingSeries) Replace(*this, kSeriesUID, seriesUID, 'U', 'I');
    if (missingInstance) Replace(*this, kSOPInstanceUID, instanceUID, 'U', 'I');
    if (missingName) Replace(*this, kPatientName, patientName, 'P', 'N');
    // An Institution Name the object has is kept; the default only fills a
    // missing one.
    if (!hasInstitution && !institution.empty()) Replace(*this, kInstitution, institution, 'L', 'O');
    return true;
}

std::string DICOMObject::GetModality() {
    std::string modality = "OT";
    char text[16] = {};
    if (GetString(text, sizeof text, kModality.group, kModality.element)) {
        std::size_t n = 0;
        for (const char* p = text; *p && n < 2; ++p)
            if (std::isalpha(static_cast<unsigned char>(*p)))
                modality[n++] = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
        return modality;
    }
    char uid[65] = {};
    if (!GetString(uid, sizeof uid, kSOPClassUID.group, kSOPClassUID.element)) return modality;
    static const struct {
        const char* uid;
        const char* modality;
    } kClasses[] = {
        {"1.2.840.10008.5.1.4.1.1.1", "CR"},    {"1.2.840.10008.5.1.4.1.1.1.1", "DR"},
        {"1.2.840.10008.5.1.4.1.1.1.3", "DR"},  {"1.2.840.10008.5.1.4.1.1.1.2", "DM"},
        {"1.2.840.10008.5.1.4.1.1.2", "CT"},    {"1.2.840.10008.5.1.4.1.1.3", "US"},
        {"1.2.840.10008.5.1.4.1.1.3.1", "US"},  {"1.2.840.10008.5.1.4.1.1.6", "US"},
        {"1.2.840.10008.5.1.4.1.1.6.1", "US"},  {"1.2.840.10008.5.1.4.1.1.4", "MR"},
        {"1.2.840.10008.5.1.4.1.1.5", "NM"},    {"1.2.840.10008.5.1.4.1.1.20", "NM"},
        {"1.2.840.10008.5.1.4.1.1.7", "SC"},    {"1.2.840.10008.5.1.4.1.1.12.1", "XR"},
        {"1.2.840.10008.5.1.4.1.1.12.2", "XR"}, {"1.2.840.10008.5.1.4.1.1.12.3", "XR"},
        {"1.2.840.10008.5.1.4.1.1.128", "PT"},  {"1.2.840.10008.5.1.4.1.1.481.1", "RT"},
    };
    // The longest listed class the SOP class is or is numbered under wins.
    std::size_t best = 0;
    for (const auto& entry : kClasses) {
        std::size_t n = std::strlen(entry.uid);
        if (n > best && IsClassUnder(uid, entry.uid)) {
            best = n;
            modality = entry.modality;
        }
    }
    return modality;
}

bool ModalityToStorageSOPClass(char* buffer, const char* modality) {
    static constexpr const char* kMR = "1.2.840.10008.5.1.4.1.1.4";
    static const struct {
        const char* modality;
        const char* uid;
    } kTable[] = {
        {"CR", "1.2.840.10008.5.1.4.1.1.1"},           {"DR", "1.2.840.10008.5.1.4.1.1.1.1"},
        {"PX", "1.2.840.10008.5.1.4.1.1.1.1"},         {"DX", "1.2.840.10008.5.1.4.1.1.1.1"},
        {"DM", "1.2.840.10008.5.1.4.1.1.1.2"},         {"MG", "1.2.840.10008.5.1.4.1.1.1.2"},
        {"IO", "1.2.840.10008.5.1.4.1.1.1.3"},         {"SC", "1.2.840.10008.5.1.4.1.1.7"},
        {"XR", "1.2.840.10008.5.1.4.1.1.12.1"},        {"XA", "1.2.840.10008.5.1.4.1.1.12.1"},
        {"RF", "1.2.840.10008.5.1.4.1.1.12.2"},        {"RT", "1.2.840.10008.5.1.4.1.1.481.1"},
        {"RTIMAGE", "1.2.840.10008.5.1.4.1.1.481.1"},  {"RTDOSE", "1.2.840.10008.5.1.4.1.1.481.2"},
        {"RTSTRUCT", "1.2.840.10008.5.1.4.1.1.481.3"}, {"RTPLAN", "1.2.840.10008.5.1.4.1.1.481.5"},
        {"RTRECORD", "1.2.840.10008.5.1.4.1.1.481.7"}, {"CT", "1.2.840.10008.5.1.4.1.1.2"},
        {"MR", kMR},                                   {"NM", "1.2.840.10008.5.1.4.1.1.20"},
        {"US", "1.2.840.10008.5.1.4.1.1.6.1"},         {"PT", "1.2.840.10008.5.1.4.1.1.128"},
        {"HC", "1.2.840.10008.5.1.1.29"},              {"PR", "1.2.840.10008.5.1.4.1.1.11.1"},
        {"AU", "1.2.840.10008.5.1.4.1.1.9.4.1"},       {"ECG", "1.2.840.10008.5.1.4.1.1.9.1.2"},
        {"SR", "1.2.840.10008.5.1.4.1.1.88.11"},       {"OP", "1.2.840.10008.5.1.4.1.1.77.1.5.1"},
        {"SMR", "1.2.840.10008.5.1.4.1.1.77.1.5.3"},
    };
    if (!buffer) return false;
    std::memset(buffer, 0, 65);
    std::strcpy(buffer, kMR);
    if (!modality || std::strlen(modality) < 2) return false;
    for (const auto& entry : kTable) {
        if (std::strcmp(entry.modality, modality) == 0) {
            std::strcpy(buffer, entry.uid);
            return true;
        }
    }
    return false;
}

bool DICOMObject::GetSOPClassUID(char* buffer, bool commandForm) {
    if (!buffer) return false;
    std::memset(buffer, 0, 65);
    Tag tag = commandForm ? Tag{0x0000, 0x0002} : kSOPClassUID;
    if (GetString(buffer, 65, tag.group, tag.element)) return true;
    if (commandForm) return false;
    return ModalityToStorageSOPClass(buffer, GetModality().c_str());
}

bool DICOMObject::IsWorklistQuery() {
    char uid[65];
    return GetSOPClassUID(uid, true) && std::strncmp(uid, kWorklistFind, std::strlen(kWorklistFind)) == 0;
}

}  // namespace ws
