#pragma once
// DICOM unique identifiers under the organisation's UID root: digits and
// dots, at most 64 characters. The check of UIDs from outside and the
// UIDs from bytes and names are platform/Uid.h's.

#include <cstddef>
#include <string>

namespace ws {

inline constexpr std::size_t kMaxUIDLength = 64;
// Digits a new UID needs after the root to stay unique across machines,
// restarts and processes; a root longer than 64 minus this is refused.
inline constexpr std::size_t kUniqueUIDDigits = 20;

// The organisation's registered root (a setting): digits and dots ending with
// a dot, e.g. "1.2.3.4.". False (root unchanged) for anything else.
bool SetUIDRoot(const std::string& root);
std::string UIDRoot();

// A new UID of about `length` characters (L). L below the root's length R
// gives L random digits without the root. Otherwise the root followed by one
// component of the process's platform::UidCounter (a 128-bit random start,
// the start time and a count) of min(L, 64) - R digits, but never fewer than
// kUniqueUIDDigits nor more than the counter's 38, so a short L may be
// exceeded rather than lose uniqueness.
std::string GenerateUID(std::size_t length);

// The same text always gives the same UID; blanks are skipped. Without a text
// (null) a new UID of 40 characters.
std::string MakeUIDFromText(const char* text);
void PrependUIDComponent(std::string& uid, const char* text);
// Replaces every character other than a digit or a dot by a digit.
void MakeUIDDigits(std::string& uid);
// Appends ".n" (".1" for 0) when the result stays below 64 characters.
void AppendUIDSuffix(std::string& uid, unsigned n);
// At most 64 characters of text; empty for null.
std::string CopyUID(const char* text);
// a.b.c.d.e becomes "*c*"; a or a.b becomes "a*"; no dot: unchanged.
void UIDToLoosePattern(std::string& text);

}  // namespace ws
