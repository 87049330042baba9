/*
 * Checks how a patient's name, birth date and age are split, joined and shown. The name cases run
 * a table through the setter and compare each form read back. The date cases set the process-wide
 * style first, then the birth date, because the shown text is made at that moment. The age cases
 * pass fixed days to GetAgeOn, so just one check depends on the clock.
 */
#include "acq/records/CPatient.h"
#include "acq/records/DateStyle.h"

#include <gtest/gtest.h>

using namespace records;

namespace {

// Every case sets the date style it needs and leaves the default behind.
class PatientTest : public ::testing::Test {
protected:
    // The style is shared by the whole process, so without this reset one case's order would leak
    // into the next.
    void TearDown() override { SetDateStyle(DateStyle{}); }
};

// One name as given, then the parts and the two joined forms expected from it.
struct NameCase {
    const char* given;
    const char* last;
    const char* first;
    const char* dicom;
    const char* shown;
};

TEST_F(PatientTest, PersonNamesSplitAndJoinAsShownAndStored) {
    const NameCase cases[] = {
        {"  Doe^John  ", "Doe", "John", "Doe^John", "Doe, John"},
        {"Doe", "Doe", "", "Doe", "Doe, "},
        {"^Rex", "", "Rex", "^Rex", ", Rex"},
        {"A^B^C", "A", "B C", "A^B C", "A, B C"},
    };
    for (const NameCase& c : cases) {
        CPatient patient;
        patient.SetPatientName(c.given);
        EXPECT_EQ(patient.GetLastName(), c.last) << c.given;
        EXPECT_EQ(patient.GetFirstName(), c.first) << c.given;
        EXPECT_EQ(patient.GetDicomPatientName(), c.dicom) << c.given;
        EXPECT_EQ(patient.GetPatientName(), c.shown) << c.given;
    }
}

TEST_F(PatientTest, NameFormsFollowThePartsAndNeverGoStale) {
    CPatient patient;
    patient.SetLastName("Doe");
    patient.SetFirstName("Jane");
    EXPECT_EQ(patient.GetPatientName(), "Doe, Jane");
    EXPECT_EQ(patient.GetDicomPatientName(), "Doe^Jane");
    // A corrected last name that is part of the old one still shows.
    patient.SetPatientName("Smith^John");
    // SetPatientName left "Smith, John" as the shown name; the getters must rebuild it from the
    // new part.
    patient.SetLastName("Smit");
    EXPECT_EQ(patient.GetPatientName(), "Smit, John");
    EXPECT_EQ(patient.GetDicomPatientName(), "Smit^John");

    // The responsible person joins the patient's last name with the client's first name; the
    // patient's own first name "John" plays no part.
    patient.SetClientFirstName("Ann");
    EXPECT_EQ(patient.GetResponsiblePerson(), "Smit^Ann");
    patient.SetClientFirstName("");
    EXPECT_EQ(patient.GetResponsiblePerson(), "Smit");
    patient.SetLastName("");
    // With both of its parts empty the result is empty, not a lone "^".
    EXPECT_EQ(patient.GetResponsiblePerson(), "");
}

TEST_F(PatientTest, DateStylesComeFromTheLocaleFormat) {
    struct { const char* format; int order; char separator; } cases[] = {
        {"%d.%m.%Y", kDayMonthYear, '.'}, {"%m/%d/%y", kMonthDayYear, '/'}, {"%Y-%m-%d", kYearMonthDay, '-'},
        {"%D", kMonthDayYear, '/'},       {"%F", kYearMonthDay, '-'},       {"%d/%m/%Y", kDayMonthYear, '/'},
    };
    for (const auto& c : cases) {
        // "%D" and "%F" name no single date part, so they pass only if they are expanded before
        // the search.
        DateStyle style = DateStyleFromFormat(c.format);
        EXPECT_EQ(style.order, c.order) << c.format;
        EXPECT_EQ(style.separator, c.separator) << c.format;
    }
}

TEST_F(PatientTest, BirthDatesShowInTheUsersOrder) {
    SetDateStyle(DateStyleFromFormat("%d.%m.%Y"));
    CPatient patient;
    patient.SetBirthDate("20040315");
    EXPECT_EQ(patient.GetBirthDate(), "20040315");
    EXPECT_EQ(patient.GetDisplayBirthDate(), "15.03.2004");
    patient.SetBirthDate("2004"); // shown as given, raw date kept
    EXPECT_EQ(patient.GetBirthDate(), "20040315");
    EXPECT_EQ(patient.GetDisplayBirthDate(), "2004");

    // A new style does not reformat a date already set, so the birth date is set again after each
    // change.
    SetDateStyle({kYearMonthDay, '-'});
    patient.SetBirthDate("20040315");
    EXPECT_EQ(patient.GetDisplayBirthDate(), "2004-03-15");
    SetDateStyle({kMonthDayYear, '/'});
    patient.SetBirthDate("20040315");
    EXPECT_EQ(patient.GetDisplayBirthDate(), "03/15/2004");
}

TEST_F(PatientTest, AgeCountsWholeYearsInEveryDateOrder) {
    for (int order : {kMonthDayYear, kDayMonthYear, kYearMonthDay}) {
        SetDateStyle({order, '/'});
        CPatient patient;
        EXPECT_EQ(patient.GetAgeOn(2024, 1, 1), ""); // no birth date yet
        patient.SetBirthDate("20140315");
        // The day before the tenth birthday still counts 9 years; the birthday itself gives 10.
        EXPECT_EQ(patient.GetAgeOn(2024, 3, 14), "9") << order;
        EXPECT_EQ(patient.GetAgeOn(2024, 3, 15), "10") << order;
        EXPECT_EQ(patient.GetAgeOn(2013, 1, 1), "0") << order; // born in the future
        patient.SetBirthDate("1990"); // not a full date: the last age stays
        // The kept age is the "0" from the 2013 call just before, not the 10 computed earlier.
        EXPECT_EQ(patient.GetAgeOn(2024, 3, 15), "0");
    }
    CPatient today;
    today.SetBirthDate("20000101");
    // A lower bound, since the true age grows with the clock; it holds from 2024 on.
    EXPECT_GE(std::stoi(today.GetAge()), 24);
}

} // namespace
