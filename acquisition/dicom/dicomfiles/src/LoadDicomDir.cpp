// Reading a medium's DICOMDIR (CLeadToolsUtil::LoadDicomDir): the records
// walked by the offsets that link them, level by level.

#include <cstdio>
#include <set>

#include "acq/dicomfiles/CLeadToolsUtil.h"
#include "acq/dicomfiles/MediaFiles.h"

namespace dicomfiles {

using dicomkit::LDicomDS;
using dicomkit::pDICOMELEMENT;
using dicomkit::Tag;

namespace {

constexpr std::uint32_t kPatientName = Tag(0x0010, 0x0010);
constexpr std::uint32_t kPatientId = Tag(0x0010, 0x0020);
constexpr std::uint32_t kBirthDate = Tag(0x0010, 0x0030);
constexpr std::uint32_t kSex = Tag(0x0010, 0x0040);
constexpr std::uint32_t kStudyDate = Tag(0x0008, 0x0020);
constexpr std::uint32_t kStudyTime = Tag(0x0008, 0x0030);
constexpr std::uint32_t kAccessionNumber = Tag(0x0008, 0x0050);
constexpr std::uint32_t kStudyDescription = Tag(0x0008, 0x1030);
constexpr std::uint32_t kStudyUid = Tag(0x0020, 0x000D);
constexpr std::uint32_t kStudyId = Tag(0x0020, 0x0010);
constexpr std::uint32_t kSeriesDate = Tag(0x0008, 0x0021);
constexpr std::uint32_t kSeriesTime = Tag(0x0008, 0x0031);
constexpr std::uint32_t kModality = Tag(0x0008, 0x0060);
constexpr std::uint32_t kSeriesUid = Tag(0x0020, 0x000E);
constexpr std::uint32_t kSeriesNumber = Tag(0x0020, 0x0011);
// Group 0004 belongs to the directory itself: these elements tie a record to the file and the
// object it stands for, while the tags above are copies of the object's own attributes.
constexpr std::uint32_t kReferencedFileId = Tag(0x0004, 0x1500);
constexpr std::uint32_t kReferencedSopClass = Tag(0x0004, 0x1510);
constexpr std::uint32_t kReferencedSopInstance = Tag(0x0004, 0x1511);

// The values of one record: its elements directly inside it.
class Record {
public:
    // Holds a reference to the data set and a pointer into it, so a Record must not outlive ds.
    Record(const LDicomDS& ds, pDICOMELEMENT record) : ds_(ds), record_(record) {}

    pDICOMELEMENT Element(std::uint32_t tag) const { return ds_.FindFirstElement(record_, tag, false); }
    // Leaves member as it was when the element is absent or yields no string, so a default set by
    // the caller survives. Date and Time keep the same rule.
    void Text(std::uint32_t tag, std::string& member) const {
        if (pDICOMELEMENT element = Element(tag))
            if (auto value = ds_.GetStringValue(element)) member = *value;
    }
    // Rebuilds the text from the parsed parts with zero padding: year 2024, month 1, day 5 gives
    // "20240105".
    void Date(std::uint32_t tag, std::string& member) const {
        if (pDICOMELEMENT element = Element(tag))
            if (auto date = ds_.GetDateValue(element)) {
                char text[32];
                std::snprintf(text, sizeof text, "%04d%02d%02d", date->year, date->month, date->day);
                member = text;
            }
    }
    // The fractions follow the seconds even when they are zero, so a record's 090503 is kept as
    // "090503.0".
    void Time(std::uint32_t tag, std::string& member) const {
        if (pDICOMELEMENT element = Element(tag))
            if (auto time = ds_.GetTimeValue(element)) {
                char text[48];
                std::snprintf(text, sizeof text, "%02d%02d%02d.%d", time->hours, time->minutes, time->seconds,
                              time->fractions);
                member = text;
            }
    }

private:
    const LDicomDS& ds_;
    pDICOMELEMENT record_;
};

// The walk of one DICOMDIR. A level is read where a record of it can go:
// patients on the root level, studies below a patient, series below a
// study, images below a series.
class DirectoryWalk {
public:
    // Meant for one Read per object: seen_ is not cleared, so a second Read would take the first
    // one's records for a loop.
    DirectoryWalk(const LDicomDS& ds, std::string baseFolder) : ds_(ds), base_(std::move(baseFolder)) {}

    // Fills patients while it walks, so after a status other than kRead the vector holds part of a
    // tree. LoadDicomDir therefore hands in a vector of its own.
    MediaReadStatus Read(std::vector<MediaPatient>& patients) {
        for (pDICOMELEMENT record = ds_.GetFirstKey(); record != nullptr; record = ds_.GetNextKey(record)) {
            // Comes before the type check, so records of other kinds are marked too and a loop
            // made up of them also ends.
            if (!FirstVisit(record)) return MediaReadStatus::kOffsetLoop;
            if (ds_.GetValueKey(record) != "PATIENT") continue;
            // The reference stays valid while the levels below are read, because patients does not
            // grow again until the next turn of the loop.
            MediaPatient& patient = patients.emplace_back();
            CLeadToolsUtil::FillFromRecord(ds_, record, patient);
            if (const MediaReadStatus status = ReadStudies(record, patient); status != MediaReadStatus::kRead)
                return status;
        }
        return MediaReadStatus::kRead;
    }

private:
    // True the first time a record is reached. Since each step of the walk must add a new record
    // to seen_, the walk ends after at most as many steps as there are records.
    bool FirstVisit(pDICOMELEMENT record) { return seen_.insert(record).second; }

    MediaReadStatus ReadStudies(pDICOMELEMENT parent, MediaPatient& patient) {
        for (pDICOMELEMENT record = ds_.GetChildKey(parent); record != nullptr; record = ds_.GetNextKey(record)) {
            // The set is shared by all levels, so an offset from a lower level back up to a
            // patient or study is caught here as well as one that circles within a level.
            if (!FirstVisit(record)) return MediaReadStatus::kOffsetLoop;
            if (ds_.GetValueKey(record) != "STUDY") continue;
            MediaStudy& study = patient.studies.emplace_back();
            CLeadToolsUtil::FillFromRecord(ds_, record, study);
            if (const MediaReadStatus status = ReadSeries(record, study); status != MediaReadStatus::kRead)
                return status;
        }
        return MediaReadStatus::kRead;
    }

    MediaReadStatus ReadSeries(pDICOMELEMENT parent, MediaStudy& study) {
        for (pDICOMELEMENT record = ds_.GetChildKey(parent); record != nullptr; record = ds_.GetNextKey(record)) {
            if (!FirstVisit(record)) return MediaReadStatus::kOffsetLoop;
            if (ds_.GetValueKey(record) != "SERIES") continue;
            // Built apart from the study, because the modality that decides whether the series is
            // kept is known only after the record has been filled in.
            MediaSeries series;
            CLeadToolsUtil::FillFromRecord(ds_, record, series);
            // A presentation state series goes with the images it holds:
            // the states travel beside their images, not as images.
            if (series.modality == "PR") continue;
            if (const MediaReadStatus status = ReadImages(record, series); status != MediaReadStatus::kRead)
                return status;
            // Added only once its images are read. A skipped "PR" series leaves no entry, and its
            // child records are not visited.
            study.series.push_back(std::move(series));
        }
        return MediaReadStatus::kRead;
    }

    MediaReadStatus ReadImages(pDICOMELEMENT parent, MediaSeries& series) {
        for (pDICOMELEMENT record = ds_.GetChildKey(parent); record != nullptr; record = ds_.GetNextKey(record)) {
            if (!FirstVisit(record)) return MediaReadStatus::kOffsetLoop;
            if (ds_.GetValueKey(record) != "IMAGE") continue;
            MediaImage& image = series.images.emplace_back();
            // Fills fileId, which the check below needs, and already joins the path. No file is
            // opened here, so a refused component is found before the path is used.
            CLeadToolsUtil::FillFromRecord(ds_, record, image, base_);
            for (const std::string& component : image.fileId)
                if (!IsSafeFileIdComponent(component)) return MediaReadStatus::kUnsafeFileId;
        }
        // An image record without a file ID passes, since there are no components to check.
        return MediaReadStatus::kRead;
    }

    const LDicomDS& ds_;
    std::string base_;
    // Element pointers serve as the identity of a record, which holds as long as the data set is
    // not changed during the walk.
    std::set<pDICOMELEMENT> seen_;
};

}  // namespace

int CLeadToolsUtil::LoadDicomDir(const std::filesystem::path& path, std::vector<MediaPatient>& patients,
                                 MediaReadStatus* status) {
    // Stands until the walk gives its own result, so the two failing branches below need only
    // write to the log.
    MediaReadStatus outcome = MediaReadStatus::kUnreadable;
    LDicomDS ds;
    if (const int result = ds.LoadDS(path); result != dicomkit::kSuccess) {
        Log("LoadDicomDir: LoadDS returned " + std::to_string(result) + " for " + path.string());
    } else if (!ds.HasDirectoryRecords()) {
        Log("LoadDicomDir: " + path.string() + " holds no directory records that can be placed");
    } else {
        ds.ConvertToUtf8();  // the records hold UTF-8 whatever the medium's character set
        // Collected apart from the caller's vector: a loop or a refused file ID halfway through
        // leaves patients untouched, and a good read is appended after what it already holds.
        std::vector<MediaPatient> read;
        outcome = DirectoryWalk(ds, MediaBaseFolder(path.string())).Read(read);
        if (outcome == MediaReadStatus::kRead)
            patients.insert(patients.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
        else
            Log(std::string("LoadDicomDir: ") + path.string() +
                (outcome == MediaReadStatus::kOffsetLoop ? " links its records in a loop"
                                                         : " names a file outside its medium") +
                "; nothing read");
    }
    // The return value tells success from failure; the optional status tells which failure it was.
    if (status != nullptr) *status = outcome;
    return outcome == MediaReadStatus::kRead ? 1 : 0;
}

void CLeadToolsUtil::FillFromRecord(const LDicomDS& ds, pDICOMELEMENT element, MediaPatient& patient) {
    const Record record(ds, element);
    record.Text(kPatientName, patient.patientName);
    record.Text(kPatientId, patient.patientId);
    record.Date(kBirthDate, patient.birthDate);
    record.Text(kSex, patient.sex);
}

void CLeadToolsUtil::FillFromRecord(const LDicomDS& ds, pDICOMELEMENT element, MediaStudy& study) {
    const Record record(ds, element);
    record.Date(kStudyDate, study.studyDate);
    record.Time(kStudyTime, study.studyTime);
    record.Text(kAccessionNumber, study.accessionNumber);
    record.Text(kStudyDescription, study.studyDescription);
    record.Text(kStudyUid, study.studyInstanceUid);
    record.Text(kStudyId, study.studyId);
}

void CLeadToolsUtil::FillFromRecord(const LDicomDS& ds, pDICOMELEMENT element, MediaSeries& series) {
    const Record record(ds, element);
    record.Date(kSeriesDate, series.seriesDate);
    record.Time(kSeriesTime, series.seriesTime);
    record.Text(kModality, series.modality);
    record.Text(kSeriesUid, series.seriesInstanceUid);
    // The conversion keeps the low 16 bits of the number: 70000 becomes 70000 - 65536 = 4464.
    if (pDICOMELEMENT number = record.Element(kSeriesNumber))
        if (auto value = ds.GetLongValue(number)) series.seriesNumber = static_cast<std::uint16_t>(*value);
}

void CLeadToolsUtil::FillFromRecord(const LDicomDS& ds, pDICOMELEMENT element, MediaImage& image,
                                    const std::string& baseFolder) {
    const Record record(ds, element);
    // Without a value the image keeps the fileId and mediaPath it came with.
    if (pDICOMELEMENT id = record.Element(kReferencedFileId); id != nullptr && ds.GetCountValue(id) > 0) {
        image.fileId.clear();
        // A component without a string is kept as an empty one rather than skipped, so the others
        // hold their places and IsSafeFileIdComponent refuses the file ID.
        for (std::uint32_t i = 0, n = ds.GetCountValue(id); i < n; ++i)
            image.fileId.push_back(ds.GetStringValue(id, i).value_or(std::string()));
        // With base "/media/cd/" and the components DICOM and IMG1.dcm this gives
        // "/media/cd/DICOM/IMG1.dcm".
        image.mediaPath = MediaPath(baseFolder, image.fileId);
    }
    record.Text(kReferencedSopClass, image.sopClassUid);
    record.Text(kReferencedSopInstance, image.sopInstanceUid);
}

}  // namespace dicomfiles
