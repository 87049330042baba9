/*
 * Decides which patients a list filter lets through and converts birth dates between the typed
 * form and the stored eight digits. PatientMatches asks MatchesFilter about the filters that are
 * filled in, and that one picks between a plain case-blind comparison and the recursive
 * WildcardMatch. ValidateBirthDate splits the text by the date order, checks the parts, then the
 * calendar, then today's date, and reports through one BirthDateCheck holding the outcome, a
 * message and the stretch of text to select. BirthDateEntryText goes the other way. The functions
 * keep no state between calls.
 */
#include "acq/studylist/StudyListRules.h"

#include "acq/records/CPatient.h"
#include "acq/records/DateStyle.h"
#include "acq/strings/StringIds.h"

#include <cstdio>
#include <ctime>

namespace studylist {

namespace {

// Folds ASCII letters only, whatever the locale; other bytes pass through unchanged.
char Fold(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Whole-value match of `pattern` from `p` against `value` from `v`.
bool WildcardMatch(const std::string& pattern, size_t p, const std::string& value, size_t v) {
    while (p < pattern.size()) {
        char c = pattern[p];
        if (c == '*') {
            while (p < pattern.size() && pattern[p] == '*')
                ++p;
            if (p == pattern.size())
                return true;
            // Tries each split point up to the end of the value, so a star may also stand for
            // nothing. "S*h" against "Smith" fails at m, i and t and succeeds at the final h.
            for (size_t start = v; start <= value.size(); ++start)
                if (WildcardMatch(pattern, p, value, start))
                    return true;
            return false;
        }
        if (v == value.size())
            return false;
        if (c != '?' && c != '%' && Fold(c) != Fold(value[v]))
            return false;
        ++p;
        ++v;
    }
    return v == value.size();
}

// Guards the std::stoi calls, which throw on text that does not start with a number; an empty
// string is refused too.
bool AllDigits(const std::string& text) {
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12 because it indexes the table; ValidateBirthDate has checked that
// before it calls. February has 29 days in 2000 and 2004 but 28 in 1900.
int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

struct Part {
    enum Kind { Year, Month, Day } kind;
    int start;
    int length;
};

// Takes the check by value and returns it, so the corrected text gathered so far goes back with
// the refusal.
BirthDateCheck Refuse(BirthDateCheck check, int messageId, int start, int length) {
    check.outcome = BirthDateCheck::Outcome::Refused;
    check.messageId = messageId;
    check.selectionStart = start;
    check.selectionLength = length;
    return check;
}

}  // namespace

bool MatchesFilter(const std::string& filter, const std::string& value) {
    // Without * or ? the filter must equal the whole value, case aside. A % stands for one
    // character only inside WildcardMatch, so a filter with neither of the other two compares it
    // literally.
    if (filter.find_first_of("*?") == std::string::npos)
        return CompareNoCase(filter, value) == 0;
    return WildcardMatch(filter, 0, value, 0);
}

bool PatientMatches(const records::CPatient& patient, const std::string& lastName, const std::string& firstName,
                    const std::string& patientId) {
    return (lastName.empty() || MatchesFilter(lastName, patient.GetLastName())) &&
           (firstName.empty() || MatchesFilter(firstName, patient.GetFirstName())) &&
           (patientId.empty() || MatchesFilter(patientId, patient.GetPatientID()));
}

// Orders by unsigned byte after folding, so bytes above 127 come after ASCII, and a text that
// begins the other comes first: "Doe" before "Doering".
int CompareNoCase(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(Fold(a[i])), y = static_cast<unsigned char>(Fold(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

BirthDateCheck ValidateBirthDate(const std::string& text, int order, int todayYear, int todayMonth, int todayDay) {
    BirthDateCheck check;
    check.corrected = text;
    const int whole = int(text.size());
    if (text.empty()) {
        check.outcome = BirthDateCheck::Outcome::Empty;
        return check;
    }
    if (text.size() != 10)
        return Refuse(check, strings::id::kBadBirthDate, 0, whole);

    // The parts in the order they stand in the text, and where the two
    // separators stand.
    Part parts[3];
    int separators[2];
    if (order == records::kYearMonthDay) {
        parts[0] = {Part::Year, 0, 4}; parts[1] = {Part::Month, 5, 2}; parts[2] = {Part::Day, 8, 2};
        separators[0] = 4; separators[1] = 7;
    } else if (order == records::kDayMonthYear) {
        parts[0] = {Part::Day, 0, 2}; parts[1] = {Part::Month, 3, 2}; parts[2] = {Part::Year, 6, 4};
        separators[0] = 2; separators[1] = 5;
    } else {
        parts[0] = {Part::Month, 0, 2}; parts[1] = {Part::Day, 3, 2}; parts[2] = {Part::Year, 6, 4};
        separators[0] = 2; separators[1] = 5;
    }
    int year = 0, month = 0, day = 0, dayStart = 0;
    for (const Part& part : parts) {
        std::string digits = text.substr(size_t(part.start), size_t(part.length));
        // Anything but digits becomes -1, which lies below each lower limit, so the range tests
        // also catch text that is no number.
        int value = AllDigits(digits) ? std::stoi(digits) : -1;
        switch (part.kind) {
        case Part::Year:
            if (value < 1900)
                return Refuse(check, strings::id::kBadBirthYear, part.start, part.length);
            year = value;
            break;
        case Part::Month:
            if (value < 1 || value > 12)
                return Refuse(check, strings::id::kBadBirthMonth, part.start, part.length);
            month = value;
            break;
        case Part::Day:
            if (value < 1 || value > 31)
                return Refuse(check, strings::id::kBadBirthDay, part.start, part.length);
            day = value;
            dayStart = part.start;
            break;
        }
    }
    // The typed separators are not checked but overwritten: "02-29-2004" is corrected to
    // "02/29/2004". The length test above keeps both positions inside the text.
    for (int at : separators)
        check.corrected[size_t(at)] = '/';
    // Has to wait for the end of the loop, since the day may be read before its month and year. In
    // month-day-year order "02/29/2001" passes the limit of 31, fails against 28, and gets the two
    // characters from offset 3 selected.
    if (day > DaysInMonth(year, month))
        return Refuse(check, strings::id::kBadBirthDay, dayStart, 2);
    // Today itself is still accepted; the first refused date is tomorrow.
    if (year > todayYear || (year == todayYear && (month > todayMonth || (month == todayMonth && day > todayDay))))
        return Refuse(check, strings::id::kBadBirthDate, 0, whole);
    char raw[16];
    std::snprintf(raw, sizeof raw, "%.4d%.2d%.2d", year, month, day);
    check.raw = raw;
    check.outcome = BirthDateCheck::Outcome::Accepted;
    return check;
}

BirthDateCheck ValidateBirthDate(const std::string& text, int order) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
    return ValidateBirthDate(text, order, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::string BirthDateEntryText(const std::string& raw, int order) {
    if (raw.size() != 8 || !AllDigits(raw))
        return {};
    int year = std::stoi(raw.substr(0, 4)), month = std::stoi(raw.substr(4, 2)), day = std::stoi(raw.substr(6, 2));
    // A zero part means there is no full date to show, so the entry stays empty. A full one such
    // as "20100202" becomes "02/02/2010" in month-day-year order.
    if (year == 0 || month == 0 || day == 0)
        return {};
    char text[32];
    if (order == records::kYearMonthDay)
        std::snprintf(text, sizeof text, "%.4d/%.2d/%.2d", year, month, day);
    else if (order == records::kDayMonthYear)
        std::snprintf(text, sizeof text, "%.2d/%.2d/%.4d", day, month, year);
    else
        std::snprintf(text, sizeof text, "%.2d/%.2d/%.4d", month, day, year);
    return text;
}

int BirthDateLabelId(int order) {
    return order == records::kDayMonthYear   ? strings::id::kBirthDateDayMonthYear
           : order == records::kYearMonthDay ? strings::id::kBirthDateYearMonthDay
                                             : strings::id::kBirthDateMonthDayYear;
}

}  // namespace studylist
