#pragma once
// An edit box that accepts only some classes of characters: digits (1),
// letters (2), other printable characters (4), or a sum of them. Control
// characters (backspace, ...) always pass. A refused character tells the
// owner (badInput) and beeps unless the owner suppresses it. Up and Down
// step a number in the box within 0..32767, as a spin button would.

#include <QLineEdit>

namespace widgets {

class CParsedEdit : public QLineEdit {
    Q_OBJECT
public:
    enum Style : int { kDigits = 1, kLetters = 2, kOthers = 4, kLettersAndDigits = 3 };
    static constexpr int kMaxSpinValue = 32767;

    explicit CParsedEdit(QWidget* parent = nullptr, int style = 0);

    void SetParseStyle(int style);
    int ParseStyle() const { return style_; }
    // Whether a character may be typed with the current style.
    bool Accepts(QChar c) const;
    // The spin button's step: +1 up, -1 down; refused outside 0..32767 or
    // when the box holds no number.
    void Step(int delta);
    int BeepCount() const { return beeps_; }

signals:
    // Set *suppressBeep to true to keep the edit from beeping.
    void badInput(widgets::CParsedEdit* edit, bool* suppressBeep);

protected:
    virtual void OnBadInput();
    void keyPressEvent(QKeyEvent* event) override;

private:
    int style_ = 0;
    int beeps_ = 0;
};

}  // namespace widgets
