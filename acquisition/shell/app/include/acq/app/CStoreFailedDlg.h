#pragma once
// "Image Not Stored": a scanned image whose file could not be written. The
// image stays on the screen and in the spool until it is stored; the
// operator tries again (after freeing space or mending the folder), stores
// it in another folder, or leaves it for the next start.

#include <QDialog>

class QLabel;
class QPushButton;

namespace app {

class CStoreFailedDlg : public QDialog {
    Q_OBJECT
public:
    // exec's results; Escape or closing the window is Later.
    static constexpr int kLater = QDialog::Rejected;
    static constexpr int kRetry = 2;
    static constexpr int kAnotherFolder = 3;

    explicit CStoreFailedDlg(QWidget* parent = nullptr);
    void SetMessage(const QString& text);
    QString Message() const;

    QPushButton* RetryButton() const { return retry_; }
    QPushButton* AnotherFolderButton() const { return another_; }
    QPushButton* LaterButton() const { return later_; }

private:
    QLabel* message_;
    QPushButton* retry_;
    QPushButton* another_;
    QPushButton* later_;
};

}  // namespace app
