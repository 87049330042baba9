/*
 * Draws a row of two paging buttons above a list that holds one "name page/count" entry for each
 * level on show, or a "NO DATA" label when none is. A level is shown exactly when its position is
 * 0 or more, and the shown positions run without gaps in level order, so a position is also a row
 * of the list. A button reads the selected level's numbers through AnswerQuery and reports back
 * through TakeChange, which updates the level and passes pages to the callback. Images and size
 * must be set before Create, which is where Layout reads them.
 */
#include "ws/paging/CoolDialog.h"

#include "ws/controls/AutoButton.h"
#include "ws/controls/CCJFlatComboBox.h"

#include <QKeyEvent>
#include <QLabel>

namespace ws {

namespace {
// The index is the level number, from 0 for images to 4 for patients; `given` in SetLabels must
// keep the same order.
constexpr const char* kDefaultNames[CoolDialog::kLevels] = {"Img", "Page", "Ser", "Std", "Pat"};
}

CoolDialog::CoolDialog(QWidget* parent) : QWidget(parent) {
    for (int i = 0; i < kLevels; ++i) levels_[static_cast<std::size_t>(i)].name = QString::fromLatin1(kDefaultNames[i]);
}

void CoolDialog::SetPrevButtonImages(int activeIcon, int normalIcon) {
    previousIcons_[0] = activeIcon;
    previousIcons_[1] = normalIcon;
}

void CoolDialog::SetNextButtonImages(int activeIcon, int normalIcon) {
    nextIcons_[0] = activeIcon;
    nextIcons_[1] = normalIcon;
}

// Height comes first. The values are just stored here, so a call after Create moves nothing.
void CoolDialog::SetSize(int height, int width) {
    height_ = height;
    width_ = width;
}

// An empty name brings back the level's default, so a caller can rename some levels and leave the
// others alone.
void CoolDialog::SetLabels(const QString& patient, const QString& study, const QString& series, const QString& page,
                           const QString& image) {
    const QString* given[kLevels] = {&image, &page, &series, &study, &patient};
    for (int i = 0; i < kLevels; ++i)
        levels_[static_cast<std::size_t>(i)].name = given[i]->isEmpty() ? QString::fromLatin1(kDefaultNames[i]) : *given[i];
    // Before Create there is no list to refill; the names are kept and show up when Create fills
    // it.
    if (list_ != nullptr && ShownCount() > 0) FillList();
}

// --- creation ------------------------------------------------------------

bool CoolDialog::Create(QWidget* parent) {
    // The list doubles as the mark that Create has run, so a second call changes nothing.
    if (list_ != nullptr) return false;
    setParent(parent);
    setFocusPolicy(Qt::NoFocus);
    previous_ = new AutoButton(this);
    next_ = new AutoButton(this);
    list_ = new AutoComboBox(this);
    list_->setMaxVisibleItems(kLevels);
    label_ = new QLabel(kNoData, this);
    label_->setAlignment(Qt::AlignCenter);
    Layout();
    // ShowItem refuses a level whose count is below 1, so the counts must be set before the loops
    // below. Showing in rising order puts level i at position i.
    for (Level& level : levels_) {
        level.count = 1;
        level.page = 1;
    }
    for (int i = 0; i < kLevels; ++i) ShowItem(i);
    for (int i = 0; i < kLevels; ++i) HideItem(i);
    for (int i = 0; i < kLevels; ++i)
        if (levels_[static_cast<std::size_t>(i)].count >= 1) ShowItem(i);
    show();
    return true;
}

// The buttons share the top 3/7 of the row; the list (or "NO DATA") sits below.
void CoolDialog::Layout() {
    // Integer arithmetic: a height of 56 gives b = 24, so the buttons end at y = 30 and the list
    // starts at y = 32.
    const int w = width_, h = height_, b = 3 * h / 7;
    setGeometry(0, 0, w, h);
    // Both buttons share the same two static handlers, which get this object back as their owner
    // pointer.
    previous_->CreateButton(QRect(QPoint(1, 1), QPoint(w / 2 - 2, b + 6)), -1, this, &CoolDialog::AnswerQuery,
                            &CoolDialog::TakeChange, kPreviousId, previousIcons_[0], previousIcons_[1], 0);
    next_->CreateButton(QRect(QPoint(w / 2 + 1, 1), QPoint(w - 2, b + 6)), +1, this, &CoolDialog::AnswerQuery,
                        &CoolDialog::TakeChange, kNextId, nextIcons_[0], nextIcons_[1], 0);
    label_->setGeometry(QRect(QPoint(1, b + 8), QPoint(w - 2, h + 7)));
    // The list takes its height from its own size hint, so `h` does not limit it.
    list_->CreateList(QRect(1, b + 8, w - 2, list_->sizeHint().height()), this, kListId, &CoolDialog::TakeSelection);
}

// --- levels --------------------------------------------------------------

int CoolDialog::Page(int level) const { return Valid(level) ? levels_[static_cast<std::size_t>(level)].page : 0; }
int CoolDialog::Count(int level) const { return Valid(level) ? levels_[static_cast<std::size_t>(level)].count : 0; }
int CoolDialog::Position(int level) const {
    return Valid(level) ? levels_[static_cast<std::size_t>(level)].position : -1;
}
QString CoolDialog::Name(int level) const { return Valid(level) ? levels_[static_cast<std::size_t>(level)].name : QString(); }

// Turns a row of the list back into a level, or -1 when no level sits there.
int CoolDialog::LevelAt(int position) const {
    // Hidden levels have position -1, so without this test an empty selection of -1 would match
    // the first hidden level.
    if (position < 0) return -1;
    for (int i = 0; i < kLevels; ++i)
        if (levels_[static_cast<std::size_t>(i)].position == position) return i;
    return -1;
}

int CoolDialog::ShownCount() const {
    int shown = 0;
    for (const Level& level : levels_) shown += level.position >= 0 ? 1 : 0;
    return shown;
}

// A page of 0 or less hides the level and leaves its count alone. The page is not checked against
// the count.
void CoolDialog::SetItem(int level, int page, int count) {
    if (!Valid(level)) return;
    Level& item = levels_[static_cast<std::size_t>(level)];
    if (page <= 0) {
        item.page = 0;
        HideItem(level);
        return;
    }
    item.page = page;
    // A count of 0 or less means "keep the old one": page 2 with count 0 on a level at 1/1 gives
    // 2/1.
    if (count > 0) item.count = count;
    ShowItem(level);
}

// A new count starts again at page 1. Zero or less is stored as 0, and ShowItem then refuses the
// level until it gets a count again.
void CoolDialog::SetItemCount(int level, int count) {
    if (!Valid(level)) return;
    Level& item = levels_[static_cast<std::size_t>(level)];
    if (count <= 0) {
        item.count = 0;
        HideItem(level);
        return;
    }
    item.count = count;
    item.page = 1;
    ShowItem(level);
}

// Gives a hidden level the position equal to the number of shown levels before it and moves the
// later ones down a row. With levels 0 and 2 at positions 0 and 1, showing level 1 finds one
// before it, moves level 2 to 2 and takes 1.
void CoolDialog::ShowItem(int level) {
    if (!Valid(level)) return;
    Level& item = levels_[static_cast<std::size_t>(level)];
    if (item.count < 1) return;
    if (item.position < 0) {
        int before = 0;
        for (int i = 0; i < level; ++i) before += levels_[static_cast<std::size_t>(i)].position >= 0 ? 1 : 0;
        for (int i = level + 1; i < kLevels; ++i)
            if (levels_[static_cast<std::size_t>(i)].position >= 0) ++levels_[static_cast<std::size_t>(i)].position;
        item.position = before;
    }
    // Also needed for a level that is already shown, since SetItem and SetItemCount rely on it to
    // get new numbers into the list.
    UpdateVisibility();
}

// Closes the gap the level leaves by moving the later ones up a row. Page and count stay, so
// ShowItem can bring the level back as it was.
void CoolDialog::HideItem(int level) {
    if (!Valid(level)) return;
    Level& item = levels_[static_cast<std::size_t>(level)];
    if (item.position >= 0) {
        item.position = -1;
        for (int i = level + 1; i < kLevels; ++i)
            if (levels_[static_cast<std::size_t>(i)].position >= 0) --levels_[static_cast<std::size_t>(i)].position;
    }
    UpdateVisibility();
}

void CoolDialog::UpdateVisibility() {
    // Without widgets, before Create, just the levels' data changes.
    if (list_ == nullptr) return;
    const bool any = ShownCount() > 0;
    if (any) FillList();
    list_->setEnabled(any);
    list_->setVisible(any);
    label_->setVisible(!any);
    label_->setEnabled(!any);
}

void CoolDialog::FillList() {
    list_->clear();
    // Positions rise with the level number, so each insertion lands at the current end of the
    // list.
    for (const Level& level : levels_)
        if (level.position >= 0)
            list_->insertItem(level.position, level.name + QStringLiteral(" %1/%2").arg(level.page).arg(level.count));
    // Clearing loses the list's selection, so it is put back by row, not by level: after a level
    // above it is hidden, the same row may stand for another level. A row past the end selects
    // nothing.
    list_->setCurrentIndex(selection_ < list_->count() ? selection_ : -1);
}

// --- buttons and list ----------------------------------------------------

int CoolDialog::AnswerQuery(int kind, void* owner) {
    auto* self = static_cast<CoolDialog*>(owner);
    // The row is remembered here so that TakeChange works on the level whose numbers were handed
    // out.
    self->selection_ = self->list_->currentIndex();
    const int level = self->LevelAt(self->selection_);
    if (level < 0) return 0;
    const Level& item = self->levels_[static_cast<std::size_t>(level)];
    return kind == AutoButton::kValueKind ? item.page : item.count;
}

// The value kind carries a new page, which is stored and shown. The other kind hands the page to
// the callback, which may answer with a new count.
void CoolDialog::TakeChange(int kind, int value, void* owner) {
    auto* self = static_cast<CoolDialog*>(owner);
    const int level = self->LevelAt(self->selection_);
    if (level < 0) return;
    Level& item = self->levels_[static_cast<std::size_t>(level)];
    if (kind == AutoButton::kValueKind) {
        item.page = value;
        self->FillList();
        return;
    }
    if (self->callback_ == nullptr) return;
    // Starting at 0 means a callback that writes nothing leaves the count as it was.
    int count = 0;
    self->callback_(level, value, &count);
    if (count > 0) {
        item.count = count;
        self->FillList();
    }
}

void CoolDialog::TakeSelection(int selection, void* owner) { static_cast<CoolDialog*>(owner)->selection_ = selection; }

// An accepted key event is not passed on to the parent widget, so keys pressed on the row stop
// here.
void CoolDialog::keyPressEvent(QKeyEvent* event) { event->accept(); }

}  // namespace ws
