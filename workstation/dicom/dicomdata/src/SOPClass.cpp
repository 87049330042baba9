/*
 * Sorts a SOP class UID into verification, find, get, move, storage or other by comparing it with
 * fixed text. ClassifySOPClass tries the exact matches first and falls back on IsStorageSOPClass,
 * which goes by prefix and exclusions. The tables are constant, so calls may come in any order.
 */
#include "ws/dicomdata/SOPClass.h"

#include <cstring>
#include <initializer_list>

namespace ws {

namespace {

constexpr const char* kVerification = "1.2.840.10008.1.1";
// Query/retrieve models by kind, in root order: patient root, study root,
// patient/study only.
constexpr const char* kFindModels[] = {"1.2.840.10008.5.1.4.1.2.1.1", "1.2.840.10008.5.1.4.1.2.2.1",
                                       "1.2.840.10008.5.1.4.1.2.3.1"};
constexpr const char* kGetModels[] = {"1.2.840.10008.5.1.4.1.2.1.3", "1.2.840.10008.5.1.4.1.2.2.3",
                                      "1.2.840.10008.5.1.4.1.2.3.3"};
constexpr const char* kMoveModels[] = {"1.2.840.10008.5.1.4.1.2.1.2", "1.2.840.10008.5.1.4.1.2.2.2",
                                       "1.2.840.10008.5.1.4.1.2.3.2"};
constexpr const char* kStorageRoot = "1.2.840.10008.5.1.4.1.1";

// Taking the array by reference fixes its size, so a table without exactly three models does not
// compile.
int IndexIn(const char* const (&models)[3], const char* uid) {
    for (int i = 0; i < 3; ++i) {
        if (std::strcmp(models[i], uid) == 0) return i;
    }
    return -1;
}

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

int ClassifySOPClass(const char* uid, int* root) {
    // A match later stores its table index, 0 to 2; 0 also stays for non-model results, so read it
    // together with the returned kind.
    if (root) *root = 0;
    if (!uid) return kSOPOther;
    if (std::strcmp(uid, kVerification) == 0) return kSOPVerification;
    struct Kind {
        const char* const (&models)[3];
        int kind;
    };
    const Kind kinds[] = {{kFindModels, kSOPFind}, {kGetModels, kSOPGet}, {kMoveModels, kSOPMove}};
    for (const Kind& k : kinds) {
        int i = IndexIn(k.models, uid);
        if (i >= 0) {
            if (root) *root = i;
            return k.kind;
        }
    }
    return IsStorageSOPClass(uid) ? kSOPStorage : kSOPOther;
}

// Storage classes are those under the storage root, except radiotherapy
// objects other than the RT image, structured reports and a few non-image
// classes.
bool IsStorageSOPClass(const char* uid) {
    if (!uid || !StartsWith(uid, kStorageRoot)) return false;
    std::size_t n = std::strlen(kStorageRoot);
    // Only the bare root gets here; without this return, rest would point past the terminator.
    if (std::strlen(uid) <= n) return true;
    const char* rest = uid + n + 1;
    if (StartsWith(rest, "481") && !StartsWith(rest, "481.1")) return false;
    if (StartsWith(rest, "88.")) return false;
    // These compare the whole remainder: "9" is refused, while "9.1.1" still counts as storage.
    for (const char* excluded : {"9", "10", "11", "129"}) {
        if (std::strcmp(rest, excluded) == 0) return false;
    }
    return true;
}

bool IsGetModel(const char* uid) { return uid && IndexIn(kGetModels, uid) >= 0; }

}  // namespace ws
