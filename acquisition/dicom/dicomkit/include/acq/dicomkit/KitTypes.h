#pragma once
// Plain types of the acquisition side's DICOM kit: tags, value
// representation codes, date and time values, result codes. No toolkit
// header reaches a client through this file.

#include <cstdint>
#include <string_view>

#include "dicomutil/ScannedImageAttributes.h"

namespace dicomkit {

// A tag as one number: group × 65536 + element; a value representation as
// one number: first letter × 256 + second letter ("CS" is 0x4353), the codes
// of the scanned-image attribute block.
using dicomutil::Tag;
using dicomutil::VrCode;
constexpr std::uint16_t TagGroup(std::uint32_t tag) { return static_cast<std::uint16_t>(tag >> 16); }
constexpr std::uint16_t TagElement(std::uint32_t tag) { return static_cast<std::uint16_t>(tag & 0xFFFF); }

namespace vr {
inline constexpr std::uint16_t AE = VrCode("AE");
inline constexpr std::uint16_t AS = VrCode("AS");
inline constexpr std::uint16_t AT = VrCode("AT");
inline constexpr std::uint16_t CS = VrCode("CS");
inline constexpr std::uint16_t DA = VrCode("DA");
inline constexpr std::uint16_t DS = VrCode("DS");
inline constexpr std::uint16_t DT = VrCode("DT");
inline constexpr std::uint16_t FD = VrCode("FD");
inline constexpr std::uint16_t FL = VrCode("FL");
inline constexpr std::uint16_t IS = VrCode("IS");
inline constexpr std::uint16_t LO = VrCode("LO");
inline constexpr std::uint16_t LT = VrCode("LT");
inline constexpr std::uint16_t OB = VrCode("OB");
inline constexpr std::uint16_t OW = VrCode("OW");
inline constexpr std::uint16_t PN = VrCode("PN");
inline constexpr std::uint16_t SH = VrCode("SH");
inline constexpr std::uint16_t SL = VrCode("SL");
inline constexpr std::uint16_t SQ = VrCode("SQ");
inline constexpr std::uint16_t SS = VrCode("SS");
inline constexpr std::uint16_t ST = VrCode("ST");
inline constexpr std::uint16_t TM = VrCode("TM");
inline constexpr std::uint16_t UI = VrCode("UI");
inline constexpr std::uint16_t UL = VrCode("UL");
inline constexpr std::uint16_t UN = VrCode("UN");
inline constexpr std::uint16_t US = VrCode("US");
inline constexpr std::uint16_t UT = VrCode("UT");
}  // namespace vr

// The item "tag" of a sequence: insert it under a sequence element to add an
// item.
inline constexpr std::uint32_t kTagItem = 0xFFFEE000;
inline constexpr std::uint32_t kTagPixelData = Tag(0x7FE0, 0x0010);

struct DateValue {
    int year = 0;
    int month = 0;
    int day = 0;
};

struct TimeValue {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int fractions = 0;  // millionths of a second
};

struct DateTimeValue {
    DateValue date;
    TimeValue time;
};

// Results of the kit's calls: 0 is success, everything else names a cause.
enum KitResult : int {
    kSuccess = 0,
    kErrorParameter = 1,       // a null element, a wrong VR for the setter, a bad argument
    kErrorMemory = 2,
    kErrorFileOpen = 3,        // the file is missing or cannot be opened
    kErrorFileFormat = 4,      // not a DICOM file, or a damaged one
    kErrorFileWrite = 5,       // the file (or its folder) cannot be written
    kErrorTransferSyntax = 6,  // the data cannot be coded in the requested syntax
    kErrorElement = 7,         // the element cannot be inserted, found or changed
    kErrorNetwork = 20,        // no connection, or the connection failed
    kErrorState = 21,          // the call does not fit the connection's state
    kErrorNotAccepted = 22,    // the presentation context was not accepted
    kErrorNetworkTimeout = 23,
};

// Transfer syntaxes the acquisition side names.
namespace uid {
inline constexpr std::string_view ImplicitVRLittleEndian = "1.2.840.10008.1.2";
inline constexpr std::string_view ExplicitVRLittleEndian = "1.2.840.10008.1.2.1";
inline constexpr std::string_view ExplicitVRBigEndian = "1.2.840.10008.1.2.2";
}  // namespace uid

}  // namespace dicomkit
