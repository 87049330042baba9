/*
 * Common base of the DICOM node pages: it holds the configuration and the network client, shows
 * refusals and save errors, and reads numbers from edit fields. Verify makes the page the client's
 * owner and log view before it connects, and AppendLog writes a line to the output box if the page
 * made one.
 */
#include "acq/dicomdialogs/CDicomNodePage.h"

#include "acq/appcore/AppLog.h"
#include "acq/appcore/CSystemConfiguration.h"
#include "acq/dicomnet/CLTDicomNet.h"
#include "acq/widgets/MessageBox.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace dicomdialogs {

CDicomNodePage::CDicomNodePage(const QString& title, appcore::CSystemConfiguration& config, dicomnet::CLTDicomNet* net,
                               QWidget* parent)
    : CPropertyPage(title, parent), config_(config), localAE_(config.localAE), net_(net) {}

CDicomNodePage::~CDicomNodePage() {
    // The client outlives the sheet: it must not write into a gone box.
    if (net_ != nullptr && net_->GetLogView() == this) net_->SetLogView(nullptr);
}

QPlainTextEdit* CDicomNodePage::MakeOutputBox() {
    output_ = new QPlainTextEdit(this);
    output_->setReadOnly(true);
    output_->setObjectName(QStringLiteral("output"));
    return output_;
}

void CDicomNodePage::AppendLog(const std::string& line) {
    if (output_ != nullptr) output_->appendPlainText(QString::fromStdString(line));
}

// The result is false in every case, so a check can show its message and fail in one return
// statement.
bool CDicomNodePage::Refuse(int stringId, QWidget* field) {
    widgets::MessageBox(stringId, platform::PromptButtons::Ok, platform::PromptIcon::Stop);
    if (field != nullptr) {
        field->setFocus();
        if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->selectAll();
    }
    return false;
}

void CDicomNodePage::Saved(bool saved) {
    if (!saved) widgets::MessageBox(config_.LastWriteError(), platform::PromptButtons::Ok, platform::PromptIcon::Stop);
}

// Job kind, owner, log view and both AE titles are set before SendConnect starts the job. A page
// built without a client does nothing here.
void CDicomNodePage::Verify(const char* marker, const std::string& calledAE, const std::string& address,
                            unsigned port) {
    if (net_ == nullptr) return;
    net_->SetKind(dicomnet::kJobVerification);
    net_->SetOwner(this);
    net_->SetLogView(this);
    net_->SetCalledAE(calledAE);
    net_->SetCallingAE(localAE_);
    appcore::Log(marker, false);
    net_->SendConnect("", 0, address, port);
}

// Blank text gives 0 and text that is no number, or one above 65535, gives 65536. Callers can so
// refuse both with one range test: "70000" comes back as 65536, "104" as 104.
unsigned long CDicomNodePage::PortOf(const QLineEdit* field) {
    const QString text = field->text().trimmed();
    if (text.isEmpty()) return 0;
    bool number = false;
    const unsigned long long value = text.toULongLong(&number);
    return number && value <= 65535 ? static_cast<unsigned long>(value) : 65536;
}

// A blank, negative or overflowing entry falls back to the value passed in.
int CDicomNodePage::NumberOr(const QLineEdit* field, int kept) {
    bool number = false;
    const int value = field->text().trimmed().toInt(&number);
    return number && value >= 0 ? value : kept;
}

}  // namespace dicomdialogs
