/*
 * Checks that a password hash verifies only the text it was made from, that hashing the same text
 * twice gives different strings, and that wiping leaves the string empty.
 */
#include "ws/foundation/PasswordHash.h"

#include <gtest/gtest.h>

namespace {

TEST(PasswordHash, HashVerifiesOnlyItsPassword) {
    std::string a = ws::HashPassword("s3cret");
    std::string b = ws::HashPassword("s3cret");
    ASSERT_TRUE(ws::IsPasswordHash(a));
    EXPECT_NE(a, b);  // salted
    EXPECT_EQ(a.find("s3cret"), std::string::npos);
    EXPECT_TRUE(ws::VerifyPassword(a, "s3cret"));
    // One changed letter at the end is enough for a refusal.
    EXPECT_FALSE(ws::VerifyPassword(a, "s3cres"));
    EXPECT_FALSE(ws::VerifyPassword("s3cret", "s3cret"));  // a clear text is not a hash
    EXPECT_FALSE(ws::VerifyPassword("", ""));
}

TEST(PasswordHash, WipeClearsTheText) {
    std::string pw = "s3cret";
    ws::WipeText(pw);
    EXPECT_TRUE(pw.empty());
}

}  // namespace
