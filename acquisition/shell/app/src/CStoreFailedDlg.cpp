/*
 * Asks what to do about an image that could not be stored, showing a text set by the caller. The
 * answer is the result of exec(): kRetry, kAnotherFolder, or Rejected for Later. The dialog stores
 * nothing itself; acting on the answer is left to the caller.
 */
#include "acq/app/CStoreFailedDlg.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace app {

CStoreFailedDlg::CStoreFailedDlg(QWidget* parent)
    : QDialog(parent), message_(new QLabel(this)), retry_(new QPushButton(QStringLiteral("&Retry"), this)),
      another_(new QPushButton(QStringLiteral("&Another Folder..."), this)),
      later_(new QPushButton(QStringLiteral("&Later"), this)) {
    setWindowTitle(QStringLiteral("Image Not Stored"));
    message_->setTextFormat(Qt::PlainText);  // paths and the system's words, never markup
    message_->setWordWrap(true);
    message_->setMinimumWidth(460);
    // Lets the operator select and copy the text, such as a path.
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* icon = new QLabel(this);
    icon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    // Enter chooses Retry unless another button has the focus.
    retry_->setDefault(true);
    connect(retry_, &QPushButton::clicked, this, [this] { done(kRetry); });
    connect(another_, &QPushButton::clicked, this, [this] { done(kAnotherFolder); });
    // Later shares the reject path with Escape and the window's close button, so all three give
    // the same result.
    connect(later_, &QPushButton::clicked, this, &QDialog::reject);

    auto* text = new QHBoxLayout;
    text->addWidget(icon);
    text->addWidget(message_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(retry_);
    buttons->addWidget(another_);
    buttons->addWidget(later_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(text);
    layout->addLayout(buttons);
}

void CStoreFailedDlg::SetMessage(const QString& text) { message_->setText(text); }

QString CStoreFailedDlg::Message() const { return message_->text(); }

}  // namespace app
