#pragma once
// The worklist query dialogs: "Modality Worklist" queries the worklist node
// as it opens, lists every scheduled step it answers in a sortable list and
// hands the chosen exam to its caller on "Acquire"; "Query By Accession
// Number" starts a query for one accession number whose answer goes to the
// scan dialog.

#include <QDialog>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "acq/dicomdialogs/WorklistRow.h"
#include "acq/dicomnet/CLTDicomNet.h"
#include "acq/dicomnet/MwlItemData.h"
#include "acq/records/DateStyle.h"

class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QTreeWidget;

namespace dicomdialogs {

// Where the worklist node is ("MWL SCP AE", the dotted "MWL SCP IP",
// "MWL SCP Port") and who we are.
struct WorklistNode {
    std::string localAE;
    std::string aeTitle;
    std::string address;
    unsigned port = 0;
};

// What "Acquire" hands to the caller.
struct WorklistChoice {
    std::string patientId;
    std::string ownerLastName, ownerFirstName;
    std::string birthDate;  // YYYYMMDD, or empty
    std::string sex;
    std::string accessionNumber;
    std::string studyInstanceUid;
    std::string referringPhysician;  // display form "Last, First"
    std::string stepDescription;
    std::string procedureDescription;
    std::string breed;
    std::string patientName;  // raw, with its carets
    std::string species;
    std::string neutered;
};

class CModalityWorklist : public QDialog, public dicomnet::IWorklistList {
    Q_OBJECT
public:
    static constexpr int kColumnCount = kWorklistColumnCount;

    // The job is the view's long-lived association client (null: nothing is
    // queried and the list stays empty).
    CModalityWorklist(dicomnet::CLTDicomNet* job, WorklistNode node, QWidget* parent = nullptr);
    ~CModalityWorklist() override;

    void SetDateStyle(records::DateStyle style) { style_ = style; }
    // Starts the query with the search keys (only the modality "CR" while
    // the search area stays hidden).
    void DoMWLQuery();
    // Empties the search keys and the scheduled date ("Clear").
    void ClearSearch();
    void AddWorklistItem(const dicomkit::LDicomDS& answer) override;
    void OnAcquire();

    const WorklistChoice& Choice() const { return choice_; }
    // The item of the chosen row; null when none was chosen.
    const dicomnet::MWLITEMDATA* ChosenItem() const { return chosen_; }
    QTreeWidget* List() const { return list_; }
    int SortColumn() const { return sortColumn_; }
    bool SortAscending() const { return ascending_; }
    // The cell texts of the rows as shown.
    std::vector<std::array<std::string, kColumnCount>> RowTexts() const;
    // Sorts by a column as a header click does.
    void ClickHeader(int column);
    // The search area, hidden and disabled as the dialog is built; its
    // fields, for the tests.
    QGroupBox* SearchArea() const { return searchArea_; }
    QLineEdit* SearchLastName() const { return searchEdits_[0]; }
    QLineEdit* SearchFirstName() const { return searchEdits_[1]; }
    QLineEdit* SearchPatientId() const { return searchEdits_[2]; }
    QLineEdit* SearchAccession() const { return searchEdits_[3]; }
    QLineEdit* SearchProcedureId() const { return searchEdits_[4]; }
    QCheckBox* ScheduledDateSet() const { return dateSet_; }
    QDateEdit* ScheduledDate() const { return datePicker_; }
    // The day the scheduled-date range ends on (tests fix it).
    void SetToday(int year, int month, int day) { todayYear_ = year, todayMonth_ = month, todayDay_ = day; }

protected:
    void showEvent(QShowEvent* event) override;
    void customEvent(QEvent* event) override;

private:
    struct Row {
        std::unique_ptr<dicomnet::MWLITEMDATA> item;
        std::array<std::string, kColumnCount> cells;
    };
    class LogBox;
    QGroupBox* BuildSearchArea();
    void ShowSearchDate();
    void ReadSearchArea();
    std::string ScheduledDateKey();
    void Sort();
    void ShowRows();

    dicomnet::CLTDicomNet* job_;
    WorklistNode node_;
    records::DateStyle style_;
    QTreeWidget* list_;
    QPlainTextEdit* logBox_;
    std::unique_ptr<LogBox> log_;
    std::vector<Row> rows_;
    // The rows of the last closing, so that a chosen item outlives it.
    std::vector<Row> kept_;
    const dicomnet::MWLITEMDATA* chosen_ = nullptr;
    WorklistChoice choice_;
    int sortColumn_ = 5;
    bool ascending_ = false;
    // The search keys, from the search area (hidden, so they stay empty).
    std::string searchAccession_, searchPatientId_, searchFirstName_, searchLastName_, searchProcedureId_;
    std::string modality_ = "CR";
    // The scheduled date of the last query that had one (0: none).
    int rememberedYear_ = 0, rememberedMonth_ = 0, rememberedDay_ = 0;
    int todayYear_ = 0, todayMonth_ = 0, todayDay_ = 0;
    QGroupBox* searchArea_;
    std::array<QLineEdit*, 5> searchEdits_{};
    QCheckBox* dateSet_;
    QDateEdit* datePicker_;
};

class CQueryAccession : public QDialog {
    Q_OBJECT
public:
    // `scanDialog`: the owner told of the answer (an IWorklistResult).
    CQueryAccession(dicomnet::CLTDicomNet* job, WorklistNode node, QObject* scanDialog, QWidget* parent = nullptr);
    QLineEdit* Edit() const { return edit_; }
    const std::string& AccessionNumber() const { return accession_; }
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    dicomnet::CLTDicomNet* job_;
    WorklistNode node_;
    QObject* scanDialog_;
    QLineEdit* edit_;
    std::string accession_;
};

// Whether an accession number may be queried: not empty (else 5149) and
// without the characters a worklist key must not hold (else 5007); 0 when it
// may.
int CheckAccessionNumber(const std::string& accession);

}  // namespace dicomdialogs
