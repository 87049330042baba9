#pragma once
// Stored procedures become named statements of the data layer: a name, the
// statement text for each engine and the names of its input parameters in
// the order of the statement's `?` marks. A recordset opened in
// stored-procedure mode, or a command of type adCmdStoredProc, runs the named
// statement with its command's parameters bound by name.

#include "ado/CADOConnection.h"

#include <optional>
#include <string>
#include <vector>

namespace ado {

struct CADONamedStatement {
    std::string sqlite;
    std::string postgresql;
    // Input parameter names in `?` order; matched ignoring case and a
    // leading '@'.
    std::vector<std::string> parameters;

    const std::string& TextFor(Engine engine) const;
};

// Registers (or replaces) a statement. Thread-safe.
void RegisterNamedStatement(const std::string& name, CADONamedStatement statement);
// The statement of that name (trailing blanks ignored), or nothing.
std::optional<CADONamedStatement> FindNamedStatement(const std::string& name);

} // namespace ado
