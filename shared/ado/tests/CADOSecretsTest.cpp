/*
 * Pins down how connection strings are masked, searched for passwords and quoted. All three follow
 * the same brace rule: a value in braces may hold semicolons, and a closing brace inside it is
 * doubled.
 */
#include "ado/CADOSecrets.h"

#include <gtest/gtest.h>

using ado::ScrubSecrets;

TEST(ScrubSecrets, MasksEveryPasswordKeyAndValue) {
    struct Case { const char* text; const char* expected; };
    // In {a;b}}c} the value ends at the last brace, so stopping at the first semicolon or brace
    // would leave part of it visible.
    const Case cases[] = {
        {"DSN=Tessaro Database;UID=app;PWD=s3cret;", "DSN=Tessaro Database;UID=app;PWD=****;"},
        {"Server=x;pwd=s3cret", "Server=x;pwd=****"},
        {"User Id=app;Password=s3cret;Initial Catalog=TessaroDB;", "User Id=app;Password=****;Initial Catalog=TessaroDB;"},
        {"PWD={a;b}}c};UID=x", "PWD=****;UID=x"},
        {"no secrets here", "no secrets here"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScrubSecrets(c.text), c.expected) << c.text;
}

TEST(ScrubSecrets, MasksKnownSecretValuesAnywhere) {
    EXPECT_EQ(ScrubSecrets("login failed for s3cret-pass (s3cret-pass)", {"s3cret-pass"}),
              "login failed for **** (****)");
}

TEST(ConnectionSecrets, FindsPlainAndBracedValues) {
    auto secrets = ado::ConnectionSecrets("UID=a;PWD={x;y}}z};Password=plain");
    EXPECT_NE(std::find(secrets.begin(), secrets.end(), "x;y}z"), secrets.end());
    EXPECT_NE(std::find(secrets.begin(), secrets.end(), "plain"), secrets.end());
}

TEST(QuoteConnectionValue, BracesValuesThatCouldAddKeys) {
    EXPECT_EQ(ado::QuoteConnectionValue("simple"), "simple");
    // Without braces the semicolon would end the value and Database=other would be read as a key
    // of its own.
    EXPECT_EQ(ado::QuoteConnectionValue("a;Database=other"), "{a;Database=other}");
    EXPECT_EQ(ado::QuoteConnectionValue("x}y"), "{x}}y}");
    EXPECT_EQ(ado::QuoteConnectionValue(" padded"), "{ padded}");
}
