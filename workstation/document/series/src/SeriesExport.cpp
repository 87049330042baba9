/*
 * Writes the images of a series out as DICOM data sets or as pictures, or only lists the files
 * they came from. ExportImages takes one of two paths by format. The data set path handles each
 * source file once, narrowing the series' own fields to that file's images before it calls Write;
 * the picture path exports image by image. Because the series itself is the working storage,
 * images set aside on the way have to be restored before returning. Each data set goes to a
 * pending file first and is committed only if the installed check, when there is one, agrees.
 */
#include "ws/series/Series.h"

#include "ws/dicomdata/DICOMCoder.h"
#include "ws/dicomdata/DICOMObject.h"
#include "ws/foundation/FileHelpers.h"
#include "ws/foundation/UID.h"
#include "ws/series/SeriesHost.h"
#include "ws/studydb/DICOMDatabase.h"

#include "platform/Prompt.h"

#include <cstdio>
#include <filesystem>
#include <set>

namespace ws {
namespace {

constexpr int kFormatList = 11;
constexpr int kSelectionCurrent = 0, kSelectionSelected = 3;
constexpr char kCannotSetImageFolder[] = "Cannot set image folder\n";

// A function-local static is built on first use, so the setter and WriteDataSet share one check
// whatever the order of static initialization. An empty function means that nothing is asked.
std::function<bool(const std::string&)>& CommitCheck() {
    static std::function<bool(const std::string&)> check;
    return check;
}

std::string FileNameOf(const Image& image) {
    const char* name = image.record.GetField(rec::Filename);
    return name ? name : "";
}

bool IsPicture(int format) { return format == 4 || format == 5 || format == 6 || format == 10; }

// The data set of one file through a temporary name: the original (when
// it is the target) is replaced only once the new file is whole and synced.
bool WriteDataSet(DICOMDataObject& set, const std::string& out) {
    DICOMCoder coder;
    PendingFile pending;
    if (!coder.WriteFilePending(out.c_str(), kFilePart10Explicit, &set, false, pending)) return false;
    // The check runs once the pending file is written but before it replaces the target, so a
    // refusal leaves an existing target as it was.
    if (CommitCheck() && !CommitCheck()(out)) {
        pending.Discard();
        return false;
    }
    return pending.Commit();
}

// Whether the study of the record is in the database (a copy's row then
// joins it).
bool StudyIsStored(DICOMDatabase& database, const DICOMRecord& record) {
    return database.Exists(record, kLevelStudy);
}

}  // namespace

void SetExportCommitCheck(std::function<bool(const std::string& path)> check) { CommitCheck() = std::move(check); }

// Up to 999 images the number is padded to the width of count, so that names sort in order: number
// 3 of 12 gives base + "03" + extension. A single image gets no number, and an extension that base
// already ends with is not repeated.
std::string BuildNumberedFileName(const std::string& extension, int number, const std::string& base, int count) {
    char text[32];
    if (count > 1) {
        const char* form = count <= 9 ? "%1d" : count < 100 ? "%02d" : count < 1000 ? "%03d" : "%d";
        std::snprintf(text, sizeof text, form, number);
        return base + text + extension;
    }
    if (!extension.empty() && base.size() >= extension.size() &&
        base.compare(base.size() - extension.size(), extension.size(), extension) == 0)
        return base;
    return base + extension;
}

// A data set that fails is noted in the report and the others are still tried, while the first
// picture that fails ends the export and leaves the earlier ones on disk. An empty series or
// selection counts as success with nothing written.
bool Series::ExportImages(std::vector<std::string>* files, int format, const std::string& path, int selection,
                          bool writeInfo, int quality, ExportReport* report) {
    ExportReport local;
    ExportReport& result = report ? *report : local;
    if (format >= 7 && format <= 9) format = 10;
    const bool picture = IsPicture(format), listOnly = format == kFormatList;
    if (files) files->clear();
    else if (listOnly) return false;
    if (selection == kSelectionSelected && !HasSelectedImages()) return true;
    int setAsideUnselected = 0;
    if (selection == kSelectionSelected && !picture) setAsideUnselected = SetAsideUnselected();
    // Returns after the setting aside go through here: RestoreSetAside has to run as often as
    // SetAsideUnselected counted, and numberOfFrames must match the list again.
    const auto restore = [&] {
        for (int i = 0; i < setAsideUnselected; ++i) RestoreSetAside();
        numberOfFrames = static_cast<int>(Count());
    };
    if (Count() == 0) {
        restore();
        return true;
    }
    if (format == 5) quality = std::clamp(quality, 10, 100);
    if (!listOnly) {
        if (!picture || writeInfo) RefreshFromDatabase();
        UpdateWindowFromImage();
    }

    bool ok = true;
    if (!picture) {
        DICOMDatabase* database = SeriesHost().Database();
        int stored = -1;  // asked once: -1 not yet, 0 no, 1 yes
        // Frames of a multi-frame file share one file name, so the first image of each name stands
        // for the whole file.
        std::set<std::string> seen;
        std::vector<Image*> images;
        for (Node* n = First(); n; n = n->next) images.push_back(&n->element);
        const int count = static_cast<int>(images.size());
        for (Image* image : images) {
            const std::string name = FileNameOf(*image);
            if (!seen.insert(name).second) continue;
            if (listOnly) {
                files->push_back(name);
                continue;
            }
            const bool inPlace = path.empty();
            // Changed pixels never go back under the original's identity.
            if (inPlace && image->pixelsChanged) {
                ++result.keptAltered;
                continue;
            }
            // The number counts the distinct files so far, while the padding follows the number of
            // images: 12 images from 3 files end in 01, 02 and 03.
            const std::string out =
                inPlace ? name : BuildNumberedFileName("", static_cast<int>(seen.size()), path, count);
            if (out.empty()) continue;
            DICOMRecord record;
            record.Copy(image->record);
            const bool newInstance = !inPlace && image->pixelsChanged && format != 2;
            if (newInstance) record.SetField(rec::ImgSOPInstUID, GenerateUID(64));

            // Write works from the series' own state, so curves, image list, frame count, plane
            // and size are first set to those of this one file.
            TakeCurves(image->curves);
            const int aside = SetAsideOtherFiles(name);
            numberOfFrames = static_cast<int>(Count());
            DICOMDataObject set;
            set.Copy(remaining);
            referencePlane.Assign(image->plane);
            columns = static_cast<std::uint16_t>(image->columns);
            rows = static_cast<std::uint16_t>(image->rows);
            bool written = Write(set);
            // The record goes in after Write so that its values win, such as a new instance UID.
            // Anonymize has to come last, or the record could put back what it removed.
            record.ApplyToObject(set);
            if (format == 2) set.Anonymize();
            written = written && WriteDataSet(set, out);
            for (int i = 0; i < aside; ++i) RestoreSetAside();
            numberOfFrames = static_cast<int>(Count());
            if (files) files->push_back(out);
            if (!written) {
                result.failed.push_back(out);
                ok = false;
                continue;
            }
            ++result.written;
            // A copy never takes the original's row; a new instance is a row
            // of its own.
            if (newInstance && database) {
                if (stored < 0) stored = StudyIsStored(*database, record) ? 1 : 0;
                if (stored == 1) {
                    record.SetField(rec::Filename, out);
                    database->AddRecord(record, false);
                }
            }
        }
        restore();
        if (First()) referencePlane.Assign(First()->element.plane);
        return ok;
    }

    restore();
    // Pictures.
    std::string base = path.empty() ? (First() ? FileNameOf(First()->element) : std::string()) : path;
    while (!base.empty() && base.back() == ' ') base.pop_back();
    while (!base.empty() && base.front() == ' ') base.erase(base.begin());
    if (base.empty()) return false;
    // A trailing separator makes the path a folder, otherwise it is a name prefix: with several
    // images "out/" leads to "out/1.bmp" and "out/scan" to "out/scan_1.bmp".
    if (base.back() == '\\' || base.back() == '/') {
        while (!base.empty() && (base.back() == ' ' || base.back() == '\\' || base.back() == '/')) base.pop_back();
        std::error_code error;
        std::filesystem::create_directories(base, error);
        if (!std::filesystem::is_directory(base)) {
            base += "Exported";
            std::filesystem::create_directories(base, error);
            if (!std::filesystem::is_directory(base)) {
                platform::CurrentPrompt().Ask({"", std::string(kCannotSetImageFolder) + base,
                                               platform::PromptButtons::Ok, platform::PromptIcon::Exclamation});
                return false;
            }
        }
        base += "/";
    } else {
        base += "_";
    }
    const int count = static_cast<int>(Count());
    Image* current = CurrentImage();
    if (selection == kSelectionCurrent && !current) return false;
    int j = 0;
    for (Node* n = First(); n; n = n->next, ++j) {
        Image& image = n->element;
        if (selection == kSelectionCurrent && &image != current) continue;
        if (selection == kSelectionSelected && !image.highlighted) continue;
        std::string extension = ".bmp";
        // For format 5 kind carries the JPEG quality, already clamped to 10..100; the other
        // formats use negative values, so the two cannot be confused.
        int kind = -4;
        if (format == 10) extension = ".jpg", kind = -10;
        else if (format == 6) extension = image.colour ? ".ppm" : ".pgm", kind = -6;
        else if (format == 5) extension = ".jpg", kind = quality;
        // The number is the position in the series, not a running count: images 2 and 5 selected
        // out of 12 become 02 and 05.
        const std::string out = BuildNumberedFileName(extension, j + 1, base, count);
        if (!image.Export(out, kind)) return false;
        if (files) files->push_back(out);
        ++result.written;
    }
    if (writeInfo && First()) {
        const std::string info = base + "Info.txt";
        if (std::FILE* file = std::fopen(info.c_str(), "w")) {
            std::fputs(First()->element.cornerTexts[0].c_str(), file);
            std::fclose(file);
            if (files) files->push_back(info);
        }
    }
    return true;
}

}  // namespace ws
