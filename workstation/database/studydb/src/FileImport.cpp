// Files into and out of the study database: import in its modes, single
// files added and removed, export of a query's objects, and the files a
// folder watch reports.

#include "ws/studydb/DICOMDatabase.h"
#include "ws/studydb/FileList.h"
#include "ws/studydb/Import.h"
#include "ws/studydb/StudyStorage.h"

#include "FileAccess.h"

#include "ws/dicomcodec/ImageCodec.h"
#include "ws/dicomcodec/PixelDataCodec.h"
#include "ws/dicomdata/DICOMCoder.h"
#include "ws/dicomdata/DataSetUtilities.h"
#include "ws/dicomdata/DICOMObject.h"
#include "ws/records/DataSetFiling.h"

#include <chrono>
#include <cstring>
#include <random>
#include <thread>

namespace ws {
namespace {

// Import modes.
constexpr int kRecordWhereItLies = 0, kStoreCopy = 1, kOpenAsDocument = 3, kConvertImage = 4, kAnonymise = 5,
              kRecompress = 6, kForget = 7;
// Folder-watch imports try again while files are still being written.
constexpr int kWatchAttempts = 31;
constexpr auto kWatchRetryPause = std::chrono::milliseconds(100);

bool RemoveSource(const char* path) {
    std::error_code ec;
    return std::filesystem::remove(path, ec);
}

// A file's object recompressed as the codec preference says and saved
// beside it as "<path>.<extension of its new state>". Nothing is saved when
// the codec cannot code it.
bool SaveRecompressed(DICOMDataObject& dataSet, const char* path) {
    int quality = 0, codec = 0;
    GetPreferredCompression(quality, codec);
    if (!RecompressPixelData(dataSet, quality, codec)) return false;
    const std::string target = std::string(path) + "." + dataSet.GetFileExtension();
    return dataSet.SaveFile(target.c_str(), false);
}

}  // namespace

bool StudyStorage::AddFile(const char* path, bool storeCopy) {
    if (!path) return false;
    if (storeCopy) {
        DICOMDataObject dataSet;
        return dataSet.LoadFile(path, false) && database_.AddObject(dataSet, nullptr, false);
    }
    DICOMRecord record;
    return record.LoadFromFile(path) && database_.AddRecord(record, false);
}

int StudyStorage::RemoveFile(const char* path) {
    DICOMRecord header;
    if (!path || !header.LoadFromFile(path)) return -1;
    DICOMRecord keys;
    keys.CopyKeys(header, true);
    return database_.Delete(keys);
}

int StudyStorage::ImportFiles(FileList* files, int mode, bool removeSource) {
    if (!files) return 0;
    int total = files->CountFiles();
    if (total == 0) return 0;
    int counted = 0, handled = 0;
    for (const char* path = files->First(); path; path = files->Next()) {
        // A writer's file that was never committed is no finished object,
        // and a file of the arrival pool is another name of a stored one.
        if (IsPendingFileName(path) || IsArrivalPoolName(path)) continue;
        bool counts = false;
        switch (mode) {
            case kRecordWhereItLies: counts = AddFile(path, false); break;
            case kStoreCopy: counts = AddFile(path, true); break;
            case kOpenAsDocument: counts = database_.hooks.openFile && database_.hooks.openFile(path); break;
            case kConvertImage: counts = database_.hooks.importImage && database_.hooks.importImage(path, !removeSource); break;
            case kAnonymise:
                counts = AnonymizeFile(path, nullptr);
                if (counts && removeSource) RemoveSource(path);
                break;
            case kRecompress: {
                DICOMDataObject dataSet;
                if (!dataSet.LoadFile(path, false)) continue;  // not DICOM: skipped, no progress step
                counts = SaveRecompressed(dataSet, path);
                if (counts && removeSource) RemoveSource(path);
                break;
            }
            case kForget: counts = RemoveFile(path) != 0; break;
            default: break;
        }
        if (counts) ++counted;
        ++handled;
        int percent = 100 * handled / total;
        if (mode == kOpenAsDocument || mode == kConvertImage) {
            database_.ReportProgress(percent, "Processing", mode == kConvertImage ? 1 : 0);
        } else if (handled % 5 == 0) {
            std::string text = counted ? "Processing: " + std::to_string(counted) + " ..." : "Processing...";
            database_.ReportProgress(percent, text.c_str(), 1);
        }
    }
    database_.ReportProgress(0, "Ready", 0);
    return counted;
}

int StudyStorage::ImportFolder(const char* path, int mode, bool recursive) {
    if (!path) return 0;
    FileList files;
    files.AddPath(path);
    if (!recursive) files.SetDepthLimit(0);
    return ImportFiles(&files, mode, false);
}

int StudyStorage::ExportRecords(DICOMRecord& query, const char* folder, bool move, FileList* createdFiles, int codec,
                                 int quality) {
    if (!folder || !MakePrivateFolder(folder)) return -1;
    DICOMRecord selection(query);
    QueryCursor* cursor = database_.BeginQuery(selection, kQueryObjects);
    if (!cursor) return 0;
    std::vector<DICOMRecord> saved;
    std::minstd_rand percent{std::random_device{}()};
    DICOMDataObject dataSet;
    for (int next; (next = database_.NextObject(cursor, dataSet)) != kNextEnd;) {
        if (next != kNextMatch) continue;  // a row whose file cannot be read
        DICOMRecord stored;
        stored.LoadFromObject(dataSet, nullptr);
        // An object the codec cannot code is left out rather than exported
        // in another form than asked for.
        if (codec > 0 && !RecompressPixelData(dataSet, quality, codec)) continue;
        if (codec == 0) dataSet.Anonymize();
        DICOMRecord placed;
        if (!SaveToFolder(dataSet, folder, false, &placed, false)) continue;
        if (createdFiles) createdFiles->AddPath(placed.GetField(rec::Filename));
        saved.push_back(stored);
        if (saved.size() % 10 == 0) {
            std::string text = "Processing: " + std::to_string(saved.size()) + " ...";
            database_.ReportProgress(static_cast<int>(percent() % 80), text.c_str(), 0);
        }
    }
    database_.EndQuery(cursor);
    // A move removes exactly what was saved; a record whose object failed or
    // was skipped stays with its file.
    if (move) {
        for (const DICOMRecord& record : saved) {
            DICOMRecord keys;
            keys.CopyKeys(record, true);
            database_.Delete(keys);
        }
    }
    database_.ReportProgress(0, "Ready", 0);
    return static_cast<int>(saved.size());
}

int ImportChangedFiles(DICOMDatabase& database, XML& changes) {
    FileList files;
    int count = 0;
    for (int i = 0; const char* name = changes.GetNameAt(i); ++i) {
        const char* kind = changes.GetValueAt(i);
        if (kind && kind[0] == 'a') {
            files.AddPath(name);
            ++count;
        }
    }
    if (count == 0) return 0;
    int stored = 0;
    int remaining = count;
    for (int attempt = 0; attempt < kWatchAttempts && remaining > 0; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(kWatchRetryPause);
        stored = database.ImportFiles(&files, kStoreCopy, false);
        remaining = count - stored;
    }
    return stored;
}

}  // namespace ws
