// The view's study commands: the Study List (view or scan a stored
// patient), the import of DICOM files and DICOMDIRs, the export to a
// folder, and the administrator's Application Configuration; and what the
// study lists and the administration pages ask of the view.

#include "acq/app/CConfigurationSheet.h"
#include "acq/app/CMainFrame.h"
#include "acq/app/CTessaroView.h"
#include "acq/app/Commands.h"

#include "acq/admin/CAdminGeneral.h"
#include "acq/admin/CAdminUser.h"
#include "acq/admin/CFacilityPages.h"
#include "acq/admin/CFavoritesSettings.h"
#include "acq/admin/CScannerUsage.h"
#include "acq/appcore/AppLog.h"
#include "acq/appcore/CTessaroApp.h"
#include "acq/appcore/GetResString.h"
#include "acq/appcore/cComm.h"
#include "acq/dicomfiles/CLeadToolsUtil.h"
#include "acq/dicomnet/CStorageJobs.h"
#include "acq/imageobject/CAImage.h"
#include "acq/imageobject/DicomModelViews.h"
#include "acq/imageobject/ImageEnvironment.h"
#include "platform/Folders.h"
#include "acq/records/CPatient.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"
#include "acq/studyfiles/DicomRecordReader.h"
#include "acq/studylist/CArchiveMark.h"
#include "acq/studylist/CEAStudyListDlg.h"
#include "acq/studylist/CImportExportDlg.h"
#include "acq/studylist/CStudyListDlg.h"
#include "acq/widgets/COpenDialogList.h"
#include "acq/widgets/MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace app {

namespace fs = std::filesystem;
using imageobject::CAImage;
using platform::PromptButtons;
using platform::PromptIcon;

namespace {

constexpr int kIdsLoadingStudy = 5060, kIdsChooseImportFolder = 5111, kIdsChooseExportFolder = 5117,
              kIdsDicomDirMissing = 5122, kIdsApplicationConfiguration = 5284, kIdsAutoDeleteRunning = 5486;

// The program's DICOM settings as the storage jobs read them.
class ConfigNetSettings final : public dicomnet::IDicomNetSettings {
public:
    explicit ConfigNetSettings(const appcore::CSystemConfiguration& config) : config_(config) {}
    std::string LocalAE() const override { return config_.localAE; }
    unsigned LocalPort() const override { return static_cast<unsigned>(config_.localPort); }
    std::string ListenAddress() const override { return config_.listenAddress; }
    unsigned ConnectionTimeout() const override { return static_cast<unsigned>(config_.connectionTimeout); }
    bool UsePresentationFile() const override { return config_.usePresentationFile != 0; }
    bool SupportsStorageCommitment(const std::string& aeTitle) const override {
        return config_.GetStorageCommitment(aeTitle) != 0;
    }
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

class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

// ---- loading -----------------------------------------------------------------------

int CTessaroView::LoadStudy(records::CStudy* study) {
    if (!study) return 0;
    appcore::Log(">>> Load Study: " + study->GetDisplayStudyDate() + " " + study->GetDisplayStudyTime() +
                     "  Accession: " + study->GetAccessionNumber() + "   Body Part: " + study->GetBodyPartExamined() +
                     "   Instance UID: " + study->GetStudyInstanceUID(),
                 true);
    for (const auto& series : study->SeriesList())
        for (const auto& image : series->Images()) ShowImage(dynamic_cast<CAImage*>(image.get()), true);
    return 1;
}

int CTessaroView::LoadPatientStudies(records::CPatient* patient) {
    if (!patient) return 0;
    appcore::Log(">>> Loading studies for patient " +
                     appcore::PatientForLog(patient->GetPatientName(), patient->GetPatientID()),
                 true);
    const int count = patient->GetStudyCount();
    int done = 1;
    frame_->ShowLoadingProgress(done, count);
    for (const auto& study : patient->Studies()) {
        LoadStudy(study.get());
        frame_->ShowLoadingProgress(++done, count);
    }
    frame_->SetMessageText({});
    return 1;
}

void CTessaroView::ReloadPatients() {
    WaitCursor wait;
    if (!dataAccess_.IsOpen()) dataAccess_.Open();
    dataAccess_.SetPatientList(&patients_);
    dataAccess_.LoadPatients();
    PruneStorageQueue();
    // A patient gone from the database is gone from the list too.
    if (std::none_of(patients_.begin(), patients_.end(), [this](const auto& p) { return p.get() == loadedPatient_; }))
        loadedPatient_ = nullptr;
}

void CTessaroView::ShowPatientSummary(const records::CPatient* patient) {
    if (!patient) {
        frame_->UpdatePatientInfo(nullptr);
        return;
    }
    PatientSummary summary{patient->GetPatientName(), patient->GetSex(), patient->GetDisplayBirthDate(),
                           patient->GetAge(), patient->GetPatientID()};
    frame_->UpdatePatientInfo(&summary);
}

void CTessaroView::LeaveCurrentStudy() {
    if (AcquisitionOpen()) CloseStudy();
    else UnloadStudy();
}

// ---- Study List --------------------------------------------------------------------

void CTessaroView::OnStudyList() {
    if (autoDeleteRunning_ && autoDeleteRunning_()) {
        widgets::MessageBox(kIdsAutoDeleteRunning, PromptButtons::Ok, PromptIcon::Exclamation);
        return;
    }
    widgets::OpenDialogs().Add(studyList_.get());
    frame_->ShowProgress(-1, {});
    // Only while nothing is shown or being scanned: the loaded records are
    // what the cells point at.
    if (scanDialog_.ScanInfos().empty() && !cells_[0]->GetImage() && !currentPatient_) ReloadPatients();
    if (studyList_->exec() != QDialog::Accepted) {
        // Edits in the list may concern the patient on display.
        ShowPatientSummary(loadedPatient_ ? loadedPatient_ : currentPatient_);
        return;
    }
    records::CPatient* patient = studyList_->SelectedPatient();
    const std::vector<records::CStudy*> studies = studyList_->SelectedStudies();
    if (studyList_->ResultCode() == studylist::kResultView) {
        WaitCursor wait;
        LeaveCurrentStudy();
        if (!studies.empty()) {
            loadedPatient_ = studies.front()->GetPatient();
            ShowPatientSummary(loadedPatient_);
            appcore::Log(">>> Loading studies for patient " +
                             appcore::PatientForLog(loadedPatient_->GetPatientName(), loadedPatient_->GetPatientID()),
                         true);
            int done = 1;
            const int count = static_cast<int>(studies.size());
            frame_->ShowLoadingProgress(done, count);
            for (records::CStudy* study : studies) {
                LoadStudy(study);
                frame_->ShowLoadingProgress(++done, count);
            }
            frame_->SetMessageText({});
        } else if (patient) {
            loadedPatient_ = patient;
            ShowPatientSummary(patient);
            LoadPatientStudies(patient);
        }
    } else if (studyList_->ResultCode() == studylist::kResultAcquire) {
        LeaveCurrentStudy();
        scanDialog_.ClearFields();
        if (patient) FillScanDialog(*patient);
        else scanDialog_.SetNewPatient(true);
        scanDialog_.SetNewExam(true);
        NewScan(0);
    }
}

// ---- IStudyListHost ------------------------------------------------------------------

const records::CPatient* CTessaroView::ViewedPatient() const {
    return loadedPatient_ ? loadedPatient_ : currentPatient_;
}

bool CTessaroView::PatientInUse(const records::CPatient* patient) const {
    return patient != nullptr && (patient == loadedPatient_ || patient == currentPatient_);
}

void CTessaroView::RemovePatient(records::CPatient* patient) {
    if (!patient) return;
    if (patient == loadedPatient_ || patient == currentPatient_) {
        UnloadStudy();
        frame_->UpdatePatientInfo(nullptr);
        if (patient == currentPatient_) currentPatient_ = nullptr, currentStudy_ = nullptr;
    }
    for (const auto& study : patient->Studies()) RemoveFromStorageStatus(*study);
    std::erase_if(patients_, [patient](const auto& p) { return p.get() == patient; });
}

bool CTessaroView::RecordChangePermitted() const { return app_.RecordChangePermitted(); }

appcore::CSystemConfiguration& CTessaroView::Config() { return app_.Config(); }

const dicomnet::IDicomNetSettings& CTessaroView::NetSettings() {
    if (!netSettings_) netSettings_ = std::make_unique<ConfigNetSettings>(app_.Config());
    return *netSettings_;
}

dicomnet::CStorageJobs& CTessaroView::StorageJobs() {
    if (!storageJobs_) {
        archiveMark_ = std::make_unique<studylist::CArchiveMark>();
        dicomnet::DicomNetContext context;
        context.settings = &NetSettings();
        context.archive = archiveMark_.get();
        context.log = &appcore::AppLogger();
        context.uids = uids_.get();
        // A send that runs for minutes is work: the automatic logout and
        // deletion must not take its time for the operator's idle time.
        context.activity = [] { appcore::cComm::RecordActivity(); };
        storageJobs_ = std::make_unique<dicomnet::CStorageJobs>(context);
    }
    return *storageJobs_;
}

dicomfiles::IDicomImage* CTessaroView::DicomImage(records::CImageRecord& image) {
    auto* object = dynamic_cast<CAImage*>(&image);
    if (!object) return nullptr;
    if (!dicomViews_) dicomViews_ = std::make_unique<imageobject::DicomModelViews>();
    return &dicomViews_->ImageView(*object);
}

void CTessaroView::OnGuiThread(const std::function<void()>& work) {
    if (QThread::currentThread() == thread()) work();
    else QMetaObject::invokeMethod(this, work, Qt::BlockingQueuedConnection);
}

// Without presentation files a node receives the image as the operator left
// it: its derived copy ("!^a" in the spooler), written now. The copies of a
// closed study do not outlive the session (the start-up clears the spool),
// and an imported study never had any: without this, such an archive sent
// nothing and every image failed.
void CTessaroView::PrepareForArchive(records::CImageRecord& image) {
    auto* object = dynamic_cast<CAImage*>(&image);
    if (!object) return;
    OnGuiThread([this, object] {
        for (imagebox::CImageBox* box : cells_)
            if (box->GetImage() == object) box->StoreDisplayState();
        if (object->CreateBurnedInCopy(0) != 1)
            appcore::Log("Archive: the derived copy of " + object->GetSOPInstanceUID() + " could not be written", true);
    });
}

// The image with what the operator did to it, burned into the export copy
// in the spooler folder (the export deletes it after copying).
std::filesystem::path CTessaroView::RenderForExport(records::CImageRecord& image) {
    auto* object = dynamic_cast<CAImage*>(&image);
    if (!object) return {};
    fs::path written;
    OnGuiThread([this, object, &written] {
        for (imagebox::CImageBox* box : cells_)
            if (box->GetImage() == object) box->StoreDisplayState();
        // An image not on display is loaded for the copy only.
        if (object->CreateBurnedInCopy(1) == 1)
            written = dicomfiles::FlaggedSpoolName(imageobject::CurrentImageEnvironment()->spoolerFolder,
                                                   object->GetDerivedSOPInstanceUID(), true);
    });
    return written;
}

std::filesystem::path CTessaroView::ViewerFolder() const { return fs::path(app_.GetAppFolder()) / "Tools" / "Viewer"; }

std::optional<fs::path> CTessaroView::BrowseFolder(bool forExport) {
    const fs::path& start = forExport ? lastExportFolder_ : lastImportFolder_;
    if (chooseFolder_) return chooseFolder_(forExport, start);
    const QString title = QString::fromUtf8(appcore::GetResString(forExport ? kIdsChooseExportFolder : kIdsChooseImportFolder));
    const QString folder = QFileDialog::getExistingDirectory(this, title, QString::fromStdString(start.string()));
    if (folder.isEmpty()) return std::nullopt;
    return fs::path(folder.toStdString());
}

std::optional<fs::path> CTessaroView::ChooseExportFolder() {
    std::optional<fs::path> folder = BrowseFolder(true);
    if (!folder || folder->empty()) return std::nullopt;
    lastExportFolder_ = *folder;
    return folder;
}

// ---- import and export -------------------------------------------------------------------

void CTessaroView::RunImport(const fs::path& folder, dataaccess::PatientList& candidates) {
    studylist::CImportExportDlg dialog(this);
    dialog.SetImportSource(studylist::kModeImport, folder, &candidates);
    dialog.SetImportTarget(app_.Config().imageStoragePath);
    widgets::OpenDialogs().Add(&dialog);
    dialog.exec();
    for (auto& tree : dialog.TakeImported()) studyfiles::MergePatientTree(patients_, std::move(tree));
    candidates.clear();
}

void CTessaroView::OnImportDicomImage() {
    const std::optional<fs::path> folder = BrowseFolder(false);
    if (!folder || folder->empty()) return;
    lastImportFolder_ = *folder;
    dataaccess::PatientList candidates;
    {
        WaitCursor wait;
        studyfiles::ReadImportFolder(*folder, candidates);
    }
    RunImport(*folder, candidates);
}

void CTessaroView::OnImportDicomdir() {
    const std::optional<fs::path> folder = BrowseFolder(false);
    if (!folder || folder->empty()) return;
    lastImportFolder_ = *folder;
    dataaccess::PatientList candidates;
    switch (studyfiles::LoadDicomDir(*folder, candidates)) {
    case studyfiles::DicomDirResult::Ok:
        RunImport(*folder, candidates);
        return;
    case studyfiles::DicomDirResult::Missing:
        widgets::MessageBox(kIdsDicomDirMissing, PromptButtons::Ok, PromptIcon::Stop);
        // The folder browser opens again for another folder.
        QTimer::singleShot(0, this, [this] {
            if (QAction* action = frame_->Action(cmd::kImportDicomDir); action && action->isEnabled()) action->trigger();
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

void CTessaroView::OnExportToHardDrive() {
    const std::optional<fs::path> folder = ChooseExportFolder();
    if (!folder) return;
    studylist::CEAStudyListDlg dialog(*this, this);
    dialog.SetMode(studylist::kModeExport, *folder / "IMAGES" / "", true, false);
    widgets::OpenDialogs().Add(&dialog);
    dialog.exec();
}

// ---- administration ----------------------------------------------------------------------

void CTessaroView::OnApplicationConfiguration() {
    CConfigurationSheet sheet(QString::fromUtf8(appcore::GetResString(kIdsApplicationConfiguration)), this);
    admin::IAdminHost& host = *this;
    sheet.AddPage(new admin::CAdminGeneral(host));
    sheet.AddPage(new admin::CAdminUser(host));
    auto* usage = new admin::CScannerUsage(host);
    // The page shows the connected reader first.
    usage->SetCurrentReader(readerConnected_ ? app_.Config().versions.readerSerial : std::string());
    sheet.AddPage(usage);
    sheet.AddPage(new admin::CScannerInfo(host));
    sheet.AddPage(new admin::CFacilityInfo(host));
    sheet.AddPage(new admin::CFavoritesSettings(host));
    widgets::OpenDialogs().Add(&sheet);
    try {
        sheet.exec();
    } catch (const std::exception& error) {
        appcore::Log(std::string("Application Configuration: ") + error.what(), true);
    }
}

ado::CADODatabase* CTessaroView::OpenDatabase() { return app_.OpenDatabase(); }

// Before a restore replaces the database: the view's own connection goes
// too, so nothing of the program holds the old one.
void CTessaroView::ReleaseDatabase() {
    dataAccess_.CloseTables();
    dataAccess_.Database().Close();
    app_.ReleaseDatabase();
}

void CTessaroView::SetStorageFolder(const std::string& folder) {
    app_.Config().imageStoragePath = folder;
    controller_.SetStorageFolder(folder);
    PublishImageEnvironment(app_.Config());
}

void PublishImageEnvironment(const appcore::CSystemConfiguration& config) {
    imageobject::ImageEnvironment environment;
    environment.imageStoragePath = config.imageStoragePath;
    environment.spoolerFolder = config.spoolerFolder;
    environment.printOffsetX = config.printOffsetX;
    environment.printOffsetY = config.printOffsetY;
    environment.facilityName = config.facilityName;
    environment.fileSettings = {config.uidRoot,         config.facilityName,       config.facilityAddress,
                                config.localAE,         config.imageStoragePath,   config.defaultStoragePath,
                                config.spoolerFolder};
    environment.text = [](int id) { return std::string(appcore::GetResString(id)); };
    environment.log = &appcore::AppLogger();
    imageobject::SetImageEnvironment(std::move(environment));
}

void CTessaroView::RestartAutoDelete() { app_.RestartAutoDeleteTimer(); }

// Export, print and derived copies read the institution from the image
// environment: it follows a facility save at once, not at the next start.
void CTessaroView::FacilityChanged() { PublishImageEnvironment(app_.Config()); }

std::vector<std::string> CTessaroView::ExamTypes() const { return app::ExamTypes(); }

backup::DatabaseLocation CTessaroView::BackupDatabaseLocation() const {
    const datasource::CDataSource& source = app_.DataSource();
    backup::DatabaseLocation location;
    if (source.UsesServer()) {
        location.engine = backup::DatabaseLocation::Engine::PostgreSQL;
        location.host = source.server;
        location.port = source.port;
        location.database = source.database;
        location.login = source.login;
        location.password = source.password;
    } else {
        location.file = source.DatabaseFile(app_.DataFolder());
    }
    return location;
}

std::filesystem::path CTessaroView::LogFolder() const { return platform::LogFolder(); }

}  // namespace app
