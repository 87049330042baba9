#pragma once
// The registry stand-in: hierarchical keys holding typed values (string,
// DWORD, binary), one file per hive. Key paths and value names keep the
// spelling the programs use ("Software\NORVIK\VantorSTUB") and compare
// without regard to ASCII case, as Windows does; the case of the first
// spelling is kept. Every change rewrites the hive file atomically (write a
// temporary file, fsync, rename) under an advisory lock, so concurrent
// writers in several processes lose nothing and readers never see half a
// file. Results are Win32 error codes (kSuccess = ERROR_SUCCESS, ...).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {

inline constexpr long kSuccess = 0;            // ERROR_SUCCESS
inline constexpr long kNotFound = 2;           // ERROR_FILE_NOT_FOUND: no such key or value
inline constexpr long kAccessDenied = 5;       // ERROR_ACCESS_DENIED: the hive cannot be written
inline constexpr long kInvalidData = 13;       // ERROR_INVALID_DATA: the hive file is damaged
inline constexpr long kWriteFault = 29;        // ERROR_WRITE_FAULT: writing the hive failed
inline constexpr long kInvalidParameter = 87;  // ERROR_INVALID_PARAMETER: bad key path or name

enum class ValueType : std::uint32_t {
    String = 1,  // REG_SZ
    Binary = 3,  // REG_BINARY
    Dword = 4,   // REG_DWORD
};

struct Value {
    ValueType type = ValueType::String;
    std::vector<std::uint8_t> data;  // String: the text's bytes without a terminator

    static Value FromString(std::string_view text);
    static Value FromDword(std::uint32_t value);
    static Value FromBinary(std::vector<std::uint8_t> bytes);
    std::string AsString() const;   // the bytes as text, whatever the type
    std::uint32_t AsDword() const;  // the first four bytes little-endian (missing bytes 0)
    bool operator==(const Value&) const = default;
};

enum class Hive { CurrentUser, LocalMachine };

// Environment variables naming the folder of each hive. Tests and portable
// installations set them; without them HKCU lives in the user's config
// folder (never a shared temporary folder) and HKLM in /etc/norvik.
//
// A hive is read or written only when its file and folder belong to this
// user or root and no group or other may write them, and the file is no
// link; otherwise every call answers kAccessDenied. Key paths are at most
// 512 keys deep, 255 characters a name and 16383 in all (kInvalidParameter;
// a hive file beyond that is damaged).
inline constexpr char kCurrentUserFolderVariable[] = "NORVIK_REGISTRY_HKCU";
inline constexpr char kLocalMachineFolderVariable[] = "NORVIK_REGISTRY_HKLM";

// Where the hive's file lives now (the environment is read on every call);
// empty for HKCU when the user has no home.
std::filesystem::path HiveFile(Hive hive);

class Registry {
public:
    // A hive kept in `hiveFile`; the file and its folder appear on the first change.
    explicit Registry(std::filesystem::path hiveFile);
    static Registry Open(Hive hive) { return Registry(HiveFile(hive)); }

    const std::filesystem::path& File() const { return file_; }

    // Opens or creates `key` and every missing parent; `created` tells which.
    long CreateKey(std::string_view key, bool* created = nullptr);
    bool KeyExists(std::string_view key) const;
    // Removes the key with all its subkeys and values.
    long DeleteTree(std::string_view key);

    // Sets a value, creating the key when needed. An empty name is the key's default value.
    long SetValue(std::string_view key, std::string_view name, const Value& value);
    long SetString(std::string_view key, std::string_view name, std::string_view text);
    long SetDword(std::string_view key, std::string_view name, std::uint32_t value);
    long SetBinary(std::string_view key, std::string_view name, std::vector<std::uint8_t> bytes);
    long GetValue(std::string_view key, std::string_view name, Value& value) const;
    long DeleteValue(std::string_view key, std::string_view name);

    // Names in their stored spelling, sorted without regard to case.
    long SubKeys(std::string_view key, std::vector<std::string>& names) const;
    long ValueNames(std::string_view key, std::vector<std::string>& names) const;

private:
    std::filesystem::path file_;
};

}  // namespace platform::registry
