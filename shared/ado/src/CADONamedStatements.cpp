/*
 * Keeps a process-wide table of SQL statements by name, with one text for each database engine.
 * Names are trimmed at the end both when stored and when looked up, so the two sides agree.
 */
#include "ado/CADONamedStatements.h"

#include <map>
#include <mutex>

namespace ado {

namespace {
std::mutex g_mutex;
std::map<std::string, CADONamedStatement> g_statements;

// The data layer sends some names with a trailing blank ("getArchive ").
std::string Trimmed(const std::string& name) {
    size_t end = name.find_last_not_of(" \t");
    return end == std::string::npos ? std::string() : name.substr(0, end + 1);
}
} // namespace

const std::string& CADONamedStatement::TextFor(Engine engine) const {
    static const std::string none;
    switch (engine) {
    case Engine::SQLite: return sqlite;
    case Engine::PostgreSQL: return postgresql;
    case Engine::Unknown: break;
    }
    return none;
}

void RegisterNamedStatement(const std::string& name, CADONamedStatement statement) {
    std::lock_guard lock(g_mutex);
    // Registering a name again replaces its statement.
    g_statements[Trimmed(name)] = std::move(statement);
}

std::optional<CADONamedStatement> FindNamedStatement(const std::string& name) {
    std::lock_guard lock(g_mutex);
    auto it = g_statements.find(Trimmed(name));
    if (it == g_statements.end())
        return std::nullopt;
    // Returns a copy, so the caller can use it after the lock is gone, even if the entry is
    // replaced meanwhile.
    return it->second;
}

} // namespace ado
