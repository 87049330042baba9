// XML documents in the web link's enciphered (mode 1) and scrambled (mode 2)
// text forms: the input as received, and the input put through the
// transform first so that the reader behind it sees the input's own text.
// The first byte chooses the mode.

#include <cstdint>
#include <string>

#include "ws/foundation/LegacyWebLinkCipher.h"
#include "ws/foundation/XML.h"

namespace {

// Keys are made at start-up, as a running link makes them.
const ws::LegacyWebLinkCipher& OurKeys() {
    static const ws::LegacyWebLinkCipher keys = [] {
        ws::LegacyWebLinkCipher k;
        k.GenerateKeys();
        return k;
    }();
    return keys;
}

void ParseAndWrite(std::uint8_t mode, const std::string& bytes) {
    ws::XML xml;
    xml.SetMode(mode);
    auto peer = std::make_unique<ws::LegacyWebLinkCipher>();
    peer->SetKeyBlock(OurKeys().GetKeyBlock().data());
    xml.SetCiphers(std::move(peer), OurKeys().Clone());
    if (xml.Parse(bytes.data(), static_cast<long>(bytes.size()))) xml.Serialise();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t mode = (data[0] & 1) ? ws::XML::kScrambled : ws::XML::kEnciphered;
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    ParseAndWrite(mode, body);
    ws::LegacyWebLinkCipher peer;
    peer.SetKeyBlock(OurKeys().GetKeyBlock().data());
    std::string transformed;
    bool ok = mode == ws::XML::kEnciphered ? peer.Encrypt(body, transformed) : peer.Scramble(body, transformed);
    if (ok) ParseAndWrite(mode, transformed);
    return 0;
}
