/*
 * Shows a database error with the choices Retry and Abort, each ending exec with its own code; the
 * message starts empty, so SetMessage comes before exec.
 */
#include "acq/widgets/CRetryAbort.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace widgets {

CRetryAbort::CRetryAbort(QWidget* parent) : QDialog(parent), message_(new QLabel(this)) {
    setWindowTitle(QStringLiteral("Tessaro: Database Error"));
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message_->setTextFormat(Qt::PlainText);  // names and paths from outside, never markup
    // A wrapping label could otherwise be squeezed into a narrow column.
    message_->setMinimumWidth(360);

    auto* retry = new QPushButton(QStringLiteral("Retry"), this);
    auto* abort = new QPushButton(QStringLiteral("Abort"), this);
    // Enter therefore means Retry.
    retry->setDefault(true);
    // done closes the dialog and makes exec return the given code. Escape or the title bar gives
    // QDialog::Rejected instead.
    connect(retry, &QPushButton::clicked, this, [this] { done(kRetry); });
    connect(abort, &QPushButton::clicked, this, [this] { done(kAbort); });

    auto* text = new QHBoxLayout;
    text->addWidget(icon);
    // The stretch gives extra width to the message and none to the icon.
    text->addWidget(message_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(retry);
    buttons->addWidget(abort);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(text);
    layout->addLayout(buttons);
}

void CRetryAbort::SetMessage(const QString& text) { message_->setText(text); }

}  // namespace widgets
