/*
 * Runs a plate scan from the operator's command to the stored image: connect the reader, collect
 * patient and exam data, start the reader, store and show the result, then offer the next scan.
 * NewScan leaves the reader running; ScanFinished and ResumeAcquire take over when the plate is
 * done. Plates meant for the image-receiving server take a detour: combinedScan sets
 * serverImagesPending_, ShowServerImages feeds the returned images back through ScanFinished, and
 * ResumeAcquireAfterServer ends the wait. Start has to come first, since it creates the event sink
 * and initializes the controller.
 */
#include "acq/app/CScanWorkflow.h"

#include "acq/app/CMainFrame.h"
#include "acq/app/CReprocessImageDlg.h"
#include "acq/app/CViewCells.h"
#include "acq/app/CViewStudies.h"
#include "acq/app/Commands.h"
#include "acq/app/ViewContext.h"
#include "WaitCursor.h"

#include "acq/appcore/AppLog.h"
#include "acq/appcore/CTessaroApp.h"
#include "acq/appcore/GetResString.h"
#include "acq/appcore/cComm.h"
#include "acq/dicomkit/LDicomDS.h"
#include "acq/imagebox/ToolCodes.h"
#include "acq/imageobject/CAImage.h"
#include "acq/records/CPatient.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"
#include "acq/strings/StringIds.h"
#include "acq/widgets/COpenDialogList.h"
#include "acq/widgets/MessageBox.h"
#include "dicomutil/CScannerDICOMUtil.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <sys/statvfs.h>

#include <cstdio>
#include <filesystem>
#include <utility>

namespace app {

namespace fs = std::filesystem;
namespace ids = strings::id;
using imageobject::CAImage;

namespace {

// Limits for CheckDiskSpace, in units of 2^20 bytes: under kFullMegabytes a scan is refused, from
// there up to kLowMegabytes the operator is only warned.
constexpr std::uint64_t kLowMegabytes = 1024, kFullMegabytes = 300;

// Counts the blocks open to ordinary users (f_bavail), not those reserved for root, because the
// program's own writes are what must fit. The cast comes before the multiplication so that the
// product is formed in 64 bits. A failed call gives no value, which is different from a full disk
// with 0 bytes.
std::optional<std::uint64_t> FreeBytes(const std::string& folder) {
    struct statvfs info {};
    if (statvfs(folder.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

// The resource text must take its arguments as strings, at most two of them and in this order. A
// result over 1023 characters is cut, not overrun.
std::string Format(int id, const std::string& a, const std::string& b) {
    char text[1024];
    std::snprintf(text, sizeof text, appcore::GetResString(id), a.c_str(), b.c_str());
    return text;
}

}  // namespace

CScanWorkflow::CScanWorkflow(ViewContext& context, CViewCells& cells, CViewStudies& studies)
    : context_(context),
      cells_(cells),
      studies_(studies),
      controller_(context.app),
      removePlate_(&context.view),
      store_(context),
      freeSpace_(FreeBytes) {
    // The window flags are passed along because setParent with a parent alone resets them, and the
    // dialog would become a plain child widget inside the view.
    scanDialog_.setParent(&context.view, scanDialog_.windowFlags());
}

CScanWorkflow::~CScanWorkflow() = default;

void CScanWorkflow::Start(platform::com::IUnknown* controller) {
    CMainFrame& frame = *context_.frame;
    // The sink has to exist and be set before Initialize, which connects the controller's events
    // only when it already has a sink. A null controller makes Initialize create one itself.
    sink_ = std::make_unique<CKSEvent>(frame, controller_, *this);
    controller_.SetEventSink(sink_.get());
    controller_.Initialize(controller);
    // A combined scan goes to the image-receiving server: its record and raw
    // data file travel in the server's event sink, and message 0x509 (posted)
    // fetches what the server returns.
    connect(&controller_, &CScannerController::combinedScan, this, [this](int serverMode) {
        // The signal is emitted inside GetScannedImage, so this flag is already up when that call
        // returns without an image. ResumeAcquire then sees it and does not open the scan dialog
        // for a next plate while the server still works on this one.
        serverImagesPending_ = true;
        serverMode_ = serverMode;
        if (imageServer_) {
            imageServer_->Sink().record = controller_.ServerRecord();
            imageServer_->Sink().scanText = controller_.ServerScanText();
        }
        // Posted, so that the scan's own handling unwinds before the long exchange with the server
        // begins.
        QTimer::singleShot(0, this, &CScanWorkflow::ShowServerImages);
    });
    // The tree is built from the list that Initialize has just filled, so this line cannot move
    // above it.
    scanDialog_.BuildSpeciesTree(app::ExamTypes());
    // A patient already loaded wins over the stored one; the stored records are asked only when
    // the first search finds nothing.
    scanDialog_.SetPatientLookup([this](const std::string& id) -> const records::CPatient* {
        if (const records::CPatient* loaded = studies_.FindPatient(id)) return loaded;
        return studies_.StoredPatient(id);
    });
}

// ---- the reader ----------------------------------------------------------------

void CScanWorkflow::ConnectReader() {
    CMainFrame& frame = *context_.frame;
    frame.SetMessageText(QString::fromUtf8(appcore::GetResString(ids::kConnectingToReader)));
    // Connect may hold the operator in a retry prompt, so it is skipped when the reader is already
    // connected. The frame is told the outcome in either case.
    if (!readerConnected_) readerConnected_ = controller_.Connect();
    frame.SetScannerConnected(readerConnected_);
    frame.SetMessageText({});
}

// Used ahead of a command that needs the reader. Unlike ConnectReader it waits
// settleAfterConnectMs_ after a fresh connection; a reader that was connected before costs no
// wait.
bool CScanWorkflow::ConnectForCommand() {
    if (readerConnected_) return true;
    readerConnected_ = controller_.Connect();
    context_.frame->SetScannerConnected(readerConnected_);
    if (readerConnected_ && settleAfterConnectMs_ > 0) {
        // The window stays responsive while the reader settles.
        QEventLoop settle;
        QTimer::singleShot(settleAfterConnectMs_, &settle, &QEventLoop::quit);
        settle.exec();
    }
    return readerConnected_;
}

// The controller keeps a connected flag of its own, and its Connect does not call the reader while
// that flag is set. Both sides are therefore dropped together, so that the next command really
// connects again.
void CScanWorkflow::ClearReaderState() {
    readerConnected_ = false;
    eraseEnabled_ = false;
    controller_.ClearConnected();
}

// ---- scanning ------------------------------------------------------------------

void CScanWorkflow::FillScanDialog(const records::CPatient& patient) {
    // The last name goes to the owner's field and the first name to the patient's. OpenAcquisition
    // uses the same pairing in the other direction, so the two must be changed together.
    scanDialog_.SetPatientID(patient.GetPatientID());
    scanDialog_.SetOwnerLastName(patient.GetLastName());
    scanDialog_.SetPatientName(patient.GetFirstName());
    scanDialog_.SetSex(patient.GetSex());
    scanDialog_.SetBirthDate(patient.GetBirthDate());
    scanDialog_.SetBreed(patient.GetBreed());
    scanDialog_.SetOwnerFirstName(patient.GetClientFirstName());
    scanDialog_.SetNeuter(patient.GetNeuter());
    scanDialog_.SetNewPatient(false);
}

// With an acquisition open, the next plate joins the same patient and study: the dialog is filled
// from the patient, and NewExam false keeps OfferAccessionNumber from drawing another number.
// Otherwise the shown study is unloaded and the dialog starts a new patient and exam.
void CScanWorkflow::OnAcquireStudy() {
    if (studies_.AcquisitionOpen()) {
        FillScanDialog(*studies_.CurrentPatient());
        scanDialog_.SetNewExam(false);
    } else {
        // The question comes before anything is unloaded, so an answer other than Yes leaves the
        // screen and the dialog as they were. With no image in the first cell there is no
        // question.
        if (cells_.Cell(0)->GetImage() &&
            widgets::MessageBox(ids::kUnloadAndScanQuestion, platform::PromptButtons::YesNo,
                                platform::PromptIcon::Question) != platform::PromptAnswer::Yes)
            return;
        studies_.UnloadStudy();
        scanDialog_.SetNewPatient(true);
        scanDialog_.SetNewExam(true);
    }
    NewScan(context_.app.Config().defaultWorklist);
}

// Falls back to the default folder, creating it, when the configured one is missing. The
// configuration is not changed, so each new scan tries the configured folder again and the
// operator is told each time it is absent.
std::string CScanWorkflow::StorageFolderForScan() {
    appcore::CSystemConfiguration& config = context_.app.Config();
    if (appcore::cComm::FolderExists(config.imageStoragePath)) return config.imageStoragePath;
    const std::string text =
        Format(ids::kStorageFolderMissingForScan, config.imageStoragePath, config.defaultStoragePath);
    widgets::MessageBox(text);
    appcore::Log(text);
    appcore::cComm::CreateLocalFolder(config.defaultStoragePath);
    return config.defaultStoragePath;
}

// Returns 1 only when the scan must not go on. A missing folder or an unknown amount of free space
// returns 0, so a failed measurement does not block work. An empty argument means the configured
// image folder.
int CScanWorkflow::CheckDiskSpace(const std::string& storageFolder) {
    const std::string& folder = storageFolder.empty() ? context_.app.Config().imageStoragePath : storageFolder;
    if (!appcore::cComm::FolderExists(folder)) return 0;
    const std::optional<std::uint64_t> free = freeSpace_ ? freeSpace_(folder) : std::nullopt;
    if (!free) return 0;
    // The shift drops the fraction: 314,572,799 bytes give 299 and are refused, one byte more
    // gives 300 and only brings the warning. From 1024 on there is no message.
    const std::uint64_t megabytes = *free >> 20;
    if (megabytes < kFullMegabytes) {
        widgets::MessageBox(ids::kDiskFull, platform::PromptButtons::Ok, platform::PromptIcon::Stop);
        return 1;
    }
    if (megabytes < kLowMegabytes)
        widgets::MessageBox(ids::kDiskLow, platform::PromptButtons::Ok, platform::PromptIcon::Exclamation);
    return 0;
}

// Creates only what is missing, patient first and then study, so the second plate of an
// acquisition passes through without changing either. After it returns, ScanFinished has a study
// to add its series to.
bool CScanWorkflow::OpenAcquisition() {
    if (!studies_.CurrentPatient()) {
        auto patient = std::make_unique<records::CPatient>();
        patient->SetPatientID(scanDialog_.PatientID());
        patient->SetLastName(scanDialog_.OwnerLastName());
        patient->SetFirstName(scanDialog_.PatientName());
        patient->SetBirthDate(scanDialog_.DicomBirthDate());
        patient->SetSex(scanDialog_.SexText());
        patient->SetBreed(scanDialog_.Breed());
        patient->SetClientFirstName(scanDialog_.OwnerFirstName());
        patient->SetNeuter(scanDialog_.NeuterText());
        patient->SetSpecies(scanDialog_.Species());
        studies_.AdoptAcquisitionPatient(std::move(patient));
    }
    // Asked for again because the new patient was moved into studies_ above and the local pointer
    // there is gone.
    records::CPatient* patient = studies_.CurrentPatient();
    if (!studies_.CurrentStudy()) {
        dicomutil::CScannerDICOMUtil util(context_.clock, *context_.uids);
        auto study = std::make_unique<records::CStudy>();
        // A study UID that came with the dialog is kept, so the images join that study; a new one
        // is made only when the dialog has none.
        study->SetStudyInstanceUID(scanDialog_.StudyInstanceUID().empty() ? util.MakeUID()
                                                                          : scanDialog_.StudyInstanceUID());
        study->SetStudyID(scanDialog_.StudyID());
        study->SetStudyDate(util.GetDate());
        study->SetStudyTime(util.GetTime());
        study->SetAccessionNumber(scanDialog_.AccessionNumber());
        study->SetStudyDescription(scanDialog_.StudyDescription());
        study->SetReferringPhysician(scanDialog_.ReferringPhysician());
        studies_.SetAcquisitionStudy(patient->AddStudy(std::move(study)));
    }
    studies_.ShowPatientSummary(patient);
    appcore::Log("New scan for " + appcore::PatientForLog(patient->GetPatientName(), patient->GetPatientID()) +
                     " (ID: " + patient->GetPatientID() + ")",
                 true);
    return true;
}

// Must run before the dialog is shown, since it fills a field the operator sees there. Without a
// usable number the field is emptied, so that one left from an earlier study is not taken over.
void CScanWorkflow::OfferAccessionNumber() {
    appcore::CSystemConfiguration& config = context_.app.Config();
    if (!config.autoAccessionNumber || !scanDialog_.NewExam()) return;
    // A number the settings could not keep is never offered: it would
    // come again after a restart.
    if (const std::optional<int> number = config.NextAccessionNumber()) {
        scanDialog_.SetAccessionNumber(std::to_string(*number));
    } else {
        scanDialog_.SetAccessionNumber({});
        const std::string text = "No accession number was given to this study. " + config.LastWriteError();
        appcore::Log(text, true);
        widgets::MessageBox(text, platform::PromptButtons::Ok, platform::PromptIcon::Exclamation);
    }
}

// The steps depend on their order: the reader must report ready, then it gets laser power and scan
// parameters, and only then is it started. The first refusal ends the sequence with false, which
// NewScan turns into kScanNotStarted.
bool CScanWorkflow::StartReader() {
    if (!controller_.ReaderReady()) return false;
    controller_.SetLaser(scanDialog_.LaserPower());
    if (!controller_.SetScanParam(scanDialog_.ExamTypeName(), scanDialog_.GetResolutionDpi(), 2, scanDialog_.Stitch()))
        return false;
    return controller_.Scan();
}

// kScanCancelled covers no connection, a dismissed dialog and a full disk alike; kScanNotStarted
// means that patient and study are already open but the reader refused. kScanStarted says only
// that the reader runs: the image comes later through ScanFinished.
int CScanWorkflow::NewScan(int origin) {
    if (!ConnectForCommand()) return kScanCancelled;
    const std::string storageFolder = StorageFolderForScan();
    // The controller gets the same folder that is checked for space below, which may be the
    // fallback and not the configured one.
    controller_.SetStorageFolder(storageFolder);
    context_.frame->ShowProgress(-1, {});
    scanDialog_.SetOrigin(origin);
    OfferAccessionNumber();
    widgets::OpenDialogs().Add(&scanDialog_);
    const int result = scanDialog_.exec() == QDialog::Accepted ? kScanStarted : kScanCancelled;
    if (result != kScanStarted) return result;
    // Kept in the configuration because the image does not exist yet: BuildImage reads entry 0 as
    // the kilovoltage and entry 1 as the exposure when the plate has been read. The order of the
    // two matters.
    context_.app.Config().scanTexts = {scanDialog_.Kilovoltage(), scanDialog_.Exposure()};
    // The disk and the records come before the reader starts: a scan always
    // has a study to go to, and a refusal leaves nothing running. The disk
    // is checked for every plate: the reader erases a plate once it is read.
    if (CheckDiskSpace(storageFolder)) return kScanCancelled;
    if (!OpenAcquisition()) return kScanCancelled;
    return StartReader() ? kScanStarted : kScanNotStarted;
}

// State 0 clears the scanning entries; another state is written, with the plate, to the entry
// under the default key, and is dropped when there is no such entry.
void CScanWorkflow::MarkScanInfo(const std::string& plate, int state) {
    if (state == 0) {
        scanDialog_.ResetScanningEntries();
        return;
    }
    if (ScanInfo* info = scanDialog_.FindScanInfo(CScanVetDlg::kDefaultKey)) {
        info->state = state;
        info->plate = plate;
    }
}

// Takes over one finished image, from the reader (0) or from the server (nonzero). Returns 0 when
// there is nothing to show, which is also the normal outcome for a plate handed to the server;
// otherwise the result of showing the image.
int CScanWorkflow::ScanFinished(int fromServer) {
    ScannedImage scanned = controller_.GetScannedImage(fromServer);
    if (!scanned.image) return 0;
    if (!studies_.CurrentStudy() && !OpenAcquisition()) return 0;  // never expected: the study comes before the scan
    records::CStudy& study = *studies_.CurrentStudy();
    // A plain pointer into the series. It stays good after the move below, because the study then
    // owns the series and the series owns the image.
    CAImage* image = scanned.image;
    records::CSeries* series = study.AddSeries(std::move(scanned.series));
    series->AssignSeriesNumber(study);
    // No row for a file that is not there; an image left for later stays
    // on the screen and in the spool, and is stored at the next start.
    dicomkit::LDicomDS stored;
    if (store_.StoreScan(*image, studies_.CurrentPatient(), &stored)) {
        // The image gets its presentation state from what its file was just
        // written from (never read back), so that what the operator marks on
        // it is saved with the study; the data set's pixels go with it.
        image->PresentationState.Load(stored);
        stored.ResetDS();
        if (!context_.dataAccess.AddImage(image))
            widgets::MessageBox(ids::kAddImageFailed, platform::PromptButtons::Ok, platform::PromptIcon::Stop);
    }
    MarkScanInfo(image->GetPlateID(), 2);
    if (!fromServer) context_.frame->ShowProgress(-1, {});
    const int shown = studies_.ShowScannedImage(image);
    if (fromServer && imageServer_) imageServer_->NotifyImageStored();
    return shown;
}

// Called when the reader is done with a plate. After a failure the dialog does not come back by
// itself, and while server images are pending ResumeAcquireAfterServer reopens it instead.
void CScanWorkflow::ResumeAcquire(bool success) {
    scanning_ = false;
    // A quit or logout waited for this plate: it goes on now, and no scan
    // dialog opens for a next one.
    if (afterScan_) {
        // The exchange empties afterScan_ as it is handed to the timer, so the waiting action runs
        // once and a later LeaveAfterScan starts afresh.
        QTimer::singleShot(0, this, std::exchange(afterScan_, {}));
        return;
    }
    if (success && !serverImagesPending_) ReopenScanDialog();
}

// Triggers the command instead of calling OnAcquireStudy, so a command that has been disabled in
// the meantime opens nothing. The visibility test keeps a second request from stacking on an open
// dialog.
void CScanWorkflow::ReopenScanDialog() {
    if (!contextMenu_ && !scanDialog_.isVisible())
        QTimer::singleShot(0, this, [this] {
            CMainFrame& frame = *context_.frame;
            frame.UpdateCommandUI();  // the command's state follows the scan that just ended
            if (QAction* acquire = frame.Action(cmd::kAcquireStudy); acquire && acquire->isEnabled())
                acquire->trigger();
        });
}

// Three answers for the caller: no value means no scan is running and it may leave in its own way;
// false means stay, either because the operator declined or because leave will be called after the
// plate; true means go now and give up the image. With ask false the first call queues leave and a
// second call returns true, both without a question.
std::optional<bool> CScanWorkflow::LeaveAfterScan(Leaving leaving, bool ask, std::function<void()> leave) {
    if (!scanning_) return std::nullopt;
    const bool quit = leaving == Leaving::Quit;
    if (afterScan_) {
        // Asked again while waiting (the reader may never finish): now only
        // at the price of the plate, and only when the operator says so.
        if (ask && widgets::MessageBox(std::string("The plate being scanned is not stored yet. ") +
                                           (quit ? "Quit" : "Log out") + " now, and lose its image?",
                                       platform::PromptButtons::YesNo,
                                       platform::PromptIcon::Exclamation) != platform::PromptAnswer::Yes)
            return false;
        // Dropped because the caller leaves by itself on true; a scan that still finished would
        // otherwise run the action a second time.
        afterScan_ = {};
        appcore::Log(std::string(quit ? "Quit" : "Logout") + " while a plate was being scanned: its image is lost",
                     true);
        return true;
    }
    if (ask && widgets::MessageBox(std::string("A plate is being scanned. ") + (quit ? "Quit" : "Log out") +
                                       " once its image and the study are stored?",
                                   platform::PromptButtons::YesNo,
                                   platform::PromptIcon::Question) != platform::PromptAnswer::Yes)
        return false;
    afterScan_ = std::move(leave);
    const std::string text = std::string(quit ? "The program ends" : "The user is logged out") +
                             " once the plate being scanned is stored.";
    appcore::Log(text, true);
    context_.frame->SetMessageText(QString::fromStdString(text));
    return false;
}

// Without an open acquisition there is only a shown study to unload. With one, the reader's
// session is ended first, then the records, and last the dialog, so that the next patient does not
// start with this one's data.
void CScanWorkflow::CloseStudy() {
    studies_.RemoveReplacedFiles();
    if (!studies_.AcquisitionOpen()) {
        studies_.UnloadStudy();
        return;
    }
    controller_.EndScanSession();
    studies_.UnloadStudy();
    // Read and logged before EndAcquisition, after which this reference must not be used.
    const records::CPatient& patient = *studies_.CurrentPatient();
    appcore::Log(">>> Study closed for patient " +
                     appcore::PatientForLog(patient.GetPatientName(), patient.GetPatientID()),
                 true);
    studies_.EndAcquisition();
    scanDialog_.ClearScanInfo();
    scanDialog_.ClearFields();
    context_.frame->UpdatePatientInfo(nullptr);
}

// ---- the remove-plate prompt -------------------------------------------------------

void CScanWorkflow::PostRemovePlate() {
    // The prompt is modal; posting it lets the caller return before it blocks.
    QTimer::singleShot(0, this, [this] { ShowRemovePlatePrompt(); });
}

void CScanWorkflow::ShowRemovePlatePrompt() {
    // exec and the message box run event loops of their own, in which another posted prompt can
    // arrive. The flag spans both, so that one is ignored.
    if (removePlateShown_) return;
    removePlateShown_ = true;
    widgets::OpenDialogs().Add(&removePlate_);
    removePlate_.exec();
    widgets::MessageBox(ids::kInsertPlateToErase, platform::PromptButtons::Ok, platform::PromptIcon::Exclamation);
    removePlateShown_ = false;
}

void CScanWorkflow::PostPlatePathClear() {
    // The dialog is the timer's context object: the call arrives inside its running exec loop and
    // is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, &removePlate_, &CRemoveIP::EnablePlatePathClear);
}

// ---- reprocessing ------------------------------------------------------------------

void CScanWorkflow::OnReprocessImage() {
    imagebox::CImageBox& box = cells_.SelectedBox();
    CAImage* image = box.GetImage();
    if (!image) {
        widgets::MessageBox(ids::kReprocessNoImage, platform::PromptButtons::Ok, platform::PromptIcon::Exclamation);
        return;
    }
    // With an error code the check does not throw; an unreadable path counts as missing and ends
    // in the same message.
    std::error_code ec;
    if (!fs::exists(image->GetRawDataPath(), ec)) {
        widgets::MessageBox(ids::kReprocessNoRawData, platform::PromptButtons::Ok, platform::PromptIcon::Exclamation);
        return;
    }
    box.Reprocess();
    cells_.SetTool(imagebox::kToolNone);
}

// Gives false when the controller refuses or when its answer cannot be turned into bytes. The area
// is passed on as left, top, width and height, not as two corners.
bool CScanWorkflow::ReprocessWithController(const std::string& examType, const std::string& sopInstanceUid, int width,
                                            int height, const imagebox::Rect& area, std::vector<std::uint8_t>& pixels) {
    platform::com::Variant result;
    if (!controller_.ReprocessImage(examType, sopInstanceUid, width, height, area.x, area.y, area.width, area.height,
                                    &result))
        return false;
    return appcore::cComm::VariantToBytes(result, pixels);
}

// ---- the image-receiving server -------------------------------------------------------

namespace {
constexpr int kLanguageCodeId = 5496;  // "ENU"
}  // namespace

void CScanWorkflow::StartImageServer(const std::filesystem::path& socket, const std::string& companyCode,
                                     const std::string& modelCode) {
    // Needed long after start: ShowServerImages uses it for the attributes of every returned
    // image.
    modelCode_ = modelCode;
    std::string why;
    imageServer_ = CTessaroNet::Create(socket, why);
    if (!imageServer_) {
        imageServerReason_ = why;
        appcore::Log("Image-receiving server features off: " + why, true);
        return;
    }
    CTessaroNetEvent& sink = imageServer_->Sink();
    sink.showMessage = [this](const std::string& text) { context_.frame->SetMessageText(QString::fromStdString(text)); };
    // Override cursors form a stack, and each postNewImage adds one, so a single restore could
    // leave the wait cursor on.
    sink.arrowCursor = [] {
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    };
    sink.resumeAfterServer = [this] { ResumeAcquireAfterServer(); };
    sink.postNewImage = [this] {
        QTimer::singleShot(0, this, [this] {
            ++newImageMessages_;  // message 0x50A: the server is at work
            QApplication::setOverrideCursor(Qt::WaitCursor);
        });
    };
    connect(imageServer_.get(), &CTessaroNet::lost, this, [this](const QString& text) {
        imageServerReason_ = text.toStdString();
        context_.frame->SetMessageText(text);
        context_.frame->UpdateCommandUI();
    });
    const std::string programFolder = context_.app.GetAppFolder();
    using platform::com::FAILED;
    // A chain in which each step runs only if the one before succeeded; result then holds the
    // first failure, and that is the one reported.
    platform::com::HRESULT result = imageServer_->SetProgramFolder(programFolder);
    if (!FAILED(result))
        result = imageServer_->Initialize(companyCode, appcore::GetResString(kLanguageCodeId), 4);
    if (!FAILED(result)) result = imageServer_->SetApplicationFolder(programFolder);
    if (!FAILED(result)) result = imageServer_->SetStorageFolder(context_.app.Config().imageStoragePath);
    if (FAILED(result)) {
        // Reported before the reset, since the report also reads the reason held by the server
        // object.
        ImageServerFailed("refused to start", result);
        imageServer_.reset();
        return;
    }
    imageServerReason_.clear();
}

// Keeps the text as the reason shown later when the server is not reachable. For example, "refused
// to start" with 0x80004005 reads "The image-receiving server refused to start (0x80004005)",
// followed by the lost reason if there is one.
void CScanWorkflow::ImageServerFailed(const std::string& what, platform::com::HRESULT result) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(result));
    std::string text = "The image-receiving server " + what + " (" + code + ")";
    if (imageServer_ && !imageServer_->LostReason().empty()) text += ": " + imageServer_->LostReason();
    imageServerReason_ = text;
    appcore::Log(text, true);
    if (context_.frame) context_.frame->SetMessageText(QString::fromStdString(text));
}

void CScanWorkflow::ShowServerImages() {
    using platform::com::FAILED;
    CTessaroNet* server = ImageServer();
    if (!server) {
        // Nothing comes back: the scan's raw data stay in the storage folder
        // and the operator goes on.
        const std::string text = "The plate's images were handed to the image-receiving server, which is not reachable: " +
                                 imageServerReason_;
        appcore::Log(text, true);
        context_.frame->SetMessageText(QString::fromStdString(text));
        ResumeAcquireAfterServer();
        return;
    }
    WaitCursor wait;
    if (const auto result = server->ProcessScan(static_cast<std::int16_t>(serverMode_)); FAILED(result)) {
        ImageServerFailed("did not take the scan", result);
        return ResumeAcquireAfterServer();
    }
    // Mode 0, set for plates starting with 273, asks for indices 0 to 7; the other mode asks for 0
    // to 10. An index that is not ready is skipped, not waited for.
    const int count = serverMode_ ? 11 : 8;
    for (int i = 0; i < count; ++i) {
        bool ready = false;
        if (const auto result = server->IsImageReady(i, ready); FAILED(result)) {
            ImageServerFailed("failed while its images were fetched", result);
            return ResumeAcquireAfterServer();
        }
        if (!ready) continue;
        std::vector<std::uint8_t> record, pixels;
        if (const auto result = server->GetImage(record, pixels); FAILED(result)) {
            ImageServerFailed("failed while its images were fetched", result);
            return ResumeAcquireAfterServer();
        }
        // The returned record replaces the kept one (its first 304 bytes and
        // the value at 304); a shorter one is not an image record.
        std::vector<std::uint8_t>& kept = server->Sink().record;
        if (record.size() < kept.size()) {
            appcore::Log("Image-receiving server: a record of " + std::to_string(record.size()) + " bytes refused", true);
            continue;
        }
        std::copy(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(kept.size()), kept.begin());
        std::vector<std::uint8_t> block(appcore::kServerAttributeBlockSize, 0);
        if (!appcore::cComm::MakeServerImageAttributes(kept, block, context_.clock, *context_.uids,
                                                       modelCode_,
                                                       context_.app.Config().imageStoragePath))
            continue;
        // Lays the image where GetScannedImage(1) looks for it. It is cleared again after
        // ScanFinished, so that the same image cannot be delivered twice and its pixels are
        // released.
        controller_.SetServerImage(std::move(block), std::move(pixels));
        ScanFinished(1);
        controller_.SetServerImage({}, {});
        // Lets the new image be painted and a lost connection be noticed. That is why the server
        // is asked for again before the loop goes on.
        QCoreApplication::processEvents();
        if (!ImageServer()) return ResumeAcquireAfterServer();
    }
    // Only a failure resumes here. After a good end, the dialog comes back through the
    // resumeAfterServer callback set in StartImageServer.
    if (const auto result = server->EndImages(); FAILED(result)) {
        ImageServerFailed("failed at the end of the scan", result);
        ResumeAcquireAfterServer();
    }
}

void CScanWorkflow::ResumeAcquireAfterServer() {
    // Several paths may report the end of the same server scan; the flag lets the first one reopen
    // the dialog and turns the rest into nothing.
    if (!serverImagesPending_) return;
    serverImagesPending_ = false;
    ReopenScanDialog();
}

void CScanWorkflow::ViewOriginalImages() {
    CTessaroNet* server = ImageServer();
    if (!server) return;
    CAImage* image = nullptr;
    // Takes the first selected cell that holds an image; further selected cells are not looked at.
    for (int k = 0; k < cells_.CellCount() && !image; ++k)
        if (imagebox::CImageBox* box = cells_.Cell(k); box && box->IsSelected() && box->GetImage())
            image = box->GetImage();
    if (!image || !image->IsFullSizePlate()) return;
    WaitCursor wait;
    const records::CSeries* series = image->GetSeries();
    if (const auto result = server->ViewOriginal(image->GetRawDataPath().string(),
                                                 series ? series->GetProtocolName() : std::string(),
                                                 image->GetColumns(), image->GetRows());
        platform::com::FAILED(result))
        ImageServerFailed("could not show the original images", result);
}

}  // namespace app
