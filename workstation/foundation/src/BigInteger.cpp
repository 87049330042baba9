/*
 * Holds integers as a sign flag and a fixed 66-byte magnitude, least significant byte first, and
 * computes with them up to modular powers and a prime search. Sums, products and shifts that
 * outgrow the 66 bytes lose their upper part. Additions and comparisons run byte by byte, while
 * products and divisions convert to 32-bit limbs and back. NextPrime sieves candidates by small
 * primes and passes the survivors to IsProbablePrime, which builds on SplitPowerOfTwo,
 * RandomInRange and ModPow.
 */
#include "ws/foundation/BigInteger.h"

#include <sodium.h>

#include <bit>
#include <bitset>
#include <cstring>

namespace ws {
namespace {

constexpr int N = BigInteger::kBytes;
using Magnitude = std::array<std::uint8_t, N>;

// The odd primes below 65536, for the sieve of the prime search.
constexpr int kOddPrimeCount = 6541;
constexpr std::array<std::uint16_t, kOddPrimeCount> MakeOddPrimes() {
    std::array<bool, 65536> composite{};
    std::array<std::uint16_t, kOddPrimeCount> out{};
    int count = 0;
    for (std::uint32_t i = 3; i < 65536; i += 2) {
        if (composite[i]) continue;
        out[count++] = static_cast<std::uint16_t>(i);
        // Starting at i² is enough, since smaller multiples have a smaller factor. The unsigned
        // type matters: 65521² is 4293001441, beyond a signed 32-bit int.
        for (std::uint32_t j = i * i; j < 65536; j += 2 * i) composite[j] = true;
    }
    return out;
}
constexpr auto kOddPrimes = MakeOddPrimes();
static_assert(kOddPrimes.front() == 3 && kOddPrimes.back() == 65521);

// Candidates of one sieve window: flag j stands for the window's base + 2j.
constexpr int kSieveWindow = 65522;
constexpr int kMillerRabinRounds = 20;

int Length(const Magnitude& m) {
    for (int i = N - 1; i >= 0; --i) {
        if (m[i]) return i + 1;
    }
    return 0;
}

// a against b × 256^offset.
int CompareShifted(const Magnitude& a, const Magnitude& b, int offset) {
    if (offset < 0) offset = 0;
    int lb = Length(b);
    if (lb > 0 && lb + offset > N) return -1;  // b shifted reaches beyond a's room
    for (int i = N - 1; i >= 0; --i) {
        int j = i - offset;
        std::uint8_t bv = j >= 0 ? b[j] : 0;
        if (a[i] != bv) return a[i] > bv ? 1 : -1;
    }
    return 0;
}

// a += b × 256^offset. A carry out of the top byte is dropped, so the sum is taken modulo 2^528;
// an offset outside the array leaves a as it is.
void AddShifted(Magnitude& a, const Magnitude& b, int offset) {
    if (offset < 0 || offset >= N) return;
    unsigned carry = 0;
    for (int i = offset; i < N; ++i) {
        unsigned t = a[i] + b[i - offset] + carry;
        a[i] = static_cast<std::uint8_t>(t);
        carry = t >> 8;
    }
}

// a -= b for a >= b.
void SubtractFrom(Magnitude& a, const Magnitude& b) {
    int borrow = 0;
    for (int i = 0; i < N; ++i) {
        int t = a[i] - b[i] - borrow;
        // With a smaller a the last borrow would be lost and the result would wrap. For 0x0100 −
        // 1, byte 0 becomes 255 and the borrow turns byte 1 into 0.
        borrow = t < 0;
        a[i] = static_cast<std::uint8_t>(t);
    }
}

Magnitude FromUInt(std::uint32_t v) {
    Magnitude m{};
    for (int i = 0; i < 4; ++i) m[i] = static_cast<std::uint8_t>(v >> (8 * i));
    return m;
}

// Products and long division run on 32-bit limbs, least significant first:
// four bytes a step. Limb 16 holds bytes 64 and 65 only.
constexpr int kLimbs = (N + 3) / 4;
using Limbs = std::array<std::uint32_t, kLimbs>;

Limbs ToLimbs(const Magnitude& m) {
    Limbs l{};
    for (int i = 0; i < N; ++i) l[i / 4] |= std::uint32_t{m[i]} << (8 * (i % 4));
    return l;
}

Magnitude FromLimbs(const Limbs& l) {
    Magnitude m;
    for (int i = 0; i < N; ++i) m[i] = static_cast<std::uint8_t>(l[i / 4] >> (8 * (i % 4)));
    return m;
}

int LimbLength(const Limbs& l) {
    for (int i = kLimbs - 1; i >= 0; --i) {
        if (l[i]) return i + 1;
    }
    return 0;
}

// The product cut to the 66 bytes of a value.
Limbs LimbProduct(const Limbs& a, const Limbs& b) {
    Limbs r{};
    const int la = LimbLength(a), lb = LimbLength(b);
    for (int i = 0; i < la; ++i) {
        if (!a[i]) continue;
        std::uint64_t carry = 0;
        // No step overflows: (2^32 − 1)² plus two more limbs of 2^32 − 1 is exactly 2^64 − 1.
        // Limbs past the array are not computed at all.
        for (int j = 0; j < lb && i + j < kLimbs; ++j) {
            std::uint64_t t = std::uint64_t{a[i]} * b[j] + r[i + j] + carry;
            r[i + j] = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        for (int k = i + lb; carry && k < kLimbs; ++k) {
            std::uint64_t t = std::uint64_t{r[k]} + carry;
            r[k] = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
    }
    r[kLimbs - 1] &= 0xFFFF;
    return r;
}

// Long division (Knuth's algorithm D) in base 2^32: the divisor is
// normalised so that its top limb has its high bit set, which makes each
// estimated quotient limb at most two too large; the estimate is corrected
// before the subtraction and, rarely, by adding back after it. Exact for
// all inputs; a zero divisor gives quotient 0 and the dividend as remainder.
void LimbDivide(const Limbs& u, const Limbs& v, Limbs& q, Limbs& r) {
    constexpr std::uint64_t b = std::uint64_t{1} << 32;
    // q and r are written while u and v are still needed, so they must not be the same objects.
    q.fill(0);
    const int m = LimbLength(u), n = LimbLength(v);
    if (n == 0 || m < n) {
        r = u;
        return;
    }
    r.fill(0);
    // The general loop below reads vn[n - 2], so a divisor of one limb needs its own path.
    if (n == 1) {
        std::uint64_t k = 0;
        for (int j = m - 1; j >= 0; --j) {
            std::uint64_t cur = k * b + u[j];
            q[j] = static_cast<std::uint32_t>(cur / v[0]);
            k = cur % v[0];
        }
        r[0] = static_cast<std::uint32_t>(k);
        return;
    }
    // s can be 0. Widening to 64 bits keeps the shifts by 32 − s defined in that case, as a 32-bit
    // value must not be shifted by 32.
    const int s = std::countl_zero(v[n - 1]);
    std::array<std::uint32_t, kLimbs> vn{};
    std::array<std::uint32_t, kLimbs + 1> un{};
    for (int i = n - 1; i > 0; --i) {
        vn[i] = static_cast<std::uint32_t>((std::uint64_t{v[i]} << s) | (std::uint64_t{v[i - 1]} >> (32 - s)));
    }
    vn[0] = static_cast<std::uint32_t>(std::uint64_t{v[0]} << s);
    un[m] = static_cast<std::uint32_t>(std::uint64_t{u[m - 1]} >> (32 - s));
    for (int i = m - 1; i > 0; --i) {
        un[i] = static_cast<std::uint32_t>((std::uint64_t{u[i]} << s) | (std::uint64_t{u[i - 1]} >> (32 - s)));
    }
    un[0] = static_cast<std::uint32_t>(std::uint64_t{u[0]} << s);

    for (int j = m - n; j >= 0; --j) {
        const std::uint64_t num = std::uint64_t{un[j + n]} * b + un[j + n - 1];
        std::uint64_t qhat = num / vn[n - 1];
        std::uint64_t rhat = num % vn[n - 1];
        // Testing qhat >= b first keeps the product within 64 bits, and the loop stops once rhat
        // reaches b because b * rhat would then overflow.
        while (qhat >= b || qhat * vn[n - 2] > b * rhat + un[j + n - 2]) {
            --qhat;
            rhat += vn[n - 1];
            if (rhat >= b) break;
        }
        std::int64_t k = 0, t = 0;
        for (int i = 0; i < n; ++i) {
            const std::uint64_t p = qhat * vn[i];
            t = static_cast<std::int64_t>(un[i + j]) - k - static_cast<std::int64_t>(p & 0xFFFFFFFF);
            un[i + j] = static_cast<std::uint32_t>(t);
            k = static_cast<std::int64_t>(p >> 32) - (t >> 32);
        }
        t = static_cast<std::int64_t>(un[j + n]) - k;
        un[j + n] = static_cast<std::uint32_t>(t);
        // The estimate was one too large: the divisor is added back once, and the carry out of the
        // top limb cancels the borrow.
        if (t < 0) {
            --qhat;
            std::uint64_t carry = 0;
            for (int i = 0; i < n; ++i) {
                std::uint64_t sum = std::uint64_t{un[i + j]} + vn[i] + carry;
                un[i + j] = static_cast<std::uint32_t>(sum);
                carry = sum >> 32;
            }
            un[j + n] = static_cast<std::uint32_t>(un[j + n] + carry);
        }
        q[j] = static_cast<std::uint32_t>(qhat);
    }
    for (int i = 0; i < n; ++i) {
        r[i] = static_cast<std::uint32_t>((std::uint64_t{un[i]} >> s) | (std::uint64_t{un[i + 1]} << (32 - s)));
    }
}

Limbs LimbMod(const Limbs& a, const Limbs& m) {
    Limbs q, r;
    LimbDivide(a, m, q, r);
    return r;
}

Magnitude Product(const Magnitude& a, const Magnitude& b) {
    return FromLimbs(LimbProduct(ToLimbs(a), ToLimbs(b)));
}

void DivideMagnitudes(const Magnitude& u, const Magnitude& v, Magnitude& q, Magnitude& r) {
    Limbs lq, lr;
    LimbDivide(ToLimbs(u), ToLimbs(v), lq, lr);
    q = FromLimbs(lq);
    r = FromLimbs(lr);
}

Magnitude Mod(const Magnitude& a, const Magnitude& m) {
    return FromLimbs(LimbMod(ToLimbs(a), ToLimbs(m)));
}

bool RandomReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void BigInteger::Clear() {
    nonNegative_ = 1;
    magnitude_.fill(0);
}

void BigInteger::SetInt(std::int32_t v) {
    // Widened first, because negating −2147483648 does not fit in 32 bits.
    std::int64_t wide = v;
    nonNegative_ = wide >= 0;
    magnitude_ = FromUInt(static_cast<std::uint32_t>(wide < 0 ? -wide : wide));
}

// Reads big-endian bytes; with isSigned the first byte is only a sign, 0 for non-negative, so 01
// 00 2A gives −42. Longer input keeps its last 66 bytes. Null or empty input gives zero.
void BigInteger::SetBytes(const std::uint8_t* bytes, int length, bool isSigned) {
    Clear();
    if (!bytes || length < 1) return;
    int start = 0;
    if (isSigned) {
        nonNegative_ = bytes[0] == 0;
        start = 1;
    }
    while (start < length && bytes[start] == 0) ++start;
    int count = length - start;
    if (count > N) {
        start = length - N;
        count = N;
    }
    for (int i = 0; i < count; ++i) magnitude_[i] = bytes[length - 1 - i];
    Normalise();
}

// Only the last 66 pairs can reach the value, so no buffer beyond them is
// needed however long the text.
void BigInteger::SetHex(std::string_view text) {
    // Shorter text leaves the value unchanged, and an odd last character is ignored: "1F4" gives
    // 0x1F.
    if (text.size() < 2) return;
    const std::size_t pairs = text.size() / 2;
    const std::size_t first = pairs > static_cast<std::size_t>(N) ? pairs - N : 0;
    std::uint8_t bytes[N];
    int count = 0;
    for (std::size_t p = first; p < pairs; ++p) {
        int hi = HexValue(text[2 * p]);
        int lo = HexValue(text[2 * p + 1]);
        int v = hi < 0 ? 0 : (lo < 0 ? hi : hi * 16 + lo);
        bytes[count++] = static_cast<std::uint8_t>(v);
    }
    SetBytes(bytes, count, false);
}

std::uint8_t* BigInteger::GetBytes(std::uint8_t* out, int length) const {
    if (!out || length < 1) return nullptr;
    int len = ByteLength();
    // One byte must stay free in front of the magnitude for the sign. −42 in three bytes becomes
    // 01 00 2A, which SetBytes reads back with isSigned.
    if (len >= length) return nullptr;
    std::memset(out, 0, static_cast<std::size_t>(length));
    for (int i = 0; i < len; ++i) out[length - 1 - i] = magnitude_[i];
    if (!nonNegative_) out[0] = 1;
    return out;
}

int BigInteger::ByteLength() const { return Length(magnitude_); }

int BigInteger::BitLength() const {
    int len = ByteLength();
    if (len == 0) return 0;
    return (len - 1) * 8 + std::bit_width(magnitude_[len - 1]);
}

int BigInteger::Compare(const BigInteger& other) const {
    // The sign is looked at before the magnitude, so a zero flagged negative would rank below a
    // plain zero.
    if (nonNegative_ != other.nonNegative_) return nonNegative_ ? 1 : -1;
    int c = CompareShifted(magnitude_, other.magnitude_, 0);
    return nonNegative_ ? c : -c;
}

bool BigInteger::Equals(const BigInteger& other) const {
    return nonNegative_ == other.nonNegative_ && magnitude_ == other.magnitude_;
}

// The sign plays no part, so −1 matches 1 as well.
bool BigInteger::EqualsUInt(std::uint32_t v) const { return magnitude_ == FromUInt(v); }

int BigInteger::CompareMagnitude(const BigInteger& other, int byteOffset) const {
    return CompareShifted(magnitude_, other.magnitude_, byteOffset);
}

void BigInteger::Negate() {
    nonNegative_ = !nonNegative_;
    Normalise();
}

void BigInteger::Add(const BigInteger& other) {
    if (nonNegative_ == other.nonNegative_) {
        AddShifted(magnitude_, other.magnitude_, 0);
    } else if (CompareShifted(magnitude_, other.magnitude_, 0) >= 0) {
        SubtractFrom(magnitude_, other.magnitude_);
    } else {
        // The larger magnitude has to be the minuend and gives the sign: 3 + (−5) computes 5 − 3
        // and keeps the minus.
        Magnitude m = other.magnitude_;
        SubtractFrom(m, magnitude_);
        magnitude_ = m;
        nonNegative_ = other.nonNegative_;
    }
    Normalise();
}

void BigInteger::SubtractInt(std::int32_t v) {
    BigInteger t(v);
    t.Negate();
    Add(t);
}

void BigInteger::AddMagnitude(const BigInteger& other, int byteOffset) {
    AddShifted(magnitude_, other.magnitude_, byteOffset);
    Normalise();
}

void BigInteger::AddUInt(std::uint32_t v, int byteOffset) {
    AddShifted(magnitude_, FromUInt(v), byteOffset);
    Normalise();
}

void BigInteger::SubtractMagnitude(const BigInteger& other) {
    if (CompareShifted(magnitude_, other.magnitude_, 0) >= 0) {
        SubtractFrom(magnitude_, other.magnitude_);
        nonNegative_ = 1;
    } else {
        Magnitude m = other.magnitude_;
        SubtractFrom(m, magnitude_);
        magnitude_ = m;
        nonNegative_ = 0;
    }
    Normalise();
}

void BigInteger::Multiply(const BigInteger& other) {
    magnitude_ = Product(magnitude_, other.magnitude_);
    nonNegative_ = nonNegative_ == other.nonNegative_;
    Normalise();
}

void BigInteger::MultiplyUInt(std::uint32_t v, int byteShift) {
    magnitude_ = Product(magnitude_, FromUInt(v));
    ShiftBytes(byteShift);
    Normalise();
}

void BigInteger::AddProduct(const BigInteger& other, std::uint16_t m, int byteOffset) {
    AddShifted(magnitude_, Product(other.magnitude_, FromUInt(m)), byteOffset);
    Normalise();
}

void BigInteger::ShiftBytes(int n) {
    // Settled first, so that N - n and N - k below stay positive. A positive n multiplies by
    // 256^n, a negative one drops low bytes: 0x1234 by −1 gives 0x12.
    if (n >= N || n <= -N) {
        magnitude_.fill(0);
    } else if (n > 0) {
        std::memmove(magnitude_.data() + n, magnitude_.data(), static_cast<std::size_t>(N - n));
        std::memset(magnitude_.data(), 0, static_cast<std::size_t>(n));
    } else if (n < 0) {
        int k = -n;
        std::memmove(magnitude_.data(), magnitude_.data() + k, static_cast<std::size_t>(N - k));
        std::memset(magnitude_.data() + N - k, 0, static_cast<std::size_t>(k));
    }
    Normalise();
}

void BigInteger::Complement() {
    for (auto& b : magnitude_) b = static_cast<std::uint8_t>(~b);
    Normalise();
}

void BigInteger::Divide(const BigInteger& divisor, BigInteger& remainder) {
    Magnitude q, r;
    DivideMagnitudes(magnitude_, divisor.magnitude_, q, r);
    // Taken before anything is written, as divisor may be this object. The signs affect the
    // quotient alone: −7 by 2 gives −3 and remainder 1.
    std::uint8_t sign = nonNegative_ == divisor.nonNegative_;
    magnitude_ = q;
    nonNegative_ = sign;
    Normalise();
    remainder.magnitude_ = r;
    remainder.nonNegative_ = 1;
}

void BigInteger::DivideBy(const BigInteger& divisor) {
    BigInteger r;
    Divide(divisor, r);
}

void BigInteger::ModBy(const BigInteger& divisor) {
    magnitude_ = Mod(magnitude_, divisor.magnitude_);
    nonNegative_ = 1;
}

std::uint16_t BigInteger::ModUInt16(std::uint16_t m) const {
    if (m == 0) return 0;
    std::uint32_t r = 0;
    // Horner's rule from the top byte; r stays below 65536, so the sum fits in 32 bits. 0x0102 by
    // 7 gives 1, then 258 % 7 = 6.
    for (int i = ByteLength() - 1; i >= 0; --i) r = (r * 256 + magnitude_[i]) % m;
    return static_cast<std::uint16_t>(r);
}

void BigInteger::GCD(const BigInteger& other) {
    Magnitude a = magnitude_, b = other.magnitude_;
    // Euclid's algorithm on magnitudes. If a is the smaller one, the first round just swaps the
    // two: 12 and 18 go on as 18 and 12.
    while (Length(b) > 0) {
        Magnitude r = Mod(a, b);
        a = b;
        b = r;
    }
    magnitude_ = a;
    nonNegative_ = 1;
}

bool BigInteger::IsCoprime(const BigInteger& other) const {
    BigInteger g = *this;
    g.GCD(other);
    return g.EqualsUInt(1);
}

// Left to right over the exponent's bits: square, reduce, and multiply by
// the base (reduced first, so that no product exceeds twice the modulus's
// length) where the bit is set.
void BigInteger::ModPow(const BigInteger& exponent, const BigInteger& modulus) {
    // Copied before this value is written, because exponent or modulus may be this object.
    const BigInteger e = exponent;
    const Magnitude m = modulus.magnitude_;
    nonNegative_ = 1;
    // An exponent of zero gives 1 before the modulus is looked at, even for modulus 1 or 0.
    if (e.IsZero()) {
        magnitude_ = FromUInt(1);
        return;
    }
    if (Length(m) == 0) {
        magnitude_.fill(0);
        return;
    }
    const Limbs modulusLimbs = ToLimbs(m);
    // Products are cut to 66 bytes, so the reductions are exact for a modulus of up to 33 bytes.
    const Limbs base = LimbMod(ToLimbs(magnitude_), modulusLimbs);
    Limbs result{};
    result[0] = 1;
    // For 5³ mod 7 the top bit gives 5; the next squares it to 25 mod 7 = 4, and 4 · 5 mod 7 = 6.
    for (int bit = e.BitLength() - 1; bit >= 0; --bit) {
        result = LimbMod(LimbProduct(result, result), modulusLimbs);
        if (e.TestBit(bit)) result = LimbMod(LimbProduct(result, base), modulusLimbs);
    }
    magnitude_ = FromLimbs(result);
}

void BigInteger::Randomize(int last, int first) {
    // Fills bytes first to last inclusive and leaves the others alone; −1 for last means the top
    // byte. The bounds are forced into the array, so at least one byte is drawn.
    if (first < 0) first = 0;
    if (first > N - 2) first = N - 1;
    if (last == -1 || last > N - 1) last = N - 1;
    if (last < first) last = first;
    RandomReady();
    randombytes_buf(magnitude_.data() + first, static_cast<std::size_t>(last - first + 1));
    Normalise();
}

void BigInteger::RandomInRange(const BigInteger& a, const BigInteger& b) {
    const BigInteger lo = a, hi = b;
    const BigInteger d = hi - lo;
    if (d.IsZero()) {
        *this = lo;
        return;
    }
    Clear();
    Randomize(d.ByteLength() + 1, 0);
    DivideBy(d);
    Add(d.IsNegative() ? lo : hi);
}

// Writes |this| − 1 as 2^k · m with m odd: 13 gives 12 = 2² · 3, so k = 2 and m = 3.
void BigInteger::SplitPowerOfTwo(int& k, BigInteger& m) const {
    BigInteger s = *this;
    s.nonNegative_ = 1;
    k = 0;
    // 1 − 1 is 0, which the halving loop below could never make odd.
    if (s.CompareMagnitude(BigInteger(1)) <= 0) {
        m.Clear();
        return;
    }
    s.SubtractInt(1);
    while (!s.IsOdd()) {
        // Shift right by one bit.
        unsigned carry = 0;
        for (int i = N - 1; i >= 0; --i) {
            unsigned v = s.magnitude_[i];
            s.magnitude_[i] = static_cast<std::uint8_t>((v >> 1) | (carry << 7));
            carry = v & 1;
        }
        ++k;
    }
    m = s;
}

// A base that is a multiple of n says nothing about n and passes its round;
// taken as a witness it would make small primes such as 3 fail, because the
// legacy range draws bases at or above n.
bool BigInteger::IsProbablePrime() const {
    if (!nonNegative_ || CompareMagnitude(BigInteger(2)) < 0) return false;
    if (!IsOdd()) return EqualsUInt(2);
    const BigInteger& n = *this;
    BigInteger nMinus1 = n;
    nMinus1.SubtractInt(1);
    int k = 0;
    BigInteger m;
    SplitPowerOfTwo(k, m);
    const BigInteger one(1);
    // Miller-Rabin: a failed round proves n composite, while passing them all makes it only
    // probably prime. For n = 13, k = 2 and m = 3, base 2 gives 8, whose square 64 leaves 12 = n −
    // 1, so the round passes.
    for (int round = 0; round < kMillerRabinRounds; ++round) {
        BigInteger x;
        x.RandomInRange(one, n);
        x.ModBy(n);
        if (x.IsZero()) continue;
        x.ModPow(m, n);
        if (x.EqualsUInt(1) || x.Equals(nMinus1)) continue;
        bool passed = false;
        for (int i = 1; i < k && !passed; ++i) {
            x.magnitude_ = Mod(Product(x.magnitude_, x.magnitude_), n.magnitude_);
            passed = x.Equals(nMinus1);
        }
        if (!passed) return false;
    }
    return true;
}

namespace {

// Moves value and b to the next clear flag at or after b; false (value moved
// past the window) when there is none.
bool MoveToClearFlag(const std::bitset<kSieveWindow>& flags, int& b, BigInteger& value) {
    int j = b;
    while (j < kSieveWindow && flags[static_cast<std::size_t>(j)]) ++j;
    value.AddUInt(static_cast<std::uint32_t>(2 * (j - b)));
    b = j;
    return j < kSieveWindow;
}

}  // namespace

void BigInteger::NextPrime() {
    // 2 is passed over as well: anything below 3 yields 3.
    if (Compare(BigInteger(3)) < 0) {
        SetInt(3);
        return;
    }
    magnitude_[0] |= 1;
    std::bitset<kSieveWindow> flags;
    for (;;) {
        flags.reset();
        int b = 0;
        bool windowLeft = false;
        for (std::uint16_t c : kOddPrimes) {
            const unsigned r = ModUInt16(c);
            // e is the distance to the next multiple of c. Candidates lie 2 apart, so an odd e is
            // raised by c: for value 15, c = 11 leaves 4, e = 7 becomes 18, and flag 9 stands for
            // 33.
            const unsigned e = (c - r) % c;
            for (unsigned j = static_cast<unsigned>(b) + (e + (e & 1 ? c : 0)) / 2;
                 j < static_cast<unsigned>(kSieveWindow); j += c) {
                flags.set(j);
            }
            // A remainder of 0 means the value is c itself, and so prime, or has c as a factor. In
            // the second case it moves on; the flags of earlier primes cover the whole window, so
            // the new value has none of them as a factor.
            if (r != 0) continue;
            if (EqualsUInt(c)) return;
            if (!MoveToClearFlag(flags, b, *this)) {
                windowLeft = true;
                break;
            }
        }
        // The value now stands just behind the window and becomes flag 0 of the next one, so no
        // candidate is skipped.
        if (windowLeft) continue;
        // Survivors have no factor among kOddPrimes and need the full test. A rejected one is
        // flagged so that the move leaves it.
        for (;;) {
            if (IsProbablePrime()) return;
            flags.set(static_cast<std::size_t>(b));
            if (!MoveToClearFlag(flags, b, *this)) break;
        }
    }
}

void BigInteger::RandomPrime(int n) {
    if (n < 1) n = 1;
    if (n > N - 1) n = N - 1;
    Clear();
    // The top byte is redrawn until nonzero, so the start has exactly n bytes. The prime may need
    // one more: for n = 1, a draw of 254 ends at 257.
    Randomize(n - 1, 0);
    while (magnitude_[n - 1] == 0) Randomize(n - 1, n - 1);
    NextPrime();
}

}  // namespace ws
