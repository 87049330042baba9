#pragma once
// "Processing...": the wait box shown while a worker copies, backs up,
// restores or exports. A running busy bar stands for the animation; the
// status line shows what the worker reports. OK stays visible, Cancel
// hidden and disabled.

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace widgets {

class CWaitDlg : public QDialog {
    Q_OBJECT
public:
    explicit CWaitDlg(QWidget* parent = nullptr);
    // Starts the animation; callers call it from their dialog set-up.
    void OpenAnimation();
    // Thread-safe: a worker reports its current item (the private message
    // 0x504 of old); shown by the GUI thread as soon as it gets to it.
    void PostStatus(const QString& text);

    QString StatusText() const;

public slots:
    void SetStatusText(const QString& text);

private:
    QProgressBar* animation_;
    QLabel* status_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

}  // namespace widgets
