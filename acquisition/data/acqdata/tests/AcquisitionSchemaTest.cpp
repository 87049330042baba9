/*
 * Checks how the acquisition database comes into being on three paths: the tables CreateSchema
 * makes on each engine, the SQLite file made at first start, and the server database used through
 * a restricted login. The AcquisitionSchemaTest cases get their schema from the fixture's SetUp,
 * while the two plain tests set up a private ODBC configuration and open connections of their own.
 * Each creation path is run twice, because creation has to tolerate a database that already
 * exists.
 */
#include "DataTestSupport.h"

#include "ado/CADORecordset.h"

#include <sys/stat.h>

using namespace ado;

namespace {

using AcquisitionSchemaTest = AcquisitionDatabaseTest;

TEST_P(AcquisitionSchemaTest, CreatesEveryTableAndRunsAgainHarmlessly) {
    Exec("INSERT INTO Scanners (Scanner_ID) VALUES ('4711')");
    acqdata::CreateSchema(*database_.GetActiveConnection()); // second run keeps the rows
    for (const char* table : {"Patient", "Study", "Series", "Image", "Users", "Facility", "Maintenance",
                              "Scanners", "Cassettes", "Scans"}) {
        CADORecordset rs(&database_);
        EXPECT_TRUE(rs.Open(table, CADORecordset::openTable)) << table;
    }
    CADORecordset scanners(&database_);
    ASSERT_TRUE(scanners.Open("Scanners", CADORecordset::openTable));
    EXPECT_EQ(scanners.GetRecordCount(), 1u);
    // Starts at -1 so that the expected 0 can only come from the database: the INSERT named
    // Scanner_ID alone, so Errors holds its column default.
    int errors = -1;
    EXPECT_TRUE(scanners.GetFieldValue("Errors", errors));
    EXPECT_EQ(errors, 0);
    EXPECT_TRUE(prompt_.Asked().empty());
}

TEST_P(AcquisitionSchemaTest, UsersColumnsStandInTheirPositions) {
    CADORecordset rs(&database_);
    ASSERT_TRUE(rs.Open("Users", CADORecordset::openTable));
    ASSERT_TRUE(rs.AddNew());
    // Column 0 is the user id, which the database assigns. The nullptr fills that place so that
    // values[i] belongs to column i, and the loops start at 1.
    const char* values[] = {nullptr, "jdoe", "hash", "John", "Doe"};
    for (int i = 1; i <= 4; ++i)
        ASSERT_TRUE(rs.SetFieldValue(i, std::string(values[i])));
    rs.SetFieldValue(5, 0);
    rs.SetFieldValue(6, 1);
    ASSERT_TRUE(rs.Update());
    CADORecordset back(&database_);
    ASSERT_TRUE(back.Open("SELECT * FROM Users", CADORecordset::openQuery));
    std::string text;
    for (int i = 1; i <= 4; ++i) {
        back.GetFieldTextByIndex(i, text);
        EXPECT_EQ(text, values[i]);
    }
    CADODateTime created;
    EXPECT_TRUE(back.GetFieldValue("CreatedDate", created));
    EXPECT_FALSE(created.IsNull()); // filled by the server
    int userId = 0;
    // The id was never set above, so a positive value shows that the database generated it.
    back.GetFieldValueByIndex(0, userId);
    EXPECT_GT(userId, 0);
}

TEST(FirstStart, CreatesTheSQLiteFileInTheDataFolder) {
    testing_db::UsePrivateOdbcInst();
    testing_db::TempFolder folder;
    datasource::CDataSource settings;
    // Two folder levels that the test does not create itself, so CreateOnFirstStart has to make
    // them before the file.
    std::filesystem::path data = folder.Path() / "Tessaro" / "data";
    std::string error;
    ASSERT_TRUE(acqdata::CreateOnFirstStart(settings, data, error)) << error;
    EXPECT_TRUE(std::filesystem::exists(data / datasource::kDatabaseFileName));
    ASSERT_TRUE(acqdata::CreateOnFirstStart(settings, data, error)) << error; // next start
    ado::CADODatabase database;
    ASSERT_TRUE(database.Open(settings.ConnectionString(data)));
    // The query succeeds only if the file holds the tables; the existence check above would also
    // pass for an empty file.
    EXPECT_TRUE(database.GetActiveConnection()->Execute("SELECT * FROM Scans", {}).rows.empty());
}

TEST(SchemaOnServer, ApplicationRoleMayOnlyReadAndWriteRows) {
    testing_db::UsePrivateOdbcInst();
    const auto& server = testing_db::Postgres();
    datasource::CDataSource settings;
    settings.server = server.host;
    settings.port = server.port;
    settings.database = "tessaro_role_test";
    settings.login = "tessaro_app";
    // The quote could end an SQL literal and the semicolon a connection string value, so both
    // creating the login and connecting with it must quote the password.
    settings.password = "app'pw;x=1";
    // Names no database, as the target may not exist until the first CreateOnServer call has made
    // it.
    std::string admin = "Driver={PostgreSQL Unicode};Server=" + server.host + ";Port=" + std::to_string(server.port) +
                        ";UID=" + server.superUser + ";PWD=" + server.superPassword + ";";
    std::string error;
    ASSERT_TRUE(acqdata::CreateOnServer(admin, settings, error)) << error;
    ASSERT_TRUE(acqdata::CreateOnServer(admin, settings, error)) << error; // again: nothing breaks

    ado::CADOConnection app;
    app.Open(settings.ConnectionString({}), 10);
    app.Execute("INSERT INTO Scanners (Scanner_ID) VALUES (?)", {CADOValue::Text("1")});
    app.Execute("INSERT INTO Users (UserName) VALUES (?)", {CADOValue::Text("u")}); // sequence usable
    EXPECT_EQ(app.Execute("SELECT * FROM Scanners", {}).rows.size(), 1u);
    // Creating or dropping tables and creating databases must be refused to the application login,
    // although its row access above works.
    EXPECT_THROW(app.Execute("CREATE TABLE Intruder (x INTEGER)", {}), CADOException);
    EXPECT_THROW(app.Execute("DROP TABLE Scans", {}), CADOException);
    EXPECT_THROW(app.Execute("CREATE DATABASE other", {}), CADOException);
}

} // namespace

INSTANTIATE_FOR_BOTH_ENGINES(AcquisitionSchemaTest);
