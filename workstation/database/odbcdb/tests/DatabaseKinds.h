#pragma once
// The study database on each of its kinds: the flat record file, SQLite and
// PostgreSQL (a fresh database in the throwaway cluster). Each case of a
// suite built on DatabaseKinds runs once per kind, named after it.

#include "TestObjects.h"
#include "ws/odbcdb/ODBCDatabase.h"
#include "testing/TempFolder.h"
#include "testing/TestDatabase.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace studydb_test {

enum class Kind { File, SQLite, PostgreSQL };

inline std::string KindName(const ::testing::TestParamInfo<Kind>& info) {
    switch (info.param) {
        case Kind::File: return "File";
        case Kind::SQLite: return "SQLite";
        default: return "PostgreSQL";
    }
}

template <class Base>
using AsItIs = Base;

class DatabaseKinds : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        testing_db::UsePrivateOdbcInst();
        folder = (temp / "db").string();
        if (GetParam() == Kind::PostgreSQL)
            server = std::make_unique<testing_db::TestDatabase>(testing_db::Engine::PostgreSQL);
        db = MakeDatabase();
        ASSERT_TRUE(db->Open(folder.c_str(), nullptr, nullptr));
        ASSERT_EQ(db->Kind(), GetParam() == Kind::File ? ws::kKindFlatFile : ws::kKindODBC);
    }

    // A new, unopened database object of this case's kind, as the class
    // Derived<kind's class> when one is given (a test's override).
    template <template <class> class Derived = AsItIs>
    std::unique_ptr<ws::DICOMDatabase> MakeDatabase() {
        if (GetParam() == Kind::File) return std::make_unique<Derived<ws::DICOMDatabase>>();
        auto odbc = std::make_unique<Derived<ws::ODBCDatabase>>();
        if (server) odbc->SetConnectionString(server->ConnectionString());
        return odbc;
    }

    // The database as the next start of the program finds it.
    void Reopen() {
        db.reset();
        db = MakeDatabase();
        ASSERT_TRUE(db->Open(folder.c_str(), nullptr, nullptr));
    }

    bool Add(const Identity& id) {
        ws::DICOMDataObject set;
        MakeObject(set, id);
        return db->AddObject(set, nullptr, false);
    }

    // The rows a query gives, as "field=value" texts of the given fields.
    std::vector<std::string> Rows(ws::DICOMRecord query, int mode, std::initializer_list<int> fields) {
        ws::Array<ws::DICOMRecord> list;
        db->FindRecords(query, list, mode, 0);
        std::vector<std::string> rows;
        for (auto* node = list.First(); node; node = node->next) {
            std::string row;
            for (int f : fields) row += std::string(row.empty() ? "" : " ") + node->element.GetField(f);
            rows.push_back(row);
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    testing_support::TempFolder temp{"studydb"};
    std::string folder;
    std::unique_ptr<testing_db::TestDatabase> server;
    std::unique_ptr<ws::DICOMDatabase> db;
};

#define INSTANTIATE_FOR_EVERY_KIND(suite)                                                                    \
    INSTANTIATE_TEST_SUITE_P(Kinds, suite,                                                                   \
                             ::testing::Values(studydb_test::Kind::File, studydb_test::Kind::SQLite,        \
                                               studydb_test::Kind::PostgreSQL),                              \
                             studydb_test::KindName)

}  // namespace studydb_test
