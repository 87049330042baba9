#pragma once
// The run-time data dictionary: tag -> value representation and element
// name, loaded from the text file "dcmdict.txt" beside the program. Each line
// opens with the tag "(gggg,eeee)" ("x" digits count as 0, so "60xx" is
// group 6000); `VR="XX"` (or `VR="US|SS"`: by Pixel Representation) and
// `Name="..."` may follow anywhere on the line.
//
// Filled once at start-up, then only read (by any thread): no lock.

#include "ws/dicomdata/VR.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace ws {

class DICOMObject;

// The dictionary file the workstation reads, beside its program.
inline constexpr const char* kDictionaryFileName = "dcmdict.txt";

class RTC {
public:
    struct RTCElement {
        std::uint16_t group = 0;
        std::uint16_t element = 0;
        std::uint32_t vr = 0;
        // US or SS by Pixel Representation (0028,0103) ("US|SS" in the file);
        // vr holds US.
        bool signedByPixels = false;
        char* name = nullptr;  // owned, null when none
    };
    struct EntryTable {
        std::vector<std::uint32_t> keys;  // (group << 16) | element, ascending
        std::vector<RTCElement> entries;  // parallel to keys
    };

    // Construction succeeds whatever the load gives.
    RTC(bool keepNames, const char* path);
    ~RTC();
    RTC(const RTC&) = delete;
    RTC& operator=(const RTC&) = delete;

    // Replaces the table; on failure the previous table stays.
    bool Load(const char* path);
    // The entry's vr (0 when unknown); with a buffer of size + 1 bytes, its
    // name cut to size characters (empty when none).
    std::uint16_t Lookup(std::uint16_t group, std::uint16_t element, char* nameBuffer = nullptr,
                         std::size_t size = 0) const;
    bool SetVR(VR& element, bool overwrite) const;
    // Whether the element is a pixel value whose VR is SS when Pixel
    // Representation is 1 (signed) and US otherwise.
    bool IsSignedByPixels(std::uint16_t group, std::uint16_t element) const;
    bool SetVRs(DICOMObject& dataSet, bool overwrite) const;

    bool HasTable() const { return table_ != nullptr; }
    std::size_t Count() const { return table_ ? table_->keys.size() : 0; }

private:
    static void FreeNames(std::vector<RTCElement>& entries);
    long Search(std::uint32_t key) const;

    bool keepNames_;
    EntryTable* table_ = nullptr;
};

// The process-wide dictionary (null: none). True when one is set.
bool SetDictionary(RTC* rtc);
RTC* GetDictionary();
// "dcmdict.txt" in the folder of the running program.
std::filesystem::path DefaultDictionaryPath();

}  // namespace ws
