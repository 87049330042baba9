#pragma once
// The study list's rules that need no window: the search filters, the
// case-insensitive sort comparison, and the birth-date entry shared by the
// patient editor and the study merge.

#include <string>

namespace records {
class CPatient;
}

namespace studylist {

// A filter without '*' or '?' matches a value equal to it ignoring case;
// with a wildcard it must match the whole value, '*' standing for any run
// of characters (also none) and '?' or '%' for exactly one. Case folds for
// A to Z only.
bool MatchesFilter(const std::string& filter, const std::string& value);
// All of the non-empty filters match the patient's last name, first name
// and patient ID.
bool PatientMatches(const records::CPatient& patient, const std::string& lastName, const std::string& firstName,
                    const std::string& patientId);
// <0, 0, >0 comparing ignoring case (A to Z).
int CompareNoCase(const std::string& a, const std::string& b);

// Birth-date entry in the user's date order (records::DateStyle order).
struct BirthDateCheck {
    enum class Outcome { Accepted, Empty, Refused };
    Outcome outcome = Outcome::Refused;
    int messageId = 0;       // string shown for a refusal: kBadBirthDate to kBadBirthDay
    int selectionStart = 0;  // what the edit selects after a refusal
    int selectionLength = 0;
    std::string corrected;   // the text with '/' at both separator places
    std::string raw;         // YYYYMMDD once accepted
};
// The entry as typed, judged against today's date (year, month, day).
BirthDateCheck ValidateBirthDate(const std::string& text, int order, int todayYear, int todayMonth, int todayDay);
// ... and against the local date of today.
BirthDateCheck ValidateBirthDate(const std::string& text, int order);
// The edit's text for a raw birth date: "dd/mm/yyyy", "yyyy/mm/dd" or
// "mm/dd/yyyy" by the order; empty unless the date has 8 characters with
// year, month and day all non-zero.
std::string BirthDateEntryText(const std::string& raw, int order);
// The string of the date label for the order (kBirthDateDayMonthYear, …).
int BirthDateLabelId(int order);

}  // namespace studylist
