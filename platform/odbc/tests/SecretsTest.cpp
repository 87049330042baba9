/*
 * Tests that passwords are masked in connection strings and in free text, that they can be
 * extracted from a connection string, and that a value is quoted when it could be read as more
 * than one. The braced form, in which } is doubled, links the tests: masking must skip it whole,
 * extraction must undo it and quoting must produce it.
 */
#include "platform/odbc/Secrets.h"

#include <gtest/gtest.h>

#include <algorithm>

using platform::odbc::ScrubSecrets;

TEST(ScrubSecrets, MasksEveryPasswordKeyAndValue) {
    struct Case { const char* text; const char* expected; };
    // In the braced row the value runs past its semicolon and the doubled }} up to the lone }, and
    // the mask replaces the braces too.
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
    auto secrets = platform::odbc::ConnectionSecrets("UID=a;PWD={x;y}}z};Password=plain");
    EXPECT_NE(std::find(secrets.begin(), secrets.end(), "x;y}z"), secrets.end());
    EXPECT_NE(std::find(secrets.begin(), secrets.end(), "plain"), secrets.end());
}

TEST(QuoteConnectionValue, BracesValuesThatCouldAddKeys) {
    EXPECT_EQ(platform::odbc::QuoteConnectionValue("simple"), "simple");
    EXPECT_EQ(platform::odbc::QuoteConnectionValue("a;Database=other"), "{a;Database=other}");
    EXPECT_EQ(platform::odbc::QuoteConnectionValue("x}y"), "{x}}y}");
    EXPECT_EQ(platform::odbc::QuoteConnectionValue(" padded"), "{ padded}");
}
