/*
 * Warns which image sizes can be stitched, unless the operator has asked not to be told again.
 * ShowIfWanted reads that choice from the registry, runs the dialog modally if nothing suppresses
 * it, and stores the choice afterwards.
 */
#include "acq/widgets/CDlgStitchWarning.h"

#include "acq/appcore/CSystemConfiguration.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace widgets {

namespace {
constexpr char kHideValue[] = "HideStitchWarning";
}  // namespace

CDlgStitchWarning::CDlgStitchWarning(QWidget* parent)
    : QDialog(parent),
      doNotShow_(new QCheckBox(QStringLiteral("Check this box if you do not want to see this message again"), this)) {
    setWindowTitle(QStringLiteral("Stitch Image Warning"));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Image Stitching is available for 8x12 and 8x17 images only."), this));
    layout->addWidget(doNotShow_);
    layout->addLayout(buttons);
}

bool CDlgStitchWarning::DoNotShowAgain() const { return doNotShow_->isChecked(); }

void CDlgStitchWarning::SetDoNotShowAgain(bool on) { doNotShow_->setChecked(on); }

void CDlgStitchWarning::ShowIfWanted(QWidget* parent) {
    namespace reg = platform::registry;
    reg::Registry machine = appcore::Config().Machine();
    reg::Value value;
    // A value that is missing, unreadable or zero lets the warning appear.
    if (machine.GetValue(appcore::kTessaroKey, kHideValue, value) == reg::kSuccess && value.AsDword() != 0) return;
    CDlgStitchWarning warning(parent);
    // The tick counts only when the dialog is left with OK; closing the window or pressing Escape
    // discards it.
    if (warning.exec() == QDialog::Accepted && warning.DoNotShowAgain())
        machine.SetDword(appcore::kTessaroKey, kHideValue, 1);
}

}  // namespace widgets
