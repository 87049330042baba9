/*
 * Fits a one-line editor over a rectangle and adjusts its width as the text changes. BeginEdit
 * stores the starting rectangle, which AutoSize measures against when called directly and through
 * textChanged. Enter hands over to the owner's EndEdit, while hiding leaves both the text and the
 * owner link in place.
 */
#include "acq/interaction/CAnnEdit.h"

#include "acq/interaction/CAnnUIText.h"

#include <QFontMetrics>
#include <QKeyEvent>

#include <algorithm>

namespace annotation {

namespace {
// Room the editor keeps to the right of the text, pixels.
constexpr int kSlack = 10;
}  // namespace

CAnnEdit::CAnnEdit(QWidget* box) : QLineEdit(box), m_pFont(QStringLiteral("Verdana"), 10) {
    setObjectName(QString::number(kControlId));
    setAlignment(Qt::AlignCenter);
    QPalette colours = palette();
    colours.setColor(QPalette::Text, m_crText);
    colours.setColor(QPalette::Base, m_crBack);
    setPalette(colours);
    setFont(m_pFont);
    setGeometry(0, 0, 100, 100);
    hide();
    connect(this, &QLineEdit::textChanged, this, [this] { AutoSize(); });
}

CAnnEdit::~CAnnEdit() {
    // The owner must not keep a pointer to a destroyed editor.
    if (m_pOwner != nullptr) m_pOwner->m_pEdit = nullptr;
}

void CAnnEdit::BeginEdit(const RECT& rect, const QString& text) {
    // Set before setText, whose textChanged signal can already run AutoSize against it.
    m_rcStart = rect;
    setFont(m_pFont);
    setText(text);
    selectAll();
    setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    AutoSize();
    show();
    raise();
    setFocus();
}

void CAnnEdit::AutoSize() {
    const QRect window = geometry();
    int right = m_rcStart.right;
    if (!text().isEmpty()) {
        const int textWidth = QFontMetrics(m_pFont).horizontalAdvance(text());
        const int frame = window.width() - contentsRect().width();
        const int parentRight = parentWidget() != nullptr ? parentWidget()->width() : window.right() + 1;
        // With left 100, text 60, frame 4 and slack 10 the edge falls at 174; a starting edge of
        // 200 would keep it at 200, and a parent 160 wide limits it to 160.
        right = std::min(std::max(window.left() + textWidth + frame + kSlack, m_rcStart.right), parentRight);
    }
    setGeometry(window.left(), window.top(), right - window.left(), window.height());
    update();
}

void CAnnEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (m_pOwner != nullptr) m_pOwner->EndEdit();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CAnnEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    hide();
}

}  // namespace annotation
