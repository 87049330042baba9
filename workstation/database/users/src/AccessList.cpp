// Study access lists: entries "(login,rr)", the query patterns over them,
// and the filtering of study lists by what an account may see.

#include "ws/users/User.h"

#include "ws/records/DICOMRecord.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ws {
namespace {

// "(" + login + "," + two digits + ")".
constexpr std::size_t kEntryExtra = 5;

// The opening bracket and the trailing comma are part of the search text, so only a whole login
// can match: "(bobxy," is not found in "(bobxyz,12)".
std::string EntryStart(const std::string& login) { return "(" + login + ","; }

// Pads to two digits, so 8 is written as "08".
std::string TwoDigits(int value) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02u", static_cast<unsigned>(value));
    return digits;
}

}  // namespace

// Returns the offset of the entry's opening bracket, or -1 with rightsFound untouched. In
// "(alice,04)(bobby,08)" the login bobby gives offset 10 and rights 8.
int User::FindInAccessList(const char* text, int& rightsFound) const {
    if (!text || std::strlen(text) < login_.size() + 2) return -1;
    const char* at = std::strstr(text, EntryStart(login_).c_str());
    if (!at) return -1;
    // Skips the bracket, the login and the comma; atoi then stops at the closing bracket.
    rightsFound = std::atoi(at + login_.size() + 2);
    return static_cast<int>(at - text);
}

// The size counts a terminating null, and text changes only when the result fits. The two pattern
// modes replace text, whereas the entry mode edits the list already in it.
bool User::WriteAccessEntry(std::string& text, std::size_t size, int mode) const {
    if (!IsValid()) return false;
    const std::size_t n = login_.size();
    if (mode == kAccessAnyRights) {
        if (size < n + 5) return false;
        text = "*" + EntryStart(login_) + "*";
        return true;
    }
    if (mode == kAccessSameRights) {
        if (size < n + 8) return false;
        text = "*" + EntryStart(login_) + TwoDigits(rights_) + ")*";
        return true;
    }
    int stored = 0;
    int at = FindInAccessList(text.c_str(), stored);
    if (at < 0) {
        // For a list of 10 characters and a login of 5, the new length is 20, so a size of 20 is
        // refused and 21 is enough.
        if (n + text.size() + kEntryExtra >= size) return false;
        text += EntryStart(login_) + TwoDigits(rights_) + ")";
        return true;
    }
    if (stored == rights_) return true;
    // The rights are what stands between the comma and the closing bracket.
    std::size_t digits = static_cast<std::size_t>(at) + n + 2;
    std::size_t close = text.find(')', digits);
    // An entry without a closing bracket counts its rights up to the end of the text.
    std::size_t length = close == std::string::npos ? text.size() - digits : close - digits;
    std::string replacement = TwoDigits(rights_);
    if (text.size() - length + replacement.size() >= size) return false;
    text.replace(digits, length, replacement);
    return true;
}

bool User::RemoveAccessEntry(std::string& text) const {
    int stored = 0;
    int at = FindInAccessList(text.c_str(), stored);
    if (at < 0) return false;
    // Up to the entry's own closing bracket, so that a damaged entry never
    // takes a neighbour with it.
    std::size_t close = text.find(')', static_cast<std::size_t>(at) + login_.size() + 2);
    std::size_t end = close == std::string::npos ? text.size() : close + 1;
    text.erase(static_cast<std::size_t>(at), end - static_cast<std::size_t>(at));
    return true;
}

// Removes in place the studies the account has no entry in. Physician type 1 also keeps those that
// list the guest.
void User::FilterRecords(const User& user, Array<DICOMRecord>& records) {
    if (user.rights_ > rights::kSeesEverything || user.physicianType_ == 2 || records.Count() == 0) return;
    const User guest = Guest();
    // Runs from the end, so a removal never shifts an index still to be visited.
    for (int i = records.LastIndex(); i >= 0; --i) {
        const char* list = records.At(static_cast<std::uint32_t>(i))->GetField(rec::StAdmin);
        int found = 0;
        bool keep = user.FindInAccessList(list, found) >= 0 ||
                    (user.physicianType_ == 1 && guest.FindInAccessList(list, found) >= 0);
        if (!keep) records.Remove(static_cast<std::uint32_t>(i));
    }
}

// Works on a copy, so the caller's account keeps its rights. The record is written last, and a
// failure before that leaves its field as it was.
bool SetUserAccess(DICOMRecord& record, const User& user, int mode, int maxRights) {
    User lowered = user;
    if (lowered.Rights() > maxRights) lowered.SetRights(maxRights);
    if (!lowered.IsValid()) return false;
    std::string text;
    if (mode == kAccessEntry) {
        const char* current = record.GetField(rec::StAdmin);
        // Only a text that starts with a bracket is continued as a list; for another value, such
        // as "*", a new list is begun.
        if (IsDefinite(current) && current[0] == '(') text = current;
    }
    if (!lowered.WriteAccessEntry(text, rec::kMaxFieldText + 1, mode)) return false;
    record.SetField(rec::StAdmin, text);
    return true;
}

}  // namespace ws
