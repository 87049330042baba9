/*
 * Keeps a patient's name, birth date and age as text and owns the patient's studies. A name is
 * split into last and first part when set, and its stored and shown forms are rebuilt from those
 * parts on reading. The birth date is formatted in the date style of the moment, and the age is
 * computed by parsing that shown text back. Studies come and go as unique pointers, and adding or
 * removing one also updates its back pointer.
 */
#include "acq/records/CPatient.h"

#include "acq/records/CStudy.h"
#include "acq/records/DateStyle.h"
#include "OwnedList.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace records {

namespace {

// Strips spaces only, no tabs; text made of nothing but spaces gives an empty string.
std::string Trim(const std::string& text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// Person-name form of two parts: Last^First, ^First or Last.
std::string JoinWithCaret(const std::string& last, const std::string& first) {
    // With both parts empty this would give a lone "^", so both callers first check that one part
    // is set.
    if (last.empty())
        return "^" + first;
    if (first.empty())
        return last;
    return last + "^" + first;
}

// The C library's decimal conversion: non-digits give 0.
int Number(const std::string& text, size_t position, size_t length) {
    return std::atoi(text.substr(position, length).c_str());
}

} // namespace

CPatient::CPatient() = default;

CPatient::~CPatient() {
    DeleteAllStudies();
}

void CPatient::SetPatientName(const std::string& dicomName) {
    std::string name = Trim(dicomName);
    dicomName_ = name;
    size_t caret = name.find('^');
    if (caret == std::string::npos) {
        lastName_ = name;
        firstName_.clear();
    } else {
        lastName_ = name.substr(0, caret);
        firstName_ = name.substr(caret + 1);
        // Further carets become spaces: "A^B^C" gives last "A" and first "B C", and is read back
        // as "A^B C".
        std::replace(firstName_.begin(), firstName_.end(), '^', ' ');
    }
    displayName_ = lastName_ + ", " + firstName_;
}

std::string CPatient::GetDicomPatientName() const {
    // With both parts empty, the string from the last call that had a part is returned.
    if (!lastName_.empty() || !firstName_.empty())
        dicomName_ = JoinWithCaret(lastName_, firstName_);
    return dicomName_;
}

// The name shown is always rebuilt from the two parts while either is set:
// a stale display name (a corrected last name that is part of the old one)
// must never be shown beside the patient's images.
std::string CPatient::GetPatientName() const {
    if (!lastName_.empty() || !firstName_.empty())
        displayName_ = lastName_ + ", " + firstName_;
    return displayName_;
}

void CPatient::SetBirthDate(const std::string& date) {
    // A date of any other length leaves the stored date alone and changes only the shown one.
    if (date.size() == 8)
        birthDate_ = date;
    displayBirthDate_ = FormatDisplayDate(date, GetDateStyle());
}

std::string CPatient::GetAge() const {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return GetAgeOn(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::string CPatient::GetAgeOn(int year, int month, int day) const {
    const std::string& shown = displayBirthDate_;
    // Ten characters is a full formatted date, which also keeps the substring positions below in
    // range; otherwise the last computed age is returned.
    if (shown.size() != 10)
        return age_;
    int birthYear = 0, birthMonth = 0, birthDay = 0;
    // The style is read now, so the shown date must have been formatted in this same order.
    switch (GetDateStyle().order) {
    case kDayMonthYear:
        birthDay = Number(shown, 0, 2); birthMonth = Number(shown, 3, 2); birthYear = Number(shown, 6, 4);
        break;
    case kYearMonthDay:
        birthYear = Number(shown, 0, 4); birthMonth = Number(shown, 5, 2); birthDay = Number(shown, 8, 2);
        break;
    default:
        birthMonth = Number(shown, 0, 2); birthDay = Number(shown, 3, 2); birthYear = Number(shown, 6, 4);
        break;
    }
    int age = year - birthYear;
    // Before the birthday the year is not complete: born 2014-03-15, on 2024-03-14 the difference
    // 10 becomes 9.
    if (month < birthMonth || (month == birthMonth && day < birthDay))
        --age;
    // A birth date in the future gives 0 instead of a negative age.
    age_ = std::to_string(std::max(age, 0));
    return age_;
}

std::string CPatient::GetResponsiblePerson() const {
    if (lastName_.empty() && clientFirstName_.empty())
        return {};
    return JoinWithCaret(lastName_, clientFirstName_);
}

CStudy* CPatient::AddStudy(std::unique_ptr<CStudy> study) {
    if (!study)
        return nullptr;
    // Set before the move, after which `study` is null.
    study->patient_ = this;
    studies_.push_back(std::move(study));
    return studies_.back().get();
}

std::unique_ptr<CStudy> CPatient::RemoveStudy(CStudy* study) {
    std::unique_ptr<CStudy> taken = detail::TakeOut(studies_, study);
    if (taken)
        taken->patient_ = nullptr;
    return taken;
}

// Matches by UID, not by address, so another object with the same UID finds the study held here.
CStudy* CPatient::FindStudy(const CStudy* study) const {
    return study ? FindStudyByUID(study->GetStudyInstanceUID()) : nullptr;
}

CStudy* CPatient::FindStudyByUID(const std::string& studyInstanceUid) const {
    return detail::FindByKey(studies_, studyInstanceUid, &CStudy::GetStudyInstanceUID);
}

void CPatient::DeleteAllStudies() {
    studies_.clear();
}

} // namespace records
