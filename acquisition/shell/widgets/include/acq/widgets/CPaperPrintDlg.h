#pragma once
// "Paper Print": the page being printed, with Cancel.

#include <QDialog>

class QLabel;

namespace widgets {

class CPaperPrintDlg : public QDialog {
    Q_OBJECT
public:
    explicit CPaperPrintDlg(QWidget* parent = nullptr);
    void SetProgressText(const QString& text);
    QString ProgressText() const;

private:
    QLabel* progress_;
};

}  // namespace widgets
