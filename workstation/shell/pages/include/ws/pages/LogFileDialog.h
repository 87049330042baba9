#pragma once
// "View Log": the end of a log file (mode 0), or an access log in memory
// (mode 1 the local one, 2 the web one) with its month. What it shows and
// refuses is decided by ws/servers/LogFile.h; this is the window. It reads
// the log file and never rewrites it: Clear starts a new file and keeps
// the old one numbered. GUI thread only.

#include "ws/servers/LogFile.h"

#include <QDialog>

#include <string>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace ws {

class LogFileDialog : public QDialog {
    Q_OBJECT
public:
    LogFileDialog(LogFile& log, XMLLog& localAccess, XMLLog& webAccess, QWidget* parent = nullptr);

    // Sets the caption and mode and runs the window modally.
    int Show(const std::string& caption, std::uint8_t mode);
    // The start: title, the controls the mode uses, the text.
    void OnInitDialog();
    void RefreshView();
    void OnRefresh();
    void OnClear();
    void OnSelectAccessLog(int row);

    QString ShownText() const;
    QPushButton* ClearButton() const { return clear_; }
    QLineEdit* PeriodEdit() const { return period_; }
    QComboBox* AccessLogBox() const { return accessLog_; }

private:
    XMLLog& AccessLog();

    LogFile& log_;
    XMLLog& localAccess_;
    XMLLog& webAccess_;
    XMLLog otherPeriod_;  // the empty log of a period not held in memory
    bool showingOtherPeriod_ = false;
    QPlainTextEdit* text_;
    QLineEdit* path_;
    QLineEdit* period_;
    QComboBox* accessLog_;
    QPushButton* clear_;
    QPushButton* refresh_;
};

}  // namespace ws
