/*
 * Makes UIDs under a root that the deployment can set, and derives, joins, shortens and cleans UID
 * texts. The root is guarded by a mutex and handed out as a copy, so a change affects only UIDs
 * begun afterwards. Fresh UIDs are the root followed by a number from one counter shared by the
 * process.
 */
#include "ws/foundation/UID.h"

#include "platform/Uid.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace ws {
namespace {

// Root used until the deployment sets its registered one: the UUID-derived
// arc, under which a 128-bit unique integer is a valid UID.
constexpr const char* kDefaultRoot = "2.25.";
static_assert(kMaxUIDLength == platform::kMaxUidLength);
// Length of the UID MakeUIDFromText makes when it has no text.
constexpr std::size_t kUIDFromNothingLength = 40;

std::mutex g_rootMutex;
std::string g_root = kDefaultRoot;

// The process's counter of new components, started when first used.
platform::UidCounter& Counter() {
    // Starting from the clock keeps a new run from beginning with an earlier run's numbers. The
    // static is initialised once, even if several threads arrive together.
    static platform::UidCounter counter(static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count()));
    return counter;
}

std::string RandomDigits(std::size_t n) {
    // randombytes falls back to the kernel's generator even when
    // initialisation fails, so the result is not needed here.
    static const int ready [[maybe_unused]] = sodium_init();
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        // The first digit is 1 to 9, as a UID component of several digits may not begin with zero.
        std::uint32_t d = i == 0 ? 1 + randombytes_uniform(9) : randombytes_uniform(10);
        out.push_back(static_cast<char>('0' + d));
    }
    return out;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool SetUIDRoot(const std::string& root) {
    // The upper limit leaves room for kUniqueUIDDigits behind the root, which GenerateUID depends
    // on. A refused root leaves the current one in place.
    if (root.size() < 2 || root.size() > kMaxUIDLength - kUniqueUIDDigits) return false;
    if (root.back() != '.' || !platform::IsValidUid(root.substr(0, root.size() - 1))) return false;
    std::lock_guard lock(g_rootMutex);
    g_root = root;
    return true;
}

std::string UIDRoot() {
    std::lock_guard lock(g_rootMutex);
    return g_root;
}

std::string GenerateUID(std::size_t length) {
    std::string root = UIDRoot();
    // No room even for the root: the result is plain random digits of the requested length.
    if (length < root.size()) return RandomDigits(length);
    std::size_t budget = std::min(length, kMaxUIDLength) - root.size();
    // Uniqueness goes before the requested length: a length of 5 with the root "2.25." leaves 0
    // digits, and the budget is raised to kUniqueUIDDigits.
    budget = std::max(budget, kUniqueUIDDigits);
    return root + Counter().Next(static_cast<int>(budget));
}

// The same text gives the same UID while the root stays the same. Blanks are skipped and each
// other byte becomes its value modulo 10, so "A 0" adds 5 and 8. Different texts can meet, as 'A'
// (65) and 'K' (75) do.
std::string MakeUIDFromText(const char* text) {
    if (!text) return GenerateUID(kUIDFromNothingLength);
    std::string uid = UIDRoot();
    for (const char* p = text; *p && uid.size() < kMaxUIDLength; ++p) {
        if (*p == ' ') continue;
        // Bytes outside 7-bit ASCII count by their unsigned value.
        uid.push_back(static_cast<char>('0' + static_cast<unsigned char>(*p) % 10));
    }
    return uid;
}

void PrependUIDComponent(std::string& uid, const char* text) {
    if (!text || !*text) return;
    std::size_t n = std::strlen(text);
    constexpr std::size_t kLimit = kMaxUIDLength - 1;
    if (n + 1 >= kLimit) {
        uid.assign(text, std::min(n, kMaxUIDLength));
    } else {
        // When both don't fit, the old UID loses characters at its front and keeps its end.
        std::size_t keep = std::min(uid.size(), kLimit - n - 1);
        uid = std::string(text) + "." + uid.substr(uid.size() - keep);
    }
    MakeUIDDigits(uid);
}

// Keeps dots and digits and replaces other characters by a running sum that restarts at each dot.
// A replaced character that opens a component becomes 1 to 9, so no zero is put in front. "AB.7C"
// becomes "31.77": 65 % 9 + 1 = 3, 131 % 10 = 1, and 67 % 10 = 7.
void MakeUIDDigits(std::string& uid) {
    unsigned sum = 0;
    bool first = true;
    for (char& c : uid) {
        if (c == '.') {
            sum = 0;
            first = true;
        } else if (IsDigit(c)) {
            first = false;
        } else {
            sum += static_cast<unsigned char>(c);
            c = static_cast<char>('0' + (first ? sum % 9 + 1 : sum % 10));
            first = false;
        }
    }
}

void AppendUIDSuffix(std::string& uid, unsigned n) {
    std::string suffix = "." + std::to_string(n ? n : 1);
    // If the suffix doesn't fit, the UID stays as it is and the caller isn't told.
    if (uid.size() + suffix.size() < kMaxUIDLength) uid += suffix;
}

std::string CopyUID(const char* text) {
    if (!text) return {};
    // Reads at most kMaxUIDLength bytes, so a full field of that size needs no terminating zero.
    return std::string(text, strnlen(text, kMaxUIDLength));
}

// With one or two dots the first component is kept: "1.2.3" becomes "1*". With more, the third
// component from the end is kept: "1.2.840.5.6" becomes "*840*". A text without dots is unchanged.
void UIDToLoosePattern(std::string& text) {
    auto dots = static_cast<std::size_t>(std::count(text.begin(), text.end(), '.'));
    if (dots == 0) return;
    if (dots <= 2) {
        text = text.substr(0, text.find('.')) + "*";
        return;
    }
    std::size_t last = text.rfind('.');
    std::size_t secondLast = text.rfind('.', last - 1);
    std::size_t thirdLast = text.rfind('.', secondLast - 1);
    text = "*" + text.substr(thirdLast + 1, secondLast - thirdLast - 1) + "*";
}

}  // namespace ws
