/*
 * Looks up named values in texts of three forms: query pairs, tags with the value inside, and
 * elements with a closing tag. SetTags() takes the text and the wanted names, GetTag() returns a
 * value or null, and Form() tells which form was used. One table covers detection and where values
 * end; the second test covers name lists, a forced form and Reset().
 */
#include "ws/foundation/TaggedStringParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ws::TaggedStringParser;

struct Expect {
    const char* name;
    const char* value;  // null: absent or empty
};

TEST(TaggedStringParser, FormsAndValues) {
    struct Case {
        const char* text;
        std::uint8_t form;
        std::vector<Expect> values;
    };
    // An unquoted query value ends at a space or at "&", so "123 HTTP/1.1" gives "123", and "pd=
    // HTTP/1.1" has no value. One form holds for the whole text: in the row with closing tags,
    // "<pi=1>" therefore yields nothing.
    const Case cases[] = {
        {"pi=123&pn=Smith^John&pd=20240101", TaggedStringParser::kQuery,
         {{"pi", "123"}, {"pn", "Smith^John"}, {"pd", "20240101"}}},
        {"pi=123 HTTP/1.1&pn=Smith&pd=2024", TaggedStringParser::kQuery,
         {{"pi", "123"}, {"pn", "Smith"}, {"pd", "2024"}}},
        {"GET /q?pi=7&pn=\"Doe\"&pd= HTTP/1.1", TaggedStringParser::kQuery,
         {{"pi", "7"}, {"pn", "Doe"}, {"pd", nullptr}}},
        {"<pi=1><pn=Smith><pd>20240101</pd><su>1.2</su><sa>A12</sa>", TaggedStringParser::kElements,
         {{"pi", nullptr}, {"pd", "20240101"}, {"su", "1.2"}, {"sa", "A12"}}},
        {"<pi=\"1 2\"><pn=\"Smith, J\">", TaggedStringParser::kTagged,
         {{"pi", "1 2"}, {"pn", "Smith, J"}, {"pd", nullptr}}},
        {"nothing to see", TaggedStringParser::kQuery, {{"pi", nullptr}, {"pn", nullptr}}},
        {"pi=\"", TaggedStringParser::kQuery, {{"pi", nullptr}}},
        {"pi=&pn=x", TaggedStringParser::kQuery, {{"pi", nullptr}, {"pn", "x"}}},
        {"pn=last", TaggedStringParser::kQuery, {{"pn", "last"}}},
    };
    for (const Case& c : cases) {
        TaggedStringParser parser;
        parser.SetTags(c.text, {"pi", "pn", "pd", "su", "sa", "sd", "si"});
        for (const Expect& e : c.values) {
            const char* got = parser.GetTag(e.name);
            if (e.value) {
                ASSERT_NE(got, nullptr) << c.text << " " << e.name;
                EXPECT_STREQ(got, e.value) << c.text;
            } else {
                // The message is built only when the check fails, and then got is not null and can
                // be printed.
                EXPECT_EQ(got, nullptr) << c.text << " " << e.name << " = " << got;
            }
        }
        EXPECT_EQ(parser.Form(), c.form) << c.text;
    }
}

TEST(TaggedStringParser, NamesTextAndForcedForm) {
    TaggedStringParser parser;
    parser.SetTags("pi=1&pn=2", {"pi"});  // fewer than two names: nothing kept
    EXPECT_EQ(parser.GetTag("pi"), nullptr);
    parser.SetTags(nullptr, {"pi", "pn"});
    EXPECT_EQ(parser.GetTag("pi"), nullptr);
    parser.SetTags("pi=1&pn=2&pd=3", {"pi", "pn", nullptr, "pd"});  // names end at the first null
    EXPECT_STREQ(parser.GetTag("pn"), "2");
    EXPECT_EQ(parser.GetTag("pd"), nullptr);
    EXPECT_EQ(parser.GetTag(nullptr), nullptr);
    EXPECT_EQ(parser.GetTag("PI"), nullptr);  // names are case-sensitive

    // Both forms are present with different values, so the answer "1" instead of "9" shows that
    // the forced form was used.
    parser.SetTags("<pi=1><pn=2>&pi=9&pn=8", {"pi", "pn"});
    parser.SetForm(TaggedStringParser::kTagged);
    EXPECT_STREQ(parser.GetTag("pi"), "1");
    // Drops the forced form as well as the values, so nothing carries over to the next text.
    parser.Reset();
    EXPECT_EQ(parser.Form(), TaggedStringParser::kDetect);
    EXPECT_EQ(parser.GetTag("pi"), nullptr);
}

}  // namespace
