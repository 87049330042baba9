/*
 * Finds named values in a string written as &name=value, <name=value> or <name>value<. SetTags
 * notes the text and the names, the first GetTag triggers Parse, which locates all values in one
 * pass, and each GetTag copies its value into a shared scratch buffer. Text and names are held as
 * pointers, so they must stay alive and unchanged while the parser is used.
 */
#include "ws/foundation/TaggedStringParser.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace ws {
namespace {

struct FormRule {
    const char* detectPrefix;  // detection pattern: prefix, name, suffix
    const char* searchPrefix;  // search pattern: prefix, name, suffix
    const char* suffix;
    char terminator;
};
// Indexed by the form number, so the order must follow the form constants. The query form is
// searched without "&" because the first pair may lack it: in "a=1&b=2" detection counts only
// "&b=", yet both values are found.
constexpr FormRule kForms[] = {
    {"&", "", "=", '&'},
    {"<", "<", "=", '>'},
    {"<", "<", ">", '<'},
};

std::string Pattern(const char* prefix, const char* name, const char* suffix) {
    return std::string(prefix) + name + suffix;
}

}  // namespace

void TaggedStringParser::Reset() {
    form_ = kDetect;
    text_ = nullptr;
    parsed_ = false;
    scratch_.clear();
    names_.fill(nullptr);
    values_.fill(nullptr);
    // A length of -1 marks a name that wasn't found.
    lengths_.fill(-1);
}

void TaggedStringParser::SetTags(const char* text, std::initializer_list<const char*> names) {
    Reset();
    // At least two names are required; otherwise the parser stays empty and GetTag returns null.
    if (!text || names.size() < 2 || !names.begin()[0] || !names.begin()[1]) return;
    text_ = text;
    int slot = 0;
    for (const char* name : names) {
        if (!name || slot == kSetTagsNames) break;
        names_[static_cast<std::size_t>(slot++)] = name;
    }
}

int TaggedStringParser::NameCount() const {
    int n = 0;
    while (n < kSlots && names_[static_cast<std::size_t>(n)]) ++n;
    return n;
}

// The form with the most names found wins. A tie goes to the earlier form, so a text without any
// match counts as a query.
std::uint8_t TaggedStringParser::DetectForm(int count) const {
    std::uint8_t best = kQuery;
    int bestHits = -1;
    for (std::uint8_t form = kQuery; form <= kElements; ++form) {
        const FormRule& rule = kForms[form];
        int hits = 0;
        for (int i = 0; i < count; ++i) {
            std::string p = Pattern(rule.detectPrefix, names_[static_cast<std::size_t>(i)], rule.suffix);
            if (std::strstr(text_, p.c_str())) ++hits;
        }
        if (hits > bestHits) {
            best = form;
            bestHits = hits;
        }
    }
    return best;
}

void TaggedStringParser::Parse() {
    if (!text_ || parsed_) return;
    const int count = NameCount();
    if (count == 0) return;
    if (form_ >= kDetect) form_ = DetectForm(count);
    const FormRule& rule = kForms[form_];
    const std::string_view text(text_);
    std::size_t longest = 0;
    for (int i = 0; i < count; ++i) {
        const auto slot = static_cast<std::size_t>(i);
        std::string p = Pattern(rule.searchPrefix, names_[slot], rule.suffix);
        std::size_t at = text.find(p);
        if (at == std::string_view::npos) continue;
        std::size_t start = at + p.size();
        if (start < text.size() && text[start] == '"') ++start;
        std::size_t end = text.find(rule.terminator, start);
        // A blank also ends a query value. A failed find gives the largest size_t, so min picks
        // whichever end exists.
        if (form_ == kQuery) end = std::min(end, text.find(' ', start));
        if (end == std::string_view::npos) end = text.size();
        // Quotes around a value are dropped: in <a="12"> start moves from 3 to 4 and end from 7 to
        // 6, leaving 12.
        if (end > 0 && text[end - 1] == '"') --end;
        if (end < start) continue;  // nothing but an opening quote
        values_[slot] = text_ + start;
        lengths_[slot] = static_cast<int>(end - start);
        longest = std::max(longest, end - start);
    }
    scratch_.reserve(longest + 5);
    parsed_ = true;
}

// The returned pointer is good only until the next GetTag or SetTags, which reuse the buffer.
const char* TaggedStringParser::GetTag(const char* name) {
    if (!name || !text_) return nullptr;
    if (!parsed_) Parse();
    for (int i = 0; i < kSlots; ++i) {
        const auto slot = static_cast<std::size_t>(i);
        if (!names_[slot] || std::strcmp(names_[slot], name) != 0) continue;
        // A missing tag and an empty value both give null.
        if (lengths_[slot] <= 0) return nullptr;
        scratch_.assign(values_[slot], static_cast<std::size_t>(lengths_[slot]));
        return scratch_.c_str();
    }
    return nullptr;
}

}  // namespace ws
