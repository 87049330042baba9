#pragma once
// One patient of the acquisition application: the raw values that go to the
// database and to DICOM files, display forms of the name and birth date, and
// the studies it owns. In veterinary use the last name is the owner's family
// name and the first name the animal's.

#include <memory>
#include <string>
#include <vector>

namespace records {

class CStudy;

class CPatient {
public:
    CPatient();
    virtual ~CPatient();
    CPatient(const CPatient&) = delete;
    CPatient& operator=(const CPatient&) = delete;

    // A DICOM person name: blanks trimmed; last name before the first caret,
    // first name after it with further carets turned into blanks (A^B^C
    // gives A and "B C").
    void SetPatientName(const std::string& dicomName);
    // Last^First, ^First or Last; the stored name when both parts are empty.
    std::string GetDicomPatientName() const;
    // "Last, First", always with the comma and blank.
    std::string GetPatientName() const;

    std::string GetLastName() const { return lastName_; }
    void SetLastName(std::string name) { lastName_ = std::move(name); }
    std::string GetFirstName() const { return firstName_; }
    void SetFirstName(std::string name) { firstName_ = std::move(name); }
    std::string GetPatientID() const { return patientId_; }
    void SetPatientID(std::string id) { patientId_ = std::move(id); }
    std::string GetSex() const { return sex_; }
    void SetSex(std::string sex) { sex_ = std::move(sex); }
    std::string GetClientFirstName() const { return clientFirstName_; }
    void SetClientFirstName(std::string name) { clientFirstName_ = std::move(name); }
    std::string GetBreed() const { return breed_; }
    void SetBreed(std::string breed) { breed_ = std::move(breed); }
    std::string GetSpecies() const { return species_; }
    void SetSpecies(std::string species) { species_ = std::move(species); }
    std::string GetNeuter() const { return neuter_; }
    void SetNeuter(std::string neuter) { neuter_ = std::move(neuter); }

    // An 8-character YYYYMMDD date becomes the raw date and is shown in the
    // user's order; any other text is shown as given and leaves the raw
    // date as it was.
    void SetBirthDate(const std::string& date);
    std::string GetBirthDate() const { return birthDate_; }
    std::string GetDisplayBirthDate() const { return displayBirthDate_; }

    // Whole years on today's local date, from the 10-character display
    // birth date; the previous result when the birth date has another
    // length. Never negative.
    std::string GetAge() const;
    std::string GetAgeOn(int year, int month, int day) const;

    // The owner for (0010,2297): Last^OwnerFirst, ^OwnerFirst, Last, or empty.
    std::string GetResponsiblePerson() const;

    // Set by the data layer before it reads the patient table again, cleared
    // on each patient the table still holds.
    bool GetRefreshMark() const { return refreshMark_; }
    void SetRefreshMark(bool mark) { refreshMark_ = mark; }

    // A null study is ignored (null returned).
    CStudy* AddStudy(std::unique_ptr<CStudy> study);
    // Takes the study's first occurrence out of the list and hands it back.
    std::unique_ptr<CStudy> RemoveStudy(CStudy* study);
    CStudy* FindStudy(const CStudy* study) const;
    CStudy* FindStudyByUID(const std::string& studyInstanceUid) const;
    int GetStudyCount() const { return int(studies_.size()); }
    const std::vector<std::unique_ptr<CStudy>>& Studies() const { return studies_; }
    void DeleteAllStudies();

private:
    bool refreshMark_ = false;
    mutable std::string dicomName_;
    mutable std::string displayName_;
    std::string lastName_;
    std::string firstName_;
    std::string patientId_;
    std::string displayBirthDate_;
    std::string birthDate_;
    mutable std::string age_;
    std::string sex_;
    std::vector<std::unique_ptr<CStudy>> studies_;
    std::string clientFirstName_;
    std::string breed_;
    std::string species_;
    std::string neuter_;
};

} // namespace records
