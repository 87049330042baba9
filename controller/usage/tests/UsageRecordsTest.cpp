/*
 * Checks the usage counters, the Scans rows and the reader synchronisation, with the database
 * engine as test parameter. Each database test starts with one known reader and one known
 * cassette, calls the usage code, which opens its own connections, and reads the outcome back
 * through the separate connection admin_. Log lines collect in lines_, so an empty vector shows
 * that no failure was reported. The conversions of resolution and exposure index are tested
 * without a database.
 */
#include "usage/CCounterTable.h"
#include "usage/CUsageRecords.h"

#include "acq/acqdata/CAcquisitionSchema.h"
#include "testing/BothEngines.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using ado::CADOValue;

namespace {

class UsageRecordsTest : public ::testing::TestWithParam<testing_db::Engine> {
protected:
    void SetUp() override {
        // The order matters: admin_ needs the database to connect to, and the inserts need the
        // schema.
        db_ = std::make_unique<testing_db::TestDatabase>(GetParam());
        admin_.Open(db_->ConnectionString(), 10);
        acqdata::CreateSchema(admin_);
        // The reader's three numbers differ, so a swapped column shows up in the results. Errors
        // and the cassette's Size are read back as well, because counting must leave them alone.
        Exec("INSERT INTO Scanners (Scanner_ID, Scans, Erases, Errors) VALUES ('4711', 10, 20, 3)");
        Exec("INSERT INTO Cassettes (Cassette_ID, Size, Scans, Erases) VALUES ('C123', 2, 1, 1)");
        // Lines that are not forced get a suffix, which tells them apart from forced ones.
        log_ = [this](const std::string& text, bool forced) {
            std::lock_guard lock(mutex_);
            lines_.push_back(text + (forced ? "" : " (not forced)"));
        };
    }
    void Exec(const std::string& sql) { admin_.Execute(sql, {}); }
    // Returns the integers of the first matching row in the order of the SELECT list, or an empty
    // vector when the ID has no row.
    std::vector<std::int64_t> Row(const std::string& sql, const std::string& id) {
        auto rows = admin_.Execute(sql, {CADOValue::Text(id)}).rows;
        std::vector<std::int64_t> values;
        if (!rows.empty())
            for (const auto& v : rows[0])
                values.push_back(v.Integer());
        return values;
    }
    std::vector<std::int64_t> Reader(const std::string& id) {
        return Row("SELECT Scans, Erases, Errors FROM Scanners WHERE Scanner_ID = ?", id);
    }
    std::vector<std::int64_t> Cassette(const std::string& id) {
        return Row("SELECT Scans, Erases, Size FROM Cassettes WHERE Cassette_ID = ?", id);
    }
    long ScanRows() {
        return long(admin_.Execute("SELECT * FROM Scans", {}).rows.size());
    }
    usage::ScanRecord Scan(const std::string& cassette) {
        usage::ScanRecord r;
        r.scanned = ado::CADODateTime::Make(2024, 6, 1, 12, 30, 15);
        r.scannerId = "4711";
        r.cassetteId = cassette;
        r.operatorId = "4711";
        r.resolutionDpi = 300;
        r.examProtocol = "CANINE_THORAX_LAT";
        r.exposureIndexText = "1000";
        return r;
    }

    // Members are destroyed in reverse order, so admin_ goes before the database it is connected
    // to. log_ captures this and may only be called while the fixture lives.
    std::unique_ptr<testing_db::TestDatabase> db_;
    ado::CADOConnection admin_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
    usage::LogLine log_;
};

TEST_P(UsageRecordsTest, ScanAddsOneRowAndRaisesBothCounters) {
    usage::RecordScan(db_->ConnectionString(), Scan("C123"), log_);
    auto rows = admin_.Execute("SELECT Date_Time_Scanned, Scanner_ID, Cassette_ID, Operator_ID, Resolution, "
                               "Body_Part_View_Position, Exposure_Index, Reject FROM Scans", {}).rows;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].DateTime(), ado::CADODateTime::Make(2024, 6, 1, 12, 30, 15));
    EXPECT_EQ(rows[0][1].String(), "4711");
    EXPECT_EQ(rows[0][2].String(), "C123");
    EXPECT_EQ(rows[0][3].String(), "4711");
    // 300 dpi from Scan() is stored as 12 pixels per mm.
    EXPECT_EQ(rows[0][4].Integer(), 12);
    EXPECT_EQ(rows[0][5].String(), "CANINE_THORAX_LAT");
    EXPECT_EQ(rows[0][6].Integer(), 1000);
    EXPECT_EQ(rows[0][7].Integer(), 0);
    // One scan takes the reader from 10 and 20 to 11 and 21, and the cassette from 1 and 1 to 2
    // and 2.
    EXPECT_EQ(Reader("4711"), (std::vector<std::int64_t>{11, 21, 3}));
    EXPECT_EQ(Cassette("C123"), (std::vector<std::int64_t>{2, 2, 2}));
    EXPECT_TRUE(lines_.empty());
}

TEST_P(UsageRecordsTest, CassetteWithoutRowStillRecordsTheScanSilently) {
    // The two calls leave the cassette step in different ways: C999 is looked up and has no row,
    // while the empty ID is refused by OpenByID without a query. The Scans insert and the reader
    // count run both times, so the reader ends at 10 + 2 and 20 + 2.
    usage::RecordScan(db_->ConnectionString(), Scan("C999"), log_);
    usage::RecordScan(db_->ConnectionString(), Scan(""), log_);
    EXPECT_EQ(ScanRows(), 2);
    EXPECT_EQ(Reader("4711"), (std::vector<std::int64_t>{12, 22, 3}));
    EXPECT_TRUE(Cassette("C999").empty()); // the controller never inserts cassettes
    EXPECT_TRUE(lines_.empty());
}

TEST_P(UsageRecordsTest, CalibrationCountsWithoutScanRowAndNoServerDoesNothing) {
    usage::RecordScan(db_->ConnectionString(), Scan("C123"), log_, true);
    EXPECT_EQ(ScanRows(), 0);
    EXPECT_EQ(Reader("4711")[0], 11);
    // With an empty connection string RecordScan returns before any step, so the reader stays at
    // the 11 reached by the calibration scan.
    usage::RecordScan("", Scan("C123"), log_);
    EXPECT_EQ(ScanRows(), 0);
    EXPECT_EQ(Reader("4711")[0], 11);
    EXPECT_TRUE(lines_.empty());
}

TEST_P(UsageRecordsTest, EraseRaisesOnlyErases) {
    usage::UpdateUsageForErase(db_->ConnectionString(), "4711", "C123", log_);
    // Only the second number of each row rises: 20 to 21 for the reader, 1 to 2 for the cassette.
    EXPECT_EQ(Reader("4711"), (std::vector<std::int64_t>{10, 21, 3}));
    EXPECT_EQ(Cassette("C123"), (std::vector<std::int64_t>{1, 2, 2}));
}

TEST_P(UsageRecordsTest, ConnectingSynchronisesTheReaderRow) {
    Exec("INSERT INTO Scanners (Scanner_ID, Scans, Erases, Errors) VALUES ('321', 4990, 5100, 7)");
    EXPECT_EQ(usage::SyncReaderAtConnection(db_->ConnectionString(), 321, 5000), "321");
    // The distance 5100 - 4990 = 110 is kept on top of the reader's count: 5000 + 110 = 5110.
    // Errors stays 7, as the UPDATE does not name it.
    EXPECT_EQ(Reader("321"), (std::vector<std::int64_t>{5000, 5110, 7}));
    usage::SyncReaderAtConnection(db_->ConnectionString(), 42, 1234);
    // Reader 42 had no row, so the UPDATE changes nothing and the INSERT path is taken.
    EXPECT_EQ(Reader("42"), (std::vector<std::int64_t>{1234, 1234, 0}));
}

TEST_P(UsageRecordsTest, ConcurrentScansAndErasesLoseNoCount) {
    // Two threads, each with its own connections to the reader and the
    // cassette row, count at the same time.
    constexpr int kEach = 100;
    std::string cs = db_->ConnectionString();
    auto worker = [&](bool scans) {
        usage::CScannersTable reader;
        usage::CCassettesTable cassette;
        // ASSERT_EQ returns from the function it stands in, so a failure here ends only this
        // worker, and the lambda has to return void.
        ASSERT_EQ(reader.Open(cs, "4711"), usage::kS_OK);
        ASSERT_EQ(cassette.OpenDataSource(cs), usage::kS_OK);
        ASSERT_EQ(cassette.OpenByID("C123"), usage::kS_OK);
        for (int i = 0; i < kEach; ++i) {
            EXPECT_EQ(scans ? reader.CountScan() : reader.CountErase(), usage::kS_OK);
            EXPECT_EQ(scans ? cassette.CountScan() : cassette.CountErase(), usage::kS_OK);
        }
    };
    std::thread scanner(worker, true);
    std::thread eraser(worker, false);
    scanner.join();
    eraser.join();
    // 100 scans raise both counters and 100 erases raise only Erases: the reader ends at 110 and
    // 220, the cassette at 101 and 201. Reading a value and writing back the sum in separate steps
    // could lose counts here.
    EXPECT_EQ(Reader("4711"), (std::vector<std::int64_t>{10 + kEach, 20 + 2 * kEach, 3}));
    EXPECT_EQ(Cassette("C123"), (std::vector<std::int64_t>{1 + kEach, 1 + 2 * kEach, 2}));
}

TEST_P(UsageRecordsTest, FailedWriteGivesNegativeStatusAndEmptyIdFails) {
    usage::CCassettesTable table;
    ASSERT_EQ(table.OpenDataSource(db_->ConnectionString()), usage::kS_OK);
    ASSERT_EQ(table.OpenByID("C123"), usage::kS_OK);
    // The table is dropped only after OpenByID has found the row. With hasRow_ false, CountScan
    // would return 0 without reaching the UPDATE that has to fail.
    Exec("DROP TABLE Cassettes");
    EXPECT_LT(table.CountScan(), 0);
    usage::CCassettesTable empty;
    EXPECT_EQ(empty.OpenByID(""), usage::kE_FAIL);
}

TEST(UsageValues, ResolutionAndExposureIndex) {
    struct Case { int dpi; int ppm; };
    // 200 is not among the cases of PixelsPerMm and stands for the default result 0.
    for (Case c : {Case{150, 6}, Case{300, 12}, Case{600, 24}, Case{200, 0}})
        EXPECT_EQ(usage::PixelsPerMm(c.dpi), c.ppm) << c.dpi;
    EXPECT_EQ(usage::ExposureIndexValue("0000"), 0);
    EXPECT_EQ(usage::ExposureIndexValue("1000"), 1000);
}

} // namespace

// TEST_P cases get their engine from an instantiation; without one they would not run.
INSTANTIATE_FOR_BOTH_ENGINES(UsageRecordsTest);
