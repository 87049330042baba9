/*
 * Holds one DICOM element: its tag, its value representation and either a block of raw bytes or a
 * sequence of items. The setters and Copy first call Reset, which frees the old value, and then
 * install the new one; the owns flag decides whether the bytes are freed later. The getters count
 * values from 1, set their output to zero before checking, and return false when the value is
 * absent. Text values are split by GetMultiValue, while binary ones are copied straight out of the
 * block at a fixed stride.
 */
#include "ws/dicomdata/VR.h"

#include "ws/dicomdata/DICOMObject.h"
#include "ws/foundation/DateTime.h"
#include "ws/foundation/DateTimeSegment.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ws {

namespace {

// Element values take an even number of bytes: 5 becomes 6, and 6 stays 6.
std::uint32_t RoundUpEven(std::uint32_t length) {
    return (length + 1u) & ~1u;  // 0xFFFFFFFF (undefined) wraps to 0: no value
}

// Tags that hold UIDs even when their VR is not known (implicit streams
// without a dictionary); they decide the padding byte of UID texts.
constexpr std::uint32_t kUIDTags[] = {
    0x00020002, 0x00020003, 0x00020010, 0x00020012, 0x00020100, 0x00041432, 0x00041510,
    0x00041511, 0x00041512, 0x00080014, 0x00080016, 0x00080018, 0x00080058, 0x0008010C,
    0x0008010D, 0x00081150, 0x00081155, 0x0008115A, 0x00081195, 0x00089123, 0x0020000D,
    0x0020000E, 0x00200052, 0x00200200, 0x00209161, 0x00209164, 0x00281199, 0x00404023,
    0x0040A124, 0x0040DB0C, 0x0040DB0D, 0x00880140, 0x04000010, 0x04000100, 0x04000510,
    0x30060024, 0x300600C2};

// Every value representation of the current standard; a stream that names
// another one is coded by a newer edition than this toolkit knows.
constexpr std::uint16_t kKnownVRs[] = {
    vr::AE, vr::AS, vr::AT, vr::CS, vr::DA, vr::DS, vr::DT, vr::FD, vr::FL, vr::IS, vr::LO,
    vr::LT, vr::OB, vr::OD, vr::OF, vr::OL, vr::OV, vr::OW, vr::PN, vr::SH, vr::SL, vr::SQ,
    vr::SS, vr::ST, vr::SV, vr::TM, vr::UC, vr::UI, vr::UL, vr::UN, vr::UR, vr::US, vr::UT,
    vr::UV};

// VRs whose explicit header carries a 32-bit length field instead of a 16-bit one.
constexpr std::uint16_t kLongHeaderVRs[] = {vr::OB, vr::OD, vr::OF, vr::OL, vr::OV,
                                            vr::OW, vr::SQ, vr::SV, vr::UC, vr::UN,
                                            vr::UR, vr::UT, vr::UV};

constexpr std::uint16_t kTextVRs[] = {vr::AE, vr::AS, vr::CS, vr::DA, vr::DS, vr::DT,
                                      vr::IS, vr::LO, vr::LT, vr::PN, vr::SH, vr::ST,
                                      vr::TM, vr::UC, vr::UR, vr::UT};

template <std::size_t N>
bool Contains(const std::uint16_t (&table)[N], std::uint16_t code) {
    for (std::uint16_t entry : table) {
        if (entry == code) return true;
    }
    return false;
}

// atof without the locale: leading blanks skipped, the longest number read,
// 0 when there is none.
double ParseDouble(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    // std::from_chars accepts a leading minus but no plus, so "+1.5" would read as 0 without this
    // step.
    if (*text == '+') ++text;
    double value = 0.0;
    std::from_chars(text, text + std::strlen(text), value);
    return value;
}

// Asks for at least one byte, so that a null result means a failed allocation and not an empty
// value. The block comes from calloc, which matches the std::free in Reset.
std::uint8_t* AllocateZeroed(std::uint32_t length) {
    return static_cast<std::uint8_t*>(std::calloc(length ? length : 1, 1));
}

}  // namespace

// Without copy the element points at the caller's bytes, which must outlive it and cover the
// rounded length: a byteCount of 5 gives a length of 6. With copy, the zeroed block supplies the
// padding byte, and a failed allocation leaves an element of length 0.
VR::VR(std::uint16_t g, std::uint16_t e, std::uint32_t byteCount, void* bytes, bool copy,
       char firstLetter, char secondLetter)
    : group(g), element(e) {
    length = RoundUpEven(byteCount);
    if (firstLetter && secondLetter) vr = VRCode(firstLetter, secondLetter);
    if (!copy) {
        data = static_cast<std::uint8_t*>(bytes);
        return;
    }
    data = AllocateZeroed(length);
    if (!data) {
        length = 0;
        return;
    }
    owns = 1;
    if (bytes) std::memcpy(data, bytes, byteCount);
}

// With allocate false only the length is noted and data stays unset, as for an element that is to
// receive sequence items.
VR::VR(std::uint16_t g, std::uint16_t e, std::uint32_t byteCount, bool allocate)
    : group(g), element(e), length(RoundUpEven(byteCount)), owns(1) {
    if (!allocate) return;
    data = AllocateZeroed(length);
    if (!data) length = 0;
}

VR::~VR() { Reset(); }

// Releases the bytes only if owned, but the items and their sequence in any case. The tag and vr
// survive, so the element can be filled again, and cleared pointers make a second call harmless.
int VR::Reset() {
    if (data && owns) std::free(data);
    if (sequence) {
        for (auto* node = sequence->First(); node; node = node->next) delete node->element;
        delete sequence;
    }
    data = nullptr;
    sequence = nullptr;
    length = 0;
    owns = 0;
    return 1;
}

// The length is taken as given, without rounding. If ownsData is set, the block must come from
// malloc or calloc, since Reset releases it with std::free. It must not be the block this element
// already owns, which is freed first.
void VR::SetData(void* bytes, std::uint32_t byteCount, int ownsData) {
    Reset();
    data = static_cast<std::uint8_t*>(bytes);
    length = byteCount;
    owns = ownsData;
}

// The old value goes before text is read, so text must not point into this element's own data.
// "abc" is stored as 4 bytes with a zero pad, and null or empty text as 2 zero bytes. On failure
// the element is left empty.
bool VR::SetString(const char* text) {
    Reset();
    std::size_t n = text ? std::strlen(text) : 0;
    // Keeps the narrowing to 32 bits and the rounding below from wrapping.
    if (n > 0xFFFFFFF0u) return false;
    std::uint32_t rounded = std::max<std::uint32_t>(2, RoundUpEven(static_cast<std::uint32_t>(n)));
    data = AllocateZeroed(rounded);
    if (!data) return false;
    if (n) std::memcpy(data, text, n);
    length = rounded;
    owns = 1;
    return true;
}

bool VR::SetDateRange(const DateTimeSegment& range, int kind) {
    std::string text;
    if (kind == DateTime::kDate) range.FormatDate(text, true);
    else if (kind == DateTime::kTime) range.FormatTime(text, true);
    else range.FormatDateTime(text, true);
    // 79 characters at most, which SetString then pads to 80 bytes.
    if (text.size() > 79) text.resize(79);
    return SetString(text.c_str());
}

// Makes a deep copy, so both elements can be destroyed independently. An item that fails to copy
// is left out and the result is false, but the remaining items are still copied.
bool VR::Copy(const VR& from) {
    if (&from == this) return true;
    Reset();
    group = from.group;
    element = from.element;
    length = from.length;
    vr = from.vr;
    bool ok = true;
    if (from.HasItems()) {
        sequence = new Array<DICOMObject*>();
        for (auto* node = from.sequence->First(); node; node = node->next) {
            auto* item = new DICOMObject();
            if (item->Copy(*node->element)) sequence->Add(item);
            else delete item, ok = false;
        }
        return ok;
    }
    if (!from.data || from.length == 0) {
        data = nullptr;
        return true;
    }
    data = static_cast<std::uint8_t*>(std::malloc(from.length));
    if (!data) {
        length = 0;
        return false;
    }
    std::memcpy(data, from.data, from.length);
    owns = 1;
    return true;
}

// The buffer needs limit + 1 bytes, because the terminator is written after the copied ones.
std::size_t VR::CopyPrefix(char* buffer, std::size_t limit) const {
    std::size_t n = std::min<std::size_t>(limit, data ? length : 0);
    if (n) std::memcpy(buffer, data, n);
    buffer[n] = 0;
    return n;
}

// Returns null for an element without a value, though the buffer is then already an empty string.
// Longer values are cut to size - 1 bytes, and padding is not stripped.
char* VR::GetString(char* buffer, std::size_t size) const {
    if (!buffer || size == 0) return nullptr;
    buffer[0] = 0;
    if (!data || length == 0) return nullptr;
    CopyPrefix(buffer, size - 1);
    return buffer;
}

bool VR::ReadTextValue(char* buffer, std::size_t size, int n) const {
    std::memset(buffer, 0, size);
    if (!data || length == 0) return false;
    return GetMultiValue(reinterpret_cast<const char*>(data), length, buffer, size, n) != nullptr;
}

// Reads at most 15 characters of the value. True means that an n-th value exists, not that it is a
// number: atoi turns other text into 0.
bool VR::GetInt(int& out, int n) const {
    out = 0;
    char text[16];
    if (!ReadTextValue(text, sizeof text, n)) return false;
    out = std::atoi(text);
    return true;
}

bool VR::GetDouble(double& out, int n) const {
    out = 0.0;
    char text[20];
    if (!ReadTextValue(text, sizeof text, n)) return false;
    out = ParseDouble(text);
    return true;
}

// Value n starts at byte 2 * (n - 1), so n = 3 reads bytes 4 and 5. The 64-bit product keeps the
// size check from wrapping, and memcpy avoids an unaligned read. The bytes are taken in the host's
// order.
bool VR::GetUShort(std::uint16_t& out, int n) const {
    out = 0;
    if (n < 1 || !HasBytes(2ull * static_cast<unsigned>(n))) return false;
    std::memcpy(&out, data + 2 * (n - 1), 2);
    return true;
}

bool VR::GetUInt(std::uint32_t& out, int n) const {
    out = 0;
    if (n < 1 || !HasBytes(4ull * static_cast<unsigned>(n))) return false;
    std::memcpy(&out, data + 4 * (n - 1), 4);
    return true;
}

// Binary floats are returned as stored, however large or small: a dose or a
// pixel spacing of 1e-11 is a real value, not noise.
bool VR::GetFloat(float& out, int n) const {
    out = 0.0f;
    if (n < 1 || !HasBytes(4ull * static_cast<unsigned>(n))) return false;
    std::memcpy(&out, data + 4 * (n - 1), 4);
    return true;
}

bool VR::GetDoubleValue(double& out, int n) const {
    out = 0.0;
    if (n < 1 || !HasBytes(8ull * static_cast<unsigned>(n))) return false;
    std::memcpy(&out, data + 8 * static_cast<std::size_t>(n - 1), 8);
    return true;
}

// A tag is stored as two 16-bit words, group first, so it is read as two words and not as one
// 32-bit number, whose halves would change places on a little endian host.
bool VR::GetAttributeTag(std::uint16_t& outGroup, std::uint16_t& outElement, int n) const {
    outGroup = outElement = 0;
    if (n < 1 || !HasBytes(4ull * static_cast<unsigned>(n))) return false;
    std::memcpy(&outGroup, data + 4 * (n - 1), 2);
    std::memcpy(&outElement, data + 4 * (n - 1) + 2, 2);
    return true;
}

// The old date is cleared first, so it does not survive a missing value. At most 18 characters
// reach the parser.
bool VR::GetDate(DateTime& dateTime) const {
    dateTime.ClearDate();
    if (!data || length <= 1) return false;
    char text[19];
    CopyPrefix(text, 18);
    return dateTime.ParseDate(text);
}

bool VR::GetTime(DateTime& dateTime) const {
    dateTime.ClearTime();
    if (!data || length <= 1) return false;
    char text[19];
    CopyPrefix(text, 18);
    return dateTime.ParseTime(text);
}

bool VR::GetDateRange(DateTimeSegment& range, int kind) const {
    range.Reset();
    if (!data || length == 0) return false;
    char text[79];
    CopyPrefix(text, 78);
    return range.Parse(text, kind);
}

// Zero bytes and spaces are the two paddings, so a value made only of them counts as empty. Only
// data is examined, not sequence items.
bool VR::IsBlank() const {
    if (!data || length == 0) return true;
    for (std::uint32_t i = 0; i < length; ++i) {
        if (data[i] != 0 && data[i] != ' ') return false;
    }
    return true;
}

bool VR::IsKnownVRCode(std::uint16_t code) { return Contains(kKnownVRs, code); }

bool HasLongHeader(std::uint16_t code) { return Contains(kLongHeaderVRs, code); }

bool IsTextVR(std::uint16_t code) { return Contains(kTextVRs, code); }

// The tag list is consulted when vr is not UI: group 0x0008 and element 0x1155 join to 0x00081155,
// which is listed.
bool VR::IsUID() const {
    if (vr == vr::UI) return true;
    std::uint32_t tag = (static_cast<std::uint32_t>(group) << 16) | element;
    return std::find(std::begin(kUIDTags), std::end(kUIDTags), tag) != std::end(kUIDTags);
}

// Copies the n-th backslash-separated value, counted from 1, into a zeroed buffer. The text needs
// no terminator, as textLength bounds the scan. For "a\bc" and n = 2, start moves to 2, stop is 4,
// and "bc" is copied. Null means there is no such value; one that is too long is cut to size - 1
// bytes.
char* GetMultiValue(const char* text, std::size_t textLength, char* buffer, std::size_t size, int n) {
    if (!text || !buffer || textLength == 0 || size == 0 || n < 1) return nullptr;
    std::memset(buffer, 0, size);
    std::size_t end = 0;
    while (end < textLength && text[end]) ++end;  // values may carry a zero pad byte
    // Also makes empty text have no first value.
    if (end < static_cast<std::size_t>(n)) return nullptr;
    std::size_t start = 0;
    for (int k = 1; k < n; ++k) {
        const void* sep = std::memchr(text + start, '\\', end - start);
        if (!sep) return nullptr;
        start = static_cast<std::size_t>(static_cast<const char*>(sep) - text) + 1;
    }
    const void* sep = std::memchr(text + start, '\\', end - start);
    std::size_t stop = sep ? static_cast<std::size_t>(static_cast<const char*>(sep) - text) : end;
    std::size_t count = std::min(stop - start, size - 1);
    std::memcpy(buffer, text + start, count);
    return buffer;
}

}  // namespace ws
