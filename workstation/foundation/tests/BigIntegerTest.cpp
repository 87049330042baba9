/*
 * Checks BigInteger, a signed number of at most 66 bytes, against known values, the compiler's
 * 128-bit arithmetic, algebraic identities and the openssl program. FromU128 and ToU128 carry
 * operands between the two number types, and Hex renders values for comparisons, failure messages
 * and openssl. Random operands come from libsodium and differ from run to run, so each check
 * computes its expectation from the operands instead of relying on stored results.
 */
#include "ws/foundation/BigInteger.h"

#include "testing/RunProgram.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <string>
#include <vector>

namespace {

using ws::BigInteger;
using U128 = unsigned __int128;

// Builds the signed byte form that SetBytes reads when its last argument is true: a sign mark (1
// for negative) followed by the magnitude, most significant byte first. The loop fills from the
// end, so 5 with negative set becomes 1, fifteen zeros, 5.
BigInteger FromU128(U128 v, bool negative = false) {
    std::uint8_t bytes[17] = {};
    bytes[0] = negative ? 1 : 0;
    for (int i = 16; i >= 1; --i, v >>= 8) bytes[i] = static_cast<std::uint8_t>(v);
    BigInteger b;
    b.SetBytes(bytes, 17, true);
    return b;
}

// Byte(0) is the least significant byte, so reading starts at 15. The sign and all bytes above the
// sixteenth are ignored.
U128 ToU128(const BigInteger& b) {
    U128 v = 0;
    for (int i = 15; i >= 0; --i) v = (v << 8) | b.Byte(i);
    return v;
}

// Two lower-case digits per byte without a sign; a value of no bytes gives "00".
std::string Hex(const BigInteger& b) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = b.ByteLength() - 1; i >= 0; --i) {
        out += digits[b.Byte(i) >> 4];
        out += digits[b.Byte(i) & 15];
    }
    return out.empty() ? "00" : out;
}

// At most 16 bytes make sense, since more would push the first ones out at the top. Leading bytes
// may be zero, so the value can be shorter than asked for.
U128 RandomU128(int bytes) {
    U128 v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | randombytes_uniform(256);
    return v;
}

TEST(BigInteger, BytesAndHexConversions) {
    const std::uint8_t five[] = {0x00, 0x05};
    const std::uint8_t minusFive[] = {0x01, 0x05};
    BigInteger b;
    b.SetBytes(five, 2, false);
    EXPECT_TRUE(b.EqualsUInt(5));
    EXPECT_FALSE(b.IsNegative());
    // With the last argument true the leading 1 is a sign mark and not a digit, so these bytes
    // mean -5.
    b.SetBytes(minusFive, 2, true);
    EXPECT_TRUE(b.EqualsUInt(5));
    EXPECT_TRUE(b.IsNegative());
    EXPECT_EQ(b.Compare(BigInteger(-5)), 0);

    std::vector<std::uint8_t> value(24);
    for (int i = 0; i < 24; ++i) value[i] = static_cast<std::uint8_t>(i + 1);
    b.SetBytes(value.data(), 24, false);
    EXPECT_EQ(b.ByteLength(), 24);
    // The 0xEE filling shows that a refused GetBytes has not touched the start of the buffer.
    std::vector<std::uint8_t> out(26, 0xEE);
    EXPECT_EQ(b.GetBytes(out.data(), 24), nullptr);  // no byte left for the sign mark
    EXPECT_EQ(out[0], 0xEE);
    ASSERT_EQ(b.GetBytes(out.data(), 26), out.data());
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    // The 26 bytes are the sign mark, one zero of padding and the 24 bytes of the value, which
    // always end flush with the buffer.
    EXPECT_TRUE(std::equal(value.begin(), value.end(), out.begin() + 2));
    BigInteger(-3).GetBytes(out.data(), 4);
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 4),
              (std::vector<std::uint8_t>{1, 0, 0, 3}));
    EXPECT_EQ(BigInteger(1).GetBytes(out.data(), 0), nullptr);

    std::string hex52 = "0000" + std::string(48, '7');
    b.SetHex(hex52);
    // The four leading zero digits add nothing to the length: 52 digits are 26 bytes, of which 24
    // count.
    EXPECT_EQ(b.ByteLength(), 24);
    EXPECT_EQ(Hex(b), std::string(48, '7'));
    b.SetHex("A");  // too short: unchanged
    EXPECT_EQ(Hex(b), std::string(48, '7'));
    b.SetHex("1Fab");
    EXPECT_EQ(Hex(b), "1fab");
    // Only the low 66 bytes of a longer number are kept.
    b.SetHex("ff" + std::string(132, '0'));
    EXPECT_TRUE(b.IsZero());
}

TEST(BigInteger, ArithmeticCases) {
    // 256^65, times 256, is cut to the low 66 bytes: 0.
    std::vector<std::uint8_t> top(66, 0);
    top[0] = 1;
    BigInteger big;
    big.SetBytes(top.data(), 66, false);
    EXPECT_EQ(big.ByteLength(), 66);
    BigInteger wrapped = big * BigInteger(256);
    EXPECT_TRUE(wrapped.IsZero());
    // Multiplying by 1 alone would leave 256^65 as it was; it is the second argument that pushes
    // the value out at the top.
    big.MultiplyUInt(1, 1);
    EXPECT_TRUE(big.IsZero());

    BigInteger q(-7), r;
    // The quotient is cut towards zero and carries the sign, while the remainder is a plain
    // magnitude: -7 by 2 gives -3 and 1, where C++ gives -3 and -1.
    q.Divide(BigInteger(2), r);
    EXPECT_EQ(q.Compare(BigInteger(-3)), 0);
    EXPECT_EQ(r.Compare(BigInteger(1)), 0);

    // An exponent of 0 yields 1 for every modulus here, even for 1, where the residue would
    // strictly be 0.
    for (int m : {1, 2, 7, 1000003}) {
        BigInteger x(12345);
        x.ModPow(BigInteger(0), BigInteger(m));
        EXPECT_TRUE(x.EqualsUInt(1)) << m;
    }
    BigInteger x(12345);
    x.ModPow(BigInteger(1), BigInteger(1000));
    EXPECT_TRUE(x.EqualsUInt(345));

    int k = 0;
    BigInteger m;
    // It is the value minus one that is split: 513 - 1 = 512 = 2^9 * 1.
    BigInteger(513).SplitPowerOfTwo(k, m);
    EXPECT_EQ(k, 9);
    EXPECT_TRUE(m.EqualsUInt(1));

    struct SignCase {
        int a, b, sum, difference, product;
    };
    // All four sign combinations occur with unequal magnitudes, and the last row makes the
    // difference zero.
    const SignCase signs[] = {
        {5, 3, 8, 2, 15}, {-5, 3, -2, -8, -15}, {5, -3, 2, 8, -15}, {-5, -3, -8, -2, 15}, {5, 5, 10, 0, 25},
    };
    for (const SignCase& c : signs) {
        BigInteger a(c.a), b(c.b);
        EXPECT_EQ((a + b).Compare(BigInteger(c.sum)), 0) << c.a << "+" << c.b;
        EXPECT_EQ((a - b).Compare(BigInteger(c.difference)), 0) << c.a << "-" << c.b;
        EXPECT_EQ((a * b).Compare(BigInteger(c.product)), 0) << c.a << "*" << c.b;
    }
    // A zero made by subtraction compares equal to zero, never below it.
    EXPECT_EQ((BigInteger(-4) - BigInteger(-4)).Compare(BigInteger(0)), 0);
    EXPECT_EQ(BigInteger(-1).Compare(BigInteger(0)), -1);

    BigInteger gcd(84);
    // The sign of an operand does not matter: 84 and -36 share 12.
    gcd.GCD(BigInteger(-36));
    EXPECT_TRUE(gcd.EqualsUInt(12));
    EXPECT_TRUE(BigInteger(35).IsCoprime(BigInteger(64)));
    EXPECT_FALSE(BigInteger(35).IsCoprime(BigInteger(49)));
    EXPECT_EQ(BigInteger(70000).ModUInt16(65521), 70000 - 65521);
}

// Long division, products and powers against 128-bit arithmetic for random
// operands of every length that fits: the estimates of the division are
// exercised at every quotient-digit position.
TEST(BigInteger, AgreesWith128BitArithmetic) {
    // Quotient digits whose first estimate is too large after the
    // correction step, so that the remainder is added back.
    const U128 addBack[][2] = {
        {(U128{0x80000000fffffffeULL} << 32), U128{0x80000000ffffffffULL}},
        {(U128{0x7fffffff80000000ULL} << 64), (U128{0x80000000ULL} << 64) | 1},
    };
    for (const auto& c : addBack) {
        BigInteger q = FromU128(c[0]), r;
        q.Divide(FromU128(c[1]), r);
        EXPECT_EQ(ToU128(q), c[0] / c[1]);
        EXPECT_EQ(ToU128(r), c[0] % c[1]);
    }
    for (int round = 0; round < 4000; ++round) {
        const int la = 1 + static_cast<int>(randombytes_uniform(16));
        // The divisor is drawn with no more bytes than the dividend, though it can still be the
        // larger value, and then the quotient is 0.
        const int lb = 1 + static_cast<int>(randombytes_uniform(static_cast<std::uint32_t>(la)));
        U128 a = RandomU128(la);
        U128 b = RandomU128(lb);
        // 0xFF goes into the top byte of the divisor, for example shifted by 16 bits when lb is 3,
        // so its highest bit is set.
        if (round % 5 == 0) b |= U128{0xFF} << (8 * (lb - 1));  // divisors that need no shift
        // A one-byte divisor is drawn as 0 about once in 256 times, and neither side could divide
        // by that.
        if (b == 0) b = 1;
        BigInteger q = FromU128(a), r;
        q.Divide(FromU128(b), r);
        ASSERT_EQ(ToU128(q), a / b) << round;
        ASSERT_EQ(ToU128(r), a % b) << round;
        // Two 8-byte factors keep the product below 2^128, so the expected value does not wrap.
        const U128 small = RandomU128(8), other = RandomU128(8);
        ASSERT_EQ(ToU128(FromU128(small) * FromU128(other)), small * other);
    }
    for (int round = 0; round < 300; ++round) {
        // The random shift of 0 to 59 bits varies the length of the modulus; it can also leave 0,
        // which the next line replaces.
        std::uint64_t mod = static_cast<std::uint64_t>(RandomU128(8)) >> randombytes_uniform(60);
        if (mod == 0) mod = 3;
        const std::uint64_t base = static_cast<std::uint64_t>(RandomU128(8));
        const std::uint64_t exp = static_cast<std::uint64_t>(RandomU128(3));
        // Square-and-multiply over the bits of exp. Both running values stay below mod, which is
        // under 2^64, so each product fits in 128 bits.
        U128 expected = 1 % mod, power = base % mod;
        for (std::uint64_t e = exp; e; e >>= 1) {
            if (e & 1) expected = expected * power % mod;
            power = power * power % mod;
        }
        // With mod 1 the start value is already 0, but ModPow answers 1 for exponent 0, so the
        // expectation follows it.
        if (exp == 0) expected = 1;
        BigInteger x = FromU128(base);
        x.ModPow(FromU128(exp), FromU128(mod));
        ASSERT_EQ(ToU128(x), expected) << round;
    }
}

// Values of every length up to 66 bytes: quotient × divisor + remainder
// gives the dividend back, with the remainder below the divisor.
TEST(BigInteger, DivisionIdentityOnLongValues) {
    for (int round = 0; round < 2000; ++round) {
        BigInteger a, b;
        a.Randomize(static_cast<int>(randombytes_uniform(66)), 0);
        b.Randomize(static_cast<int>(randombytes_uniform(static_cast<std::uint32_t>(a.ByteLength() + 1))), 0);
        if (round % 3 == 0) b.ShiftBytes(-static_cast<int>(randombytes_uniform(8)));
        // A divisor of zero, whether drawn or left by the shift, is replaced, as no identity holds
        // for it.
        if (b.IsZero()) b.SetInt(1);
        // q starts as the dividend and is overwritten by the quotient; a stays intact for the
        // comparison below.
        BigInteger q = a, r;
        q.Divide(b, r);
        ASSERT_LT(r.CompareMagnitude(b), 0) << round;
        // The product never exceeds a in magnitude, so nothing is cut off at 66 bytes.
        BigInteger back = q * b + r;
        ASSERT_TRUE(back.Equals(a)) << round << " " << Hex(a) << " / " << Hex(b);
    }
}

// Testing divisors up to the square root is enough, since a larger factor is paired with a smaller
// one.
bool IsPrimeByTrialDivision(unsigned v) {
    if (v < 2) return false;
    for (unsigned d = 2; d * d <= v; ++d) {
        if (v % d == 0) return false;
    }
    return true;
}

// Every value below 3000 is called prime exactly when it is: among them the
// small primes whose Miller-Rabin bases, drawn at or above the value, are
// often multiples of it (3 failed nearly always before such a base passed
// its round), and the Carmichael numbers 561, 1105, 1729 and 2465.
TEST(BigInteger, ProbablePrimesAndTheNextPrime) {
    for (unsigned v = 0; v < 3000; ++v) {
        ASSERT_EQ(BigInteger(static_cast<std::int32_t>(v)).IsProbablePrime(), IsPrimeByTrialDivision(v))
            << v;
    }
    // Negative values are refused even when the magnitude is prime.
    EXPECT_FALSE(BigInteger(-7).IsProbablePrime());
    EXPECT_TRUE(BigInteger(65521).IsProbablePrime());
    // Both factors are primes just below 2^16, so no small divisor gives the product away.
    EXPECT_FALSE(FromU128(U128{65521} * 65519).IsProbablePrime());

    struct Case {
        std::int32_t from, next;
    };
    // An odd prime is returned unchanged, as 29 shows. 2 moves on to 3, and everything below it,
    // negative numbers included, gives 3 as well.
    const Case cases[] = {{65520, 65521}, {24, 29}, {29, 29}, {8, 11}, {2, 3},
                          {1, 3}, {0, 3}, {-10, 3}, {65522, 65537}, {1000000, 1000003}};
    for (const Case& c : cases) {
        BigInteger b(c.from);
        b.NextPrime();
        EXPECT_EQ(b.Compare(BigInteger(c.next)), 0) << c.from;
    }
}

TEST(BigInteger, NextPrimeAboveTwoToThe64) {
    std::vector<std::uint8_t> bytes(9, 0);
    bytes[0] = 1;  // 2^64
    BigInteger b;
    b.SetBytes(bytes.data(), 9, false);
    b.NextPrime();
    EXPECT_EQ(Hex(b), "01000000000000000d");  // 2^64 + 13, the first prime above 2^64
}

TEST(BigInteger, RandomValuesStayInTheirBytes) {
    BigInteger b;
    // The first argument is the index of the highest byte, hence up to four bytes, and the second
    // is the number of low bytes left zero.
    b.Randomize(3, 2);
    EXPECT_EQ(b.Byte(0), 0);
    EXPECT_EQ(b.Byte(1), 0);
    EXPECT_LE(b.ByteLength(), 4);
    for (int n : {1, 2, 12}) {
        b.RandomPrime(n);
        EXPECT_TRUE(b.IsProbablePrime());
        // n is the least length in bytes, and one byte more is allowed.
        EXPECT_GE(b.ByteLength(), n);
        EXPECT_LE(b.ByteLength(), n + 1);
    }
    BigInteger same;
    // With equal bounds the only possible result is the bound itself.
    same.RandomInRange(BigInteger(7), BigInteger(7));
    EXPECT_TRUE(same.EqualsUInt(7));
    BigInteger r;
    r.RandomInRange(BigInteger(100), BigInteger(200));
    EXPECT_GE(r.Compare(BigInteger(200)), 0);  // at or above the larger bound
    EXPECT_LT(r.Compare(BigInteger(200 + (1 << 24))), 0);
}

// What the prime search finds from random 12-byte values (the key
// generation's primes) is prime by OpenSSL's own test.
TEST(BigInteger, PrimesFoundAreCalledPrimeByOpenSSL) {
    for (int round = 0; round < 8; ++round) {
        BigInteger b;
        // Highest byte index 11 means values of up to 12 bytes.
        b.Randomize(11, 0);
        b.NextPrime();
        ASSERT_TRUE(b.IsProbablePrime());
        const std::string hex = Hex(b);
        // Needs the openssl program at this path; -hex makes it read the number as hexadecimal.
        testing_support::ProgramResult result = testing_support::RunProgram({"/usr/bin/openssl", "prime", "-hex", hex});
        ASSERT_EQ(result.status, 0) << result.err;
        // The verdict is taken from the printed text, as the exit status is only used to see that
        // the program ran.
        EXPECT_NE(result.out.find("is prime"), std::string::npos) << hex << ": " << result.out;
        EXPECT_EQ(result.out.find("not prime"), std::string::npos) << hex << ": " << result.out;
    }
}

}  // namespace
