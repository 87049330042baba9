#pragma once
// One DICOM data set with its file meta information: load, save, walk,
// insert and delete elements, read and write values by VR, insert and decode
// pixel data. The acquisition application's only way into DICOM files.
//
// Elements are handed out as `pDICOMELEMENT`, an opaque handle into this
// data set. A handle stays valid until its element (or an element above it)
// is deleted, the data set is reset or loaded again, or the data set dies.
// Sequences and their items are elements too: the children of a sequence
// are its items (tag `kTagItem`), the children of an item its elements.
//
// Not thread-safe: one thread uses a data set at a time.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "acq/dicomkit/KitTypes.h"

namespace dicomkit {

struct DicomElement;  // opaque: never defined for clients
using pDICOMELEMENT = DicomElement*;

// A grey image over a caller's buffer (no copy): rows × columns samples of
// bitsAllocated (8 or 16) bits, row by row, top row first, 16-bit samples in
// the machine's (little-endian) order.
struct KitBitmap {
    std::uint16_t rows = 0;
    std::uint16_t columns = 0;
    std::uint16_t bitsAllocated = 16;
    const void* pixels = nullptr;
    // Bytes the buffer holds; at least rows × columns × bitsAllocated / 8.
    std::size_t size = 0;
};

// Decoded pixel data of a data set (any transfer syntax the kit decodes).
struct KitImage {
    std::uint16_t rows = 0;
    std::uint16_t columns = 0;
    std::uint16_t samplesPerPixel = 1;
    std::uint16_t bitsAllocated = 0;
    std::uint16_t bitsStored = 0;
    std::uint16_t highBit = 0;
    std::uint16_t pixelRepresentation = 0;
    std::uint32_t frames = 1;
    std::string photometric;
    // frames × rows × columns × samples × bitsAllocated / 8 bytes, native
    // byte order.
    std::vector<std::uint8_t> samples;
};

// Load flags. Every load reads all values into memory, so a data set may
// always be saved over the file it came from.
inline constexpr unsigned kLoadDefault = 0;

// Files and received data sets whose items nest deeper than this are
// refused (kErrorFileFormat) before the toolkit parses them: its reader
// recurses per level, and a hostile nesting would exhaust the stack. Real
// objects stay far below it; the workstation's toolkit has the same limit.
inline constexpr int kMaxItemNesting = 128;

class LDicomDS {
public:
    LDicomDS();
    ~LDicomDS();
    LDicomDS(LDicomDS&&) noexcept;
    LDicomDS& operator=(LDicomDS&&) noexcept;
    LDicomDS(const LDicomDS&) = delete;
    LDicomDS& operator=(const LDicomDS&) = delete;

    // A deep copy (elements, values and file meta information).
    LDicomDS Clone() const;

    // Empties the data set and its meta information.
    void ResetDS();
    bool IsEmpty() const;

    // Reads a Part-10 file (or a bare data set in implicit VR little endian
    // when the file has no preamble). On failure the data set is empty.
    int LoadDS(const std::filesystem::path& path, unsigned flags = kLoadDefault);
    // The same from bytes in memory.
    int LoadDS(std::span<const std::uint8_t> fileBytes);
    // A data set without meta information, as a peer sends it, coded in the
    // transfer syntax (kErrorTransferSyntax for one the kit does not know).
    int LoadDataSet(std::span<const std::uint8_t> bytes, std::string_view transferSyntaxUid);
    // Writes a Part-10 file in the data set's transfer syntax (explicit VR
    // little endian unless ChangeTransferSyntax chose another): the meta
    // information is completed from the data set, then the file goes to a
    // temporary name beside `path`, is flushed and renamed over it, so a
    // failed save leaves an existing file untouched.
    int SaveDS(const std::filesystem::path& path, unsigned flags = 0) const;
    // The same; on kErrorFileWrite `systemError` gets the errno of the step
    // that failed (0 when the data set itself could not be coded).
    int SaveDS(const std::filesystem::path& path, unsigned flags, int* systemError) const;
    // The whole file as SaveDS would write it.
    int SaveDS(std::vector<std::uint8_t>& fileBytes) const;

    // The transfer syntax the data set is held in (and SaveDS writes).
    std::string GetTransferSyntax() const;
    // Re-codes the data set (pixel data included) for the transfer syntax.
    int ChangeTransferSyntax(std::string_view transferSyntaxUid);
    // Whether the data set can be written in the transfer syntax as it is.
    bool CanWriteTransferSyntax(std::string_view transferSyntaxUid) const;

    // -- Character set ---------------------------------------------------
    // Texts of the application are UTF-8. Before new text goes into a loaded
    // data set of another character set, its texts are converted to UTF-8
    // (nothing happens to data sets in ASCII or UTF-8 already).
    int ConvertToUtf8();
    // After new text went in: declares UTF-8 in (0008,0005) when any text
    // holds non-ASCII characters and no character set is declared.
    void DeclareUtf8IfNeeded();

    // -- Elements --------------------------------------------------------
    // First element with `tag` below `parent` (null: the data set); `tree`
    // searches every nested item too, depth first, else only one level.
    pDICOMELEMENT FindFirstElement(pDICOMELEMENT parent, std::uint32_t tag, bool tree) const;
    // Next element with the same tag after `element`, in the same walk order
    // (`tree`: anywhere in the data set; else among its siblings).
    pDICOMELEMENT FindNextElement(pDICOMELEMENT element, bool tree) const;
    // First child (null parent: the first top-level element); next sibling;
    // parent (null for a top-level element).
    pDICOMELEMENT GetFirstElement(pDICOMELEMENT parent) const;
    pDICOMELEMENT GetChildElement(pDICOMELEMENT element) const { return GetFirstElement(element); }
    pDICOMELEMENT GetNextElement(pDICOMELEMENT element) const;
    pDICOMELEMENT GetParentElement(pDICOMELEMENT element) const;
    // Inserts an element below `parent` (null: top level; an item: inside it;
    // a sequence: `tag` must be kTagItem and a new item is appended). When
    // the level already holds the tag, that element is returned unchanged.
    // Null when the tag and VR cannot form an element.
    pDICOMELEMENT InsertElement(pDICOMELEMENT parent, std::uint32_t tag, std::uint16_t vr);
    int DeleteElement(pDICOMELEMENT element);

    static std::uint32_t GetElementTag(pDICOMELEMENT element);
    static std::uint16_t GetElementVR(pDICOMELEMENT element);
    // Bytes of the value (0 for none; sequences and items give 0).
    static std::uint32_t GetElementLength(pDICOMELEMENT element);
    static bool IsSequence(pDICOMELEMENT element);
    static bool IsItem(pDICOMELEMENT element);

    // -- DICOMDIR records ("keys") -------------------------------------------
    // The directory records of a loaded DICOMDIR (items of (0004,1220)) as
    // its offsets link them, whatever order the items stand in: the first
    // record of the root ((0004,1200)), the first record of the level below a
    // record ((0004,1420)), the next record of a record's level ((0004,1400)).
    // Null where the offset is 0 or names no record item, and for every
    // record of a file whose items could not be placed (not explicit VR
    // little endian, or bytes the kit cannot follow). The offsets may form a
    // loop: a caller that walks them keeps track of the records it has seen.
    pDICOMELEMENT GetFirstKey() const;
    pDICOMELEMENT GetChildKey(pDICOMELEMENT record) const;
    pDICOMELEMENT GetNextKey(pDICOMELEMENT record) const;
    // The record's Directory Record Type (0004,1430): "PATIENT", "STUDY", ...
    std::string GetValueKey(pDICOMELEMENT record) const;
    // Whether the records of the loaded file could be placed (also true for
    // a DICOMDIR without records); false for any other file.
    bool HasDirectoryRecords() const;

    // -- Values ----------------------------------------------------------
    // Number of values (texts split at backslashes; binary values by size).
    std::uint32_t GetCountValue(pDICOMELEMENT element) const;
    // Value `index` as text, without padding; nothing for no such value.
    std::optional<std::string> GetStringValue(pDICOMELEMENT element, std::uint32_t index = 0) const;
    // Every value as text, joined by backslashes ("" for an empty element).
    std::optional<std::string> GetValueText(pDICOMELEMENT element) const;
    std::optional<std::int32_t> GetLongValue(pDICOMELEMENT element, std::uint32_t index = 0) const;
    std::optional<std::uint16_t> GetShortValue(pDICOMELEMENT element, std::uint32_t index = 0) const;
    std::optional<float> GetFloatValue(pDICOMELEMENT element, std::uint32_t index = 0) const;
    std::optional<double> GetDoubleValue(pDICOMELEMENT element, std::uint32_t index = 0) const;
    std::optional<DateValue> GetDateValue(pDICOMELEMENT element, std::uint32_t index = 0) const;
    std::optional<TimeValue> GetTimeValue(pDICOMELEMENT element, std::uint32_t index = 0) const;
    std::vector<std::uint8_t> GetCharValue(pDICOMELEMENT element) const;

    // Setters replace the element's whole value. Each accepts the VRs named
    // and answers kErrorParameter for any other.
    // AE AS CS DA DS DT IS LO LT PN SH ST TM UI UT: values joined by '\'.
    int SetStringValue(pDICOMELEMENT element, std::span<const std::string> values);
    int SetStringValue(pDICOMELEMENT element, std::string_view value);
    int SetShortValue(pDICOMELEMENT element, std::span<const std::uint16_t> values);  // OW SS US
    int SetLongValue(pDICOMELEMENT element, std::span<const std::int32_t> values);    // AT IS SL UL
    int SetFloatValue(pDICOMELEMENT element, std::span<const float> values);          // FL
    int SetDoubleValue(pDICOMELEMENT element, std::span<const double> values);        // FD DS
    int SetDateValue(pDICOMELEMENT element, std::span<const DateValue> values);       // DA
    int SetTimeValue(pDICOMELEMENT element, std::span<const TimeValue> values);       // TM
    int SetDateTimeValue(pDICOMELEMENT element, std::span<const DateTimeValue> values);  // DT
    int SetAgeValue(pDICOMELEMENT element, std::string_view age);                     // AS
    int SetCharValue(pDICOMELEMENT element, std::span<const std::uint8_t> bytes);     // OB UN
    // A text of backslash-separated values, converted by the element's VR.
    int SetConvertValue(pDICOMELEMENT element, std::string_view text);

    // -- Pixel data ------------------------------------------------------
    // Replaces the pixel data by the bitmap's samples, uncompressed, and
    // writes the image pixel description: samples per pixel 1, the
    // photometric interpretation, rows, columns, bits allocated, bits stored
    // and high bit (all bits), pixel representation 0.
    int InsertImage(const KitBitmap& bitmap, std::string_view photometric);
    // Decodes the pixel data (uncompressed or compressed) into `image`.
    int GetImage(KitImage& image) const;

    // -- Dictionary ------------------------------------------------------
    // The element's name in the data dictionary ("Unknown" when it has none).
    static std::string GetTagName(std::uint32_t tag);
    // The dictionary's VR of a tag (UN when unknown).
    static std::uint16_t GetDictionaryVR(std::uint32_t tag);

    struct Impl;
    // For the kit's own network code.
    Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace dicomkit
