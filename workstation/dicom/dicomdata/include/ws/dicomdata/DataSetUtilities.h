#pragma once
// Operations on whole data sets around storing, naming and showing DICOM
// objects, and the process-wide settings they read. The members of
// DICOMObject and VR that belong here are declared with those classes
// (CompleteIdentity, Anonymize, GetModality, MakeFileName, AppendDump, ...).

#include "ws/foundation/Array.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace ws {

class DICOMObject;
class DICOMDataObject;

// "DICOMObject.DefaultInstitution": the Institution Name that identity
// completion gives an object without one (at most 64 characters; empty: none).
void SetDefaultInstitution(std::string_view name);
std::string DefaultInstitution();

// The site's secret for de-identification: identifiers and UIDs become keyed
// HMAC-SHA-256 values, so the same input gives the same output at one site
// (references between objects stay consistent) and nothing can be undone
// without the key. Until the site sets one, each process makes its own random
// key (values then stay consistent within the run only).
void SetAnonymizationKey(std::string_view key);
bool HasSiteAnonymizationKey();
// The keyed forms: a UID "2.25." + the decimal of 128 keyed bits, and a text
// of hexadecimal digits. `kind` separates the uses of one input.
std::string KeyedUID(std::string_view value);
std::string KeyedText(std::string_view kind, std::string_view value, std::size_t digits);

// The action of the Basic Application Level Confidentiality Profile (DICOM
// PS3.15 Table E.1-1) for an attribute, as the standard writes it ("X",
// "Z", "D", "U", "Z/D", "X/Z", "X/D", "X/Z/D", "X/Z/U*"); null when the
// table does not name it. Anonymize applies the table.
const char* BasicProfileAction(std::uint16_t group, std::uint16_t element);

void AnonymizeAll(Array<DICOMDataObject>& list);
// Loads the file, de-identifies it and saves it as a Part-10 file with
// implicit VR; without outPath beside the source as "<path>.<extension>".
bool AnonymizeFile(const char* path, const char* outPath);

// Storage SOP class of a modality (exact text); false and the MR class for
// any other.
bool ModalityToStorageSOPClass(char* buffer, const char* modality);

// The pixels SetPixelData puts into a data set.
struct PixelDescription {
    std::uint16_t columns = 0;
    std::uint16_t rows = 0;
    std::uint16_t bitsAllocated = 0;
    std::uint8_t* pixels = nullptr;
    // Copy the bytes into a new owned buffer; otherwise the element refers to
    // them (the buffer must then hold the even length).
    bool copyPixels = true;
    int frames = 1;
    bool colour = false;
};

// The writer of the study report AppendDump gives for a data set (not a
// command): the study database installs one at start-up. Without it a data
// set is listed element by element.
using DataSetReporter = bool (*)(DICOMObject& dataSet, std::FILE* file);
void SetDataSetReporter(DataSetReporter reporter);

// Loads one data set from a Part-10 file or memory image, or several from a
// ZIP archive (in memory when length > 0, else a file path); at most
// maxEntries archive entries. The number of data sets in the list.
int LoadDataSets(const void* source, std::size_t length, Array<DICOMDataObject>& list, int maxEntries);

// A progress callback as the service classes hold it.
struct ProgressCallback {
    void* argument = nullptr;
    int (*function)(void* argument, int event, int value) = nullptr;
};
// 0 without a function or when the function throws.
int CallProgress(const ProgressCallback& callback, int event, int value);

}  // namespace ws
