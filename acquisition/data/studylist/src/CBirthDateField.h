#pragma once
// The birth-date entry the patient editor and the merge dialog share: the
// label in the user's date order, the edit, and the check when the edit
// loses the focus (a refusal is shown, the focus goes back and the faulty
// part is selected; the raw date stays as it was).

#include <QObject>

#include <string>

class QLabel;
class QLineEdit;

namespace studylist {

class CBirthDateField : public QObject {
    Q_OBJECT
public:
    // `raw` is the patient's YYYYMMDD birth date.
    CBirthDateField(const std::string& raw, QObject* parent);

    QLabel* Label() const { return label_; }
    QLineEdit* Edit() const { return edit_; }
    // The last accepted raw date (the starting one until a new entry passes).
    const std::string& Raw() const { return raw_; }
    void SetRaw(const std::string& raw);
    // Checks the text now; false (after showing why) when it is refused.
    bool Validate();
    void SetReadOnly(bool readOnly);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* label_;
    QLineEdit* edit_;
    std::string raw_;
    bool validating_ = false;
};

// The gender button of a sex ("M", "F", "O" of the string table, ignoring
// case): 0, 1, 2; -1 for anything else.
int GenderIndex(const std::string& sex);
// The string number of a gender button's sex text (strings::id::kSexMale, kSexFemale, kSexOther).
int GenderTextId(int index);

// Read-only edits look it: the window's colour instead of the edit's.
void ShowReadOnly(QLineEdit* edit, bool readOnly);

}  // namespace studylist
