#pragma once
// Imports that the application carries out for the database (a file opened
// as a document, an image file turned into DICOM objects), and the imports
// a folder watch reports.

#include <functional>

namespace ws {

class DICOMDatabase;
class XML;

struct ImportHooks {
    // Opens the file as a document; true when the application took it.
    std::function<bool(const char* path)> openFile;
    // Reads an image file and stores it as DICOM objects; true when stored.
    std::function<bool(const char* path, bool keepSource)> importImage;
};

// The files of a folder-watch change list whose kind starts with "a" (added)
// are stored as new objects; files still being written get further chances.
// The number stored.
int ImportChangedFiles(DICOMDatabase& database, XML& changes);

}  // namespace ws
