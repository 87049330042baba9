#pragma once
// The data source "Tessaro Database" that names a test database, for code
// that connects through the application's settings.

#include "datasource/CDataSource.h"
#include "testing/TestDatabase.h"

namespace testing_db {

inline datasource::CDataSource DataSourceOf(const TestDatabase& db) {
    datasource::CDataSource source;
    if (db.GetEngine() == Engine::SQLite) {
        source.file = db.Name();
    } else {
        const PostgresServer& server = Postgres();
        source.server = server.host;
        source.port = server.port;
        source.database = db.Name();
        source.login = server.superUser;
        source.password = server.superPassword;
    }
    return source;
}

}  // namespace testing_db
