// The view's DICOM commands: DICOM Configuration (the node pages over the
// view's own association client), Study Transfer Status (the storage
// queue), Archive Study (the archive study list) and Dicom Tags (the
// selected image's element list); and what the storage queue needs of the
// view: entries for the images an archive sends, and the images that leave.

#include "acq/app/CConfigurationSheet.h"
#include "acq/app/CTessaroView.h"

#include "acq/appcore/AppLog.h"
#include "acq/appcore/CSystemConfiguration.h"
#include "acq/appcore/CTessaroApp.h"
#include "acq/appcore/GetResString.h"
#include "acq/dicomdialogs/CDicomImageStorageConfig.h"
#include "acq/dicomdialogs/CDicomInfo.h"
#include "acq/dicomdialogs/CDicomLocalConfig.h"
#include "acq/dicomdialogs/CDicomMWLConfig.h"
#include "acq/dicomdialogs/CDicomPSCPConfig.h"
#include "acq/dicomdialogs/CImageStorageStatusDlg.h"
#include "acq/dicomdialogs/DicomDialogStrings.h"
#include "acq/dicomkit/LDicomDS.h"
#include "acq/dicomnet/CLTDicomNet.h"
#include "acq/imageobject/CAImage.h"
#include "acq/records/CPatient.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"
#include "acq/studylist/CEAStudyListDlg.h"
#include "acq/widgets/COpenDialogList.h"

#include <set>

namespace app {

// Builds the client on first use and returns the same one afterwards. The context carries plain
// pointers and takes uids_ only in that first call, so uids_ must be set before then; a later
// replacement would not be passed on.
dicomnet::CLTDicomNet& CTessaroView::DicomNet() {
    if (!dicomNet_) {
        dicomnet::DicomNetContext context;
        context.settings = &NetSettings();
        context.log = &appcore::AppLogger();
        context.uids = uids_.get();
        dicomNet_ = std::make_unique<dicomnet::CLTDicomNet>(context);
    }
    return *dicomNet_;
}

// Created on first use and then kept, because the dialog also holds the queue entries between
// showings.
dicomdialogs::CImageStorageStatusDlg& CTessaroView::StorageStatus() {
    if (storageStatus_ == nullptr) storageStatus_ = new dicomdialogs::CImageStorageStatusDlg(this);
    return *storageStatus_;
}

void CTessaroView::OnDicomConfiguration() {
    appcore::CSystemConfiguration& config = app_.Config();
    CConfigurationSheet sheet(QString::fromUtf8(appcore::GetResString(dicomdialogs::ids::kDicomConfiguration)), this);
    sheet.AddPage(new dicomdialogs::CDicomLocalConfig(config));
    // This page and the next two share the view's one association client, while the local page
    // needs only the configuration.
    sheet.AddPage(new dicomdialogs::CDicomMWLConfig(config, &DicomNet()));
    sheet.AddPage(new dicomdialogs::CDicomImageStorageConfig(config, &DicomNet()));
    sheet.AddPage(new dicomdialogs::CDicomPSCPConfig(config, &DicomNet()));
    // Added before exec, which does not return until the sheet is closed. The sheet is local and
    // is gone when this method returns.
    widgets::OpenDialogs().Add(&sheet);
    sheet.exec();
}

void CTessaroView::OnStudyTransferStatus() {
    // The dialog shown is the one that holds the queue, so closing it does not discard the
    // entries.
    widgets::OpenDialogs().Add(&StorageStatus());
    StorageStatus().exec();
}

void CTessaroView::OnArchiveStudy() {
    studylist::CEAStudyListDlg dialog(*this, this);
    dialog.SetMode(studylist::kModeArchive, {}, true, false);
    widgets::OpenDialogs().Add(&dialog);
    dialog.exec();
}

void CTessaroView::OnDicomTags() {
    const imageobject::CAImage* image = nullptr;
    // Cells are searched in index order and the first selected one with an image wins, so with
    // several selected only one image's tags are shown.
    for (int k = 0; k < rows_ * columns_ && image == nullptr; ++k)
        if (const imagebox::CImageBox* box = cells_[static_cast<std::size_t>(k)]; box->GetImage() && box->IsSelected())
            image = box->GetImage();
    if (image == nullptr) return;
    dicomkit::LDicomDS file;
    // A file that cannot be loaded leaves a log line with the result code, and no dialog opens.
    if (const int result = file.LoadDS(image->GetFilePath()); result != dicomkit::kSuccess) {
        appcore::Log("Dicom Tags: LoadDS return " + std::to_string(result) + " on file " + image->GetFilePath().string());
        return;
    }
    dicomdialogs::CDicomInfo dialog(this);
    for (const std::string& line : dicomdialogs::DicomTagLines(file)) dialog.AddLine(line);
    widgets::OpenDialogs().Add(&dialog);
    dialog.exec();
}

// ---- the storage queue -----------------------------------------------------------------

QObject* CTessaroView::StorageStatusWindow() { return &StorageStatus(); }

// Queues the image for the first configured node with this AE title. If no node matches, nothing
// is queued and the caller is not told.
void CTessaroView::AddStorageStatusItem(records::CImageRecord& image, const std::string& aeTitle) {
    const appcore::CSystemConfiguration& config = app_.Config();
    // The configured count is also held to the array's capacity, so a count that is too large
    // cannot index past the nodes.
    for (int i = 0; i < config.storageNodeCount && i < appcore::kStorageNodeCapacity; ++i) {
        const appcore::StorageNode& node = config.storageNodes[static_cast<std::size_t>(i)];
        if (node.aeTitle != aeTitle) continue;
        auto entry = std::make_unique<dicomdialogs::StorageItem>();
        // The entry keeps the record's address and not a copy, so the entry has to be removed when
        // the record goes.
        entry->image = &image;
        entry->sent = DicomImage(image);
        // A host name that is itself a dotted address is used as the address; any other name falls
        // back to the stored ipAddress.
        const std::string address = appcore::ParseDottedAddress(node.hostName) ? node.hostName : node.ipAddress;
        entry->node = {node.aeTitle, node.hostName, address, static_cast<unsigned>(node.port), node.autoSend != 0,
                       node.storageCommitment != 0};
        StorageStatus().AddItem(std::move(entry));
        return;
    }
}

void CTessaroView::ForgetQueuedImage(const records::CImageRecord& image) {
    // Uses the member and not StorageStatus(), so that forgetting an image does not create the
    // dialog; without a dialog there is no queue.
    if (storageStatus_ != nullptr) storageStatus_->RemoveImage(&image);
}

void CTessaroView::RemoveFromStorageStatus(const records::CStudy& study) {
    for (const auto& series : study.SeriesList())
        for (const auto& image : series->Images()) ForgetQueuedImage(*image);
}

// After records went (patients another station removed): entries whose
// image is no longer among the loaded ones leave, found by address alone.
void CTessaroView::PruneStorageQueue() {
    // With no dialog or an empty queue the walk through all the patients is skipped.
    if (storageStatus_ == nullptr || storageStatus_->Queue().empty()) return;
    std::set<const records::CImageRecord*> loaded;
    for (const auto& patient : patients_)
        for (const auto& study : patient->Studies())
            for (const auto& series : study->SeriesList())
                for (const auto& image : series->Images()) loaded.insert(image.get());
    // The set holds the addresses of the records still loaded, so entries can be matched by
    // comparing pointers without reading a record that may be gone.
    storageStatus_->RemoveImagesNotIn(loaded);
}

// Archive is offered while storage is in use and a node is configured.
bool CTessaroView::DicomStorageInUse() const {
    const appcore::CSystemConfiguration& config = app_.Config();
    if (config.useImageStorage == 0) return false;
    // A node counts only if it has an AE title: two configured nodes with empty titles still give
    // false.
    for (int i = 0; i < config.storageNodeCount && i < appcore::kStorageNodeCapacity; ++i)
        if (!config.storageNodes[static_cast<std::size_t>(i)].aeTitle.empty()) return true;
    return false;
}

}  // namespace app
