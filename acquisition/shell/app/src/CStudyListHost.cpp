/*
 * Carries out the operator's study list, import, export, archive and JPEG commands, and answers
 * the questions the study list dialogs ask through the host interface. Commands open modal
 * dialogs; their results go to the studies view, the scan workflow or the loaded patient list,
 * which all of them share. The network settings, storage jobs, DICOM client, image views and
 * status window are made on first use and then kept. Work on an image's display state is passed to
 * the GUI thread, as callers may run on another one. A CD export passes through a private staging
 * folder that is emptied afterwards.
 */
#include "acq/app/CStudyListHost.h"
#include "acq/app/JpegExport.h"

#include "WaitCursor.h"

#include "acq/app/CDiscWriteDlg.h"
#include "acq/app/CMainFrame.h"
#include "acq/app/CScanWorkflow.h"
#include "acq/app/CViewCells.h"
#include "acq/app/CViewStudies.h"
#include "acq/app/Commands.h"

#include "acq/appcore/AppLog.h"
#include "acq/appcore/CSystemConfiguration.h"
#include "acq/appcore/CTessaroApp.h"
#include "acq/appcore/GetResString.h"
#include "acq/appcore/cComm.h"
#include "acq/dicomdialogs/CImageStorageStatusDlg.h"
#include "acq/dicomfiles/CLeadToolsUtil.h"
#include "acq/dicomnet/CLTDicomNet.h"
#include "acq/dicomnet/CStorageJobs.h"
#include "acq/imagebox/CImageBox.h"
#include "acq/imageobject/CAImage.h"
#include "acq/imageobject/DicomModelViews.h"
#include "acq/imageobject/ImageEnvironment.h"
#include "acq/records/CPatient.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"
#include "acq/strings/StringIds.h"
#include "acq/studyfiles/DicomRecordReader.h"
#include "acq/studylist/CArchiveMark.h"
#include "acq/studylist/CEAStudyListDlg.h"
#include "acq/studylist/CImportExportDlg.h"
#include "acq/studylist/CStudyListDlg.h"
#include "acq/widgets/COpenDialogList.h"
#include "acq/widgets/MessageBox.h"
#include "platform/DiscWriter.h"
#include "platform/Folders.h"

#include <QAction>
#include <QFileDialog>
#include <QThread>
#include <QTimer>

#include <ctime>
#include <set>

namespace app {

namespace fs = std::filesystem;
namespace ids = strings::id;
using imageobject::CAImage;
using platform::PromptButtons;
using platform::PromptIcon;

namespace {

// The program's DICOM settings as the storage jobs read them.
class ConfigNetSettings final : public dicomnet::IDicomNetSettings {
public:
    // Holds a reference, so each getter reads the configuration as it stands at that moment and a
    // changed setting shows without rebuilding this object. The configuration must outlive it.
    explicit ConfigNetSettings(const appcore::CSystemConfiguration& config) : config_(config) {}
    std::string LocalAE() const override { return config_.localAE; }
    unsigned LocalPort() const override { return static_cast<unsigned>(config_.localPort); }
    std::string ListenAddress() const override { return config_.listenAddress; }
    unsigned ConnectionTimeout() const override { return static_cast<unsigned>(config_.connectionTimeout); }
    bool UsePresentationFile() const override { return config_.usePresentationFile != 0; }
    bool SupportsStorageCommitment(const std::string& aeTitle) const override {
        return config_.GetStorageCommitment(aeTitle) != 0;
    }
    // Returns a fresh list on each call. A slot with an empty AE title counts as unused and is
    // skipped, so a position in the result need not match the slot number in the configuration:
    // with slots 0 and 2 filled, slot 2 comes back as element 1.
    std::vector<dicomnet::StorageNode> StorageNodes() const override {
        std::vector<dicomnet::StorageNode> nodes;
        for (const appcore::StorageNode& node : config_.storageNodes)
            if (!node.aeTitle.empty())
                nodes.push_back({node.aeTitle, node.hostName, node.ipAddress, static_cast<unsigned>(node.port),
                                 node.autoSend != 0, node.storageCommitment != 0});
        return nodes;
    }
    std::filesystem::path SpoolerFolder() const override { return config_.spoolerFolder; }
    std::string UidRoot() const override { return config_.uidRoot; }

private:
    const appcore::CSystemConfiguration& config_;
};

}  // namespace

CStudyListHost::CStudyListHost(ViewContext& context, CViewCells& cells, CViewStudies& studies, CScanWorkflow& scan)
    : context_(context), cells_(cells), studies_(studies), scan_(scan) {}

CStudyListHost::~CStudyListHost() = default;

// Must run before OnStudyList, which uses the dialog without testing for it. The dialog is kept
// between openings.
void CStudyListHost::CreateStudyList() {
    studyList_ = std::make_unique<studylist::CStudyListDlg>(*this, &context_.view);
}

// ---- Study List ----------------------------------------------------------------------

void CStudyListHost::OnStudyList() {
    // The callback is optional; when none is set, automatic deletion counts as not running and the
    // list opens.
    if (autoDeleteRunning_ && autoDeleteRunning_()) {
        widgets::MessageBox(ids::kAutoDeleteRunning, PromptButtons::Ok, PromptIcon::Exclamation);
        return;
    }
    widgets::OpenDialogs().Add(studyList_.get());
    context_.frame->ShowProgress(-1, {});
    // Only while nothing is shown or being scanned: the loaded records are
    // what the cells point at.
    if (scan_.ScanDialog().ScanInfos().empty() && !cells_.Cell(0)->GetImage() && !studies_.CurrentPatient())
        studies_.ReloadPatients();
    if (studyList_->exec() != QDialog::Accepted) {
        // Edits in the list may concern the patient on display.
        studies_.ShowPatientSummary(studies_.ViewedPatient());
        return;
    }
    records::CPatient* patient = studyList_->SelectedPatient();
    const std::vector<records::CStudy*> studies = studyList_->SelectedStudies();
    // Accepted alone does not tell what the operator wants; the result code separates viewing from
    // acquiring. Any other code leaves the current study as it is.
    if (studyList_->ResultCode() == studylist::kResultView) ViewChosen(patient, studies);
    else if (studyList_->ResultCode() == studylist::kResultAcquire) AcquireFor(patient);
}

// The studies take precedence: with a patient and two studies selected, just those two are shown,
// and the patient is used when no study was chosen. The current study is left first, so it is gone
// from display even when both arguments are empty.
void CStudyListHost::ViewChosen(records::CPatient* patient, const std::vector<records::CStudy*>& studies) {
    WaitCursor wait;
    LeaveCurrentStudy();
    if (!studies.empty()) studies_.ViewStudies(studies);
    else if (patient) studies_.ViewPatient(patient);
}

// Prepares the scan dialog for a new exam and starts the first scan. The fields are cleared after
// the old study is left and before the patient is filled in, so entries of the previous exam do
// not mix with the new ones. A null patient means that the operator enters a new one.
void CStudyListHost::AcquireFor(records::CPatient* patient) {
    LeaveCurrentStudy();
    CScanVetDlg& dialog = scan_.ScanDialog();
    dialog.ClearFields();
    if (patient) scan_.FillScanDialog(*patient);
    else dialog.SetNewPatient(true);
    dialog.SetNewExam(true);
    scan_.NewScan(0);
}

// An open acquisition has to be closed, not just unloaded: through closeStudy_ when that callback
// is set, otherwise through the scan workflow. With no acquisition open, unloading the study on
// display is enough.
void CStudyListHost::LeaveCurrentStudy() {
    if (studies_.AcquisitionOpen() && closeStudy_) closeStudy_();
    else if (studies_.AcquisitionOpen()) scan_.CloseStudy();
    else studies_.UnloadStudy();
}

// ---- IStudyListHost ------------------------------------------------------------------

dataaccess::PatientList& CStudyListHost::LoadedPatients() { return studies_.Patients(); }

const records::CPatient* CStudyListHost::ViewedPatient() const { return studies_.ViewedPatient(); }

bool CStudyListHost::PatientInUse(const records::CPatient* patient) const { return studies_.PatientInUse(patient); }

void CStudyListHost::RemovePatient(records::CPatient* patient) { studies_.RemovePatient(patient); }

// Walks the study's own series and images, so it has to be called while those records still exist.
// PruneStorageQueue serves the case where they are already gone.
void CStudyListHost::RemoveFromStorageStatus(const records::CStudy& study) {
    for (const auto& series : study.SeriesList())
        for (const auto& image : series->Images()) ForgetQueuedImage(*image);
}

bool CStudyListHost::RecordChangePermitted() const { return context_.app.RecordChangePermitted(); }

// Archive is offered while storage is in use and a node is configured.
bool CStudyListHost::DicomStorageInUse() const {
    const appcore::CSystemConfiguration& config = context_.app.Config();
    if (config.useImageStorage == 0) return false;
    // The index is held below both the configured count and the capacity of the table, so a count
    // larger than the table cannot read past its end. One slot with an AE title is enough to
    // return true.
    for (int i = 0; i < config.storageNodeCount && i < appcore::kStorageNodeCapacity; ++i)
        if (!config.storageNodes[static_cast<std::size_t>(i)].aeTitle.empty()) return true;
    return false;
}

appcore::CSystemConfiguration& CStudyListHost::Config() { return context_.app.Config(); }

// The storage jobs and the DICOM client are both given the address of this object, so it is made
// once and never replaced.
const dicomnet::IDicomNetSettings& CStudyListHost::NetSettings() {
    if (!netSettings_) netSettings_ = std::make_unique<ConfigNetSettings>(context_.app.Config());
    return *netSettings_;
}

// Builds the jobs on first use, and again if they are asked for after StopStorageJobs. The archive
// mark is made first because the context carries a plain pointer to it; it is replaced only when
// no jobs object exists.
dicomnet::CStorageJobs& CStudyListHost::StorageJobs() {
    if (!storageJobs_) {
        archiveMark_ = std::make_unique<studylist::CArchiveMark>();
        dicomnet::DicomNetContext context;
        context.settings = &NetSettings();
        context.archive = archiveMark_.get();
        context.log = &appcore::AppLogger();
        context.uids = context_.uids.get();
        // A send that runs for minutes is work: the automatic logout and
        // deletion must not take its time for the operator's idle time.
        context.activity = [] { appcore::cComm::RecordActivity(); };
        storageJobs_ = std::make_unique<dicomnet::CStorageJobs>(context);
    }
    return *storageJobs_;
}

// Tests the pointer instead of calling StorageJobs, so that asking does not create the jobs.
bool CStudyListHost::StorageJobsRunning() const { return storageJobs_ && storageJobs_->RunningJobs() > 0; }

// Destroys the jobs object together with what it holds. A later StorageJobs call starts with a new
// one.
void CStudyListHost::StopStorageJobs() { storageJobs_.reset(); }

// The next DicomImage call makes a new set of views.
void CStudyListHost::DropImageViews() { dicomViews_.reset(); }

// Gives the DICOM view of a record, or null when the record is not a CAImage. AddStorageStatusItem
// stores the result as it comes, so an entry's sent pointer can be null.
dicomfiles::IDicomImage* CStudyListHost::DicomImage(records::CImageRecord& image) {
    auto* object = dynamic_cast<CAImage*>(&image);
    if (!object) return nullptr;
    if (!dicomViews_) dicomViews_ = std::make_unique<imageobject::DicomModelViews>();
    return &dicomViews_->ImageView(*object);
}

// Returns after the work is done, on whichever thread it is called; that is why callers may
// capture local variables by reference. On the view's own thread the work runs directly, since a
// blocking queued call to the same thread would deadlock. From another thread the view's event
// loop must be running, or the caller waits on.
void CStudyListHost::OnGuiThread(const std::function<void()>& work) {
    if (QThread::currentThread() == context_.view.thread()) work();
    else QMetaObject::invokeMethod(&context_.view, work, Qt::BlockingQueuedConnection);
}

// Without presentation files a node receives the image as the operator left
// it: its derived copy ("!^a" in the spooler), written now. The copies of a
// closed study do not outlive the session (the start-up clears the spool),
// and an imported study never had any: without this, such an archive sent
// nothing and every image failed.
void CStudyListHost::PrepareForArchive(records::CImageRecord& image) {
    auto* object = dynamic_cast<CAImage*>(&image);
    if (!object) return;
    OnGuiThread([this, object] {
        // The display state is stored first so that the derived copy shows what is on the screen
        // now. Argument 0 writes the copy for archiving, 1 in RenderForExport the one for export.
        // A result other than 1 is logged and not reported to the caller.
        cells_.StoreDisplayState(object);
        if (object->CreateBurnedInCopy(0) != 1)
            appcore::Log("Archive: the derived copy of " + object->GetSOPInstanceUID() + " could not be written", true);
    });
}

// The image with what the operator did to it, burned into the export copy
// in the spooler folder (the export deletes it after copying).
std::filesystem::path CStudyListHost::RenderForExport(records::CImageRecord& image) {
    // An empty path is the failure signal, both for a record that is not a CAImage and for a copy
    // that could not be written. Callers must test for it before using the path.
    auto* object = dynamic_cast<CAImage*>(&image);
    if (!object) return {};
    fs::path written;
    OnGuiThread([this, object, &written] {
        cells_.StoreDisplayState(object);
        // An image not on display is loaded for the copy only.
        if (object->CreateBurnedInCopy(1) == 1)
            written = dicomfiles::FlaggedSpoolName(imageobject::CurrentImageEnvironment()->spoolerFolder,
                                                   object->GetDerivedSOPInstanceUID(), true);
    });
    return written;
}

std::filesystem::path CStudyListHost::ViewerFolder() const {
    return fs::path(context_.app.GetAppFolder()) / "Tools" / "Viewer";
}

// Asks for a folder, starting at the last one used for the same direction; chooseFolder replaces
// the Qt dialog when it is set. Nothing is remembered here: callers store the folder themselves,
// after testing both for no value and for an empty path.
std::optional<fs::path> CStudyListHost::BrowseFolder(bool forExport) {
    const fs::path& start = forExport ? lastExportFolder_ : lastImportFolder_;
    if (context_.chooseFolder) return context_.chooseFolder(forExport, start);
    const QString title =
        QString::fromUtf8(appcore::GetResString(forExport ? ids::kChooseExportFolder : ids::kChooseImportFolder));
    const QString folder =
        QFileDialog::getExistingDirectory(&context_.view, title, QString::fromStdString(start.string()));
    if (folder.isEmpty()) return std::nullopt;
    return fs::path(folder.toStdString());
}

std::optional<fs::path> CStudyListHost::ChooseExportFolder() {
    std::optional<fs::path> folder = BrowseFolder(true);
    if (!folder || folder->empty()) return std::nullopt;
    // Stored only after a real choice, so cancelling keeps the earlier starting folder.
    lastExportFolder_ = *folder;
    return folder;
}

// ---- import and export -------------------------------------------------------------------

void CStudyListHost::RunImport(const fs::path& folder, dataaccess::PatientList& candidates) {
    studylist::CImportExportDlg dialog(&context_.view);
    // The dialog receives a pointer to the candidates, so the list must stay in place until exec
    // returns. It is cleared at the end, after the imported trees have been moved into the loaded
    // patients.
    dialog.SetImportSource(studylist::kModeImport, folder, &candidates);
    dialog.SetImportTarget(context_.app.Config().imageStoragePath);
    widgets::OpenDialogs().Add(&dialog);
    dialog.exec();
    // Each tree is merged into the patients already loaded, so the import shows up without reading
    // the records again.
    for (auto& tree : dialog.TakeImported()) studyfiles::MergePatientTree(studies_.Patients(), std::move(tree));
    candidates.clear();
}

void CStudyListHost::OnImportDicomImage() {
    const std::optional<fs::path> folder = BrowseFolder(false);
    if (!folder || folder->empty()) return;
    lastImportFolder_ = *folder;
    dataaccess::PatientList candidates;
    {
        // The inner block ends the wait cursor before the import dialog opens; otherwise it would
        // still show while the operator makes a selection.
        WaitCursor wait;
        studyfiles::ReadImportFolder(*folder, candidates);
    }
    RunImport(*folder, candidates);
}

// Works like OnImportDicomImage, but takes the candidates from the folder's DICOMDIR. Import
// starts only on Ok; the other three results end in a message, and a missing DICOMDIR also offers
// the browser again.
void CStudyListHost::OnImportDicomdir() {
    const std::optional<fs::path> folder = BrowseFolder(false);
    if (!folder || folder->empty()) return;
    lastImportFolder_ = *folder;
    dataaccess::PatientList candidates;
    switch (studyfiles::LoadDicomDir(*folder, candidates)) {
    case studyfiles::DicomDirResult::Ok:
        RunImport(*folder, candidates);
        return;
    case studyfiles::DicomDirResult::Missing:
        widgets::MessageBox(ids::kDicomDirMissing, PromptButtons::Ok, PromptIcon::Stop);
        // The folder browser opens again for another folder.
        QTimer::singleShot(0, &context_.view, [this] {
            if (QAction* action = context_.frame->Action(cmd::kImportDicomDir); action && action->isEnabled())
                action->trigger();
        });
        return;
    case studyfiles::DicomDirResult::Unreadable:
        widgets::MessageBox("The DICOMDIR file in " + folder->string() + " could not be read.", PromptButtons::Ok,
                            PromptIcon::Stop);
        return;
    case studyfiles::DicomDirResult::UnsafeFileId:
        widgets::MessageBox("The DICOMDIR file in " + folder->string() +
                                " names files outside its folder; nothing was imported.",
                            PromptButtons::Ok, PromptIcon::Stop);
        return;
    }
}

void CStudyListHost::OnExportToHardDrive() {
    const std::optional<fs::path> folder = ChooseExportFolder();
    if (!folder) return;
    studylist::CEAStudyListDlg dialog(*this, &context_.view);
    dialog.SetMode(studylist::kModeExport, *folder / "IMAGES" / "", true, false);
    widgets::OpenDialogs().Add(&dialog);
    dialog.exec();
}

// ---- Export to CD/DVD ------------------------------------------------------------------

namespace {

// Where an export for the disc is staged: beside the program's data, not
// world-readable (it holds patient images until the disc is written).
fs::path StagingFolderOf(const appcore::CTessaroApp& app) { return app.DataFolder() / "CD Burning"; }

// Removes the contents and keeps the folder itself. Failures to open it or to remove an entry are
// not reported, and a folder that does not exist simply gives no entries.
void EmptyFolder(const fs::path& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) fs::remove_all(entry.path(), ec);
}

// The disc's volume name: the program and the day of writing.
std::string VolumeName() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char day[16] = {};
    // Year, month and day make eight digits, which fit the buffer with their terminator. With the
    // eight characters of the prefix the name is 16 characters long.
    std::strftime(day, sizeof day, "%Y%m%d", &local);
    return std::string("TESSARO_") + day;
}

}  // namespace

// Picks the first writer found and readies the staging folder. The writer's address is cleared at
// the start and set at the very end, so a non-empty cdWriter_ means that the staging folder was
// made; CdStagingFolder and the CD export rely on this.
void CStudyListHost::FindCdWriter() {
    cdWriter_.clear();
    std::vector<std::string> writers;
    if (context_.findDiscWriters) {
        writers = context_.findDiscWriters();
    } else {
        for (const platform::DiscDrive& drive : platform::FindDiscWriters()) writers.push_back(drive.address);
    }
    if (writers.empty()) return;
    std::error_code ec;
    const fs::path staging = StagingFolderOf(context_.app);
    if (!platform::MakePrivateFolder(staging, ec)) {
        appcore::Log("CD/DVD writer " + writers.front() + " not used: the staging folder " + staging.string() +
                         " could not be made (" + ec.message() + ")",
                     true);
        return;
    }
    // Files left from an earlier run are removed, so that an old DICOMDIR cannot pass for a
    // finished export.
    EmptyFolder(staging);
    cdWriter_ = writers.front();
    appcore::Log("CD/DVD writer: " + cdWriter_ + ", staging folder " + staging.string());
}

// No value means that CD export is not available; OnExportToCd and WriteCdStaging then return
// without a message.
std::optional<fs::path> CStudyListHost::CdStagingFolder() const {
    if (cdWriter_.empty()) return std::nullopt;
    return StagingFolderOf(context_.app);
}

void CStudyListHost::OnExportToCd() {
    const std::optional<fs::path> staging = CdStagingFolder();
    if (!staging) return;
    studylist::CEAStudyListDlg dialog(*this, &context_.view);
    dialog.SetMode(studylist::kModeExport, *staging / "IMAGES" / "", true, true);
    widgets::OpenDialogs().Add(&dialog);
    dialog.exec();
    // Also after Cancel: whatever the list staged goes with it.
    WriteCdStaging();
}

// An export that left no DICOMDIR (cancelled, or a copy failed) is not
// written. A disc that is missing, not blank or too small can be changed
// and the write tried again; the staged files go once the disc is written
// or the operator gives up.
void CStudyListHost::WriteCdStaging() {
    const std::optional<fs::path> staging = CdStagingFolder();
    if (!staging) return;
    std::error_code ec;
    // The DICOMDIR is the sign of a complete export. If the check itself fails it counts as
    // absent, and the staged files are discarded unwritten.
    if (fs::exists(*staging / "DICOMDIR", ec)) {
        platform::DiscWriteOptions options;
        options.volumeId = VolumeName();
        options.ejectWhenDone = true;
        // A new write dialog is made for each attempt. The loop ends when the disc is written,
        // when the error is not one a different disc could cure, or when the operator does not
        // press Retry.
        for (;;) {
            CDiscWriteDlg box(cdWriter_, &context_.view);
            const platform::DiscWriteResult result = box.Write(*staging, options);
            const std::string said = platform::DescribeDiscResult(result);
            appcore::Log("Export to CD/DVD on " + cdWriter_ + ": " + (result.Ok() ? "written" : said), !result.Ok());
            if (result.Ok()) {
                widgets::MessageBox("The studies were written to the disc in " + cdWriter_ + ".", PromptButtons::Ok,
                                    PromptIcon::Information);
                break;
            }
            // These four errors concern the drive or its disc and lead to the Retry question. Any
            // other, including a cancelled write, is final; cancelling gets the milder icon.
            const bool disc = result.error == platform::DiscError::NoDrive ||
                              result.error == platform::DiscError::NoMedium ||
                              result.error == platform::DiscError::MediumNotWritable ||
                              result.error == platform::DiscError::MediumTooSmall;
            if (!disc) {
                widgets::MessageBox(said, PromptButtons::Ok,
                                    result.error == platform::DiscError::Cancelled ? PromptIcon::Exclamation
                                                                                   : PromptIcon::Stop);
                break;
            }
            if (widgets::MessageBox(said + "\n\nPress Retry to write the disc again.", PromptButtons::RetryCancel,
                                    PromptIcon::Exclamation) != platform::PromptAnswer::Retry)
                break;
        }
    }
    // Reached after success, failure and an export without DICOMDIR alike. Leftovers would keep
    // patient images on the hard disk, and an old DICOMDIR would make a later cancelled export
    // look complete.
    EmptyFolder(*staging);
}

// ---- archive and the storage queue ------------------------------------------------------

void CStudyListHost::OnArchiveStudy() {
    studylist::CEAStudyListDlg dialog(*this, &context_.view);
    dialog.SetMode(studylist::kModeArchive, {}, true, false);
    widgets::OpenDialogs().Add(&dialog);
    dialog.exec();
}

void CStudyListHost::OnSaveAsJpeg() {
    CAImage* image = cells_.SelectedBox().GetImage();
    if (!image) {
        appcore::Log("No image selected, JPEG file not saved");
        return;
    }
    std::optional<fs::path> chosen;
    if (context_.chooseSaveFile) {
        chosen = context_.chooseSaveFile();
    } else {
        // No overwrite question: a file of that name is replaced.
        const QString name = QFileDialog::getSaveFileName(&context_.view, {}, QStringLiteral("untitled.JPG"),
                                                          QStringLiteral("JPG File (*.jpg)"), nullptr,
                                                          QFileDialog::DontConfirmOverwrite);
        if (!name.isEmpty()) chosen = fs::path(name.toStdString());
    }
    if (!chosen || chosen->empty()) return;
    // A name without an extension gets one: "scan" becomes "scan.JPG". A name that has another
    // extension keeps it.
    if (!chosen->has_extension()) chosen->replace_extension(".JPG");
    // The copy is rendered after the file name is known, so cancelling the dialog leaves no copy
    // behind.
    const fs::path copy = RenderForExport(*image);
    std::string error;
    // The conversion is not tried when the copy is missing, so the error text is still empty then
    // and is filled in below.
    if (copy.empty() || !SaveDicomAsJpeg(copy, *chosen, error)) {
        if (copy.empty()) error = "the export copy could not be written";
        appcore::Log("Save As JPEG: " + chosen->string() + " not saved: " + error, true);
        widgets::MessageBox("The JPEG file " + chosen->string() + " could not be saved: " + error + ".",
                            PromptButtons::Ok, PromptIcon::Stop);
    }
    std::error_code ec;
    // This command is the user of the export copy and so must delete it itself, whether or not the
    // JPEG was saved. A failed removal is ignored.
    if (!copy.empty()) fs::remove(copy, ec);
}

void CStudyListHost::OnStudyTransferStatus() {
    widgets::OpenDialogs().Add(&StorageStatus());
    StorageStatus().exec();
}

// The window is made once with the view as its Qt parent, which deletes it, so there is no delete
// here. Code that must not create it tests storageStatus_ directly.
dicomdialogs::CImageStorageStatusDlg& CStudyListHost::StorageStatus() {
    if (storageStatus_ == nullptr) storageStatus_ = new dicomdialogs::CImageStorageStatusDlg(&context_.view);
    return *storageStatus_;
}

// The context resembles that of the storage jobs, but has no archive mark and no activity
// callback.
dicomnet::CLTDicomNet& CStudyListHost::DicomNet() {
    if (!dicomNet_) {
        dicomnet::DicomNetContext context;
        context.settings = &NetSettings();
        context.log = &appcore::AppLogger();
        context.uids = context_.uids.get();
        dicomNet_ = std::make_unique<dicomnet::CLTDicomNet>(context);
    }
    return *dicomNet_;
}

QObject* CStudyListHost::StorageStatusWindow() { return &StorageStatus(); }

// Queues the image for the first configured node with this AE title. If none matches, nothing is
// added and the caller is not told.
void CStudyListHost::AddStorageStatusItem(records::CImageRecord& image, const std::string& aeTitle) {
    const appcore::CSystemConfiguration& config = context_.app.Config();
    for (int i = 0; i < config.storageNodeCount && i < appcore::kStorageNodeCapacity; ++i) {
        const appcore::StorageNode& node = config.storageNodes[static_cast<std::size_t>(i)];
        if (node.aeTitle != aeTitle) continue;
        auto entry = std::make_unique<dicomdialogs::StorageItem>();
        entry->image = &image;
        entry->sent = DicomImage(image);
        // A host name that is itself a dotted address is used as the address. A plain name such as
        // "archive" does not parse as one, and the node's separate ipAddress is taken instead.
        const std::string address = appcore::ParseDottedAddress(node.hostName) ? node.hostName : node.ipAddress;
        entry->node = {node.aeTitle, node.hostName, address, static_cast<unsigned>(node.port), node.autoSend != 0,
                       node.storageCommitment != 0};
        StorageStatus().AddItem(std::move(entry));
        return;
    }
}

// Without a status window nothing has been queued, so it is not created just to remove an image.
void CStudyListHost::ForgetQueuedImage(const records::CImageRecord& image) {
    if (storageStatus_ != nullptr) storageStatus_->RemoveImage(&image);
}

// After records went (patients another station removed): entries whose
// image is no longer among the loaded ones leave, found by address alone.
void CStudyListHost::PruneStorageQueue() {
    if (storageStatus_ == nullptr || storageStatus_->Queue().empty()) return;
    // Collects the addresses of all images still loaded. The patient list must already be up to
    // date, since an image missing from it loses its queue entry. Queued pointers may refer to
    // deleted records and so are compared, not followed.
    std::set<const records::CImageRecord*> loaded;
    for (const auto& patient : studies_.Patients())
        for (const auto& study : patient->Studies())
            for (const auto& series : study->SeriesList())
                for (const auto& image : series->Images()) loaded.insert(image.get());
    storageStatus_->RemoveImagesNotIn(loaded);
}

}  // namespace app
