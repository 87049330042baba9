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

struct Node {
    std::string name;
    std::map<std::string, Node> children;                      // by folded name
    std::map<std::string, std::pair<std::string, Value>> values;  // folded name -> (name, value)
};

// ASCII case folding, the comparison Windows applies to key and value names.
std::string Fold(std::string_view text);

// Splits "A\B\C" into its names; nullopt when a name is empty or holds a
// control character. Leading and trailing backslashes are ignored.
std::optional<std::vector<std::string>> SplitKeyPath(std::string_view path);

// nullopt when the text is not a hive file.
std::optional<Node> ParseHive(std::string_view text);
std::string FormatHive(const Node& root);

}  // namespace platform::registry::detail
