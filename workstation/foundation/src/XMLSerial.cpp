// The XML document's text form, files, stream records and messages.

#include "ws/foundation/MessageChannel.h"
#include "ws/foundation/SettingsStream.h"
#include "ws/foundation/XML.h"

#include "platform/AtomicFile.h"
#include "XMLTextForm.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace ws {

// Plain mode and empty text pass through as success. Any other case needs a known mode and the
// cipher of the right direction, and text is replaced only after the cipher succeeded.
bool XML::Transform(std::string& text, bool writing) {
    if (mode_ == kPlain || text.empty()) return true;
    XMLCipher* keys = writing ? writeKeys_.get() : readKeys_.get();
    if (!keys || (mode_ != kEnciphered && mode_ != kScrambled)) return false;
    std::string out;
    bool ok = mode_ == kEnciphered
                  ? (writing ? keys->Encrypt(text, out) : keys->Decrypt(text, out))
                  : (writing ? keys->Scramble(text, out) : keys->Unscramble(text, out));
    if (!ok) return false;
    text = std::move(out);
    return true;
}

// The text buffer doubles from 2048 bytes until the text and its terminator
// fit; beyond 1 MiB the document cannot be written.
const std::string* XML::Serialise() {
    std::string out;
    xmltext::Write(root_, out);
    // Runs before the size check, because the limit applies to the text in its final form.
    if (!Transform(out, true)) return nullptr;
    // A text of 5000 bytes takes the capacity from 2048 over 4096 to 8192. It stays there for
    // later calls, Receive included.
    while (out.size() + 1 > capacity_) {
        if (capacity_ >= kMaxText) return nullptr;
        capacity_ *= 2;
    }
    text_ = std::move(out);
    // The result points to a member that the next call overwrites.
    return &text_;
}

// No document writes more than kMaxText bytes, so a longer text is refused
// before anything is copied or parsed.
bool XML::Parse(const char* text, long length, bool stripComments) {
    // Clearing comes first, so a refused text leaves an empty document rather than the old one.
    Clear();
    if (!text) return false;
    // Looking one byte past the limit is enough to recognise an overlong text without scanning it
    // all.
    std::size_t n = length < 0 ? strnlen(text, kMaxText + 1) : static_cast<std::size_t>(length);
    if (n > kMaxText) return false;
    std::string body(text, n);
    if (!Transform(body, false)) return false;
    // Comments can be found only once the text has been turned back to plain form.
    if (stripComments) xmltext::StripComments(body);
    if (xmltext::Parse(body, root_) > 0) return true;
    // Drops nodes that a failed parse may have added.
    Clear();
    return false;
}

std::string XML::ToHex() {
    const std::string* text = Serialise();
    if (!text || text->empty()) return {};
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text->size() * 2);
    for (char ch : *text) {
        auto b = static_cast<unsigned char>(ch);
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

bool XML::ParseHex(const char* text) {
    Clear();
    if (!text) return false;
    std::string bytes;
    std::size_t n = strnlen(text, 2 * kMaxText + 1);
    // Each byte takes two digits, hence twice the limit and no odd length.
    if (n % 2 != 0 || n > 2 * kMaxText) return false;
    bytes.reserve(n / 2);
    for (std::size_t i = 0; i < n; i += 2) {
        char pair[3] = {text[i], text[i + 1], 0};
        char* end = nullptr;
        long v = std::strtol(pair, &end, 16);
        // Refuses a pair that strtol did not use up: for "4g" it stops after the 4.
        if (end != pair + 2) return false;
        bytes.push_back(static_cast<char>(v));
    }
    return Parse(bytes.data(), static_cast<long>(bytes.size()));
}

// A file that can't be opened or is too large leaves the present tree alone; one that fails to
// parse leaves it empty.
bool XML::ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size == 0) {
        Clear();
        return true;
    }
    // Nothing larger can have been written by a document.
    if (size < 0 || static_cast<std::size_t>(size) > kMaxText) return false;
    std::string data(static_cast<std::size_t>(size), '\0');
    if (!in.read(data.data(), size)) return false;
    return Parse(data.data(), static_cast<long>(data.size()));
}

bool XML::WriteFile(const std::filesystem::path& path) {
    const std::string* text = Serialise();
    // If no text can be made, the && stops before the file is touched.
    return text && platform::WriteFileAtomically(path, *text);
}

bool XML::SerializeFile(const std::filesystem::path& path, bool load, bool scrambled) {
    std::uint8_t saved = mode_;
    // Files are written plain or scrambled whatever the document's own mode, which is put back
    // afterwards.
    mode_ = scrambled ? kScrambled : kPlain;
    bool ok = load ? ReadFile(path) : WriteFile(path);
    mode_ = saved;
    // An enciphered document gets new keys after each file call, even a failed one.
    if (saved == kEnciphered) {
        if (writeKeys_) writeKeys_->GenerateKeys();
        if (readKeys_) readKeys_->GenerateKeys();
    }
    return ok;
}

bool XML::SerializeStream(std::FILE* stream, bool load) {
    if (!load) {
        const std::string* text = Serialise();
        if (!text || !stream) return false;
        std::string copy = *text;
        return SerializeText(stream, copy, false, false);
    }
    // Loading without a stream gives an empty document and success, while writing without one
    // fails.
    if (!stream) {
        Clear();
        return true;
    }
    std::uint8_t tag = 0;
    std::size_t count = 0;
    // The announced size is checked before the record is read, so an oversized one is refused with
    // the tree unchanged.
    if (!PeekTextRecord(stream, tag, count) || count > kMaxText) return false;
    std::string text;
    if (!SerializeText(stream, text, true, false, kMaxText)) return false;
    // Text that does not parse still returns true with an empty document, since the record itself
    // has been read.
    if (text.empty() || !Parse(text.data(), static_cast<long>(text.size()))) Clear();
    return true;
}

bool XML::Send(MessageChannel& channel) {
    const std::string* text = Serialise();
    if (!text || text->empty()) return false;
    return channel.SendMessage(text->data(), text->size());
}

// The receive buffer is the text buffer at its present capacity: a message of
// capacity bytes or more is refused.
bool XML::Receive(MessageChannel& channel) {
    std::vector<char> buffer(capacity_);
    long n = channel.ReceiveMessage(buffer.data(), capacity_ - 1);
    // Nothing received leaves the document as it was, because Parse and its Clear are not reached.
    if (n <= 0 || static_cast<std::size_t>(n) >= capacity_) return false;
    return Parse(buffer.data(), n);
}

}  // namespace ws
