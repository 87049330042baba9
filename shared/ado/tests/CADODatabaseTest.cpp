/*
 * Checks on each engine how CADODatabase opens, fails and reopens, and how CADOTransaction guards
 * decide who ends a transaction. The failure test collects the text from the prompt, the log and
 * the error getters; the transaction test judges each commit or rollback by the rows left in a
 * table.
 */
#include "AdoTestSupport.h"

#include "ado/CADORecordset.h"
#include "ado/CADOTransaction.h"

#include <fstream>
#include <sstream>

using namespace ado;
using platform::PromptAnswer;

namespace {

class CADODatabaseTest : public AdoEngineTest {
protected:
    // A connection string on this engine that fails to open and carries `password`.
    std::string FailingConnectionString(const std::string& password) {
        // SQLite can create a database file but not the folder above it, so this path cannot open.
        // The PostgreSQL string names the test's own database, which leaves the password as the
        // wrong part.
        if (IsSQLite())
            return "Driver={SQLite3};Database=" + (db_->Folder() / "missing" / "x.db").string() +
                   ";PWD=" + password + ";";
        return testing_db::PostgresConnectionString(db_->Name(), testing_db::Postgres().superUser, password);
    }
};

TEST_P(CADODatabaseTest, FailedOpenNeverShowsStoresOrLogsThePassword) {
    const std::string password = "Sup3r-Secret-Pw";
    CADODatabase database;
    database.SetPrompt(&prompt_);
    prompt_.Queue(PromptAnswer::Retry);
    prompt_.Queue(PromptAnswer::Abort);
    EXPECT_FALSE(database.Open(FailingConnectionString(password)));
    // Here the password travels as an argument instead of inside the string, so masking by key
    // alone would not cover it.
    EXPECT_FALSE(database.Open(FailingConnectionString("ignored"), "someone", password));

    auto asked = prompt_.Asked();
    ASSERT_EQ(asked.size(), 3u); // Retry, Abort, then the silent fallback Abort
    EXPECT_EQ(asked[0].title, "Tessaro: Database Error");
    EXPECT_EQ(asked[0].buttons, platform::PromptButtons::RetryAbort);
    // rfind with position 0 can match only at the start, so this is a prefix test; the error code
    // after it may vary.
    EXPECT_EQ(asked[0].text.rfind("Failed to open database connection.\n\nError Code:", 0), 0u);
    EXPECT_EQ(prompt_.CloseRequests(), 2);

    std::vector<std::string> texts = Log();
    texts.push_back(database.GetLastErrorString());
    texts.push_back(database.GetLastErrorDescription());
    texts.push_back(database.GetConnectionString());
    for (const auto& request : asked)
        texts.push_back(request.text);
    for (const std::string& text : texts)
        EXPECT_EQ(text.find(password), std::string::npos) << text;
    EXPECT_EQ(database.GetLastErrorString().rfind("Connection String = ", 0), 0u);
    EXPECT_NE(database.GetLastErrorString().find("\nCADODataBase Error\n\tCode = 80004005"), std::string::npos);
    EXPECT_EQ(database.GetLastError(), kE_FAIL);
}

// The recordset is created before the close and never rebound, so it sees both the close and the
// reopen only by following the database's own connection.
TEST_P(CADODatabaseTest, ReopenClosesFirstAndRecordsetsShareTheConnection) {
    EXPECT_TRUE(database_.IsOpen());
    CADORecordset rs(&database_);
    database_.Close();
    EXPECT_FALSE(database_.IsOpen());
    EXPECT_FALSE(rs.IsConnectionOpen());
    ASSERT_TRUE(database_.Open()); // the stored connection string
    EXPECT_TRUE(rs.IsConnectionOpen());
    EXPECT_TRUE(prompt_.Asked().empty());
}

TEST_P(CADODatabaseTest, TransactionsCommitTogetherRollBackOnLeavingAndNestedGuardsJoin) {
    Exec("CREATE TABLE Probe (Id INTEGER PRIMARY KEY)");
    // This reference is used again after Close and Open below, so the database has to keep the
    // same connection object across a reopen.
    CADOConnection& connection = *database_.GetActiveConnection();
    auto count = [&] { return connection.Execute("SELECT Id FROM Probe", {}).rows.size(); };
    {
        CADOTransaction outer(connection);
        Exec("INSERT INTO Probe (Id) VALUES (1)");
        {
            // InTransaction() is already true, so inner does not become the owner: its Commit only
            // sets done_, and both rows still depend on outer.
            CADOTransaction inner(connection); // joins: its commit ends nothing
            Exec("INSERT INTO Probe (Id) VALUES (2)");
            inner.Commit();
        }
        EXPECT_TRUE(connection.InTransaction());
        EXPECT_EQ(count(), 2u);
    } // left without a commit
    EXPECT_FALSE(connection.InTransaction());
    EXPECT_EQ(count(), 0u);
    {
        CADOTransaction transaction(connection);
        Exec("INSERT INTO Probe (Id) VALUES (3)");
        // The duplicate key throws out of Exec but not out of the block. Rows are counted after
        // the guard has rolled back, since PostgreSQL refuses further statements in a failed
        // transaction.
        EXPECT_THROW(Exec("INSERT INTO Probe (Id) VALUES (3)"), CADOException);
    }
    EXPECT_EQ(count(), 0u);
    {
        CADOTransaction transaction(connection);
        Exec("INSERT INTO Probe (Id) VALUES (4)");
        transaction.Commit();
    }
    EXPECT_EQ(count(), 1u);
    // Closing with a transaction open rolls it back.
    connection.BeginTrans();
    // Row 5 is pending when the connection closes, so the count after reopening is still 1, from
    // the committed row 4.
    Exec("INSERT INTO Probe (Id) VALUES (5)");
    database_.Close();
    ASSERT_TRUE(database_.Open());
    EXPECT_EQ(count(), 1u);
}

} // namespace

INSTANTIATE_FOR_BOTH_ENGINES(CADODatabaseTest);
