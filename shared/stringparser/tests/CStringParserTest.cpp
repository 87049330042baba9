/*
 * Checks the parser through tables of text, separator set and expected fields, then the lifetime
 * of its results. Split copies the fields into strings, so the tables can reuse one parser
 * although every Parse frees the fields before it.
 */
#include "stringparser/CStringParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace stringparser {
namespace {

std::vector<std::string> Split(CStringParser& parser, const char* text, const SeparatorSet& set) {
    const int count = parser.Parse(text, set);
    std::vector<std::string> fields;
    for (int i = 0; i < count; ++i) fields.emplace_back(parser.GetField(i));
    // Fields() is null after parsing a null text; otherwise the entry past the last field must be
    // the closing null.
    EXPECT_EQ(parser.Fields() ? parser.Fields()[count] : nullptr, nullptr);
    return fields;
}

using Fields = std::vector<std::string>;

// In x"a,b"y,c the quotes switch quoting on and off mid-field and are dropped, so the first comma
// stays and only the second splits: xa,by and c.
TEST(CStringParserTest, SplitsWithTheCommaAndQuoteSet) {
    const struct {
        const char* text;
        Fields fields;
    } cases[] = {
        {"a,b,c", {"a", "b", "c"}},
        {"a,,c", {"a", "", "c"}},
        {"a,b,", {"a", "b"}},
        {"\"a,b\",c", {"a,b", "c"}},
        {"x\"a,b\"y,c", {"xa,by", "c"}},
        {"\"say \"\"hi\"\"\",d", {"say \"hi\"", "d"}},
        {"", {}},
        {"\"", {""}},
        {",", {""}},
        {"120,16,39", {"120", "16", "39"}},
    };
    CStringParser parser;
    for (const auto& c : cases) EXPECT_EQ(Split(parser, c.text, kCommaQuoted), c.fields) << c.text;
    EXPECT_EQ(parser.Parse(nullptr, kCommaQuoted), 0);
}

TEST(CStringParserTest, OptionsOfTheSeparatorSet) {
    const SeparatorSet collapse{' ', '"', 0, 1, 0, 0};
    const SeparatorSet trailing{',', '"', 0, 0, 0, 0};
    const SeparatorSet keepQuotes{',', '"', 0, 0, 1, 1};
    // With a backslash as escape, one before a quote makes the quote literal, two leave one
    // backslash and open quoting, and one before a letter stays as it is.
    const SeparatorSet escape{' ', '"', '\\', 1, 1, 0};
    const struct {
        const char* text;
        SeparatorSet set;
        Fields fields;
    } cases[] = {
        {"a   b c", collapse, {"a", "b", "c"}},
        {"a,b,", trailing, {"a", "b", ""}},
        {"x\"a,b\",c", keepQuotes, {"x\"a,b\"", "c"}},
        {"\"a,b\",c", keepQuotes, {"a,b\"", "c"}},  // a leading quote is always skipped
        {"a\\\"b c", escape, {"a\"b", "c"}},
        {"a\\\\\"b c\" d", escape, {"a\\b c", "d"}},
        {"a\\b c", escape, {"a\\b", "c"}},
    };
    CStringParser parser;
    for (const auto& c : cases) EXPECT_EQ(Split(parser, c.text, c.set), c.fields) << c.text;
}

TEST(CStringParserTest, FieldsStayReadableUntilTheNextParse) {
    CStringParser parser;
    ASSERT_EQ(parser.Parse("first,second", kCommaQuoted), 2);
    // Points into the parser's block, so it must not be read after the second Parse below.
    const char* second = parser.GetField(1);
    EXPECT_STREQ(second, "second");
    EXPECT_EQ(parser.GetField(2), nullptr);
    EXPECT_EQ(parser.GetField(-1), nullptr);
    ASSERT_EQ(parser.Parse("x", kCommaQuoted), 1);
    EXPECT_STREQ(parser.GetField(0), "x");
    EXPECT_EQ(parser.GetCount(), 1);
}

}  // namespace
}  // namespace stringparser
