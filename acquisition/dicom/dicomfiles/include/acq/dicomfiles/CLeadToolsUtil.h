#pragma once
// The acquisition application's DICOM file utility: the CR file of every
// scan, the print file of a displayed image, the derived copy with burned-in
// annotations that storage jobs send, the rewrite of a file whose pixels
// were turned or flipped, the rewrite of patient attributes in stored
// files, and the DICOMDIR of an export folder. Made on the stack for one
// operation; it keeps no state of its own.
//
// Every write goes to a temporary file that is flushed and renamed over the
// target, so a failed operation leaves the old file whole. The rewriting
// operations never write a file they could not read.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "acq/dicomfiles/DicomModel.h"
#include "acq/dicomfiles/MediaDirectory.h"
#include "acq/dicomkit/LDicomDS.h"

namespace logger {
class CLogger;
}
namespace platform {
class IPrompt;
}
namespace dicomutil {
class IUidSource;
}

namespace dicomfiles {

// The settings the file operations read (the program's DICOM and facility
// settings).
struct DicomFileSettings {
    std::string uidRoot;          // organisation UID root: implementation class UID of the files
    std::string facilityName;     // written as the institution name
    std::string facilityAddress;  // written as the institution address
    std::string localAE;          // written as the station name
    std::filesystem::path imageStoragePath;      // where scans are stored
    std::filesystem::path defaultStorageFolder;  // used when that folder is missing
    std::filesystem::path spoolerFolder;         // print files and derived copies
};

// Where the operations report: the application log (may be null), the
// operator's prompt (may be null: nothing is shown), new UIDs (may be null:
// "2.25." UIDs), and the program's string table (may be empty: built-in
// English texts).
struct DicomFileServices {
    const logger::CLogger* log = nullptr;
    platform::IPrompt* prompt = nullptr;
    dicomutil::IUidSource* uids = nullptr;
    std::function<std::string(int id)> text;
};

// The pixels and attributes of a file whose image was turned or flipped.
struct PixelRewrite {
    std::filesystem::path filePath;
    std::uint16_t rows = 0;
    std::uint16_t columns = 0;
    std::uint16_t bitsAllocated = 16;
    std::string photometric;
    std::uint16_t bitsStored = 12;
    std::uint16_t highBit = 11;
    std::string protocolName;  // written when not empty
    PixelBuffer pixels;        // rows × columns samples
};

// SOP classes the acquisition side writes and sends.
inline constexpr std::string_view kCrImageStorage = "1.2.840.10008.5.1.4.1.1.1";
inline constexpr std::string_view kGrayscalePresentationState = "1.2.840.10008.5.1.4.1.1.11.1";

// The manufacturer every scanned image names.
inline constexpr std::string_view kManufacturer = "Fenwright Zezurir";

// The spooler file of a derived copy: the folder, the image's derived UID
// (GetDerivedSOPInstanceUID), ".dcm!^a" (second: ".dcm!^e"); empty when the
// name is neither a UID nor a UID with ".1" appended.
std::filesystem::path FlaggedSpoolName(const std::filesystem::path& spoolerFolder, const std::string& uid,
                                       bool second);

// The series of the derived copies of the series `seriesUid`: "2.25." and a
// name-based UUID of it, the same for every copy of that series.
std::string DerivedSeriesUid(std::string_view seriesUid);

class CLeadToolsUtil {
public:
    CLeadToolsUtil(DicomFileSettings settings, DicomFileServices services);

    // The CR file of a scanned image (forPrint false: into the storage
    // folder under the image's file name) or the print file of its displayed
    // stage (forPrint true: to its print file path). 1 when written, else 0;
    // `written`, when given, gets the file's path (the default folder's
    // when the storage folder is missing), `failure` why nothing was
    // written ("No space left on device": the system's text of the cause),
    // and `dataSet` the data set the file was written from, handed over
    // once written: what the file holds, without reading it back.
    int SaveImageAsDicom(const IDicomImage& image, bool forPrint, std::filesystem::path* written = nullptr,
                         std::string* failure = nullptr, dicomkit::LDicomDS* dataSet = nullptr);
    // The derived copy: the image's file with the annotated input pixels as
    // a new instance (a new SOP instance UID, Image Type DERIVED, a Source
    // Image Sequence naming the original, DerivedSeriesUid as its series),
    // into the spooler folder as "<derivedUid>.dcm!^a" (second: "!^e"), where
    // `derivedUid` is the image's GetDerivedSOPInstanceUID. 1 when written.
    int SaveDerivedImage(const IDicomImage& image, const std::string& derivedUid, bool second);
    // Replaces the pixels of a stored file. 1 when written.
    int RewriteImagePixels(const PixelRewrite& rewrite);
    // The patient's attributes (PutPatientAttributes: name, birth date, sex,
    // owner, breed, neutered) in every file of the patient. 1 when every
    // file was rewritten; a file that cannot be read is left as it is.
    int UpdatePatientInFiles(const IDicomPatient* patient);
    // The same for every file of one study, with the patient ID too.
    int UpdateStudyPatientInFiles(const IDicomPatient* patient, const IDicomStudy* study);
    // The DICOMDIR of an export folder ("<medium>/IMAGES/"), written into
    // its parent ("<medium>/DICOMDIR") from every image file directly in it
    // (IsExportedImageFile: named by a media file ID, or "*.dcm" as exports
    // named them before; in name order; ".pre" files are not listed). 1 when
    // every file went in and the directory was written; a file that cannot
    // go in stops it and nothing is written (0).
    int CreateDicomDir(const std::filesystem::path& folder);
    // Reads a medium's DICOMDIR and appends one patient per PATIENT record
    // of its root level, with the STUDY records below it, their SERIES and
    // their IMAGE records, as the records' offsets link them (whatever order
    // the items stand in). A SERIES of modality "PR" is left out with its
    // images; records a level cannot hold are passed over with what lies
    // below them. An image's media path is the DICOMDIR's folder (with its
    // '/') and the components of its Referenced File ID. 1 when read; 0 with
    // `patients` unchanged when the file is no DICOMDIR whose records can be
    // placed, its offsets form a loop, or a file ID component fails
    // IsSafeFileIdComponent (`status`, when given, says which).
    int LoadDicomDir(const std::filesystem::path& path, std::vector<MediaPatient>& patients,
                     MediaReadStatus* status = nullptr);
    // The values of one directory record that the object keeps (its
    // elements directly inside the record): dates "%04d%02d%02d", times
    // "%02d%02d%02d.%d"; an absent or empty element leaves the member as it
    // was. An image's file ID components are taken as they stand (the
    // caller checks them); its media path is `baseFolder` and them.
    static void FillFromRecord(const dicomkit::LDicomDS& dataSet, dicomkit::pDICOMELEMENT record,
                               MediaPatient& patient);
    static void FillFromRecord(const dicomkit::LDicomDS& dataSet, dicomkit::pDICOMELEMENT record, MediaStudy& study);
    static void FillFromRecord(const dicomkit::LDicomDS& dataSet, dicomkit::pDICOMELEMENT record,
                               MediaSeries& series);
    static void FillFromRecord(const dicomkit::LDicomDS& dataSet, dicomkit::pDICOMELEMENT record, MediaImage& image,
                               const std::string& baseFolder);

    std::filesystem::path FlaggedName(const std::string& uid, bool second) const {
        return FlaggedSpoolName(settings_.spoolerFolder, uid, second);
    }

    // Writes `text` into the element by its VR: dates "YYYYMMDD", times
    // "HHMMSS...", numbers as decimal text, the rest as text. An empty text
    // sets nothing and answers 0; an element of another VR answers non-zero.
    static int SetValue(dicomkit::LDicomDS& dataSet, dicomkit::pDICOMELEMENT element, std::string_view text);
    // A name part (an exam's body part or view, "Thorax") as a code string
    // value: upper case, characters a code string cannot hold as "_", at
    // most 16 characters ("THORAX").
    static std::string AsCodeString(std::string_view text);

private:
    bool BuildCrDataSet(const IDicomImage& image, bool forPrint, dicomkit::LDicomDS& dataSet);
    bool InsertPixels(const IDicomImage& image, bool forPrint, dicomkit::LDicomDS& dataSet);
    std::filesystem::path StorageFolder();
    // A new UID from the station's source, else from one over the root.
    std::string NewUid() const;
    int RewritePatient(const IDicomPatient& patient, const IDicomStudy& study, bool withPatientId);
    void Log(const std::string& text) const;
    std::string Text(int id) const;

    DicomFileSettings settings_;
    DicomFileServices services_;
};

}  // namespace dicomfiles
