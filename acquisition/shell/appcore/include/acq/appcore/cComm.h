#pragma once
// Small helpers the application's subsystems share: message pumping in long
// loops, protocol-name parts, companion and spooler file names, folder
// checks and copies, byte arrays in automation values. No state; every
// operation works like a free function. None shows a message.

#include "platform/com/Variant.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dicomutil {
class IClock;
class IUidSource;
}  // namespace dicomutil

namespace appcore {

// The image-information record the image-receiving server returns with each
// processed image, and the attribute block made from it.
inline constexpr std::size_t kServerImageRecordSize = 306;
inline constexpr std::size_t kServerAttributeBlockSize = 2000;
// The corrected raw data of a combined scan, in the image storage folder,
// until its image has a SOP instance UID.
inline constexpr char kCorrectedRawDataFile[] = "Combi_Data_Corrected.tmp";

class cComm {
public:
    virtual ~cComm() = default;

    // Handles the calling thread's pending events (the GUI thread's window
    // messages); returns when none is left. Nothing on other threads.
    static void PumpMessages();
    // Counts as operator activity for the program's own idle time, so that a
    // long copy, archive or send does not trigger the automatic logout. It
    // replaces a simulated key press: the desktop's idle time and screen
    // lock are never touched.
    static void RecordActivity();

    // "CAT_THORAX_LAT": the text between the first and second '_' ("THORAX"),
    // empty without a second '_'.
    static std::string GetBodyPartFromProtocol(const std::string& protocol);
    // The text after the last '_' ("LAT"); the whole name without '_'.
    static std::string GetViewPositionFromProtocol(const std::string& protocol);
    // 0..6 → 50, 75, 100, 200, 300, 400, 800; any other index 0.
    static std::uint16_t SensitivityFromIndex(std::uint16_t index);

    // The ".pre" beside an image file (only the last extension replaced);
    // whether it exists.
    static bool FindPresentationFile(const std::string& imagePath, std::string& presentationPath);
    // A one-dimensional byte array (lower bound 0) holding a copy.
    static bool BytesToVariant(platform::com::Variant& out, const std::uint8_t* bytes, std::size_t length);
    // The bytes of a byte-array variant; the variant is cleared in every
    // case. False when it holds no byte array.
    static bool VariantToBytes(platform::com::Variant& in, std::vector<std::uint8_t>& out);
    static std::string BstrToString(const platform::com::Bstr& text) { return text.Str(); }

    // An empty path tests the image storage folder. True when the path has
    // at least 3 characters and names a directory.
    static bool FolderExists(const std::string& path);
    // True when a file or folder matches (wildcards * ? [ ] allowed).
    static bool FileExists(const std::string& pattern);
    // Creates the folder (one level, mode 0700) when it does not exist and
    // its parent lies on a local file system (not a network share).
    static void CreateLocalFolder(const std::string& folder);
    // Copies the contents of `source` (files and subfolders) into
    // `destination`, replacing files of the same name. False when anything
    // could not be copied.
    static bool CopyFolder(const std::string& source, const std::string& destination);

    // Spooler folder + name + ".dcm!^a" / ".dcm!^e": copies prepared for
    // sending and for export.
    static std::string MakeFlaggedNameA(const std::string& name);
    static std::string MakeFlaggedNameE(const std::string& name);

    // The attribute block (tag-stream form, zero-filled first) of an image
    // the server returned, from its record: what the record tells (plate,
    // protocol, pixel spacing, exposure, cassette size when given,
    // sensitivity, rows, columns) and the fixed values of a CR image, with
    // new series and SOP instance UIDs and the clock's date and time. The
    // corrected raw data file of the scan, when there, is renamed after the
    // new SOP instance UID ("<uid>.dat") unless that file exists. False, the
    // block untouched, for a record shorter than 306 bytes or a block
    // shorter than 2000.
    static bool MakeServerImageAttributes(std::span<const std::uint8_t> record, std::span<std::uint8_t> block,
                                          const dicomutil::IClock& clock, dicomutil::IUidSource& uids,
                                          const std::string& modelCode, const std::string& storageFolder);
};

}  // namespace appcore
