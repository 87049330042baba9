/*
 * Checks the settings document: building and reading its tree, parsing and writing its text, and
 * carrying it through files, streams, messages and hexadecimal form. Most tests build a tree,
 * write it, parse the result into a second document and compare the text or single values. Text
 * passes through the document's mode, so writer and reader must agree on plain, enciphered or
 * scrambled and hold matching key sets before data moves. Other tests feed damaged, oversized or
 * deeply nested text and expect a refusal. The default scramble word and the umask belong to the
 * whole process.
 */
#include "ws/foundation/LegacyWebLinkCipher.h"
#include "ws/foundation/MessageChannel.h"
#include "ws/foundation/SettingsStream.h"
#include "ws/foundation/XML.h"

#include "StreamFile.h"
#include "testing/TempFolder.h"
using testing_support::TempFolder;

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using ws::LegacyWebLinkCipher;
using ws::XML;

// The settings example: a section with two leaves and a list of two items.
constexpr const char* kExampleText =
    "<Server>\r\n"
    "<Port=\"104\"><AETitle=\"WS1\">\r\n"
    "</Server>\r\n"
    "<Names>\r\n"
    "<0=\"a\"><1=\"b\">\r\n"
    "</Names>\r\n";

// The calls follow the order of kExampleText, because nodes are written in the order they were
// added. SetListItem without an index takes the first free one, here 0 and then 1.
void BuildExample(XML& xml) {
    xml.SetSubValue("Server", "Port", "104");
    xml.SetSubValue("Server", "AETitle", "WS1");
    xml.SetListItem("Names", "a");
    xml.SetListItem("Names", "b");
}

std::string Serialised(XML& xml) {
    const std::string* text = xml.Serialise();
    return text ? *text : "<failed>";
}

TEST(XML, ExampleWritesParsesNavigatesAndWritesBack) {
    XML built;
    BuildExample(built);
    // SetSubValue creates the section with the value "0"; a node with
    // children never writes its value.
    EXPECT_EQ(Serialised(built), kExampleText);

    XML parsed;
    ASSERT_TRUE(parsed.Parse(kExampleText));
    // The selection sets where later lookups start: Port and the positions 0 and 1 are now those
    // inside Server.
    ASSERT_TRUE(parsed.SelectNode("Server", false));
    EXPECT_STREQ(parsed.GetValue("Port"), "104");
    EXPECT_STREQ(parsed.GetValueAt(1), "WS1");
    EXPECT_STREQ(parsed.GetNameAt(1), "AETitle");
    EXPECT_EQ(parsed.GetValueAt(2), nullptr);
    int port = 0;
    EXPECT_TRUE(parsed.GetInt("Port", port));
    EXPECT_EQ(port, 104);
    EXPECT_FALSE(parsed.SelectNode("Nowhere", false));
    EXPECT_STREQ(parsed.GetSubValue(nullptr, "Names") , nullptr);
    // Selecting null goes back to the root, where Server and Names can be found again.
    parsed.SelectNode(nullptr, false);
    EXPECT_STREQ(parsed.GetSubValue("Server", "AETitle"), "WS1");
    EXPECT_STREQ(parsed.GetListItem("Names", 1), "b");
    EXPECT_EQ(parsed.GetListItem("Names", 2), nullptr);
    EXPECT_EQ(parsed.GetListItem("Names", -1), nullptr);
    EXPECT_EQ(Serialised(parsed), kExampleText);
}

TEST(XML, SingleLeafHasNoLineBreak) {
    XML xml;
    xml.SetValue("A", "1");
    EXPECT_EQ(Serialised(xml), "<A=\"1\">");
}

TEST(XML, ParseElementForms) {
    struct Case {
        const char* text;
        bool ok;
        const char* name;
        const char* value;  // null: a node with children
        const char* childName;
    };
    // Quotes around element text are removed, and an element may contain another of its own name.
    // For "<A=x>bare" the text behind the tag becomes the value and no closing tag is needed.
    const Case cases[] = {
        {"<A>plain text</A>", true, "A", "plain text", nullptr},
        {"<A></A>", true, "A", "", nullptr},
        {"<A>\"quoted\"</A>", true, "A", "quoted", nullptr},
        {"<A><B=\"1\"></A>", true, "A", nullptr, "B"},
        {"<A><A><B=\"1\"></A></A>", true, "A", nullptr, "A"},
        {"<A=x>bare", true, "A", "bare", nullptr},
        {"no tags at all", false, nullptr, nullptr, nullptr},
        {"", false, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        XML xml;
        ASSERT_EQ(xml.Parse(c.text), c.ok) << c.text;
        if (!c.ok) {
            // A failed parse must not leave a partly built tree behind.
            EXPECT_EQ(xml.Root().Count(), 0u);
            continue;
        }
        ws::XMLNode* node = xml.Root().Child(0);
        ASSERT_NE(node, nullptr);
        EXPECT_STREQ(node->Name(), c.name);
        if (c.value) {
            EXPECT_STREQ(node->Value(), c.value) << c.text;
        } else {
            EXPECT_STREQ(node->Child(0)->Name(), c.childName) << c.text;
        }
    }
    XML xml;
    EXPECT_FALSE(xml.Parse(nullptr));
}

// Every prefix of a document fails and leaves the tree empty, except those
// that end between the two complete sections; none reads past the end (the
// text is parsed by length from a buffer of exactly that size: ASan build).
TEST(XML, TextCutShortFailsCleanly) {
    std::string text = kExampleText;
    // The 9 and the 8 are the lengths of the closing tags. The first section ends at 48, the
    // second starts at 50 and ends at 83, in a text of 85.
    std::size_t firstEnd = text.find("</Server>") + 9;
    std::size_t secondStart = text.find("<Names>");
    std::size_t secondEnd = text.find("</Names>") + 8;
    for (std::size_t n = 0; n < text.size(); ++n) {
        XML xml;
        // A vector of exactly n characters has no terminator, so a read past the cut leaves the
        // buffer and a memory checker can report it.
        std::vector<char> cut(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
        bool ok = xml.Parse(cut.data(), static_cast<long>(n));
        // Lengths 48 to 50 hold one complete section and 83 onwards hold two; at 51 the second
        // section has begun, and the whole parse fails until it is closed.
        unsigned complete = n >= secondEnd ? 2 : (n >= firstEnd && n <= secondStart ? 1 : 0);
        EXPECT_EQ(ok, complete > 0) << n;
        EXPECT_EQ(xml.Root().Count(), complete) << n;
    }
    // These cover an unfinished tag or value, elements that are not closed, an empty name, and an
    // inner element left open when its parent closes.
    const char* broken[] = {"<A", "<A=\"1", "<A=\"1\"", "<A>text", "<A><B=\"1\">", "<>x</>",
                            "<A><B></A>"};
    for (const char* t : broken) {
        XML xml;
        EXPECT_FALSE(xml.Parse(t)) << t;
    }
}

TEST(XML, DeepNestingIsRefusedNotACrash) {
    std::string text;
    // The text comes to about 700,000 characters, below the 1 MiB limit, so the refusal is due to
    // the depth and not the length. A parser that calls itself per level could otherwise run out
    // of stack.
    for (int i = 0; i < 100000; ++i) text += "<a>";
    text += "<b=\"1\">";
    for (int i = 0; i < 100000; ++i) text += "</a>";
    XML xml;
    EXPECT_FALSE(xml.Parse(text.data(), static_cast<long>(text.size())));
}

// A value from a patient record or a peer can hold any character; it must
// come back as the same single value and add no element.
TEST(XML, ValuesAreEscapedSoTheyCannotAddElements) {
    // Written bare, the first value would close its quote and start a Rights element. "&amp;" has
    // to come back as those five characters, so the ampersand itself must be escaped as well.
    const char* values[] = {"x\"><Rights=\"28", "a > b", "<tag>", "Smith & Jones", "&amp;", "\"\"", ""};
    for (const char* v : values) {
        XML xml;
        xml.SetValue("Name", v);
        std::string text = Serialised(xml);
        XML back;
        ASSERT_TRUE(back.Parse(text.c_str())) << v;
        EXPECT_EQ(back.Root().Count(), 1u) << v;
        EXPECT_STREQ(back.GetValue("Name"), v);
    }
    XML legacy;  // files written before escaping keep a bare '&'
    ASSERT_TRUE(legacy.Parse("<Name=\"Smith & Jones\">"));
    EXPECT_STREQ(legacy.GetValue("Name"), "Smith & Jones");
}

TEST(XML, CommentsAreStripped) {
    XML xml;
    // The length -1 means the text runs to its terminator, and the last argument turns on comment
    // removal. B sits inside a comment, so just A and C remain.
    ASSERT_TRUE(xml.Parse("/* header */<A=\"1\">/* <B=\"2\"> */<C=\"3\">", -1, true));
    EXPECT_EQ(xml.Root().Count(), 2u);
    EXPECT_EQ(xml.GetValue("B"), nullptr);
}

TEST(XML, ListItemsFillTheFirstFreeIndex) {
    XML xml;
    xml.SetListItem("L", "a", 0);
    xml.SetListItem("L", "b", 1);
    xml.SetListItem("L", "c");
    EXPECT_STREQ(xml.GetListItem("L", 2), "c");
    // An item with an empty value counts as free, so the next one added without an index lands at
    // 1 and not at 3.
    xml.SetListItem("L", "", 1);
    xml.SetListItem("L", "reused");
    EXPECT_STREQ(xml.GetListItem("L", 1), "reused");
}

TEST(XML, ExchangeOperations) {
    XML xml;
    std::string empty;
    // The third argument chooses loading (true) or storing (false). The result is 2 when text was
    // carried over and 1 when it was empty or absent; with the fourth argument set, an empty text
    // is not stored.
    EXPECT_EQ(xml.ExchangeString("E", empty, false, true), 1);
    EXPECT_EQ(xml.GetValue("E"), nullptr);
    EXPECT_EQ(xml.ExchangeString("E", empty, false, false), 1);
    EXPECT_STREQ(xml.GetValue("E"), "");
    std::string text = "value";
    EXPECT_EQ(xml.ExchangeString("T", text, false), 2);
    std::string back = "x";
    EXPECT_EQ(xml.ExchangeString("T", back, true), 2);
    EXPECT_EQ(back, "value");
    // Loading a missing entry clears the caller's string instead of keeping its old value.
    EXPECT_EQ(xml.ExchangeString("Missing", back, true), 1);
    EXPECT_TRUE(back.empty());

    // A negative number loads into an unsigned field as 0, while a missing entry gives false.
    xml.SetValue("Neg", "-5");
    std::uint32_t u = 7;
    EXPECT_TRUE(xml.ExchangeUnsigned("Neg", u, true));
    EXPECT_EQ(u, 0u);
    EXPECT_FALSE(xml.ExchangeUnsigned("Missing", u, true));
    bool b = true;
    // The word "yes" is not understood as true: the entry is found, so the call succeeds, but the
    // flag becomes false.
    xml.SetValue("B", "yes");
    EXPECT_TRUE(xml.ExchangeBool("B", b, true));
    EXPECT_FALSE(b);
    double d = 2.5;
    xml.ExchangeDouble("D", d, false);
    EXPECT_STREQ(xml.GetValue("D"), "2.500000");
    std::uint8_t byte = 0;
    // A byte wraps around, 260 - 256 = 4, whereas the int below stops at its largest value.
    xml.SetValue("Byte", "260");
    EXPECT_TRUE(xml.ExchangeByte("Byte", byte, true));
    EXPECT_EQ(byte, 4);
    std::int32_t big = 0;
    xml.SetValue("Big", "99999999999999");
    EXPECT_TRUE(xml.ExchangeInt("Big", big, true));
    EXPECT_EQ(big, 2147483647);

    std::string secret = "pass\"word>";
    // The quote and the angle bracket show that scrambled text survives being stored as a value.
    // The stored form must not contain the readable word.
    xml.ExchangeScrambledText("S", secret, false);
    EXPECT_EQ(std::string(xml.GetValue("S")).find("pass"), std::string::npos);
    std::string unscrambled;
    EXPECT_EQ(xml.ExchangeScrambledText("S", unscrambled, true), 2);
    EXPECT_EQ(unscrambled, secret);
    // Unlike ExchangeString, a missing scrambled entry returns 2 and leaves the caller's text as
    // it was.
    std::string kept = "kept";
    EXPECT_EQ(xml.ExchangeScrambledText("Absent", kept, true), 2);
    EXPECT_EQ(kept, "kept");
}

TEST(XML, TreesCopyBetweenDocuments) {
    XML settings;
    XML user;
    user.SetValue("User.Login", "alice");
    user.SetValue("User.Rights", "4");
    // An index of -1 asks for a new item, and the call writes back the position it chose, here 0.
    int index = -1;
    ASSERT_TRUE(settings.SetListItemTree(user, "Users", &index, true));
    EXPECT_EQ(index, 0);
    // Another -1 adds a second copy at 1, which the load below reads. Index 5 has no item and
    // gives 1 instead of 2.
    EXPECT_EQ(settings.ExchangeListItemTree(user, "Users", -1, false), 2);
    XML loaded;
    EXPECT_EQ(settings.ExchangeListItemTree(loaded, "Users", 1, true), 2);
    EXPECT_STREQ(loaded.GetValue("User.Login"), "alice");
    XML none;
    EXPECT_EQ(settings.ExchangeListItemTree(none, "Users", 5, true), 1);

    XML holder;
    EXPECT_EQ(holder.ExchangeTree(user, "Section", false), 2);
    XML copy;
    EXPECT_EQ(holder.ExchangeTree(copy, "Section", true), 2);
    EXPECT_STREQ(copy.GetValue("User.Login"), "alice");
    XML empty;
    // With the last argument set, an empty tree is not stored, and the result is 1 as for an empty
    // string.
    EXPECT_EQ(holder.ExchangeTree(empty, "Other", false, true), 1);
    XML reparsed;
    ASSERT_TRUE(reparsed.Parse(Serialised(settings).c_str()));
    EXPECT_STREQ(reparsed.Root().FindChild("Users")->Child(1)->FindChild("User.Login")->Value(), "alice");
}

TEST(XML, BufferDoublesUpToOneMebibyte) {
    XML xml;
    std::string value(3000, 'v');
    // Value and markup come to 3006 characters, for which a capacity of 4096 is enough.
    xml.SetValue("A", value);
    ASSERT_NE(xml.Serialise(), nullptr);
    EXPECT_EQ(xml.Capacity(), 4096u);
    // 400 items of 3000 characters pass the limit of 1,048,576, so Serialise returns null instead
    // of a shortened text.
    for (int i = 0; i < 400; ++i) xml.SetListItem("Big", value.c_str());
    EXPECT_EQ(xml.Serialise(), nullptr);  // about 1.2 MB of text
}

// No document is written longer than 1 MiB, so no longer text is parsed
// (as text or as its hexadecimal form); a text of exactly that size is.
TEST(XML, TextsLongerThanADocumentAreRefused) {
    std::string text = "<A=\"1\">";
    // Spaces after the element fill the text to exactly kMaxText, so the next one added takes it a
    // single character over.
    text += std::string(XML::kMaxText - text.size(), ' ');
    XML xml;
    EXPECT_TRUE(xml.Parse(text.data(), static_cast<long>(text.size())));
    text += ' ';
    EXPECT_FALSE(xml.Parse(text.data(), static_cast<long>(text.size())));
    EXPECT_FALSE(xml.Parse(text.c_str()));
    EXPECT_EQ(xml.Root().Count(), 0u);
    std::string hex;
    for (char c : text) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(c));
        hex += pair;
    }
    EXPECT_FALSE(xml.ParseHex(hex.c_str()));
    // Two hexadecimal digits stand for one character, so dropping the last pair brings the text
    // back to the limit.
    EXPECT_TRUE(xml.ParseHex(hex.substr(0, hex.size() - 2).c_str()));
}

// A megabyte of elements, leaves and comments parses whole (in time linear
// in its length: bench/wsfoundation measures it).
TEST(XML, LargeDocumentWithCommentsParsesWhole) {
    std::string text;
    int elements = 0;
    // One round adds 30 characters, so a margin of 64 keeps the finished text under the limit.
    while (text.size() < XML::kMaxText - 64) {
        text += "/* note */<E>text</E><L=\"v\">\r\n";
        ++elements;
    }
    XML xml;
    ASSERT_TRUE(xml.Parse(text.data(), static_cast<long>(text.size()), true));
    // A round leaves two nodes, E and L; the comment leaves none.
    EXPECT_EQ(xml.Root().Count(), 2u * elements);
}

TEST(XML, HexForms) {
    XML xml;
    // The zero byte shows that the value is handled by length and not as terminated text. Digits
    // come out in lower case, two for each byte.
    const unsigned char bytes[] = {0, 1, 0xAB, 0xFF};
    xml.SetHexValue("H", bytes, sizeof bytes);
    EXPECT_STREQ(xml.GetValue("H"), "0001abff");
    std::string out;
    ASSERT_TRUE(xml.GetHexValue("H", out));
    EXPECT_EQ(out, std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
    // A character that is not a hexadecimal digit fails the read; further down, an odd number of
    // digits fails ParseHex.
    xml.SetValue("Bad", "0g");
    EXPECT_FALSE(xml.GetHexValue("Bad", out));
    std::string hex = xml.ToHex();
    XML back;
    ASSERT_TRUE(back.ParseHex(hex.c_str()));
    EXPECT_STREQ(back.GetValue("H"), "0001abff");
    EXPECT_FALSE(back.ParseHex("3"));
}

TEST(XML, FilesRoundTripAndEmptyFileLoads) {
    TempFolder dir;
    XML xml;
    BuildExample(xml);
    ASSERT_TRUE(xml.SerializeFile(dir / "app.xml", false));
    XML back;
    ASSERT_TRUE(back.SerializeFile(dir / "app.xml", true));
    EXPECT_EQ(Serialised(back), kExampleText);
    // An empty file loads successfully as an empty document and replaces the tree held before,
    // while a missing file is an error.
    std::ofstream(dir / "empty.xml").close();
    EXPECT_TRUE(back.SerializeFile(dir / "empty.xml", true));
    EXPECT_EQ(back.Root().Count(), 0u);
    EXPECT_FALSE(back.SerializeFile(dir / "missing.xml", true));
}

TEST(XML, FilesAreNeverWidened) {
    TempFolder dir;
    ::umask(027);
    XML xml;
    xml.SetValue("A", "1");
    ASSERT_TRUE(xml.SerializeFile(dir / "new.xml", false));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "new.xml").c_str(), &st), 0);
    // A new file gets 0666 without the umask bits 027, which is 0640. When it is written again,
    // the 0600 set in between must survive.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    ::chmod((dir / "new.xml").c_str(), 0600);  // a file holding secrets
    ASSERT_TRUE(xml.SerializeFile(dir / "new.xml", false));
    ASSERT_EQ(::stat((dir / "new.xml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()), 1);  // no temporary left
}

// A stand-in key set: the document only needs something that transforms.
class XorCipher : public ws::XMLCipher {
public:
    std::unique_ptr<XMLCipher> Clone() const override { return std::make_unique<XorCipher>(); }
    // There is no key to renew, so separate XorCipher objects can read each other's text.
    void GenerateKeys() override {}
    bool Encrypt(std::string_view t, std::string& o) override { return Xor(t, o); }
    bool Decrypt(std::string_view t, std::string& o) override { return Xor(t, o); }
    bool Scramble(std::string_view t, std::string& o) override { return Xor(t, o); }
    bool Unscramble(std::string_view t, std::string& o) override { return Xor(t, o); }

private:
    // Applying the same XOR twice restores the text, so one function serves both directions.
    static bool Xor(std::string_view t, std::string& o) {
        o.assign(t);
        for (char& c : o) c = static_cast<char>(c ^ 0x5A);
        return true;
    }
};

TEST(XML, EncipheredAndScrambledModesNeedKeySets) {
    TempFolder dir;
    XML xml;
    // Without key sets a scrambled file can't be written and enciphered text can't be produced;
    // both calls fail rather than fall back to plain text.
    xml.SetCiphers(nullptr, nullptr);
    xml.SetValue("A", "1");
    EXPECT_FALSE(xml.SerializeFile(dir / "s.xml", false, true));
    xml.SetMode(XML::kEnciphered);
    EXPECT_EQ(xml.Serialise(), nullptr);
    xml.SetCiphers(std::make_unique<XorCipher>(), std::make_unique<XorCipher>());
    ASSERT_TRUE(xml.SerializeFile(dir / "s.xml", false, true));
    EXPECT_EQ(xml.Mode(), XML::kEnciphered);  // restored after the file
    XML reader;
    // The reader starts in the default mode; the last argument of SerializeFile selects scrambling
    // for this one call.
    reader.SetCiphers(std::make_unique<XorCipher>(), std::make_unique<XorCipher>());
    ASSERT_TRUE(reader.SerializeFile(dir / "s.xml", true, true));
    EXPECT_STREQ(reader.GetValue("A"), "1");
}

// The legacy key sets of the web link: a peer holding our key block writes,
// we read; the scrambled form uses the word of the key set.
struct LinkDocuments {
    LinkDocuments() {
        // The keys must exist before the block is copied and the object cloned, or writer and
        // reader would not share them. SetCiphers takes the write keys first and the read keys
        // second, so the writer's write set matches the reader's read set.
        ours.GenerateKeys();
        auto peerWrites = std::make_unique<LegacyWebLinkCipher>();
        peerWrites->SetKeyBlock(ours.GetKeyBlock().data());
        writer.SetCiphers(std::move(peerWrites), std::make_unique<LegacyWebLinkCipher>());
        reader.SetCiphers(std::make_unique<LegacyWebLinkCipher>(), ours.Clone());
    }
    // The cast to a reference throws if the key set is of another class. The result refers to the
    // live key block, so a caller that wants to compare later must copy it.
    static const LegacyWebLinkCipher::KeyBlock& Block(ws::XMLCipher* keys) {
        return dynamic_cast<LegacyWebLinkCipher&>(*keys).GetKeyBlock();
    }
    LegacyWebLinkCipher ours;
    XML writer;
    XML reader;
};

// Values that look like markup come back as the same single value in every
// mode: they are escaped before the text is enciphered or scrambled.
TEST(XML, ValuesRoundTripInEveryMode) {
    const char* values[] = {"x\"><User.Rights=\"24", "a&b<c>"};
    for (std::uint8_t mode : {XML::kPlain, XML::kEnciphered, XML::kScrambled}) {
        for (const char* v : values) {
            // A new pair for each value and mode starts with fresh keys and empty trees.
            LinkDocuments link;
            link.writer.SetMode(mode);
            link.reader.SetMode(mode);
            link.writer.SetValue("User.Name", v);
            const std::string* text = link.writer.Serialise();
            ASSERT_NE(text, nullptr) << int(mode);
            if (mode != XML::kPlain) {
                EXPECT_EQ(text->find("User"), std::string::npos);
            }
            // The length is passed along because enciphered text may contain zero bytes, which
            // would end a terminated string early.
            ASSERT_TRUE(link.reader.Parse(text->data(), static_cast<long>(text->size()))) << int(mode) << v;
            EXPECT_EQ(link.reader.Root().Count(), 1u);
            EXPECT_STREQ(link.reader.GetValue("User.Name"), v);
            EXPECT_EQ(link.reader.GetValue("User.Rights"), nullptr);
        }
    }
}

// An enciphered document written to a file is read back with the keys of
// the side whose key block enciphered it; no other key set reads it.
TEST(XML, EncipheredTextReadBackWithThePeersKeys) {
    TempFolder dir;
    LinkDocuments link;
    link.writer.SetMode(XML::kEnciphered);
    link.reader.SetMode(XML::kEnciphered);
    BuildExample(link.writer);
    const std::string* text = link.writer.Serialise();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->size() % LegacyWebLinkCipher::kCipherBlock, 0u);
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is read. Binary mode keeps the bytes unchanged.
    std::ofstream(dir / "message.bin", std::ios::binary) << *text;
    std::ifstream in(dir / "message.bin", std::ios::binary);
    std::string stored{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_TRUE(link.reader.Parse(stored.data(), static_cast<long>(stored.size())));
    // The tree does not depend on the mode; switching to plain lets it be written as readable text
    // for the comparison.
    link.reader.SetMode(XML::kPlain);
    EXPECT_EQ(Serialised(link.reader), kExampleText);
    XML stranger;
    stranger.SetMode(XML::kEnciphered);
    stranger.WriteKeys()->GenerateKeys();
    stranger.ReadKeys()->GenerateKeys();
    // The result of Parse is not tested: what counts is that the values can't be found with
    // foreign keys.
    stranger.Parse(stored.data(), static_cast<long>(stored.size()));
    EXPECT_EQ(stranger.GetSubValue("Server", "Port"), nullptr);
}

// A document in enciphered mode that exchanges a file scrambles it with the
// word of its key set, so it is read back with the peer's keys; after the
// exchange both key sets of each document are new.
TEST(XML, FileExchangeInEncipheredModeRenewsBothKeySets) {
    TempFolder dir;
    LinkDocuments link;
    link.writer.SetMode(XML::kEnciphered);
    link.reader.SetMode(XML::kEnciphered);
    BuildExample(link.writer);
    // Plain auto copies the key block here. A reference would follow the renewed keys, and the
    // comparisons below would compare a block with itself.
    const auto writeBefore = LinkDocuments::Block(link.writer.WriteKeys());
    const auto readBefore = LinkDocuments::Block(link.writer.ReadKeys());
    ASSERT_TRUE(link.writer.SerializeFile(dir / "s.xml", false, true));
    EXPECT_NE(LinkDocuments::Block(link.writer.WriteKeys()), writeBefore);
    EXPECT_NE(LinkDocuments::Block(link.writer.ReadKeys()), readBefore);
    EXPECT_NE(LinkDocuments::Block(link.writer.WriteKeys()), LinkDocuments::Block(link.writer.ReadKeys()));

    XML defaults;  // the default word does not read it
    // Text read with the wrong word might still parse, so a refusal or a different document both
    // count as not reading it.
    EXPECT_FALSE(defaults.SerializeFile(dir / "s.xml", true, true) && Serialised(defaults) == kExampleText);
    ASSERT_TRUE(link.reader.SerializeFile(dir / "s.xml", true, true));
    EXPECT_EQ(link.reader.Mode(), XML::kEnciphered);
    // Loading has renewed the reader's keys too, so they no longer equal the block it shared with
    // the writer.
    EXPECT_NE(LinkDocuments::Block(link.reader.ReadKeys()), link.ours.GetKeyBlock());
    link.reader.SetMode(XML::kPlain);
    EXPECT_EQ(Serialised(link.reader), kExampleText);
}

// Scrambled settings files need no set-up: every document scrambles with the
// default word (a setting).
TEST(XML, ScrambledFilesUseTheDefaultWord) {
    TempFolder dir;
    XML xml;
    BuildExample(xml);
    ASSERT_TRUE(xml.SerializeFile(dir / "s.xml", false, true));
    std::ifstream in(dir / "s.xml", std::ios::binary);
    std::string stored{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(stored.find("Server"), std::string::npos);
    XML back;
    ASSERT_TRUE(back.SerializeFile(dir / "s.xml", true, true));
    EXPECT_EQ(Serialised(back), kExampleText);
    const std::uint16_t saved = ws::DefaultScrambleWord();
    // XOR with 0x0101 flips one bit in each byte, so the word is certain to differ from the saved
    // one.
    ws::SetDefaultScrambleWord(static_cast<std::uint16_t>(saved ^ 0x0101));
    XML otherWord;
    EXPECT_FALSE(otherWord.SerializeFile(dir / "s.xml", true, true) && Serialised(otherWord) == kExampleText);
    // The word applies to the whole process, so it is put back for the tests that follow.
    ws::SetDefaultScrambleWord(saved);
}

TEST(XML, StreamRecord) {
    StreamFile f;
    XML xml;
    BuildExample(xml);
    ASSERT_TRUE(xml.SerializeStream(f, false));
    std::int32_t after = 42;
    ws::SerializeInt(f, after, false);
    f.Rewind();
    XML back;
    ASSERT_TRUE(back.SerializeStream(f, true));
    EXPECT_EQ(Serialised(back), kExampleText);
    // The next record is an int, not a document: the load fails and must leave it in place, so
    // that 42 can still be read below.
    EXPECT_FALSE(back.SerializeStream(f, true));  // an int record is not consumed
    std::int32_t v = 0;
    EXPECT_TRUE(ws::SerializeInt(f, v, true));
    EXPECT_EQ(v, 42);
}

// Keeps the last message sent and hands it back on receipt, so one document can send and another
// receive without a network. The message is not used up by receiving it.
class LoopChannel : public ws::MessageChannel {
public:
    bool SendMessage(const void* data, std::size_t length) override {
        message.assign(static_cast<const char*>(data), length);
        return true;
    }
    long ReceiveMessage(void* buffer, std::size_t capacity) override {
        // A message larger than the caller's buffer is reported as -1 and nothing is copied.
        if (message.size() > capacity) return -1;
        std::memcpy(buffer, message.data(), message.size());
        return static_cast<long>(message.size());
    }
    std::string message;
};

TEST(XML, MessagesOverAChannel) {
    LoopChannel channel;
    XML xml;
    BuildExample(xml);
    ASSERT_TRUE(xml.Send(channel));
    XML back;
    ASSERT_TRUE(back.Receive(channel));
    EXPECT_STREQ(back.GetListItem("Names", 0), "a");
    // The oversized message is placed in the channel directly, so this exercises the receiving
    // side without Send.
    channel.message = "<A=\"" + std::string(3000, 'x') + "\">";  // above the receive buffer
    EXPECT_FALSE(back.Receive(channel));
    XML empty;
    // A document with no nodes is not sent.
    EXPECT_FALSE(empty.Send(channel));
}

}  // namespace
