/*
 * Writes a folder to a disc on a worker thread while a modal progress box stays responsive.
 * Write() blocks its caller in a local event loop; the worker posts its progress to the box and
 * finally ends the loop. Cancelling only sets an atomic flag that the writer polls, so the box
 * stays until the writer returns.
 */
#include "acq/app/CDiscWriteDlg.h"

#include <QEventLoop>
#include <QPushButton>

#include <thread>

namespace app {

namespace {

// Rounds up: 1 byte gives 1, 1048576 gives 1, 1048577 gives 2, and 0 stays 0.
QString Megabytes(std::uint64_t bytes) { return QString::number((bytes + 1048575) / 1048576); }

}  // namespace

CDiscWriteDlg::CDiscWriteDlg(std::string drive, QWidget* parent) : QProgressDialog(parent), drive_(std::move(drive)) {
    setWindowTitle(tr("Export to CD/DVD"));
    setCancelButtonText(tr("Cancel"));
    setMinimumDuration(0);
    // Otherwise reaching 100 in the closing phase would reset and hide the box while the disc is
    // still being closed.
    setAutoClose(false);
    setAutoReset(false);
    setWindowModality(Qt::ApplicationModal);
    setMinimumWidth(420);
    // Cancel asks; the box stays until the writer has stopped.
    disconnect(this, SIGNAL(canceled()), this, SLOT(cancel()));
    connect(this, &QProgressDialog::canceled, this, &CDiscWriteDlg::OnCancel);
    ShowProgress({});
}

// Escape and the title bar's close ask like Cancel.
void CDiscWriteDlg::reject() { OnCancel(); }

void CDiscWriteDlg::OnCancel() {
    if (!isVisible()) return;
    cancel_.store(true);
    setLabelText(tr("Cancelling... A disc that was being written may be unusable."));
    if (QPushButton* button = findChild<QPushButton*>()) button->setEnabled(false);
}

void CDiscWriteDlg::ShowProgress(const platform::DiscProgress& progress) {
    // Progress still queued after a cancel must not overwrite the cancelling text.
    if (cancel_.load()) return;
    const QString drive = QString::fromStdString(drive_);
    switch (progress.phase) {
    case platform::DiscProgress::Phase::Preparing:
        // An empty range makes the bar a busy indicator, as there is no amount to show yet.
        setRange(0, 0);
        setLabelText(tr("Preparing the disc in %1...").arg(drive));
        break;
    case platform::DiscProgress::Phase::Writing:
        setRange(0, 100);
        // 175 of 700 bytes give 25; an unknown total of 0 gives 0 instead of a division by zero.
        setValue(progress.bytesTotal > 0 ? int(progress.bytesWritten * 100 / progress.bytesTotal) : 0);
        setLabelText(tr("Writing the studies to the disc in %1:\n%2 of %3 MB written. Do not remove the disc.")
                         .arg(drive, Megabytes(progress.bytesWritten), Megabytes(progress.bytesTotal)));
        break;
    case platform::DiscProgress::Phase::Closing:
        setRange(0, 100);
        setValue(100);
        setLabelText(tr("Closing the disc in %1... Do not remove the disc.").arg(drive));
        break;
    }
}

platform::DiscWriteResult CDiscWriteDlg::Write(const std::filesystem::path& folder,
                                               const platform::DiscWriteOptions& options) {
    cancel_.store(false);
    platform::DiscWriteResult result;
    QEventLoop loop;
    std::thread worker([&] {
        result = platform::WriteFolderToDisc(
            drive_, folder, options,
            [this](const platform::DiscProgress& progress) {
                QMetaObject::invokeMethod(this, [this, progress] { ShowProgress(progress); }, Qt::QueuedConnection);
            },
            [this] { return cancel_.load(); });
        // Queued, so it takes effect inside exec() even when the worker finishes before the loop
        // starts; a direct quit would be lost then.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    show();
    loop.exec();
    // After the join the worker no longer touches result or the loop, both locals of this call.
    worker.join();
    hide();
    return result;
}

}  // namespace app
