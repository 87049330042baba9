/*
 * Builds the texts that the wrapper logs and shows for an error, and runs named statements for
 * commands and recordsets. ErrorBlock fills a format with an error's code, source and description
 * and takes the words for the code from CodeMeaning; OperatorText makes the shorter text of a
 * message box. RunNamedStatement goes from a name to the registered statement, picks the text for
 * the connection's engine and binds the caller's parameters in the order the statement lists them.
 * Its failures are thrown as CADOException, and the calling class reports them.
 */
#include "AdoInternal.h"

#include "ado/CADONamedStatements.h"

#include <cctype>
#include <cstdio>
#include <map>

namespace ado::detail {

// An unknown id gives "" and not null, so callers can pass the result straight to snprintf or join
// it to a string. The pointers are to literals and stay valid for the whole run.
const char* ResString(int id) {
    static const std::map<int, const char*> table = {
        {IDS_OPEN_TABLE_FAILED, "Failed to open database table."},
        {IDS_OPEN_CONNECTION_FAILED, "Failed to open database connection."},
        {IDS_RECORDSET_FAILED, "Database recordset operation failed."},
        {IDS_COMMAND_FAILED, "Database command operation failed."},
        {IDS_DATABASE_BLOCK,
         "CADODataBase Error\n\tCode = %08lx\n\tCode meaning = %s\n\tSource = %s\n\tDescription = %s\n"},
        {IDS_CONNECTION_STRING_PREFIX, "Connection String = "},
        {IDS_ERROR_CODE_FORMAT, "%s\n\nError Code:%08lx"},
        {IDS_RECORDSET_BLOCK,
         "CADORecordset Error\n\tCode = %08lx\n\tCode meaning = %s\n\tSource = %s\n\tDescription = %s\n"},
        {IDS_QUERY_PREFIX, "Query = "},
    };
    auto it = table.find(id);
    return it == table.end() ? "" : it->second;
}

std::string CodeMeaning(std::uint32_t code) {
    static const std::map<std::uint32_t, const char*> system = {
        {kS_OK, "The operation completed successfully."},
        {kE_POINTER, "Invalid pointer"},
        {kE_FAIL, "Unspecified error"},
        {kE_INVALIDARG, "The parameter is incorrect."},
        {kDispTypeMismatch, "Type mismatch."},
        {kDispOverflow, "Out of present range."},
    };
    if (auto it = system.find(code); it != system.end())
        return it->second;
    char text[64];
    // The number shown is the low word less 0x200: for 0x80040E14 the low word is 3604, and 3604 -
    // 512 gives "IDispatch error #3092".
    if (code >= 0x80040201 && code <= 0x8004FFFF)
        std::snprintf(text, sizeof text, "IDispatch error #%d", int(code & 0xFFFF) - 0x200);
    else
        std::snprintf(text, sizeof text, "Unknown error 0x%0lX", static_cast<unsigned long>(code));
    return text;
}

std::string ErrorBlock(const char* format, const CADOException& error) {
    std::string meaning = CodeMeaning(error.Code());
    // The first call only measures. The buffer gets one more byte because snprintf also writes a
    // closing zero, and the resize below cuts that byte off again. The format must take an
    // unsigned long and then three strings, in this order, or the call is undefined.
    int size = std::snprintf(nullptr, 0, format, static_cast<unsigned long>(error.Code()),
                             meaning.c_str(), error.Source().c_str(), error.Description().c_str());
    std::string block(size_t(size) + 1, '\0');
    std::snprintf(block.data(), block.size(), format, static_cast<unsigned long>(error.Code()),
                  meaning.c_str(), error.Source().c_str(), error.Description().c_str());
    block.resize(size_t(size));
    return block;
}

std::string OperatorText(int mainTextId, std::uint32_t code) {
    const char* format = ResString(IDS_ERROR_CODE_FORMAT);
    const char* main = ResString(mainTextId);
    int size = std::snprintf(nullptr, 0, format, main, static_cast<unsigned long>(code));
    std::string text(size_t(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, main, static_cast<unsigned long>(code));
    text.resize(size_t(size));
    return text;
}

CADOException ClosedObject(const char* source) { return platform::odbc::ClosedObjectError(source); }

bool EqualsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    // The casts matter: tolower is undefined for a negative char, which a byte above 127 can be.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::vector<CADOValue> InputValues(const CADOParameters& parameters) {
    std::vector<CADOValue> values;
    // Names play no part here: the values go to the statement's marks by position. An input/output
    // parameter (1 | 2 = 3) is included; a pure output and a return value are skipped, so they
    // take up no mark.
    for (const CADOParameter& p : parameters)
        if (p.direction == adParamInput || p.direction == (adParamInput | adParamOutput))
            values.push_back(p.value);
    return values;
}

namespace {

std::string WithoutAt(const std::string& name) {
    return !name.empty() && name[0] == '@' ? name.substr(1) : name;
}

const CADOParameter* FindParameter(const CADOParameters& parameters, const std::string& name) {
    // "@Id" and "ID" match, since the leading @ is dropped on both sides and case is ignored. The
    // first match wins, and a return-value entry is passed over, so it is never bound as an input.
    for (const CADOParameter& p : parameters)
        if (p.direction != adParamReturnValue && EqualsNoCase(WithoutAt(p.name), WithoutAt(name)))
            return &p;
    return nullptr;
}

} // namespace

CADOResult RunNamedStatement(CADOConnection& connection, const std::string& name,
                             const CADOParameters& parameters, CADOValue& returnValue) {
    auto statement = FindNamedStatement(name);
    if (!statement)
        throw CADOException(kAdErrItemNotFound, "CADONamedStatements",
                            "No statement of that name is known: " + name);
    // This may refer to a member of the local copy in `statement`, so that copy must live until
    // Execute has run.
    const std::string& sql = statement->TextFor(connection.GetEngine());
    if (sql.empty())
        throw CADOException(kE_FAIL, "CADONamedStatements",
                            "The statement has no form for this database engine: " + name);
    std::vector<CADOValue> values;
    // The statement's own list sets the order: if it lists id, name and the caller passes name,
    // id, the values still go out as id, name. Parameters it does not list are ignored.
    for (const std::string& wanted : statement->parameters) {
        const CADOParameter* p = FindParameter(parameters, wanted);
        if (!p)
            throw CADOException(kE_INVALIDARG, "CADONamedStatements",
                                "Parameter " + wanted + " is missing for " + name);
        values.push_back(p->value);
    }
    CADOResult result = connection.Execute(sql, values);
    // Cleared first, so a run that gives no row does not leave the value of an earlier run behind.
    returnValue = CADOValue();
    for (const CADOParameter& p : parameters)
        if (p.direction == adParamReturnValue && !result.rows.empty() && !result.rows[0].empty())
            returnValue = result.rows[0][0];
    return result;
}

} // namespace ado::detail
