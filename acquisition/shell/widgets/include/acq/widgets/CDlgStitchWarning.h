#pragma once
// "Stitch Image Warning": stitching is available for 8x12 and 8x17 plates
// only, with a box to stop showing it. ShowIfWanted shows it unless HKLM
// "SOFTWARE\Norvik\Tessaro" "HideStitchWarning" is set, and sets that value
// when the operator ticks the box.

#include <QDialog>

class QCheckBox;

namespace widgets {

class CDlgStitchWarning : public QDialog {
    Q_OBJECT
public:
    explicit CDlgStitchWarning(QWidget* parent = nullptr);
    bool DoNotShowAgain() const;
    void SetDoNotShowAgain(bool on);

    static void ShowIfWanted(QWidget* parent);

private:
    QCheckBox* doNotShow_;
};

}  // namespace widgets
