/*
 * Runs backups and restores against real databases and temporary folders and checks what ends up
 * in the rows, the image folder and the backup folder. The fixture builds a small stored database
 * with two images and runs each of its tests on SQLite and on PostgreSQL, with CBackupJob doing
 * the work. The plain tests after it call BackupDatabase and RestoreDatabase directly, one of them
 * with a shell script in place of pg_dump that records how it was called.
 */
#include "acq/backup/CBackupJob.h"
#include "acq/backup/FolderCopy.h"

#include "acq/acqdata/CAcquisitionSchema.h"
#include "acq/strings/StringIds.h"
#include "ado/CADODatabase.h"
#include "testing/BothEngines.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace backup;

namespace {

// A file that does not exist reads as an empty string, so comparing with an expected text also
// fails when the file is absent.
std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

constexpr char kApplicationRole[] = "tessaro_backup_app";
constexpr char kApplicationPassword[] = "app-pw-of-the-test";

// A stored database with rows and image files, an empty backup folder.
class BackupTest : public ::testing::TestWithParam<testing_db::Engine> {
protected:
    void SetUp() override {
        db_ = std::make_unique<testing_db::TestDatabase>(GetParam());
        if (GetParam() == testing_db::Engine::SQLite) {
            ASSERT_TRUE(database_.Open(db_->ConnectionString()));
            acqdata::CreateSchema(*database_.GetActiveConnection());
        } else {
            // As the schema tool makes a clinic's database: the application's
            // own role, which may only read and write rows, runs everything.
            const testing_db::PostgresServer& server = testing_db::Postgres();
            datasource::CDataSource settings;
            settings.server = server.host;
            settings.port = server.port;
            settings.database = db_->Name();
            settings.login = kApplicationRole;
            settings.password = kApplicationPassword;
            const std::string admin = "Driver={PostgreSQL Unicode};Server=" + server.host +
                                      ";Port=" + std::to_string(server.port) + ";UID=" + server.superUser +
                                      ";PWD=" + server.superPassword + ";";
            std::string error;
            ASSERT_TRUE(acqdata::CreateOnServer(admin, settings, error)) << error;
            ASSERT_TRUE(database_.Open(
                testing_db::PostgresConnectionString(db_->Name(), kApplicationRole, kApplicationPassword)));
        }
        Sql("INSERT INTO Patient (Patient_ID, Last_Name) VALUES ('P1', 'Doe')");
        Sql("INSERT INTO Study (Study_Instance_UID, Patient_ID) VALUES ('1.2.1', 'P1')");
        Sql("INSERT INTO Users (UserName, Password, Permission, Active) VALUES ('boss', '$argon2id$x', 1, 1)");
        std::filesystem::create_directories(images_);
        std::filesystem::create_directories(backups_);
        std::ofstream(images_ / "1.2.1.1.dcm") << "image one";
        std::ofstream(images_ / "1.2.1.2.dcm") << "image two";
        // The folder gives the backup one entry that is not a plain file, which the first test
        // expects to find under skipped.
        std::filesystem::create_directory(images_ / "sub");
        std::ofstream(images_ / "sub" / "x.dcm") << "nested";

        // The job gets its own description of the same database that database_ is open on, so what
        // the job does can be checked through database_.
        if (GetParam() == testing_db::Engine::SQLite) {
            location_.engine = DatabaseLocation::Engine::SQLite;
            location_.file = db_->Name();
        } else {
            location_.engine = DatabaseLocation::Engine::PostgreSQL;
            location_.host = testing_db::Postgres().host;
            location_.port = testing_db::Postgres().port;
            location_.database = db_->Name();
            location_.login = kApplicationRole;
            location_.password = kApplicationPassword;
        }
    }
    void Sql(const std::string& sql) { database_.GetActiveConnection()->Execute(sql, {}); }
    // Every row of the tables the test touches, as text.
    std::string Rows() {
        std::string text;
        for (const char* query : {"SELECT Patient_ID, Last_Name FROM Patient ORDER BY Patient_ID",
                                  "SELECT Study_Instance_UID, Patient_ID FROM Study ORDER BY Study_Instance_UID",
                                  "SELECT UserID, UserName, Password FROM Users ORDER BY UserID"})
            for (const auto& row : database_.GetActiveConnection()->Execute(query, {}).rows) {
                // Each value ends in a bar and each row in a line break, so the rows from SetUp
                // begin "P1|Doe|" and then "1.2.1|P1|". The ORDER BY in each query keeps the text
                // comparable between two calls.
                for (const auto& value : row)
                    text += (value.Type() == ado::FieldType::Text ? value.String() : std::to_string(value.Integer())) + "|";
                text += "\n";
            }
        return text;
    }
    // Runs one job to its end: Join comes before Result, so the outcome belongs to a finished job.
    // The status lines of several runs in one test collect in statuses_.
    CBackupJob::Outcome Run(CBackupJob::Kind kind, bool cancelled = false) {
        CBackupJob job(kind, location_, tools_, images_, backups_, root_ / "RestoreDBLog.txt");
        if (cancelled)
            job.Cancel();
        job.Start([this](const std::string& status) { statuses_.push_back(status); });
        job.Join();
        return job.Result();
    }

    // Members are destroyed in reverse order, so database_ goes before the test database it is
    // connected to.
    std::unique_ptr<testing_db::TestDatabase> db_;
    ado::CADODatabase database_;
    // It has to stand before images_ and backups_, whose initialisers use it.
    testing_support::TempFolder root_{"backup"};
    std::filesystem::path images_ = root_ / "images";
    std::filesystem::path backups_ = root_ / "backups";
    DatabaseLocation location_;
    BackupTools tools_;
    std::vector<std::string> statuses_;
};

TEST_P(BackupTest, ARestoreBringsBackTheBackupsRowsAndImages) {
    const std::string stored = Rows();
    CBackupJob::Outcome backup = Run(CBackupJob::Kind::Backup);
    ASSERT_EQ(backup.result, kDone) << backup.detail;
    EXPECT_TRUE(std::filesystem::exists(backups_ / kBackupFileName));
    EXPECT_EQ(Read(backups_ / "1.2.1.1.dcm"), "image one");
    ASSERT_EQ(backup.skipped.size(), 1u); // the subfolder is no image file
    EXPECT_EQ(backup.skipped[0].filename(), "sub");
    // The job passes on the name of each file as it is copied, so the second image must appear
    // among the status lines.
    EXPECT_NE(std::find(statuses_.begin(), statuses_.end(), "1.2.1.2.dcm"), statuses_.end());

    // The live side moves on after the backup.
    Sql("DELETE FROM Study");
    Sql("INSERT INTO Patient (Patient_ID, Last_Name) VALUES ('P2', 'Later')");
    Sql("UPDATE Users SET Password = 'changed'");
    std::ofstream(images_ / "1.2.1.1.dcm") << "overwritten";
    std::filesystem::remove(images_ / "1.2.1.2.dcm");
    // Makes sure the edits took effect; otherwise equal rows after the restore would prove
    // nothing.
    ASSERT_NE(Rows(), stored);

    database_.Close(); // as the application releases its connections
    CBackupJob::Outcome restore = Run(CBackupJob::Kind::Restore);
    ASSERT_EQ(restore.result, kDone) << restore.detail;
    EXPECT_TRUE(restore.databaseChanged);
    ASSERT_TRUE(database_.Open());
    // The deleted study is back, the later patient P2 is gone and the old password is stored
    // again.
    EXPECT_EQ(Rows(), stored);
    EXPECT_EQ(Read(images_ / "1.2.1.1.dcm"), "image one");
    EXPECT_EQ(Read(images_ / "1.2.1.2.dcm"), "image two");
    // The backup folder holds the database file next to the images; the restore must not carry it
    // into the image folder.
    EXPECT_FALSE(std::filesystem::exists(images_ / kBackupFileName));
}

// A backup whose images cannot all be copied fails and leaves the last
// good database backup as it was: a restore never meets a database whose
// images are missing.
TEST_P(BackupTest, AFailedBackupLeavesTheLastGoodSetWhole) {
    ASSERT_EQ(Run(CBackupJob::Kind::Backup).result, kDone);
    // The bytes of the good backup are kept to show later that the failed run did not rewrite it.
    const std::string good = Read(backups_ / kBackupFileName);
    ASSERT_FALSE(good.empty());

    Sql("INSERT INTO Study (Study_Instance_UID, Patient_ID) VALUES ('1.2.2', 'P1')");
    std::ofstream(images_ / "1.2.2.1.dcm") << "image three";
    std::filesystem::create_directory(backups_ / "1.2.2.1.dcm");  // the copy cannot take this name
    CBackupJob::Outcome failed = Run(CBackupJob::Kind::Backup);
    EXPECT_EQ(failed.result, strings::id::kBackupCopyFailed);
    EXPECT_EQ(Read(backups_ / kBackupFileName), good);
    // Collects each name that starts with the backup file's name, so a temporary file with an
    // added ending would be found as well.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(backups_))
        if (entry.path().filename().string().rfind(kBackupFileName, 0) == 0) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{kBackupFileName});  // no half-made database beside it

    // With the obstacle gone the same backup succeeds, and its file differs from the first because
    // study 1.2.2 is now in it.
    std::filesystem::remove(backups_ / "1.2.2.1.dcm");
    ASSERT_EQ(Run(CBackupJob::Kind::Backup).result, kDone);
    EXPECT_NE(Read(backups_ / kBackupFileName), good);
}

TEST_P(BackupTest, ADamagedBackupIsRefusedAndNothingLiveIsTouched) {
    ASSERT_EQ(Run(CBackupJob::Kind::Backup).result, kDone);
    std::ofstream(backups_ / kBackupFileName, std::ios::trunc) << "not a backup at all";
    // This text differs from the live image, so the check for "image one" further down would fail
    // if images were copied although the database was refused.
    std::ofstream(backups_ / "1.2.1.1.dcm") << "from the backup";
    Sql("INSERT INTO Patient (Patient_ID, Last_Name) VALUES ('P2', 'Later')");
    // Taken after P2 was added, so the live rows differ from those that were backed up and a
    // restore that went through would be noticed.
    const std::string live = Rows();
    database_.Close();
    CBackupJob::Outcome restore = Run(CBackupJob::Kind::Restore);
    EXPECT_EQ(restore.result, strings::id::kRestoreDatabaseFailed);
    EXPECT_FALSE(restore.databaseChanged);
    EXPECT_FALSE(restore.detail.empty());
    ASSERT_TRUE(database_.Open());
    EXPECT_EQ(Rows(), live);
    EXPECT_EQ(Read(images_ / "1.2.1.1.dcm"), "image one");

    std::filesystem::remove(backups_ / kBackupFileName);
    // Without the file the job fails with a message of its own that names what is missing.
    EXPECT_EQ(Run(CBackupJob::Kind::Restore).detail, "Restoring failed: no TessaroDB.bak file in the folder.");
}

} // namespace

INSTANTIATE_FOR_BOTH_ENGINES(BackupTest);

namespace {

TEST(BackupToolsTest, ThePasswordReachesTheToolOnlyThroughAPrivateFile) {
    testing_support::TempFolder folder("pgtools");
    const std::filesystem::path tool = folder / "pg_dump";
    // The script writes its arguments, the mode and content of the password file and the inherited
    // PGPASSWORD into files for the checks below. The loop strips "--file=" from that argument, so
    // "--file=/tmp/x" yields /tmp/x, and writes a small dump there.
    std::ofstream(tool) << "#!/bin/sh\n"
                           "echo \"$@\" > " << (folder / "args").string() << "\n"
                           "stat -c %a \"$PGPASSFILE\" > " << (folder / "mode").string() << "\n"
                           "cat \"$PGPASSFILE\" > " << (folder / "content").string() << "\n"
                           "echo \"[$PGPASSWORD]\" > " << (folder / "env").string() << "\n"
                           "for a in \"$@\"; do case $a in --file=*) echo dump > \"${a#--file=}\";; esac; done\n";
    ::chmod(tool.c_str(), 0755);
    ::setenv("PGPASSWORD", "inherited-secret", 1);
    // The values are picked for their special characters: a space in the database name, and a
    // colon, a quote and a backslash in the password.
    DatabaseLocation location{DatabaseLocation::Engine::PostgreSQL, {}, "db.example", 5433, "Tessaro DB", "app",
                              "pa:ss'w\\rd"};
    BackupTools tools;
    tools.pgDump = tool;
    StepResult result = BackupDatabase(location, folder.Path(), tools, {});
    ::unsetenv("PGPASSWORD");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(Read(folder / kBackupFileName), "dump\n");
    // Arguments can be seen in the process list, so not even the start of the password may appear
    // among them.
    EXPECT_EQ(Read(folder / "args").find("pa:ss"), std::string::npos);
    // A connection string separates its settings with spaces, so a name that contains one needs
    // the quotes.
    EXPECT_NE(Read(folder / "args").find("dbname='Tessaro DB'"), std::string::npos);
    EXPECT_EQ(Read(folder / "mode"), "600\n");
    // The password file separates its fields with colons, so a colon within a field is written
    // with a backslash before it and a backslash is doubled. The quote stays as it is: pa:ss'w\rd
    // becomes pa\:ss'w\\rd.
    EXPECT_EQ(Read(folder / "content"), "db.example:5433:Tessaro DB:app:pa\\:ss'w\\\\rd\n");
    // The test process had PGPASSWORD set, yet the tool must see it empty; the brackets make the
    // empty value visible.
    EXPECT_EQ(Read(folder / "env"), "[]\n");

    // A tool that fails, or that cannot run, makes the step fail.
    tools.pgDump = folder / "missing-tool";
    EXPECT_FALSE(BackupDatabase(location, folder.Path(), tools, {}).ok);
}

TEST(BackupToolsTest, ACancelledRestoreLeavesTheDatabaseAlone) {
    testing_db::TestDatabase db(testing_db::Engine::SQLite);
    testing_support::TempFolder folder("cancel");
    DatabaseLocation location;
    location.file = db.Name();
    // The flag is up before the restore begins. Progress gets its address, so it has to outlive
    // the call.
    std::atomic<bool> cancel{true};
    ado::CADODatabase database;
    ASSERT_TRUE(database.Open(db.ConnectionString()));
    acqdata::CreateSchema(*database.GetActiveConnection());
    ASSERT_TRUE(BackupDatabase(location, folder.Path(), {}, {}).ok);
    // The row is added after the backup, so a restore that went through would remove it; finding
    // one patient at the end shows that none did.
    database.GetActiveConnection()->Execute("INSERT INTO Patient (Patient_ID) VALUES ('kept')", {});
    StepResult result = RestoreDatabase(location, folder.Path(), {}, Progress{{}, &cancel}, {});
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(database.GetActiveConnection()->Execute("SELECT * FROM Patient", {}).rows.size(), 1u);
}

} // namespace
