#pragma once
// A DICOM information module: one group of attributes of a displayed series
// or image in typed form, moved between a data set, a row of the study
// database and a Part-10 file. Every module has the same operations, in this
// order: FromRecord, Encode, Decode, Clear, IsPresent, Read, Write.
//
// Read first resets the module and then takes only the elements that are
// present, so a data set without the module yields the defaults. Write
// removes every element the module owns from the data set before adding its
// own, so an element the module leaves out (empty or unset) is absent
// afterwards even if it was there before. No operation throws.

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace ws {

class DICOMCoder;
class DICOMObject;
class DICOMRecord;

// A tag as group << 16 | element.
constexpr std::uint32_t DicomTag(std::uint16_t group, std::uint16_t element) {
    return static_cast<std::uint32_t>(group) << 16 | element;
}

class DModule {
public:
    DModule() = default;
    DModule(const DModule&) = default;
    DModule& operator=(const DModule&) = default;

    // Takes module values from a database record; the base does nothing.
    virtual void FromRecord(const DICOMRecord& record);
    // A Part-10 file (implicit VR little endian; compressed frames as they
    // are) holding only what Write gives an empty data set; false for a null
    // path, a failed Write (no file then) or a file that cannot be saved. The
    // coder may be null (a temporary one is used).
    virtual bool Encode(const char* path, DICOMCoder* codec);
    // Read on the data set of a file; false for a null path or a file that
    // cannot be loaded, and the module is not touched then. headerOnly reads
    // only the first 10,000 bytes.
    virtual bool Decode(const char* path, bool headerOnly, DICOMCoder* codec);
    virtual void Clear() = 0;
    virtual bool IsPresent() const = 0;
    // The source path is the file the data set came from (may be null).
    virtual bool Read(DICOMObject& dataSet, const char* sourcePath, bool flag) = 0;
    virtual bool Write(DICOMObject& dataSet) = 0;
    virtual ~DModule() = default;

protected:
    // Steps 1 to 3 of every Write: the data set without the given tags.
    static void DropElements(DICOMObject& dataSet, std::initializer_list<std::uint32_t> tags);
    // Adds a text element (nothing for an empty text).
    static bool PushText(DICOMObject& dataSet, std::uint16_t group, std::uint16_t element, std::uint16_t vr,
                         std::string_view text);
    static bool PushUShort(DICOMObject& dataSet, std::uint16_t group, std::uint16_t element, std::uint16_t value);
};

}  // namespace ws
