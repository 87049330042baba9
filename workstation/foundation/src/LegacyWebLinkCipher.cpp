/*
 * Encrypts text in blocks by modular exponentiation with a key pair in the RSA manner, and offers
 * a lighter scrambling with a 16-bit word. GenerateKeys makes all the numbers itself; otherwise
 * SetKeyBlock or SetKeyBlockText supplies the modulus, the encryption exponent and the scramble
 * word, and SetPublicKeyText the decryption exponent. Encrypt and Decrypt need a modulus first,
 * and Decrypt also its exponent. Scramble and Unscramble work without keys, from the word given at
 * construction.
 */
#include "ws/foundation/LegacyWebLinkCipher.h"

#include <algorithm>
#include <atomic>

namespace ws {
namespace {

// Scramble word of key sets that have neither generated nor loaded keys;
// deployments that must read files scrambled elsewhere set that value.
constexpr std::uint16_t kDefaultScrambleWord = 0x6B2D;
// Read when a cipher is constructed, so a change reaches newly constructed objects and not
// existing ones.
std::atomic<std::uint16_t> g_defaultScrambleWord{kDefaultScrambleWord};

constexpr int kBlock = static_cast<int>(LegacyWebLinkCipher::kCipherBlock);

bool IsHexText(std::string_view text) {
    for (char c : text) {
        bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit) return false;
    }
    return true;
}

std::uint16_t WordAt(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

// The inverse of e modulo t by the extended Euclidean algorithm, made
// positive by adding t when it is not zero.
BigInteger InverseModulo(const BigInteger& e, const BigInteger& t) {
    BigInteger r0 = t, r1 = e;
    BigInteger u0(0), u1(1);
    // Each round keeps r0 equal to u0 * e modulo t, so u0 is the inverse once r0 reaches 1, which
    // needs e and t coprime. For e = 3 and t = 10, u0 ends at -3 and becomes 7; 3 * 7 = 21 leaves
    // 1.
    while (!r1.IsZero()) {
        BigInteger q = r0 / r1;
        BigInteger r2 = r0 - q * r1;
        BigInteger u2 = u0 - q * u1;
        r0 = r1;
        r1 = r2;
        u0 = u1;
        u1 = u2;
    }
    if (!u0.IsZero()) u0.Add(t);
    return u0;
}

}  // namespace

void SetDefaultScrambleWord(std::uint16_t word) { g_defaultScrambleWord = word; }

std::uint16_t DefaultScrambleWord() { return g_defaultScrambleWord; }

LegacyWebLinkCipher::LegacyWebLinkCipher() : scrambleWord_(DefaultScrambleWord()) {}

std::unique_ptr<XMLCipher> LegacyWebLinkCipher::Clone() const {
    return std::make_unique<LegacyWebLinkCipher>(*this);
}

void LegacyWebLinkCipher::GenerateKeys() {
    primeP_.RandomPrime(kPrimeBytes);
    primeQ_.RandomPrime(kPrimeBytes);
    modulus_ = primeP_ * primeQ_;
    const BigInteger one(1);
    const BigInteger totient = (primeQ_ - one) * (primeP_ - one);
    const BigInteger& larger = primeP_.Compare(primeQ_) > 0 ? primeP_ : primeQ_;
    const BigInteger top = modulus_ - one;
    // A decryption exponent that shares a factor with the totient has no inverse, so draws are
    // repeated until one is coprime.
    do {
        decryptionExponent_.RandomInRange(larger, top);
    } while (!decryptionExponent_.IsCoprime(totient));
    encryptionExponent_ = InverseModulo(decryptionExponent_, totient);
    modulus_.GetBytes(keyBlock_.data(), kBlock);
    encryptionExponent_.GetBytes(keyBlock_.data() + kBlock, kBlock);
    // Bytes 24 and 25, high byte first, must be the same ones SetKeyBlock uses, or text scrambled
    // before a reload couldn't be unscrambled after it.
    scrambleWord_ = WordAt(keyBlock_.data() + 24);
}

void LegacyWebLinkCipher::SetKeyBlock(const std::uint8_t* block) {
    if (!block) return;
    modulus_.SetBytes(block, kBlock, false);
    encryptionExponent_.SetBytes(block + kBlock, kBlock, false);
    scrambleWord_ = WordAt(block + 24);
}

int LegacyWebLinkCipher::SetKeyBlockText(std::string_view text) {
    // A refused text leaves the keys untouched, and a non-zero result is its length.
    if (text.size() != kKeyBlockTextLength || !IsHexText(text)) {
        return static_cast<int>(text.size());
    }
    BigInteger pair;
    for (std::size_t i = 0; i < kKeyBlockSize; ++i) {
        pair.SetHex(text.substr(2 * i, 2));
        keyBlock_[i] = pair.Byte(0);
    }
    SetKeyBlock(keyBlock_.data());
    return 0;
}

int LegacyWebLinkCipher::SetPublicKeyText(std::string_view text) {
    if (text.size() != kExponentTextLength || !IsHexText(text)) {
        return static_cast<int>(text.size());
    }
    decryptionExponent_.SetHex(text);
    return 0;
}

bool LegacyWebLinkCipher::Encrypt(std::string_view text, std::string& out) {
    out.clear();
    if (!HasModulus()) return false;
    // Rounded up, so the last chunk may be shorter than kPlainBlock; empty text gives no blocks
    // and succeeds with empty output.
    const std::size_t blocks = (text.size() + kPlainBlock - 1) / kPlainBlock;
    out.resize(blocks * kCipherBlock);
    for (std::size_t k = 0; k < blocks; ++k) {
        const std::size_t n = std::min(kPlainBlock, text.size() - k * kPlainBlock);
        BigInteger m;
        m.SetBytes(reinterpret_cast<const std::uint8_t*>(text.data() + k * kPlainBlock),
                   static_cast<int>(n), false);
        m.ModPow(encryptionExponent_, modulus_);
        auto* block = reinterpret_cast<std::uint8_t*>(out.data() + k * kCipherBlock);
        if (!m.GetBytes(block, kBlock)) return false;
    }
    return true;
}

bool LegacyWebLinkCipher::Decrypt(std::string_view bytes, std::string& out) {
    out.clear();
    if (bytes.empty() || bytes.size() % kCipherBlock != 0 || !HasModulus()) return false;
    const std::size_t blocks = bytes.size() / kCipherBlock;
    out.reserve(blocks * kPlainBlock + 2);
    std::uint8_t plain[kCipherBlock];
    for (std::size_t k = 0; k < blocks; ++k) {
        BigInteger c;
        c.SetBytes(reinterpret_cast<const std::uint8_t*>(bytes.data() + k * kCipherBlock), kBlock,
                   false);
        c.ModPow(decryptionExponent_, modulus_);
        if (!c.GetBytes(plain, kBlock)) return false;
        std::size_t from = kCipherBlock - kPlainBlock;
        // Blocks before the last held a full chunk and keep their leading zeros. The last may have
        // been short, and as a number it was padded with zeros in front, so those are skipped.
        if (k + 1 == blocks) {
            from = 1;
            while (from < kCipherBlock && plain[from] == 0) ++from;
        }
        out.append(reinterpret_cast<const char*>(plain + from), kCipherBlock - from);
    }
    return true;
}

bool LegacyWebLinkCipher::Scramble(std::string_view text, std::string& out) {
    out.clear();
    if (text.empty()) return false;
    out.resize(text.size());
    const unsigned w = scrambleWord_;
    std::size_t i = 0;
    for (; i + 1 < text.size(); i += 2) {
        unsigned x = (static_cast<unsigned char>(text[i]) << 8) | static_cast<unsigned char>(text[i + 1]);
        // Adds w, then applies exclusive or with it, in 16 bits. With w = 0x0102 the pair 0x4142
        // becomes 0x4244 and then 0x4346; Unscramble undoes the two in reverse order.
        unsigned y = (w ^ ((w + x) & 0xFFFF)) & 0xFFFF;
        out[i] = static_cast<char>(y >> 8);
        out[i + 1] = static_cast<char>(y & 0xFF);
    }
    if (i < text.size()) out[i] = static_cast<char>(text[i] ^ static_cast<char>(w & 0xFF));
    return true;
}

bool LegacyWebLinkCipher::Unscramble(std::string_view bytes, std::string& out) {
    out.clear();
    if (bytes.empty()) return false;
    out.resize(bytes.size());
    const unsigned w = scrambleWord_;
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        unsigned y = (static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1]);
        unsigned x = ((y ^ w) - w) & 0xFFFF;
        out[i] = static_cast<char>(x >> 8);
        out[i + 1] = static_cast<char>(x & 0xFF);
    }
    // An odd last byte is combined with the low byte of w by exclusive or, which is its own
    // inverse, so both directions share this step.
    if (i < bytes.size()) out[i] = static_cast<char>(bytes[i] ^ static_cast<char>(w & 0xFF));
    return true;
}

}  // namespace ws
