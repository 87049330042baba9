#pragma once
// The DICOMDIR of a folder: the media directory that lists the DICOM files
// below it as PATIENT, STUDY, SERIES and IMAGE records, each IMAGE record
// naming its file by the path relative to the folder.
//
// File IDs keep the names the files have ("IMAGES\0000ABCD.dcm"): the
// program's own media have always named their files so, and its readers
// expect that. Each file is read whole when it is inserted; nothing is
// written before SaveDicomDir, which replaces the folder's "DICOMDIR" at
// once (temporary file, flush, rename) or leaves it untouched.
//
// Not thread-safe: one thread uses a directory at a time.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "acq/dicomkit/KitTypes.h"

namespace dicomkit {

class LDicomDir {
public:
    // A new, empty directory for the files below `folder`, to be written as
    // `folder`/"DICOMDIR" with `instanceUid` as its media storage SOP
    // instance UID (a valid UID; otherwise a "2.25." UID is made).
    LDicomDir(std::filesystem::path folder, const std::string& instanceUid);
    ~LDicomDir();
    LDicomDir(const LDicomDir&) = delete;
    LDicomDir& operator=(const LDicomDir&) = delete;

    // Reads the Part-10 file and adds its records: the patient (same
    // patient ID and name), study (same study instance UID) and series
    // (same series instance UID) are found or added, then one IMAGE record.
    // A file whose SOP instance the directory already lists adds nothing.
    // kErrorParameter: the file lies outside the folder, or a component of
    // its path could not stand in a file ID (empty, "." or "..", a
    // backslash); kErrorFileOpen: missing; kErrorFileFormat: not a Part-10
    // file with SOP class, SOP instance and transfer syntax.
    int InsertDicomFile(const std::filesystem::path& file);
    // Writes `folder`/"DICOMDIR" (kErrorFileWrite when it cannot be).
    int SaveDicomDir(unsigned flags = 0);

    // IMAGE records inserted so far.
    std::size_t ImageCount() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace dicomkit
