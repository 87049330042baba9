#include "ws/foundation/LegacyWebLinkCipher.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ws::LegacyWebLinkCipher;

std::string HexOf(const std::uint8_t* bytes, std::size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Key sets are generated once per suite: no key pair is kept in the tree.
class LegacyWebLinkCipherTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        a_ = new LegacyWebLinkCipher;
        a_->GenerateKeys();
    }
    static void TearDownTestSuite() {
        delete a_;
        a_ = nullptr;
    }
    static LegacyWebLinkCipher* a_;
};
LegacyWebLinkCipher* LegacyWebLinkCipherTest::a_ = nullptr;

TEST_F(LegacyWebLinkCipherTest, BlocksOf22PlainBytesBecome26) {
    struct Case {
        std::size_t length, expected;
    };
    const Case cases[] = {{1, 26}, {21, 26}, {22, 26}, {23, 52}, {44, 52}, {45, 78}, {2000, 26 * 91}};
    for (const Case& c : cases) {
        std::string text(c.length, 'x');
        std::string enciphered, back;
        ASSERT_TRUE(a_->Encrypt(text, enciphered)) << c.length;
        EXPECT_EQ(enciphered.size(), c.expected) << c.length;
        ASSERT_TRUE(a_->Decrypt(enciphered, back)) << c.length;
        EXPECT_EQ(back, text) << c.length;
    }
    std::string out;
    EXPECT_TRUE(a_->Encrypt("", out));
    EXPECT_TRUE(out.empty());
}

TEST_F(LegacyWebLinkCipherTest, RoundTripsAnyTextWithoutZeroBytes) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += static_cast<char>(1 + (i * 37) % 255);
    for (std::size_t n : {std::size_t{1}, std::size_t{22}, std::size_t{23}, text.size()}) {
        std::string enciphered, back;
        ASSERT_TRUE(a_->Encrypt(text.substr(0, n), enciphered));
        ASSERT_TRUE(a_->Decrypt(enciphered, back));
        EXPECT_EQ(back, text.substr(0, n));
    }
}

// The peer holds our key block: it enciphers for us, and only we decipher.
TEST_F(LegacyWebLinkCipherTest, PeerWithOurKeyBlockEnciphersWhatOnlyWeRead) {
    LegacyWebLinkCipher b;
    b.SetKeyBlock(a_->GetKeyBlock().data());
    const std::string text = "<User.Login=\"alice\"><Study=\"1.2.3\">";
    std::string enciphered, back;
    ASSERT_TRUE(b.Encrypt(text, enciphered));
    ASSERT_TRUE(a_->Decrypt(enciphered, back));
    EXPECT_EQ(back, text);
    std::string own;
    EXPECT_FALSE(b.Decrypt(enciphered, own) && own == text);

    // The same through the key block's text form.
    LegacyWebLinkCipher c;
    const auto& block = a_->GetKeyBlock();
    EXPECT_EQ(c.SetKeyBlockText(HexOf(block.data(), block.size())), 0);
    EXPECT_EQ(c.GetKeyBlock(), block);
    EXPECT_EQ(c.ScrambleWord(), (block[24] << 8) | block[25]);
    ASSERT_TRUE(c.Encrypt(text, enciphered));
    ASSERT_TRUE(a_->Decrypt(enciphered, back));
    EXPECT_EQ(back, text);
}

TEST_F(LegacyWebLinkCipherTest, WrongLengthsAndTextsAreRefused) {
    std::string out;
    EXPECT_FALSE(a_->Decrypt(std::string(25, 'a'), out));
    EXPECT_FALSE(a_->Decrypt("", out));
    EXPECT_FALSE(a_->Decrypt(std::string(27, 'a'), out));

    LegacyWebLinkCipher fresh;
    const std::uint16_t word = fresh.ScrambleWord();
    EXPECT_EQ(fresh.SetKeyBlockText(std::string(103, '1')), 103);
    EXPECT_EQ(fresh.SetKeyBlockText(std::string(103, '1') + "g"), 104);  // not hexadecimal
    EXPECT_EQ(fresh.SetPublicKeyText(std::string(51, '1')), 51);
    EXPECT_EQ(fresh.ScrambleWord(), word);
    EXPECT_EQ(fresh.GetKeyBlock(), LegacyWebLinkCipher::KeyBlock{});
    // Without a modulus nothing is enciphered.
    EXPECT_FALSE(fresh.Encrypt("text", out));
    EXPECT_FALSE(fresh.Decrypt(std::string(26, 'a'), out));
    fresh.SetKeyBlock(nullptr);
    EXPECT_EQ(fresh.ScrambleWord(), word);
}

// A side given both texts of a pair (the key block and the exponent) reads
// what it enciphers. The pair is made here from two fresh primes, the
// encryption exponent 65537 and its inverse, as a deployment would make the
// pair it keeps in its settings.
TEST(LegacyWebLinkCipher, KeyBlockAndExponentTextsMakeAWholeKeySet) {
    using ws::BigInteger;
    const BigInteger one(1), e(65537);
    BigInteger p, q, n, t;
    do {
        p.RandomPrime(LegacyWebLinkCipher::kPrimeBytes);
        q.RandomPrime(LegacyWebLinkCipher::kPrimeBytes);
        n = p * q;
        t = (p - one) * (q - one);
    } while (!e.IsCoprime(t));
    // d = e^-1 mod t by the extended Euclidean algorithm.
    BigInteger r0 = t, r1 = e, u0(0), u1(1);
    while (!r1.IsZero()) {
        BigInteger quotient = r0 / r1;
        BigInteger r2 = r0 - quotient * r1, u2 = u0 - quotient * u1;
        r0 = r1;
        r1 = r2;
        u0 = u1;
        u1 = u2;
    }
    if (u0.IsNegative()) u0.Add(t);
    std::uint8_t field[26];
    n.GetBytes(field, 26);
    std::string blockText = HexOf(field, 26);
    e.GetBytes(field, 26);
    blockText += HexOf(field, 26);
    u0.GetBytes(field, 26);
    const std::string exponentText = HexOf(field, 26);

    LegacyWebLinkCipher keys;
    ASSERT_EQ(keys.SetKeyBlockText(blockText), 0);
    ASSERT_EQ(keys.SetPublicKeyText(exponentText), 0);
    const std::string text = "<Reply=\"7\">";
    std::string enciphered, back;
    ASSERT_TRUE(keys.Encrypt(text, enciphered));
    ASSERT_TRUE(keys.Decrypt(enciphered, back));
    EXPECT_EQ(back, text);
    ASSERT_EQ(keys.SetPublicKeyText("0000" + std::string(48, '3')), 0);
    ASSERT_TRUE(keys.Decrypt(enciphered, back));
    EXPECT_NE(back, text);
}

TEST(LegacyWebLinkCipher, ScrambleRoundTripsOddAndEvenLengths) {
    LegacyWebLinkCipher keys;
    const std::uint16_t w = keys.ScrambleWord();
    EXPECT_EQ(w, ws::DefaultScrambleWord());
    for (std::string text : {std::string("a"), std::string("ab"), std::string("abc"),
                             std::string("<A=\"1\">"), std::string(1001, '\xff')}) {
        std::string scrambled, back;
        ASSERT_TRUE(keys.Scramble(text, scrambled));
        EXPECT_EQ(scrambled.size(), text.size());
        EXPECT_NE(scrambled, text);
        ASSERT_TRUE(keys.Unscramble(scrambled, back));
        EXPECT_EQ(back, text);
    }
    std::string one;
    ASSERT_TRUE(keys.Scramble("Q", one));
    EXPECT_EQ(static_cast<unsigned char>(one[0]), 'Q' ^ (w & 0xFF));
    // A pair: y = w XOR (w + x).
    std::string pair;
    ASSERT_TRUE(keys.Scramble("AB", pair));
    const unsigned y = (w ^ ((w + 0x4142u) & 0xFFFF)) & 0xFFFF;
    EXPECT_EQ(static_cast<unsigned char>(pair[0]), y >> 8);
    EXPECT_EQ(static_cast<unsigned char>(pair[1]), y & 0xFF);
    std::string none;
    EXPECT_FALSE(keys.Scramble("", none));
    EXPECT_FALSE(keys.Unscramble("", none));
}

// The default word is a setting; a key set takes it when it is made, and a
// key block replaces it with bytes 24 and 25.
TEST(LegacyWebLinkCipher, ScrambleWordSettingAndKeyBlock) {
    const std::uint16_t saved = ws::DefaultScrambleWord();
    ws::SetDefaultScrambleWord(0x1234);
    LegacyWebLinkCipher keys;
    EXPECT_EQ(keys.ScrambleWord(), 0x1234);
    ws::SetDefaultScrambleWord(saved);
    LegacyWebLinkCipher::KeyBlock block{};
    block[24] = 0xAB;
    block[25] = 0xCD;
    keys.SetKeyBlock(block.data());
    EXPECT_EQ(keys.ScrambleWord(), 0xABCD);
    keys.GenerateKeys();
    const auto& generated = keys.GetKeyBlock();
    EXPECT_EQ(keys.ScrambleWord(), (generated[24] << 8) | generated[25]);
    // The modulus of two 12-byte primes has 23 or 24 bytes, so its 26-byte
    // field starts with at least two zero bytes.
    EXPECT_EQ(generated[0], 0);
    EXPECT_EQ(generated[1], 0);
    EXPECT_NE(generated[2] | generated[3], 0);
    // Fresh keys every time.
    LegacyWebLinkCipher other;
    other.GenerateKeys();
    EXPECT_NE(other.GetKeyBlock(), generated);
    // Copies carry keys and word.
    auto copy = keys.Clone();
    std::string text = "copied", enciphered, back;
    LegacyWebLinkCipher writer;
    writer.SetKeyBlock(generated.data());
    ASSERT_TRUE(writer.Encrypt(text, enciphered));
    ASSERT_TRUE(copy->Decrypt(enciphered, back));
    EXPECT_EQ(back, text);
}

}  // namespace
