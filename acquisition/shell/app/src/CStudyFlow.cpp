#include "acq/app/CStudyFlow.h"

#include "WaitCursor.h"

#include "acq/app/CMainFrame.h"
#include "acq/app/CPrintHost.h"
#include "acq/app/CScanWorkflow.h"
#include "acq/app/CStudyListHost.h"
#include "acq/app/CViewCells.h"
#include "acq/app/CViewStudies.h"
#include "acq/app/Commands.h"
#include "acq/app/ViewContext.h"

#include "acq/appcore/AppLog.h"
#include "acq/appcore/CSystemConfiguration.h"
#include "acq/appcore/CTessaroApp.h"
#include "acq/dicomdialogs/CImageStorageStatusDlg.h"
#include "acq/dicomdialogs/CModalityWorklist.h"
#include "acq/dicomnet/CLTDicomNet.h"
#include "acq/dicomnet/CStorageJobs.h"
#include "acq/imagebox/CImageBox.h"
#include "acq/imageobject/CAImage.h"
#include "acq/records/CPatient.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"
#include "acq/strings/StringIds.h"
#include "acq/widgets/COpenDialogList.h"
#include "acq/widgets/MessageBox.h"

#include <QAction>
#include <QEventLoop>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

#include <algorithm>

namespace app {

namespace ids = strings::id;
using imageobject::CAImage;
using platform::PromptAnswer;
using platform::PromptButtons;
using platform::PromptIcon;

namespace {

constexpr int kStepWaitTickMs = 200;

std::vector<CAImage*> ImagesOf(const records::CStudy& study) {
    std::vector<CAImage*> images;
    for (const auto& series : study.SeriesList())
        for (const auto& image : series->Images())
            if (auto* object = dynamic_cast<CAImage*>(image.get())) images.push_back(object);
    return images;
}

// A node that takes the closed study's images without being asked: auto-send
// set and a host name to reach it by.
bool AutomaticNode(const appcore::StorageNode& node) { return node.autoSend != 0 && !node.hostName.empty(); }

bool AnyAutomaticNode(const appcore::CSystemConfiguration& config) {
    for (int i = 0; i < config.storageNodeCount && i < appcore::kStorageNodeCapacity; ++i)
        if (AutomaticNode(config.storageNodes[static_cast<std::size_t>(i)])) return true;
    return false;
}

bool Confirmed(int question) {
    return widgets::MessageBox(question, PromptButtons::YesNo, PromptIcon::Exclamation) == PromptAnswer::Yes;
}

}  // namespace

CStudyFlow::CStudyFlow(ViewContext& context, CViewCells& cells, CViewStudies& studies, CScanWorkflow& scan,
                       CStudyListHost& lists, CPrintHost& print)
    : context_(context), cells_(cells), studies_(studies), scan_(scan), lists_(lists), print_(print) {}

CStudyFlow::~CStudyFlow() = default;

// ---- closing the acquisition ---------------------------------------------------------

const dicomnet::MWLITEMDATA* CStudyFlow::CurrentWorklistItem() const {
    if (const dicomnet::MWLITEMDATA* item = scan_.ScanDialog().WorklistItem()) return item;
    return worklistItem_ ? &*worklistItem_ : nullptr;
}

void CStudyFlow::CloseStudy(bool continueAfter) {
    const appcore::CSystemConfiguration& config = context_.app.Config();
    records::CStudy* study = studies_.AcquisitionOpen() ? studies_.CurrentStudy() : nullptr;
    std::vector<CAImage*> images;
    if (study) {
        // Kept now: closing empties the scan dialog that holds it.
        const dicomnet::MWLITEMDATA* current = CurrentWorklistItem();
        worklistItem_ = current ? std::optional(*current) : std::nullopt;
        const bool reportStep = config.useMWL != 0 && worklistItem_.has_value();
        images = ImagesOf(*study);
        if (study->GetSeriesCount() == 0) {
            if (reportStep) PerformMPPS(kStepDiscontinued, false);
        } else {
            if (reportStep) PerformMPPS(kStepCompleted, !images.empty());
            if (config.useImageStorage != 0 && AnyAutomaticNode(config) && config.usePresentationFile == 0)
                WriteDerivedCopies(images);
        }
    }
    // Unloads, ends the reader's scan session and drops a study without images.
    scan_.CloseStudy();
    worklistItem_.reset();
    if (!images.empty() && config.useImageStorage != 0 && AnyAutomaticNode(config)) {
        const int queued = SendToAutomaticNodes(images);
        if (continueAfter && queued > 0) {
            widgets::OpenDialogs().Add(&lists_.StorageStatus());
            lists_.StorageStatus().exec();
        }
    }
    if (continueAfter) OpenNextStudyList();
}

void CStudyFlow::OnCloseStudy() {
    if (print_.RefusedWhileOpen()) return;
    if (widgets::MessageBox(ids::kCloseStudyQuestion, PromptButtons::YesNo, PromptIcon::Question) == PromptAnswer::No)
        return;
    CloseStudy(true);
}

// Without presentation files a node receives each image as the operator
// left it: its derived copy, written while the image is still on display.
void CStudyFlow::WriteDerivedCopies(const std::vector<CAImage*>& images) {
    WaitCursor wait;
    for (CAImage* image : images) lists_.PrepareForArchive(*image);
}

// One storage job per automatic node, in the nodes' order; every image is
// queued on it and entered in the storage queue. The number of jobs started.
int CStudyFlow::SendToAutomaticNodes(const std::vector<CAImage*>& images) {
    const appcore::CSystemConfiguration& config = context_.app.Config();
    int started = 0;
    for (int i = 0; i < config.storageNodeCount && i < appcore::kStorageNodeCapacity; ++i) {
        const appcore::StorageNode& node = config.storageNodes[static_cast<std::size_t>(i)];
        if (!AutomaticNode(node)) continue;
        const std::string address = appcore::ParseDottedAddress(node.hostName) ? node.hostName : node.ipAddress;
        if (address.empty()) {
            appcore::Log("Storage node " + node.aeTitle + ": host " + node.hostName + " does not resolve, skipped");
            continue;
        }
        std::vector<dicomfiles::IDicomImage*> toSend;
        for (CAImage* image : images) {
            image->LoadDicomAttributes();
            if (dicomfiles::IDicomImage* sent = lists_.DicomImage(*image)) {
                toSend.push_back(sent);
                lists_.AddStorageStatusItem(*image, node.aeTitle);
            }
        }
        appcore::Log("=== CTessaroView::CloseStudy() ===");
        const dicomnet::StorageNode target{node.aeTitle,       node.hostName,
                                           address,            static_cast<unsigned>(node.port),
                                           node.autoSend != 0, node.storageCommitment != 0};
        // A job that cannot be made leaves the other nodes out too.
        if (lists_.StorageJobs().StartJob(target, toSend, lists_.StorageStatusWindow()) == nullptr) break;
        ++started;
    }
    return started;
}

// The list for the next study, once the close has returned: the worklist
// or the accession query when the worklist is in use and the start screen
// says so, else the Study List.
void CStudyFlow::OpenNextStudyList() {
    const appcore::CSystemConfiguration& config = context_.app.Config();
    if (config.useMWL != 0 && config.defaultWorklist == 2 && query_) query_->Edit()->clear();
    CMainFrame* frame = context_.frame;
    if (!frame) return;
    QTimer::singleShot(0, &context_.view, [frame, &config] {
        frame->UpdateCommandUI();
        if (QAction* next = frame->Action(NextStudyCommand(config)); next && next->isEnabled()) next->trigger();
    });
}

// ---- the performed procedure step ------------------------------------------------------

int CStudyFlow::PerformMPPS(int request, bool flag) {
    if (request == kStepStart && state_ == kStepStart) return 0;
    if (request == kStepCompleted && (state_ != kStepStart || !flag)) return 0;
    state_ = request;
    const dicomnet::MWLITEMDATA* current = CurrentWorklistItem();
    if (request == kStepNone || current == nullptr || !WorklistConfigured()) return 0;
    // Only the step this exam started is reported on: the client still
    // knows the previous exam's instance, which is completed already.
    if (request != kStepStart && !stepOpen_) return 0;
    const appcore::CSystemConfiguration& config = context_.app.Config();
    dicomnet::CLTDicomNet& net = lists_.DicomNet();
    // A previous report (or the scan dialog's query) may still be ending.
    WaitForStepJob();
    // A start the node did not take left no instance: a report on it would
    // only wait for the time-out.
    if (request != kStepStart && net.GetProcedureStepUid().empty()) {
        stepOpen_ = false;
        appcore::Log("PerformMPPS: no procedure step was started, nothing to report");
        return 0;
    }
    dicomnet::MWLITEMDATA item = *current;
    item[dicomnet::kMwlPerformedStationAE] = config.localAE;
    switch (request) {
    case kStepStart:
        net.SetKind(dicomnet::kJobStepStart);
        net.SetWorklistItem(item);
        break;
    case kStepInProgress:
        net.SetKind(dicomnet::kJobStepInProgress);
        break;
    case kStepCompleted: {
        net.SetKind(dicomnet::kJobStepCompleted);
        std::vector<dicomnet::PerformedImage> performed;
        if (records::CStudy* study = studies_.CurrentStudy())
            for (const auto& series : study->SeriesList())
                for (const auto& image : series->Images()) {
                    const auto* object = dynamic_cast<const CAImage*>(image.get());
                    performed.push_back({series->GetSeriesInstanceUID(), object ? object->GetSOPClassUID() : "",
                                         image->GetSOPInstanceUID(), series->GetProtocolName()});
                }
        net.SetPerformedSeries(std::move(performed));
        break;
    }
    case kStepDiscontinued:
        net.SetKind(dicomnet::kJobStepDiscontinued);
        break;
    default:
        return 0;
    }
    net.SetOwner(&context_.view);
    net.SetLogView(nullptr);
    net.SetCalledAE(config.mwlAE);
    net.SetCallingAE(config.localAE);
    net.LogMarker("=== PerformMPPS ===");
    net.SendConnect("", 0, appcore::DottedAddress(config.mwlAddress), static_cast<unsigned>(config.mwlPort));
    stepOpen_ = request == kStepStart || request == kStepInProgress;
    if (request == kStepCompleted || request == kStepDiscontinued) WaitForStepJob();
    return 1;
}

bool CStudyFlow::WorklistConfigured() const {
    const appcore::CSystemConfiguration& config = context_.app.Config();
    return config.useMWL != 0 && !config.localAE.empty() && !config.mwlAE.empty() && config.mwlAddress != 0 &&
           config.mwlPort > 0;
}

// The window stays alive while the report goes: events are dispatched and
// the job's busy flag looked at every 200 ms, for about the connection
// time-out (the job's own guard ends it by then).
void CStudyFlow::WaitForStepJob() {
    dicomnet::CLTDicomNet& net = lists_.DicomNet();
    if (!net.IsBusy()) return;
    const int rounds = 5 * std::max(1, context_.app.Config().connectionTimeout) + 5;
    int round = 0;
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (!net.IsBusy() || ++round > rounds) loop.quit();
    });
    tick.start(kStepWaitTickMs);
    loop.exec();
    if (net.IsBusy()) appcore::Log("PerformMPPS: the procedure step report did not end in time", true);
}

// ---- Modality Worklist ---------------------------------------------------------------------

dicomdialogs::CQueryAccession& CStudyFlow::QueryAccession() {
    if (!query_) {
        const appcore::CSystemConfiguration& config = context_.app.Config();
        query_ = std::make_unique<dicomdialogs::CQueryAccession>(
            &lists_.DicomNet(),
            dicomdialogs::WorklistNode{config.localAE, config.mwlAE, appcore::DottedAddress(config.mwlAddress),
                                       static_cast<unsigned>(config.mwlPort)},
            &scan_.ScanDialog(), &context_.view);
    }
    return *query_;
}

void CStudyFlow::OnModalityWorklist() {
    const appcore::CSystemConfiguration& config = context_.app.Config();
    if (config.localAE.empty()) {
        widgets::MessageBox(ids::kLocalAeNotConfigured, PromptButtons::Ok, PromptIcon::Exclamation);
        return;
    }
    if (!WorklistConfigured()) {
        widgets::MessageBox(ids::kWorklistNotConfigured, PromptButtons::Ok, PromptIcon::Exclamation);
        return;
    }
    if (print_.RefusedWhileOpen()) return;
    context_.frame->ShowProgress(-1, {});
    if (config.defaultWorklist == 2) AcquireByAccession();
    else AcquireFromWorklist();
}

void CStudyFlow::AcquireByAccession() {
    dicomdialogs::CQueryAccession& query = QueryAccession();
    widgets::OpenDialogs().Add(&query);
    // The query (started by the dialog's OK) answers the scan dialog, which
    // fills and locks its fields from the exam.
    CScanVetDlg& dialog = scan_.ScanDialog();
    if (query.exec() != QDialog::Accepted) return;
    if (studies_.AcquisitionOpen()) CloseStudy(false);
    else studies_.UnloadStudy();
    dialog.ClearFields();
    dialog.SetNewPatient(true);
    dialog.SetNewExam(true);
    dialog.SetAccessionNumber(query.AccessionNumber());
    const int result = scan_.NewScan(CScanVetDlg::kOriginAccession);
    const dicomnet::MWLITEMDATA* item = dialog.WorklistItem();
    worklistItem_ = item ? std::optional(*item) : std::nullopt;
    // The step starts once the reader took the scan, not on the dialog's OK.
    if (result == CScanWorkflow::kScanStarted && item) {
        stepOpen_ = false;
        PerformMPPS(kStepStart, false);
    }
    // No exam came back: the query opens again for another number.
    if (!item)
        QTimer::singleShot(0, &context_.view, [frame = context_.frame] {
            frame->UpdateCommandUI();
            if (QAction* again = frame->Action(cmd::kModalityWorklist); again && again->isEnabled()) again->trigger();
        });
}

void CStudyFlow::AcquireFromWorklist() {
    const appcore::CSystemConfiguration& config = context_.app.Config();
    dicomdialogs::CModalityWorklist worklist(
        &lists_.DicomNet(),
        dicomdialogs::WorklistNode{config.localAE, config.mwlAE, appcore::DottedAddress(config.mwlAddress),
                                   static_cast<unsigned>(config.mwlPort)},
        &context_.view);
    widgets::OpenDialogs().Add(&worklist);
    if (worklist.exec() != QDialog::Accepted) return;
    if (studies_.AcquisitionOpen()) CloseStudy(false);
    else studies_.UnloadStudy();
    CScanVetDlg& dialog = scan_.ScanDialog();
    dialog.ClearFields();
    dialog.SetNewPatient(true);
    dialog.SetNewExam(true);
    if (const dicomnet::MWLITEMDATA* chosen = worklist.ChosenItem()) {
        const dicomdialogs::WorklistChoice& choice = worklist.Choice();
        dialog.SetPatientID(choice.patientId);
        dialog.SetOwnerLastName(choice.ownerLastName);
        dialog.SetOwnerFirstName(choice.ownerFirstName);
        dialog.SetSex(choice.sex);
        dialog.SetBirthDate(choice.birthDate);
        dialog.SetAccessionNumber(choice.accessionNumber);
        dialog.SetStudyInstanceUID(choice.studyInstanceUid);
        dialog.SetReferringPhysician((*chosen)[dicomnet::kMwlReferringPhysician]);
        dialog.SetWorklistItem(*chosen);
        dialog.SetPatientName(choice.patientName);
        dialog.SetBreed(choice.breed);
        dialog.SetSpecies(choice.species);
        dialog.SetNeuter(choice.neutered);
        dialog.SetStudyDescription(choice.procedureDescription);
    }
    const int result = scan_.NewScan(CScanVetDlg::kOriginWorklist);
    const dicomnet::MWLITEMDATA* item = dialog.WorklistItem();
    worklistItem_ = item ? std::optional(*item) : std::nullopt;
    if (result == CScanWorkflow::kScanStarted && item) {
        stepOpen_ = false;
        PerformMPPS(kStepStart, false);
    }
}

// ---- deleting images -----------------------------------------------------------------------

void CStudyFlow::RejectScan(const CAImage& image) {
    const records::CSeries* series = image.GetSeries();
    context_.app.RejectScanRecord(image.GetPlateID(), series ? series->GetProtocolName() : std::string());
}

void CStudyFlow::DeleteSelectedImages() {
    std::vector<imagebox::CImageBox*> selected;
    for (int k = 0; k < cells_.CellCount(); ++k)
        if (imagebox::CImageBox* box = cells_.Cell(k); box->GetImage() && box->IsSelected()) selected.push_back(box);
    if (selected.empty()) return;
    if (!Confirmed(ids::kDeleteImagesQuestion) || !Confirmed(ids::kDeleteImagesConfirm)) return;
    FreeDeletedImages();
    int lastNumber = -1;
    records::CStudy* lastStudy = nullptr;
    for (imagebox::CImageBox* box : selected) {
        CAImage* image = box->GetImage();
        records::CSeries* series = image->GetSeries();
        records::CStudy* study = series ? series->GetStudy() : nullptr;
        if (!series || !study) continue;
        appcore::Log("Delete Image:", true);
        const dataaccess::DeleteImagesResult rows = context_.dataAccess.DeleteImagesOfStudy(study, {image});
        if (!rows.ok) {
            widgets::MessageBox("The image " + image->GetFileName() + " could not be deleted from the database.",
                                PromptButtons::Ok, PromptIcon::Stop);
            continue;
        }
        RejectScan(*image);
        lastNumber = series->GetSeriesNumber();
        lastStudy = study;
        study->GiveBackSeriesNumber();
        lists_.ForgetQueuedImage(*image);
        box->CloseImage();
        // The series goes with its last image; the image waits for any
        // storage job that may still read it.
        deleted_.push_back(series->RemoveImage(image));
    }
    if (!lastStudy) return;
    for (CAImage* image : cells_.ThumbnailImages())
        if (records::CSeries* series = image->GetSeries(); series && series->GetSeriesNumber() > lastNumber) {
            series->SetSeriesNumber(series->GetSeriesNumber() - 1);
            context_.dataAccess.UpdateSeriesNumber(series);
        }
    RefillCells();
    // A study viewed (not being acquired) that lost its last image goes
    // from the loaded ones, and its patient with it when nothing else of it
    // is loaded; the rows went with the images as the database holds them.
    if (!studies_.AcquisitionOpen() && lastStudy->GetSeriesCount() == 0) {
        records::CPatient* patient = lastStudy->GetPatient();
        if (patient) {
            patient->RemoveStudy(lastStudy);
            if (patient->Studies().empty()) studies_.RemovePatient(patient);
        }
    }
    if (cells_.ThumbnailImages().empty()) context_.frame->UpdatePatientInfo(nullptr);
    FreeDeletedImages();
}

void CStudyFlow::FreeDeletedImages() {
    if (!lists_.StorageJobsRunning()) deleted_.clear();
}

void CStudyFlow::RefillCells() { cells_.RefillFromThumbnails(); }

}  // namespace app
