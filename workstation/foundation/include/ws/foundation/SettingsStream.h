#pragma once
// The tagged binary settings stream of the legacy settings files ("app.dat"
// and the database's list files): a sequence of records, each led by a tag
// byte naming its type, so that a reader can tell whether the next record is
// the one it expects and, when it is not, leave the stream untouched and
// report failure. One call serves both directions: `load` true reads into
// the caller's variable, false writes it. Multi-byte values are little-endian.
//
// Every load that fails leaves the stream where the record began.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace ws {

// Record tags of the settings stream.
inline constexpr std::uint8_t kTagDouble = 201;      // 8-byte IEEE double
inline constexpr std::uint8_t kTagLong = 210;        // 4-byte integer (also bool)
inline constexpr std::uint8_t kTagChar = 211;        // one byte
inline constexpr std::uint8_t kTagInt = 212;         // 4-byte signed integer (also enums)
inline constexpr std::uint8_t kTagUnsigned = 213;    // 4-byte unsigned integer (counts)
inline constexpr std::uint8_t kTagPlainText = 221;   // "%c%d%c" header, then the text
inline constexpr std::uint8_t kTagScrambledText = 222;  // header, then length + 1 scrambled bytes

// Longest text a load accepts unless the caller asks for less; an XML
// document record is the largest text the files hold.
inline constexpr std::size_t kMaxStreamText = 1048576;

bool SerializeDouble(std::FILE* stream, double& value, bool load);
bool SerializeLong(std::FILE* stream, std::int32_t& value, bool load);
// Stored as a 4-byte 1 or 0; any stored value other than 1 loads as false.
bool SerializeBool(std::FILE* stream, bool& value, bool load);
bool SerializeChar(std::FILE* stream, std::uint8_t& value, bool load);
bool SerializeInt(std::FILE* stream, std::int32_t& value, bool load);
bool SerializeUnsigned(std::FILE* stream, std::uint32_t& value, bool load);

// An enum goes through a temporary int: the member changes only when a load
// succeeds.
template <typename E>
bool SerializeEnum(std::FILE* stream, E& value, bool load) {
    std::int32_t v = static_cast<std::int32_t>(value);
    if (!SerializeInt(stream, v, load)) return false;
    if (load) value = static_cast<E>(v);
    return true;
}

// Writes plain (221) or scrambled (222); a load accepts both. A load refuses
// a record whose text is longer than maxLength characters (the stream stays
// at the record's start) instead of reading past the caller's limit.
bool SerializeText(std::FILE* stream, std::string& text, bool load,
                   bool scrambled = false, std::size_t maxLength = kMaxStreamText);

// Reads the header of the text record at the current position and puts the
// stream back to its start. False (stream unchanged) when no text record is
// there. `count` is the header's byte count.
bool PeekTextRecord(std::FILE* stream, std::uint8_t& tag, std::size_t& count);

// The running-sum scramble on memory, for scrambled XML values. Encoding a
// text of n characters gives n + 1 bytes, none of them zero; decoding m bytes
// gives m - 1 characters.
std::string ScrambleText(std::string_view text, bool encode);

// The scramble seed is a setting shared by writer and reader of the files.
void SetScrambleSeed(std::uint8_t seed);
std::uint8_t ScrambleSeed();

}  // namespace ws
