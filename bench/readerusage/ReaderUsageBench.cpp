// Opening the reader usage page over a large Scans table: everything the
// page reads before it shows (readers, views, operators, the reader's
// counters and scans since calibration, the list's size and first page),
// and a re-sort by another column. 100 000 scans of one reader on SQLite
// and on a throwaway PostgreSQL cluster.

#include "acq/acqdata/CAcquisitionSchema.h"
#include "ado/CADODatabase.h"
#include "acq/readerusage/UsageQueries.h"
#include "testing/TestDatabase.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Each engine gets one database, built on first use and kept for the rest of the run, and the
// benchmarks below differ only in which engine they ask and which column they sort by. OpenPage
// holds the shared read sequence. It fetches the filled database before its loop starts, so
// creating and filling it is never timed, however often Google Benchmark calls the function to
// settle its iteration count.
constexpr int kScans = 100000;
const char* const kViews[] = {"DOG_THORAX_LAT", "DOG_THORAX_VD", "CAT_SKULL_VD", "DOG_STIFLE_LAT", "CAT_ABDOMEN_LAT"};

struct Fixture {
    // Declared before the connection object because members are destroyed in reverse: the ADO side
    // goes first, then the test database it points at.
    std::unique_ptr<testing_db::TestDatabase> db;
    ado::CADODatabase database;
};

Fixture& Database(testing_db::Engine engine) {
    static std::unique_ptr<Fixture> fixtures[2];
    auto& fixture = fixtures[engine == testing_db::Engine::SQLite ? 0 : 1];
    if (fixture)
        return *fixture;
    fixture = std::make_unique<Fixture>();
    fixture->db = std::make_unique<testing_db::TestDatabase>(engine);
    fixture->database.Open(fixture->db->ConnectionString());
    ado::CADOConnection& connection = *fixture->database.GetActiveConnection();
    acqdata::CreateSchema(connection);
    connection.Execute("INSERT INTO Scanners (Scanner_ID, Scans, Erases, Errors) VALUES ('SN-1', 100000, 99000, 7)", {});
    connection.Execute("INSERT INTO Users (UserName, FirstName, LastName, Permission, Active) VALUES ('tech', 'A', 'B', 0, 1)", {});
    // One transaction around all the inserts, so the engine commits once instead of once per row.
    connection.BeginTrans();
    // Every column is derived from i, so both engines hold the same rows. For i = 30000: year
    // 2021, month 1, day 26, 12:00, cassette C0, the first view, exposure index 2100, rejected.
    // Days stop at 28 so that every month is valid. Hours wrap inside a day, so insertion order is
    // not date order, and only 700 exposure values exist, so sorting by them meets many ties.
    for (int i = 0; i < kScans; ++i)
        connection.Execute("INSERT INTO Scans (Date_Time_Scanned, Scanner_ID, Cassette_ID, Operator_ID, "
                           "Body_Part_View_Position, Exposure_Index, Reject) VALUES (?, 'SN-1', ?, 'tech', ?, ?, ?)",
                           {ado::CADOValue::Date(ado::CADODateTime::Make(2020 + i / 30000, 1 + (i / 2500) % 12,
                                                                         1 + (i / 90) % 28, (i / 4) % 24, i % 60)),
                            ado::CADOValue::Text("C" + std::to_string(i % 400)), ado::CADOValue::Text(kViews[i % 5]),
                            ado::CADOValue::Int32(1500 + i % 700), ado::CADOValue::Int16(i % 50 == 0 ? 1 : 0)});
    connection.CommitTrans();
    return *fixture;
}

void OpenPage(benchmark::State& state, testing_db::Engine engine, int sortColumn) {
    Fixture& fixture = Database(engine);
    readerusage::ScanQuery query;
    query.reader = "SN-1";
    query.sortColumn = sortColumn;
    for (auto _ : state) {
        ado::CADODatabase& db = fixture.database;
        benchmark::DoNotOptimize(readerusage::ListReaders(db));
        benchmark::DoNotOptimize(readerusage::ListViews(db));
        benchmark::DoNotOptimize(readerusage::ListOperators(db));
        benchmark::DoNotOptimize(readerusage::LoadReaderCounters(db, query.reader));
        benchmark::DoNotOptimize(readerusage::ScansSinceLastCalibration(db, query.reader));
        benchmark::DoNotOptimize(readerusage::CountScans(db, query));
        benchmark::DoNotOptimize(readerusage::LoadScanPage(db, query, 0, 500));
    }
}

void OpenPageSQLite(benchmark::State& state) {
    OpenPage(state, testing_db::Engine::SQLite, 0);
}
// Repeats every read of the page, not just the list, so its difference from OpenPageSQLite is the
// cost of the other order.
void ResortByExposureSQLite(benchmark::State& state) {
    OpenPage(state, testing_db::Engine::SQLite, 3);
}
void OpenPagePostgreSQL(benchmark::State& state) {
    OpenPage(state, testing_db::Engine::PostgreSQL, 0);
}

BENCHMARK(OpenPageSQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(ResortByExposureSQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenPagePostgreSQL)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
