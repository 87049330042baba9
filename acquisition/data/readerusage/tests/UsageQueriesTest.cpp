/*
 * Runs the reader usage queries against a small database whose right answers can be counted by
 * hand. Before each test the fixture creates the schema on the engine under test and fills it with
 * two readers, two users, one maintenance row and five scans. One test covers the lists, the
 * counters and the count since calibration; the other filters, sorts and pages the scan list. The
 * expected values rest on that shared data, so a changed or added row can shift results in both
 * tests.
 */
#include "acq/readerusage/UsageQueries.h"

#include "acq/acqdata/CAcquisitionSchema.h"
#include "testing/BothEngines.h"

#include <gtest/gtest.h>

using namespace readerusage;
using ado::CADOValue;

namespace {

class UsageQueriesTest : public ::testing::TestWithParam<testing_db::Engine> {
protected:
    void SetUp() override {
        db_ = std::make_unique<testing_db::TestDatabase>(GetParam());
        ASSERT_TRUE(database_.Open(db_->ConnectionString()));
        acqdata::CreateSchema(*database_.GetActiveConnection());
        Sql("INSERT INTO Scanners (Scanner_ID, Scans, Erases, Errors) VALUES ('R1', 40, 38, 2)");
        Sql("INSERT INTO Scanners (Scanner_ID, Scans, Erases, Errors) VALUES ('R0', 1, 1, 0)");
        // User names and shown names sort in opposite ways: amy comes before zed, but Ann Lee
        // (zed) before Zoe Ng (amy). This lets a test tell which of the two a result is ordered
        // by.
        Sql("INSERT INTO Users (UserName, FirstName, LastName, Permission, Active) VALUES ('zed', 'Ann', 'Lee', 0, 1)");
        Sql("INSERT INTO Users (UserName, FirstName, LastName, Permission, Active) VALUES ('amy', 'Zoe', 'Ng', 0, 0)");
        // Two calibrations, the later one (high range) at noon on the 10th.
        Sql("INSERT INTO Maintenance (Scanner_ID, Last_Calibration_LO, Last_Calibration_HI) VALUES (?, ?, ?)",
            {CADOValue::Text("R1"), CADOValue::Date(ado::CADODateTime::Make(2024, 3, 1)),
             CADOValue::Date(ado::CADODateTime::Make(2024, 3, 10, 12))});
        Scan("R1", 2024, 3, 10, 12, "C1", "zed", "DOG_THORAX_LAT", 100, 0); // at the calibration: not later
        Scan("R1", 2024, 3, 11, 9, "c2", "amy", "dog_thorax_lat", 90, 1);   // rejected, counted
        Scan("R1", 2024, 3, 12, 9, "C3", "zed", "CAT_SKULL_VD", 120, 0);
        // Lies between the low and high range calibrations, so it would be counted if the earlier
        // date were used. Its operator has no row in Users.
        Scan("R1", 2024, 3, 9, 9, "C4", "ghost", "CAT_SKULL_VD", 80, 0);
        Scan("R0", 2024, 3, 13, 9, "C5", "zed", "", 70, 0);
    }
    void Sql(const std::string& sql, const std::vector<CADOValue>& values = {}) {
        database_.GetActiveConnection()->Execute(sql, values);
    }
    void Scan(const char* reader, int y, int mo, int d, int h, const char* cassette, const char* op, const char* view,
              int exposure, int reject) {
        Sql("INSERT INTO Scans (Date_Time_Scanned, Scanner_ID, Cassette_ID, Operator_ID, Body_Part_View_Position, "
            "Exposure_Index, Reject) VALUES (?, ?, ?, ?, ?, ?, ?)",
            {CADOValue::Date(ado::CADODateTime::Make(y, mo, d, h)), CADOValue::Text(reader), CADOValue::Text(cassette),
             CADOValue::Text(op), view[0] ? CADOValue::Text(view) : CADOValue::Null(), CADOValue::Int32(exposure),
             CADOValue::Int16(std::int16_t(reject))});
    }
    static std::vector<std::string> Cassettes(const std::vector<CAScan>& scans) {
        std::vector<std::string> ids;
        for (const CAScan& scan : scans)
            ids.push_back(scan.cassetteId);
        return ids;
    }

    // Members are destroyed in reverse order, so database_ goes before the test database it is
    // connected to.
    std::unique_ptr<testing_db::TestDatabase> db_;
    ado::CADODatabase database_;
};

TEST_P(UsageQueriesTest, ReadersViewsOperatorsAndCounters) {
    EXPECT_EQ(ListReaders(database_), (std::vector<std::string>{"R0", "R1"}));
    // Texts that differ in case are one view; empty ones are none.
    EXPECT_EQ(ListViews(database_).size(), 2u);
    EXPECT_EQ(ListViews(database_)[0], "CAT_SKULL_VD");
    ASSERT_EQ(ListOperators(database_).size(), 2u);
    // The second entry is the inactive amy: inactive users stay in the list, and user name order
    // would have put Ann Lee here.
    EXPECT_EQ(ListOperators(database_)[1].displayName, "Zoe Ng");
    ASSERT_TRUE(LoadReaderCounters(database_, "R1"));
    EXPECT_EQ(LoadReaderCounters(database_, "R1")->erases, 38);
    EXPECT_FALSE(LoadReaderCounters(database_, "R9"));
    // Strictly later than the latest calibration, rejected scans included.
    EXPECT_EQ(ScansSinceLastCalibration(database_, "R1"), 2);
    EXPECT_EQ(ScansSinceLastCalibration(database_, "R0"), 1); // never calibrated
    EXPECT_EQ(ScansSinceLastCalibration(database_, ""), 5);   // every reader
}

TEST_P(UsageQueriesTest, TheScanListIsFilteredSortedAndReadInPages) {
    ScanQuery query;
    query.reader = "R1";
    // R1 has four scans; the rejected c2 is left out because the query does not ask for rejected
    // ones.
    EXPECT_EQ(CountScans(database_, query), 3);
    EXPECT_EQ(Cassettes(LoadScanPage(database_, query, 0, 10)), (std::vector<std::string>{"C4", "C1", "C3"}));
    query.sortColumn = 3;
    query.descending = true;
    // Exposures 120, 100 and 80 give C3, C1, C4. The third argument is a row offset, not a page
    // number: offset 2 with size 2 yields the one row left.
    EXPECT_EQ(Cassettes(LoadScanPage(database_, query, 0, 2)), (std::vector<std::string>{"C3", "C1"}));
    EXPECT_EQ(Cassettes(LoadScanPage(database_, query, 2, 2)), (std::vector<std::string>{"C4"}));
    query.sortColumn = 4; // by user name, not by the name shown
    query.descending = false;
    // ghost sorts before zed; the two zed scans tie and are expected oldest first.
    EXPECT_EQ(Cassettes(LoadScanPage(database_, query, 0, 10)), (std::vector<std::string>{"C4", "C1", "C3"}));
    query.view = "CAT_SKULL_VD";
    query.operatorId = "zed";
    EXPECT_EQ(Cassettes(LoadScanPage(database_, query, 0, 10)), (std::vector<std::string>{"C3"}));
    ScanQuery rejected;
    rejected.reader = "R1";
    rejected.rejected = true;
    // The flag selects rejected scans instead of adding them to the others, so c2 alone comes
    // back.
    std::vector<CAScan> scans = LoadScanPage(database_, rejected, 0, 10);
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scans[0].scanTime, ado::CADODateTime::Make(2024, 3, 11, 9));
    EXPECT_EQ(scans[0].operatorId, "amy");
}

} // namespace

INSTANTIATE_FOR_BOTH_ENGINES(UsageQueriesTest);
