#include "platform/odbc/Connection.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>

namespace platform::odbc {

namespace {

// One ODBC environment for the process; the driver manager serialises its
// use internally.
SQLHENV Environment() {
    static SQLHENV env = [] {
        SQLHENV e = SQL_NULL_HENV;
        if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &e)))
            SQLSetEnvAttr(e, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        return e;
    }();
    return env;
}

// PostgreSQL's driver sets the process's character locale while it connects
// and reads the locale's name back: two threads connecting at once can free
// that name under each other. Connections are therefore made one at a time,
// and closed in turn with them: the SQLite driver's connect and a disconnect
// on another thread were once found spinning against each other, both at
// full processor, for minutes.
std::mutex& ConnectLock() {
    static std::mutex lock;
    return lock;
}

Error Diagnose(SQLSMALLINT handleType, SQLHANDLE handle, const std::string& fallback) {
    std::string state, description;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLCHAR sqlState[6] = {};
        SQLCHAR message[1024] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(handleType, handle, record, sqlState, &native, message,
                                         sizeof message, &length)))
            break;
        if (state.empty())
            state = reinterpret_cast<char*>(sqlState);
        if (!description.empty())
            description += " ";
        description += reinterpret_cast<char*>(message);
    }
    std::string source = state.empty() ? std::string("ODBC") : "ODBC (SQLSTATE " + state + ")";
    return Error(kE_FAIL, source, description.empty() ? fallback : description);
}

void Check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const char* what) {
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
        throw Diagnose(handleType, handle, what);
}

// A new statement handle with `sql` prepared on it; throws Error.
SQLHSTMT PrepareNew(SQLHDBC dbc, const std::string& sql) {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_HANDLE_DBC, dbc, "no statement handle");
    std::string text = sql;
    SQLRETURN rc = SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
    if (!SQL_SUCCEEDED(rc)) {
        Error error = Diagnose(SQL_HANDLE_STMT, stmt, "preparing the statement failed");
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        throw error;
    }
    return stmt;
}

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The first word of a statement after any leading comments, in capitals;
// `end` is where it ends.
std::string FirstWord(const std::string& sql, std::size_t& end) {
    std::size_t i = 0;
    for (;;) {
        while (i < sql.size() && IsSpace(sql[i]))
            ++i;
        if (sql.compare(i, 2, "--") == 0) {
            i = sql.find('\n', i);
        } else if (sql.compare(i, 2, "/*") == 0) {
            i = sql.find("*/", i + 2);
            if (i != std::string::npos)
                i += 2;
        } else {
            break;
        }
        if (i == std::string::npos) {
            end = sql.size();
            return {};
        }
    }
    end = i;
    while (end < sql.size() && std::isalpha(static_cast<unsigned char>(sql[end])))
        ++end;
    std::string word = sql.substr(i, end - i);
    for (char& c : word)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return word;
}

bool IsRead(const std::string& sql) {
    std::size_t end = 0;
    return FirstWord(sql, end) == "SELECT";
}

bool IsWrite(const std::string& sql) {
    std::size_t end = 0;
    const std::string word = FirstWord(sql, end);
    return word == "INSERT" || word == "UPDATE" || word == "DELETE";
}

// What SQLite's driver is given for a kept write. That driver compiles a
// statement once and keeps it only when the text starts as a query does
// ("SELECT", "PRAGMA", "WITH"); any other statement it compiles again at
// every run, which costs more than running it. SQLite takes a common table
// expression before an INSERT, UPDATE or DELETE, and leaves an unused one
// alone. The driver then reports no changed rows: ChangedRows asks SQLite.
// Only a text with `?` marks goes this way: the driver runs a query without
// values only once its first row is fetched, and a write has none.
std::string KeptWriteText(const std::string& sql) {
    return "WITH kept_write(unused) AS (SELECT 1) " + sql;
}

// Whether a statement may stay prepared: one SELECT, INSERT, UPDATE or
// DELETE, never a text that holds a second statement. Everything else
// might change the schema or the session, and with them what a kept
// statement means.
bool IsReusable(const std::string& sql) {
    std::size_t end = 0;
    const std::string word = FirstWord(sql, end);
    if (word != "SELECT" && word != "INSERT" && word != "UPDATE" && word != "DELETE")
        return false;
    const std::size_t semicolon = sql.find(';', end);
    return semicolon == std::string::npos ||
           std::all_of(sql.begin() + std::ptrdiff_t(semicolon) + 1, sql.end(), IsSpace);
}

// Whether a statement only says how commits reach the disk (SQLite's
// "PRAGMA synchronous", PostgreSQL's "SET LOCAL synchronous_commit") or
// copies SQLite's log into its database ("PRAGMA wal_checkpoint"): it
// changes neither a table nor what a kept statement means, so the kept
// ones stay. One statement only, as for the kept ones.
bool SetsCommitDurability(const std::string& sql) {
    std::string words;
    for (char c : sql) {
        if (IsSpace(c)) {
            if (!words.empty() && words.back() != ' ')
                words += ' ';
        } else {
            words += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    if (words.find(';') != std::string::npos && words.find(';') + 2 < words.size())
        return false;
    return words.rfind("PRAGMA SYNCHRONOUS", 0) == 0 || words.rfind("SET LOCAL SYNCHRONOUS_COMMIT ", 0) == 0 ||
           words.rfind("PRAGMA WAL_CHECKPOINT", 0) == 0;
}

// Storage for one bound parameter; it must stay put until the statement ran.
struct Bound {
    union {
        SQLSMALLINT i16;
        SQLINTEGER i32;
        SQLBIGINT i64;
        SQLREAL f32;
        SQLDOUBLE f64;
        SQLCHAR bit;
        SQL_TIMESTAMP_STRUCT ts;
    } number{};
    std::string text;
    SQLLEN indicator = 0;
};

SQLSMALLINT SqlTypeOf(FieldType type) {
    switch (type) {
    case FieldType::Int16:
    case FieldType::UInt8: return SQL_SMALLINT;
    case FieldType::Int32: return SQL_INTEGER;
    case FieldType::UInt32:
    case FieldType::Int64: return SQL_BIGINT;
    case FieldType::Float: return SQL_REAL;
    case FieldType::Double: return SQL_DOUBLE;
    case FieldType::Boolean: return SQL_BIT;
    case FieldType::Date: return SQL_TYPE_TIMESTAMP;
    case FieldType::Decimal:
    case FieldType::Currency: return SQL_DECIMAL;
    default: return SQL_VARCHAR;
    }
}

bool IsIntegerType(FieldType t) {
    return t == FieldType::Int16 || t == FieldType::UInt8 || t == FieldType::Int32 ||
           t == FieldType::UInt32 || t == FieldType::Int64 || t == FieldType::Boolean;
}

// A text going into a numeric column is converted here, as ADO converts a
// variant to the field's type; PostgreSQL would refuse the text.
Value Coerce(const Value& value, FieldType target, const std::string& source) {
    if (value.Type() != FieldType::Text || !IsIntegerType(target))
        return value;
    const std::string& s = value.String();
    char* end = nullptr;
    long long n = std::strtoll(s.c_str(), &end, 10);
    if (s.empty() || *end != '\0')
        throw Error(kTypeMismatch, source,
                    "A text that is not a number cannot be stored in a numeric column.");
    return target == FieldType::Boolean ? Value::Boolean(n != 0) : Value::Int64(n);
}

void BindOne(SQLHSTMT stmt, SQLUSMALLINT number, const Value& value, FieldType target, Bound& b,
             const std::string& source) {
    SQLSMALLINT cType = SQL_C_CHAR;
    SQLSMALLINT sqlType = SQL_VARCHAR;
    SQLULEN size = 1;
    SQLSMALLINT digits = 0;
    SQLPOINTER data = &b.number;
    switch (value.Type()) {
    case FieldType::Empty:
    case FieldType::Null:
        sqlType = SqlTypeOf(target);
        b.indicator = SQL_NULL_DATA;
        data = nullptr;
        break;
    case FieldType::Int16:
    case FieldType::UInt8:
        cType = SQL_C_SSHORT; sqlType = SQL_SMALLINT; b.number.i16 = SQLSMALLINT(value.Integer());
        break;
    case FieldType::Int32:
        cType = SQL_C_SLONG; sqlType = SQL_INTEGER; b.number.i32 = SQLINTEGER(value.Integer());
        break;
    case FieldType::UInt32:
    case FieldType::Int64:
        cType = SQL_C_SBIGINT; sqlType = SQL_BIGINT; b.number.i64 = value.Integer();
        break;
    case FieldType::Float:
        cType = SQL_C_FLOAT; sqlType = SQL_REAL; b.number.f32 = SQLREAL(value.Real());
        break;
    case FieldType::Double:
        cType = SQL_C_DOUBLE; sqlType = SQL_DOUBLE; b.number.f64 = value.Real();
        break;
    case FieldType::Boolean:
        cType = SQL_C_BIT; sqlType = SQL_BIT; b.number.bit = value.Integer() ? 1 : 0;
        break;
    case FieldType::Date: {
        const DateTime& d = value.DateTime();
        cType = SQL_C_TYPE_TIMESTAMP; sqlType = SQL_TYPE_TIMESTAMP; size = 19;
        b.number.ts = {SQLSMALLINT(d.year), SQLUSMALLINT(d.month), SQLUSMALLINT(d.day),
                       SQLUSMALLINT(d.hour), SQLUSMALLINT(d.minute), SQLUSMALLINT(d.second), 0};
        break;
    }
    case FieldType::Text:
        b.text = value.String();
        data = b.text.data();
        size = b.text.empty() ? 1 : b.text.size();
        b.indicator = SQLLEN(b.text.size());
        break;
    case FieldType::Decimal:
    case FieldType::Currency: {
        const Decimal& d = value.DecimalValue();
        std::string digitsText = std::to_string(d.unscaled);
        if (d.scale > 0) {
            if (digitsText.size() <= size_t(d.scale))
                digitsText.insert(0, size_t(d.scale) + 1 - digitsText.size(), '0');
            digitsText.insert(digitsText.size() - size_t(d.scale), ".");
        }
        b.text = (d.negative ? "-" : "") + digitsText;
        data = b.text.data();
        sqlType = SQL_DECIMAL; size = 38; digits = SQLSMALLINT(d.scale);
        b.indicator = SQLLEN(b.text.size());
        break;
    }
    case FieldType::Other:
        throw Error(kE_INVALIDARG, source, "A value of this type cannot be stored.");
    }
    Check(SQLBindParameter(stmt, number, SQL_PARAM_INPUT, cType, sqlType, size, digits, data,
                           0, &b.indicator),
          SQL_HANDLE_STMT, stmt, "binding a parameter failed");
}

FieldType FieldTypeOf(SQLSMALLINT sqlType, bool isUnsigned) {
    switch (sqlType) {
    case SQL_SMALLINT: return FieldType::Int16;
    case SQL_TINYINT: return FieldType::UInt8;
    case SQL_INTEGER: return isUnsigned ? FieldType::UInt32 : FieldType::Int32;
    case SQL_BIGINT: return FieldType::Int64;
    case SQL_REAL: return FieldType::Float;
    case SQL_FLOAT:
    case SQL_DOUBLE: return FieldType::Double;
    case SQL_NUMERIC:
    case SQL_DECIMAL: return FieldType::Decimal;
    case SQL_BIT: return FieldType::Boolean;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATETIME:
    case SQL_TIMESTAMP: return FieldType::Date;
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_TYPE_TIME:
    case SQL_GUID: return FieldType::Text;
    default: return FieldType::Other;
    }
}

Decimal ParseDecimal(const std::string& text) {
    Decimal d;
    bool afterPoint = false;
    for (char c : text) {
        if (c == '-') d.negative = true;
        else if (c == '.') afterPoint = true;
        else if (std::isdigit(static_cast<unsigned char>(c))) {
            d.unscaled = d.unscaled * 10 + std::uint64_t(c - '0');
            if (afterPoint) ++d.scale;
        }
    }
    return d;
}

std::string ReadLongText(SQLHSTMT stmt, SQLUSMALLINT column, bool& isNull) {
    std::string out;
    char buffer[4096];
    for (;;) {
        SQLLEN indicator = 0;
        SQLRETURN rc = SQLGetData(stmt, column, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
        if (rc == SQL_NO_DATA)
            break;
        Check(rc, SQL_HANDLE_STMT, stmt, "reading a text value failed");
        if (indicator == SQL_NULL_DATA) {
            isNull = true;
            return {};
        }
        size_t got = (indicator == SQL_NO_TOTAL || indicator >= SQLLEN(sizeof buffer))
                         ? sizeof buffer - 1
                         : size_t(indicator);
        out.append(buffer, got);
        if (rc == SQL_SUCCESS)
            break;
    }
    isNull = false;
    return out;
}

template <typename T>
bool ReadFixed(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, T& out) {
    SQLLEN indicator = 0;
    Check(SQLGetData(stmt, column, cType, &out, sizeof out, &indicator), SQL_HANDLE_STMT, stmt,
          "reading a value failed");
    return indicator != SQL_NULL_DATA;
}

Value ReadValue(SQLHSTMT stmt, SQLUSMALLINT column, FieldType type) {
    switch (type) {
    case FieldType::Int16: { SQLSMALLINT v; return ReadFixed(stmt, column, SQL_C_SSHORT, v) ? Value::Int16(v) : Value::Null(); }
    case FieldType::UInt8: { SQLCHAR v; return ReadFixed(stmt, column, SQL_C_UTINYINT, v) ? Value::UInt8(v) : Value::Null(); }
    case FieldType::Int32: { SQLINTEGER v; return ReadFixed(stmt, column, SQL_C_SLONG, v) ? Value::Int32(v) : Value::Null(); }
    case FieldType::UInt32: { SQLUINTEGER v; return ReadFixed(stmt, column, SQL_C_ULONG, v) ? Value::UInt32(v) : Value::Null(); }
    case FieldType::Int64: { SQLBIGINT v; return ReadFixed(stmt, column, SQL_C_SBIGINT, v) ? Value::Int64(v) : Value::Null(); }
    case FieldType::Float: { SQLREAL v; return ReadFixed(stmt, column, SQL_C_FLOAT, v) ? Value::Float(v) : Value::Null(); }
    case FieldType::Double: { SQLDOUBLE v; return ReadFixed(stmt, column, SQL_C_DOUBLE, v) ? Value::Double(v) : Value::Null(); }
    case FieldType::Boolean: { SQLCHAR v; return ReadFixed(stmt, column, SQL_C_BIT, v) ? Value::Boolean(v != 0) : Value::Null(); }
    case FieldType::Date: {
        SQL_TIMESTAMP_STRUCT ts{};
        if (!ReadFixed(stmt, column, SQL_C_TYPE_TIMESTAMP, ts))
            return Value::Null();
        return Value::Date(DateTime::Make(ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second));
    }
    case FieldType::Decimal: {
        bool isNull = false;
        std::string text = ReadLongText(stmt, column, isNull);
        return isNull ? Value::Null() : Value::Decimal(ParseDecimal(text));
    }
    case FieldType::Text: {
        bool isNull = false;
        std::string text = ReadLongText(stmt, column, isNull);
        return isNull ? Value::Null() : Value::Text(std::move(text));
    }
    default: {
        bool isNull = false;
        ReadLongText(stmt, column, isNull);
        return isNull ? Value::Null() : Value::Other();
    }
    }
}

std::vector<Column> DescribeColumns(SQLHSTMT stmt, SQLSMALLINT count) {
    std::vector<Column> columns;
    for (SQLUSMALLINT i = 1; i <= SQLUSMALLINT(count); ++i) {
        SQLCHAR name[256] = {};
        SQLSMALLINT nameLength = 0, sqlType = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        Check(SQLDescribeCol(stmt, i, name, sizeof name, &nameLength, &sqlType, &size, &digits, &nullable),
              SQL_HANDLE_STMT, stmt, "describing a column failed");
        SQLLEN isUnsigned = SQL_FALSE;
        SQLColAttribute(stmt, i, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &isUnsigned);
        columns.push_back({reinterpret_cast<char*>(name), FieldTypeOf(sqlType, isUnsigned == SQL_TRUE)});
    }
    return columns;
}

} // namespace

// One run of a statement. A kept statement is made ready for its next run
// afterwards (cursor closed, parameters unbound); one whose run failed, or
// that cannot be made ready, is let go, as is a statement not kept.
class Connection::StatementUse {
public:
    StatementUse(Connection& connection, CachedList::iterator kept)
        : connection_(connection), kept_(kept), handle_(kept->handle), isKept_(true) {}
    StatementUse(Connection& connection, void* handle) : connection_(connection), handle_(handle) {}
    ~StatementUse() {
        SQLHSTMT stmt = static_cast<SQLHSTMT>(handle_);
        if (!isKept_) {
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            return;
        }
        const bool ready = succeeded_ && SQL_SUCCEEDED(SQLFreeStmt(stmt, SQL_CLOSE)) &&
                           SQL_SUCCEEDED(SQLFreeStmt(stmt, SQL_RESET_PARAMS));
        if (!ready)
            connection_.Forget(kept_);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

    SQLHSTMT Handle() const { return static_cast<SQLHSTMT>(handle_); }
    void Succeeded() { succeeded_ = true; }
    // The kept statement run; null for one not kept.
    CachedStatement* Kept() const { return isKept_ ? &*kept_ : nullptr; }

private:
    Connection& connection_;
    CachedList::iterator kept_;
    void* handle_ = nullptr;
    bool isKept_ = false;
    bool succeeded_ = false;
};

bool IsPlainIdentifier(const std::string& name) {
    if (name.empty() || name.size() > 128 || std::isdigit(static_cast<unsigned char>(name[0])))
        return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    return true;
}

Connection::Connection(std::string errorSource) : source_(std::move(errorSource)) {}

Connection::~Connection() {
    try {
        Close();
    } catch (...) {
    }
}

void Connection::Open(const std::string& connectionString, int timeoutSeconds) {
    Close();
    SQLHENV env = Environment();
    if (env == SQL_NULL_HENV)
        throw Error(kE_POINTER, source_, "The ODBC environment cannot be created.");
    SQLHDBC dbc = SQL_NULL_HDBC;
    Check(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_HANDLE_ENV, env, "no connection handle");
    if (timeoutSeconds > 0)
        SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT,
                          reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeoutSeconds)), 0);
    SQLCHAR out[1024];
    SQLSMALLINT outLength = 0;
    std::string text = connectionString;
    SQLRETURN rc;
    {
        std::lock_guard connecting(ConnectLock());
        rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, out, sizeof out,
                              &outLength, SQL_DRIVER_NOPROMPT);
    }
    std::memset(text.data(), 0, text.size());
    std::memset(out, 0, sizeof out); // the completed string repeats the password
    if (!SQL_SUCCEEDED(rc)) {
        Error error = Diagnose(SQL_HANDLE_DBC, dbc, "The connection could not be opened.");
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        throw error;
    }
    dbc_ = dbc;
    open_ = true;
    // SQL_CB_CLOSE closes cursors only: a prepared statement runs again.
    auto keeps = [dbc](SQLUSMALLINT what) {
        SQLUSMALLINT behaviour = SQL_CB_DELETE;
        return SQL_SUCCEEDED(SQLGetInfo(dbc, what, &behaviour, sizeof behaviour, nullptr)) &&
               behaviour != SQL_CB_DELETE;
    };
    keptOverCommit_ = keeps(SQL_CURSOR_COMMIT_BEHAVIOR);
    keptOverRollback_ = keeps(SQL_CURSOR_ROLLBACK_BEHAVIOR);
    SQLCHAR dbms[64] = {};
    SQLSMALLINT dbmsLength = 0;
    SQLGetInfo(dbc, SQL_DBMS_NAME, dbms, sizeof dbms, &dbmsLength);
    std::string name = reinterpret_cast<char*>(dbms);
    engine_ = name.find("SQLite") != std::string::npos       ? Engine::SQLite
              : name.find("PostgreSQL") != std::string::npos ? Engine::PostgreSQL
                                                             : Engine::Unknown;
}

void Connection::Close() {
    if (dbc_ == nullptr)
        return;
    ForgetStatements();
    SQLHDBC dbc = static_cast<SQLHDBC>(dbc_);
    if (inTransaction_)
        SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK); // a disconnect would refuse an open transaction
    inTransaction_ = false;
    dbc_ = nullptr;
    open_ = false;
    std::lock_guard closing(ConnectLock());
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
}

Result Connection::Execute(const std::string& sql, const std::vector<Value>& values) {
    return Execute(sql, values, {});
}

Result Connection::Execute(const std::string& sql, const std::vector<Value>& values,
                           const std::vector<FieldType>& targetTypes) {
    if (!open_)
        throw ClosedObjectError(source_);
    if (!IsReusable(sql)) {
        if (!SetsCommitDurability(sql))
            ForgetStatements();
        StatementUse use(*this, PrepareNew(static_cast<SQLHDBC>(dbc_), sql));
        return Run(use, values, targetTypes);
    }
    const bool reused = cachedByText_.count(sql) > 0;
    std::exception_ptr failure;
    try {
        return RunKept(sql, values, targetTypes);
    } catch (const Error&) {
        if (!reused || !IsRead(sql))
            throw;
        failure = std::current_exception();
    }
    // A read kept from before another connection changed a table's columns
    // fails once the change is known here (SQLite's driver then finds a
    // "broken result set", PostgreSQL a cached plan that "must not change
    // result type"); it was let go, and runs again prepared afresh. Should
    // that fail too, the first failure is the one that tells.
    try {
        return RunKept(sql, values, targetTypes);
    } catch (const Error&) {
        std::rethrow_exception(failure);
    }
}

Result Connection::RunKept(const std::string& sql, const std::vector<Value>& values,
                           const std::vector<FieldType>& targetTypes) {
    Result result;
    bool countsChanges = false;
    {
        const CachedList::iterator kept = Prepared(sql, !values.empty());
        countsChanges = kept->countsChanges;
        StatementUse use(*this, kept);
        result = Run(use, values, targetTypes);
    }
    if (countsChanges)
        result.affected = ChangedRows();
    return result;
}

long Connection::ChangedRows() {
    SQLHDBC dbc = static_cast<SQLHDBC>(dbc_);
    if (changesHandle_ == nullptr)
        changesHandle_ = PrepareNew(dbc, "SELECT changes()");
    SQLHSTMT stmt = static_cast<SQLHSTMT>(changesHandle_);
    SQLBIGINT changed = 0;
    SQLLEN indicator = 0;
    const bool counted = SQL_SUCCEEDED(SQLExecute(stmt)) && SQL_SUCCEEDED(SQLFetch(stmt)) &&
                         SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_SBIGINT, &changed, sizeof changed, &indicator));
    if (!counted) {
        Error error = Diagnose(SQL_HANDLE_STMT, stmt, "counting the changed rows failed");
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        changesHandle_ = nullptr;
        throw error;
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    return long(changed);
}

Result Connection::Run(StatementUse& use, const std::vector<Value>& values,
                       const std::vector<FieldType>& targetTypes) {
    SQLHSTMT stmt = use.Handle();
    std::vector<Value> coerced;
    std::vector<std::unique_ptr<Bound>> bound;
    for (size_t i = 0; i < values.size(); ++i) {
        FieldType target = i < targetTypes.size() ? targetTypes[i] : values[i].Type();
        coerced.push_back(Coerce(values[i], target, source_));
        bound.push_back(std::make_unique<Bound>());
        BindOne(stmt, SQLUSMALLINT(i + 1), coerced.back(), target, *bound.back(), source_);
    }
    SQLRETURN rc = SQLExecute(stmt);
    Check(rc, SQL_HANDLE_STMT, stmt, "running the statement failed");
    Result result;
    SQLLEN affected = -1;
    if (rc != SQL_NO_DATA)
        SQLRowCount(stmt, &affected);
    result.affected = rc == SQL_NO_DATA ? 0 : long(affected);
    SQLSMALLINT columnCount = 0;
    SQLNumResultCols(stmt, &columnCount);
    if (columnCount > 0) {
        // A kept statement's columns are described once: SQLite's driver
        // guesses the type of an expression's column from the first row it
        // reads after the statement is prepared, and describes it so from
        // then on; until a run reads a row, the description is that of a
        // run that read none. (A change of the table's columns fails the
        // next run, which prepares the statement afresh.)
        CachedStatement* kept = use.Kept();
        rc = SQLFetch(stmt);
        const bool anyRow = rc != SQL_NO_DATA;
        if (anyRow)
            Check(rc, SQL_HANDLE_STMT, stmt, "reading a row failed");
        if (kept && kept->columns.size() == size_t(columnCount) && (kept->columnsFromRow || !anyRow)) {
            result.columns = kept->columns;
        } else {
            result.columns = DescribeColumns(stmt, columnCount);
            if (kept) {
                kept->columns = result.columns;
                kept->columnsFromRow = anyRow;
            }
        }
        for (; rc != SQL_NO_DATA; rc = SQLFetch(stmt)) {
            Check(rc, SQL_HANDLE_STMT, stmt, "reading a row failed");
            std::vector<Value> row;
            row.reserve(result.columns.size());
            for (size_t c = 0; c < result.columns.size(); ++c)
                row.push_back(ReadValue(stmt, SQLUSMALLINT(c + 1), result.columns[c].type));
            result.rows.push_back(std::move(row));
        }
    }
    use.Succeeded();
    return result;
}

Connection::CachedList::iterator Connection::Prepared(const std::string& sql, bool withMarks) {
    if (auto found = cachedByText_.find(sql); found != cachedByText_.end()) {
        cached_.splice(cached_.begin(), cached_, found->second);
        return cached_.begin();
    }
    const bool asQuery = engine_ == Engine::SQLite && withMarks && IsWrite(sql);
    SQLHSTMT stmt = PrepareNew(static_cast<SQLHDBC>(dbc_), asQuery ? KeptWriteText(sql) : sql);
    cached_.push_front({sql, stmt, asQuery, {}, false});
    cachedByText_.emplace(cached_.front().text, cached_.begin());
    while (cached_.size() > kCachedStatements)
        Forget(std::prev(cached_.end()));
    return cached_.begin();
}

void Connection::Forget(CachedList::iterator statement) {
    cachedByText_.erase(statement->text);
    SQLFreeHandle(SQL_HANDLE_STMT, static_cast<SQLHSTMT>(statement->handle));
    cached_.erase(statement);
}

void Connection::ForgetStatements() {
    while (!cached_.empty())
        Forget(cached_.begin());
    if (changesHandle_ != nullptr)
        SQLFreeHandle(SQL_HANDLE_STMT, static_cast<SQLHSTMT>(changesHandle_));
    changesHandle_ = nullptr;
}

void Connection::BeginTrans() {
    if (!open_)
        throw ClosedObjectError(source_);
    if (inTransaction_)
        throw Error(kE_FAIL, source_, "A transaction is already open on this connection.");
    SQLHDBC dbc = static_cast<SQLHDBC>(dbc_);
    Check(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
          SQL_HANDLE_DBC, dbc, "starting a transaction failed");
    inTransaction_ = true;
}

void Connection::CommitTrans() {
    EndTransaction(true);
}

void Connection::RollbackTrans() {
    EndTransaction(false);
}

void Connection::EndTransaction(bool commit) {
    if (!open_)
        throw ClosedObjectError(source_);
    if (!inTransaction_)
        throw Error(kE_FAIL, source_, "No transaction is open on this connection.");
    SQLHDBC dbc = static_cast<SQLHDBC>(dbc_);
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc, commit ? SQL_COMMIT : SQL_ROLLBACK);
    const bool statementsLost = !(commit ? keptOverCommit_ : keptOverRollback_);
    if (!SQL_SUCCEEDED(rc)) {
        Error error = Diagnose(SQL_HANDLE_DBC, dbc, commit ? "committing failed" : "rolling back failed");
        if (statementsLost)
            ForgetStatements();
        if (commit) // the transaction stays open: the caller rolls it back
            throw error;
        SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
        inTransaction_ = false;
        throw error;
    }
    if (statementsLost)
        ForgetStatements();
    inTransaction_ = false;
    Check(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
          SQL_HANDLE_DBC, dbc, "ending a transaction failed");
}

std::vector<std::string> Connection::PrimaryKey(const std::string& table) {
    static const char* sqliteKeys = "SELECT name FROM pragma_table_info(?) WHERE pk > 0 ORDER BY pk";
    static const char* postgresKeys =
        "SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid "
        "AND a.attnum = ANY(i.indkey) WHERE i.indrelid = to_regclass(?) AND i.indisprimary "
        "ORDER BY array_position(i.indkey::int2[], a.attnum)";
    const char* sql = engine_ == Engine::SQLite       ? sqliteKeys
                      : engine_ == Engine::PostgreSQL ? postgresKeys
                                                      : nullptr;
    std::vector<std::string> key;
    if (!sql || !IsPlainIdentifier(table))
        return key;
    for (const auto& row : Execute(sql, {Value::Text(table)}).rows)
        if (!row.empty() && row[0].Type() == FieldType::Text)
            key.push_back(row[0].String());
    return key;
}

} // namespace platform::odbc
