#pragma once
// Pulls named values out of a request text in one of three shapes: URL
// query pairs ("pi=1&pn=Smith"), tags with a value ("<pi=1>") or elements
// ("<pi>1<"). The shape is the one in which most of the expected names
// occur (the lower form on a tie). Neither the text nor the names are
// copied: they must outlive the parser's use of them.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace ws {

class TaggedStringParser {
public:
    static constexpr int kSlots = 20;
    static constexpr int kSetTagsNames = 10;
    // Forms; kDetect lets Parse choose.
    static constexpr std::uint8_t kQuery = 0;
    static constexpr std::uint8_t kTagged = 1;
    static constexpr std::uint8_t kElements = 2;
    static constexpr std::uint8_t kDetect = 3;

    TaggedStringParser() { Reset(); }
    virtual ~TaggedStringParser() = default;

    void Reset();
    // The text and up to ten names, up to the first null one. Nothing is kept
    // for a null text or fewer than two names.
    void SetTags(const char* text, std::initializer_list<const char*> names);
    void SetForm(std::uint8_t form) { form_ = form; }
    std::uint8_t Form() const { return form_; }
    void Parse();
    // The value of the name, or null when it is absent or empty; valid until
    // the next call.
    const char* GetTag(const char* name);

private:
    int NameCount() const;
    std::uint8_t DetectForm(int count) const;

    std::uint8_t form_ = kDetect;
    const char* text_ = nullptr;
    bool parsed_ = false;
    std::string scratch_;
    std::array<const char*, kSlots> names_{};
    std::array<const char*, kSlots> values_{};
    std::array<int, kSlots> lengths_{};
};

}  // namespace ws
