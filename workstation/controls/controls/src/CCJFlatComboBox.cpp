/*
 * Draws a flat frame and button over Qt's combo box and completes text typed into an editable one.
 * Mouse moves and enters, on the box or its edit field, start a timer whose CheckHover compares
 * the cursor with the box and picks the look until the cursor and focus are gone. paintEvent works
 * the look out once more before DrawCombo uses it, so look_ holds what was last painted or asked
 * for. AutoComboBox adds a callback that passes the user's choice to an owner.
 */
#include "ws/controls/CCJFlatComboBox.h"

#include "Draw3d.h"
#include "ws/controls/ControlHost.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionComboBox>

namespace ws {

CCJFlatComboBox::CCJFlatComboBox(QWidget* parent, bool editable) : QComboBox(parent) {
    setMouseTracking(true);
    hoverTimer_.setInterval(kHoverInterval);
    connect(&hoverTimer_, &QTimer::timeout, this, &CCJFlatComboBox::CheckHover);
    ReadColours();
    SetEditable(editable);
}

void CCJFlatComboBox::SetEditable(bool editable) {
    setEditable(editable);
    if (!editable) return;
    // Qt's completer would compete with OnEditUpdate over the same text.
    setCompleter(nullptr);
    lineEdit()->setMouseTracking(true);
    lineEdit()->installEventFilter(this);
    // Qt keeps the edit field when the box is already editable, so a second call would connect the
    // slot twice and complete each edit twice without UniqueConnection.
    connect(lineEdit(), &QLineEdit::textEdited, this, &CCJFlatComboBox::OnEditUpdate, Qt::UniqueConnection);
}

void CCJFlatComboBox::ReadColours() {
    const detail::SystemColours system(palette());
    highlight_ = system.highlight;
    shadow_ = system.shadow;
    face_ = system.face;
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The arrow's width is measured on a sample box, so it does not depend on the size the widget
    // has at this moment. A style that reports no width gets that of a scroll bar.
    option.rect = QRect(0, 0, 100, 24);
    thumbWidth_ = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this).width();
    if (thumbWidth_ <= 0) thumbWidth_ = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

bool CCJFlatComboBox::HasFocusWithin() const { return focused_ || hasFocus() || (lineEdit() && lineEdit()->hasFocus()); }

// --- hover ---------------------------------------------------------------

void CCJFlatComboBox::StartHover() {
    hoverTimer_.start();
    // Checked at once as well, so the look does not wait for the first tick.
    CheckHover();
}

void CCJFlatComboBox::CheckHover() {
    const QRect window(mapToGlobal(QPoint(0, 0)), size());
    // The drop-down list takes the mouse while it is open, so the release
    // may never reach the box: the button counts as down only while it is.
    if (buttonDown_ && !(QApplication::mouseButtons() & Qt::LeftButton)) buttonDown_ = false;
    if (buttonDown_) {
        hoverTimer_.stop();
        if (raised_) ShowLook(Look::Pressed);
        return;
    }
    // The timer keeps running in this branch: no leave event is handled, so it is a later tick
    // that notices the cursor has gone. raised_ keeps the ticks from repainting each time.
    if (window.contains(QCursor::pos()) || HasFocusWithin()) {
        if (!raised_) {
            ShowLook(Look::Raised);
            raised_ = true;
        }
    } else {
        hoverTimer_.stop();
        if (raised_) {
            ShowLook(Look::Normal);
            raised_ = false;
        }
    }
}

void CCJFlatComboBox::ShowLook(Look look) {
    look_ = look;
    update();
}

void CCJFlatComboBox::mouseMoveEvent(QMouseEvent* event) {
    StartHover();
    QComboBox::mouseMoveEvent(event);
}

void CCJFlatComboBox::enterEvent(QEnterEvent* event) {
    StartHover();
    QComboBox::enterEvent(event);
}

void CCJFlatComboBox::mousePressEvent(QMouseEvent* event) {
    // Set before the base class handles the press, since that may open the list, which then takes
    // the mouse.
    if (event->button() == Qt::LeftButton) buttonDown_ = true;
    QComboBox::mousePressEvent(event);
}

void CCJFlatComboBox::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        buttonDown_ = false;
        update();
    }
    QComboBox::mouseReleaseEvent(event);
}

void CCJFlatComboBox::focusInEvent(QFocusEvent* event) {
    focused_ = true;
    ShowLook(Look::Raised);
    QComboBox::focusInEvent(event);
}

void CCJFlatComboBox::focusOutEvent(QFocusEvent* event) {
    focused_ = false;
    ShowLook(Look::Normal);
    QComboBox::focusOutEvent(event);
}

void CCJFlatComboBox::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) ReadColours();
    QComboBox::changeEvent(event);
}

bool CCJFlatComboBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lineEdit()) {
        if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter) StartHover();
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            deleting_ = key == Qt::Key_Backspace || key == Qt::Key_Delete;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

// --- completion ----------------------------------------------------------

void CCJFlatComboBox::OnEditUpdate(const QString& typed) {
    const bool deleting = deleting_;
    // Cleared on each update, so one deletion holds back one completion only.
    deleting_ = false;
    if (!autoComplete_ || deleting || typed.isEmpty()) return;
    QLineEdit* edit = lineEdit();
    // Read before the text is replaced below, which loses both cursor and selection.
    const int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    const int end = edit->hasSelectedText() ? edit->selectionEnd() : edit->cursorPosition();
    // The first match wins and case is ignored, so typing "am" can become "Amsterdam", with the
    // entry's own spelling.
    const int found = findText(typed, Qt::MatchStartsWith);
    if (found < 0) return;  // the text stays as typed, with its selection
    const QString entry = itemText(found);
    setCurrentIndex(found);
    // setText does not emit textEdited, so this slot is not entered again.
    edit->setText(entry);
    const int length = static_cast<int>(typed.size());
    // Typing "Am" at the end gives "Amsterdam" with the last 7 letters selected, and the next key
    // replaces them. With "Ams" and the cursor at 1, the cursor goes back to 1 and nothing is
    // selected.
    if (end < length) edit->setSelection(start, end - start);  // typing inside the text
    else edit->setSelection(length, static_cast<int>(entry.size()) - length);
}

// --- painting ------------------------------------------------------------

void CCJFlatComboBox::paintEvent(QPaintEvent* event) {
    QComboBox::paintEvent(event);
    // Only a press still being held is kept; otherwise the look follows cursor and focus as they
    // are now, whatever ShowLook asked for.
    if (!(look_ == Look::Pressed && buttonDown_)) {
        const bool inside = rect().contains(mapFromGlobal(QCursor::pos()));
        look_ = (inside || HasFocusWithin()) ? Look::Raised : Look::Normal;
    }
    QPainter painter(this);
    DrawCombo(painter, look_);
}

void CCJFlatComboBox::DrawCombo(QPainter& painter, Look look) {
    QRect r = rect();
    if (look == Look::Normal) detail::Draw3dRect(painter, r, face_, face_);
    else detail::Draw3dRect(painter, r, shadow_, highlight_);
    r.adjust(1, 1, -1, -1);
    const QColor inner = isEnabled() ? face_ : highlight_;
    detail::Draw3dRect(painter, r, inner, inner);
    // In a box 100 wide r now covers x 1 to 98, so a 20 pixel button covers 79 to 98. Two rings in
    // the face colour paint over the edge the style drew there.
    QRect button(r.right() + 1 - thumbWidth_, r.top(), thumbWidth_, r.height());
    detail::Draw3dRect(painter, button, face_, face_);
    detail::Draw3dRect(painter, button.adjusted(1, 1, -1, -1), face_, face_);
    if (!isEnabled()) return;
    // One pixel more above and below lets the button's edge cover the outer frame line.
    button.adjust(0, -1, 0, 1);
    switch (look) {
    case Look::Normal:
        detail::Draw3dRect(painter, button, highlight_, highlight_);
        detail::Draw3dRect(painter, button.adjusted(-1, 0, 0, 0), highlight_, highlight_);
        break;
    case Look::Raised:
        detail::Draw3dRect(painter, button, highlight_, shadow_);
        break;
    case Look::Pressed:
        detail::Draw3dRect(painter, button.translated(1, 1), shadow_, highlight_);
        break;
    }
}

// --- AutoComboBox --------------------------------------------------------

AutoComboBox::AutoComboBox(QWidget* parent) : CCJFlatComboBox(parent, false) {
    // activated comes only from the user's choice, even of the item already current;
    // setCurrentIndex and clear do not cause it.
    connect(this, qOverload<int>(&QComboBox::activated), this, &AutoComboBox::OnSelected);
}

bool AutoComboBox::CreateList(const QRect& rect, void* owner, int controlId, SelectionCallback callback) {
    owner_ = owner;
    id_ = controlId;
    callback_ = callback;
    setGeometry(rect);
    clear();
    show();
    return true;
}

void AutoComboBox::OnSelected(int index) {
    // The focus moves before the callback runs, so a callback that sets the focus elsewhere has
    // the last word.
    if (QWidget* main = ControlHost().MainWindow()) main->setFocus(Qt::OtherFocusReason);
    if (callback_ != nullptr) callback_(index, owner_);
}

}  // namespace ws
