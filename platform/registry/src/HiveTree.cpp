/*
 * Turns the text of a hive file into a tree of Node and back. ParseHive reads line by line: a
 * bracketed line goes through SplitKeyPath and Descend to select a key, and the value lines after
 * it are stored in that key. FormatHive walks the tree recursively and writes the same form. Quote
 * and Unquote, like FormatData and ParseData, are pairs, so a change to one side needs the
 * matching change on the other. Damaged input gives nullopt, never a partial tree.
 */
#include "HiveTree.h"

#include <cstdio>
#include <sstream>

namespace platform::registry::detail {

namespace {

constexpr std::string_view kHeader = "NORVIK REGISTRY 1";  // first line of every hive file
constexpr std::string_view kStringTag = "sz:";
constexpr std::string_view kDwordTag = "dword:";
constexpr std::string_view kBinaryTag = "hex:";

// Control bytes are written as hex so that a value stays on one line, which ParseHive relies on: a
// newline becomes \x0A. The loop uses unsigned char because a signed one would make bytes from
// 0x80 up negative and so take them for control bytes; they are copied unchanged.
void Quote(std::string& out, std::string_view text) {
    out += '"';
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a quoted text at `pos`; `pos` ends after the closing quote.
std::optional<std::string> Unquote(std::string_view line, std::size_t& pos) {
    if (pos >= line.size() || line[pos] != '"') return std::nullopt;
    std::string text;
    for (++pos; pos < line.size(); ++pos) {
        const char c = line[pos];
        if (c == '"') {
            ++pos;
            return text;
        }
        if (c != '\\') {
            text += c;
            continue;
        }
        if (++pos >= line.size()) return std::nullopt;
        // Quote doubles a real backslash, so a single one before x starts a hex byte: \x4A gives 4
        // * 16 + 10 = 74, the letter J. Any other escaped character stands for itself.
        if (line[pos] != 'x') {
            text += line[pos];
            continue;
        }
        // pos is on the x here, so pos + 2 is the second digit and must still lie inside the line.
        if (pos + 2 >= line.size()) return std::nullopt;
        const int hi = HexDigit(line[pos + 1]), lo = HexDigit(line[pos + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        text += static_cast<char>(hi * 16 + lo);
        pos += 2;
    }
    return std::nullopt;
}

std::optional<Value> ParseData(std::string_view data) {
    if (data.starts_with(kStringTag)) {
        std::size_t pos = kStringTag.size();
        auto text = Unquote(data, pos);
        // Anything after the closing quote makes the value invalid instead of being dropped.
        if (!text || pos != data.size()) return std::nullopt;
        return Value::FromString(*text);
    }
    if (data.starts_with(kDwordTag)) {
        const std::string digits(data.substr(kDwordTag.size()));
        // Exactly eight digits fill 32 bits, so the sum below cannot overflow; 0000000a gives 10.
        if (digits.size() != 8) return std::nullopt;
        std::uint32_t value = 0;
        for (const char c : digits) {
            const int d = HexDigit(c);
            if (d < 0) return std::nullopt;
            value = value * 16 + static_cast<std::uint32_t>(d);
        }
        return Value::FromDword(value);
    }
    if (!data.starts_with(kBinaryTag)) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    std::string_view rest = data.substr(kBinaryTag.size());
    // Nothing after the tag is valid and gives an empty binary value.
    while (!rest.empty()) {
        if (rest.size() < 2) return std::nullopt;
        const int hi = HexDigit(rest[0]), lo = HexDigit(rest[1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
        rest.remove_prefix(2);
        if (!rest.empty()) {
            if (rest[0] != ',') return std::nullopt;
            rest.remove_prefix(1);
        }
    }
    return Value::FromBinary(std::move(bytes));
}

void FormatData(std::string& out, const Value& value) {
    switch (value.type) {
    case ValueType::String:
        out += kStringTag;
        Quote(out, value.AsString());
        break;
    case ValueType::Dword: {
        char hex[9];
        // Written in upper case, while HexDigit reads either case.
        std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(value.AsDword()));
        out += kDwordTag;
        out += hex;
        break;
    }
    case ValueType::Binary:
        out += kBinaryTag;
        for (std::size_t i = 0; i < value.data.size(); ++i) {
            char hex[4];
            std::snprintf(hex, sizeof hex, i ? ",%02X" : "%02X", value.data[i]);
            out += hex;
        }
        break;
    }
}

// Walks from the root along the names, creating the keys that are missing, so a file may name a
// child whose parent has no line of its own. The returned pointer stays valid while other keys are
// added, because std::map does not move its elements.
Node* Descend(Node& root, const std::vector<std::string>& names) {
    Node* node = &root;
    for (const std::string& name : names) {
        Node& child = node->children[Fold(name)];
        // An empty name marks a key just created, as SplitKeyPath lets no empty name through; a
        // later line with other case keeps the first spelling.
        if (child.name.empty()) child.name = name;
        node = &child;
    }
    return node;
}

bool ParseValueLine(std::string_view line, Node& key) {
    std::size_t pos = 0;
    std::string name;
    if (line.starts_with("@=")) {
        // Leaves pos on the equals sign, as the quoted branch does, so that the data starts at pos
        // + 1 for both. The name stays empty, which marks the default value.
        pos = 1;
    } else {
        auto quoted = Unquote(line, pos);
        if (!quoted || pos >= line.size() || line[pos] != '=') return false;
        name = *quoted;
    }
    auto value = ParseData(line.substr(pos + 1));
    if (!value) return false;
    // When a name is repeated within a key, ignoring case, the last line wins with both its
    // spelling and its value.
    key.values[Fold(name)] = {name, std::move(*value)};
    return true;
}

void FormatNode(std::string& out, const Node& node, const std::string& path) {
    // The root has no path and so gets no line of its own; its children's paths start without a
    // backslash.
    if (!path.empty()) {
        out += '[' + path + "]\n";
        for (const auto& [folded, entry] : node.values) {
            if (entry.first.empty()) {
                out += '@';
            } else {
                Quote(out, entry.first);
            }
            out += '=';
            FormatData(out, entry.second);
            out += '\n';
        }
    }
    for (const auto& [folded, child] : node.children)
        FormatNode(out, child, path.empty() ? child.name : path + '\\' + child.name);
}

}  // namespace

// Takes the tree apart with a work list, because destroying nested maps directly would recurse
// once per key level and a deep tree could exhaust the stack.
Node::~Node() {
    std::vector<std::map<std::string, Node>> pending;
    pending.emplace_back().swap(children);
    while (!pending.empty()) {
        std::map<std::string, Node> level;
        // Moved into a local first: the emplace_back below may reallocate pending, which would
        // invalidate a reference into it while the loop runs.
        level.swap(pending.back());
        pending.pop_back();
        for (auto& [folded, child] : level) pending.emplace_back().swap(child.children);
    }  // each level goes with children already taken out
}

// Bytes outside A to Z stay as they are. The result is the map key for children and values, so it
// decides both which names are equal and the order in which they are written.
std::string Fold(std::string_view text) {
    std::string folded(text);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

std::optional<std::vector<std::string>> SplitKeyPath(std::string_view path) {
    while (path.starts_with('\\')) path.remove_prefix(1);
    while (path.ends_with('\\')) path.remove_suffix(1);
    std::vector<std::string> names;
    // An empty path, or one of backslashes only, means the root and gives an empty list, not an
    // error.
    if (path.empty()) return names;
    if (path.size() > kMaxKeyPathLength) return std::nullopt;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find('\\', start);
        const std::string_view name = path.substr(start, end == std::string_view::npos ? end : end - start);
        // The depth is tested before the name is added, so exactly kMaxKeyDepth names are
        // accepted. A doubled backslash inside the path gives an empty name and fails here.
        if (name.empty() || name.size() > kMaxKeyNameLength || names.size() == kMaxKeyDepth) return std::nullopt;
        for (const unsigned char c : name)
            if (c < 0x20 || c == 0x7F) return std::nullopt;
        names.emplace_back(name);
        if (end == std::string_view::npos) return names;
        start = end + 1;
    }
}

std::optional<Node> ParseHive(std::string_view text) {
    Node root;
    // Null until the first key line, so a value line before it is refused.
    Node* key = nullptr;
    std::istringstream lines{std::string(text)};
    std::string line;
    // The match is exact: a carriage return left at the end of the line makes it fail.
    if (!std::getline(lines, line) || line != kHeader) return std::nullopt;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        // The two tests need different characters, so the line has at least two and size() - 2
        // cannot wrap around.
        if (line.front() == '[' && line.back() == ']') {
            auto names = SplitKeyPath(std::string_view(line).substr(1, line.size() - 2));
            if (!names || names->empty()) return std::nullopt;
            key = Descend(root, *names);
        } else if (!key || !ParseValueLine(line, *key)) {
            return std::nullopt;
        }
    }
    return root;
}

std::string FormatHive(const Node& root) {
    std::string out(kHeader);
    out += '\n';
    FormatNode(out, root, "");
    return out;
}

}  // namespace platform::registry::detail
