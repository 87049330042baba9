/*
 * Shows a critical message about removing a plate by hand and holds back its OK button until a
 * timer has run for a while. Showing the dialog restarts the count, Tick advances it, and
 * EnablePlatePathClear releases the button early.
 */
#include "acq/app/CRemoveIP.h"

#include "acq/appcore/GetResString.h"
#include "acq/strings/StringIds.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace app {

namespace ids = strings::id;

CRemoveIP::CRemoveIP(QWidget* parent) : QDialog(parent), ok_(new QPushButton(QStringLiteral("OK"), this)) {
    setWindowTitle(QStringLiteral("Tessaro"));
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    auto* message = new QLabel(QString::fromUtf8(appcore::GetResString(ids::kRemovePlateByHand)), this);
    ok_->setEnabled(false);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    timer_.setInterval(kTickMs);
    connect(&timer_, &QTimer::timeout, this, &CRemoveIP::Tick);
    auto* text = new QHBoxLayout;
    text->addWidget(icon);
    text->addWidget(message, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(text);
    layout->addLayout(buttons);
}

void CRemoveIP::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    seconds_ = 0;
    timer_.start();
}

void CRemoveIP::Tick() {
    // The button opens on the tick after the count is full: with a limit of 5, ticks 1 to 5 count
    // and tick 6 enables OK and ends the timer.
    if (seconds_ >= kTicksBeforeOk) {
        ok_->setEnabled(true);
        timer_.stop();
        return;
    }
    ++seconds_;
}

// The timer keeps running here; its last tick then enables a button that is enabled already.
void CRemoveIP::EnablePlatePathClear() { ok_->setEnabled(true); }

}  // namespace app
