/*
 * Checks the study list's rules as plain function calls, with no window or database. One test runs
 * wildcard filters against single values and then against a patient record; the other runs typed
 * birth dates through validation and turns stored dates back into entry text. Both walk tables of
 * cases and print the failing input, so a broken row can be found without a debugger.
 */
#include "acq/records/CPatient.h"
#include "acq/records/DateStyle.h"
#include "acq/strings/StringIds.h"
#include "acq/studylist/StudyListRules.h"

#include <gtest/gtest.h>

using namespace studylist;
using Outcome = BirthDateCheck::Outcome;

namespace {

TEST(StudyListRulesTest, FiltersMatchWholeValuesIgnoringCase) {
    // A filter has to cover the whole value: "Sm" rejects "Smith" while "Sm*" takes it. '?' stands
    // for one character, '*' and '%' for a run that may be empty, so "*" matches "".
    struct { const char* filter; const char* value; bool match; } cases[] = {
        {"Sm*", "Smith", true}, {"Sm*", "SMALL", true},   {"Sm*", "Asmith", false}, {"Sm", "Smith", false},
        {"Sm", "sM", true},     {"?ex", "Rex", true},     {"?ex", "rex", true},     {"?ex", "Alex", false},
        {"%ex*", "Rexy", true}, {"*%ex", "Alex", true},  {"*", "", true},          {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXbY", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesFilter(c.filter, c.value), c.match) << c.filter << " / " << c.value;

    records::CPatient patient;
    patient.SetPatientName("Smith^Rex");
    patient.SetPatientID("P-7");
    // Empty filters restrict nothing. Otherwise all of them must match, so the wrong ID "P-8"
    // rejects a patient whose two name parts fit.
    EXPECT_TRUE(PatientMatches(patient, "", "", ""));
    EXPECT_TRUE(PatientMatches(patient, "sm*", "?ex", "p-7"));
    EXPECT_FALSE(PatientMatches(patient, "sm*", "?ex", "P-8"));
    EXPECT_LT(CompareNoCase("abc", "ABD"), 0);
    EXPECT_EQ(CompareNoCase("Study", "sTUDY"), 0);
}

struct DateCase {
    const char* text;
    int order;
    Outcome outcome;
    // 0 when the date is accepted or the field is empty.
    int messageId;
    const char* rawOrCorrected;
};

TEST(StudyListRulesTest, BirthDatesAreCheckedPartByPartAgainstTheCalendar) {
    const int mdy = records::kMonthDayYear, dmy = records::kDayMonthYear, ymd = records::kYearMonthDay;
    // The message follows the part at fault under the given order: "ab/03/2004" is a bad day in
    // day-month-year, while the one-digit month of "3/15/2004" faults the whole date.
    const DateCase cases[] = {
        {"02/29/2001", mdy, Outcome::Refused, strings::id::kBadBirthDay, ""},
        {"02/29/2004", mdy, Outcome::Accepted, 0, "20040229"},
        {"02/30/2004", mdy, Outcome::Refused, strings::id::kBadBirthDay, ""},
        {"02/29/1900", mdy, Outcome::Refused, strings::id::kBadBirthDay, ""}, // not a leap year
        {"12/31/1899", mdy, Outcome::Refused, strings::id::kBadBirthYear, ""},
        {"13/01/2004", mdy, Outcome::Refused, strings::id::kBadBirthMonth, ""},
        {"04/31/2004", mdy, Outcome::Refused, strings::id::kBadBirthDay, ""},
        {"3/15/2004", mdy, Outcome::Refused, strings::id::kBadBirthDate, ""},
        {"2004/03/15", ymd, Outcome::Accepted, 0, "20040315"},
        {"15.03.2004", dmy, Outcome::Accepted, 0, "20040315"},
        {"ab/03/2004", dmy, Outcome::Refused, strings::id::kBadBirthDay, ""},
        {"06/15/2024", mdy, Outcome::Refused, strings::id::kBadBirthDate, ""}, // after "today"
        {"", mdy, Outcome::Empty, 0, ""},
    };
    for (const DateCase& c : cases) {
        // Today is passed in as 14 June 2024, so results don't depend on the clock and
        // "06/15/2024" is one day too late.
        BirthDateCheck check = ValidateBirthDate(c.text, c.order, 2024, 6, 14);
        EXPECT_EQ(check.outcome, c.outcome) << c.text;
        EXPECT_EQ(check.messageId, c.messageId) << c.text;
        if (c.outcome == Outcome::Accepted) {
            EXPECT_EQ(check.raw, c.rawOrCorrected) << c.text;
        }
    }
    BirthDateCheck dashes = ValidateBirthDate("03-15-2004", mdy, 2024, 6, 14);
    EXPECT_EQ(dashes.outcome, Outcome::Accepted);
    EXPECT_EQ(dashes.corrected, "03/15/2004");
    BirthDateCheck badYear = ValidateBirthDate("12/31/1899", mdy, 2024, 6, 14);
    // The selection covers the refused part: in "12/31/1899" the year starts at offset 6 and is 4
    // characters long.
    EXPECT_EQ(badYear.selectionStart, 6);
    EXPECT_EQ(badYear.selectionLength, 4);

    EXPECT_EQ(BirthDateEntryText("20040315", mdy), "03/15/2004");
    EXPECT_EQ(BirthDateEntryText("20040315", dmy), "15/03/2004");
    EXPECT_EQ(BirthDateEntryText("20040315", ymd), "2004/03/15");
    // Month 00 and a value of only four digits both give empty text, not a partial date.
    EXPECT_EQ(BirthDateEntryText("20040015", mdy), "");
    EXPECT_EQ(BirthDateEntryText("2004", mdy), "");
    EXPECT_EQ(BirthDateLabelId(dmy), 5300);
}

}  // namespace
