/*
 * Limits a line edit to chosen character classes and lets the Up and Down keys step a number in
 * it. Keys are tested in keyPressEvent, so that a wrong one can be reported, and the validator
 * applies the same Accepts test to other input.
 */
#include "acq/widgets/CParsedEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QValidator>

namespace widgets {

namespace {

// Keeps pasted or dropped text to the same classes as typed text.
class StyleValidator final : public QValidator {
public:
    explicit StyleValidator(const CParsedEdit* edit) : QValidator(const_cast<CParsedEdit*>(edit)), edit_(edit) {}
    State validate(QString& text, int&) const override {
        for (QChar c : text)
            if (!edit_->Accepts(c)) return Invalid;
        return Acceptable;
    }

private:
    const CParsedEdit* edit_;
};

}  // namespace

CParsedEdit::CParsedEdit(QWidget* parent, int style) : QLineEdit(parent), style_(style) {
    setValidator(new StyleValidator(this));
}

void CParsedEdit::SetParseStyle(int style) { style_ = style; }

bool CParsedEdit::Accepts(QChar c) const {
    if (c.unicode() < 32) return true;  // control characters belong to every class
    int kind = kOthers;
    // Letters are ruled out first, so the next test can only mean a number.
    if (c.isLetter()) kind = kLetters;
    else if (c.isLetterOrNumber()) kind = kDigits;
    return (style_ & kind) != 0;
}

void CParsedEdit::OnBadInput() {
    bool suppressBeep = false;
    // A slot writes its reply through a pointer to this local, so it must be connected directly,
    // not queued.
    emit badInput(this, &suppressBeep);
    if (!suppressBeep) {
        ++beeps_;
        QApplication::beep();
    }
}

void CParsedEdit::Step(int delta) {
    setFocus();
    bool number = false;
    const int value = text().toInt(&number);
    const long next = static_cast<long>(value) + delta;
    // "5" steps up to 6; "0" stepped down and empty text are refused and stay as they are.
    if (!number || next < 0 || next > kMaxSpinValue) {
        OnBadInput();
    } else {
        setText(QString::number(next));
    }
    selectAll();
}

void CParsedEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        Step(event->key() == Qt::Key_Up ? 1 : -1);
        return;
    }
    const QString typed = event->text();
    // Control shortcuts go to the base class.
    if (!typed.isEmpty() && !(event->modifiers() & Qt::ControlModifier)) {
        for (QChar c : typed)
            if (!Accepts(c)) {
                OnBadInput();
                return;
            }
    }
    QLineEdit::keyPressEvent(event);
}

}  // namespace widgets
