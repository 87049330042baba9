#pragma once
// "Reprocess Image": the exam type (and, when the image has one, the
// shuttered area) to reprocess an image with through the controller.

#include <QDialog>

class QCheckBox;
class QComboBox;

namespace app {

class CReprocessImageDlg : public QDialog {
    Q_OBJECT
public:
    explicit CReprocessImageDlg(QWidget* parent = nullptr);

    // Before exec: the preselected exam type and whether a shuttered area may be chosen.
    void SetExamTypeName(const QString& name) { examTypeName_ = name; }
    void SetShutteredArea(bool on) { shutteredArea_ = on; }
    // After OK.
    QString ExamTypeName() const { return examTypeName_; }
    bool ShutteredArea() const { return shutteredArea_; }
    QComboBox* ExamList() const { return list_; }

    int exec() override;
    void accept() override;

private:
    void OnNewExamType();

    QCheckBox* newExamType_;
    QCheckBox* shuttered_;
    QComboBox* list_;
    QString examTypeName_;
    bool shutteredArea_ = false;
};

}  // namespace app
