/*
 * Reads and writes small tagged records on a C stdio stream, one function per kind serving both
 * directions through its load flag. A load that meets the wrong tag, a short read or a too long
 * text puts the stream back at the record's start and leaves the caller's value alone, so another
 * kind can be tried at the same place. Text travels as tag, decimal count, tag and body, and the
 * body may be scrambled with a key that depends on all characters before it. The scramble seed is
 * shared by the whole process, and text decodes correctly only with the seed it was encoded with.
 */
#include "ws/foundation/SettingsStream.h"

#include <atomic>
#include <cstring>

namespace ws {
namespace {

// Seed of the running-sum scramble; deployments that must read old files set
// the value those files were written with.
constexpr std::uint8_t kDefaultScrambleSeed = 0xA7;
// Encode and Decode each take the seed once at their start, so a change made meanwhile affects
// only later texts.
std::atomic<std::uint8_t> g_scrambleSeed{kDefaultScrambleSeed};

// Header digits of a text record: enough for any count a load accepts.
constexpr int kMaxCountDigits = 10;

// Remembers where a record begins. Fail returns false so that a reader can rewind and report
// failure in one return statement. If ftell gave -1, as on a pipe, no rewind is attempted.
class RecordStart {
public:
    explicit RecordStart(std::FILE* stream) : stream_(stream), pos_(std::ftell(stream)) {}
    bool Fail() const {
        if (pos_ >= 0) std::fseek(stream_, pos_, SEEK_SET);
        return false;
    }
    void Restore() const { Fail(); }

private:
    std::FILE* stream_;
    long pos_;
};

bool WriteBytes(std::FILE* stream, const void* data, std::size_t n) {
    return n == 0 || std::fwrite(data, 1, n, stream) == n;
}

bool ReadBytes(std::FILE* stream, void* data, std::size_t n) {
    return n == 0 || std::fread(data, 1, n, stream) == n;
}

// The value's bytes are stored as they lie in memory, so a file suits only machines with the same
// byte order and type sizes.
template <typename V>
bool SerializeValue(std::FILE* stream, std::uint8_t tag, V& value, bool load) {
    if (!stream) return false;
    if (!load) {
        return std::fputc(tag, stream) != EOF && WriteBytes(stream, &value, sizeof value);
    }
    RecordStart start(stream);
    int c = std::fgetc(stream);
    // End of file is negative and matches no tag, so it takes the same path as a foreign record.
    if (c != tag) return start.Fail();
    // Reading into a local keeps a partial read out of the caller's value.
    V read{};
    if (!ReadBytes(stream, &read, sizeof read)) return start.Fail();
    value = read;
    return true;
}

// The result lies between 3 and 253 and is never zero, which the zero-free form relies on. For s =
// 167 the square is 27889, the remainder 28 and the key 31.
std::uint8_t KeyByte(std::uint8_t s) {
    return static_cast<std::uint8_t>((static_cast<unsigned>(s) * s) % 251 + 3);
}

// The stream form allows zero bytes; the memory form (zeroFree) writes the
// key byte itself where the difference would be zero.
std::string Encode(std::string_view text, bool zeroFree) {
    std::string out;
    out.reserve(text.size() + 1);
    // Computed modulo 256: an empty text gives 1, three characters give 20, and 175 characters
    // give 0.
    auto lead = static_cast<std::uint8_t>(1 - 79 * static_cast<unsigned>(text.size()));
    // The leading byte is ignored when decoding; keep the memory form free of
    // zero bytes for the lengths where the formula gives 0.
    if (zeroFree && lead == 0) lead = 0xFF;
    out.push_back(static_cast<char>(lead));
    std::uint8_t s = ScrambleSeed();
    for (char ch : text) {
        auto c = static_cast<std::uint8_t>(ch);
        std::uint8_t k = KeyByte(s);
        auto d = static_cast<std::uint8_t>(k - c);
        // A difference equal to k otherwise arises only from a zero character, so this mark is
        // unambiguous as long as the text holds no zero bytes.
        if (zeroFree && d == 0) d = k;
        out.push_back(static_cast<char>(d));
        // The sum grows by the plain character, which Decode recovers before it needs the next
        // key. With s = 167, 'A' (65) is written as 31 - 65 = 222 modulo 256, and s becomes 232.
        s = static_cast<std::uint8_t>(s + c);
    }
    return out;
}

std::string Decode(std::string_view bytes, bool zeroFree) {
    std::string out;
    if (bytes.empty()) return out;
    out.reserve(bytes.size() - 1);
    std::uint8_t s = ScrambleSeed();
    for (std::size_t i = 1; i < bytes.size(); ++i) {
        auto b = static_cast<std::uint8_t>(bytes[i]);
        std::uint8_t k = KeyByte(s);
        auto c = (zeroFree && b == k) ? k : static_cast<std::uint8_t>(k - b);
        out.push_back(static_cast<char>(c));
        s = static_cast<std::uint8_t>(s + c);
    }
    return out;
}

// Leaves the stream at the first body byte and sets the outputs only on success. It doesn't rewind
// by itself; the callers hold a RecordStart for that.
bool ReadTextHeader(std::FILE* stream, std::uint8_t& tag, std::size_t& count) {
    int lead = std::fgetc(stream);
    if (lead != kTagPlainText && lead != kTagScrambledText) return false;
    std::size_t n = 0;
    int digits = 0;
    int c = std::fgetc(stream);
    for (; c >= '0' && c <= '9'; c = std::fgetc(stream)) {
        if (++digits > kMaxCountDigits) return false;
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    if (digits == 0 || c != lead) return false;
    tag = static_cast<std::uint8_t>(lead);
    count = n;
    return true;
}

bool WriteText(std::FILE* stream, const std::string& text, bool scrambled) {
    std::uint8_t tag = scrambled ? kTagScrambledText : kTagPlainText;
    std::string body = scrambled ? Encode(text, false) : text;
    // The count is that of the stored body, so a scrambled "abc" is announced as 4 because of its
    // leading byte.
    return std::fprintf(stream, "%c%zu%c", tag, body.size(), tag) > 0 &&
           WriteBytes(stream, body.data(), body.size());
}

bool ReadText(std::FILE* stream, std::string& text, std::size_t maxLength) {
    RecordStart start(stream);
    std::uint8_t tag = 0;
    std::size_t count = 0;
    if (!ReadTextHeader(stream, tag, count)) return start.Fail();
    if (count == 0) {
        text.clear();
        return true;
    }
    // The zero count was dealt with above, so the subtraction can't wrap. The limit applies to the
    // decoded length and is checked before the body is allocated.
    std::size_t chars = tag == kTagScrambledText ? count - 1 : count;
    if (chars > maxLength) return start.Fail();
    std::string body(count, '\0');
    if (!ReadBytes(stream, body.data(), count)) return start.Fail();
    text = tag == kTagScrambledText ? Decode(body, false) : std::move(body);
    return true;
}

}  // namespace

bool SerializeDouble(std::FILE* stream, double& value, bool load) {
    return SerializeValue(stream, kTagDouble, value, load);
}

bool SerializeLong(std::FILE* stream, std::int32_t& value, bool load) {
    return SerializeValue(stream, kTagLong, value, load);
}

// Travels as a long record of 0 or 1; on loading, any number other than 1 becomes false.
bool SerializeBool(std::FILE* stream, bool& value, bool load) {
    std::int32_t v = value ? 1 : 0;
    if (!SerializeValue(stream, kTagLong, v, load)) return false;
    if (load) value = (v == 1);
    return true;
}

bool SerializeChar(std::FILE* stream, std::uint8_t& value, bool load) {
    return SerializeValue(stream, kTagChar, value, load);
}

bool SerializeInt(std::FILE* stream, std::int32_t& value, bool load) {
    return SerializeValue(stream, kTagInt, value, load);
}

bool SerializeUnsigned(std::FILE* stream, std::uint32_t& value, bool load) {
    return SerializeValue(stream, kTagUnsigned, value, load);
}

bool SerializeText(std::FILE* stream, std::string& text, bool load, bool scrambled,
                   std::size_t maxLength) {
    if (!stream) return false;
    // The scrambled flag matters only for writing, since a loaded record's own tag tells how its
    // body is stored.
    return load ? ReadText(stream, text, maxLength) : WriteText(stream, text, scrambled);
}

// Rewinds on success as well, so a following SerializeText meets the same record. The count is the
// stored one, including the leading byte of a scrambled body, and no length limit is applied.
bool PeekTextRecord(std::FILE* stream, std::uint8_t& tag, std::size_t& count) {
    if (!stream) return false;
    RecordStart start(stream);
    bool ok = ReadTextHeader(stream, tag, count);
    start.Restore();
    return ok;
}

std::string ScrambleText(std::string_view text, bool encode) {
    return encode ? Encode(text, true) : Decode(text, true);
}

void SetScrambleSeed(std::uint8_t seed) { g_scrambleSeed = seed; }

std::uint8_t ScrambleSeed() { return g_scrambleSeed; }

}  // namespace ws
