// Hexadecimal texts of the web link's keys: a number of any length, a key
// block text (the first 104 characters) and an exponent text (the next 52),
// then a message enciphered and deciphered with what they make.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "ws/foundation/BigInteger.h"
#include "ws/foundation/LegacyWebLinkCipher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ws::BigInteger number;
    number.SetHex(text);
    std::uint8_t bytes[ws::BigInteger::kBytes + 1];
    number.GetBytes(bytes, sizeof bytes);
    number.GetBytes(bytes, 26);

    ws::LegacyWebLinkCipher keys;
    keys.SetKeyBlockText(text.substr(0, 104));
    keys.SetPublicKeyText(text.substr(std::min<std::size_t>(104, size), 52));
    std::string enciphered, back;
    if (keys.Encrypt("<Login=\"user\">", enciphered)) keys.Decrypt(enciphered, back);
    keys.Decrypt(text.substr(0, size - size % 26), back);
    return 0;
}
