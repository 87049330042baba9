/*
 * Builds the bar with the command buttons, the thumbnail list and the patient summary, side by
 * side with etched lines between them. The constructor does all the work; the labels stay empty
 * here, and the buttons are not connected to anything. Each button carries its command id in its
 * object name, and Button uses that name to find it again.
 */
#include "acq/app/CThumbnailDlgBar.h"

#include "acq/app/CommandIcons.h"

#include "acq/appcore/GetResString.h"
#include "acq/strings/StringIds.h"
#include "acq/widgets/CButtonST.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>

namespace app {

namespace {

// Each button's icon, disabled icon and tooltip string, in bar order.
struct ButtonLook {
    int icon, disabledIcon, tip;
};
// Entry i belongs to kButtons[i], so a button that is added or moved must change at the same place
// in both arrays.
constexpr ButtonLook kLooks[] = {{166, 173, strings::id::kTipStudyList},   {167, 174, strings::id::kTipModalityWorklist},
                                 {168, 179, strings::id::kTipAcquireStudy}, {170, 177, strings::id::kTipDeleteImage},
                                 {169, 175, strings::id::kTipCloseStudy},   {172, 176, strings::id::kTipPrintToFilm},
                                 {182, 183, strings::id::kTipErasePlate}};
// Catches a different number of entries at compile time, but not a different order.
static_assert(std::size(kLooks) == std::size(CThumbnailDlgBar::kButtons));

QFrame* EtchedLine(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

}  // namespace

CThumbnailDlgBar::CThumbnailDlgBar(QWidget* parent)
    : QWidget(parent), list_(new QListWidget(this)), name_(new QLabel(this)), birthDate_(new QLabel(this)),
      patientId_(new QLabel(this)), age_(new QLabel(this)), sex_(new QLabel(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    // Must be set before the loop, as the buttons load their icons by number from this source.
    widgets::CButtonST::SetIconSource(IconResource);
    for (std::size_t i = 0; i < std::size(kButtons); ++i) {
        auto* button = new widgets::CButtonST(this);
        // Button() looks for exactly this name, so the two patterns must stay the same.
        button->setObjectName(QStringLiteral("command%1").arg(kButtons[i]));
        button->setFixedSize(40, 40);
        button->LoadButtonIcons(kLooks[i].icon);
        button->LoadDisabledIcon(kLooks[i].disabledIcon);
        button->SetTipText(QString::fromUtf8(appcore::GetResString(kLooks[i].tip)), true);
        layout->addWidget(button);
    }
    layout->addWidget(EtchedLine(this));

    list_->setObjectName(QStringLiteral("thumbnails"));
    list_->setViewMode(QListView::IconMode);
    list_->setFlow(QListView::LeftToRight);
    list_->setWrapping(false);
    list_->setResizeMode(QListView::Adjust);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setIconSize(QSize(kThumbnailSize, kThumbnailSize));
    // Icon spacing of the thumbnail size + 20, as the list always had.
    // Each item: the thumbnail and, under it, the exposure bar.
    list_->setGridSize(QSize(kThumbnailSize + 20, kThumbnailSize + 26));
    // Six pixels higher than one grid cell (size + 32 against size + 26), which leaves room for a
    // single row; wrapping is off, so more images scroll sideways. The minimum width is that of
    // five grid cells.
    list_->setFixedHeight(kThumbnailSize + 32);
    list_->setMinimumWidth(5 * (kThumbnailSize + 20));
    // The list lies on the bar's face colour, as the thumbnails always did.
    QPalette palette = list_->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    list_->setPalette(palette);
    // The only item with a stretch factor: extra width of the window goes to the thumbnails.
    layout->addWidget(list_, 1);
    layout->addWidget(EtchedLine(this));

    auto* summary = new QGridLayout;
    summary->setHorizontalSpacing(16);
    summary->addWidget(name_, 0, 0, 1, 2);
    summary->addWidget(birthDate_, 1, 0);
    summary->addWidget(age_, 1, 1);
    summary->addWidget(patientId_, 2, 0);
    summary->addWidget(sex_, 2, 1);
    for (QLabel* label : {name_, birthDate_, age_, patientId_, sex_}) label->setMinimumWidth(110);
    layout->addLayout(summary);
}

// Returns null for a command that has no button in the bar, so callers with other ids have to
// check.
widgets::CButtonST* CThumbnailDlgBar::Button(int commandId) const {
    return findChild<widgets::CButtonST*>(QStringLiteral("command%1").arg(commandId));
}

}  // namespace app
