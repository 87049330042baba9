/*
 * Shows either the end of a log file or the entries of an access log in one window. The mode,
 * caption, period and chosen row live in the shared LogFile, not in the dialog, so callers set
 * them there and then call OnInitDialog, which sets up the controls and fills the text through
 * RefreshView. The button and list handlers change that state and come back to RefreshView, except
 * Clear, which just empties the text.
 */
#include "ws/pages/LogFileDialog.h"

#include "platform/Prompt.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

namespace ws {
namespace {

// The texts keep the log's "\r\n"; the edit control wants plain line ends.
QString ForDisplay(const std::string& text) {
    QString shown = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

}  // namespace

// The dialog keeps references to the three logs, so they must outlive it. The widgets are its
// children and are deleted with it by Qt.
LogFileDialog::LogFileDialog(LogFile& log, XMLLog& localAccess, XMLLog& webAccess, QWidget* parent)
    : QDialog(parent), log_(log), localAccess_(localAccess), webAccess_(webAccess),
      text_(new QPlainTextEdit(this)), path_(new QLineEdit(this)), period_(new QLineEdit(this)),
      accessLog_(new QComboBox(this)), clear_(new QPushButton(QStringLiteral("Clear"), this)),
      refresh_(new QPushButton(QStringLiteral("Refresh"), this)) {
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    path_->setReadOnly(true);
    period_->setMaxLength(static_cast<int>(XMLLog::kMaxPeriod));
    // The order matters: the index is stored as accessLogRow, where 0 is local and 1 is web.
    accessLog_->addItems({QStringLiteral("Local"), QStringLiteral("Web")});
    auto* close = new QPushButton(QStringLiteral("Close"), this);

    auto* layout = new QGridLayout(this);
    layout->addWidget(text_, 0, 0, 1, 6);
    layout->addWidget(path_, 1, 0, 1, 6);
    layout->addWidget(new QLabel(QStringLiteral("Log month:"), this), 2, 0);
    layout->addWidget(period_, 2, 1);
    layout->addWidget(new QLabel(QStringLiteral("format: yyyymm"), this), 2, 2);
    layout->addWidget(new QLabel(QStringLiteral("View access log:"), this), 2, 3);
    layout->addWidget(accessLog_, 2, 4);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* button : {clear_, refresh_, close}) buttons->addWidget(button);
    layout->addLayout(buttons, 3, 0, 1, 6);
    layout->setColumnStretch(5, 1);

    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(clear_, &QPushButton::clicked, this, &LogFileDialog::OnClear);
    connect(refresh_, &QPushButton::clicked, this, &LogFileDialog::OnRefresh);
    // activated fires on a user's choice but not on setCurrentIndex, so OnInitDialog can set the
    // row without calling this handler again.
    connect(accessLog_, &QComboBox::activated, this, &LogFileDialog::OnSelectAccessLog);
    resize(720, 480);
}

// The state must be in place before OnInitDialog reads it; exec then blocks until the window is
// closed.
int LogFileDialog::Show(const std::string& caption, std::uint8_t mode) {
    log_.caption = caption;
    log_.LogMode = mode;
    OnInitDialog();
    return exec();
}

XMLLog& LogFileDialog::AccessLog() {
    if (showingOtherPeriod_) return otherPeriod_;
    return log_.LogMode == kLogModeWebAccess ? webAccess_ : localAccess_;
}

// Also runs when the user switches between the access logs, so it must undo whatever the previous
// view left behind.
void LogFileDialog::OnInitDialog() {
    setWindowTitle(QString::fromStdString(log_.caption));
    const bool fileMode = log_.LogMode == kLogModeFile;
    accessLog_->setEnabled(!fileMode);
    clear_->setEnabled(fileMode);
    period_->setEnabled(!fileMode);
    accessLog_->setCurrentIndex(log_.accessLogRow);
    // Reset before RefreshView, or AccessLog would still return the empty log of the other month.
    showingOtherPeriod_ = false;
    RefreshView();
}

void LogFileDialog::RefreshView() {
    path_->setText(QString::fromStdString(log_.Path()));
    if (log_.LogMode != kLogModeFile) {
        XMLLog& access = AccessLog();
        text_->setPlainText(ForDisplay(access.EntriesText()));
        // The live log's month replaces what is in the field. For another month the field keeps
        // what the user typed.
        if (!showingOtherPeriod_) {
            log_.period = access.Period();
            period_->setText(QString::fromStdString(log_.period));
        }
        text_->moveCursor(QTextCursor::End);
        return;
    }
    text_->setPlainText(ForDisplay(log_.ViewText()));
    // The newest lines are the ones worth seeing.
    text_->verticalScrollBar()->setValue(text_->verticalScrollBar()->maximum());
}

// In file mode this just reads the file again. In the access modes the typed month decides between
// the live log and an empty one.
void LogFileDialog::OnRefresh() {
    if (log_.LogMode == kLogModeFile) {
        RefreshView();
        return;
    }
    log_.period = period_->text().toStdString();
    log_.accessLogRow = accessLog_->currentIndex();
    if (const char* refusal = CheckLogPeriod(log_.period)) {
        platform::PromptRequest message;
        message.text = refusal;
        platform::CurrentPrompt().Ask(message);
        // After a refusal the live log is shown again, and RefreshView puts its month back over
        // the rejected input, such as "202413".
        showingOtherPeriod_ = false;
        RefreshView();
        return;
    }
    // Chosen from the mode and not through AccessLog, which would return the empty log while
    // another month is shown and so block the way back.
    XMLLog& live = log_.LogMode == kLogModeWebAccess ? webAccess_ : localAccess_;
    if (log_.period == live.Period()) {
        showingOtherPeriod_ = false;
        RefreshView();
        return;
    }
    // Another month: no entries of it are held, so its log is empty.
    otherPeriod_.Clear();
    otherPeriod_.SetLogName(log_.LogMode == kLogModeWebAccess ? kWebAccessLogName : kLocalAccessLogName);
    otherPeriod_.SetPeriod(log_.period);
    showingOtherPeriod_ = true;
    RefreshView();
}

void LogFileDialog::OnClear() {
    log_.OnClear();
    text_->clear();
}

// Row 0 is the local log and any other row the web log. OnInitDialog then applies the new title
// and mode and drops another month's view.
void LogFileDialog::OnSelectAccessLog(int row) {
    log_.accessLogRow = row;
    log_.caption = row == 0 ? kLocalAccessLogCaption : kWebAccessLogCaption;
    log_.LogMode = row == 0 ? kLogModeLocalAccess : kLogModeWebAccess;
    OnInitDialog();
}

QString LogFileDialog::ShownText() const { return text_->toPlainText(); }

}  // namespace ws
