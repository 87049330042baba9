/*
 * A tool bar built from a resource, whose buttons the user can rearrange and whose order is kept
 * in the registry. CreateToolBar loads the buttons, checks the marker and only then restores the
 * saved layout. The table buttons_ keeps the resource's order, commandActions_ owns no place on
 * the bar but lists the action of each command, and the widget's own action list is the current
 * layout. Edits read that list with Layout, change the copy and hand it to ApplyLayout, which
 * rebuilds the bar. Drop-down entries are found by command, so they survive such a rebuild.
 */
#include "ws/toolbar/IEToolBar.h"

#include "ws/toolbar/CustomizeToolBarDialog.h"
#include "platform/Registry.h"
#include "ws/controls/ControlHost.h"
#include "ws/toolbar/ToolBarLayout.h"

#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

namespace ws {

namespace reg = platform::registry;

namespace {

// The first `count` characters (not UTF-16 units) of `text`.
QString FirstCharacters(const QString& text, int count) {
    // A surrogate pair is taken whole, so the cut cannot split it: a pair followed by "a" with
    // count 1 gives two units.
    qsizetype units = 0;
    for (int chars = 0; units < text.size() && chars < count; ++chars)
        units += (text[units].isHighSurrogate() && units + 1 < text.size() && text[units + 1].isLowSurrogate()) ? 2 : 1;
    return text.left(units);
}

// The label follows the first line break and the tip precedes the last one: "Open a file\nOpen"
// gives the label "Open" and the tip "Open a file". Text without a line break gives neither.
QString LabelOf(const QString& text) {
    const qsizetype lineBreak = text.indexOf(u'\n');
    return lineBreak < 0 ? QString() : FirstCharacters(text.mid(lineBreak + 1), IEToolBar::kLabelLength);
}

QString TipOf(const QString& text) {
    const qsizetype lineBreak = text.lastIndexOf(u'\n');
    return lineBreak < 0 ? QString() : FirstCharacters(text.left(lineBreak), IEToolBar::kTipLength);
}

// The image of one button from the resource bitmap, without the mask colour.
QIcon PlainIcon(const QImage& bitmap, int index, int width, int height) {
    // Masked reads 32-bit pixels, hence the conversion. Image 2 at width 16 starts at x = 32.
    const QImage cell = bitmap.copy(index * width, 0, width, height).convertToFormat(QImage::Format_RGB32);
    return QIcon(QPixmap::fromImage(CAlphaImageList::Masked(cell, cell)));
}

}  // namespace

IEToolBar::IEToolBar() = default;

IEToolBar::~IEToolBar() {
    // A bar whose resource did not load has no layout worth keeping, and saving it would replace a
    // good one with an empty one.
    if (created_) SaveLayout();
}

// --- creation ------------------------------------------------------------

bool IEToolBar::CreateToolBar(QWidget* parent, int imageWidth, int imageHeight, int resourceId, bool alphaImages,
                              const std::string& key, const std::string& valueName, bool reset) {
    imageWidth_ = imageWidth;
    imageHeight_ = imageHeight;
    if (parent == nullptr || imageWidth <= 0 || imageHeight <= 0) {
        ControlHost().ShowMessage(QStringLiteral("Failed to create toolbar"));
        return false;
    }
    setParent(parent);
    if (auto* frame = qobject_cast<QMainWindow*>(parent)) frame->addToolBar(Qt::TopToolBarArea, this);
    setIconSize(QSize(imageWidth, imageHeight));
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    show();
    if (!LoadResource(resourceId, alphaImages)) {
        ControlHost().ShowMessage(QStringLiteral("Failed to load toolbar"));
        return false;
    }
    created_ = true;
    // One slot for each entry of the resource, separators included, plus the spare ones for hidden
    // buttons. The size is known only after LoadResource, and SetDropDown refuses until this is
    // done.
    dropDowns_.assign(buttons_.size() + kSpareDropDowns, DropDown{});
    adjustSize();
    // CheckMarker, RestoreLayout and the later saving all use these two, so they are set first.
    key_ = key;
    valueName_ = valueName;
    // Without the marker checked the saved layout is not trusted: the bar
    // keeps the resource's layout (and Reset still knows its buttons).
    if (!CheckMarker(reset)) return false;
    // The result is ignored on purpose of the flow: without a readable saved layout the bar keeps
    // the resource's order and creation still succeeds.
    RestoreLayout();
    return true;
}

bool IEToolBar::LoadResource(int resourceId, bool alphaImages) {
    ToolBarResource resource;
    if (!ControlHost().LoadToolBar(resourceId, resource) || resource.commands.empty()) return false;
    // A size missing from the resource falls back to the one the caller gave.
    if (resource.imageWidth <= 0) resource.imageWidth = imageWidth_;
    if (resource.imageHeight <= 0) resource.imageHeight = imageHeight_;
    const QImage bitmap = ControlHost().LoadBitmap(resourceId);
    if (bitmap.isNull()) return false;
    // Separators have no image in the bitmap and are not counted.
    const int images = static_cast<int>(std::count_if(resource.commands.begin(), resource.commands.end(),
                                                      [](int c) { return c != 0; }));
    if (alphaImages) {
        if (!images_.CreateLists(resource.imageWidth, resource.imageHeight, images) || !images_.FillFromImage(bitmap))
            return false;
    }
    imageWidth_ = resource.imageWidth;
    imageHeight_ = resource.imageHeight;
    // Comes after the image lists are filled, since the actions take their icons from them, and
    // before BuildButtonInfo, which looks the actions up on the bar.
    MakeActions(resource.commands, bitmap, alphaImages);
    BuildButtonInfo();
    return true;
}

void IEToolBar::MakeActions(const std::vector<int>& commands, const QImage& bitmap, bool alphaImages) {
    // Advances only for real buttons: commands 10, 0, 20 use image 0, none and image 1.
    int image = 0;
    for (int command : commands) {
        ButtonInfo info;
        // Zero and negative commands both become separators.
        info.command = command > 0 ? command : 0;
        if (info.IsSeparator()) {
            separators_.push_back(addSeparator());
            buttons_.push_back(info);
            continue;
        }
        const QString text = LoadText(static_cast<unsigned>(command));
        info.image = image;
        info.label = LabelOf(text);
        info.tip = TipOf(text);
        // The bar is the parent, so the action lives on when it is taken off the bar and can be
        // put back later.
        auto* action = new QAction(this);
        // Lookups and saving read the command back from this data.
        action->setData(command);
        action->setIconText(info.label);
        action->setToolTip(info.tip);
        action->setIcon(alphaImages ? images_.Icon(image) : PlainIcon(bitmap, image, imageWidth_, imageHeight_));
        connect(action, &QAction::triggered, this, [this, command] { emit commandTriggered(command); });
        addAction(action);
        commandActions_.push_back(action);
        buttons_.push_back(info);
        ++image;
    }
}

void IEToolBar::BuildButtonInfo() {
    // Records the bar as the resource made it, before a saved layout is applied. ResetButtons
    // returns to this state.
    for (ButtonInfo& info : buttons_) info.onBar = info.IsSeparator() || ButtonIndex(info.command) >= 0;
}

// The "ButtonNumber" rules: the saved layout is kept only when it was made
// by a bar of at least this many buttons, or (with the reset flag) by a bar
// that had the reset flag too.
bool IEToolBar::CheckMarker(bool reset) {
    reg::Registry hive = reg::Registry::Open(reg::Hive::CurrentUser);
    const auto count = static_cast<int>(buttons_.size());
    // A new key can hold no saved layout, so it is enough to write the marker.
    if (!hive.KeyExists(key_)) {
        return hive.CreateKey(key_) == reg::kSuccess &&
               hive.SetDword(key_, kButtonNumberValue, static_cast<std::uint32_t>(count)) == reg::kSuccess;
    }
    // Stays -1 when the marker is missing or has another type; below, that counts as no marker.
    int stored = -1;
    reg::Value value;
    const long read = hive.GetValue(key_, kButtonNumberValue, value);
    if (read == reg::kSuccess && value.type == reg::ValueType::Dword) stored = static_cast<int>(value.AsDword());
    else if (read != reg::kSuccess && read != reg::kNotFound) return false;

    const auto dropLayout = [&](int marker) {
        // A layout that is already gone is as good as deleted.
        const long deleted = valueName_.empty() ? reg::kSuccess : hive.DeleteValue(key_, valueName_);
        if (deleted != reg::kSuccess && deleted != reg::kNotFound) return false;
        return hive.SetDword(key_, kButtonNumberValue, static_cast<std::uint32_t>(marker)) == reg::kSuccess;
    };
    // With the flag the layout is dropped once. The marker then says so, and later starts with the
    // flag keep what the user has arranged since.
    if (reset) return stored == kResetMarker || dropLayout(kResetMarker);
    // A marker of 12 is good for a bar of 10 entries, and stays 12. A bar of 14 drops the layout
    // and writes 14.
    if (stored != -1 && stored != kResetMarker && stored >= count) return true;
    return dropLayout(count);
}

// --- layout --------------------------------------------------------------

std::vector<int> IEToolBar::Layout() const {
    // Built from the widget's actions each time, so there is no second copy of the order to keep
    // in step.
    std::vector<int> layout;
    for (QAction* action : actions()) layout.push_back(action->isSeparator() ? 0 : action->data().toInt());
    return layout;
}

// Finds hidden commands too, because commandActions_ keeps an action after it leaves the bar.
QAction* IEToolBar::CommandAction(int command) const {
    for (QAction* action : commandActions_)
        if (action->data().toInt() == command) return action;
    return nullptr;
}

// The index counts separators: on a bar of 10, 0, 20 the command 20 is at 2.
int IEToolBar::ButtonIndex(int command) const {
    if (command <= 0) return -1;
    const QList<QAction*> onBar = actions();
    for (qsizetype i = 0; i < onBar.size(); ++i)
        if (!onBar[i]->isSeparator() && onBar[i]->data().toInt() == command) return static_cast<int>(i);
    return -1;
}

// True only for a command this bar knows but does not show; 0 and unknown commands give false.
bool IEToolBar::IsHidden(int command) const { return CommandAction(command) != nullptr && ButtonIndex(command) < 0; }

QToolButton* IEToolBar::CommandButton(int command) const {
    if (ButtonIndex(command) < 0) return nullptr;
    return qobject_cast<QToolButton*>(widgetForAction(CommandAction(command)));
}

void IEToolBar::ApplyLayout(const std::vector<int>& layout) {
    // Only takes the actions off the bar; those of commands are kept for reuse, while separators
    // are deleted below and made anew.
    for (QAction* action : actions()) removeAction(action);
    for (QAction* separator : separators_) delete separator;
    separators_.clear();
    for (int command : layout) {
        if (command == 0) separators_.push_back(addSeparator());
        else if (QAction* action = CommandAction(command)) addAction(action);
    }
    // Actions put back on the bar get new tool buttons, which lack the arrow and the event filter
    // until this runs.
    ApplyDropDowns();
    adjustSize();
}

bool IEToolBar::SaveLayout() const {
    // A bar created without a key or value name is not saved.
    if (valueName_.empty() || key_.empty()) return false;
    return reg::Registry::Open(reg::Hive::CurrentUser).SetBinary(key_, valueName_, EncodeToolBarLayout(Layout())) ==
           reg::kSuccess;
}

bool IEToolBar::RestoreLayout() {
    if (valueName_.empty() || key_.empty()) return false;
    reg::Value value;
    if (reg::Registry::Open(reg::Hive::CurrentUser).GetValue(key_, valueName_, value) != reg::kSuccess ||
        value.type != reg::ValueType::Binary)
        return false;
    std::vector<int> saved;
    // Each failure up to here returns before the bar is touched.
    if (!DecodeToolBarLayout(value.data.data(), value.data.size(), saved)) return false;
    // The saved layout may name commands this bar lacks, and UsableLayout drops them. Known
    // commands that it does not name end up hidden.
    std::vector<int> known;
    for (const ButtonInfo& info : buttons_)
        if (!info.IsSeparator()) known.push_back(info.command);
    ApplyLayout(UsableLayout(saved, known));
    return true;
}

int IEToolBar::GetButtonCommand(int n) const {
    // Turns n into a count from 1, so kFirstButtonNumber means the first button. Separators are
    // skipped: on 10, 0, 20 the next number gives 20. A number outside the bar gives 0.
    int wanted = n - (kFirstButtonNumber - 1);
    if (wanted < 1) return 0;
    for (QAction* action : actions())
        if (!action->isSeparator() && --wanted == 0) return action->data().toInt();
    return 0;
}

int IEToolBar::CountButtons() const {
    const QList<QAction*> onBar = actions();
    return static_cast<int>(std::count_if(onBar.begin(), onBar.end(), [](QAction* a) { return !a->isSeparator(); }));
}

// --- drop-downs ----------------------------------------------------------

const IEToolBar::DropDown* IEToolBar::FindDropDown(int command) const {
    // Command 0 marks a free slot, so it is not accepted as a match.
    for (const DropDown& entry : dropDowns_)
        if (entry.command == command && command != 0) return &entry;
    return nullptr;
}

int IEToolBar::FreeDropDown(int from) const {
    for (std::size_t i = static_cast<std::size_t>(std::max(from, 0)); i < dropDowns_.size(); ++i)
        if (dropDowns_[i].command == 0) return static_cast<int>(i);
    return -1;
}

bool IEToolBar::SetDropDown(int command, int menuId, int innerCommand) {
    // The slots are empty until CreateToolBar has loaded the resource.
    if (command <= 0 || dropDowns_.empty()) return false;
    int slot = -1;
    if (const DropDown* existing = FindDropDown(command)) {
        // The entry lies inside dropDowns_, so its distance from the start is its slot. A second
        // call for a command replaces its entry.
        slot = static_cast<int>(existing - dropDowns_.data());
    } else if (const int index = ButtonIndex(command); index >= 0) {
        // At the button's index, unless an earlier layout left another command there.
        slot = (static_cast<std::size_t>(index) < dropDowns_.size() && dropDowns_[index].command == 0) ? index
                                                                                                     : FreeDropDown(0);
    } else if (IsHidden(command)) {
        // A hidden button has no index, so it takes a spare slot: with 5 entries in the resource
        // the search starts at slot 5.
        slot = FreeDropDown(static_cast<int>(dropDowns_.size()) - kSpareDropDowns);
    }
    // Reached with -1 for a command the bar does not know, or when no slot is free.
    if (slot < 0) return false;
    dropDowns_[static_cast<std::size_t>(slot)] = DropDown{menuId, innerCommand, command};
    ApplyDropDowns();
    adjustSize();
    return true;
}

void IEToolBar::ApplyDropDowns() {
    for (QAction* action : commandActions_) {
        auto* button = qobject_cast<QToolButton*>(widgetForAction(action));
        // Hidden commands have no widget; ApplyLayout calls this again when they return to the
        // bar.
        if (button == nullptr) continue;
        const bool dropDown = FindDropDown(action->data().toInt()) != nullptr;
        const QToolButton::ToolButtonPopupMode mode = dropDown ? QToolButton::MenuButtonPopup : QToolButton::DelayedPopup;
        if (button->popupMode() != mode) {
            button->setPopupMode(mode);
            // The button keeps the size it had without the arrow (Qt caches it)
            // until its style changes; a change back and forth makes room.
            button->setToolButtonStyle(Qt::ToolButtonIconOnly);
            button->setToolButtonStyle(toolButtonStyle());
        }
        // Takes the filter off buttons that no longer have a drop-down; the others get it back at
        // once.
        button->removeEventFilter(this);
        if (dropDown) button->installEventFilter(this);
    }
    // Makes the layout measure the buttons again, as the arrow changes their width.
    if (layout() != nullptr) layout()->invalidate();
}

bool IEToolBar::eventFilter(QObject* watched, QEvent* event) {
    auto* button = qobject_cast<QToolButton*>(watched);
    if (button != nullptr && event->type() == QEvent::MouseButtonPress &&
        button->popupMode() == QToolButton::MenuButtonPopup) {
        const auto* press = static_cast<QMouseEvent*>(event);
        // The arrow is the strip at the right edge: on a button 40 wide with an indicator of 12,
        // presses from x = 28 on count.
        const int arrow = button->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, button);
        if (press->button() == Qt::LeftButton && press->position().x() >= button->width() - arrow) {
            const QAction* action = button->defaultAction();
            emit dropDownArrowPressed(action != nullptr ? action->data().toInt() : 0);
            // Consumes the press, so the button neither goes down nor triggers its command.
            // Opening a menu is left to the receiver of the signal.
            return true;
        }
    }
    return QToolBar::eventFilter(watched, event);
}

namespace {

// Looks only at the direct entries; those that open a submenu are left to SubmenuHolding.
bool HoldsCommand(const QMenu& menu, int command) {
    for (const QAction* action : menu.actions())
        if (action->menu() == nullptr && !action->isSeparator() && action->data().toInt() == command) return true;
    return false;
}

// Depth first through the submenus of `menu`.
QMenu* SubmenuHolding(const QMenu& menu, int command) {
    // The entries of the outermost menu itself are not compared, only those inside its submenus.
    for (const QAction* action : menu.actions()) {
        QMenu* sub = action->menu();
        if (sub == nullptr) continue;
        if (HoldsCommand(*sub, command)) return sub;
        if (QMenu* deeper = SubmenuHolding(*sub, command)) return deeper;
    }
    return nullptr;
}

}  // namespace

bool IEToolBar::TrackDropDownMenu(int command, const CommandSink& owner) {
    QToolButton* button = CommandButton(command);
    if (button == nullptr) return false;
    const DropDown* entry = FindDropDown(command);
    // No drop-down, or one without a menu, counts as handled: true with nothing shown.
    if (entry == nullptr || entry->menu == 0) return true;
    // Has to live until the chosen entry has been read below, as the submenu hangs from it.
    const std::unique_ptr<QMenu> menu = ControlHost().LoadMenu(entry->menu);
    if (menu == nullptr) return false;
    QMenu* sub = SubmenuHolding(*menu, entry->inner);
    if (sub == nullptr) return false;
    // Opens one pixel below the button and waits; the result is null when the user dismisses the
    // menu.
    const QAction* chosen = sub->exec(button->mapToGlobal(button->rect().bottomLeft() + QPoint(0, 1)));
    if (chosen != nullptr && owner) owner(chosen->data().toInt());
    return true;
}

// --- customisation -------------------------------------------------------

bool IEToolBar::Customize() {
    if (!created_) return false;
    CustomizeToolBarDialog dialog(*this, parentWidget());
    dialog.exec();
    return true;
}

// The index follows the resource's order, not the bar's. False past the end is what stops the
// dialog's loops.
bool IEToolBar::GetButtonInfo(int index, ButtonInfo& info) const {
    if (index < 0 || static_cast<std::size_t>(index) >= buttons_.size()) return false;
    info = buttons_[static_cast<std::size_t>(index)];
    return true;
}

bool IEToolBar::QueryInsert(int) const { return true; }

bool IEToolBar::QueryDelete(int barIndex) const {
    const QList<QAction*> onBar = actions();
    if (barIndex < 0 || barIndex >= onBar.size()) return false;
    const QAction* action = onBar[barIndex];
    return action->isSeparator() || action->isVisible();
}

// The dialog calls this as it closes, so a whole round of edits is written once.
void IEToolBar::EndAdjust() { SaveLayout(); }

bool IEToolBar::ResetButtons() {
    // Separators are marked onBar as well, so the resource's order comes back with its gaps.
    std::vector<int> layout;
    for (const ButtonInfo& info : buttons_)
        if (info.onBar) layout.push_back(info.command);
    ApplyLayout(layout);
    return true;
}

void IEToolBar::ToolBarChange() {
    ApplyDropDowns();
    adjustSize();
}

bool IEToolBar::InsertButton(int barIndex, int command) {
    // Only a hidden command may be inserted, which keeps each command on the bar at most once.
    // Separators are exempt.
    if (!QueryInsert(barIndex) || (command != 0 && !IsHidden(command))) return false;
    std::vector<int> layout = Layout();
    // An index past the end appends.
    const auto at = static_cast<std::size_t>(std::clamp(barIndex, 0, static_cast<int>(layout.size())));
    layout.insert(layout.begin() + static_cast<std::ptrdiff_t>(at), command);
    ApplyLayout(layout);
    ToolBarChange();
    return true;
}

bool IEToolBar::DeleteButton(int barIndex) {
    // Also checks the range, so the erase below gets a valid position.
    if (!QueryDelete(barIndex)) return false;
    std::vector<int> layout = Layout();
    layout.erase(layout.begin() + barIndex);
    ApplyLayout(layout);
    ToolBarChange();
    return true;
}

bool IEToolBar::MoveButton(int from, int to) {
    std::vector<int> layout = Layout();
    const int size = static_cast<int>(layout.size());
    if (from < 0 || from >= size || to < 0 || to >= size || from == to) return false;
    const int command = layout[static_cast<std::size_t>(from)];
    layout.erase(layout.begin() + from);
    // The target is the index after the removal: moving 0 to 2 in 10, 20, 30 gives 20, 30, 10.
    layout.insert(layout.begin() + to, command);
    ApplyLayout(layout);
    ToolBarChange();
    return true;
}

}  // namespace ws
