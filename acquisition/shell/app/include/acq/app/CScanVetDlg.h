#pragma once
// "Acquire Study": the patient, owner and exam of an acquisition. The
// operator types (or the view pre-fills) the patient and owner, the exam is
// chosen from the controller's exam types through the species, body part
// and view lists, the exam type list or a favourite; OK ("Start
// Acquisition") checks every field and records in the scan-info map which
// exam waits for the next plate.
//
// Exam type names have the form species "_" body part "_" view. Matching a
// composed or configured name against the lists takes an equal item first
// (without regard to case), a prefix only as a fallback.

#include "acq/appcore/CSystemConfiguration.h"
#include "acq/dicomnet/MwlItemData.h"

#include <QDialog>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;

namespace records {
class CPatient;
}
namespace dicomnet {
class CLTDicomNet;
}

namespace app {

// One plate waiting for (or done with) its exam.
struct ScanInfo {
    std::string plate;     // the map key at first; the scan's event text while it runs
    std::string examType;
    int overrideRule = 0;
    int state = 0;         // 0 waiting, 1 scanning, 2 scanned
    int resolution = 0;
    int combination = 0;
};

// The exam types as species → body parts → views.
struct ExamTree {
    struct BodyPart {
        std::string name;
        std::vector<std::string> views;
    };
    struct Species {
        std::string name;
        std::vector<BodyPart> bodyParts;
    };
    std::vector<Species> species;

    static ExamTree Build(const std::vector<std::string>& examTypes);
};

// Completed years and months between a birth date and a day; 0 and 0 when
// the birth lies after it.
struct Age {
    int years = 0;
    int months = 0;
};
Age AgeBetween(int birthYear, int birthMonth, int birthDay, int year, int month, int day);

class CScanVetDlg : public QDialog, public dicomnet::IWorklistResult {
    Q_OBJECT
public:
    // The plate key of the dialog's own entries (the reader's model code).
    static const std::string kDefaultKey;
    static constexpr int kOriginTyped = 0, kOriginAccession = 1, kOriginWorklist = 2;

    explicit CScanVetDlg(QWidget* parent = nullptr);
    ~CScanVetDlg() override;

    // Builds the exam lists from the controller's exam types (after it is initialised).
    void BuildSpeciesTree(const std::vector<std::string>& examTypes);
    // How OK finds an already loaded patient with the typed ID.
    void SetPatientLookup(std::function<const records::CPatient*(const std::string& patientId)> lookup) {
        findPatient_ = std::move(lookup);
    }

    // The view's long-lived association client, for the query Enter in the
    // accession number starts (null: no query).
    void SetDicomNet(dicomnet::CLTDicomNet* net) { net_ = net; }
    // Enter in the accession number: asks the worklist node for the exam.
    void StartWorklistQuery();
    // The query's end: the answer whose accession number matched (null for
    // none), or the string id of why the node could not be asked.
    void OnMWLQueryResult(const dicomkit::LDicomDS* match, int stringId) override;
    // The worklist item the exam was taken from; null when it was typed.
    const dicomnet::MWLITEMDATA* WorklistItem() const { return itemBound_ ? &worklistItem_ : nullptr; }
    bool WorklistMatched() const { return worklistMatched_; }

    // -- Set by the view before each showing --------------------------------
    void SetOrigin(int origin) { origin_ = origin; }
    void SetNewExam(bool on) { newExam_ = on; }
    void SetNewPatient(bool on) { newPatient_ = on; }
    void SetPatientID(const std::string& v) { patientId_ = v; }
    void SetPatientName(const std::string& v) { patientName_ = v; }
    void SetOwnerLastName(const std::string& v) { ownerLastName_ = v; }
    void SetOwnerFirstName(const std::string& v) { ownerFirstName_ = v; }
    void SetBirthDate(const std::string& raw) { dicomBirthDate_ = raw; }
    void SetBreed(const std::string& v) { breed_ = v; }
    void SetAccessionNumber(const std::string& v) { accessionNumber_ = v; }
    // The worklist's species description ((0010,2201)).
    void SetSpecies(const std::string& v) { speciesDescription_ = v; }
    // Binds a worklist item (the view's exam from "Modality Worklist", the
    // item its step is reported for): with origin 1 or 2 its patient and
    // exam fields are then locked.
    void SetWorklistItem(const dicomnet::MWLITEMDATA& item) {
        worklistItem_ = item;
        itemBound_ = true;
        worklistMatched_ = true;
    }
    void SetSex(const std::string& text);
    void SetNeuter(const std::string& text);
    void SetStudyInstanceUID(const std::string& v) { studyInstanceUid_ = v; }
    void SetReferringPhysician(const std::string& v) { referringVet_ = v; }
    void SetStudyDescription(const std::string& v) { studyDescription_ = v; }
    void ClearFields();

    // -- Read by the view after OK ---------------------------------------
    std::string PatientID() const { return patientId_; }
    std::string PatientName() const { return patientName_; }
    std::string OwnerLastName() const { return ownerLastName_; }
    std::string OwnerFirstName() const { return ownerFirstName_; }
    std::string DicomBirthDate() const { return dicomBirthDate_; }
    std::string SexText() const { return sexText_; }
    std::string NeuterText() const { return neuterText_; }
    std::string Breed() const { return breed_; }
    std::string Species() const { return speciesDescription_; }
    std::string StudyID() const { return studyId_; }
    std::string StudyInstanceUID() const { return studyInstanceUid_; }
    std::string AccessionNumber() const { return accessionNumber_; }
    std::string StudyDescription() const { return studyDescription_; }
    std::string ReferringPhysician() const { return referringVet_; }
    std::string ExamTypeName() const { return examTypeName_; }
    std::string Kilovoltage() const { return kilovoltage_; }
    std::string Exposure() const { return exposure_; }
    int LaserPower() const { return laserPower_; }
    int Stitch() const { return stitch_; }
    int ResolutionIndex() const { return resolutionIndex_; }
    int GetResolutionDpi() const;
    bool NewExam() const { return newExam_; }

    // -- The scan-info map -------------------------------------------------
    void AddScanInfo(const std::string& key, std::unique_ptr<ScanInfo> info);
    ScanInfo* FindScanInfo(const std::string& key) const;
    int GetPendingPlates() const;
    void ResetScanningEntries();
    void ClearScanInfo();
    const std::map<std::string, std::unique_ptr<ScanInfo>>& ScanInfos() const { return scanInfos_; }

    // -- Checks (public for the tests) --------------------------------------
    // The birth date edit's check (messages, selection, corrected text).
    bool ValidateBirthDate();
    bool ValidateFields();
    void ShowAge();
    // Tests set the day the age and the birth-date check count from.
    void SetToday(int year, int month, int day);
    int LaserPowerForExam(const std::string& name) const;
    void SelectTreeFromExam(const std::string& name);
    // Species, body part, view and exam type from the worklist's species
    // description; nothing changes when no species matches it.
    void SelectFromSpeciesDescription();
    void PressFavorite(int index);

    // Controls, for the view's tests and the screenshots.
    QLineEdit* PatientIdEdit() const { return patientIdEdit_; }
    QLineEdit* PatientNameEdit() const { return patientNameEdit_; }
    QLineEdit* OwnerLastNameEdit() const { return ownerLastEdit_; }
    QLineEdit* OwnerFirstNameEdit() const { return ownerFirstEdit_; }
    QLineEdit* BirthDateEdit() const { return birthDateEdit_; }
    QLineEdit* AccessionEdit() const { return accessionEdit_; }
    QLineEdit* KilovoltageEdit() const { return kvEdit_; }
    QLineEdit* ExposureEdit() const { return masEdit_; }
    QLabel* AgeYears() const { return ageYears_; }
    QLabel* AgeMonths() const { return ageMonths_; }
    QComboBox* ExamCombo() const { return examCombo_; }
    QComboBox* ResolutionCombo() const { return resolutionCombo_; }
    QListWidget* SpeciesList() const { return speciesList_; }
    QListWidget* BodyPartList() const { return bodyPartList_; }
    QListWidget* ViewList() const { return viewList_; }
    QPushButton* FavoriteButton(int index) const { return favorites_[static_cast<std::size_t>(index)]; }
    QLabel* NoFavoritesText() const { return noFavorites_; }

    int exec() override;
    void accept() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void customEvent(QEvent* event) override;

private:
    void BuildControls();
    void CreateEntryFields();
    void CreateListsAndLabels();
    QGroupBox* BuildPatientGroup();
    QGroupBox* BuildExamGroup();
    QGroupBox* BuildImageSettingsGroup();
    QGroupBox* BuildFavoritesGroup();
    void ConnectControls(QPushButton* start, QPushButton* close);
    void InitDialog();
    void LoadFromControls();
    void ShowInControls();
    void FillSpeciesLists();
    void ShowNoExamInLists();
    void FillBodyParts();
    void FillViews();
    void OnSpeciesChanged();
    void OnBodyPartChanged();
    void ComposeExam();
    void OnExamComboChanged();
    void OnStitchToggled(bool on);
    void OnReset();
    void NextStudyId();
    void LoadRecentLists();
    void SaveRecent(const char* key, std::vector<std::string>& list, const std::string& text);
    bool CheckPatientId();
    bool Refuse(int messageId, QLineEdit* focus);
    void Today(int& year, int& month, int& day) const;

    // Entry values (the controls' data).
    std::string patientId_, patientName_, ownerLastName_, ownerFirstName_, birthDateText_, breed_;
    std::string accessionNumber_, studyDescription_, referringVet_, radiologist_, kilovoltage_, exposure_;
    int sexIndex_ = 0, neuterIndex_ = -1, examTypeIndex_ = 0, resolutionIndex_ = 0, combinationIndex_ = 0;
    int stitch_ = 0;
    // Other values.
    std::string dicomBirthDate_, studyId_, studyInstanceUid_, examTypeName_, sexText_, speciesDescription_,
        neuterText_;
    int laserPower_ = 100;
    int origin_ = kOriginTyped;
    bool newExam_ = false, newPatient_ = false;
    std::vector<std::string> recentVets_, recentRadiologists_;
    std::map<std::string, std::unique_ptr<ScanInfo>> scanInfos_;
    int rekeyCounter_ = 0;
    ExamTree tree_;
    std::function<const records::CPatient*(const std::string&)> findPatient_;
    int todayYear_ = 0, todayMonth_ = 0, todayDay_ = 0;

    // Controls.
    QLineEdit *patientIdEdit_, *patientNameEdit_, *birthDateEdit_, *ownerFirstEdit_, *ownerLastEdit_;
    QLineEdit *accessionEdit_, *descriptionEdit_, *breedEdit_, *kvEdit_, *masEdit_;
    QComboBox *sexCombo_, *neuterCombo_, *vetCombo_, *radiologistCombo_, *examCombo_, *resolutionCombo_;
    QCheckBox* stitchCheck_;
    QLabel *birthDateLabel_, *ageYears_, *ageMonths_, *noFavorites_;
    QListWidget *speciesList_, *bodyPartList_, *viewList_;
    QTreeWidget* plateList_;
    std::vector<QPushButton*> favorites_;
    QPushButton* resetButton_;
    bool filling_ = false;  // the lists are being filled: no composing
    // The fields Enter must not end the dialog from.
    std::vector<QObject*> enterKeepsOpen_;
    dicomnet::CLTDicomNet* net_ = nullptr;
    dicomnet::MWLITEMDATA worklistItem_;
    bool worklistMatched_ = false;
    bool itemBound_ = false;  // the worklist item is the exam's
    bool queryRunning_ = false;  // this dialog's query, not yet answered
    void EmptyPatientFields();
    void LockWorklistFields(bool locked);
};

}  // namespace app
