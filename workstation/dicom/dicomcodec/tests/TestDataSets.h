#pragma once
// Elements pushed into the data sets of the codec tests.

#include "ws/dicomdata/DICOMObject.h"

#include <cstdint>
#include <string>

namespace codec_test {

inline void PushText(ws::DICOMObject& ds, std::uint16_t g, std::uint16_t e, char a, char b, const std::string& text) {
    auto* element = new ws::VR(g, e, 0, false);
    element->vr = ws::VRCode(a, b);
    element->SetString(text.c_str());
    ds.Push(element);
}

// An image attribute (group 0028) of VR US.
inline void PushUShort(ws::DICOMObject& ds, std::uint16_t e, int value) {
    const auto v = static_cast<std::uint16_t>(value);
    ds.Push(new ws::VR(0x0028, e, 2, const_cast<std::uint16_t*>(&v), true, 'U', 'S'));
}

}  // namespace codec_test
