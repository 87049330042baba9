#pragma once
// What the image objects take from the application around them: folders,
// print and facility settings, the DICOM file settings, the string table,
// the operator's prompt, the UID source and the log. The application sets
// it at start-up and whenever a setting changes; image objects read the
// current one at each operation, from any thread.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "acq/dicomfiles/CLeadToolsUtil.h"

namespace dicomutil {
class IUidSource;
}
namespace logger {
class CLogger;
}
namespace platform {
class IPrompt;
}

namespace imageobject {

struct ImageEnvironment {
    // The main view's current image storage folder: bare file names are
    // taken from it.
    std::filesystem::path imageStoragePath;
    // Where derived copies and print files go.
    std::filesystem::path spoolerFolder;
    // Margins of the print copy's text blocks, in millimetres.
    double printOffsetX = 0;
    double printOffsetY = 0;
    std::string facilityName;
    // The file utility's settings (storage and spooler folders are taken
    // from the two fields above).
    dicomfiles::DicomFileSettings fileSettings;
    // The string table (GetResString); empty: the built-in English texts.
    std::function<std::string(int id)> text;
    // May be null: the process's current prompt.
    platform::IPrompt* prompt = nullptr;
    // New UIDs for presentation states and derived copies; may be null: a
    // "2.25." UID from a random UUID.
    dicomutil::IUidSource* uids = nullptr;
    const logger::CLogger* log = nullptr;
};

void SetImageEnvironment(ImageEnvironment environment);
// The current environment (an empty one until set); never null.
std::shared_ptr<const ImageEnvironment> CurrentImageEnvironment();

// Helpers over the current environment.
std::string ImageText(int id);
platform::IPrompt& ImagePrompt();
std::string NewImageUid();

}  // namespace imageobject
