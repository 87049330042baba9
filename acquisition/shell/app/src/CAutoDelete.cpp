/*
 * Frees disk space by deleting archived studies, oldest first, on a worker thread. CheckTimer()
 * judges from the idle time and the free space whether a run is due; Start() launches Run(), which
 * lists the studies, removes the rows and then the files of one study after another, and signals
 * each deletion. A run ends when enough is freed, the list is used up, the operator returns,
 * something fails or stop_ is set. running_ admits one run at a time, and the thread has to be
 * joined before a restart or destruction.
 */
#include "acq/app/CAutoDelete.h"

#include "acq/appcore/AppLog.h"
#include "acq/appcore/CIdleClock.h"
#include "acq/appcore/cComm.h"
#include "acq/dataaccess/CDataAccess.h"
#include "acq/records/CPatient.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"
#include "acq/records/CImageRecord.h"
#include "acq/widgets/MessageBox.h"

#include <QApplication>

#include <sys/statvfs.h>

namespace app {

namespace {

// 1 << 30 is 1073741824 bytes: shifting left turns gigabytes into bytes, shifting right turns
// bytes into whole gigabytes and drops the fraction.
constexpr int kGigabyteShift = 30;

struct StudyRow {
    std::string patientId;
    std::string studyInstanceUid;
};

// The studies, oldest first.
// Whether any image file of the study lies where its record says.
bool FilesPresent(const records::CStudy& study) {
    for (const auto& series : study.SeriesList())
        for (const auto& image : series->Images()) {
            // With an error_code the check does not throw on a file system error; such a file
            // counts as absent. One file found is enough.
            std::error_code error;
            if (!image->GetFilePath().empty() && std::filesystem::is_regular_file(image->GetFilePath(), error))
                return true;
        }
    return false;
}

// No value means the query failed; an empty list means there are no studies, which Run() does not
// treat as a failure.
std::optional<std::vector<StudyRow>> ReadStudies(ado::CADODatabase& database) {
    ado::CADORecordset rows(&database);
    if (!rows.Open("SELECT Patient_ID, Study_Instance_UID FROM Study ORDER BY Study_Date, Study_Time",
                   ado::CADORecordset::openQuery))
        return std::nullopt;
    std::vector<StudyRow> studies;
    for (; !rows.IsEOF(); rows.MoveNext()) {
        StudyRow row;
        rows.GetFieldText("Patient_ID", row.patientId);
        rows.GetFieldText("Study_Instance_UID", row.studyInstanceUid);
        studies.push_back(std::move(row));
    }
    return studies;
}

}  // namespace

std::optional<std::uint64_t> FreeBytesOn(const std::filesystem::path& path) {
    struct statvfs info {};
    if (statvfs(path.c_str(), &info) != 0) return std::nullopt;
    // f_bavail counts the blocks open to ordinary processes, without the reserve for root, in
    // units of f_frsize. The cast comes first so that the product is 64 bits wide.
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

CAutoDelete::CAutoDelete(appcore::CTessaroApp& app, QObject* parent)
    : QObject(parent), app_(app), freeSpace_(FreeBytesOn) {}

CAutoDelete::~CAutoDelete() { Stop(); }

void CAutoDelete::Stop() {
    // Run() looks at the flag between studies, so Wait() can block until the study in hand is
    // done.
    stop_ = true;
    Wait();
}

CAutoDelete::Check CAutoDelete::CheckTimer() const {
    const appcore::CSystemConfiguration& config = app_.Config();
    if (!appcore::cComm::FolderExists("")) return Check::StopTimer;
    // An idle time equal to the threshold is not enough yet; it has to be exceeded.
    if (appcore::IdleClock().IdleSeconds() <= static_cast<std::int64_t>(config.autoDeleteIdleThreshold))
        return Check::Nothing;
    const std::optional<std::uint64_t> free = freeSpace_ ? freeSpace_(config.imageStoragePath) : std::nullopt;
    if (!free) return Check::Nothing;
    // Whole gigabytes are compared: with a water mark of 5, 5.9 GB free counts as 5 and starts
    // nothing, while 4.9 GB counts as 4 and starts a run.
    return (*free >> kGigabyteShift) < config.autoDeleteWaterMark ? Check::Start : Check::Nothing;
}

bool CAutoDelete::Start() {
    // The exchange tests and sets in one step, so of two callers only one gets past.
    if (running_.exchange(true)) return false;
    // A finished thread stays joinable until joined, and assigning a new one over it would
    // terminate the program.
    if (worker_.joinable()) worker_.join();
    // Stop() or a run that freed nothing leaves the flag set; without the reset the new run would
    // end before its first study.
    stop_ = false;
    worker_ = std::thread([this] {
        const AutoDeleteResult result = Run();
        running_ = false;
        emit finished(result.studiesDeleted);
    });
    return true;
}

bool CAutoDelete::StartWhenNothingModal() {
    if (QApplication::activeModalWidget() != nullptr) {
        appcore::Log("AutoDelete waits: a window is still open", false);
        return false;
    }
    return Start();
}

void CAutoDelete::Wait() {
    if (worker_.joinable()) worker_.join();
}

AutoDeleteResult CAutoDelete::Run() {
    AutoDeleteResult result;
    dataaccess::CDataAccess access(app_.DataSource().ConnectionString(app_.DataFolder()));
    const std::optional<std::vector<StudyRow>> studies = access.Open() ? ReadStudies(access.Database()) : std::nullopt;
    if (!studies) {
        result.failed = true;
        widgets::MessageBox(access.Database().GetLastErrorString(), platform::PromptButtons::Ok,
                            platform::PromptIcon::Stop);
        return result;
    }
    // Signed, because the last study may free more than was asked: 2 GB wanted and 3 GB freed
    // leaves -1 GB, which ends the loop, where an unsigned value would wrap.
    std::int64_t toFree = static_cast<std::int64_t>(app_.Config().autoDeleteSize) << kGigabyteShift;
    const std::int64_t lastInput = appcore::IdleClock().LastInputMs();
    appcore::Log("AutoDeleteThread Started; Rec. No = " + std::to_string(studies->size()), true);
    for (const StudyRow& row : *studies) {
        if (toFree <= 0 || stop_) break;
        records::CPatient patient;
        patient.SetPatientID(row.patientId);
        if (!access.LoadStudies(&patient)) {
            result.failed = true;
            break;
        }
        records::CStudy* study = patient.FindStudyByUID(row.studyInstanceUid);
        if (study && study->IsArchived() && !FilesPresent(*study)) {
            // Its rows would go and free nothing: the files lie elsewhere
            // (an older storage folder) and the study stays known.
            appcore::Log("AutoDelete: the files of study " + row.studyInstanceUid +
                             " are not in the image storage; the study stays in the database",
                         true);
            continue;
        }
        if (study && study->IsArchived()) {
            // The rows go before the files: when the database refuses, the run ends with the files
            // untouched, and no record is left pointing at deleted images.
            if (!access.DeleteStudyCascade(study)) {
                result.failed = true;
                break;
            }
            const std::uint64_t freed = study->DeleteFiles();
            toFree -= static_cast<std::int64_t>(freed);
            result.bytesFreed += freed;
            ++result.studiesDeleted;
            if (freed == 0) {
                // Its files could not be removed: the next study's would
                // not be either, and only rows would go.
                appcore::Log("AutoDelete: the files of study " + row.studyInstanceUid +
                                 " could not be removed; the run ends",
                             true);
                stop_ = true;
            }
            // The patient goes only when no study is left; a failed patient deletion is reported
            // as not deleted and does not end the run.
            const bool patientDeleted = access.GetStudyCount(&patient) == 0 && access.DeletePatient(&patient);
            emit studyDeleted(QString::fromStdString(row.patientId), QString::fromStdString(row.studyInstanceUid),
                              patientDeleted);
        }
        // Compared with the time taken before the loop, and only after a study is complete, so
        // returning input never leaves one half deleted.
        if (appcore::IdleClock().LastInputMs() != lastInput) {
            result.stoppedByInput = true;  // the operator is back
            break;
        }
    }
    if (result.failed)
        widgets::MessageBox(access.Database().GetLastErrorString(), platform::PromptButtons::Ok,
                            platform::PromptIcon::Stop);
    return result;
}

}  // namespace app
