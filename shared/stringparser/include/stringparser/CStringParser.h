#pragma once
// Splits a text into fields at a separator character, honouring a quote
// character (separators inside quotes do not split) and, optionally, an
// escape character, the way a command-line splitter does. The device server
// reads low-level replies with it and the controller splits exam
// definition lines with it; both pass kCommaQuoted.

#include <cstddef>
#include <memory>

namespace stringparser {

// The six-byte separator set.
struct SeparatorSet {
    char separator;        // ends a field outside quotes
    char quote;            // 0: none
    char escape;           // 0: none
    char collapse;         // non-zero: a run of separators counts as one
    char noTrailingEmpty;  // non-zero: a text ending in a separator yields no empty last field
    char keepQuotes;       // non-zero: quotes that open or close quoting stay in the field
};
static_assert(sizeof(SeparatorSet) == 6);

// "," with double quotes, no escape, no collapse, no trailing empty field.
inline constexpr SeparatorSet kCommaQuoted{',', '"', 0, 0, 1, 0};

class CStringParser {
public:
    CStringParser() = default;
    virtual ~CStringParser() = default;
    CStringParser(const CStringParser&) = delete;
    CStringParser& operator=(const CStringParser&) = delete;

    // Frees the previous result and splits `text` (nullptr: no fields).
    // Returns the field count; 0 with errno ENOMEM when memory runs out.
    int Parse(const char* text, const SeparatorSet& set);

    int GetCount() const { return count_; }
    // Field i, zero-terminated; nullptr outside 0 .. count - 1.
    const char* GetField(int i) const { return i >= 0 && i < count_ ? fields_[i] : nullptr; }
    // count + 1 pointers, the last one null (nullptr before any parse).
    const char* const* Fields() const { return fields_; }

private:
    void Free();

    // One block: the pointer array, then the field characters.
    std::unique_ptr<unsigned char[]> block_;
    const char** fields_ = nullptr;
    int count_ = 0;
};

}  // namespace stringparser
