#include "acq/app/CTessaroView.h"

#include "ViewCommands.h"

#include "acq/app/CMainFrame.h"

#include "acq/appcore/CTessaroApp.h"
#include "acq/appcore/cComm.h"
#include "acq/imageserver/Channel.h"
#include "platform/Registry.h"

namespace app {

CTessaroView::CTessaroView(appcore::CTessaroApp& app, QWidget* parent)
    : QWidget(parent),
      context_(app, *this),
      cells_(context_),
      studies_(context_, cells_),
      scan_(context_, cells_, studies_),
      boxHost_(context_, cells_, studies_, scan_),
      studyListHost_(context_, cells_, studies_, scan_),
      adminHost_(context_, studies_, scan_),
      printHost_(context_, cells_),
      flow_(context_, cells_, studies_, scan_, studyListHost_, printHost_) {
    setObjectName(QStringLiteral("view"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    // A reprocessed instance's old files wait while a storage job may still read them.
    studies_.SetStorageBusy([this] { return studyListHost_.StorageJobsRunning(); });
    // Viewing or acquiring from a study list closes the acquisition first.
    studyListHost_.SetStudyCloser([this] { flow_.CloseStudy(false); });
    studies_.SetQueueWatch([this](const records::CImageRecord& image) { studyListHost_.ForgetQueuedImage(image); },
                           [this] { studyListHost_.PruneStorageQueue(); });
}

CTessaroView::~CTessaroView() {
    // The frame may be partly gone already: only the view's own parts.
    cells_.Release();
    // Jobs that still send hold image views: they end before the images go.
    studyListHost_.StopStorageJobs();
    studies_.RemoveReplacedFiles();
    flow_.FreeDeletedImages();
    studyListHost_.DropImageViews();
    studies_.Clear();
}

void CTessaroView::InitialUpdate(CMainFrame& frame, platform::com::IUnknown* controller) {
    if (initialised_) return;
    context_.frame = &frame;
    const appcore::CSystemConfiguration& config = context_.app.Config();
    context_.uids = std::make_unique<dicomutil::CUidSource>(config.uidRoot, context_.clock);
    studies_.OpenDatabase();
    scan_.Start(controller);
    {
        // The image-receiving server of combined scans is a program of its
        // own; its socket, the company code it is greeted with and the model
        // code of its images are settings.
        namespace reg = platform::registry;
        const reg::Registry machine = config.Machine();
        auto setting = [&machine](const char* name, std::string fallback) {
            reg::Value value;
            if (machine.GetValue(appcore::kTessaroKey, name, value) == reg::kSuccess && !value.AsString().empty())
                return value.AsString();
            return fallback;
        };
        scan_.StartImageServer(setting("ImageServerSocket", (imageserver::RuntimeFolder() / "tessaro-image-server").string()),
                               setting("ImageServerCompany", "NRV"), setting("ReaderModelCode", "KS10"));
    }
    cells_.SetImageServerCheck([this] { return scan_.ImageServer() != nullptr; });
    frame.SetScannerConnected(false);
    appcore::cComm::CreateLocalFolder(config.imageStoragePath);
    cells_.Create(boxHost_);
    scan_.ScanDialog().ClearFields();
    studyListHost_.CreateStudyList();
    studyListHost_.FindCdWriter();
    // The long-lived association client (verification, worklist, procedure
    // steps) is made now, once the settings it reads are loaded.
    scan_.ScanDialog().SetDicomNet(&studyListHost_.DicomNet());
    printHost_.Create();
    // Quitting while a plate is being scanned waits for its image.
    frame.SetCloseGuard([this](bool ask) {
        return scan_.LeaveAfterScan(Leaving::Quit, ask, [this] { context_.frame->CloseWithoutQuestion(); });
    });
    initialised_ = true;
    cells_.LayOut(size());
    scan_.Store().DeleteSpoolerLeftovers();
    scan_.Store().StoreUnstoredScans();
    RegisterViewCommands(
        {context_.app, frame, *this, cells_, studies_, scan_, studyListHost_, adminHost_, printHost_, flow_});
}

void CTessaroView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (initialised_) cells_.LayOut(size());
}

}  // namespace app
