/*
 * Keeps the queue of images being stored to DICOM nodes and shows it as a table, newest first.
 * Entries start as pending in AddItem; UpdateStatus then moves them on as reports arrive, and
 * JobEnded puts the unfinished ones back into the job for another try while they have retries
 * left. The table model holds no data of its own but reads the dialog's queue when drawn, so a row
 * number is a queue index. Every insertion and removal must therefore be announced to the model
 * around the change, and changed entries need a Redraw.
 */
#include "acq/dicomdialogs/CImageStorageStatusDlg.h"

#include "acq/appcore/AppLog.h"
#include "acq/appcore/GetResString.h"
#include "acq/strings/StringIds.h"
#include "acq/dicomfiles/CLeadToolsUtil.h"
#include "acq/dicomfiles/DicomModel.h"
#include "acq/dicomnet/CLTDicomNet.h"
#include "acq/records/CImageRecord.h"
#include "acq/records/CPatient.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"
#include "NodeList.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace ids = strings::id;

namespace dicomdialogs {

namespace {

Q_LOGGING_CATEGORY(storageStatusTrace, "norvik.storage.status", QtWarningMsg)

QString Text(int id) { return QString::fromUtf8(appcore::GetResString(id)); }

struct ColumnSpec {
    int title;
    int width;
};
// Indexed by column number, so the order must be that of the column constants CellText switches
// on.
constexpr ColumnSpec kColumns[CImageStorageStatusDlg::kColumnCount] = {
    {ids::kColumnStatus, 120},      {ids::kColumnDestination, 120}, {ids::kColumnPatientId, 120},
    {ids::kColumnPatientName, 180}, {ids::kColumnStudyDateTime, 180}, {ids::kColumnSeries, 60},
    {ids::kColumnImage, 60},        {ids::kColumnSopInstance, 250}, {ids::kColumnComment, 300}};

// An entry holds the reported instance: its image's UID, without or with
// the ".1" of its derived copy.
bool Holds(const StorageItem& entry, const std::string& instanceUid) {
    const std::string uid = entry.image->GetSOPInstanceUID();
    return dicomfiles::BaseSopInstanceUid(uid) == instanceUid || dicomfiles::DerivedSopInstanceUid(uid) == instanceUid;
}

// The states left out are kStarting and kConnectionFailed; DeleteSelected beeps at such entries
// and keeps them. RemoveImage and RemoveImagesNotIn do not ask.
bool Deletable(StorageState state) {
    return state == StorageState::kSucceeded || state == StorageState::kFailed || state == StorageState::kPending ||
           state == StorageState::kRejected;
}

}  // namespace

// The queue as the list shows it: every text asked for when it is drawn.
class StorageQueueModel final : public QAbstractTableModel {
public:
    StorageQueueModel(CImageStorageStatusDlg& dialog, QObject* parent) : QAbstractTableModel(parent), dialog_(dialog) {}

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(dialog_.Queue().size());
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : CImageStorageStatusDlg::kColumnCount;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid()) return {};
        return dialog_.CellText(*dialog_.Queue()[static_cast<std::size_t>(index.row())], index.column());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
            section >= CImageStorageStatusDlg::kColumnCount)
            return {};
        return Text(kColumns[section].title);
    }

    // Each begin call must come before the queue changes and its end call after, or the view's
    // rows and selection no longer match the queue. Insertion is announced at row 0 because
    // AddItem puts new entries at the front.
    void Inserting() { beginInsertRows({}, 0, 0); }
    void Inserted() { endInsertRows(); }
    void Removing(int row) { beginRemoveRows({}, row, row); }
    void Removed() { endRemoveRows(); }
    // Marks the whole table as changed, since the model does not know which entries did. An empty
    // queue has no last row to name, hence the test.
    void Redraw() {
        if (!dialog_.Queue().empty())
            emit dataChanged(index(0, 0), index(rowCount({}) - 1, CImageStorageStatusDlg::kColumnCount - 1));
    }

private:
    CImageStorageStatusDlg& dialog_;
};

CImageStorageStatusDlg::CImageStorageStatusDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Image Storage Status"));
    model_ = new StorageQueueModel(*this, this);
    list_ = new QTableView(this);
    list_->setModel(model_);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setShowGrid(true);
    list_->setWordWrap(false);
    list_->verticalHeader()->hide();
    list_->horizontalHeader()->setStretchLastSection(false);
    list_->horizontalHeader()->setHighlightSections(false);
    for (int column = 0; column < kColumnCount; ++column)
        list_->setColumnWidth(column, FittingWidth(list_, Text(kColumns[column].title), kColumns[column].width));
    delete_ = new QPushButton(tr("Delete"));
    // Keeps Enter from pressing Delete while that button has the focus; Close is the default.
    delete_->setAutoDefault(false);
    auto* close = new QPushButton(tr("Close"));
    close->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(delete_);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addLayout(buttons);
    connect(delete_, &QPushButton::clicked, this, &CImageStorageStatusDlg::DeleteSelected);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    resize(900, 400);
}

CImageStorageStatusDlg::~CImageStorageStatusDlg() = default;

QString CImageStorageStatusDlg::StatusText(StorageState state) {
    switch (state) {
    case StorageState::kPending: return Text(ids::kStatusPending);
    case StorageState::kStarting: return Text(ids::kStatusStarting);
    case StorageState::kSucceeded: return Text(ids::kStatusSucceeded);
    case StorageState::kFailed: return Text(ids::kStatusFailed);
    case StorageState::kConnectionFailed: return Text(ids::kStatusConnectionFailed);
    case StorageState::kRejected: return Text(ids::kStatusRejected);
    }
    return {};
}

// Patient, study and series may be missing from an image, and an entry may have no sent data set;
// those cells stay empty. The image number comes from the sent data set, while the instance UID
// comes from the queued image record.
QString CImageStorageStatusDlg::CellText(const StorageItem& entry, int column) const {
    const records::CImageRecord& image = *entry.image;
    const records::CSeries* series = image.GetSeries();
    const records::CStudy* study = image.GetStudy();
    const records::CPatient* patient = image.GetPatient();
    auto text = [](const std::string& value) { return QString::fromStdString(value); };
    switch (column) {
    case kStatus: return StatusText(entry.status);
    case kDestination: return text(entry.node.aeTitle);
    case kPatientId: return patient ? text(patient->GetPatientID()) : QString();
    case kPatientName: return patient ? text(patient->GetPatientName()) : QString();
    case kStudyDateTime:
        return study ? text(study->GetDisplayStudyDate() + " " + study->GetDisplayStudyTime()) : QString();
    case kSeries: return series ? QString::number(series->GetSeriesNumber()) : QString();
    case kImage: return entry.sent ? text(entry.sent->GetInstanceNumber()) : QString();
    case kSopInstance: return text(image.GetSOPInstanceUID());
    case kComment: return text(entry.comment);
    default: return {};
    }
}

// Takes ownership of the entry and overwrites its status and retry count, whatever the caller had
// set. Entries without an image are dropped here because CellText and Holds use the image
// unchecked.
void CImageStorageStatusDlg::AddItem(std::unique_ptr<StorageItem> entry) {
    if (!entry || entry->image == nullptr) return;
    entry->status = StorageState::kPending;
    entry->retriesLeft = kRetries;
    model_->Inserting();
    queue_.insert(queue_.begin(), std::move(entry));
    model_->Inserted();
}

// The index must be within the queue. Entries behind it move up by one, which is why the callers
// walk backwards or start over after a removal.
void CImageStorageStatusDlg::RemoveAt(std::size_t index) {
    model_->Removing(static_cast<int>(index));
    queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(index));
    model_->Removed();
}

bool CImageStorageStatusDlg::RemoveImage(const records::CImageRecord* image) {
    bool removed = false;
    // Runs from the last entry to the first, so a removal shifts only entries already visited. The
    // test comes before the decrement takes effect in the body, so the unsigned index ends cleanly
    // at 0.
    for (std::size_t i = queue_.size(); i-- > 0;)
        if (queue_[i]->image == image) {
            RemoveAt(i);
            removed = true;
        }
    return removed;
}

// Drops entries whose image is not in the set, whatever their state; an empty set clears the
// queue. Images are told apart by pointer.
void CImageStorageStatusDlg::RemoveImagesNotIn(const std::set<const records::CImageRecord*>& loaded) {
    for (std::size_t i = queue_.size(); i-- > 0;)
        if (loaded.count(queue_[i]->image) == 0) RemoveAt(i);
}

void CImageStorageStatusDlg::Beep() {
    ++beeps_;
    QApplication::beep();
}

// Deletes one row per pass and then reads the selection again, because the removal has moved the
// rows below it. With rows 1 and 3 selected, deleting 1 turns 3 into 2, and the next pass finds it
// there. The loop ends with a pass that deletes nothing.
void CImageStorageStatusDlg::DeleteSelected() {
    for (bool deleted = true; deleted;) {
        deleted = false;
        std::set<int> rows;
        for (const QModelIndex& index : list_->selectionModel()->selectedRows()) rows.insert(index.row());
        for (const int row : rows) {
            if (!Deletable(queue_[static_cast<std::size_t>(row)]->status)) {
                Beep();
                continue;
            }
            RemoveAt(static_cast<std::size_t>(row));
            deleted = true;
            break;
        }
    }
}

// Applies one report to the queue. A failed connection concerns the whole node and touches each of
// its pending entries; the other codes concern one instance and go to the first match from the
// front, the newest entry.
void CImageStorageStatusDlg::UpdateStatus(int code, const dicomnet::StorageStatusRecord& record) {
    qCDebug(storageStatusTrace, "CImageStorageStatusDlg::UpdateStatus ===> %s   %s   %s   %d",
            record.destinationAE.c_str(), record.sopClassUid.c_str(), record.sopInstanceUid.c_str(), code);
    const bool presentationState = record.sopClassUid == dicomfiles::kGrayscalePresentationState;
    for (const auto& entry : queue_) {
        // Node titles are told apart by case.
        if (entry->node.aeTitle != record.destinationAE) continue;
        if (code == dicomnet::kStatusConnectFailed) {
            // Entries already past pending keep the state they reached.
            if (entry->status == StorageState::kPending) entry->status = StorageState::kConnectionFailed;
            continue;
        }
        if (!Holds(*entry, record.sopInstanceUid)) continue;
        switch (code) {
        case dicomnet::kStatusRejected: entry->status = StorageState::kRejected; break;
        case dicomnet::kStatusSending: entry->status = StorageState::kStarting; break;
        case dicomnet::kStatusStored:
            entry->status = StorageState::kSucceeded;
            if (presentationState) entry->comment = Text(ids::kStateArchived).toStdString();
            break;
        case dicomnet::kStatusFailed:
            // A failure marks the entry as failed only for the CR image itself. For a presentation
            // state it changes just the comment, so the image's own result stays visible.
            if (record.sopClassUid == dicomfiles::kCrImageStorage)
                entry->status = StorageState::kFailed;
            else if (presentationState)
                entry->comment = Text(ids::kStateNotArchived).toStdString();
            break;
        default: break;
        }
        // Leaves the loop over the queue, so an older entry for the same instance and node is not
        // changed.
        break;
    }
    model_->Redraw();
}

// Refills the finished job with entries for the same node that were tried without success, then
// connects again. Each round takes one from retriesLeft, so an entry is resent at most kRetries
// times and the cycle of job and retry comes to an end.
void CImageStorageStatusDlg::JobEnded(dicomnet::CLTDicomNet& job) {
    // The images of the last run must go first, or those already stored would be sent again.
    job.ClearImages();
    const StorageItem* first = nullptr;
    for (const auto& entry : queue_) {
        // Starting, failed, rejected and connection-failed entries pass this test. Starting counts
        // as well: the job has ended, so an entry still in that state got no final result.
        if (entry->retriesLeft <= 0 || entry->node.aeTitle != job.GetCalledAE() ||
            entry->status == StorageState::kSucceeded || entry->status == StorageState::kPending || entry->sent == nullptr)
            continue;
        job.AddImage(entry->sent, entry->node.storageCommitment);
        --entry->retriesLeft;
        if (first == nullptr) first = entry.get();
    }
    model_->Redraw();
    // With nothing left to retry no connection is made; first also supplies the address used
    // below.
    if (job.ImagesToSend() == 0 || first == nullptr) return;
    appcore::Log("=== CImageStorageStatusDlg::UpdateStatus ===", false);
    // The retry goes where the entry was queued for, its whole address.
    job.SendConnect("", 0, first->node.address, first->node.port);
}

}  // namespace dicomdialogs
