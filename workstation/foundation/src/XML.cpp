/*
 * Holds a document as a tree of named nodes and converts between their text and typed values.
 * Lookups by name start at a cursor, current_, while lists hang from the root and name their items
 * by decimal index. The value setters end in SetValue, which overwrites a child of the cursor node
 * or appends one. The Exchange methods pick reading or writing by a load flag, so one sequence of
 * calls serves both directions. Tree methods copy whole branches between two documents, using the
 * cursor of the other one.
 */
#include "ws/foundation/XML.h"

#include "XMLTextForm.h"
#include "ws/foundation/LegacyWebLinkCipher.h"
#include "ws/foundation/SettingsStream.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ws {
namespace {

// atoi without its undefined overflow: out-of-range values are clamped.
int ToInt(const char* text) {
    // Text without leading digits gives 0. A number too long even for long long stops at that
    // type's limit and is then clamped like the others: "3000000000" gives INT_MAX.
    long long v = std::strtoll(text, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two digits make one byte, the high one first: "4a" gives 4 * 16 + 10 = 74. An odd length fails
// before out is touched, a bad digit after out has been cleared and partly filled.
bool FromHex(std::string_view hex, std::string& out) {
    if (hex.size() % 2 != 0) return false;
    out.clear();
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int hi = HexDigit(hex[i]);
        int lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return true;
}

std::string ToHexText(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        // A plain char may be signed, and a byte above 127 would then give a negative index into
        // digits.
        auto b = static_cast<unsigned char>(ch);
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// Tells SetListItem which indexes are free: the item is missing, or has neither text nor children.
bool HasNoValue(XMLNode* item) {
    return !item || ((!item->Value() || !*item->Value()) && item->Count() == 0);
}

}  // namespace

XML::XML()
    : current_(&root_),
      writeKeys_(std::make_unique<LegacyWebLinkCipher>()),
      readKeys_(std::make_unique<LegacyWebLinkCipher>()) {}

XML::~XML() { Clear(); }

void XML::Clear() {
    root_.Clear();
    // The cursor may have pointed at a node that was just deleted.
    current_ = &root_;
}

void XML::Assign(XML& other) {
    // Assigning a document to itself would clear the source before the copy.
    if (&other == this) return;
    Clear();
    mode_ = other.mode_;
    // Ciphers are cloned because each document owns its own pair; a missing one stays missing.
    writeKeys_ = other.writeKeys_ ? other.writeKeys_->Clone() : nullptr;
    readKeys_ = other.readKeys_ ? other.readKeys_->Clone() : nullptr;
    root_.CopyFrom(other.root_, true);
    current_ = &root_;
}

// Takes ownership of both. With a null cipher, Transform fails for that direction unless the mode
// is plain or the text is empty.
void XML::SetCiphers(std::unique_ptr<XMLCipher> writeKeys, std::unique_ptr<XMLCipher> readKeys) {
    writeKeys_ = std::move(writeKeys);
    readKeys_ = std::move(readKeys);
}

// Goes down one level per call, so a deeper node needs a chain of relative calls. A null name
// returns to the root, and a failed search leaves the cursor where it was.
bool XML::SelectNode(const char* name, bool relative) {
    if (!name) {
        current_ = &root_;
        return true;
    }
    XMLNode* node = (relative ? current_ : &root_)->FindChild(name);
    if (!node) return false;
    current_ = node;
    return true;
}

const char* XML::GetValue(const char* name) {
    XMLNode* node = current_->FindChild(name);
    return node ? node->Value() : nullptr;
}

const char* XML::GetValueAt(int index) {
    XMLNode* node = index < 0 ? nullptr : current_->Child(static_cast<std::uint32_t>(index));
    return node ? node->Value() : nullptr;
}

const char* XML::GetNameAt(int index) {
    XMLNode* node = index < 0 ? nullptr : current_->Child(static_cast<std::uint32_t>(index));
    return node ? node->Name() : nullptr;
}

// A missing value leaves out untouched, so a default set by the caller survives. GetDouble and
// GetBool behave the same way.
bool XML::GetInt(const char* name, int& out) {
    const char* v = GetValue(name);
    if (!v) return false;
    out = ToInt(v);
    return true;
}

bool XML::GetDouble(const char* name, double& out) {
    const char* v = GetValue(name);
    if (!v) return false;
    out = std::atof(v);
    return true;
}

bool XML::GetBool(const char* name, bool& out) {
    const char* v = GetValue(name);
    if (!v) return false;
    // Only the exact text "1" is true; "true" or "01" reads as false.
    out = std::strcmp(v, "1") == 0;
    return true;
}

const char* XML::GetSubValue(const char* group, const char* name) {
    // Without a group the search starts at the root, not at the cursor.
    XMLNode* parent = group ? current_->FindChild(group) : &root_;
    XMLNode* node = parent ? parent->FindChild(name) : nullptr;
    return node ? node->Value() : nullptr;
}

int XML::SetValue(const char* name, const char* value, long valueLength) {
    if (!name || !value || !current_) return 0;
    // An existing child gets new text in place and keeps its own children, since Set changes name
    // and text only.
    if (XMLNode* node = current_->FindChild(name)) return node->Set(name, value, valueLength);
    current_->AppendChild(name, value, valueLength);
    return 1;
}

int XML::SetInt(const char* name, int n) { return SetValue(name, std::to_string(n)); }

int XML::SetLong(const char* name, long n) { return SetValue(name, std::to_string(n)); }

int XML::SetDouble(const char* name, double x) {
    char buffer[64];
    // Six decimals are kept: 0.1234567 is stored as 0.123457.
    std::snprintf(buffer, sizeof buffer, "%f", x);
    return SetValue(name, buffer);
}

int XML::SetBool(const char* name, bool b) { return SetValue(name, b ? "1" : "0"); }

int XML::SetByte(const char* name, std::uint8_t b) { return SetValue(name, std::to_string(b)); }

int XML::SetSubValue(const char* group, const char* name, const char* value) {
    if (!group || !name || !value) return 0;
    // Moves the cursor into the group so that SetValue writes there, then puts it back. A missing
    // group is first created with the text 0.
    XMLNode* saved = current_;
    if (!current_->FindChild(group)) SetInt(group, 0);
    current_ = current_->FindChild(group);
    int r = SetValue(name, value);
    current_ = saved;
    return r;
}

int XML::SetHexValue(const char* name, const void* bytes, std::size_t length) {
    if (!bytes) return 0;
    return SetValue(name, ToHexText({static_cast<const char*>(bytes), length}));
}

bool XML::GetHexValue(const char* name, std::string& out) {
    const char* v = GetValue(name);
    return v && FromHex(v, out);
}

int XML::SetScrambledText(const char* name, const char* text) {
    if (!text) return 0;
    // The scrambled bytes are stored as hex digits, so reading must decode the hex before it
    // unscrambles.
    std::string scrambled = ScrambleText(text, true);
    return SetHexValue(name, scrambled.data(), scrambled.size());
}

// Lists belong to the root wherever the cursor stands; a null name makes the root itself the list.
XMLNode* XML::FindOrMakeList(const char* list) {
    if (!list) return &root_;
    if (XMLNode* node = root_.FindChild(list)) return node;
    return root_.AppendChild(list, "");
}

const char* XML::GetListItem(const char* list, int index) {
    if (index < 0) return nullptr;
    XMLNode* node = list ? root_.FindChild(list) : &root_;
    XMLNode* item = node ? node->FindChild(std::to_string(index).c_str()) : nullptr;
    return item ? item->Value() : nullptr;
}

bool XML::SetListItem(const char* list, const char* value, int index, long valueLength) {
    XMLNode* node = FindOrMakeList(list);
    if (index < 0) {
        // An index of -1 asks for the first free one. With 0 and 1 filled and 2 present but empty,
        // the search ends at 2 and reuses that item.
        index = index + 1;
        while (!HasNoValue(node->FindChild(std::to_string(index).c_str()))) ++index;
    }
    XMLNode* saved = current_;
    current_ = node;
    SetValue(std::to_string(index).c_str(), value, valueLength);
    current_ = saved;
    return true;
}

bool XML::GetListItemTree(XML& other, const char* list, int index) {
    if (index < 0) return false;
    XMLNode* node = list ? root_.FindChild(list) : &root_;
    XMLNode* item = node ? node->FindChild(std::to_string(index).c_str()) : nullptr;
    if (!item) return false;
    // Copies the item's children below the other document's cursor, behind those already there;
    // the item's own name and text stay out.
    other.current_->CopyFrom(*item, false);
    return true;
}

bool XML::SetListItemTree(XML& other, const char* list, int* index, bool report) {
    XMLNode* node = FindOrMakeList(list);
    int i = index ? *index : -1;
    if (i < 0) {
        // Here an existing item counts as taken even when it is empty, unlike in SetListItem.
        i = 0;
        while (node->FindChild(std::to_string(i).c_str())) ++i;
    }
    std::string name = std::to_string(i);
    XMLNode* item = node->FindChild(name.c_str());
    if (item) item->Set(name.c_str(), "");
    else item = node->AppendChild(name.c_str(), "");
    // Only children are copied, because the item must keep its index as its name.
    item->CopyFrom(*other.current_, false);
    // The chosen index goes back to the caller only on request.
    if (report && index) *index = i;
    return true;
}

// Returns 2 when the buffer holds text and 1 when it is empty. Loading a missing name empties the
// buffer; skipEmpty matters only for writing.
int XML::ExchangeString(const char* name, std::string& buffer, bool load, bool skipEmpty) {
    if (load) {
        const char* v = GetValue(name);
        buffer = v ? v : "";
        return buffer.empty() ? 1 : 2;
    }
    if (buffer.empty() && skipEmpty) return 1;
    SetValue(name, buffer);
    return buffer.empty() ? 1 : 2;
}

int XML::ExchangeListItem(const char* list, std::string& buffer, bool load, int index,
                          bool skipEmpty) {
    if (load) {
        const char* v = GetListItem(list, index);
        buffer = v ? v : "";
        return buffer.empty() ? 1 : 2;
    }
    if (buffer.empty() && skipEmpty) return 1;
    SetListItem(list, buffer.data(), index, static_cast<long>(buffer.size()));
    return buffer.empty() ? 1 : 2;
}

int XML::ExchangeScrambledText(const char* name, std::string& buffer, bool load,
                               bool skipEmpty) {
    if (load) {
        std::string bytes;
        if (!GetHexValue(name, bytes)) return 2;
        buffer = ScrambleText(bytes, false);
        return buffer.empty() ? 1 : 2;
    }
    if (!(buffer.empty() && skipEmpty)) SetScrambledText(name, buffer.c_str());
    return 1;
}

bool XML::ExchangeInt(const char* name, std::int32_t& value, bool load) {
    if (load) return GetInt(name, value);
    return SetInt(name, value) != 0;
}

bool XML::ExchangeLong(const char* name, std::int32_t& value, bool load) {
    if (load) return GetInt(name, value);
    return SetLong(name, value) != 0;
}

bool XML::ExchangeUnsigned(const char* name, std::uint32_t& value, bool load) {
    if (!load) return SetValue(name, std::to_string(value)) != 0;
    int v = 0;
    if (!GetInt(name, v)) return false;
    // Negative text becomes 0 instead of wrapping to a huge unsigned number.
    value = v < 0 ? 0u : static_cast<std::uint32_t>(v);
    return true;
}

bool XML::ExchangeByte(const char* name, std::uint8_t& value, bool load) {
    if (!load) return SetByte(name, value) != 0;
    int v = 0;
    if (!GetInt(name, v)) return false;
    value = static_cast<std::uint8_t>(v);
    return true;
}

bool XML::ExchangeBool(const char* name, bool& value, bool load) {
    if (load) return GetBool(name, value);
    return SetBool(name, value) != 0;
}

bool XML::ExchangeDouble(const char* name, double& value, bool load) {
    if (load) return GetDouble(name, value);
    return SetDouble(name, value) != 0;
}

// Returns 2 after a copy, 1 when there was nothing to copy and 0 without a target.
int XML::ExchangeTree(XML& other, const char* name, bool load, bool skipEmpty) {
    if (load) {
        XMLNode* source = name ? current_->FindChild(name) : current_;
        if (!source || (skipEmpty && !source->HasContent())) return 1;
        // Loading also takes over the source's name and text, whereas writing copies children
        // only, so that the target keeps its name.
        other.current_->CopyFrom(*source, true);
        return 2;
    }
    if (skipEmpty && !other.current_->HasContent()) return 1;
    XMLNode* target = current_;
    if (name) {
        target = current_->FindChild(name);
        if (target) target->Set(name, "");
        else target = current_->AppendChild(name, "");
    }
    if (!target) return 0;
    target->CopyFrom(*other.current_, false);
    return 2;
}

int XML::ExchangeListItemTree(XML& other, const char* list, int index, bool load,
                              bool skipEmpty) {
    if (load) {
        if (!GetListItemTree(other, list, index)) return 1;
        if (other.current_->HasContent()) return 2;
        // Clears the whole other document, not just the node at its cursor.
        if (skipEmpty) other.Clear();
        return 1;
    }
    if (skipEmpty && !other.current_->HasContent()) return 1;
    return SetListItemTree(other, list, &index, false) ? 2 : 0;
}

}  // namespace ws
