#pragma once
// "Study List": the operator's window onto the loaded patients and their
// studies. Search by names and patient ID (wildcards) or by accession
// number, the selected patient's details and studies, and the commands View,
// Acquire, Edit Patient, Merge Study, Delete, Archive and Export. The main
// view owns one, hands it its host and shows it modally again and again;
// after it closes with View or Acquire the view reads the result code, the
// selected patient and the selected studies.

#include <QDialog>

#include <string>
#include <vector>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace records {
class CPatient;
class CStudy;
}

namespace studylist {

class IStudyListHost;

// Result codes: the button that ended the dialog or acted last.
inline constexpr int kResultView = 2014;
inline constexpr int kResultAcquire = 2022;
inline constexpr int kResultDelete = 2025;
inline constexpr int kResultArchive = 2071;
inline constexpr int kResultExport = 2247;

class CStudyListDlg : public QDialog {
    Q_OBJECT
public:
    explicit CStudyListDlg(IStudyListHost& host, QWidget* parent = nullptr);

    // Fills the lists from the host's loaded patients; called by exec().
    int exec() override;

    int ResultCode() const { return resultCode_; }
    records::CPatient* SelectedPatient() const { return selectedPatient_; }
    const std::vector<records::CStudy*>& SelectedStudies() const { return selectedStudies_; }

    // For the view and the tests: the lists as shown.
    QTreeWidget* PatientList() const { return patients_; }
    QTreeWidget* StudyList() const { return studies_; }

public slots:
    void OnSearch();
    void OnClearFilters();
    void OnView();
    void OnAcquire();
    void OnEditPatient();
    void OnMergeStudy();
    void OnDelete();
    void OnArchive();
    void OnExport();

private slots:
    void OnPatientSelectionChanged();
    void OnStudySelectionChanged();
    void OnPatientColumnClicked(int column);
    void OnStudyColumnClicked(int column);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    QGroupBox* BuildSearchBox();
    QGroupBox* BuildPatientDetails();
    // View … Merge Study; returns Close.
    QPushButton* CreateButtons();
    void ConnectControls(QPushButton* close);
    void SetColumnWidths();
    void InitDialog();
    void InsertPatient(records::CPatient* patient);
    void ShowPatient(records::CPatient* patient);
    void FillStudyList(records::CPatient* patient);
    void InsertStudy(records::CStudy* study);
    void SortPatients();
    void SortStudies();
    void UpdatePatientItem(QTreeWidgetItem* item);
    void ClearDetails();
    void SelectPatient(const records::CPatient* patient);
    records::CPatient* CurrentPatient() const;
    std::vector<records::CStudy*> CheckedStudies() const;
    bool DeleteSelectedStudies(records::CPatient* patient);
    void DeletePatientWithoutStudies(records::CPatient* patient);
    QTreeWidgetItem* PatientItem(const records::CPatient* patient) const;

    IStudyListHost& host_;
    QLineEdit* lastName_;
    QLineEdit* firstName_;
    QLineEdit* patientId_;
    QLineEdit* accession_;
    QTreeWidget* patients_;
    QTreeWidget* studies_;
    QLabel* name_;
    QLabel* id_;
    QLabel* age_;
    QLabel* dob_;
    QLabel* sex_;
    QPushButton* editPatient_;
    QPushButton* view_;
    QPushButton* acquire_;
    QPushButton* archive_;
    QPushButton* delete_;
    QPushButton* export_;
    QPushButton* merge_;

    int patientSortColumn_ = 0;
    int studySortColumn_ = 3;
    static bool patientsDescending_;
    static bool studiesDescending_;
    int resultCode_ = 0;
    records::CPatient* selectedPatient_ = nullptr;
    std::vector<records::CStudy*> selectedStudies_;
    records::CPatient* shownPatient_ = nullptr;
};

}  // namespace studylist
