/*
 * Tests password hashing, checking, recognition and wiping, mostly with hashes made during the
 * run, since the random salt makes each one different. Argon2iHash calls libsodium directly to
 * build a well-formed hash that the platform code must still refuse. The results then go through
 * tables of stored text, typed password and expected answer.
 */
#include "platform/PasswordHash.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <string>

namespace {

// A hash of the other Argon2 variant, which libsodium would verify too.
std::string Argon2iHash(const std::string& password) {
    char out[crypto_pwhash_STRBYTES];
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure.
    if (sodium_init() < 0 ||
        crypto_pwhash_str_alg(out, password.data(), password.size(), crypto_pwhash_argon2i_OPSLIMIT_MIN,
                              crypto_pwhash_argon2i_MEMLIMIT_MIN, crypto_pwhash_ALG_ARGON2I13) != 0)
        return {};
    return out;
}

TEST(PasswordHash, HashVerifiesOnlyItsPassword) {
    const std::string hash = platform::HashPassword("s3cret");
    const std::string empty = platform::HashPassword("");
    const std::string argon2i = Argon2iHash("s3cret");
    ASSERT_FALSE(hash.empty());
    // VerifyPassword refuses an empty text too, so without this check a failed Argon2iHash would
    // let its row pass for the wrong reason.
    ASSERT_FALSE(argon2i.empty());
    struct Case {
        std::string stored;
        std::string typed;
        bool matches;
    };
    // The last two rows keep the Argon2id prefix. The lengthened one exceeds 127 characters and
    // stops in IsPasswordHash; the shortened one gets past that check and must be refused by
    // libsodium.
    const Case cases[] = {
        {hash, "s3cret", true},
        {hash, "s3cres", false},
        {hash, "S3cret", false},  // case counts
        {hash, "", false},
        {empty, "", true},
        {"s3cret", "s3cret", false},  // a clear text stored by mistake is no hash
        {"", "", false},
        {argon2i, "s3cret", false},  // only Argon2id is taken
        {hash + std::string(200, 'x'), "s3cret", false},
        {hash.substr(0, hash.size() - 4), "s3cret", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::VerifyPassword(c.stored, c.typed), c.matches) << c.stored << " / " << c.typed;
}

TEST(PasswordHash, HashesAreSaltedArgon2idAtTheInteractiveCost) {
    const std::string a = platform::HashPassword("s3cret");
    const std::string b = platform::HashPassword("s3cret");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.find("s3cret"), std::string::npos);
    // A backward search from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(a.rfind("$argon2id$v=19$", 0), 0u) << a;
#ifndef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // The cost the stored hashes of both products carry: 64 MiB, 2 passes.
    EXPECT_NE(a.find("$m=65536,t=2,"), std::string::npos) << a;
#endif
    EXPECT_LE(a.size(), platform::kMaxPasswordHashLength);
}

TEST(PasswordHash, IsPasswordHashTellsHashesFromClearTexts) {
    // Only prefix and length count: the ten prefix characters plus 200 make 210, over the limit of
    // 127.
    const struct {
        std::string text;
        bool hash;
    } cases[] = {
        {platform::HashPassword("pw12345"), true},
        {"$argon2id$", true},  // the form, whatever follows
        {"pw12345", false},
        {"", false},
        {"$argon2i$v=19$m=4096,t=3,p=1$c2FsdA$aGFzaA", false},
        {"$argon2id$" + std::string(200, 'a'), false},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::IsPasswordHash(c.text), c.hash) << c.text;
}

TEST(PasswordHash, WipeClearsTheText) {
    std::string pw = "s3cret";
    platform::WipeText(pw);
    EXPECT_TRUE(pw.empty());
}

}  // namespace
