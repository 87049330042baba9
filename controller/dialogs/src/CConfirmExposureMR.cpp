/*
 * Asks the operator to confirm an unusual average exposure. Both buttons only end the dialog, so
 * the answer reaches the caller as the result of exec().
 */
#include "dialogs/CConfirmExposureMR.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ksdialogs {

CConfirmExposureMR::CConfirmExposureMR(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Confirm Average Exposure"));
    auto* text = new QLabel(tr("Average exposure typically ranges from 0.5 to 1.5 mR.  Please click Confirm to "
                               "confirm your entry or Cancel to enter another value."),
                            this);
    text->setWordWrap(true);
    auto* confirm = new QPushButton(tr("Confirm"), this);
    confirm->setObjectName(kConfirmButton);
    // QDialog makes its push buttons auto-default. With that off here, Enter goes to the default
    // button Cancel even while Confirm has the focus, so a habitual Enter cannot confirm an
    // unusual value.
    confirm->setAutoDefault(false);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(kCancelButton);
    cancel->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(confirm);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addLayout(buttons);

    connect(confirm, &QPushButton::clicked, this, &CConfirmExposureMR::accept);
    connect(cancel, &QPushButton::clicked, this, &CConfirmExposureMR::reject);
    cancel->setFocus();
}

}  // namespace ksdialogs
