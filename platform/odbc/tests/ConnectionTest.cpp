#include "platform/odbc/Connection.h"
#include "platform/odbc/Transaction.h"

#include "testing/BothEngines.h"

#include <gtest/gtest.h>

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
