#pragma once
// One DICOM data element: tag, value representation, and either value bytes
// or a list of item data sets (a sequence). Values are held in host (little-
// endian) byte order. Owned value buffers come from std::malloc and are freed
// with std::free, so that the coder can hand over blocks it allocated itself.

#include "ws/foundation/Array.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ws {

class DICOMObject;
class DateTime;
class DateTimeSegment;

// Value representation as two letters, first letter in the high byte.
constexpr std::uint16_t VRCode(char first, char second) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(first) << 8) |
                                      static_cast<unsigned char>(second));
}

namespace vr {
inline constexpr std::uint16_t AE = VRCode('A', 'E'), AS = VRCode('A', 'S'), AT = VRCode('A', 'T'),
                               CS = VRCode('C', 'S'), DA = VRCode('D', 'A'), DS = VRCode('D', 'S'),
                               DT = VRCode('D', 'T'), FD = VRCode('F', 'D'), FL = VRCode('F', 'L'),
                               IS = VRCode('I', 'S'), LO = VRCode('L', 'O'), LT = VRCode('L', 'T'),
                               OB = VRCode('O', 'B'), OF = VRCode('O', 'F'), OW = VRCode('O', 'W'),
                               PN = VRCode('P', 'N'), SH = VRCode('S', 'H'), SL = VRCode('S', 'L'),
                               SQ = VRCode('S', 'Q'), SS = VRCode('S', 'S'), ST = VRCode('S', 'T'),
                               TM = VRCode('T', 'M'), UI = VRCode('U', 'I'), UL = VRCode('U', 'L'),
                               UN = VRCode('U', 'N'), US = VRCode('U', 'S'), UT = VRCode('U', 'T');
// Value representations added to the standard after the first edition: a
// reader that does not know them loses its place in every later element.
inline constexpr std::uint16_t OD = VRCode('O', 'D'), OL = VRCode('O', 'L'), OV = VRCode('O', 'V'),
                               SV = VRCode('S', 'V'), UC = VRCode('U', 'C'), UR = VRCode('U', 'R'),
                               UV = VRCode('U', 'V');
}  // namespace vr

// Explicit VR header with two reserved bytes and a 32-bit length (OB, OD, OF,
// OL, OV, OW, SQ, SV, UC, UN, UR, UT, UV); every other known VR has a 16-bit
// length.
bool HasLongHeader(std::uint16_t code);
// Character-string VRs, padded with a blank to even length (UI is padded
// with a zero byte and is not one of them).
bool IsTextVR(std::uint16_t code);

// In place: reverses each whole unit of 2, 4 or 8 bytes, or swaps the first
// and third byte of each 3-byte unit; other units do nothing.
void SwapUnits(std::uint8_t* bytes, std::uint32_t length, int unit);

// Value length meaning "undefined" in a coded stream.
inline constexpr std::uint32_t kUndefinedLength = 0xFFFFFFFFu;

class VR {
public:
    VR() = default;
    // Length rounded up to even. With copy: a new zero-padded buffer (zeroed
    // when data is null), owns 1; a failed allocation leaves no value. Without
    // copy: the pointer is adopted as it is (owns 0) and must hold the rounded
    // length. vr is set only when both letters are non-zero.
    VR(std::uint16_t group, std::uint16_t element, std::uint32_t length, void* data, bool copy,
       char firstLetter = 0, char secondLetter = 0);
    // Length rounded up to even; a zeroed buffer only when asked; owns 1, vr 0.
    VR(std::uint16_t group, std::uint16_t element, std::uint32_t length, bool allocate);
    ~VR();
    VR(const VR&) = delete;
    VR& operator=(const VR&) = delete;

    bool operator<(const VR& other) const {
        return group != other.group ? group < other.group : element < other.element;
    }

    int Reset();
    void SetData(void* bytes, std::uint32_t byteCount, int ownsData);
    bool SetString(const char* text);
    bool SetDateRange(const DateTimeSegment& range, int kind);
    bool Copy(const VR& from);
    bool HasItems() const { return sequence && sequence->Count() > 0; }

    // Typed reads: n counts from 1; the output is cleared first.
    char* GetString(char* buffer, std::size_t size) const;
    bool GetInt(int& out, int n = 1) const;
    bool GetDouble(double& out, int n = 1) const;
    bool GetUShort(std::uint16_t& out, int n = 1) const;
    bool GetUInt(std::uint32_t& out, int n = 1) const;
    bool GetFloat(float& out, int n = 1) const;
    bool GetDoubleValue(double& out, int n = 1) const;
    bool GetAttributeTag(std::uint16_t& outGroup, std::uint16_t& outElement, int n = 1) const;
    bool GetDate(DateTime& dateTime) const;
    bool GetTime(DateTime& dateTime) const;
    bool GetDateRange(DateTimeSegment& range, int kind) const;

    // De-identification of one element: false when it is to be dropped.
    bool Anonymize();
    // One line for the value, framed by "<" and ">" when quoted.
    void Format(char* buffer, std::size_t size, bool quoted) const;
    // The description line of the element from position indent.
    void Describe(char* buffer, std::size_t size, std::size_t indent) const;

    bool IsBlank() const;
    // In place: "*" becomes a blank, "?" a "." and "\" a "/", wherever such
    // a byte is a character under the Specific Character Set (0008,0005)
    // given (empty: the default repertoire); never inside a multibyte
    // character, and nowhere under a character set not known here. True
    // when a byte changed.
    bool MakeTextSafe(std::string_view specificCharacterSet = {});
    bool IsKnownVR() const { return IsKnownVRCode(vr); }
    bool IsUID() const;
    static bool IsKnownVRCode(std::uint16_t code);

    // Byte-order conversion between a big-endian stream and the host order
    // (its own inverse). SwapBytes works on owned values only; the unit comes
    // from vr, or is `unit` when vr is 0. SwapToHost applies the rules for an
    // element read from (or written to) a big-endian stream: native pixel
    // data by Bits Allocated (carried between calls in pixelUnit), every
    // other element by its VR.
    void SwapBytes(int unit);
    void SwapToHost(int& pixelUnit);
    // Whether a value of this length can come from a stream with `bytesLeft`
    // bytes still to read (with the slack a streamed network read allows).
    static bool FitsIn(std::uint64_t valueLength, std::uint64_t bytesLeft);

    std::uint8_t* data = nullptr;
    Array<DICOMObject*>* sequence = nullptr;  // owning: items are deleted by Reset
    std::uint16_t group = 0;
    std::uint16_t element = 0;
    std::uint16_t vr = 0;
    std::uint32_t length = 0;
    int owns = 0;

private:
    bool ReadTextValue(char* buffer, std::size_t size, int n) const;
    bool HasBytes(std::uint64_t needed) const { return data && length >= needed; }
    std::size_t CopyPrefix(char* buffer, std::size_t limit) const;
};

// The n-th (from 1) backslash-separated value of a text, zero-terminated in
// a zeroed buffer; null when absent or the arguments are unusable.
char* GetMultiValue(const char* text, std::size_t textLength, char* buffer, std::size_t size, int n);

}  // namespace ws
