#pragma once
// The web link's legacy key set: textbook RSA over two 12-byte primes and a
// 16-bit XOR scramble. It keeps nothing secret: the moduli are small enough
// to factor and the scramble word is printed in every key block. It exists
// so that XML documents and messages in the enciphered (1) and scrambled (2)
// text modes stay readable by the peers and files that use them. Nothing
// may rely on it for secrecy: passwords, keys and patient data travel over
// TLS and are stored hashed or in 0600 files, never protected by this.
//
// Keys come from libsodium's random source; no key pair is built in. The
// default scramble word is a setting shared by writer and reader of
// scrambled files.

#include "ws/foundation/BigInteger.h"
#include "ws/foundation/XMLCipher.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ws {

class LegacyWebLinkCipher final : public XMLCipher {
public:
    static constexpr std::size_t kKeyBlockSize = 52;
    // Plain bytes per enciphered block, and the block's size: a 22-byte
    // number is always below a modulus of two 12-byte primes.
    static constexpr std::size_t kPlainBlock = 22;
    static constexpr std::size_t kCipherBlock = 26;
    static constexpr std::size_t kKeyBlockTextLength = 2 * kKeyBlockSize;
    static constexpr std::size_t kExponentTextLength = 2 * kCipherBlock;
    static constexpr int kPrimeBytes = 12;
    using KeyBlock = std::array<std::uint8_t, kKeyBlockSize>;

    // No keys; the scramble word is the default setting.
    LegacyWebLinkCipher();

    void Assign(const LegacyWebLinkCipher& other) { *this = other; }
    std::unique_ptr<XMLCipher> Clone() const override;

    // A fresh key pair: the key block (modulus and encryption exponent) for
    // the peer, the decryption exponent kept here; the scramble word becomes
    // the modulus's two low bytes.
    void GenerateKeys() override;
    const KeyBlock& GetKeyBlock() const { return keyBlock_; }
    // A peer's key block: modulus and encryption exponent, the scramble word
    // from bytes 24 and 25. The stored key block itself is not changed.
    void SetKeyBlock(const std::uint8_t* block);
    // 104 hexadecimal digits become the key block and are loaded as above;
    // 52 become the decryption exponent. Each returns 0 when the text was
    // used; any other text (another length or a character that is not a
    // hexadecimal digit) changes nothing and returns its length.
    int SetKeyBlockText(std::string_view text);
    int SetPublicKeyText(std::string_view text);
    std::uint16_t ScrambleWord() const { return scrambleWord_; }

    // 22 plain bytes to 26 enciphered bytes per block; false without a
    // modulus or when a block does not fit 26 bytes.
    bool Encrypt(std::string_view text, std::string& out) override;
    // False for no bytes, a count that is not a multiple of 26, or no
    // modulus. The leading zero bytes of the last block are dropped, so a
    // text that holds zero bytes may not come back whole.
    bool Decrypt(std::string_view bytes, std::string& out) override;
    // Pairs of bytes y = w XOR (w + x) (16-bit, high byte first), an odd
    // last byte XORed with the word's low byte. False for an empty input.
    bool Scramble(std::string_view text, std::string& out) override;
    bool Unscramble(std::string_view bytes, std::string& out) override;

private:
    bool HasModulus() const { return !modulus_.IsZero(); }

    BigInteger decryptionExponent_;
    BigInteger encryptionExponent_;
    BigInteger modulus_;
    BigInteger primeP_;
    BigInteger primeQ_;
    KeyBlock keyBlock_{};
    std::uint16_t scrambleWord_;
};

// The scramble word of new key sets; files scrambled with one value read
// back only with the same value.
void SetDefaultScrambleWord(std::uint16_t word);
std::uint16_t DefaultScrambleWord();

}  // namespace ws
