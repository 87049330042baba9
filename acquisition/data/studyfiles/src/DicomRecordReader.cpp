/*
 * Builds trees of patient, study, series and image records from DICOM files on disk, either by
 * opening image files one at a time or by taking the records a DICOMDIR lists. LoadDicomFile turns
 * one file into a tree with a single branch, and MergePatientTree folds such a tree into a patient
 * list, moving nodes instead of copying them. ReadImportFolder runs both over the image files
 * directly in a folder. LoadDicomDir collects its trees apart and merges them only after the
 * listed paths have passed the folder check, so a refused medium leaves the caller's list as it
 * was.
 */
#include "acq/studyfiles/DicomRecordReader.h"

#include "Tags.h"
#include "platform/InsideFolder.h"

#include "ado/CADOEnvironment.h"
#include "acq/dicomfiles/CLeadToolsUtil.h"
#include "acq/dicomfiles/MediaFiles.h"
#include "acq/dicomkit/LDicomDS.h"
#include "acq/records/CImageRecord.h"
#include "acq/records/CPatient.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"
#include "acq/records/StoredFiles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <system_error>

namespace studyfiles {

using dicomkit::LDicomDS;
using dicomkit::pDICOMELEMENT;
using records::CImageRecord;
using records::CPatient;
using records::CSeries;
using records::CStudy;

namespace {

using namespace tags;

// Reads values of one level of a data set (the data set or a record item).
class Level {
public:
    // Keeps a reference to the data set, so a Level must not outlive it; LoadDicomFile passes a
    // null parent to read the top level.
    Level(const LDicomDS& ds, pDICOMELEMENT parent) : ds_(ds), parent_(parent) {}

    pDICOMELEMENT Element(std::uint32_t tag) const { return ds_.FindFirstElement(parent_, tag, false); }
    bool Has(std::uint32_t tag) const { return Element(tag) != nullptr; }
    // A missing element and an unreadable value both give the empty text. Where absence must be
    // told apart, as in ReadSeries, Has is asked first.
    std::string Text(std::uint32_t tag) const {
        pDICOMELEMENT element = Element(tag);
        return element ? ds_.GetStringValue(element).value_or(std::string()) : std::string();
    }
    // "%04d%02d%02d", or the empty text when there is no usable date.
    std::string Date(std::uint32_t tag) const {
        pDICOMELEMENT element = Element(tag);
        if (!element)
            return {};
        auto date = ds_.GetDateValue(element);
        // One part that is zero or negative makes the whole date unusable, so a partial date is
        // not passed on as a complete one.
        if (!date || date->year <= 0 || date->month <= 0 || date->day <= 0)
            return {};
        char text[16];
        // The remainders hold the year to four digits and month and day to two, so the text is
        // eight characters and fits the buffer: 5 March 2024 gives "20240305".
        std::snprintf(text, sizeof text, "%04d%02d%02d", date->year % 10000, date->month % 100, date->day % 100);
        return text;
    }
    // Gives 0 for a missing or unreadable number, which callers cannot tell from a stored 0.
    int Number(std::uint32_t tag) const {
        pDICOMELEMENT element = Element(tag);
        return element ? ds_.GetLongValue(element).value_or(0) : 0;
    }

private:
    const LDicomDS& ds_;
    pDICOMELEMENT parent_;
};

void ReadPatient(const Level& level, CPatient& patient) {
    patient.SetPatientName(level.Text(kPatientName));
    patient.SetPatientID(level.Text(kPatientId));
    patient.SetBirthDate(level.Date(kBirthDate));
    patient.SetSex(level.Text(kSex));
}

void ReadStudy(const Level& level, CStudy& study) {
    study.SetStudyInstanceUID(level.Text(kStudyUid));
    study.SetStudyID(level.Text(kStudyId));
    study.SetStudyDate(level.Date(kStudyDate));
    study.SetStudyTime(level.Text(kStudyTime));
    study.SetAccessionNumber(level.Text(kAccessionNumber));
    study.SetReferringPhysician(level.Text(kReferringPhysician));
    study.SetStudyDescription(level.Text(kStudyDescription));
}

void ReadSeries(const Level& level, CSeries& series) {
    series.SetModality(level.Text(kModality));
    series.SetSeriesInstanceUID(level.Text(kSeriesUid));
    // The first value's low 16 bits, as the series number always held.
    series.SetSeriesNumber(static_cast<std::uint16_t>(level.Number(kSeriesNumber)));
    series.SetSeriesDate(level.Date(kSeriesDate));
    series.SetSeriesTime(level.Text(kSeriesTime));
    // Our own protocols carry body part and view; a file from elsewhere may
    // have only the plain attributes, which then stand.
    std::string bodyPart = level.Text(kBodyPart);
    // Set before the two checks below, because the protocol name can itself fill in body part and
    // view. The plain body part read above is used only if that left the field empty.
    if (level.Has(kProtocolName))
        series.SetProtocolName(level.Text(kProtocolName));
    if (series.GetBodyPartExamined().empty())
        series.SetBodyPartExamined(bodyPart);
    // Comes last so that a View Position in the file replaces the view the protocol name gave:
    // CHEST_VD with LAT ends as LAT.
    if (level.Has(kViewPosition))
        series.SetViewPosition(level.Text(kViewPosition));
}

// Records the same path as the image's file and as its import path; the file is neither opened nor
// checked here.
std::unique_ptr<CImageRecord> CandidateImage(const std::filesystem::path& path, const std::string& sopUid) {
    auto image = std::make_unique<CImageRecord>(path.filename().string(), path);
    image->SetImportPath(path);
    image->SetSOPInstanceUID(sopUid);
    return image;
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string Lower(std::string text) {
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Moves every image of `from` into `into`; false when `into` already held
// one of them (that one is dropped).
bool MergeSeries(CSeries& into, CSeries& from) {
    bool all = true;
    // Taking the front image on each pass, instead of iterating, keeps the loop valid while
    // RemoveImage shrinks the list.
    while (from.GetImageCount() > 0) {
        std::unique_ptr<CImageRecord> image = from.RemoveImage(from.Images().front().get());
        if (into.FindImage(image.get()))
            all = false;
        else
            into.AddImage(std::move(image));
    }
    return all;
}

// Does one level up what MergeSeries does for images: a series the target already holds is merged
// image by image, an unknown one is moved over whole. False means at least one image was a
// duplicate.
bool MergeStudy(CStudy& into, CStudy& from) {
    bool all = true;
    while (from.GetSeriesCount() > 0) {
        // Detached first: a series keeps itself alive while images leave it.
        std::unique_ptr<CSeries> series = from.RemoveSeries(from.SeriesList().front().get());
        // The merge stands before the && so that it still runs after an earlier duplicate; with
        // the operands swapped, a false `all` would skip the remaining images.
        if (CSeries* existing = into.FindSeries(series.get()))
            all = MergeSeries(*existing, *series) && all;
        else
            into.AddSeries(std::move(series));
    }
    return all;
}

// The exact name wins; only then is the folder searched for the name in another letter case, such
// as "dicomdir". A folder that cannot be listed yields the empty path, which LoadDicomDir reports
// as Missing.
std::filesystem::path FindDicomDir(const std::filesystem::path& folder) {
    std::filesystem::path exact = folder / "DICOMDIR";
    std::error_code error;
    if (std::filesystem::is_regular_file(exact, error))
        return exact;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (Lower(entry.path().filename().string()) == "dicomdir" && entry.is_regular_file(error))
            return entry.path();
    return {};
}

}  // namespace

// Returns a patient with one study, one series and one image, or null after a log line when the
// file cannot be loaded. All four levels are read from the same top-level data set, since an image
// file carries the attributes of its patient, study and series itself.
std::unique_ptr<CPatient> LoadDicomFile(const std::filesystem::path& path) {
    LDicomDS ds;
    int result = ds.LoadDS(path);
    if (result != dicomkit::kSuccess) {
        char line[64];
        std::snprintf(line, sizeof line, "ERROR! LoadDS return %d on file ", result);
        ado::WriteLog(line + path.string(), false);
        return nullptr;
    }
    // Has to run before the first value is read, since text already taken out of the data set
    // would keep its old encoding.
    ds.ConvertToUtf8(); // the records hold UTF-8 whatever the file's character set
    Level top(ds, nullptr);
    auto patient = std::make_unique<CPatient>();
    ReadPatient(top, *patient);
    auto study = std::make_unique<CStudy>();
    ReadStudy(top, *study);
    auto series = std::make_unique<CSeries>();
    ReadSeries(top, *series);
    // The tree is joined from the bottom up, because each Add call moves the node away and leaves
    // the local pointer empty.
    series->AddImage(CandidateImage(path, top.Text(kSopInstanceUid)));
    study->AddSeries(std::move(series));
    patient->AddStudy(std::move(study));
    return patient;
}

// Takes ownership of the tree. True means all of it was new; false means a null tree or at least
// one image that was already listed, in which case the other images have still been added.
bool MergePatientTree(dataaccess::PatientList& patients, std::unique_ptr<CPatient> tree) {
    if (!tree)
        return false;
    // ID and name must both agree, so two patients filed under the ID "P1" with different names
    // stay apart.
    auto same = std::find_if(patients.begin(), patients.end(), [&](const auto& p) {
        return p->GetPatientID() == tree->GetPatientID() && p->GetPatientName() == tree->GetPatientName();
    });
    if (same == patients.end()) {
        patients.push_back(std::move(tree));
        return true;
    }
    CPatient& into = **same;
    bool all = true;
    while (tree->GetStudyCount() > 0) {
        std::unique_ptr<CStudy> study = tree->RemoveStudy(tree->Studies().front().get());
        if (CStudy* existing = into.FindStudy(study.get()))
            all = MergeStudy(*existing, *study) && all;
        else
            into.AddStudy(std::move(study));
    }
    return all;
}

// Looks only at files directly in the folder and returns how many of them could not be loaded.
// Duplicates are not counted, as the answer of MergePatientTree is not used. A folder that cannot
// be listed gives 0 and adds no patients.
int ReadImportFolder(const std::filesystem::path& folder, dataaccess::PatientList& patients) {
    std::vector<std::filesystem::path> dcm, dic;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (!entry.is_regular_file(error))
            continue;
        std::string extension = Lower(entry.path().extension().string());
        // An export's images: "*.dcm" as named before, a media file ID now.
        if (dicomfiles::IsExportedImageFile(entry.path()))
            dcm.push_back(entry.path());
        else if (extension == ".dic")
            dic.push_back(entry.path());
    }
    // Directory order is unspecified, so sorting makes the order of the records repeatable. The
    // ".dic" files follow the others: b.dcm, a.dic and a.dcm are read as a.dcm, b.dcm, a.dic.
    std::sort(dcm.begin(), dcm.end());
    std::sort(dic.begin(), dic.end());
    dcm.insert(dcm.end(), dic.begin(), dic.end());
    int unreadable = 0;
    for (const auto& path : dcm) {
        std::unique_ptr<CPatient> tree = LoadDicomFile(path);
        if (!tree)
            ++unreadable;
        else
            MergePatientTree(patients, std::move(tree));
    }
    return unreadable;
}

namespace {

std::unique_ptr<CPatient> PatientOf(const dicomfiles::MediaPatient& read) {
    auto patient = std::make_unique<CPatient>();
    patient->SetPatientName(read.patientName);
    patient->SetPatientID(read.patientId);
    patient->SetBirthDate(read.birthDate);
    patient->SetSex(read.sex);
    return patient;
}

// Unlike ReadStudy, this sets no referring physician.
std::unique_ptr<CStudy> StudyOf(const dicomfiles::MediaStudy& read) {
    auto study = std::make_unique<CStudy>();
    study->SetStudyInstanceUID(read.studyInstanceUid);
    study->SetStudyID(read.studyId);
    study->SetStudyDate(read.studyDate);
    study->SetStudyTime(read.studyTime);
    study->SetAccessionNumber(read.accessionNumber);
    study->SetStudyDescription(read.studyDescription);
    return study;
}

// Body part, protocol name and view are not set here, so a series from a DICOMDIR has less filled
// in than one that ReadSeries took from an image file.
std::unique_ptr<CSeries> SeriesOf(const dicomfiles::MediaSeries& read) {
    auto series = std::make_unique<CSeries>();
    series->SetModality(read.modality);
    series->SetSeriesInstanceUID(read.seriesInstanceUid);
    series->SetSeriesNumber(read.seriesNumber);
    series->SetSeriesDate(read.seriesDate);
    series->SetSeriesTime(read.seriesTime);
    return series;
}

}  // namespace

// Gives Ok only when at least one patient was read and no named file lies outside the folder. On
// any other result `patients` is unchanged.
DicomDirResult LoadDicomDir(const std::filesystem::path& folder, dataaccess::PatientList& patients) {
    std::filesystem::path file = FindDicomDir(folder);
    if (file.empty())
        return DicomDirResult::Missing;
    std::vector<dicomfiles::MediaPatient> read;
    // Starts as a failure, so the status has to be set to kRead explicitly before anything is
    // imported.
    dicomfiles::MediaReadStatus status = dicomfiles::MediaReadStatus::kUnreadable;
    dicomfiles::CLeadToolsUtil({}, {}).LoadDicomDir(file, read, &status);
    switch (status) {
    case dicomfiles::MediaReadStatus::kRead:
        break;
    case dicomfiles::MediaReadStatus::kUnsafeFileId:
        ado::WriteLog("DICOMDIR " + file.string() + " names a file outside its folder; nothing imported", true);
        return DicomDirResult::UnsafeFileId;
    case dicomfiles::MediaReadStatus::kOffsetLoop:
        ado::WriteLog("DICOMDIR " + file.string() + " links its records in a loop; nothing imported", true);
        return DicomDirResult::Unreadable;
    case dicomfiles::MediaReadStatus::kUnreadable:
        return DicomDirResult::Unreadable;
    }

    // The trees are gathered here first: an unsafe path returns from the middle of the loops
    // below, and the caller's list must not hold half a medium by then.
    dataaccess::PatientList found;
    for (const dicomfiles::MediaPatient& patient : read) {
        std::unique_ptr<CPatient> tree = PatientOf(patient);
        for (const dicomfiles::MediaStudy& study : patient.studies) {
            // AddStudy takes ownership and returns a pointer to the node, through which the series
            // are then hung below it.
            CStudy* into = tree->AddStudy(StudyOf(study));
            for (const dicomfiles::MediaSeries& series : study.series) {
                CSeries* images = into->AddSeries(SeriesOf(series));
                for (const dicomfiles::MediaImage& image : series.images) {
                    // A record without a file ID names no file, so it is left out while the rest
                    // of its series is kept.
                    if (image.fileId.empty())
                        continue;
                    // A link of the medium may still lead out of its folder.
                    const std::filesystem::path path = image.mediaPath;
                    if (!platform::IsInsideFolder(folder, path))
                        return DicomDirResult::UnsafeFileId;
                    images->AddImage(CandidateImage(path, image.sopInstanceUid));
                }
            }
        }
        found.push_back(std::move(tree));
    }
    // A directory that lists no patient counts as unreadable, not as an empty success.
    if (found.empty())
        return DicomDirResult::Unreadable;
    for (auto& patient : found)
        MergePatientTree(patients, std::move(patient));
    return DicomDirResult::Ok;
}

}  // namespace studyfiles
