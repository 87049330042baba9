/*
 * Sends images to configured storage nodes and copies them to an export folder, showing modal
 * progress dialogs while the calling thread runs a nested event loop. Archive goes through fixed
 * stages: check that a node is configured, check disk space, fill chosen_ with node indices,
 * prepare the images on a worker thread, then start a storage job for each usable node. chosen_
 * carries the choice from ChooseNodes to SendToNodes. Export hands its work to a CExportJob that
 * reports through callbacks, and shows the outcome once the job has ended. Settings, image access
 * and the storage jobs come from host_.
 */
#include "acq/studylist/CStudyTransfer.h"

#include "acq/appcore/AppLog.h"
#include "acq/appcore/CSystemConfiguration.h"
#include "acq/appcore/GetResString.h"
#include "acq/appcore/cComm.h"
#include "acq/dicomnet/CStorageJobs.h"
#include "acq/records/CImageRecord.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"
#include "acq/strings/StringIds.h"
#include "acq/studyfiles/CExportJob.h"
#include "acq/studyfiles/ExportSpace.h"
#include "acq/studylist/CArchiveDestDlg.h"
#include "acq/studylist/IStudyListHost.h"
#include "acq/widgets/COpenDialogList.h"
#include "acq/widgets/MessageBox.h"

#include <QEventLoop>
#include <QProgressDialog>

#include <thread>

namespace studylist {

using platform::PromptButtons;
using platform::PromptIcon;
using records::CImageRecord;

namespace {

namespace ids = strings::id;
constexpr char kExportingText[] = "Exporting... This may take several minutes.";

std::string Text(int id) {
    return appcore::GetResString(id);
}

// "Unable to find image file: %s \nSkipping this file." with the file.
std::string MissingFileText(const std::filesystem::path& file) {
    std::string text = Text(ids::kImageFileNotFound);
    // Only the first placeholder is replaced; a resource text without one is returned unchanged.
    if (size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, file.string());
    return text;
}

// Total size of the images' files, the amount that both space checks below pass on.
std::uint64_t BytesOf(const std::vector<CImageRecord*>& images) {
    std::vector<std::filesystem::path> files;
    for (const CImageRecord* image : images)
        files.push_back(image->GetFilePath());
    return studyfiles::FileBytes(files);
}

// The configured nodes' AE titles by node index (cleared slots empty).
std::vector<std::string> NodeTitles(const appcore::CSystemConfiguration& config) {
    // Blank titles are kept so that a position in this list is also the index into
    // config.storageNodes. The capacity bound stops a configured count larger than the array from
    // reading past its end.
    std::vector<std::string> titles;
    for (int i = 0; i < config.storageNodeCount && i < appcore::kStorageNodeCapacity; ++i)
        titles.push_back(config.storageNodes[size_t(i)].aeTitle);
    return titles;
}

// Runs `work` on a worker thread while this thread keeps the windows alive
// behind `box`.
template <typename Work>
void RunBehind(QProgressDialog& box, Work work) {
    // The loop belongs to the calling thread, so the worker ends it with a queued call. If the
    // work finishes before exec() starts, the quit waits in the event queue and is still
    // delivered; a direct quit() at that moment would have no effect and exec() would then never
    // return.
    QEventLoop loop;
    std::thread worker([&] {
        work();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    box.show();
    loop.exec();
    // The worker refers to loop and work on this stack frame, so it must be joined before the
    // function returns.
    worker.join();
    box.close();
}

}  // namespace

CStudyTransfer::CStudyTransfer(IStudyListHost& host, QWidget* parent) : host_(host), parent_(parent) {}

// Flattens the studies in study, series, image order. The pointers do not own the images, so they
// are valid only as long as the series keep them. Entries in studies must not be null.
std::vector<CImageRecord*> CStudyTransfer::ImagesOf(const std::vector<records::CStudy*>& studies) {
    std::vector<CImageRecord*> images;
    for (const records::CStudy* study : studies)
        for (const auto& series : study->SeriesList())
            for (const auto& image : series->Images())
                images.push_back(image.get());
    return images;
}

bool CStudyTransfer::CheckSpaceForArchive(const std::vector<CImageRecord*>& images) {
    const appcore::CSystemConfiguration& config = host_.Config();
    // An archive has no destination folder, hence the empty path; the image storage path is the
    // one handed over.
    return studyfiles::CheckTransferSpace(studyfiles::TransferKind::Archive, config.usePresentationFile != 0,
                                          config.imageStoragePath, {}, BytesOf(images))
        .ok;
}

// Archive makes its own space check, but Export does not call this one, so a caller that wants the
// check makes it before exporting.
bool CStudyTransfer::CheckSpaceForExport(const std::vector<CImageRecord*>& images,
                                         const std::filesystem::path& destination) {
    const appcore::CSystemConfiguration& config = host_.Config();
    return studyfiles::CheckTransferSpace(studyfiles::TransferKind::Export, config.usePresentationFile != 0,
                                          config.imageStoragePath, destination, BytesOf(images))
        .ok;
}

// ---- archive -------------------------------------------------------------------

bool CStudyTransfer::Archive(const std::vector<CImageRecord*>& images) {
    // Drops the choice of an earlier run, so that a return before ChooseNodes leaves no old nodes
    // behind.
    chosen_.clear();
    const std::vector<std::string> titles = NodeTitles(host_.Config());
    // all_of is true for an empty list, so having no nodes at all gives the same message as having
    // only cleared slots.
    if (std::all_of(titles.begin(), titles.end(), [](const std::string& title) { return title.empty(); })) {
        widgets::MessageBox(ids::kNoStorageNode, PromptButtons::Ok, PromptIcon::Exclamation);
        return false;
    }
    if (!CheckSpaceForArchive(images)) {
        widgets::MessageBox(ids::kNoSpaceForOperation, PromptButtons::Ok, PromptIcon::Stop);
        return false;
    }
    if (!ChooseNodes())
        return false;
    // Preparation comes last before sending, so the operator has already chosen the nodes and a
    // cancelled choice costs no loading time.
    PrepareImages(images);
    const int started = SendToNodes(images);
    host_.ShowStorageStatus();
    // True means that at least one job was started, not that any image has arrived.
    return started > 0;
}

// With one node it is the destination; with more the operator picks.
bool CStudyTransfer::ChooseNodes() {
    const std::vector<std::string> titles = NodeTitles(host_.Config());
    // Holds node indices, not titles: with titles "", "A", "" it becomes {1}, and node 1 is taken
    // without asking. Archive has already ruled out the case where nothing is offered.
    std::vector<int> offered;
    for (size_t i = 0; i < titles.size(); ++i)
        if (!titles[i].empty())
            offered.push_back(int(i));
    if (offered.size() == 1) {
        chosen_ = offered;
        return true;
    }
    // The chooser gets the full list, blanks included, because its answer is later used directly
    // as indices into config.storageNodes.
    CArchiveDestDlg chooser(titles, parent_);
    widgets::OpenDialogs().Add(&chooser);
    if (chooser.exec() != QDialog::Accepted)
        return false;
    chosen_ = chooser.ChosenNodes();
    // Accepting the dialog with nothing selected counts as no choice and ends the archive.
    return !chosen_.empty();
}

// Each image is made ready to send: its attributes read, or (without
// presentation files) loaded by the view for its derived copy.
void CStudyTransfer::PrepareImages(const std::vector<CImageRecord*>& images) {
    const bool presentationFiles = host_.Config().usePresentationFile != 0;
    QProgressDialog box(parent_);
    box.setWindowTitle(QString::fromStdString(Text(ids::kArchiveImage)));
    box.setLabelText(QString::fromStdString(Text(ids::kPreparingImages)));
    box.setCancelButton(nullptr);
    // An empty range makes the bar a busy indicator, since no per-image progress is reported here.
    box.setRange(0, 0);
    box.setMinimumDuration(0);
    box.setWindowModality(Qt::ApplicationModal);
    // The body runs on the worker thread, so LoadDicomAttributes and host_.PrepareForArchive are
    // called there and not on the thread that called Archive. Capturing by reference works because
    // RunBehind returns only after the work is done.
    RunBehind(box, [&] {
        for (CImageRecord* image : images) {
            appcore::cComm::RecordActivity();
            if (presentationFiles)
                image->LoadDicomAttributes();
            else
                host_.PrepareForArchive(*image);
        }
    });
}

// One storage job per chosen node, in the order chosen; a node whose host
// name did not resolve is passed over.
int CStudyTransfer::SendToNodes(const std::vector<CImageRecord*>& images) {
    const appcore::CSystemConfiguration& config = host_.Config();
    int started = 0;
    for (int index : chosen_) {
        const appcore::StorageNode& node = config.storageNodes[size_t(index)];
        // A host name that is already a dotted address is used as it is; otherwise the address
        // stored in ipAddress is taken, and an empty one means the node is skipped.
        const std::string address = appcore::ParseDottedAddress(node.hostName) ? node.hostName : node.ipAddress;
        if (address.empty()) {
            appcore::Log("Storage node " + node.aeTitle + ": host " + node.hostName + " does not resolve, skipped");
            continue;
        }
        const dicomnet::StorageNode target{node.aeTitle,       node.hostName,
                                           address,            unsigned(node.port),
                                           node.autoSend != 0, node.storageCommitment != 0};
        // Images for which the host returns no DICOM image are left out of both the job and the
        // status list, so the two stay in step.
        std::vector<dicomfiles::IDicomImage*> toSend;
        for (CImageRecord* image : images)
            if (dicomfiles::IDicomImage* sent = host_.DicomImage(*image)) {
                toSend.push_back(sent);
                host_.AddStorageStatusItem(*image, node.aeTitle);
            }
        appcore::Log("=== CStudyListDlg::OnArchive ===");
        // A job that cannot be started ends the whole loop, unlike an unresolved host, which skips
        // just that node. With three nodes where the second has no address and the third fails to
        // start, the result is 1.
        if (host_.StorageJobs().StartJob(target, toSend, host_.StorageStatusWindow()) == nullptr)
            break;
        ++started;
    }
    return started;
}

// ---- export --------------------------------------------------------------------

bool CStudyTransfer::Export(const std::vector<CImageRecord*>& images, const std::filesystem::path& destination,
                           bool withViewer) {
    studyfiles::ExportSettings settings;
    // A trailing separator is removed first, because parent_path() of "E:/Out/Smith/" is
    // "E:/Out/Smith" itself. After this step the viewer destination is "E:/Out", the folder beside
    // the exported one.
    settings.destination = destination.has_filename() ? destination : destination.parent_path();
    settings.presentationFiles = host_.Config().usePresentationFile != 0;
    if (withViewer) {
        settings.viewerSource = host_.ViewerFolder();
        settings.viewerDestination = settings.destination.parent_path();
    }
    // Declared before the job, so the job is destroyed first and the callbacks' reference to the
    // box outlives it.
    QProgressDialog box(parent_);
    studyfiles::ExportCallbacks callbacks;
    callbacks.progress = [&box](const std::string& status, int index, int) {
        // The update is queued to the dialog's own thread, and the text is copied into the call
        // because status may be gone when it runs. An index of 0 changes the label and leaves the
        // bar alone.
        QMetaObject::invokeMethod(
            &box,
            [&box, index, text = QString::fromStdString(status)] {
                box.setLabelText(text);
                if (index > 0)
                    box.setValue(index);
            },
            Qt::QueuedConnection);
    };
    callbacks.missingFile = [](const std::filesystem::path& file) {
        widgets::MessageBox(MissingFileText(file), PromptButtons::Ok, PromptIcon::Exclamation);
    };
    callbacks.render = [this](CImageRecord& image) { return host_.RenderForExport(image); };
    studyfiles::CExportJob job(images, settings, callbacks);

    box.setWindowTitle(QObject::tr("Export"));
    box.setLabelText(QString::fromUtf8(kExportingText));
    box.setRange(0, int(images.size()));
    box.setMinimumDuration(0);
    // Without these two settings the dialog would reset and hide itself on reaching its maximum,
    // although the job may still be running.
    box.setAutoClose(false);
    box.setAutoReset(false);
    box.setWindowModality(Qt::ApplicationModal);
    // Cancelling only asks the job to stop; the loop below still waits for the job's completion
    // callback.
    QObject::connect(&box, &QProgressDialog::canceled, [&job] { job.Cancel(); });
    QEventLoop loop;
    job.Start([&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
    box.show();
    loop.exec();
    // Join before reading the result and before loop and callbacks leave scope.
    job.Join();
    // Closing a QProgressDialog emits canceled, so the connection is cut first; otherwise every
    // export would end with a call to Cancel().
    QObject::disconnect(&box, &QProgressDialog::canceled, nullptr, nullptr);
    box.close();

    const studyfiles::ExportOutcome outcome = job.Result();
    appcore::Log("Export of " + std::to_string(images.size()) + " images to " + settings.destination.string() + ": " +
                     std::to_string(outcome.exported) + " exported" + (outcome.ok ? "" : ", failed"),
                 !outcome.ok);
    if (outcome.ok) {
        widgets::MessageBox(ids::kExported, PromptButtons::Ok, PromptIcon::Information);
        return true;
    }
    // The two line breaks put a blank line between the headline and the first failure.
    std::string text = Text(ids::kExportFailed) + "\n";
    for (const std::string& failure : outcome.failures)
        text += "\n" + failure;
    widgets::MessageBox(text, PromptButtons::Ok, PromptIcon::Stop);
    return false;
}

}  // namespace studylist
