/*
 * Exercises CADORecordset, and briefly CADOCommand and named statements, against a three-row Probe
 * table on each engine. Tests change data through the recordset and then usually confirm it with
 * CountWhere, which queries the table directly and so does not depend on the recordset's own rows.
 * Failures are judged by the return value together with the number of prompts raised.
 */
#include "AdoTestSupport.h"

#include "ado/CADOCommand.h"
#include "ado/CADONamedStatements.h"
#include "ado/CADORecordset.h"

using namespace ado;
using platform::PromptAnswer;

namespace {

class CADORecordsetTest : public AdoEngineTest {
protected:
    void SetUp() override {
        AdoEngineTest::SetUp();
        // SQLite's driver reports a BIT column as Boolean; PostgreSQL's BOOLEAN is.
        Exec(std::string("CREATE TABLE Probe (Id INTEGER PRIMARY KEY, Name VARCHAR(64), Flag ") +
             (IsSQLite() ? "BIT" : "BOOLEAN") +
             ", Stamp TIMESTAMP, Big BIGINT, Small SMALLINT, Amount DECIMAL(10,2))");
        // Row 1 fills every column, row 2 has a negative Small and NULL in Stamp and Amount, and
        // row 3 leaves all but Id and Name NULL. The expected values below rest on these rows.
        Exec(std::string("INSERT INTO Probe VALUES (1, 'Alpha', ") + (IsSQLite() ? "1" : "TRUE") +
             ", '2024-03-05 07:08:09', 5000000000, 7, 12.50)");
        Exec(std::string("INSERT INTO Probe VALUES (2, 'Beta', ") + (IsSQLite() ? "0" : "FALSE") +
             ", NULL, 1, -3, NULL)");
        Exec("INSERT INTO Probe (Id, Name) VALUES (3, 'Gamma')");
    }
    // The condition is pasted into the SQL as it stands, so outside text belongs in `values`,
    // bound to its question marks. The cast is there because PostgreSQL's COUNT returns a BIGINT.
    long CountWhere(const std::string& condition, const std::vector<CADOValue>& values = {}) {
        auto result = database_.GetActiveConnection()->Execute(
            "SELECT CAST(COUNT(*) AS INTEGER) FROM Probe WHERE " + condition, values);
        return long(result.rows.at(0).at(0).Integer());
    }
};

TEST_P(CADORecordsetTest, EmptyTextIsStoredAsNullAndReadsBackEmpty) {
    CADORecordset rs(&database_);
    ASSERT_TRUE(rs.Open("Probe", CADORecordset::openTable));
    ASSERT_TRUE(rs.Find({"Id", CADOCriterion::Op::Equal, CADOValue::Int32(1)}, 1));
    rs.Edit();
    ASSERT_TRUE(rs.SetFieldValue("Name", std::string()));
    ASSERT_TRUE(rs.Update());
    EXPECT_EQ(CountWhere("Id = 1 AND Name IS NULL"), 1);
    // Fetches the rows again, so the reads below show what the database stored and not what was
    // set during the edit.
    ASSERT_TRUE(rs.Requery());
    ASSERT_TRUE(rs.Find({"Id", CADOCriterion::Op::Equal, CADOValue::Int32(1)}, 1));
    // Starting from a non-empty text shows that reading a NULL succeeds and overwrites the
    // caller's variable; the date below starts at a real day for the same reason.
    std::string text = "stale";
    EXPECT_TRUE(rs.GetFieldText("Name", text));
    EXPECT_EQ(text, "");
    CADODateTime date = CADODateTime::Make(2000, 1, 1);
    // The table is opened without an ORDER BY, and an updated row may come back in another place,
    // so row 2 can lie on either side of row 1. Both directions are tried.
    ASSERT_TRUE(rs.Find({"Id", CADOCriterion::Op::Equal, CADOValue::Int32(2)}, -1) ||
                rs.Find({"Id", CADOCriterion::Op::Equal, CADOValue::Int32(2)}, 1)); // Stamp is NULL
    EXPECT_TRUE(rs.GetFieldValue("Stamp", date));
    EXPECT_TRUE(date.IsNull());
    EXPECT_TRUE(prompt_.Asked().empty());
}

TEST_P(CADORecordsetTest, TextRoundTripKeepsNonAsciiAndInjectionIsJustAValue) {
    const std::string hostile = "M\xc3\xbcller'); DROP TABLE Probe; --";
    CADORecordset rs(&database_);
    ASSERT_TRUE(rs.Open("Probe", CADORecordset::openTable));
    ASSERT_TRUE(rs.AddNew());
    rs.SetFieldValue("Id", 4);
    rs.SetFieldValue("Name", hostile);
    ASSERT_TRUE(rs.Update());
    CADORecordset back(&database_);
    // size() counts bytes, so the two-byte UTF-8 letter counts twice in the declared length.
    back.Parameters().push_back({"Name", adVarChar, adParamInput, long(hostile.size()), CADOValue::Text(hostile)});
    ASSERT_TRUE(back.Open("SELECT * FROM Probe WHERE Name = ?", CADORecordset::openQuery));
    ASSERT_EQ(back.GetRecordCount(), 1u);
    std::string text;
    ASSERT_TRUE(back.GetFieldText("Name", text));
    EXPECT_EQ(text, hostile);
    // Pasted into a condition, this value would match every row; compared as a value it matches
    // none.
    EXPECT_FALSE(back.Find({"Name", CADOCriterion::Op::Equal, CADOValue::Text("x' OR '1'='1")}, 1));
}

TEST_P(CADORecordsetTest, FieldsTurnIntoTextByType) {
    CADORecordset rs(&database_);
    ASSERT_TRUE(rs.Open("SELECT * FROM Probe ORDER BY Id", CADORecordset::openQuery));
    // `ok` is the expected return value. A failing read must still clear the text, as the Big row
    // shows: "stale" becomes empty.
    struct Case { const char* column; bool ok; const char* text; };
    const Case alpha[] = {
        {"Id", true, "1"},      {"Name", true, "Alpha"}, {"Flag", true, "T"},
        {"Stamp", true, "2024-03-05 07:08:09"}, {"Small", true, "7"}, {"Amount", true, "12.5"},
        {"Big", false, ""}, // 64-bit integers have no text form
    };
    for (const Case& c : alpha) {
        std::string text = "stale";
        EXPECT_EQ(rs.GetFieldText(c.column, text), c.ok) << c.column;
        EXPECT_EQ(text, c.text) << c.column;
    }
    std::string formatted;
    EXPECT_TRUE(rs.GetFieldText("Stamp", formatted, "%d.%m.%Y"));
    EXPECT_EQ(formatted, "05.03.2024");
    int flag = 0;
    EXPECT_TRUE(rs.GetFieldValue("Flag", flag));
    // True reads as -1, the automation convention for a Boolean, not as 1.
    EXPECT_EQ(flag, -1);
    rs.MoveNext();
    std::string text;
    EXPECT_TRUE(rs.GetFieldText("Flag", text));
    EXPECT_EQ(text, "F");
    EXPECT_TRUE(rs.GetFieldValue("Flag", flag));
    EXPECT_EQ(flag, 0);
    long small = 0;
    EXPECT_TRUE(rs.GetFieldValue("Small", small));
    EXPECT_EQ(small, -3);
    int amount = 5;
    // Indexes count from 0: Id is 0 and Amount, the seventh column, is 6. The current row is row
    // 2, whose Amount is NULL, and the 5 set beforehand must be replaced.
    EXPECT_TRUE(rs.GetFieldValueByIndex(6, amount)); // NULL decimal gives 0
    EXPECT_EQ(amount, 0);
}

// A rejected row must leave nothing behind: the edit state returns to none, the recordset still
// counts three rows and the table has no "Duplicate". The user is asked exactly once.
TEST_P(CADORecordsetTest, FailingUpdateCancelsAndLeavesEditStateNone) {
    CADORecordset rs(&database_);
    ASSERT_TRUE(rs.Open("Probe", CADORecordset::openTable));
    EXPECT_TRUE(rs.Update()); // nothing pending
    ASSERT_TRUE(rs.AddNew());
    rs.SetFieldValue("Id", 1); // the key exists already
    rs.SetFieldValue("Name", std::string("Duplicate"));
    EXPECT_FALSE(rs.Update());
    EXPECT_EQ(rs.GetEditState(), CADORecordset::dbEditNone);
    EXPECT_EQ(rs.GetRecordCount(), 3u);
    EXPECT_EQ(CountWhere("Name = ?", {CADOValue::Text("Duplicate")}), 0);
    auto asked = prompt_.Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text.rfind("Database recordset operation failed.\n\nError Code:80004005", 0), 0u);
    EXPECT_EQ(rs.GetLastErrorString().rfind("Query = Probe\nCADORecordset Error\n\tCode = 80004005", 0), 0u);
    // Writing a field with no edit in progress is refused by return value alone; the prompt count
    // stays at 1.
    EXPECT_FALSE(rs.PutFieldValue("Name", CADOValue::Text("outside an edit")));
    EXPECT_EQ(prompt_.Asked().size(), 1u);
}

TEST_P(CADORecordsetTest, UnknownOpenModeIsRefused) {
    CADORecordset rs(&database_);
    // 5 is not an open mode; the call is refused without a prompt.
    EXPECT_FALSE(rs.Open("Probe", 5));
    EXPECT_FALSE(rs.IsOpen());
    EXPECT_TRUE(prompt_.Asked().empty());
    // In table mode the text has to be a table name, so a second statement behind it makes the
    // open fail and the three rows stay.
    EXPECT_FALSE(rs.Open("Probe; DROP TABLE Probe", CADORecordset::openTable));
    EXPECT_EQ(CountWhere("1 = 1"), 3);
}

TEST_P(CADORecordsetTest, QueryTextLosesLeadingBlanksAndCountsRows) {
    CADORecordset rs(&database_);
    // An empty result is still a successful open: the count is 0 and the recordset stands at the
    // end. The same object is then reopened with another query and starts on its first row.
    ASSERT_TRUE(rs.Open("   SELECT * FROM Probe WHERE Id > 100", CADORecordset::openQuery));
    EXPECT_EQ(rs.GetQuery(), "SELECT * FROM Probe WHERE Id > 100");
    EXPECT_EQ(rs.GetRecordCount(), 0u);
    EXPECT_TRUE(rs.IsEOF());
    ASSERT_TRUE(rs.Open("SELECT * FROM Probe ORDER BY Id", CADORecordset::openQuery));
    EXPECT_EQ(rs.GetRecordCount(), 3u);
    int id = 0;
    rs.GetFieldValue("Id", id);
    EXPECT_EQ(id, 1);
}

TEST_P(CADORecordsetTest, FindFilterEditAndDeleteWorkByValue) {
    CADORecordset rs(&database_);
    ASSERT_TRUE(rs.Open("SELECT * FROM Probe ORDER BY Id", CADORecordset::openQuery));
    rs.MoveNext();
    // Direction 0 tests only the current row, which is Beta, so Gamma in the next row is not
    // found.
    EXPECT_FALSE(rs.Find({"Name", CADOCriterion::Op::Equal, CADOValue::Text("Gamma")}, 0));
    int id = 0;
    rs.GetFieldValue("Id", id);
    EXPECT_EQ(id, 2); // direction 0 leaves the current row
    // The forward search starts from row 2, so it misses Alpha in row 1 and runs to the end. The
    // backward search then starts from there and finds it.
    EXPECT_FALSE(rs.Find({"Name", CADOCriterion::Op::Equal, CADOValue::Text("Alpha")}, 1));
    EXPECT_TRUE(rs.IsEOF());
    EXPECT_TRUE(rs.Find({"Name", CADOCriterion::Op::Equal, CADOValue::Text("Alpha")}, -1));
    // Of the Small values 7, -3 and NULL only -3 is below 0; a NULL does not match. Row 2 thus
    // becomes the current row that the edit changes.
    ASSERT_TRUE(rs.SetFilter({{"Small", CADOCriterion::Op::Less, CADOValue::Int32(0)}}));
    EXPECT_EQ(rs.GetRecordCount(), 1u);
    rs.Edit();
    rs.SetFieldValue("Name", std::string("Beta2"));
    ASSERT_TRUE(rs.Update());
    EXPECT_EQ(CountWhere("Id = 2 AND Name = ?", {CADOValue::Text("Beta2")}), 1);
    // An empty list of criteria removes the filter, which brings back the other two rows.
    ASSERT_TRUE(rs.SetFilter({}));
    EXPECT_EQ(rs.GetRecordCount(), 3u);
    ASSERT_TRUE(rs.Find({"Id", CADOCriterion::Op::Equal, CADOValue::Int32(3)}, 1));
    EXPECT_TRUE(rs.Delete());
    EXPECT_EQ(CountWhere("1 = 1"), 2);
    EXPECT_EQ(rs.GetRecordCount(), 2u);
}

// The stale database is closed on purpose, so the first attempt of each open fails. Only a Retry
// answer leads to the reconnector, which hands out the connection of `fresh`.
TEST_P(CADORecordsetTest, FailedOpenAsksRetryOrCancelAndRetriesOnFreshConnection) {
    CADODatabase fresh;
    ASSERT_TRUE(fresh.Open(db_->ConnectionString()));
    ado::SetReconnector([&] { return fresh.GetActiveConnection(); });
    CADODatabase stale;
    stale.SetPrompt(&prompt_);
    ASSERT_TRUE(stale.Open(db_->ConnectionString()));
    stale.Close();

    CADORecordset cancelled(&stale);
    // No answer is queued, so the prompt's default applies, and it does not retry. With the queued
    // Retry below, each open asks once, two prompts in all.
    EXPECT_FALSE(cancelled.Open("Probe", CADORecordset::openTable));
    prompt_.Queue(PromptAnswer::Retry);
    CADORecordset retried(&stale);
    EXPECT_TRUE(retried.Open(stale.GetActiveConnection(), "Probe", CADORecordset::openTable));
    EXPECT_EQ(retried.GetRecordCount(), 3u);
    auto asked = prompt_.Asked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].buttons, platform::PromptButtons::RetryCancel);
    EXPECT_EQ(asked[0].text.rfind("Failed to open database table.\n\nError Code:", 0), 0u);
}

TEST_P(CADORecordsetTest, NamedStatementsAndCommandsBindTheirParameters) {
    RegisterNamedStatement("probeByName", {"SELECT Id FROM Probe WHERE Name = ?",
                                           "SELECT Id FROM Probe WHERE Name = ?", {"Who"}});
    CADORecordset rs(&database_);
    // The return value takes no question mark: the statement has one placeholder, and it is filled
    // by @Who.
    rs.Parameters().push_back({"RETURN_VALUE", adInteger, adParamReturnValue, 4, {}});
    rs.Parameters().push_back({"@Who", adVarChar, adParamInput, 4, CADOValue::Text("Beta")});
    // The trailing blank in the name and the @ before Who must not prevent a match with the
    // registered statement and its parameter.
    ASSERT_TRUE(rs.Open("probeByName ", CADORecordset::openStoredProc));
    EXPECT_EQ(rs.GetRecordCount(), 1u);
    // 2 is the Id selected for Beta, not the number of rows, which is 1.
    EXPECT_EQ(rs.ReturnValue().Integer(), 2);

    CADOCommand command(&database_, "UPDATE Probe SET Small = ? WHERE Name = ?");
    // The question marks carry no names, so parameters are added in the order they appear in the
    // SQL: Small first, then Name.
    command.AddParameter("Small", CADOValue::Int16(42));
    command.AddParameter("Name", CADOValue::Text("Gamma"));
    ASSERT_TRUE(command.Execute());
    EXPECT_EQ(command.GetRecordsAffected(), 1);
    EXPECT_EQ(CountWhere("Small = 42"), 1);

    CADOCommand broken(&database_, "UPDATE NoSuchTable SET X = 1");
    // A failing command returns false instead of throwing; it raises one prompt and leaves its
    // report as the last log entry.
    EXPECT_FALSE(broken.Execute());
    ASSERT_EQ(prompt_.Asked().size(), 1u);
    EXPECT_EQ(prompt_.Asked()[0].text.rfind("Database command operation failed.", 0), 0u);
    auto log = Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().rfind("CADOCommand Error\n\tCode = 80004005\n\tCode meaning = Unspecified error\n", 0), 0u);
}

} // namespace

INSTANTIATE_FOR_BOTH_ENGINES(CADORecordsetTest);
