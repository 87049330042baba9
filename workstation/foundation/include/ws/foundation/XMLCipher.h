#pragma once
// What an XML document needs of a key set for its enciphered (mode 1) and
// scrambled (mode 2) text forms. The legacy web-link cipher implements it
// (LegacyWebLinkCipher.h); a document without key sets refuses both modes.

#include <memory>
#include <string>
#include <string_view>

namespace ws {

class XMLCipher {
public:
    virtual ~XMLCipher() = default;
    virtual std::unique_ptr<XMLCipher> Clone() const = 0;
    // Fresh keys, made after every enciphered file exchange.
    virtual void GenerateKeys() = 0;
    // Each returns false (and leaves `out` unspecified) when it cannot
    // transform the input.
    virtual bool Encrypt(std::string_view text, std::string& out) = 0;
    virtual bool Decrypt(std::string_view bytes, std::string& out) = 0;
    virtual bool Scramble(std::string_view text, std::string& out) = 0;
    virtual bool Unscramble(std::string_view bytes, std::string& out) = 0;
};

}  // namespace ws
