#pragma once
// The fixed-size signed integer under the web link's legacy cipher: a sign
// and 66 bytes of magnitude (least significant first), arithmetic in base
// 256, no heap. Every result is cut to its low 66 bytes without a report.
// Zero is always non-negative.
//
// Random bytes come from libsodium's generator. A zero divisor or modulus
// gives 0 (and the dividend as remainder) instead of failing; the cipher
// never passes one.

#include <array>
#include <cstdint>
#include <string_view>

namespace ws {

class BigInteger {
public:
    static constexpr int kBytes = 66;

    BigInteger() = default;
    explicit BigInteger(std::int32_t v) { SetInt(v); }

    // Assignment and conversion.
    void Clear();
    void SetInt(std::int32_t v);
    void Assign(const BigInteger& other) { *this = other; }
    // Big-endian bytes; with `isSigned` the first byte is a sign byte
    // (non-zero: negative). Nothing more than zero for a length below 1.
    void SetBytes(const std::uint8_t* bytes, int length, bool isSigned);
    // length / 2 pairs of hexadecimal digits as unsigned big-endian bytes;
    // unchanged for a text shorter than 2. A pair is read as far as it holds
    // hexadecimal digits (none: 0).
    void SetHex(std::string_view text);
    // The magnitude right-aligned big-endian in `length` bytes, out[0] 1 for
    // a negative value; null (out untouched) for a length below 1 or when the
    // value needs `length` bytes or more (one is kept for the sign mark).
    std::uint8_t* GetBytes(std::uint8_t* out, int length) const;
    int ByteLength() const;
    bool IsNegative() const { return !nonNegative_; }
    bool IsZero() const { return ByteLength() == 0; }
    bool IsOdd() const { return magnitude_[0] & 1; }
    std::uint8_t Byte(int i) const { return i >= 0 && i < kBytes ? magnitude_[i] : 0; }

    // Comparison: 1, 0 or -1.
    int Compare(const BigInteger& other) const;
    bool Equals(const BigInteger& other) const;
    bool EqualsUInt(std::uint32_t v) const;
    // |this| against |other| × 256^byteOffset.
    int CompareMagnitude(const BigInteger& other, int byteOffset = 0) const;

    // Arithmetic, in place.
    void Add(const BigInteger& other);
    void SubtractInt(std::int32_t v);
    void AddMagnitude(const BigInteger& other, int byteOffset = 0);
    void AddUInt(std::uint32_t v, int byteOffset = 0);
    // |this| - |other|, with the sign of the difference.
    void SubtractMagnitude(const BigInteger& other);
    void Multiply(const BigInteger& other);
    void MultiplyUInt(std::uint32_t v, int byteShift = 0);
    // |this| + |other| × m × 256^byteOffset, the sign of this kept.
    void AddProduct(const BigInteger& other, std::uint16_t m, int byteOffset = 0);
    // n > 0: × 256^n; n < 0: ÷ 256^-n.
    void ShiftBytes(int n);
    void Complement();
    // this = |this| ÷ |divisor| (truncated) with the product of the signs;
    // remainder = |this| mod |divisor|, non-negative.
    void Divide(const BigInteger& divisor, BigInteger& remainder);
    void DivideBy(const BigInteger& divisor);
    void ModBy(const BigInteger& divisor);
    std::uint16_t ModUInt16(std::uint16_t m) const;
    void GCD(const BigInteger& other);
    bool IsCoprime(const BigInteger& other) const;
    // this = |this|^|exponent| mod |modulus|; exponent 0 gives 1.
    void ModPow(const BigInteger& exponent, const BigInteger& modulus);

    friend BigInteger operator+(BigInteger a, const BigInteger& b) {
        a.Add(b);
        return a;
    }
    friend BigInteger operator-(BigInteger a, BigInteger b) {
        b.Negate();
        a.Add(b);
        return a;
    }
    friend BigInteger operator*(BigInteger a, const BigInteger& b) {
        a.Multiply(b);
        return a;
    }
    friend BigInteger operator/(BigInteger a, const BigInteger& b) {
        a.DivideBy(b);
        return a;
    }
    void Negate();

    // Random numbers and primes.
    // Magnitude bytes first..last (both included) random; first is kept in
    // 0..65, last -1 means 65, last is capped at 65 and raised to first.
    void Randomize(int last = -1, int first = 0);
    // The legacy range: random bytes two more than b - a has, divided by
    // b - a, plus the larger bound; a when a = b.
    void RandomInRange(const BigInteger& a, const BigInteger& b);
    // For an odd this: this - 1 = 2^k × m with m odd.
    void SplitPowerOfTwo(int& k, BigInteger& m) const;
    // Miller-Rabin, 20 rounds; values below 2 are not prime.
    bool IsProbablePrime() const;
    // The first probable prime at or above this, made odd first (3 for
    // anything below 3).
    void NextPrime();
    // A random probable prime of about n bytes, n from 1 to 65.
    void RandomPrime(int n);

private:
    void Normalise() {
        if (IsZero()) nonNegative_ = 1;
    }
    bool TestBit(int bit) const { return (magnitude_[bit / 8] >> (bit % 8)) & 1; }
    int BitLength() const;

    std::uint8_t nonNegative_ = 1;
    std::array<std::uint8_t, kBytes> magnitude_{};
};

}  // namespace ws
