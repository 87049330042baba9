#pragma once
// The workstation's small document tree and its text form. Settings classes
// select their section and exchange their members by name; lists are children
// named "0", "1", ...; the web link sends documents as messages.
//
// Text form: a node with children is "<name>\r\n" ... "</name>\r\n"; a leaf is
// "<name=\"value\">" and consecutive leaves share a line. Values are escaped
// (& < > " as &amp; &lt; &gt; &quot;) on writing and unescaped on reading, so
// a value can never add elements; in modes 1 and 2 the escaped text is what
// is enciphered or scrambled. Every get, set and exchange works on the
// children of the current node.

#include "ws/foundation/XMLCipher.h"
#include "ws/foundation/XMLNode.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ws {

class MessageChannel;

class XML {
public:
    // Text modes.
    static constexpr std::uint8_t kPlain = 0;
    static constexpr std::uint8_t kEnciphered = 1;
    static constexpr std::uint8_t kScrambled = 2;
    static constexpr std::size_t kInitialCapacity = 2048;
    static constexpr std::size_t kMaxText = 1048576;

    XML();
    ~XML();
    XML(const XML&) = delete;
    XML& operator=(const XML&) = delete;

    void Clear();
    void Assign(XML& other);

    std::uint8_t Mode() const { return mode_; }
    void SetMode(std::uint8_t mode) { mode_ = mode; }
    // Key sets for modes 1 and 2. A new document holds two legacy web-link
    // key sets (LegacyWebLinkCipher) without keys: mode 2 scrambles with the
    // default word, mode 1 needs keys generated or loaded first. Null key
    // sets refuse both modes.
    void SetCiphers(std::unique_ptr<XMLCipher> writeKeys, std::unique_ptr<XMLCipher> readKeys);
    XMLCipher* WriteKeys() { return writeKeys_.get(); }
    XMLCipher* ReadKeys() { return readKeys_.get(); }
    XMLNode& Root() { return root_; }
    XMLNode* Current() { return current_; }
    std::size_t Capacity() const { return capacity_; }
    const std::string& Text() const { return text_; }

    // Addressing.
    bool SelectNode(const char* name, bool relative);
    const char* GetValue(const char* name);
    const char* GetValueAt(int index);
    const char* GetNameAt(int index);
    bool GetInt(const char* name, int& out);
    bool GetDouble(const char* name, double& out);
    bool GetBool(const char* name, bool& out);
    const char* GetSubValue(const char* group, const char* name);
    int SetValue(const char* name, const char* value, long valueLength = -1);
    int SetValue(const char* name, const std::string& value) {
        return SetValue(name, value.data(), static_cast<long>(value.size()));
    }
    int SetInt(const char* name, int n);
    int SetLong(const char* name, long n);
    int SetDouble(const char* name, double x);
    int SetBool(const char* name, bool b);
    int SetByte(const char* name, std::uint8_t b);
    int SetSubValue(const char* group, const char* name, const char* value);
    int SetHexValue(const char* name, const void* bytes, std::size_t length);
    // False when absent or not a text of hexadecimal pairs.
    bool GetHexValue(const char* name, std::string& out);
    int SetScrambledText(const char* name, const char* text);

    // Lists: children of the root whose items are named by decimal index.
    const char* GetListItem(const char* list, int index);
    bool SetListItem(const char* list, const char* value, int index = -1, long valueLength = -1);
    bool GetListItemTree(XML& other, const char* list, int index);
    bool SetListItemTree(XML& other, const char* list, int* index, bool report);

    // Exchange (load true reads into the variable). Results of the string and
    // tree forms: 0 failure, 1 done but empty, 2 done with text.
    int ExchangeString(const char* name, std::string& buffer, bool load, bool skipEmpty = false);
    int ExchangeListItem(const char* list, std::string& buffer, bool load, int index,
                         bool skipEmpty = false);
    int ExchangeScrambledText(const char* name, std::string& buffer, bool load,
                              bool skipEmpty = false);
    bool ExchangeInt(const char* name, std::int32_t& value, bool load);
    bool ExchangeLong(const char* name, std::int32_t& value, bool load);
    bool ExchangeUnsigned(const char* name, std::uint32_t& value, bool load);
    bool ExchangeByte(const char* name, std::uint8_t& value, bool load);
    bool ExchangeBool(const char* name, bool& value, bool load);
    bool ExchangeDouble(const char* name, double& value, bool load);
    int ExchangeTree(XML& other, const char* name, bool load, bool skipEmpty = false);
    int ExchangeListItemTree(XML& other, const char* list, int index, bool load,
                             bool skipEmpty = false);

    // Text, files, streams and messages.
    const std::string* Serialise();
    bool Parse(const char* text, long length = -1, bool stripComments = false);
    std::string ToHex();
    bool ParseHex(const char* text);
    bool SerializeFile(const std::filesystem::path& path, bool load, bool scrambled = false);
    bool SerializeStream(std::FILE* stream, bool load);
    bool Send(MessageChannel& channel);
    bool Receive(MessageChannel& channel);

    // HTML templates. Value tokens "#%name%#" become the value of the current
    // node's child name, HTML-escaped (nothing when absent); include tokens
    // "&*name*&" become the filled file "name_value.html" of the folder
    // (value: the child name's), else "name_default.html", else nothing.
    // Without a path the template is "ProgramID_tmpl.html" (the child
    // "ProgramID"). Names and values that choose a file must be made of
    // [A-Za-z0-9_-]; includes nest at most kMaxIncludeDepth deep. Filling
    // ends at a token with no text before it or when the output would pass
    // its room (the template's size + six times the document's text + 10000
    // bytes). Nullopt when the template cannot be chosen or read.
    static constexpr int kMaxIncludeDepth = 8;
    std::optional<std::string> FillHTMLTemplate(const std::filesystem::path& folder,
                                                const std::filesystem::path& path = {});
    // The next token at or after position: 1 value, 2 include, 0 none or its
    // closing mark missing. On success the name's start and length, and
    // position moves past the closing mark.
    static int NextTemplateToken(std::string_view text, std::size_t& position,
                                 std::size_t& nameStart, std::size_t& nameLength);

private:
    XMLNode* FindOrMakeList(const char* list);
    bool Transform(std::string& text, bool writing);
    bool ReadFile(const std::filesystem::path& path);
    bool WriteFile(const std::filesystem::path& path);
    std::optional<std::string> FillTemplateFile(const std::filesystem::path& folder,
                                                const std::filesystem::path& path, int depth,
                                                int& filesLeft);
    std::string IncludeReplacement(const std::filesystem::path& folder, const std::string& name,
                                   int depth, int& filesLeft);

    std::uint8_t mode_ = kPlain;
    std::size_t capacity_ = kInitialCapacity;
    std::string text_;
    XMLNode root_;
    XMLNode* current_;
    std::unique_ptr<XMLCipher> writeKeys_;
    std::unique_ptr<XMLCipher> readKeys_;
};

}  // namespace ws
