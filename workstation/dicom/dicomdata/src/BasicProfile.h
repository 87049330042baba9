#pragma once
// The attributes the Basic Application Level Confidentiality Profile names
// (DICOM PS3.15 Table E.1-1, 2024b edition), one row per attribute of the
// standard's table, with the profile's action for each. The de-identifier
// decides from this table first; what the table does not list follows the
// de-identifier's own rules.

#include "ws/dicomdata/VR.h"

#include <cstdint>

namespace ws::profile {

// The profile's action codes. The combined codes leave the choice to the
// de-identifier by the attribute's type in its IOD: X/Z "X unless Z is
// required", X/D, Z/D and X/Z/D likewise, X/Z/U* "X unless Z or the
// replacement of the contained instance UIDs is required".
enum class Code : std::uint8_t {
    X,    // remove
    Z,    // a value of length zero (or a dummy value)
    D,    // a dummy value of the attribute's VR, never empty
    U,    // a UID consistent within the set of instances
    ZD,   // Z/D
    XZ,   // X/Z
    XD,   // X/D
    XZD,  // X/Z/D
    XZU,  // X/Z/U*
};

struct Attribute {
    std::uint32_t tag;  // (group << 16) | element
    std::uint16_t vr;   // as the standard gives it; 0 where the action needs none
    Code code;
    const char* name;
};

// The row of the attribute, or null when the table does not list it. The
// table's repeating and private rows (curves 50xx, overlay data and
// comments 60xx, private groups) answer for every tag they stand for.
const Attribute* Find(std::uint16_t group, std::uint16_t element);
// The code as the standard writes it ("X", "Z/D", "X/Z/U*", ...).
const char* CodeText(Code code);

}  // namespace ws::profile
