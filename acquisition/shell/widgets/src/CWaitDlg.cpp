/*
 * Builds the modal-style wait box and lets worker threads change its status line. The bar stands
 * still until OpenAnimation is called. PostStatus hands a text over to the dialog's own thread,
 * where SetStatusText writes it into the label.
 */
#include "acq/widgets/CWaitDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace widgets {

CWaitDlg::CWaitDlg(QWidget* parent)
    : QDialog(parent), animation_(new QProgressBar(this)), status_(new QLabel(this)),
      ok_(new QPushButton(QStringLiteral("OK"), this)), cancel_(new QPushButton(QStringLiteral("Cancel"), this)) {
    setWindowTitle(QStringLiteral("Processing..."));
    animation_->setRange(0, 1);
    animation_->setTextVisible(false);
    status_->setMinimumWidth(320);
    // File names shown here come from outside (an import folder): never markup.
    status_->setTextFormat(Qt::PlainText);
    // Cancel exists but stays out of reach: both disabled and hidden, and connected to nothing
    // here.
    cancel_->setEnabled(false);
    cancel_->setVisible(false);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(animation_);
    layout->addWidget(new QLabel(QStringLiteral("Please wait. This operation may take several minutes."), this));
    layout->addWidget(status_);
    layout->addLayout(buttons);
}

void CWaitDlg::OpenAnimation() { animation_->setRange(0, 0); }  // a busy bar runs by itself

void CWaitDlg::PostStatus(const QString& text) {
    // Widgets may be touched on their own thread only, so the call is queued; it needs that
    // thread's event loop to run.
    QMetaObject::invokeMethod(this, "SetStatusText", Qt::QueuedConnection, Q_ARG(QString, text));
}

void CWaitDlg::SetStatusText(const QString& text) { status_->setText(text); }

QString CWaitDlg::StatusText() const { return status_->text(); }

}  // namespace widgets
