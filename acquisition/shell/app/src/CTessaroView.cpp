#include "acq/app/CTessaroView.h"

#include "acq/app/CMainFrame.h"
#include "acq/app/CReprocessImageDlg.h"
#include "acq/app/CStoreFailedDlg.h"
#include "acq/app/Commands.h"
#include "acq/app/ViewLayout.h"

#include "acq/appcore/AppLog.h"
#include "acq/appcore/CTessaroApp.h"
#include "acq/appcore/GetResString.h"
#include "acq/appcore/cComm.h"
#include "acq/dicomfiles/CLeadToolsUtil.h"
#include "acq/dicomnet/CStorageJobs.h"
#include "dicomutil/CScannerDICOMUtil.h"
#include "acq/imageobject/CAImage.h"
#include "acq/imageobject/DicomModelViews.h"
#include "acq/imageobject/ImageEnvironment.h"
#include "acq/imagebox/ToolCodes.h"
#include "acq/imagetools/CMagnifyingGlass.h"
#include "acq/imagetools/CPixelWnd.h"
#include "acq/records/CImageRecord.h"
#include "acq/records/CPatient.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"
#include "acq/records/StoredFiles.h"
#include "acq/studylist/CArchiveMark.h"
#include "acq/studyfiles/CStudyImporter.h"
#include "acq/studylist/CStudyListDlg.h"
#include "acq/widgets/COpenDialogList.h"
#include "acq/widgets/MessageBox.h"

#include <QAction>
#include <QEventLoop>
#include <QFileDialog>
#include <QHelpEvent>
#include <QToolTip>
#include <QListWidget>
#include <QMenu>
#include <QTimer>

#include <sys/statvfs.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <utility>

namespace app {

namespace fs = std::filesystem;
using imageobject::CAImage;

namespace {

constexpr int kIdsUnloadAndScan = 5130, kIdsCloseStudy = 5131, kIdsConnecting = 5132, kIdsPrintComposerOpen = 5196, kIdsDiskLow = 5169,
              kIdsDiskFull = 5170, kIdsAddImageFailed = 5151, kIdsStorageMissing = 5493, kIdsInsertToErase = 5157,
              kIdsReset = 5500, kIdsDeleteMarker = 5148, kIdsReprocessNoRawData = 5145,
              kIdsReprocessNoImage = 5147;
constexpr std::uint64_t kLowMegabytes = 1024, kFullMegabytes = 300;
// The spool's folder of scanned images whose files could not be stored yet.
constexpr char kUnstoredFolderName[] = "Unstored";
// Thumbnail items carry their image here.
constexpr int kImageRole = Qt::UserRole + 2;

CAImage* ItemImage(const QListWidgetItem* item) {
    return item ? static_cast<CAImage*>(item->data(kImageRole).value<void*>()) : nullptr;
}

std::optional<std::uint64_t> FreeBytes(const std::string& folder) {
    struct statvfs info {};
    if (statvfs(folder.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

std::string Format(int id, const std::string& a, const std::string& b = {}) {
    char text[1024];
    std::snprintf(text, sizeof text, appcore::GetResString(id), a.c_str(), b.c_str());
    return text;
}

}  // namespace

CTessaroView::CTessaroView(appcore::CTessaroApp& app, QWidget* parent)
    : QWidget(parent), app_(app), controller_(app), removePlate_(this), freeSpace_(FreeBytes) {
    setObjectName(QStringLiteral("view"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    scanDialog_.setParent(this, scanDialog_.windowFlags());
}

CTessaroView::~CTessaroView() {
    // The frame may be partly gone already: only the view's own parts.
    for (imagebox::CImageBox* box : cells_)
        if (box) box->ClearImage(false, false);
    // Jobs that still send hold image views: they end before the images go.
    storageJobs_.reset();
    RemoveReplacedFiles();
    dicomViews_.reset();
    patients_.clear();
}

void CTessaroView::InitialUpdate(CMainFrame& frame, platform::com::IUnknown* controller) {
    if (initialised_) return;
    frame_ = &frame;
    const appcore::CSystemConfiguration& config = app_.Config();
    uids_ = std::make_unique<dicomutil::CUidSource>(config.uidRoot, clock_);
    dataAccess_.SetPatientList(&patients_);
    dataAccess_.Open();
    // 2. The controller and the exam lists.
    sink_ = std::make_unique<CKSEvent>(frame, controller_, *this);
    controller_.SetEventSink(sink_.get());
    controller_.Initialize(controller);
    // A combined scan's images come back through the image-receiving server;
    // this station has no client for it yet, so the hand-off is told, not lost silently.
    connect(&controller_, &CScannerController::combinedScan, this, [this](int serverMode) {
        const std::string text = "The plate's images were handed to the image-receiving server (mode " +
                                 std::to_string(serverMode) + "), which this station does not reach";
        appcore::Log(text, true);
        frame_->SetMessageText(QString::fromStdString(text));
    });
    scanDialog_.BuildSpeciesTree(app::ExamTypes());
    scanDialog_.SetPatientLookup([this](const std::string& id) -> const records::CPatient* {
        if (const records::CPatient* loaded = FindPatient(id)) return loaded;
        return StoredPatient(id);
    });
    // 4.-11. Connection state, popups, cells.
    frame.SetScannerConnected(false);
    appcore::cComm::CreateLocalFolder(config.imageStoragePath);
    magnifier_ = new imagetools::CMagnifyingGlass(&frame, config.magnifierSize, config.magnificationFactorIndex);
    pixelWindow_ = new imagetools::CPixelWnd(&frame);
    for (int k = 0; k < kCells; ++k) {
        auto* box = new imagebox::CImageBox(this);
        box->Create(this, k);
        box->SetMagnifier(magnifier_);
        box->SetPixelWindow(pixelWindow_);
        box->hide();
        cells_[static_cast<std::size_t>(k)] = box;
    }
    cells_[0]->Select();
    QListWidget* thumbnails = frame.GetThumbnailList();
    thumbnails->setItemDelegate(new CThumbnailDelegate(thumbnails));
    connect(thumbnails, &QListWidget::itemDoubleClicked, this,
            [this, thumbnails](QListWidgetItem* item) { OnThumbnailDoubleClicked(thumbnails->row(item)); });
    // The selected item's cell is the selected cell.
    connect(thumbnails, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        const CAImage* image = ItemImage(item);
        for (int k = 0; k < rows_ * columns_; ++k) {
            imagebox::CImageBox* box = cells_[static_cast<std::size_t>(k)];
            if (image && box->GetImage() == image) {
                if (!box->IsSelected()) box->Select();
            } else if (box->IsSelected()) {
                box->Deselect();
            }
        }
    });
    thumbnails->viewport()->installEventFilter(this);
    scanDialog_.ClearFields();
    studyList_ = std::make_unique<studylist::CStudyListDlg>(*this, this);
    // Quitting while a plate is being scanned waits for its image.
    frame.SetCloseGuard([this](bool ask) {
        return LeaveAfterScan(Leaving::Quit, ask, [this] { frame_->CloseWithoutQuestion(); });
    });
    initialised_ = true;
    LayOutCells();
    DeleteSpoolerLeftovers();
    StoreUnstoredScans();
    RegisterCommands();
}

void CTessaroView::DeleteSpoolerLeftovers() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(app_.Config().spoolerFolder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".dcm!^a") || name.ends_with(".dcm!^e")) fs::remove(entry.path(), ec);
    }
}

bool CTessaroView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip && frame_ && watched == frame_->GetThumbnailList()->viewport()) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (const CAImage* image = ItemImage(frame_->GetThumbnailList()->itemAt(help->pos())))
            QToolTip::showText(help->globalPos(), QString::fromStdString(ThumbnailToolTip(*image)));
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- layout ------------------------------------------------------------------

void CTessaroView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOutCells();
}

void CTessaroView::LayOutCells() {
    if (!initialised_) return;
    for (int k = 0; k < kCells; ++k) {
        imagebox::CImageBox* box = cells_[static_cast<std::size_t>(k)];
        if (k < rows_ * columns_) {
            box->setGeometry(CellRect(k, rows_, columns_, size()));
            box->show();
        } else {
            box->hide();
        }
    }
}

void CTessaroView::SetLayout(int rows, int columns) {
    if (rows == rows_ && columns == columns_) return;  // the current layout: nothing changes
    rows_ = rows, columns_ = columns;
    SavePreviousTool();
    const int n = rows_ * columns_;
    QListWidget* thumbnails = frame_ ? frame_->GetThumbnailList() : nullptr;
    const int items = thumbnails ? thumbnails->count() : 0;
    cellsFilled_ = 0;
    for (int k = 0; k < kCells; ++k) {
        imagebox::CImageBox* box = cells_[static_cast<std::size_t>(k)];
        box->SetTextSize(n);
        if (k < n && k < items && ItemImage(thumbnails->item(k))) {
            box->ClearImage(false, true);
            box->SetImage(ItemImage(thumbnails->item(k)));
            if (k == 0) thumbnails->setCurrentRow(0);
            else box->Deselect();
            ++cellsFilled_;
        } else if (k >= n) {
            box->ClearImage(false, true);
        }
    }
    LayOutCells();
    SetTool(previousTool_);
}

int CTessaroView::GetSelectedCell() const {
    int selected = 0;
    for (int k = 0; k < rows_ * columns_; ++k)
        if (cells_[static_cast<std::size_t>(k)]->IsSelected()) selected = k;
    return selected;
}

bool CTessaroView::HasImage() const {
    for (int k = 0; k < rows_ * columns_; ++k)
        if (cells_[static_cast<std::size_t>(k)]->GetImage()) return true;
    return false;
}

void CTessaroView::SetTool(int code) {
    tool_ = code;
    for (int k = 0; k < rows_ * columns_; ++k) {
        imagebox::CImageBox* box = cells_[static_cast<std::size_t>(k)];
        if (!box->GetImage()) continue;
        if (code == imagebox::kToolShutter) box->SetToolOption(shutterOption_);
        box->SetActiveTool(code);
    }
}

void CTessaroView::SavePreviousTool() {
    // Placing tools (shutters, markers, measurements) are not taken up again
    // after a layout change; text, annotation mode and the line are.
    const bool placing = tool_ >= imagebox::kToolShutter && tool_ <= imagebox::kToolRegionHistogram &&
                         tool_ != imagebox::kToolFreeText && tool_ != imagebox::kToolAnnotationMode &&
                         tool_ != imagebox::kToolLineMeasurement;
    previousTool_ = placing ? imagebox::kToolNone : tool_;
}

void CTessaroView::SetShutter(int option) {
    shutterOption_ = option;
    SetTool(imagebox::kToolShutter);
}

void CTessaroView::ShutterOff() {
    shutterOption_ = imagebox::kShutterNone;
    SetTool(imagebox::kToolNone);
    for (int k = 0; k < rows_ * columns_; ++k) {
        imagebox::CImageBox* box = cells_[static_cast<std::size_t>(k)];
        box->SetToolOption(imagebox::kShutterNone);
        if (box->GetImage()) box->ClearShutters(true, true);
    }
}

void CTessaroView::ToggleEditAnnotation() {
    imagebox::CImageBox* box = cells_[static_cast<std::size_t>(GetSelectedCell())];
    if (box->IsAnnotationMode()) {
        box->SetAnnotationMode(false);
        return;
    }
    // Tools that read or move the image give way to annotation editing.
    static constexpr int kViewingTools[] = {imagebox::kToolWindowLevel, imagebox::kToolMagnifier,
                                            imagebox::kToolZoom,        imagebox::kToolPan,
                                            imagebox::kToolPixelValue,  imagebox::kToolHistogram,
                                            imagebox::kToolLineProfile, imagebox::kToolRegionHistogram};
    if (std::find(std::begin(kViewingTools), std::end(kViewingTools), tool_) != std::end(kViewingTools))
        SetTool(imagebox::kToolNone);
    box->SetAnnotationMode(true);
}

void CTessaroView::OnReprocessImage() {
    imagebox::CImageBox* box = cells_[static_cast<std::size_t>(GetSelectedCell())];
    CAImage* image = box->GetImage();
    if (!image) {
        widgets::MessageBox(kIdsReprocessNoImage, platform::PromptButtons::Ok, platform::PromptIcon::Exclamation);
        return;
    }
    std::error_code ec;
    if (!fs::exists(image->GetRawDataPath(), ec)) {
        widgets::MessageBox(kIdsReprocessNoRawData, platform::PromptButtons::Ok, platform::PromptIcon::Exclamation);
        return;
    }
    box->Reprocess();
    SetTool(imagebox::kToolNone);
}

void CTessaroView::OnThumbnailDoubleClicked(int index) {
    QListWidget* thumbnails = frame_->GetThumbnailList();
    CAImage* clicked = ItemImage(thumbnails->item(index));
    if (!clicked) return;
    for (int k = 0; k < rows_ * columns_; ++k)
        if (cells_[static_cast<std::size_t>(k)]->GetImage() == clicked) {
            cells_[static_cast<std::size_t>(k)]->Select();
            return;
        }
    const int n = rows_ * columns_;
    const int first = ThumbnailWindowStart(index, n);
    // Each item of the window that has an image goes to the next cell.
    for (int i = first, k = 0; i < first + n && i < thumbnails->count(); ++i) {
        CAImage* image = ItemImage(thumbnails->item(i));
        if (!image) continue;
        imagebox::CImageBox* box = cells_[static_cast<std::size_t>(k++)];
        box->ClearImage(true, true);
        box->SetImage(image);
        if (i == index) box->Select();
        else box->Deselect();
    }
}

void CTessaroView::DeselectAllBut(int index) {
    for (int k = 0; k < rows_ * columns_; ++k)
        if (k != index) cells_[static_cast<std::size_t>(k)]->Deselect();
}

void CTessaroView::SelectThumbnail(const CAImage* image) {
    QListWidget* thumbnails = frame_->GetThumbnailList();
    for (int i = 0; i < thumbnails->count(); ++i)
        if (ItemImage(thumbnails->item(i)) == image) thumbnails->setCurrentRow(i);
}

// ---- patients and studies --------------------------------------------------

records::CPatient* CTessaroView::FindPatient(const std::string& patientId) const {
    if (patientId.empty()) return nullptr;
    for (const auto& patient : patients_)
        if (patient->GetPatientID() == patientId) return patient.get();
    return nullptr;
}

// The stored patient of that ID that this station has not loaded (stored by
// another station, or the list was not read since): a scan under the ID
// joins that patient's row, so the ID is checked against it as well.
const records::CPatient* CTessaroView::StoredPatient(const std::string& patientId) {
    if (patientId.empty()) return nullptr;
    storedPatient_ = std::make_unique<records::CPatient>();
    storedPatient_->SetPatientID(patientId);
    const bool gone = dataAccess_.LoadPatient(storedPatient_.get());
    if (gone || (storedPatient_->GetLastName().empty() && storedPatient_->GetFirstName().empty())) return nullptr;
    return storedPatient_.get();
}

records::CPatient* CTessaroView::FindSamePatient(const records::CPatient& other) const {
    for (const auto& patient : patients_)
        if (patient->GetPatientID() == other.GetPatientID() && patient->GetPatientName() == other.GetPatientName())
            return patient.get();
    return nullptr;
}

int CTessaroView::ShowImage(CAImage* image, bool checkFile) {
    if (!image) return 0;
    if (checkFile && !fs::exists(image->GetFilePath())) {
        widgets::MessageBox(Format(5498, image->GetFilePath().string()));
        return 0;
    }
    if (image->GetStatus() != imageobject::kStatusReady) image->Load();
    if (image->GetStatus() != imageobject::kStatusReady) {
        appcore::Log(">>> LoadImage: " + image->GetFileName() + " Image Status: " + std::to_string(image->GetStatus()),
                     true);
        return 0;
    }
    if (cellsFilled_ < kCells) {
        imagebox::CImageBox* box = cells_[static_cast<std::size_t>(cellsFilled_)];
        box->ClearImage(false, true);
        box->SetImage(image);
        ++cellsFilled_;
    }
    frame_->AddThumbnail(image);
    return 1;
}

// A study loads into hidden cells beyond the layout, but the operator who
// just scanned a plate looks at it: the cells then show the thumbnails up to
// the new one, which is selected (as a double click on it would).
int CTessaroView::ShowScannedImage(CAImage* image) {
    if (!ShowImage(image, false)) return 0;
    for (int k = 0; k < rows_ * columns_; ++k)
        if (cells_[static_cast<std::size_t>(k)]->GetImage() == image) return 1;
    QListWidget* thumbnails = frame_->GetThumbnailList();
    for (int i = thumbnails->count() - 1; i >= 0; --i)
        if (ItemImage(thumbnails->item(i)) == image) {
            OnThumbnailDoubleClicked(i);
            thumbnails->setCurrentRow(i);
            break;
        }
    return 1;
}

void CTessaroView::ImageClosing(CAImage& image) { frame_->RemoveThumbnail(&image); }

void CTessaroView::UnloadStudy() {
    if (cells_[0] && cells_[0]->GetImage()) appcore::Log(">>> Study unloaded", true);
    // The unloaded study's images leave the storage queue.
    if (frame_)
        for (int i = 0; i < frame_->GetThumbnailList()->count(); ++i)
            if (const CAImage* image = ItemImage(frame_->GetThumbnailList()->item(i))) ForgetQueuedImage(*image);
    // The images keep what the operator did to them (zoom, window, annotations).
    for (int k = 0; k < kCells; ++k)
        if (imagebox::CImageBox* box = cells_[static_cast<std::size_t>(k)]) {
            box->ClearImage(k < rows_ * columns_, true);
            box->SetActiveTool(imagebox::kToolNone);
        }
    if (frame_) frame_->ClearThumbnails();
    cellsFilled_ = 0;
    tool_ = previousTool_ = 0;
    if (loadedPatient_ && frame_ && !AcquisitionOpen()) frame_->UpdatePatientInfo(nullptr);
    loadedPatient_ = nullptr;
}

void CTessaroView::CloseStudy() {
    RemoveReplacedFiles();
    if (!AcquisitionOpen()) {
        UnloadStudy();
        return;
    }
    controller_.EndScanSession();
    UnloadStudy();
    appcore::Log(">>> Study closed for patient " + appcore::PatientForLog(currentPatient_->GetPatientName(),
                                                                         currentPatient_->GetPatientID()),
                 true);
    // A study that received no image never had rows; it goes from memory
    // too, and so does its patient when nothing else of it is loaded.
    if (currentStudy_->GetImageCount() == 0) {
        currentPatient_->RemoveStudy(currentStudy_);
        if (currentPatient_->Studies().empty())
            std::erase_if(patients_, [this](const auto& p) { return p.get() == currentPatient_; });
    }
    currentStudy_ = nullptr;
    currentPatient_ = nullptr;
    scanDialog_.ClearScanInfo();
    scanDialog_.ClearFields();
    frame_->UpdatePatientInfo(nullptr);
}

void CTessaroView::ForgetStudy(const std::string& patientId, const std::string& studyInstanceUid) {
    records::CPatient* patient = FindPatient(patientId);
    if (!patient) return;
    records::CStudy* study = patient->FindStudyByUID(studyInstanceUid);
    if (!study || study == currentStudy_) return;  // the acquisition study is never archived yet
    // No cell or thumbnail may keep an image that goes with the study.
    for (const auto& series : study->SeriesList())
        for (const auto& image : series->Images()) {
            for (imagebox::CImageBox* box : cells_)
                if (box->GetImage() == image.get()) box->ClearImage(false, true);
            frame_->RemoveThumbnail(static_cast<CAImage*>(image.get()));
        }
    RemoveFromStorageStatus(*study);
    patient->RemoveStudy(study);
    if (patient->Studies().empty() && patient != currentPatient_) {
        if (patient == loadedPatient_) {
            loadedPatient_ = nullptr;
            frame_->UpdatePatientInfo(nullptr);
        }
        std::erase_if(patients_, [patient](const auto& p) { return p.get() == patient; });
    }
}

// ---- scanning ----------------------------------------------------------------

void CTessaroView::ConnectReader() {
    frame_->SetMessageText(QString::fromUtf8(appcore::GetResString(kIdsConnecting)));
    if (!readerConnected_) readerConnected_ = controller_.Connect();
    frame_->SetScannerConnected(readerConnected_);
    frame_->SetMessageText({});
}

void CTessaroView::FillScanDialog(const records::CPatient& patient) {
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

void CTessaroView::OnAcquireStudy() {
    if (AcquisitionOpen()) {
        FillScanDialog(*currentPatient_);
        scanDialog_.SetNewExam(false);
    } else {
        if (cells_[0]->GetImage() &&
            widgets::MessageBox(kIdsUnloadAndScan, platform::PromptButtons::YesNo, platform::PromptIcon::Question) !=
                platform::PromptAnswer::Yes)
            return;
        UnloadStudy();
        scanDialog_.SetNewPatient(true);
        scanDialog_.SetNewExam(true);
    }
    NewScan(app_.Config().defaultWorklist);
}

std::string CTessaroView::StorageFolderForScan() {
    appcore::CSystemConfiguration& config = app_.Config();
    if (appcore::cComm::FolderExists(config.imageStoragePath)) return config.imageStoragePath;
    const std::string text = Format(kIdsStorageMissing, config.imageStoragePath, config.defaultStoragePath);
    widgets::MessageBox(text);
    appcore::Log(text);
    appcore::cComm::CreateLocalFolder(config.defaultStoragePath);
    return config.defaultStoragePath;
}

int CTessaroView::CheckDiskSpace(const std::string& storageFolder) {
    const std::string& folder = storageFolder.empty() ? app_.Config().imageStoragePath : storageFolder;
    if (!appcore::cComm::FolderExists(folder)) return 0;
    const std::optional<std::uint64_t> free = freeSpace_ ? freeSpace_(folder) : std::nullopt;
    if (!free) return 0;
    const std::uint64_t megabytes = *free >> 20;
    if (megabytes < kFullMegabytes) {
        widgets::MessageBox(kIdsDiskFull, platform::PromptButtons::Ok, platform::PromptIcon::Stop);
        return 1;
    }
    if (megabytes < kLowMegabytes)
        widgets::MessageBox(kIdsDiskLow, platform::PromptButtons::Ok, platform::PromptIcon::Exclamation);
    return 0;
}

bool CTessaroView::OpenAcquisition() {
    if (!currentPatient_) {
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
        currentPatient_ = FindSamePatient(*patient);
        if (!currentPatient_) currentPatient_ = patients_.emplace_back(std::move(patient)).get();
    }
    if (!currentStudy_) {
        dicomutil::CScannerDICOMUtil util(clock_, *uids_);
        auto study = std::make_unique<records::CStudy>();
        study->SetStudyInstanceUID(scanDialog_.StudyInstanceUID().empty() ? util.MakeUID()
                                                                          : scanDialog_.StudyInstanceUID());
        study->SetStudyID(scanDialog_.StudyID());
        study->SetStudyDate(util.GetDate());
        study->SetStudyTime(util.GetTime());
        study->SetAccessionNumber(scanDialog_.AccessionNumber());
        study->SetStudyDescription(scanDialog_.StudyDescription());
        study->SetReferringPhysician(scanDialog_.ReferringPhysician());
        currentStudy_ = currentPatient_->AddStudy(std::move(study));
    }
    ShowPatientSummary(currentPatient_);
    appcore::Log("New scan for " +
                     appcore::PatientForLog(currentPatient_->GetPatientName(), currentPatient_->GetPatientID()) +
                     " (ID: " + currentPatient_->GetPatientID() + ")",
                 true);
    return true;
}

bool CTessaroView::ConnectForCommand() {
    if (readerConnected_) return true;
    readerConnected_ = controller_.Connect();
    frame_->SetScannerConnected(readerConnected_);
    if (readerConnected_ && settleAfterConnectMs_ > 0) {
        // The window stays responsive while the reader settles.
        QEventLoop settle;
        QTimer::singleShot(settleAfterConnectMs_, &settle, &QEventLoop::quit);
        settle.exec();
    }
    return readerConnected_;
}

int CTessaroView::NewScan(int origin) {
    if (!ConnectForCommand()) return kScanCancelled;
    const std::string storageFolder = StorageFolderForScan();
    controller_.SetStorageFolder(storageFolder);
    frame_->ShowProgress(-1, {});
    appcore::CSystemConfiguration& config = app_.Config();
    scanDialog_.SetOrigin(origin);
    if (config.autoAccessionNumber && scanDialog_.NewExam()) {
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
    widgets::OpenDialogs().Add(&scanDialog_);
    const int result = scanDialog_.exec() == QDialog::Accepted ? kScanStarted : kScanCancelled;
    if (result != kScanStarted) return result;
    config.scanTexts = {scanDialog_.Kilovoltage(), scanDialog_.Exposure()};
    // The disk and the records come before the reader starts: a scan always
    // has a study to go to, and a refusal leaves nothing running. The disk
    // is checked for every plate: the reader erases a plate once it is read.
    if (CheckDiskSpace(storageFolder)) return kScanCancelled;
    if (!OpenAcquisition()) return kScanCancelled;
    if (!controller_.ReaderReady()) return kScanNotStarted;
    controller_.SetLaser(scanDialog_.LaserPower());
    if (!controller_.SetScanParam(scanDialog_.ExamTypeName(), scanDialog_.GetResolutionDpi(), 2, scanDialog_.Stitch()))
        return kScanNotStarted;
    return controller_.Scan() ? kScanStarted : kScanNotStarted;
}

void CTessaroView::MarkScanInfo(const std::string& plate, int state) {
    if (state == 0) {
        scanDialog_.ResetScanningEntries();
        return;
    }
    if (ScanInfo* info = scanDialog_.FindScanInfo(CScanVetDlg::kDefaultKey)) {
        info->state = state;
        info->plate = plate;
    }
}

int CTessaroView::ScanFinished(int fromServer) {
    ScannedImage scanned = controller_.GetScannedImage(fromServer);
    if (!scanned.image) return 0;
    if (!currentStudy_ && !OpenAcquisition()) return 0;  // never expected: the study comes before the scan
    CAImage* image = scanned.image;
    records::CSeries* series = currentStudy_->AddSeries(std::move(scanned.series));
    series->AssignSeriesNumber(*currentStudy_);
    // No row for a file that is not there; an image left for later stays
    // on the screen and in the spool, and is stored at the next start.
    if (StoreScan(*image)) {
        // The image gets its presentation state from the file just written,
        // so that what the operator marks on it is saved with the study.
        image->PresentationState.Load();
        if (!dataAccess_.AddImage(image))
            widgets::MessageBox(kIdsAddImageFailed, platform::PromptButtons::Ok, platform::PromptIcon::Stop);
    }
    MarkScanInfo(image->GetPlateID(), 2);
    frame_->ShowProgress(-1, {});
    return ShowScannedImage(image);
}

// ---- storing a scan --------------------------------------------------------------

bool CTessaroView::WriteScanFile(CAImage& image, const fs::path& folder, bool tellMissingFolder, fs::path* written,
                                 std::string* failure) {
    appcore::CSystemConfiguration& config = app_.Config();
    dicomfiles::DicomFileSettings settings{config.uidRoot,  config.facilityName, config.facilityAddress,
                                           config.localAE,  folder,              config.defaultStoragePath,
                                           config.spoolerFolder};
    dicomfiles::DicomFileServices services{&appcore::AppLogger(),
                                           tellMissingFolder ? &platform::CurrentPrompt() : nullptr, uids_.get(),
                                           [](int id) { return std::string(appcore::GetResString(id)); }};
    imageobject::DicomModelViews views;
    return dicomfiles::CLeadToolsUtil(settings, services)
               .SaveImageAsDicom(views.ImageView(image), false, written, failure) == 1;
}

fs::path CTessaroView::UnstoredFolder() const { return fs::path(app_.Config().spoolerFolder) / kUnstoredFolderName; }

bool CTessaroView::SpoolScan(CAImage& image, std::string& failure) {
    // Only into the spool's own folder: the file utility would take a
    // missing folder's default instead.
    const fs::path folder = UnstoredFolder();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec)) {
        failure = ec ? ec.message() : "the folder cannot be made";
        return false;
    }
    return WriteScanFile(image, folder, false, nullptr, &failure);
}

std::optional<fs::path> CTessaroView::ChooseStoreFolder(const fs::path& start) {
    if (chooseFolder_) return chooseFolder_(true, start);
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Store the scanned image in"),
                                                             QString::fromStdString(start.string()));
    if (folder.isEmpty()) return std::nullopt;
    return fs::path(folder.toStdString());
}

bool CTessaroView::StoreScan(CAImage& image) {
    fs::path folder = app_.Config().imageStoragePath;
    fs::path written;
    std::string failure, spoolFailure;
    bool spooled = false;
    while (!WriteScanFile(image, folder, true, &written, &failure)) {
        // The plate is erased by now: until its file is written the image
        // is kept, in the spool when it can be (that survives a restart).
        if (!spooled && spoolFailure.empty()) spooled = SpoolScan(image, spoolFailure);
        std::string text = "The scanned image could not be stored as " + image.GetFileName() + " in " +
                           folder.string() + ": " + failure + ".\n\n";
        text += spooled ? "It is kept in " + UnstoredFolder().string() +
                              " and is stored when the program starts again. Free space or mend the folder and "
                              "choose Retry, store it in another folder now, or choose Later."
                        : "It could not be kept in " + UnstoredFolder().string() + " either (" + spoolFailure +
                              "): until it is stored, the image is only on this screen.";
        appcore::Log("The scanned image " + image.GetFileName() + " of " +
                         appcore::PatientForLog(currentPatient_ ? currentPatient_->GetPatientName() : std::string(),
                                                currentPatient_ ? currentPatient_->GetPatientID() : std::string()) +
                         " could not be stored in " + folder.string() + ": " + failure +
                         (spooled ? "; kept in " + UnstoredFolder().string() : "; not kept: " + spoolFailure),
                     true);
        CStoreFailedDlg dialog(this);
        dialog.SetMessage(QString::fromStdString(text));
        widgets::OpenDialogs().Add(&dialog);
        const int choice = dialog.exec();
        if (choice == CStoreFailedDlg::kRetry) continue;
        if (choice == CStoreFailedDlg::kAnotherFolder) {
            if (const std::optional<fs::path> chosen = ChooseStoreFolder(folder)) folder = *chosen;
            continue;
        }
        appcore::Log("The scanned image " + image.GetFileName() + " is left for later", true);
        return false;
    }
    if (spooled) {
        std::error_code ec;
        fs::remove(UnstoredFolder() / image.GetFileName(), ec);
    }
    // A missing storage folder sends the file to the default folder, the
    // operator's choice to another one; the image, its raw data and its
    // presentation state go with it.
    if (written.lexically_normal() != image.GetFilePath().lexically_normal()) image.SetStoredFile(written);
    return true;
}

void CTessaroView::StoreUnstoredScans() {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(UnstoredFolder(), ec))
        if (entry.is_regular_file(ec) && entry.path().extension() == ".dcm") files.push_back(entry.path());
    if (files.empty()) return;
    std::sort(files.begin(), files.end());
    const fs::path storage = app_.Config().imageStoragePath;
    studyfiles::CStudyImporter importer(storage, dataAccess_);
    int stored = 0;
    std::string failures;
    for (const fs::path& file : files) {
        const studyfiles::ImportOutcome outcome = importer.ImportFile(file);
        // Stored before the copy could be removed (the program ended in
        // between): the stored file and its row stand for it.
        const std::string uid = file.stem().string();
        const bool alreadyStored = !outcome.ok && dataAccess_.HasImage(uid).value_or(false) &&
                                   fs::exists(storage / records::StoredFileName(uid), ec);
        if (outcome.ok || alreadyStored) {
            fs::remove(file, ec);
            ++stored;
            appcore::Log("The scanned image " + file.filename().string() + " kept in the spool is stored now", true);
        } else {
            failures += "\n" + file.filename().string() + ": " + outcome.reason;
            appcore::Log("The scanned image " + file.filename().string() + " kept in the spool is still not stored: " +
                             outcome.reason,
                         true);
        }
    }
    std::string text;
    if (stored > 0)
        text = std::to_string(stored) + (stored == 1 ? " scanned image" : " scanned images") +
               " that could not be stored before " + (stored == 1 ? "was" : "were") + " stored now.";
    if (!failures.empty())
        text += (text.empty() ? "" : "\n\n") + std::string("These scanned images are still not stored; they stay in ") +
                UnstoredFolder().string() + ":" + failures;
    widgets::MessageBox(text, platform::PromptButtons::Ok,
                        failures.empty() ? platform::PromptIcon::Information : platform::PromptIcon::Exclamation);
}

void CTessaroView::ResumeAcquire(bool success) {
    scanning_ = false;
    // A quit or logout waited for this plate: it goes on now, and no scan
    // dialog opens for a next one.
    if (afterScan_) {
        QTimer::singleShot(0, this, std::exchange(afterScan_, {}));
        return;
    }
    if (success && !serverImagesPending_ && !contextMenu_ && !scanDialog_.isVisible())
        QTimer::singleShot(0, this, [this] {
            frame_->UpdateCommandUI();  // the command's state follows the scan that just ended
            if (QAction* acquire = frame_->Action(cmd::kAcquireStudy); acquire && acquire->isEnabled())
                acquire->trigger();
        });
}

std::optional<bool> CTessaroView::LeaveAfterScan(Leaving leaving, bool ask, std::function<void()> leave) {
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
        afterScan_ = {};
        appcore::Log(std::string(quit ? "Quit" : "Logout") + " while a plate was being scanned: its image is lost", true);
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
    frame_->SetMessageText(QString::fromStdString(text));
    return false;
}

void CTessaroView::ClearReaderState() {
    readerConnected_ = false;
    eraseEnabled_ = false;
    controller_.ClearConnected();
}

void CTessaroView::PostRemovePlate() {
    QTimer::singleShot(0, this, &CTessaroView::ShowRemovePlatePrompt);
}

void CTessaroView::ShowRemovePlatePrompt() {
    if (removePlateShown_) return;
    removePlateShown_ = true;
    widgets::OpenDialogs().Add(&removePlate_);
    removePlate_.exec();
    widgets::MessageBox(kIdsInsertToErase, platform::PromptButtons::Ok, platform::PromptIcon::Exclamation);
    removePlateShown_ = false;
}

void CTessaroView::PostPlatePathClear() {
    QTimer::singleShot(0, &removePlate_, &CRemoveIP::EnablePlatePathClear);
}

// ---- what the cells ask -----------------------------------------------------------

std::optional<imagebox::ReprocessChoice> CTessaroView::AskReprocess(const std::string& examType, bool shutter) {
    CReprocessImageDlg dialog(this);
    dialog.SetExamTypeName(QString::fromStdString(examType));
    dialog.SetShutteredArea(shutter);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return imagebox::ReprocessChoice{dialog.ExamTypeName().toStdString(), true, dialog.ShutteredArea()};
}

bool CTessaroView::ReprocessWithController(const std::string& examType, const std::string& sopInstanceUid, int width,
                                           int height, const imagebox::Rect& area, std::vector<std::uint8_t>& pixels) {
    platform::com::Variant result;
    if (!controller_.ReprocessImage(examType, sopInstanceUid, width, height, area.x, area.y, area.width, area.height,
                                    &result))
        return false;
    return appcore::cComm::VariantToBytes(result, pixels);
}

void CTessaroView::SeriesChanged(records::CSeries& series) { dataAccess_.UpdateSeries(&series); }

void CTessaroView::SetEditAnnotationIcon(bool on) {
    if (QAction* edit = frame_->Action(cmd::kEditAnnotation)) edit->setChecked(on);
}

void CTessaroView::BuildContextMenu(QMenu& menu, const imagebox::CImageBox& box) {
    CMainFrame& f = *frame_;
    f.UpdateCommandUI();  // the command table's rules first; the menu's own below
    const bool loggedIn = app_.IsLoggedIn(), single = rows_ == 1 && columns_ == 1;
    auto add = [&f](QMenu& into, std::initializer_list<int> ids) {
        for (int id : ids)
            if (QAction* action = f.Action(id)) into.addAction(action);
    };
    add(menu, {cmd::kFlipHorizontal, cmd::kFlipVertical, cmd::kRotateClockwise, cmd::kRotateCounterClockwise,
               cmd::kReset, cmd::kInvert, cmd::kFullResolution, cmd::kFit, cmd::kWindowLevel, cmd::kPan, cmd::kZoom,
               cmd::kMagnifier});
    QMenu* analysis = menu.addMenu(QStringLiteral("Analysis"));
    add(*analysis, {cmd::kPixelValue, cmd::kHistogram, cmd::kLineProfile, cmd::kRoiHistogram});
    analysis->setEnabled(loggedIn);
    QMenu* annotation = menu.addMenu(QStringLiteral("Annotation"));
    add(*annotation, {cmd::kEditAnnotation, cmd::kLeftMarker, cmd::kRightMarker, cmd::kFreeText,
                      cmd::kLineMeasurement, cmd::kAngle, cmd::kCobb, cmd::kNorberg, cmd::kVhs, cmd::kTplo, cmd::kTta});
    annotation->setEnabled(loggedIn && single);
    for (int id : {cmd::kLeftMarker, cmd::kRightMarker, cmd::kFreeText})
        f.Action(id)->setEnabled(loggedIn && single);
    QMenu* layout = menu.addMenu(QStringLiteral("Layout"));
    add(*layout, {cmd::kLayout1x1, cmd::kLayout1x2, cmd::kLayout2x1, cmd::kLayout2x2, cmd::kLayout2x3, cmd::kLayout3x2});
    layout->setEnabled(loggedIn);
    QMenu* shutter = menu.addMenu(QStringLiteral("Shutter"));
    add(*shutter, {cmd::kShutterRectangle, cmd::kShutterCircle, cmd::kShutterPolygon, cmd::kShutterOff});
    shutter->setEnabled(loggedIn && single);
    f.Action(cmd::kShutterOff)->setEnabled(true);
    menu.addSeparator();
    add(menu, {cmd::kReprocess, cmd::kViewOriginal});
    // Only for the image of the selected box; the originals come from the
    // image-receiving server, which this station does not reach.
    f.Action(cmd::kReprocess)->setEnabled(HasImage() && box.IsSelected());
    f.Action(cmd::kViewOriginal)->setEnabled(false);
}

void CTessaroView::ShowViewContextMenu(imagebox::CImageBox& box, const QPoint& global) {
    QMenu menu(this);
    BuildContextMenu(menu, box);
    menu.exec(global);
}

void CTessaroView::ImageReprocessed(CAImage& image, const std::string& previousUid) {
    // The image is a new instance now: its row and thumbnail follow.
    const bool replaced = dataAccess_.ReplaceImage(previousUid, &image);
    if (!replaced)
        widgets::MessageBox(kIdsAddImageFailed, platform::PromptButtons::Ok, platform::PromptIcon::Stop);
    appcore::Log("Image " + previousUid + " reprocessed as " + image.GetSOPInstanceUID(), true);
    frame_->UpdateThumbnail(&image);
    // The replaced instance's files (written beside the new ones) stay while
    // its row does; once the row is gone nothing would ever remove them.
    const std::string name = records::StoredFileName(previousUid);
    if (replaced && !name.empty()) replacedFiles_.push_back(image.GetFilePath().parent_path() / name);
    RemoveReplacedFiles();
}

void CTessaroView::RemoveReplacedFiles() {
    // A storage job may still read the instance it was given.
    if (storageJobs_ && storageJobs_->RunningJobs() > 0) return;
    for (const std::filesystem::path& file : replacedFiles_) records::CImageRecord::DeleteFilesAt(file);
    replacedFiles_.clear();
}

void CTessaroView::ShowStatusText(const std::string& text) { frame_->SetMessageText(QString::fromStdString(text)); }

// ---- commands -----------------------------------------------------------------------

void CTessaroView::RegisterCommands() {
    CMainFrame& f = *frame_;
    auto loggedIn = [this] { return app_.IsLoggedIn(); };
    f.SetCommand(cmd::kAcquireStudy, [this] { OnAcquireStudy(); }, [this] { return app_.IsLoggedIn() && !scanning_; });
    f.SetCommand(cmd::kCloseStudy, [this] {
        if (widgets::MessageBox(kIdsCloseStudy, platform::PromptButtons::YesNo, platform::PromptIcon::Question) !=
            platform::PromptAnswer::No) {
            CloseStudy();
            // The list for the next study follows.
            QTimer::singleShot(0, this, [this] {
                frame_->UpdateCommandUI();
                if (QAction* next = frame_->Action(NextStudyCommand(app_.Config())); next && next->isEnabled())
                    next->trigger();
            });
        }
    }, [this] {
        return (AcquisitionOpen() || frame_->GetThumbnailList()->count() > 0) && !scanning_;
    });
    f.SetCommand(cmd::kErasePlate, [this] { controller_.Erase(); }, [this] { return app_.IsLoggedIn() && eraseEnabled_; });
    f.SetCommand(cmd::kReaderMaintenance, [this] {
        if (ConnectForCommand()) controller_.DoMaintenance();
    }, [this] { return app_.AdministratorCommandsAllowed(); });
    f.SetCommand(cmd::kReprocess, [this] { OnReprocessImage(); }, loggedIn);
    f.SetCommand(cmd::kStudyList, [this] { OnStudyList(); }, [this] { return app_.IsLoggedIn() && !AcquisitionOpen(); });
    auto administrator = [this] { return app_.AdministratorCommandsAllowed(); };
    f.SetCommand(cmd::kApplicationConfiguration, [this] { OnApplicationConfiguration(); }, administrator);
    f.SetCommand(cmd::kImportDicom, [this] { OnImportDicomImage(); }, administrator);
    f.SetCommand(cmd::kImportDicomDir, [this] { OnImportDicomdir(); }, administrator);
    f.SetCommand(cmd::kExportHardDrive, [this] { OnExportToHardDrive(); }, administrator);
    f.SetCommand(cmd::kDicomConfiguration, [this] { OnDicomConfiguration(); }, administrator);
    f.SetCommand(cmd::kArchiveStudy, [this] { OnArchiveStudy(); }, administrator);
    f.SetCommand(cmd::kTransferStatus, [this] { OnStudyTransferStatus(); }, loggedIn);
    f.SetCommand(cmd::kDicomTags, [this] { OnDicomTags(); }, loggedIn);
    // Export to CD/DVD needs a CD/DVD writer; this station has none, so it
    // gets no handler and stays disabled.
    const std::pair<int, std::pair<int, int>> layouts[] = {{cmd::kLayout1x1, {1, 1}}, {cmd::kLayout1x2, {1, 2}},
                                                            {cmd::kLayout2x1, {2, 1}}, {cmd::kLayout2x2, {2, 2}},
                                                            {cmd::kLayout2x3, {2, 3}}, {cmd::kLayout3x2, {3, 2}}};
    for (const auto& [id, shape] : layouts) {
        const auto [r, c] = shape;
        f.SetCommand(id, [this, r, c] { SetLayout(r, c); }, {}, [this, r, c] { return rows_ == r && columns_ == c; });
    }
    const std::pair<int, int> tools[] = {
        {cmd::kWindowLevel, imagebox::kToolWindowLevel}, {cmd::kZoom, imagebox::kToolZoom},
        {cmd::kPan, imagebox::kToolPan},                 {cmd::kMagnifier, imagebox::kToolMagnifier},
        {cmd::kPixelValue, imagebox::kToolPixelValue},   {cmd::kHistogram, imagebox::kToolHistogram},
        {cmd::kFit, imagebox::kToolFit},                 {cmd::kFullResolution, imagebox::kToolFullResolution},
        {cmd::kFlipHorizontal, imagebox::kToolFlipHorizontal}, {cmd::kFlipVertical, imagebox::kToolFlipVertical},
        {cmd::kRotateClockwise, imagebox::kToolRotateClockwise},
        {cmd::kRotateCounterClockwise, imagebox::kToolRotateCounterClockwise}, {cmd::kInvert, imagebox::kToolInvert}};
    for (const auto& [id, code] : tools) {
        const bool checkable = code == imagebox::kToolWindowLevel || code == imagebox::kToolZoom ||
                               code == imagebox::kToolPan || code == imagebox::kToolMagnifier ||
                               code == imagebox::kToolPixelValue;
        f.SetCommand(id, [this, c = code] { SetTool(c); }, loggedIn,
                     checkable ? std::function<bool()>([this, c = code] { return tool_ == c; }) : std::function<bool()>());
    }
    auto single = [this] { return app_.IsLoggedIn() && rows_ == 1 && columns_ == 1; };
    // Tools for one image: the measurements and analyses need the 1 × 1 layout.
    const std::pair<int, int> singleTools[] = {
        {cmd::kLineProfile, imagebox::kToolLineProfile}, {cmd::kRoiHistogram, imagebox::kToolRegionHistogram},
        {cmd::kLineMeasurement, imagebox::kToolLineMeasurement}, {cmd::kAngle, imagebox::kToolAngle},
        {cmd::kCobb, imagebox::kToolCobb},               {cmd::kNorberg, imagebox::kToolNorberg},
        {cmd::kVhs, imagebox::kToolVHS},                 {cmd::kTplo, imagebox::kToolTPLO},
        {cmd::kTta, imagebox::kToolTTA}};
    for (const auto& [id, code] : singleTools)
        f.SetCommand(id, [this, c = code] { SetTool(c); }, single, [this, c = code] { return tool_ == c; });
    const std::pair<int, int> annotationTools[] = {{cmd::kLeftMarker, imagebox::kToolLeftMarker},
                                                   {cmd::kRightMarker, imagebox::kToolRightMarker},
                                                   {cmd::kFreeText, imagebox::kToolFreeText},
                                                   {cmd::kMoveMarker, imagebox::kToolMoveMarker},
                                                   {cmd::kAnnotationMode, imagebox::kToolAnnotationMode}};
    for (const auto& [id, code] : annotationTools) f.SetCommand(id, [this, c = code] { SetTool(c); });
    f.SetCommand(cmd::kLayout, [this] { SetTool(imagebox::kToolLayout); }, loggedIn);
    f.SetCommand(cmd::kEditAnnotation, [this] { ToggleEditAnnotation(); }, single,
                 [this] { return cells_[static_cast<std::size_t>(GetSelectedCell())]->IsAnnotationMode(); });
    auto shutterAllowed = [this] { return AcquisitionOpen() || frame_->GetThumbnailList()->count() > 0; };
    const std::pair<int, int> shutters[] = {{cmd::kShutterRectangle, imagebox::kShutterRectangle},
                                            {cmd::kShutterCircle, imagebox::kShutterCircle},
                                            {cmd::kShutterPolygon, imagebox::kShutterPolygon}};
    for (const auto& [id, option] : shutters) f.SetCommand(id, [this, o = option] { SetShutter(o); }, shutterAllowed);
    f.SetCommand(cmd::kShutterOff, [this] { ShutterOff(); }, shutterAllowed);
    // The drop-down buttons do nothing themselves; their menus do the work.
    for (const int id : {cmd::kShutter, cmd::kMarker, cmd::kAnnotation}) f.SetCommand(id, [] {}, single);
    f.SetCommand(cmd::kAnalyses, [] {}, loggedIn);
    f.SetCommand(cmd::kReset, [this] {
        if (widgets::MessageBox(kIdsReset, platform::PromptButtons::YesNo, platform::PromptIcon::Exclamation) ==
            platform::PromptAnswer::Yes)
            SetTool(imagebox::kToolReset);
    }, loggedIn);
    f.SetCommand(cmd::kDeleteMarker, [this] {
        if (widgets::MessageBox(kIdsDeleteMarker, platform::PromptButtons::YesNo, platform::PromptIcon::Exclamation) ==
            platform::PromptAnswer::Yes)
            SetTool(imagebox::kToolDeleteMarker);
    });
}

}  // namespace app
