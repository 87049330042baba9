#pragma once
// DICOM unique identifiers under the organisation's UID root: digits and
// dots, at most 64 characters.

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
// component made of a per-process 64-bit random value and a strictly
// increasing microsecond stamp, cut to min(L, 64) - R digits but never fewer
// than kUniqueUIDDigits, so a short L may be exceeded rather than lose
// uniqueness.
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

// "2.25." followed by the decimal of the first 16 bytes (a 128-bit number,
// most significant byte first): a UID from a digest or keyed hash, which is
// the same for the same input wherever it is made.
std::string UIDFromDigest(const unsigned char* bytes, std::size_t count);

// A UID from outside (a file, a peer) may name a file only when it passes:
// 1 to 64 characters, digits and dots, no empty component.
bool IsValidUID(const std::string& uid);

}  // namespace ws
