#pragma once
// The box shown while Export to CD/DVD writes the staging folder onto the
// disc: what the writer is doing (preparing the drive, megabytes written of
// the session, closing the disc) and Cancel, which asks the write to stop
// (a disc that was being written may then be unusable: the box says so).
// The write runs on a worker; the box keeps the windows alive meanwhile.

#include "platform/DiscWriter.h"

#include <QProgressDialog>

#include <atomic>
#include <filesystem>
#include <string>

namespace app {

class CDiscWriteDlg final : public QProgressDialog {
    Q_OBJECT
public:
    CDiscWriteDlg(std::string drive, QWidget* parent);

    // Writes `folder` onto the disc of the drive behind the box; returns
    // once the write has ended (the box closed).
    platform::DiscWriteResult Write(const std::filesystem::path& folder, const platform::DiscWriteOptions& options);

    // The box's texts and bar for one report of the writer.
    void ShowProgress(const platform::DiscProgress& progress);
    bool CancelRequested() const { return cancel_.load(); }

public slots:
    void reject() override;

private:
    void OnCancel();

    std::string drive_;
    std::atomic<bool> cancel_{false};
};

}  // namespace app
