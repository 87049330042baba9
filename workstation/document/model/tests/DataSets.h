/*
 * The Put helpers make a VR, set its type and push it onto the set; Has and TextOf look elements
 * up again by group and number. The dictionary is global and stays set from SetUp to TearDown.
 */
#pragma once
// Data sets built element by element for the module tests, and the build's
// data dictionary for the whole test program.

#include "ws/dicomdata/DICOMObject.h"
#include "ws/dicomdata/RTC.h"
#include "ws/dicomdata/VR.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace modeltest {

class DictionaryEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ws::SetDictionary(&rtc_); }
    // Cleared while rtc_ still exists, as the global pointer would otherwise outlive it.
    void TearDown() override { ws::SetDictionary(nullptr); }

private:
    ws::RTC rtc_{true, ws::DefaultDictionaryPath().c_str()};
};

inline void PutText(ws::DICOMObject& set, std::uint16_t g, std::uint16_t e, std::uint16_t vr, const std::string& text) {
    auto* v = new ws::VR(g, e, static_cast<std::uint32_t>(text.size()), const_cast<char*>(text.data()), true);
    v->vr = vr;
    set.Push(v);
}

inline void PutShorts(ws::DICOMObject& set, std::uint16_t g, std::uint16_t e, std::uint16_t vr,
                      const std::vector<std::int16_t>& values) {
    auto* v = new ws::VR(g, e, static_cast<std::uint32_t>(values.size() * 2), const_cast<std::int16_t*>(values.data()), true);
    v->vr = vr;
    set.Push(v);
}

inline void PutUShort(ws::DICOMObject& set, std::uint16_t g, std::uint16_t e, std::uint16_t value) {
    // The cast keeps the bits, so values above 32,767 survive: 40000 passes as -25536, and both
    // are 0x9C40.
    PutShorts(set, g, e, ws::vr::US, {static_cast<std::int16_t>(value)});
}

inline bool Has(ws::DICOMObject& set, std::uint16_t g, std::uint16_t e) { return set.Find(g, e) != nullptr; }

// The element's text without its padding ("" when absent).
inline std::string TextOf(ws::DICOMObject& set, std::uint16_t g, std::uint16_t e) {
    ws::VR* v = set.Find(g, e);
    if (!v || !v->data) return {};
    // Built from the length, since the data need not end in a NUL. The text is then cut at the
    // first NUL and its trailing blanks go: "LOW " gives "LOW".
    std::string text(reinterpret_cast<const char*>(v->data), v->length);
    text.resize(std::strlen(text.c_str()));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace modeltest
