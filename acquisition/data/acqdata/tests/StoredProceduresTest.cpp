/*
 * Runs the registered procedures getPatient, getStudy, getStudyList and getArchive against a small
 * fixed set of patients, studies, series and images. The first three are opened as recordsets and
 * compared column by column; getArchive runs as a command with a return value. The expected
 * results depend on the rows inserted in SetUp, so a change there affects several tests.
 */
#include "DataTestSupport.h"

#include "acq/acqdata/CStoredProcedures.h"
#include "ado/CADOCommand.h"
#include "ado/CADORecordset.h"

using namespace ado;

namespace {

// Adds the procedures and the sample rows to the base fixture. The base SetUp must run first, as
// the inserts need its connection and tables.
class StoredProceduresTest : public AcquisitionDatabaseTest {
protected:
    void SetUp() override {
        AcquisitionDatabaseTest::SetUp();
        acqdata::RegisterStoredProcedures();
        // Patients are inserted as P2, P1, P3, so a result in insertion order cannot pass for name
        // order.
        Exec("INSERT INTO Patient (Patient_ID, Last_Name, First_Name) VALUES ('P2', 'Zeta', 'Rex')");
        Exec("INSERT INTO Patient (Patient_ID, Last_Name, First_Name) VALUES ('P1', 'Adams', 'Bella')");
        Exec("INSERT INTO Patient (Patient_ID, Last_Name, First_Name) VALUES ('P3', NULL, 'Nameless')");
        // Study S1 (older) with two series / three images, S2 with one image.
        Exec("INSERT INTO Study (Study_Instance_UID, Patient_ID, Study_Date, Study_Time) VALUES ('1.2.1', 'P1', '20200101', '101010')");
        Exec("INSERT INTO Study (Study_Instance_UID, Patient_ID, Study_Date, Study_Time) VALUES ('1.2.2', 'P1', '20990101', '090000')");
        Exec("INSERT INTO Series (Series_Instance_UID, Study_Instance_UID, Series_Number) VALUES ('1.3.1', '1.2.1', 1)");
        Exec("INSERT INTO Series (Series_Instance_UID, Study_Instance_UID, Series_Number) VALUES ('1.3.2', '1.2.1', 2)");
        Exec("INSERT INTO Series (Series_Instance_UID, Study_Instance_UID, Series_Number) VALUES ('1.3.3', '1.2.2', 1)");
        Exec("INSERT INTO Image (SOP_Instance_UID, Series_Instance_UID, Archived) VALUES ('1.4.1', '1.3.1', 1)");
        Exec("INSERT INTO Image (SOP_Instance_UID, Series_Instance_UID, Archived) VALUES ('1.4.2', '1.3.2', 1)");
        Exec("INSERT INTO Image (SOP_Instance_UID, Series_Instance_UID, Archived) VALUES ('1.4.3', '1.3.2', 1)");
        Exec("INSERT INTO Image (SOP_Instance_UID, Series_Instance_UID, Archived) VALUES ('1.4.4', '1.3.3', NULL)");
    }
    // Reads from the current row to the end and leaves the recordset there; call MoveFirst before
    // reading its rows again.
    std::vector<std::string> Column(CADORecordset& rs, const char* name) {
        std::vector<std::string> values;
        for (; !rs.IsEOF(); rs.MoveNext()) {
            std::string text;
            rs.GetFieldText(name, text);
            values.push_back(text);
        }
        return values;
    }
    // Returns the procedure's return value, not @ArchiveStatus, which is passed as an output
    // parameter starting at -1 and is not read back.
    int Archive(const std::string& uid) {
        CADOCommand command(&database_, "getArchive ", adCmdStoredProc);
        command.Parameters() = {{"RETURN_VALUE", adInteger, adParamReturnValue, 4, {}},
                                {"@StudyInstanceUID", adVarChar, adParamInput, long(uid.size()), CADOValue::Text(uid)},
                                {"@ArchiveStatus", adInteger, adParamOutput, 4, CADOValue::Int32(-1)}};
        EXPECT_TRUE(command.Execute());
        return int(command.ReturnValue().Integer());
    }
};

TEST_P(StoredProceduresTest, PatientsComeInNameOrder) {
    CADORecordset rs(&database_);
    ASSERT_TRUE(rs.Open("getPatient", CADORecordset::openStoredProc));
    // P3 has no last name and must come first on both engines, although PostgreSQL by default
    // sorts NULL last in ascending order and SQLite sorts it first. Adams (P1) and Zeta (P2)
    // follow.
    EXPECT_EQ(Column(rs, "Patient_ID"), (std::vector<std::string>{"P3", "P1", "P2"}));
}

TEST_P(StoredProceduresTest, StudyRowsOfOneStudyAreAdjacent) {
    CADORecordset rs(&database_);
    rs.Parameters().push_back({"PatID", adVarChar, adParamInput, 2, CADOValue::Text("P1")});
    ASSERT_TRUE(rs.Open("getStudy", CADORecordset::openStoredProc));
    // One row per image: study 1.2.1 has 1 + 2 images in its two series and 1.2.2 has one, which
    // makes 4.
    EXPECT_EQ(rs.GetRecordCount(), 4u);
    EXPECT_EQ(Column(rs, "Study_Instance_UID"), (std::vector<std::string>{"1.2.1", "1.2.1", "1.2.1", "1.2.2"}));
    rs.MoveFirst();
    int archived = -1;
    // Three steps from the first row reach the fourth, the only row of study 1.2.2.
    for (int i = 0; i < 3; ++i) rs.MoveNext();
    EXPECT_TRUE(rs.GetFieldValue("Archived", archived)); // NULL reads as 0: not archived
    EXPECT_EQ(archived, 0);
}

TEST_P(StoredProceduresTest, StudyListHonoursTheDays) {
    struct Case { const char* days; std::vector<std::string> uids; };
    // "0" sets no limit, so both studies come back, newest first. "10" drops the study of 2020 and
    // keeps the one dated 2099, and 100000 days (about 273 years) reach back far enough for both.
    for (const Case& c : {Case{"0", {"1.2.2", "1.2.1"}}, Case{"10", {"1.2.2"}},
                          Case{"100000", {"1.2.2", "1.2.1"}}}) {
        CADORecordset rs(&database_);
        rs.Parameters().push_back({"DayAgo", adVarChar, adParamInput, long(std::string(c.days).size()),
                                   CADOValue::Text(c.days)});
        ASSERT_TRUE(rs.Open("getStudyList", CADORecordset::openStoredProc));
        EXPECT_EQ(Column(rs, "Study_Instance_UID"), c.uids) << c.days;
    }
}

TEST_P(StoredProceduresTest, ArchiveStatusNeedsEveryImageArchived) {
    EXPECT_EQ(Archive("1.2.1"), 1);
    EXPECT_EQ(Archive("1.2.2"), 0); // its image's Archived is NULL
    EXPECT_EQ(Archive("9.9.9"), 0); // no images
}

} // namespace

INSTANTIATE_FOR_BOTH_ENGINES(StoredProceduresTest);
