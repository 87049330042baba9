#pragma once
// "Image Storage Status": the storage queue, one entry per image and
// destination node for every image a study sends, newest first. The storage
// jobs report to it (it is their owner window, an IStorageStatus); when a
// job's association has ended it queues the failed images of that node on
// the same job again, at most twice per entry. The main view keeps it, so
// the queue lives as long as the view; it is shown modally and changes while
// it is shown. GUI thread only, as the jobs' reports are.

#include "acq/dicomnet/DicomNetServices.h"

#include <QDialog>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QPushButton;
class QTableView;

namespace dicomfiles {
class IDicomImage;
}
namespace records {
class CImageRecord;
}

namespace dicomdialogs {

enum class StorageState { kPending, kStarting, kSucceeded, kFailed, kConnectionFailed, kRejected };

// One queue entry. The image is the view's (it outlives the entry: the view
// removes an image's entries before it lets go of the image); the node is
// the destination as it was when the image was queued.
struct StorageItem {
    records::CImageRecord* image = nullptr;
    // The image as the storage job sends it.
    dicomfiles::IDicomImage* sent = nullptr;
    dicomnet::StorageNode node;
    std::string comment;
    StorageState status = StorageState::kPending;
    std::int32_t retriesLeft = 2;
};

class StorageQueueModel;

class CImageStorageStatusDlg : public QDialog, public dicomnet::IStorageStatus {
    Q_OBJECT
public:
    static constexpr std::int32_t kRetries = 2;
    enum Column { kStatus, kDestination, kPatientId, kPatientName, kStudyDateTime, kSeries, kImage, kSopInstance,
                  kComment, kColumnCount };

    explicit CImageStorageStatusDlg(QWidget* parent = nullptr);
    ~CImageStorageStatusDlg() override;

    // Queues the entry at the head ("Pending", two retries left).
    void AddItem(std::unique_ptr<StorageItem> entry);
    // Takes every entry of the image out of the queue; whether there was one.
    bool RemoveImage(const records::CImageRecord* image);
    // Takes out every entry whose image is not among `loaded` (compared by
    // address only: the images of the others may be gone already).
    void RemoveImagesNotIn(const std::set<const records::CImageRecord*>& loaded);
    // "Delete": the selected entries that are done or waiting ("Succeeded",
    // "Failed", "Pending", "Rejected") leave the queue; one that is being
    // sent or waits for a retry after a failed connection stays, with a beep
    // each time the walk passes it.
    void DeleteSelected();

    // IStorageStatus: codes 1 to 6 of the jobs, and the end of a job's
    // association (retries).
    void UpdateStatus(int code, const dicomnet::StorageStatusRecord& record) override;
    void JobEnded(dicomnet::CLTDicomNet& job) override;

    const std::vector<std::unique_ptr<StorageItem>>& Queue() const { return queue_; }
    // The list's text of an entry's column.
    QString CellText(const StorageItem& entry, int column) const;
    static QString StatusText(StorageState state);
    QTableView* List() const { return list_; }
    QPushButton* DeleteButton() const { return delete_; }
    int BeepCount() const { return beeps_; }

private:
    void Beep();
    void RemoveAt(std::size_t index);

    std::vector<std::unique_ptr<StorageItem>> queue_;  // newest first
    StorageQueueModel* model_;
    QTableView* list_;
    QPushButton* delete_;
    int beeps_ = 0;
};

}  // namespace dicomdialogs
