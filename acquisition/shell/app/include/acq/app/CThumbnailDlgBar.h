#pragma once
// The bar under the menu: the seven buttons of the daily work, the
// thumbnail list of the loaded images (48 × 48, icon view, one selection)
// and the patient summary (name, date of birth, patient ID, age, sex). The
// buttons carry the view's commands: the frame wires them to its actions.
// Each button is a flat icon button with its own disabled icon and a tip
// from the language strings.

#include <QWidget>

class QLabel;
class QListWidget;

namespace widgets {
class CButtonST;
}

namespace app {

class CThumbnailDlgBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kThumbnailSize = 48;
    // The button commands, in bar order.
    static constexpr int kButtons[] = {32789, 32830, 32815, 32816, 32814, 32853, 32868};

    explicit CThumbnailDlgBar(QWidget* parent = nullptr);

    QListWidget* ThumbnailList() const { return list_; }
    widgets::CButtonST* Button(int commandId) const;
    QLabel* NameText() const { return name_; }
    QLabel* BirthDateText() const { return birthDate_; }
    QLabel* PatientIdText() const { return patientId_; }
    QLabel* AgeText() const { return age_; }
    QLabel* SexText() const { return sex_; }

private:
    QListWidget* list_;
    QLabel* name_;
    QLabel* birthDate_;
    QLabel* patientId_;
    QLabel* age_;
    QLabel* sex_;
};

}  // namespace app
