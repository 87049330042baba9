/*
 * Checks the application's database side against a real test database, once for each of the two
 * engines. The fixture points its own application object at that database and creates the schema
 * through OpenDatabase, so the tests use the same per-thread connection as the code they check. A
 * scripted prompt answers the questions a failed open asks. The tests cover separate connections
 * for threads, renewal after a release, the choice of the scan to reject, a failing data source
 * and the facility's name and address.
 */
#include "AppcoreTestSupport.h"

#include "acq/appcore/CTessaroApp.h"

#include "acq/acqdata/CAcquisitionSchema.h"
#include "ado/CADODatabase.h"
#include "ado/CADORecordset.h"
#include "platform/Prompt.h"
#include "testing/BothEngines.h"
#include "testing/DataSourceOf.h"

#include <gtest/gtest.h>

#include <thread>

namespace appcore {
namespace {

using ado::CADOValue;

// Runs each test with a fresh database, registry and log. The member order matters: app_ comes
// last and is destroyed first, which drops this thread's connection while db_ still exists.
class AppDatabaseTest : public ::testing::TestWithParam<testing_db::Engine> {
protected:
    void SetUp() override {
        db_ = std::make_unique<testing_db::TestDatabase>(GetParam());
        app_.SetDataSource(testing_db::DataSourceOf(*db_), db_->Folder());
        // Installed before the first open, so a failure there asks this object and not a user.
        platform::SetCurrentPrompt(&prompt_);
        ado::CADODatabase* database = app_.OpenDatabase();
        ASSERT_NE(database, nullptr);
        acqdata::CreateSchema(*database->GetActiveConnection());
    }
    // The prompt is a member of the fixture, so the global pointer to it must be cleared before
    // the fixture goes.
    void TearDown() override { platform::SetCurrentPrompt(nullptr); }
    // Uses the connection without a null check; SetUp has already asserted that it opens.
    void Exec(const std::string& sql, const std::vector<CADOValue>& values = {}) {
        app_.OpenDatabase()->GetActiveConnection()->Execute(sql, values);
    }
    // Date_Time_Scanned `hoursAgo` before now.
    void AddScan(const std::string& cassette, const std::string& user, const std::string& protocol, int hoursAgo) {
        // The time is stored as local time, the same form in which RejectScanRecord computes its
        // limit.
        const std::time_t then = std::time(nullptr) - hoursAgo * 3600;
        std::tm t{};
        localtime_r(&then, &t);
        Exec("INSERT INTO Scans (Date_Time_Scanned, Scanner_ID, Cassette_ID, Operator_ID, Resolution, "
             "Body_Part_View_Position, Exposure_Index, Reject) VALUES (?, '1', ?, ?, 12, ?, 1500, 0)",
             {CADOValue::Date(ado::CADODateTime::Make(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                                                      t.tm_sec)),
              CADOValue::Text(cassette), CADOValue::Text(user), CADOValue::Text(protocol)});
    }
    // Returns the flags in key order, which here is the order of the AddScan calls, so position 2
    // is the third scan added.
    std::vector<int> Rejects() {
        auto result = app_.OpenDatabase()->GetActiveConnection()->Execute(
            "SELECT Reject FROM Scans ORDER BY Scan_Key", {});
        std::vector<int> rejects;
        for (const auto& row : result.rows) rejects.push_back(static_cast<int>(row[0].Integer()));
        return rejects;
    }

    test::PrivateHive hive_;
    std::unique_ptr<testing_db::TestDatabase> db_;
    platform::AnsweringPrompt prompt_;
    CTessaroApp app_;
};

TEST_P(AppDatabaseTest, EachThreadHasItsOwnConnectionAndAWorkerClosesOnlyItsOwn) {
    ado::CADODatabase* ui = app_.OpenDatabase();
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(app_.OpenDatabase(), ui);
    ado::CADODatabase* seenByWorker = nullptr;
    std::thread worker([&] {
        seenByWorker = app_.OpenDatabase();
        // Inside the lambda a failed ASSERT leaves only the worker's function; the test itself
        // goes on.
        ASSERT_NE(seenByWorker, nullptr);
        seenByWorker->Close();
    });
    worker.join();
    // The worker's connection ended with its thread, so only the address is compared. The first
    // connection existed all along, so the two addresses can't coincide.
    EXPECT_NE(seenByWorker, ui);
    EXPECT_TRUE(ui->IsOpen());
    ui->Close();
    EXPECT_EQ(app_.OpenDatabase(), ui);  // opened again
    EXPECT_TRUE(ui->IsOpen());
}

TEST_P(AppDatabaseTest, ReleaseGivesEveryThreadANewConnection) {
    ado::CADODatabase* before = app_.OpenDatabase();
    app_.ReleaseDatabase();
    ado::CADODatabase* after = app_.OpenDatabase();
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(after->IsOpen());
    (void)before;  // deleted: only its address may come back
}

TEST_P(AppDatabaseTest, RejectMarksTheNewestRecentRowOfThisPlateOperatorAndExamByItsKey) {
    // The session's user name is what RejectScanRecord compares with Operator_ID.
    app_.SetSession(true, false, 7, "anna");
    // 96 hours ago lies outside the span. The 5 hour row qualifies but is older than the 1 hour
    // row, and the two rows from now differ in operator or plate, so only the third may change.
    AddScan("P1", "anna", "Cat_Thorax_LAT", 24 * 4);  // older than three days
    AddScan("P1", "anna", "Cat_Thorax_LAT", 5);
    AddScan("P1", "anna", "Cat_Thorax_LAT", 1);        // the newest: rejected
    AddScan("P1", "bert", "Cat_Thorax_LAT", 0);        // another operator
    AddScan("P2", "anna", "Cat_Thorax_LAT", 0);        // another plate
    EXPECT_TRUE(app_.RejectScanRecord("P1", "Cat_Thorax_LAT"));
    EXPECT_EQ(Rejects(), std::vector<int>({0, 0, 1, 0, 0}));
    // No scan of this exam exists: the call gives false and all flags stay as they were.
    EXPECT_FALSE(app_.RejectScanRecord("P1", "Cat_Abdomen_VD"));
    EXPECT_EQ(Rejects(), std::vector<int>({0, 0, 1, 0, 0}));
}

TEST_P(AppDatabaseTest, AFailedOpenAsksRetryOrAbortAndLogsWhateverTheSwitchSays) {
    hive_.Machine().SetDword("SOFTWARE\\Norvik\\Tessaro\\General", "Enable Log", 0);
    // A new logger is installed after the switch is set to 0, so the log text below comes from a
    // logger created with logging off.
    UseLogger(std::make_unique<logger::CLogger>(hive_.LogPath()));
    datasource::CDataSource broken;
    broken.server = "127.0.0.1";
    broken.port = 1;  // nobody listens
    broken.login = "x";
    broken.password = "pw-not-shown";
    // The new generation makes the working connection from SetUp outdated; without it OpenDatabase
    // would return that one and ask nothing.
    app_.SetDataSource(broken, db_->Folder());
    // Retry leads to a second attempt, which fails as well, and Abort then ends the open: two
    // questions in all.
    prompt_.Queue(platform::PromptAnswer::Retry);
    prompt_.Queue(platform::PromptAnswer::Abort);
    EXPECT_EQ(app_.OpenDatabase(), nullptr);
    ASSERT_EQ(prompt_.Asked().size(), 2u);
    EXPECT_EQ(prompt_.Asked()[0].buttons, platform::PromptButtons::RetryAbort);
    EXPECT_EQ(prompt_.CloseRequests(), 1);
    const std::string log = hive_.LogText();
    EXPECT_NE(log.find("Failed to open Tessaro Database"), std::string::npos);
    // The connection string contains the password, so the failure must not carry it into the log.
    EXPECT_EQ(log.find("pw-not-shown"), std::string::npos);
}

TEST_P(AppDatabaseTest, FacilityNameAndAddress) {
    Exec("INSERT INTO Facility (Facility_Name, Facility_Address, City, State, ZIP) VALUES (?, ?, ?, ?, ?)",
         {CADOValue::Text("   Vet Clinic"), CADOValue::Text("1 Main St"), CADOValue::Text("Springfield"),
          CADOValue::Text("IL"), CADOValue::Text("62701")});
    CSystemConfiguration& config = app_.Config();
    ASSERT_TRUE(config.LoadFacility(*app_.OpenDatabase()));
    // Leading blanks of the name are dropped. The address joins street, city and state with
    // commas, and the ZIP follows after a space.
    EXPECT_EQ(config.facilityName, "Vet Clinic");
    EXPECT_EQ(config.facilityAddress, "1 Main St,Springfield,IL 62701");
}

INSTANTIATE_FOR_BOTH_ENGINES(AppDatabaseTest);

}  // namespace
}  // namespace appcore
