// File names of objects, pixel data put into a data set, and the
// orientation labels of an image.

#include "platform/Uid.h"
#include "ws/dicomdata/DataSetUtilities.h"
#include "ws/dicomdata/DICOMObject.h"
#include "ws/dicomdata/PixelTranscoder.h"
#include "ws/foundation/UID.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

namespace ws {
namespace {

constexpr std::uint16_t kPixelGroup = 0x7FE0;
constexpr std::uint16_t kImageGroup = 0x0028;

// An underscore cannot occur in a UID, which is digits and dots, so this prefix alone tells a
// made-up name from one taken from a UID; IsMadeUpFileName relies on that.
constexpr std::string_view kMadeUpPrefix = "_dicom_";

// A name for an object whose UID cannot name a file: random enough that two
// such objects of one patient never share a file.
std::string MadeUpName() {
    std::random_device device;
    std::uint64_t n = (static_cast<std::uint64_t>(device()) << 32) | device();
    // The remainder has at most 16 digits, so with the 7-character prefix the name is at most 23
    // characters long.
    return std::string(kMadeUpPrefix) + std::to_string(n % 10000000000000000ULL);
}

void PushUShort(DICOMObject& set, std::uint16_t element, std::uint16_t value) {
    auto* e = new VR(kImageGroup, element, 2, &value, true, 'U', 'S');
    // The set owns the element only once Push has succeeded; after a refusal it is still ours to
    // delete. The caller is not told.
    if (!set.Push(e)) delete e;
}

// Orientation letters and their opposites.
char Opposite(char label) {
    switch (label) {
        case 'A': return 'P';
        case 'P': return 'A';
        case 'R': return 'L';
        case 'L': return 'R';
        case 'H': return 'F';
        case 'F': return 'H';
        default: return 0;
    }
}

// The slot must be 2 or 3: the label goes there and its opposite two slots lower. SetPair(labels,
// 2, 'L') puts 'L' in slot 2 and 'R' in slot 0.
void SetPair(char labels[4][4], int slot, char label) {
    labels[slot][0] = label;
    labels[slot - 2][0] = Opposite(label);
}

// The order of this list decides, not the order of the letters in the text: "LP" gives 'P'. Text
// with none of the six letters gives 0.
char FirstLabelIn(const char* value) {
    for (char c : {'A', 'P', 'R', 'L', 'H', 'F'})
        if (std::strchr(value, c)) return c;
    return 0;
}

// Gives a letter only when the direction lies within about 26 degrees of a patient axis (cosine
// above 0.9). Two components of a unit vector cannot both exceed 0.9, so the order of the tests
// does not matter. An oblique direction such as (0.8, 0.6, 0) gives 0.
char DirectionLabel(const double d[3]) {
    double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    double x = d[0], y = d[1], z = d[2];
    // A vector of almost no length is left unscaled, which avoids a division by zero; its tiny
    // components then match no axis.
    if (length >= 1e-6) x /= length, y /= length, z /= length;
    char label = 0;
    if (x > 0.9) label = 'L';
    if (x < -0.9) label = 'R';
    if (y > 0.9) label = 'P';
    if (y < -0.9) label = 'A';
    if (z > 0.9) label = 'H';
    if (z < -0.9) label = 'F';
    return label;
}

// An empty string counts as blank too, since the loop finds nothing to object to.
bool IsBlankOrWildcards(const char* text) {
    for (const char* p = text; *p; ++p)
        if (!std::strchr(" *?\\", *p)) return false;
    return true;
}

}  // namespace

const char* DICOMObject::GetFileExtension() {
    bool compressed = HasCompressedFrames();
    bool anonymized = IsAnonymized();
    if (compressed) return anonymized ? "dcmca" : "dcmc";
    return anonymized ? "dcma" : "dcm";
}

// False does not mean that the buffer is unusable: apart from a null or too small buffer, a name
// is written in either case, and the result tells whether it came from the UID.
bool DICOMObject::MakeFileName(char* buffer, std::size_t size) {
    if (!buffer || size < 8) return false;
    // The whole value, never a part of it: a UID cut short, or one that
    // lost a ".x" as if it were an extension, would be another instance's
    // name, and a store of one would replace the other's file.
    std::string name;
    bool fromUID = false;
    if (VR* uid = Find(0x0008, 0x0018); uid && uid->data) {
        name.assign(reinterpret_cast<const char*>(uid->data), uid->length);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
        // Only a UID that passes the UID check names a file: nothing from
        // outside may add a path separator or "..".
        fromUID = platform::IsValidUid(name) && name.size() + 7 <= size;
    }
    if (!fromUID) name = MadeUpName();
    std::string extension = GetFileExtension();
    // A UID was accepted only with 7 characters to spare: the dot, the longest extension "dcmca"
    // and the terminator. A made-up name had no such check, so in a short buffer it goes without
    // its extension.
    if (name.size() + 5 <= size && name.size() + 1 + extension.size() < size) name += "." + extension;
    std::snprintf(buffer, size, "%s", name.c_str());
    return fromUID;
}

bool DICOMObject::IsMadeUpFileName(std::string_view name) { return name.substr(0, kMadeUpPrefix.size()) == kMadeUpPrefix; }

bool DICOMObject::SetPixelData(const PixelDescription& d) {
    if (!d.columns || !d.rows || d.bitsAllocated < 1 || d.bitsAllocated > 32 || d.frames <= 0) return false;
    // The callback answers false for everything that describes the old pixels: overlays, the whole
    // pixel group with any frame offsets, and the size and bit depth elements that are pushed anew
    // below.
    WalkAndRestore([](VR* e) {
        if (e->group >= 0x6000 && e->group <= 0x60FF) return false;
        if (e->group == kPixelGroup) return false;
        if (e->group != kImageGroup) return true;
        switch (e->element) {
            case 0x0002: case 0x0008: case 0x0010: case 0x0011: case 0x0100: case 0x0101: case 0x0102: return false;
            default: return true;
        }
    });
    std::string frames = std::to_string(d.frames);
    // DICOM values have an even length, and number strings are padded with a space: 5 frames
    // become "5 ", 12 stay "12".
    if (frames.size() % 2) frames.push_back(' ');
    auto* numberOfFrames = new VR(kImageGroup, 0x0008, static_cast<std::uint32_t>(frames.size()), frames.data(), true,
                                  'I', 'S');
    if (!Push(numberOfFrames)) delete numberOfFrames;
    PushUShort(*this, 0x0010, d.rows);
    PushUShort(*this, 0x0011, d.columns);
    // Grey pixels take whole bytes, rounded up: 12 bits give (12 + 7) / 8 = 2 bytes. Colour is
    // three bytes per pixel whatever bitsAllocated says.
    std::uint64_t bytesPerPixel = d.colour ? 3 : (d.bitsAllocated + 7u) / 8u;
    std::uint64_t length = bytesPerPixel * d.columns * d.rows * static_cast<std::uint64_t>(d.frames);
    // The element's length field has 32 bits, and its highest value is reserved to mark an
    // undefined length, so the byte count must stay below it. 100 frames of 512 x 512 pixels at 2
    // bytes need 52428800.
    if (length >= kUndefinedLength) return false;
    auto* pixels = new VR(kPixelGroup, 0x0010, static_cast<std::uint32_t>(length), d.pixels, d.copyPixels, 'O', 'B');
    if (!Push(pixels)) {
        delete pixels;
        return false;
    }
    PushUShort(*this, 0x0002, d.colour ? 3 : 1);
    PushUShort(*this, 0x0100, d.bitsAllocated);
    PushUShort(*this, 0x0101, d.bitsAllocated);
    // The high bit counts from zero, so 16 bits give 15; all allocated bits count as stored.
    PushUShort(*this, 0x0102, static_cast<std::uint16_t>(d.bitsAllocated - 1));
    return true;
}

namespace {
// Only a borrowed pointer: nothing here deletes it, so the transcoder must outlive every
// Recompress call that may use it.
std::atomic<IPixelTranscoder*> g_transcoder{nullptr};
}  // namespace

void SetPixelTranscoder(IPixelTranscoder* transcoder) { g_transcoder.store(transcoder); }
IPixelTranscoder* InstalledPixelTranscoder() { return g_transcoder.load(); }

// True also means that there was nothing to do: no pixel data, or uncompressed frames with no
// quality asked for. Frames already compressed go to the transcoder even at quality 0. The error
// text is set only on failure.
bool DICOMObject::Recompress(int quality, int codec, std::string* error) {
    if (!Find(kPixelGroup, 0x0010)) return true;
    if (!HasCompressedFrames() && quality <= 0) return true;
    std::string why;
    IPixelTranscoder* transcoder = InstalledPixelTranscoder();
    bool ok = transcoder ? transcoder->Recompress(*this, quality, codec, why)
                         : (why = "no pixel codecs are installed", false);
    if (!ok && error) *error = why;
    return ok;
}

// Tries three sources in turn: the orientation letters, the direction cosines, then the patient
// position. A source counts only if it yields both directions; half a result is wiped before the
// next is tried, so false leaves all labels empty.
bool DICOMObject::GetOrientationLabels(char labels[4][4]) {
    // The parameter is really a pointer, so sizeof would not give the 16 bytes of the array. Only
    // the first character of each label is set later, which leaves each one zero-terminated.
    std::memset(labels, 0, 16);
    char text[64] = {};
    VR* orientation = Find(0x0020, 0x0020);
    if (orientation && orientation->length > 2 && GetString(text, sizeof text, 0x0020, 0x0020)) {
        char first[15], second[15];
        char a = GetMultiValue(text, std::strlen(text), first, sizeof first, 1) ? FirstLabelIn(first) : 0;
        char b = GetMultiValue(text, std::strlen(text), second, sizeof second, 2) ? FirstLabelIn(second) : 0;
        if (a) SetPair(labels, 2, a);
        if (b) SetPair(labels, 3, b);
        if (a && b) return true;
        std::memset(labels, 0, 16);
    }
    if (VR* cosines = Find(0x0020, 0x0037)) {
        double v[6];
        bool all = true;
        // Values are numbered from 1. The first three are the row direction, the last three the
        // column direction, and one unreadable value rules out the whole set.
        for (int i = 0; i < 6; ++i) all &= cosines->GetDouble(v[i], i + 1);
        if (all) {
            // For 1\0\0\0\1\0 the row gives 'L' and the column 'P', so slots 0 to 3 become R, A,
            // L, P.
            char row = DirectionLabel(v), column = DirectionLabel(v + 3);
            if (row) SetPair(labels, 2, row);
            if (column) SetPair(labels, 3, column);
            if (row && column) return true;
        }
        std::memset(labels, 0, 16);
    }
    char position[31] = {};
    GetString(position, sizeof position, 0x0018, 0x5100);
    if (IsBlankOrWildcards(position)) {
        // Wildcards left from the first element must not be taken for the value of the second.
        std::memset(position, 0, sizeof position);
        GetString(position, sizeof position, 0x0018, 0x5101);
        if (IsBlankOrWildcards(position)) return false;
    }
    static const struct {
        const char* text;
        char slots[5];
    } kPositions[] = {
        {"HFP", "RPLA"}, {"HFDR", "PLAR"}, {"HFS", "LARP"}, {"HFDL", "ARPL"},
        {"FFP", "LPRA"}, {"FFDR", "ALPR"}, {"FFS", "RALP"}, {"FFDL", "PRAL"},
    };
    for (const auto& p : kPositions) {
        // The code may stand anywhere in the text. No code in the table contains another, so their
        // order matters only if the text holds several.
        if (!std::strstr(position, p.text)) continue;
        for (int i = 0; i < 4; ++i) labels[i][0] = p.slots[i];
        return true;
    }
    return false;
}

}  // namespace ws
