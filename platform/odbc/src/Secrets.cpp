/*
 * Masks passwords in text, and quotes or collects values of connection strings. One scan finds the
 * range of each value behind a secret key: ScrubSecrets masks these ranges and then the secrets
 * its caller lists, while ConnectionSecrets gathers the values in a form that can serve as that
 * list. Scanning, unquoting and quoting share one brace rule, so they must change together.
 */
#include "platform/odbc/Secrets.h"

#include <algorithm>
#include <cctype>

namespace platform::odbc {

namespace {

// Connection-string keys whose values are secrets.
constexpr std::string_view kSecretKeys[] = {"PWD=", "Password="};
constexpr std::string_view kMask = "****";

// `at` must not exceed text.size(), or the unsigned subtraction wraps and the length check passes.
bool StartsWithNoCase(std::string_view text, size_t at, std::string_view prefix) {
    if (text.size() - at < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// End of the value that starts at `at`: a {braced} value ends after its
// closing brace ("}}" stands for one brace), a plain one before ';'.
size_t ValueEnd(std::string_view text, size_t at) {
    if (at < text.size() && text[at] == '{') {
        size_t i = at + 1;
        while (i < text.size()) {
            if (text[i] == '}') {
                // Skips both braces of a pair: in "{a}}b}" the scan jumps from 2 to 4 and the
                // value ends at 6.
                if (i + 1 < text.size() && text[i + 1] == '}') { i += 2; continue; }
                return i + 1;
            }
            ++i;
        }
        // Without a closing brace the value is the whole rest of the text.
        return text.size();
    }
    size_t end = text.find(';', at);
    return end == std::string_view::npos ? text.size() : end;
}

std::string UnquoteValue(std::string_view value) {
    if (value.size() < 2 || value.front() != '{' || value.back() != '}')
        return std::string(value);
    std::string out;
    for (size_t i = 1; i + 1 < value.size(); ++i) {
        out += value[i];
        if (value[i] == '}' && value[i + 1] == '}')
            ++i;
    }
    return out;
}

// Tries every position, also inside a value already reported, so ranges can overlap: "PWD=aPWD=b"
// gives 4 to 10, then 9 to 10.
template <typename Fn>
void ForEachSecretValue(std::string_view text, Fn fn) {
    for (size_t i = 0; i < text.size(); ++i)
        for (std::string_view key : kSecretKeys)
            if (StartsWithNoCase(text, i, key)) {
                size_t start = i + key.size();
                fn(start, ValueEnd(text, start));
            }
}

void ReplaceAll(std::string& text, const std::string& secret) {
    // An empty string is found at every position, so the loop below would insert masks without
    // end.
    if (secret.empty())
        return;
    // The search resumes behind the mask, so a secret such as "*" is not found again in its own
    // replacement.
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kMask.size()))
        text.replace(at, secret.size(), kMask);
}

} // namespace

std::string ScrubSecrets(std::string_view text, const std::vector<std::string>& secrets) {
    std::string out;
    size_t copied = 0;
    ForEachSecretValue(text, [&](size_t start, size_t end) {
        // This key lies within a value already masked.
        if (start < copied)
            return;
        out.append(text.substr(copied, start - copied));
        out.append(kMask);
        copied = end;
    });
    out.append(text.substr(std::min(copied, text.size())));
    // Longest first, so that a secret holding another is masked whole.
    std::vector<std::string> sorted = secrets;
    std::sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.size() > b.size(); });
    for (const std::string& secret : sorted)
        ReplaceAll(out, secret);
    return out;
}

// "a;b}" becomes "{a;b}}}": only closing braces are doubled, as ValueEnd expects.
std::string QuoteConnectionValue(std::string_view value) {
    bool needs = value.find_first_of(";{}=") != std::string_view::npos ||
                 (!value.empty() && (std::isspace(static_cast<unsigned char>(value.front())) ||
                                     std::isspace(static_cast<unsigned char>(value.back()))));
    if (!needs)
        return std::string(value);
    std::string out = "{";
    for (char c : value) {
        out += c;
        if (c == '}')
            out += '}';
    }
    return out + "}";
}

std::vector<std::string> ConnectionSecrets(std::string_view connectionString) {
    std::vector<std::string> secrets;
    ForEachSecretValue(connectionString, [&](size_t start, size_t end) {
        std::string_view raw = connectionString.substr(start, end - start);
        if (!raw.empty()) {
            // Keeps the quoted and the plain form, since a text may show either: "{a;b}" also
            // yields "a;b".
            secrets.emplace_back(raw);
            std::string plain = UnquoteValue(raw);
            if (plain != raw && !plain.empty())
                secrets.push_back(plain);
        }
    });
    return secrets;
}

} // namespace platform::odbc
