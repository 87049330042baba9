// Inserts 10 000 Scans rows and reads them back by reader, through the
// wrapper, on SQLite and on PostgreSQL. The public tool side by side: the
// same work through the engines' own command-line clients (sqlite3, psql),
// timed in the same run.

#include "acq/acqdata/CAcquisitionSchema.h"
#include "ado/CADOCommand.h"
#include "ado/CADODatabase.h"
#include "ado/CADORecordset.h"
#include "testing/TestDatabase.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

// Sets the number of inserts for both the wrapper and the client, and the item count reported for
// each.
constexpr int kRows = 10000;
// The rows are dealt out in turn, so each of the four readers gets 10 000 / 4 = 2500 of them.
constexpr int kReaders = 4;

// Inserts the rows one by one through a single command object. No transaction is opened here, and
// none in the client's script either; a change to one side needs the same on the other to keep
// them comparable.
void InsertScans(ado::CADODatabase& database) {
    ado::CADOCommand command(&database,
                             "INSERT INTO Scans (Date_Time_Scanned, Scanner_ID, Cassette_ID, Operator_ID, Resolution, "
                             "Body_Part_View_Position, Exposure_Index, Reject) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < kRows; ++i) {
        // AddParameter appends, so the values of the row before have to go first.
        command.Parameters().clear();
        // The parameters answer the question marks by position, so their order has to follow the
        // column list. The day runs from 1 to 28 and the hour stays at 8.
        command.AddParameter("t", ado::CADOValue::Date(ado::CADODateTime::Make(2024, 1, 1 + i % 28, 8, i % 60, i % 60)));
        // Gives the ids 1000 to 1003, the ones that ReadByReader asks for.
        command.AddParameter("s", ado::CADOValue::Text(std::to_string(1000 + i % kReaders)));
        command.AddParameter("c", ado::CADOValue::Text("C" + std::to_string(i % 50)));
        command.AddParameter("o", ado::CADOValue::Text("op"));
        command.AddParameter("r", ado::CADOValue::Int16(12));
        command.AddParameter("b", ado::CADOValue::Text("CANINE_THORAX_LAT"));
        command.AddParameter("e", ado::CADOValue::Int32(i));
        command.AddParameter("j", ado::CADOValue::Int16(0));
        command.Execute();
    }
}

// Reads every row back, one query per reader, and adds up the exposure indexes. Row i carries the
// index i, so a complete read gives 0 + 1 + ... + 9999 = 49 995 000.
long ReadByReader(ado::CADODatabase& database) {
    long total = 0;
    for (int reader = 0; reader < kReaders; ++reader) {
        ado::CADORecordset rs(&database);
        std::string id = std::to_string(1000 + reader);
        // The size given is the length of the text, here 4.
        rs.Parameters().push_back({"id", ado::adVarChar, ado::adParamInput, long(id.size()), ado::CADOValue::Text(id)});
        rs.Open("SELECT * FROM Scans WHERE Scanner_ID = ? ORDER BY Date_Time_Scanned", ado::CADORecordset::openQuery);
        for (; !rs.IsEOF(); rs.MoveNext()) {
            long ei = 0;
            // Fetching a field from each row makes the reading do real work beyond stepping
            // through the set.
            rs.GetFieldValue("Exposure_Index", ei);
            total += ei;
        }
    }
    return total;
}

// SQLite through the application's own connection string (WAL, full sync).
std::string ConnectionString(const testing_db::TestDatabase& db) {
    if (db.GetEngine() != testing_db::Engine::SQLite)
        return db.ConnectionString();
    datasource::CDataSource settings;
    settings.file = db.Name();
    return settings.ConnectionString(db.Folder());
}

void BM_WrapperInsertThenRead(benchmark::State& state, testing_db::Engine engine) {
    for (auto _ : state) {
        // Making the database and its tables is kept out of the measured time.
        state.PauseTiming();
        testing_db::TestDatabase db(engine);
        ado::CADODatabase database;
        database.Open(ConnectionString(db));
        acqdata::CreateSchema(*database.GetActiveConnection());
        state.ResumeTiming();
        InsertScans(database);
        // The sum is handed to the library so that the compiler cannot drop the reading as unused.
        benchmark::DoNotOptimize(ReadByReader(database));
    }
    // Counts the inserted rows only, although the time covers the reading as well.
    state.SetItemsProcessed(state.iterations() * kRows);
}

// The engine's own client runs the same statements from a script file.
void BM_ClientInsertThenRead(benchmark::State& state, testing_db::Engine engine) {
    for (auto _ : state) {
        state.PauseTiming();
        testing_db::TestDatabase db(engine);
        {
            // The inner block closes this connection before the client opens the same database.
            ado::CADOConnection connection;
            connection.Open(db.ConnectionString(), 10);
            acqdata::CreateSchema(connection);
        }
        std::string script = (db.Folder() / "bench.sql").string();
        {
            // The block ends the stream's life, so the whole script is written out before the
            // client reads it.
            std::ofstream out(script);
            for (int i = 0; i < kRows; ++i)
                out << "INSERT INTO Scans (Date_Time_Scanned, Scanner_ID, Cassette_ID, Operator_ID, Resolution, "
                       "Body_Part_View_Position, Exposure_Index, Reject) VALUES ('2024-01-"
                    << (10 + i % 18) << " 08:00:00', '" << 1000 + i % kReaders << "', 'C" << i % 50
                    << "', 'op', 12, 'CANINE_THORAX_LAT', " << i << ", 0);\n";
            // The same four queries as in ReadByReader; their output goes to /dev/null, so the
            // client still has to format the rows.
            for (int reader = 0; reader < kReaders; ++reader)
                out << "SELECT * FROM Scans WHERE Scanner_ID = '" << 1000 + reader << "' ORDER BY Date_Time_Scanned;\n";
        }
        std::string command;
        if (engine == testing_db::Engine::SQLite) {
            // WAL and full sync match the settings of the wrapper's SQLite connection, so both
            // sides pay the same cost for a commit.
            command = "sqlite3 -cmd 'PRAGMA journal_mode=WAL' -cmd 'PRAGMA synchronous=FULL' '" + db.Name() + "' < '" +
                      script + "' > /dev/null";
        } else {
            const auto& server = testing_db::Postgres();
            // psql takes the password from this variable and so does not stop to ask for it.
            setenv("PGPASSWORD", server.superPassword.c_str(), 1);
            command = "psql -q -h 127.0.0.1 -p " + std::to_string(server.port) + " -U " + server.superUser + " -d " +
                      db.Name() + " -f '" + script + "' > /dev/null";
        }
        state.ResumeTiming();
        // The measured time includes starting the shell and the client, and a non-zero exit status
        // marks the run as failed.
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("client failed");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// A fixed three iterations replace the library's own choice of a count; each one builds a new
// database and inserts all rows again.
BENCHMARK_CAPTURE(BM_WrapperInsertThenRead, SQLite, testing_db::Engine::SQLite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ClientInsertThenRead, SQLite, testing_db::Engine::SQLite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_WrapperInsertThenRead, PostgreSQL, testing_db::Engine::PostgreSQL)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ClientInsertThenRead, PostgreSQL, testing_db::Engine::PostgreSQL)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
