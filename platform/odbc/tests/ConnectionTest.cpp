#include "platform/odbc/Connection.h"
#include "platform/odbc/Transaction.h"

#include "testing/BothEngines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace platform::odbc;

class ConnectionTest : public ::testing::TestWithParam<testing_db::Engine> {
protected:
    void SetUp() override {
        db_ = std::make_unique<testing_db::TestDatabase>(GetParam());
        connection_.Open(db_->ConnectionString(), 10);
    }
    bool IsSQLite() const { return GetParam() == testing_db::Engine::SQLite; }
    std::size_t Count(const std::string& table) { return connection_.Execute("SELECT * FROM " + table, {}).rows.size(); }

    std::unique_ptr<testing_db::TestDatabase> db_;
    Connection connection_;
};

TEST_P(ConnectionTest, EveryKindOfValueComesBackAsItWasBound) {
    // SQLite's driver reports a BIT column as Boolean; PostgreSQL's BOOLEAN is.
    connection_.Execute(std::string("CREATE TABLE Probe (Id INTEGER PRIMARY KEY, Small SMALLINT, Big BIGINT, ") +
                            "Real DOUBLE PRECISION, Name VARCHAR(64), Stamp TIMESTAMP, Amount DECIMAL(10,2), Flag " +
                            (IsSQLite() ? "BIT" : "BOOLEAN") + ")",
                        {});
    EXPECT_EQ(connection_.GetEngine(), IsSQLite() ? Engine::SQLite : Engine::PostgreSQL);
    const struct {
        const char* column;
        Value bound;
        FieldType read;
    } cases[] = {
        {"Small", Value::Int16(-3), FieldType::Int16},
        {"Big", Value::Int64(5'000'000'000), FieldType::Int64},
        {"Real", Value::Double(0.25), FieldType::Double},
        {"Name", Value::Text("M\xc3\xbcller'); DROP TABLE Probe; --"), FieldType::Text},
        {"Stamp", Value::Date(DateTime::Make(2024, 3, 5, 7, 8, 9)), FieldType::Date},
        {"Amount", Value::Decimal({true, 1250, 2}), FieldType::Decimal},
        {"Flag", Value::Boolean(true), FieldType::Boolean},
        {"Name", Value::Null(), FieldType::Null},
    };
    int id = 0;
    for (const auto& c : cases) {
        ++id;
        connection_.Execute(std::string("INSERT INTO Probe (Id, ") + c.column + ") VALUES (?, ?)",
                            {Value::Int32(id), c.bound});
        const Result result =
            connection_.Execute(std::string("SELECT ") + c.column + " FROM Probe WHERE Id = ?", {Value::Int32(id)});
        ASSERT_EQ(result.rows.size(), 1u) << c.column;
        const Value& back = result.rows[0][0];
        if (c.read == FieldType::Decimal && IsSQLite()) {
            // SQLite keeps a decimal as a number of its own, which its driver reads as text.
            EXPECT_EQ(back.Type(), FieldType::Text);
            EXPECT_EQ(back.String(), "-12.5");
        } else if (c.read == FieldType::Decimal) {
            EXPECT_EQ(back.Type(), FieldType::Decimal);
            EXPECT_EQ(back.DecimalValue().negative, true);
            EXPECT_EQ(back.DecimalValue().unscaled, 1250u);
            EXPECT_EQ(back.DecimalValue().scale, 2);
        } else {
            EXPECT_EQ(back.Type(), c.read) << c.column;
            if (c.read != FieldType::Null) {
                EXPECT_EQ(back, c.bound) << c.column;
            }
        }
    }
    EXPECT_EQ(Count("Probe"), std::size(cases));
    // A text going into a numeric column is converted, or refused when it is no number.
    connection_.Execute("UPDATE Probe SET Small = ? WHERE Id = 1", {Value::Text("12")}, {FieldType::Int16});
    EXPECT_EQ(connection_.Execute("SELECT Small FROM Probe WHERE Id = 1", {}).rows[0][0].Integer(), 12);
    EXPECT_THROW(connection_.Execute("UPDATE Probe SET Small = ? WHERE Id = 1", {Value::Text("x")}, {FieldType::Int16}),
                 Error);
    EXPECT_EQ(connection_.PrimaryKey("Probe"), std::vector<std::string>{IsSQLite() ? "Id" : "id"});
}

TEST_P(ConnectionTest, TransactionsCommitTogetherAndRollBackOnLeaving) {
    connection_.Execute("CREATE TABLE Probe (Id INTEGER PRIMARY KEY)", {});
    {
        Transaction outer(connection_);
        connection_.Execute("INSERT INTO Probe (Id) VALUES (1)", {});
        Transaction inner(connection_);  // joins: its commit ends nothing
        inner.Commit();
        EXPECT_TRUE(connection_.InTransaction());
    }
    EXPECT_FALSE(connection_.InTransaction());
    EXPECT_EQ(Count("Probe"), 0u);
    {
        Transaction transaction(connection_);
        connection_.Execute("INSERT INTO Probe (Id) VALUES (2)", {});
        transaction.Commit();
    }
    EXPECT_EQ(Count("Probe"), 1u);
}

TEST_P(ConnectionTest, AClosedConnectionSaysSoAndNamesItself) {
    Connection closed("StudyIndex");
    try {
        closed.Execute("SELECT 1", {});
        FAIL() << "a closed connection ran a statement";
    } catch (const Error& error) {
        EXPECT_EQ(error.Code(), kObjectClosed);
        EXPECT_EQ(error.Source(), "StudyIndex");
    }
    EXPECT_THROW(closed.BeginTrans(), Error);
    Connection failing;
    EXPECT_THROW(failing.Open("Driver={SQLite3};Database=" + (db_->Folder() / "missing" / "x.db").string() + ";", 5),
                 Error);
    EXPECT_FALSE(failing.IsOpen());
}

// PostgreSQL's driver sets and reads the process locale while it connects,
// so concurrent connects must not overlap (a race under the tsan preset).
TEST_P(ConnectionTest, ConnectionsOpenedFromSeveralThreadsAtOnceAllWork) {
    constexpr int kThreads = 8, kConnectsEach = 8;
    std::atomic<int> working{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kConnectsEach; ++i) {
                try {
                    Connection connection;
                    connection.Open(db_->ConnectionString(), 0);
                    if (connection.Execute("SELECT 1", {}).rows.size() == 1) ++working;
                } catch (const Error&) {
                }
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(working.load(), kThreads * kConnectsEach);
}

// A kept statement runs again and again with other values, NULLs among
// them, and a run that failed (a duplicate key, a value refused before it
// was bound) leaves nothing broken for the next run of the same text.
TEST_P(ConnectionTest, AKeptStatementRunsAgainWithOtherValuesAndAfterFailures) {
    connection_.Execute("CREATE TABLE Probe (Id INTEGER PRIMARY KEY, Name VARCHAR(64), Amount INTEGER)", {});
    const std::string insert = "INSERT INTO Probe (Id, Name, Amount) VALUES (?, ?, ?)";
    const std::string select = "SELECT Name, Amount FROM Probe WHERE Id = ?";
    const std::vector<FieldType> types{FieldType::Int32, FieldType::Text, FieldType::Int32};
    for (int id = 1; id <= 40; ++id) {
        const Value name = id % 3 == 0 ? Value::Null() : Value::Text("name " + std::to_string(id));
        const Value amount = id % 4 == 0 ? Value::Null() : Value::Int32(id * 10);
        EXPECT_EQ(connection_.Execute(insert, {Value::Int32(id), name, amount}, types).affected, 1);
        if (id % 5 == 0) {
            EXPECT_THROW(connection_.Execute(insert, {Value::Int32(id), Value::Text("again"), Value::Int32(0)}, types),
                         Error);
            EXPECT_THROW(connection_.Execute(insert, {Value::Int32(id + 1000), Value::Text("x"), Value::Text("ten")}, types),
                         Error);
        }
        const Result back = connection_.Execute(select, {Value::Int32(id)});
        ASSERT_EQ(back.rows.size(), 1u) << id;
        EXPECT_EQ(back.rows[0][0], name) << id;
        if (amount.Type() == FieldType::Null) EXPECT_TRUE(back.rows[0][1].IsNullOrEmpty()) << id;
        else EXPECT_EQ(back.rows[0][1].Integer(), id * 10) << id;
    }
    EXPECT_TRUE(connection_.Execute(select, {Value::Int32(1040)}).rows.empty());
    EXPECT_EQ(connection_.Execute("UPDATE Probe SET Amount = ? WHERE Id > ?", {Value::Int32(7), Value::Int32(30)}).affected, 10);
    EXPECT_EQ(connection_.Execute("DELETE FROM Probe WHERE Amount = ?", {Value::Int32(7)}).affected, 10);
    EXPECT_EQ(Count("Probe"), 30u);
    // The select, update, delete and count; the insert's last run failed.
    EXPECT_EQ(connection_.CachedStatements(), 4u);
}

// A kept write counts the rows it changed (none, one, many), inside a
// transaction and out, and a write without values still runs. On SQLite
// each kept text is compiled once: SQLite's own list of this connection's
// compiled statements holds it with every run.
TEST_P(ConnectionTest, AKeptWriteCountsItsRowsAndIsCompiledOnce) {
    connection_.Execute("CREATE TABLE Probe (Id INTEGER PRIMARY KEY, Amount INTEGER)", {});
    const std::string insert = "INSERT INTO Probe (Id, Amount) VALUES (?, ?)";
    const std::string update = "UPDATE Probe SET Amount = Amount + 1 WHERE Id >= ?";
    for (int id = 1; id <= 10; ++id) EXPECT_EQ(connection_.Execute(insert, {Value::Int32(id), Value::Int32(0)}).affected, 1);
    for (int from : {11, 10, 1, 6}) EXPECT_EQ(connection_.Execute(update, {Value::Int32(from)}).affected, 11 - std::min(from, 11)) << from;
    {
        Transaction transaction(connection_);
        EXPECT_EQ(connection_.Execute(update, {Value::Int32(9)}).affected, 2);
        EXPECT_EQ(connection_.Execute("DELETE FROM Probe WHERE Id > ?", {Value::Int32(8)}).affected, 2);
    }
    EXPECT_EQ(Count("Probe"), 10u);
    EXPECT_EQ(connection_.Execute("SELECT Amount FROM Probe WHERE Id = ?", {Value::Int32(10)}).rows.at(0)[0].Integer(), 3);
    EXPECT_EQ(connection_.Execute("UPDATE Probe SET Amount = 0", {}).affected, 10);
    EXPECT_EQ(connection_.Execute("SELECT SUM(Amount) FROM Probe WHERE Id > ?", {Value::Int32(0)}).rows.at(0)[0].Integer(), 0);
    EXPECT_EQ(connection_.Execute("DELETE FROM Probe", {}).affected, 10);
    EXPECT_EQ(Count("Probe"), 0u);
    if (!IsSQLite()) return;
    const Result compiled = connection_.Execute("SELECT run FROM sqlite_stmt WHERE sql LIKE ?", {Value::Text("%UPDATE Probe SET Amount = Amount%")});
    ASSERT_EQ(compiled.rows.size(), 1u);
    EXPECT_EQ(compiled.rows[0][0].Integer(), 5);
}

// A kept read describes its columns on every run as it did on its first
// (SQLite's driver guesses an expression's type from the first row it
// reads), as a statement prepared afresh does, also once a run reads none.
TEST_P(ConnectionTest, AKeptReadDescribesItsColumnsAsOnItsFirstRun) {
    connection_.Execute("CREATE TABLE Probe (Id INTEGER PRIMARY KEY, Name VARCHAR(16))", {});
    connection_.Execute("INSERT INTO Probe (Id, Name) VALUES (?, ?)", {Value::Int32(3), Value::Text("c")});
    const std::string read = "SELECT Id, Name, Id * ? AS Scaled, COUNT(*) AS N FROM Probe WHERE Id >= ? GROUP BY Id";
    auto described = [](const Result& result) {
        std::vector<std::pair<std::string, FieldType>> columns;
        for (const Column& column : result.columns) columns.emplace_back(column.name, column.type);
        return columns;
    };
    Connection fresh;
    fresh.Open(db_->ConnectionString(), 10);
    const auto first = described(fresh.Execute(read, {Value::Int32(2), Value::Int32(1)}));
    for (int from : {1, 2, 9, 3}) {
        const Result kept = connection_.Execute(read, {Value::Int32(2), Value::Int32(from)});
        EXPECT_EQ(described(kept), first) << from;
        ASSERT_EQ(kept.rows.size(), from > 3 ? 0u : 1u) << from;
        if (from <= 3) {
            EXPECT_EQ(kept.rows[0][2].Integer(), 6) << from;
            EXPECT_EQ(kept.rows[0][1].String(), "c") << from;
        }
    }
}

// A statement other than the four kept ones lets every kept statement go:
// after a column is added, or the table made anew, the same text reads the
// table as it is now; so does a read kept here once this connection knows
// that another one changed the table.
TEST_P(ConnectionTest, AKeptStatementReadsTheTableAsItIsAfterASchemaChange) {
    connection_.Execute("CREATE TABLE Probe (Id INTEGER PRIMARY KEY, Name VARCHAR(16))", {});
    connection_.Execute("INSERT INTO Probe (Id, Name) VALUES (?, ?)", {Value::Int32(1), Value::Text("one")});
    const std::string all = "SELECT * FROM Probe WHERE Id = ?";
    ASSERT_EQ(connection_.Execute(all, {Value::Int32(1)}).columns.size(), 2u);
    ASSERT_GT(connection_.CachedStatements(), 0u);
    connection_.Execute("ALTER TABLE Probe ADD COLUMN Extra VARCHAR(8)", {});
    EXPECT_EQ(connection_.CachedStatements(), 0u);
    Result widened = connection_.Execute(all, {Value::Int32(1)});
    ASSERT_EQ(widened.columns.size(), 3u);
    EXPECT_TRUE(widened.rows.at(0)[2].IsNullOrEmpty());
    connection_.Execute("DROP TABLE Probe", {});
    connection_.Execute("CREATE TABLE Probe (Id INTEGER PRIMARY KEY, Amount INTEGER)", {});
    connection_.Execute("INSERT INTO Probe (Id, Amount) VALUES (?, ?)", {Value::Int32(1), Value::Int32(5)});
    Result anew = connection_.Execute(all, {Value::Int32(1)});
    ASSERT_EQ(anew.columns.size(), 2u);
    EXPECT_EQ(anew.rows.at(0)[1].Integer(), 5);
    Connection other;
    other.Open(db_->ConnectionString(), 10);
    other.Execute("ALTER TABLE Probe ADD COLUMN Extra VARCHAR(8)", {});
    other.Execute("UPDATE Probe SET Extra = ?", {Value::Text("x")});
    // SQLite reloads the schema of this connection while the first
    // statement after the change runs, and its driver has described that
    // statement's columns by then, whether kept or new: from the next run
    // on, the table is read as it is.
    connection_.Execute(all, {Value::Int32(1)});
    Result seen = connection_.Execute(all, {Value::Int32(1)});
    ASSERT_EQ(seen.columns.size(), 3u);
    EXPECT_EQ(seen.rows.at(0)[2].String(), "x");
}

// A statement that only says how commits reach the disk keeps the kept
// statements (the study index switches it around its commits), as does a
// copy of SQLite's log into the database; another setting of the session
// does not.
TEST_P(ConnectionTest, SettingHowCommitsReachTheDiskKeepsTheKeptStatements) {
    connection_.Execute("CREATE TABLE Probe (Id INTEGER PRIMARY KEY, Name VARCHAR(16))", {});
    connection_.Execute("INSERT INTO Probe (Id, Name) VALUES (?, ?)", {Value::Int32(1), Value::Text("one")});
    const std::string read = "SELECT Name FROM Probe WHERE Id = ?";
    connection_.Execute(read, {Value::Int32(1)});
    const std::size_t kept = connection_.CachedStatements();
    ASSERT_GT(kept, 0u);
    if (IsSQLite()) {
        connection_.Execute("PRAGMA synchronous = NORMAL", {});
        connection_.Execute("pragma  synchronous=FULL", {});
        connection_.Execute("PRAGMA wal_checkpoint(PASSIVE)", {});
    } else {
        connection_.BeginTrans();
        connection_.Execute("SET LOCAL synchronous_commit TO off", {});
        connection_.Execute("UPDATE Probe SET Name = ? WHERE Id = ?", {Value::Text("two"), Value::Int32(1)});
        connection_.CommitTrans();
    }
    EXPECT_GE(connection_.CachedStatements(), kept);
    EXPECT_EQ(connection_.Execute(read, {Value::Int32(1)}).rows.at(0)[0].String(), IsSQLite() ? "one" : "two");
    connection_.Execute(IsSQLite() ? "PRAGMA cache_size = 4000" : "SET work_mem TO '8MB'", {});
    EXPECT_EQ(connection_.CachedStatements(), 0u);
}

// Kept statements run inside a transaction, after its rollback (which
// undid what they did) and after its commit; Close lets them all go.
TEST_P(ConnectionTest, KeptStatementsRunAcrossCommitsAndRollbacks) {
    connection_.Execute("CREATE TABLE Probe (Id INTEGER PRIMARY KEY)", {});
    const std::string insert = "INSERT INTO Probe (Id) VALUES (?)";
    const std::string count = "SELECT COUNT(*) FROM Probe WHERE Id >= ?";
    auto counted = [&] { return connection_.Execute(count, {Value::Int32(0)}).rows.at(0)[0].Integer(); };
    connection_.Execute(insert, {Value::Int32(1)});
    for (int round = 0; round < 3; ++round) {
        connection_.BeginTrans();
        connection_.Execute(insert, {Value::Int32(2)});
        EXPECT_EQ(counted(), 2);
        connection_.RollbackTrans();
        EXPECT_EQ(counted(), 1);
    }
    connection_.BeginTrans();
    EXPECT_THROW(connection_.Execute(insert, {Value::Int32(1)}), Error);
    connection_.RollbackTrans();
    for (int id = 2; id <= 4; ++id) {
        connection_.BeginTrans();
        connection_.Execute(insert, {Value::Int32(id)});
        connection_.CommitTrans();
        EXPECT_EQ(counted(), id);
    }
    connection_.Close();
    EXPECT_EQ(connection_.CachedStatements(), 0u);
    connection_.Open(db_->ConnectionString(), 10);
    EXPECT_EQ(counted(), 4);
}

// At most kCachedStatements are kept, the least recently used let go; a
// text that is none of the four is not kept.
TEST_P(ConnectionTest, TheMostRecentlyUsedStatementsAreKept) {
    const std::size_t texts = Connection::kCachedStatements + 6;
    for (std::size_t i = 0; i < texts; ++i) {
        const Result one = connection_.Execute("SELECT " + std::to_string(i) + " + ? AS n", {Value::Int32(1)});
        EXPECT_EQ(one.rows.at(0)[0].Integer(), long(i) + 1);
    }
    EXPECT_EQ(connection_.CachedStatements(), Connection::kCachedStatements);
    EXPECT_EQ(connection_.Execute("SELECT 0 + ? AS n", {Value::Int32(2)}).rows.at(0)[0].Integer(), 2);
    EXPECT_EQ(connection_.CachedStatements(), Connection::kCachedStatements);
    connection_.Execute("CREATE TABLE Probe (Id INTEGER PRIMARY KEY)", {});
    EXPECT_EQ(connection_.CachedStatements(), 0u);
    connection_.Execute("  /* kept */ select 1 ;  ", {});
    connection_.Execute("-- a comment\nINSERT INTO Probe (Id) VALUES (1)", {});
    EXPECT_EQ(connection_.CachedStatements(), 2u);
    EXPECT_EQ(connection_.Execute("WITH t AS (SELECT 2 AS n) SELECT n FROM t", {}).rows.at(0)[0].Integer(), 2);
    EXPECT_EQ(connection_.CachedStatements(), 0u);
}

// What another connection commits is seen by the next run of a statement
// kept here: a kept statement holds no read of its own between runs.
TEST_P(ConnectionTest, AKeptStatementSeesWhatAnotherConnectionCommitted) {
    connection_.Execute("CREATE TABLE Probe (Id INTEGER PRIMARY KEY)", {});
    Connection reader;
    reader.Open(db_->ConnectionString(), 10);
    const std::string count = "SELECT COUNT(*) FROM Probe";
    for (int id = 1; id <= 4; ++id) {
        if (id % 2) {
            connection_.Execute("INSERT INTO Probe (Id) VALUES (?)", {Value::Int32(id)});
        } else {
            Transaction transaction(connection_);
            connection_.Execute("INSERT INTO Probe (Id) VALUES (?)", {Value::Int32(id)});
            EXPECT_EQ(reader.Execute(count, {}).rows.at(0)[0].Integer(), id - 1);
            transaction.Commit();
        }
        EXPECT_EQ(reader.Execute(count, {}).rows.at(0)[0].Integer(), id);
    }
    EXPECT_EQ(reader.CachedStatements(), 1u);
}

INSTANTIATE_FOR_BOTH_ENGINES(ConnectionTest);

TEST(PlainIdentifier, OnlyPlainNamesBecomeStatementText) {
    const struct {
        std::string name;
        bool plain;
    } cases[] = {
        {"Probe", true},          {"_x1", true},           {"StInstUID", true}, {std::string(128, 'a'), true},
        {std::string(129, 'a'), false}, {"", false},       {"1abc", false},     {"a b", false},
        {"a;DROP TABLE x", false}, {"a\"b", false},        {"name--", false},   {"t.col", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsPlainIdentifier(c.name), c.plain) << c.name;
}

}  // namespace
