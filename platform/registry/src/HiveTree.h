#pragma once
// The in-memory form of one hive and its text file format:
//
//   NORVIK REGISTRY 1
//   [Software\NORVIK\VantorSTUB]
//   "boolSTUB"=hex:00,00,00,00
//   "Name"=sz:"text, \" and \\ escaped, control bytes as \xHH"
//   @=dword:0000000a            (the key's default value)
//
// Every key is written, empty ones too, parents before children.

#include "platform/Registry.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry::detail {

// Limits of a key path, on read as on write (the ones Windows keeps): a
// hive of deeper or longer keys is damaged, such a path a bad parameter.
inline constexpr std::size_t kMaxKeyDepth = 512;
inline constexpr std::size_t kMaxKeyNameLength = 255;
inline constexpr std::size_t kMaxKeyPathLength = 16383;

struct Node {
    Node() = default;
    Node(const Node&) = default;
    Node(Node&&) noexcept = default;
    Node& operator=(const Node&) = default;
    Node& operator=(Node&&) noexcept = default;
    // Takes the subtree apart without recursion.
    ~Node();

    std::string name;
    std::map<std::string, Node> children;                      // by folded name
    std::map<std::string, std::pair<std::string, Value>> values;  // folded name -> (name, value)
};

// ASCII case folding, the comparison Windows applies to key and value names.
std::string Fold(std::string_view text);

// Splits "A\B\C" into its names; nullopt when a name is empty, holds a
// control character or is too long, or when the path is too deep or too
// long. Leading and trailing backslashes are ignored.
std::optional<std::vector<std::string>> SplitKeyPath(std::string_view path);

// nullopt when the text is not a hive file.
std::optional<Node> ParseHive(std::string_view text);
std::string FormatHive(const Node& root);

}  // namespace platform::registry::detail
