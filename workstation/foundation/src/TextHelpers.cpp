/*
 * Small text tools: wildcard and hex filters, a seeded base-36 digest, and code page conversion
 * through iconv. The digest seed is shared by the process and read once per digest, so equal texts
 * give equal digests only while it stays the same. A conversion replaces the text even when
 * characters were lost and reports the loss by returning false.
 */
#include "ws/foundation/TextHelpers.h"

#include <iconv.h>
#include <langinfo.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <strings.h>
#include <vector>

namespace ws {
namespace {

// Seed of the digest until the deployment sets its own.
constexpr int kDefaultDigestSeed = 17;
std::atomic<int> g_digestSeed{kDefaultDigestSeed};

// Code page of the study records' Cyrillic character set (ISO_IR 144).
constexpr const char* kCyrillicCodePage = "ISO-8859-5";
// Target when the program runs in the plain C locale.
constexpr const char* kFallbackCodePage = "CP1251";

// Digits give 0 to 9 and letters of either case 10 to 35; -1 tells DigestText to skip the
// character.
int DigestValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    int lower = std::tolower(static_cast<unsigned char>(c));
    if (lower >= 'a' && lower <= 'z') return lower - 'a' + 10;
    return -1;
}

class Converter {
public:
    // Takes the source first, whereas iconv_open wants the target first.
    Converter(const char* from, const char* to)
        : cd_(iconv_open(to, from)), fromUtf8_(strcasecmp(from, "UTF-8") == 0) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    bool Run(const std::string& in, std::string& out);

private:
    iconv_t cd_;
    bool fromUtf8_;  // an unmappable character may span several bytes
};

bool Converter::Run(const std::string& in, std::string& out) {
    bool all = true;
    std::vector<char> buffer(in.size() * 4 + 16);
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    while (srcLeft > 0) {
        char* dst = buffer.data();
        std::size_t dstLeft = buffer.size();
        std::size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
        // Whatever was converted is kept before the result is looked at, because iconv can produce
        // output and still stop with an error.
        out.append(buffer.data(), buffer.size() - dstLeft);
        if (r != static_cast<std::size_t>(-1)) {
            if (r > 0) all = false;  // replaced irreversibly by iconv itself
            continue;
        }
        // Only the buffer was full; it has just been emptied, so the rest of the input can go on.
        if (errno == E2BIG) continue;
        // Unmappable or invalid: a blank in its place, then go on.
        out.push_back(' ');
        // At least one byte is skipped, so the loop always advances. In UTF-8 the continuation
        // bytes go too: an unmappable euro sign, E2 82 AC, leaves one blank instead of three.
        do {
            ++src;
            --srcLeft;
        } while (fromUtf8_ && srcLeft > 0 && (static_cast<unsigned char>(*src) & 0xC0) == 0x80);
        all = false;
    }
    return all;
}

}  // namespace

// "A*" gives true, while "*?", blanks, an empty text and null give false.
bool HasNonWildcard(const char* text) {
    if (!text) return false;
    for (; *text; ++text) {
        if (!std::strchr(" *?\\", *text)) return true;
    }
    return false;
}

void KeepHexDigits(std::string& text) {
    std::erase_if(text, [](char c) { return !std::isxdigit(static_cast<unsigned char>(c)); });
}

int FindChar(const char* text, char c) {
    if (!text) return -1;
    const char* p = std::strchr(text, c);
    // strchr also finds the terminating zero, so a search for the zero character is turned into -1
    // here.
    return p && c ? static_cast<int>(p - text) : -1;
}

// A NaN on either side compares as equal.
int CompareDoubles(const double* a, const double* b) {
    return *a < *b ? -1 : (*a > *b ? 1 : 0);
}

// Works from the last character to the first, so a short maxLength covers the end of the data.
// With seed 17, "12" first gives (17 + 2) % 36 = 19, written 'j', and m becomes 36 % 36 = 0; then
// 1 gives '1', so the result is "j1". "1-2" gives the same.
std::string DigestText(std::string_view data, std::size_t maxLength) {
    std::string out;
    int m = g_digestSeed;
    for (auto it = data.rbegin(); it != data.rend() && out.size() < maxLength; ++it) {
        int v = DigestValue(*it);
        if (v < 0) continue;
        int d = (m + v) % 36;
        out.push_back(static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10));
        m = (v + 2 * m) % 36;
    }
    return out.empty() ? "0" : out;
}

bool SetDigestSeed(int seed) {
    if (seed < 0 || seed > 35) return false;
    g_digestSeed = seed;
    return true;
}

int DigestSeed() { return g_digestSeed; }

bool ConvertCodePage(std::string& text, const char* from, const char* to) {
    Converter converter(from, to);
    // An unsupported pair of code pages leaves the text as it was, unlike a lossy conversion,
    // though both return false.
    if (!converter.ok()) return false;
    std::string out;
    bool all = converter.Run(text, out);
    text = std::move(out);
    return all;
}

bool CyrillicToAnsi(std::string& text, int flag) {
    if (flag != 1) return false;
    const char* codeset = nl_langinfo(CODESET);
    // This is the name glibc reports for the character set of the plain C locale.
    bool plainC = !codeset || !*codeset || std::strcmp(codeset, "ANSI_X3.4-1968") == 0;
    return ConvertCodePage(text, kCyrillicCodePage, plainC ? kFallbackCodePage : codeset);
}

}  // namespace ws
