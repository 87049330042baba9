#include "SQLIndex.h"

#include "ws/studydb/DICOMDatabase.h"

#include "platform/odbc/Secrets.h"
#include "ws/dicomdata/DICOMObject.h"
#include "ws/dicomdata/DICOMView.h"
#include "ws/foundation/TextHelpers.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>

namespace ws {

namespace odbc = platform::odbc;
namespace {

// The cursor of the ODBC kind: the rows of the query, read when it began.
class RowCursor : public QueryCursor {
public:
    RowCursor(odbc::Engine engine, int first, int last) : rowSet(engine, first, last) {}
    ODBCRecord rowSet;
    odbc::Result rows;
    std::size_t next = 0;
    int level = 0;  // the level given to the records of a distinct query
};

// The values of a level's row as the record gives them: each field that is
// definite (keys always), the file name whenever it is not empty, the parent
// key, dates and times when set.
struct RowValues {
    std::vector<std::string> columns;
    std::vector<odbc::Value> values;
    void Add(const std::string& column, odbc::Value value) {
        columns.push_back(column);
        values.push_back(std::move(value));
    }
};

std::string Trimmed(const char* text) {
    std::string v(text ? text : "");
    std::size_t b = v.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return v.substr(b, v.find_last_not_of(' ') + 1 - b);
}

RowValues ValuesOf(const DICOMRecord& record, int level, bool forInsert) {
    RowValues row;
    if (level > kLevelPatient)
        row.Add(ODBCRecord::ParentKeyColumn(level), odbc::Value::Text(Trimmed(record.GetField(DICOMRecord::KeyFieldOfLevel(level - 1)))));
    for (int i = DICOMRecord::GetFirstField(level); i <= DICOMRecord::GetLastField(level); ++i) {
        const char* text = record.GetField(i);
        bool take = DICOMRecord::IsKeyField(i) ? forInsert
                    : i == rec::Filename      ? *text != '\0'
                                              : IsDefinite(text);
        if (take) row.Add(DICOMRecord::GetColumnName(i), odbc::Value::Text(Trimmed(text)));
        else if (forInsert) row.Add(DICOMRecord::GetColumnName(i), odbc::Value::Text(""));
    }
    if (level == kLevelPatient || level == kLevelStudy) {
        const DateTimeSegment& dates = level == kLevelPatient ? record.birthDate : record.studyDate;
        const DateTimeSegment& times = level == kLevelPatient ? record.birthTime : record.studyTime;
        int date = dates.GetStart().GetDateNumber();
        double time = times.GetStart().GetTimeNumber();
        if (date > 0 || forInsert) row.Add(level == kLevelPatient ? "PBirthDate" : "StudyDate", odbc::Value::Int32(date > 0 ? date : -1));
        if (time >= 0 || forInsert) row.Add(level == kLevelPatient ? "PBirthTime" : "StudyTime", odbc::Value::Double(time >= 0 ? time : -1.0));
    }
    return row;
}

int Integer(const odbc::Value& v) {
    if (v.Type() == odbc::FieldType::Text) return std::atoi(v.String().c_str());
    return static_cast<int>(v.Integer());
}

// An indexed column whose stored value an UPDATE would give again is left
// out of it: SQLite rewrites the index entry of every indexed column an
// UPDATE sets, to the same value too, and each index page so touched is
// one more page the commit writes to the log (for a new image of a stored
// series, the series' study and the study's patient and date: three of
// eight). The row that results is the same.
void LeaveOutIndexedValue(RowValues& values, const std::string& column, const odbc::Value& stored) {
    auto at = std::find(values.columns.begin(), values.columns.end(), column);
    if (at == values.columns.end()) return;
    const odbc::Value& given = values.values[static_cast<std::size_t>(at - values.columns.begin())];
    auto whole = [](const odbc::Value& v) {
        switch (v.Type()) {
            case odbc::FieldType::Int16:
            case odbc::FieldType::UInt8:
            case odbc::FieldType::Int32:
            case odbc::FieldType::UInt32:
            case odbc::FieldType::Int64:
                return true;
            default:
                return false;
        }
    };
    const bool same = given.Type() == odbc::FieldType::Text
                          ? stored.Type() == odbc::FieldType::Text && stored.String() == given.String()
                          : whole(given) && whole(stored) && stored.Integer() == given.Integer();
    if (!same) return;
    const auto i = at - values.columns.begin();
    values.columns.erase(at);
    values.values.erase(values.values.begin() + i);
}

// A value given to a column: the later one wins, as a later UPDATE would.
void Merge(RowValues& into, RowValues&& from) {
    for (std::size_t i = 0; i < from.columns.size(); ++i) {
        auto at = std::find(into.columns.begin(), into.columns.end(), from.columns[i]);
        if (at == into.columns.end()) into.Add(from.columns[i], std::move(from.values[i]));
        else into.values[static_cast<std::size_t>(at - into.columns.begin())] = std::move(from.values[i]);
    }
}

// The study's values once new images come: no longer archived as a whole.
RowValues Unarchived() {
    RowValues values;
    values.Add(DICOMRecord::GetColumnName(rec::StArchivedTo), odbc::Value::Text(""));
    return values;
}

// The UPDATE of one row of a level by its key, its values bound in order
// and the key last.
std::string UpdateText(int level, const RowValues& values) {
    std::string text = std::string("UPDATE ") + ODBCRecord::Table(level) + " SET ";
    for (std::size_t i = 0; i < values.columns.size(); ++i) text += (i ? ", " : "") + values.columns[i] + " = ?";
    return text + " WHERE " + ODBCRecord::KeyColumn(level) + " = ?";
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string ColumnList(int level, bool withTypes) {
    std::string text;
    auto add = [&](const std::string& column, const char* type) {
        if (!text.empty()) text += ", ";
        text += column;
        if (withTypes) text += std::string(" ") + type;
    };
    if (level > kLevelPatient) add(ODBCRecord::ParentKeyColumn(level), "VARCHAR(2046) NOT NULL");
    for (int i = DICOMRecord::GetFirstField(level); i <= DICOMRecord::GetLastField(level); ++i)
        add(DICOMRecord::GetColumnName(i), DICOMRecord::IsKeyField(i) ? "VARCHAR(2046) PRIMARY KEY" : "VARCHAR(2046)");
    if (level == kLevelPatient) add("PBirthDate", "INTEGER"), add("PBirthTime", "DOUBLE PRECISION");
    if (level == kLevelStudy) add("StudyDate", "INTEGER"), add("StudyTime", "DOUBLE PRECISION");
    return text;
}

// The cursor of a query and its select (null for a mode that is none of
// the query modes); the query is prepared as every query is.
std::unique_ptr<RowCursor> MakeCursor(odbc::Engine engine, DICOMRecord& query, int mode, SQLStatement& statement) {
    int deepest = query.GetQueryLevel();
    query.PrepareQuery();
    int first = kLevelPatient, last = kLevelImage, select = kLevelImage, level = 0;
    if (mode == kQueryObjects && IsDefinite(query.GetField(rec::ImgSOPInstUID))) {
        first = kLevelImage;
    } else if (mode == kQueryDistinct && query.Level() >= kLevelPatient) {
        level = query.Level();
        last = std::max(deepest, level);
        select = level;
    } else if (mode != kQueryObjects && mode != kQueryAll && mode != kQueryDistinct && mode != 0) {
        return nullptr;
    }
    auto cursor = std::make_unique<RowCursor>(engine, first, last);
    cursor->rowSet.SelectUpTo(select);
    cursor->level = level;
    statement = cursor->rowSet.BuildSelect(query, select < last);
    return cursor;
}

}  // namespace

// The read connections: opened with the write connection's string when a
// query finds none free (at most kReadConnections); a query waits for one
// only when that many are busy. Should one fail to open, queries share the
// write connection from then on.
class SQLIndex::ReadConnections {
public:
    ReadConnections(const std::string& connection, int timeoutSeconds)
        : connection_(connection), timeoutSeconds_(timeoutSeconds) {}
    ~ReadConnections() { std::fill(connection_.begin(), connection_.end(), '\0'); }

    // A connection to read on; null when they are unavailable, and Error
    // (once) when the one just tried failed to open.
    std::unique_ptr<odbc::Connection> Take() {
        std::unique_lock lock(lock_);
        freed_.wait(lock, [this] { return unavailable_ || !idle_.empty() || opened_ < kReadConnections; });
        if (unavailable_) return nullptr;
        if (!idle_.empty()) {
            std::unique_ptr<odbc::Connection> reader = std::move(idle_.back());
            idle_.pop_back();
            return reader;
        }
        ++opened_;
        lock.unlock();
        auto reader = std::make_unique<odbc::Connection>("SQLIndex");
        try {
            reader->Open(connection_, timeoutSeconds_);
            return reader;
        } catch (const odbc::Error&) {
            lock.lock();
            --opened_;
            unavailable_ = true;
            freed_.notify_all();
            throw;
        }
    }
    void GiveBack(std::unique_ptr<odbc::Connection> reader) {
        std::lock_guard lock(lock_);
        idle_.push_back(std::move(reader));
        freed_.notify_one();
    }
    // One whose query failed goes, in case the connection itself broke.
    void Drop(std::unique_ptr<odbc::Connection> reader) {
        reader.reset();
        std::lock_guard lock(lock_);
        --opened_;
        freed_.notify_one();
    }

private:
    std::string connection_;
    const int timeoutSeconds_;
    std::mutex lock_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<odbc::Connection>> idle_;
    std::size_t opened_ = 0;  // idle and in use
    bool unavailable_ = false;
};

void SQLIndex::WriteLock::lock() {
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock guard(state_);
    if (held_ && owner_ == me) {
        ++depth_;
        return;
    }
    free_.wait(guard, [this] { return !held_; });
    held_ = true;
    owner_ = me;
    depth_ = 1;
}

void SQLIndex::WriteLock::unlock() {
    {
        std::lock_guard guard(state_);
        if (--depth_ > 0) return;
        held_ = false;
        owner_ = std::thread::id();
    }
    free_.notify_one();
}

void SQLIndex::WriteLock::Detach() {
    std::lock_guard guard(state_);
    owner_ = std::thread::id();
}

void SQLIndex::WriteLock::Adopt() {
    std::lock_guard guard(state_);
    owner_ = std::this_thread::get_id();
}

// The write connection held by this thread for a transaction: the queries
// the thread makes meanwhile go to it and see its changes. The outermost
// hold can be handed to another thread, which adopts it (a group's
// transaction, committed by whichever side ends last).
class SQLIndex::Writing {
public:
    explicit Writing(SQLIndex& index) : index_(index) {
        index_.lock_.lock();
        if (index_.writingDepth_++ == 0) index_.writer_ = std::this_thread::get_id();
    }
    struct Adopting {};
    Writing(SQLIndex& index, Adopting) : index_(index) {
        index_.lock_.Adopt();
        index_.writer_ = std::this_thread::get_id();
    }
    ~Writing() {
        if (!held_) return;
        if (--index_.writingDepth_ == 0) index_.writer_ = std::thread::id();
        index_.lock_.unlock();
    }
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;

    // Whether this hold is the thread's outermost (only that one can be
    // handed over).
    bool Outermost() const { return index_.writingDepth_ == 1; }
    void HandOver() {
        index_.writer_ = std::thread::id();
        index_.lock_.Detach();
        held_ = false;
    }

private:
    SQLIndex& index_;
    bool held_ = true;
};

SQLIndex::SQLIndex(DICOMDatabase& database) : StudyIndex(database) {}

SQLIndex::~SQLIndex() {
    readers_.reset();
    std::lock_guard lock(lock_);
    try {
        if (connection_) connection_->Close();
    } catch (...) {
    }
}

odbc::Engine SQLIndex::Engine() const {
    return connection_ && connection_->IsOpen() ? connection_->GetEngine() : odbc::Engine::Unknown;
}

void SQLIndex::LogFailure(const char* what, const std::exception& error) {
    std::string line = std::string("ERROR: study database: ") + what + ": " + odbc::ScrubSecrets(error.what());
    if (DICOMViewLog* log = ServerLog()) log->ShowLine(line.c_str());
}

odbc::Result SQLIndex::Run(const std::string& sql, const std::vector<odbc::Value>& values) {
    std::lock_guard lock(lock_);
    if (!connection_ || !connection_->IsOpen()) throw odbc::Error(odbc::kE_POINTER, "SQLIndex", "not connected");
    return connection_->Execute(sql, values);
}

odbc::Result SQLIndex::Read(const std::string& sql, const std::vector<odbc::Value>& values) {
    if (!readers_ || writer_.load() == std::this_thread::get_id()) return Run(sql, values);
    std::unique_ptr<odbc::Connection> reader;
    try {
        reader = readers_->Take();
    } catch (const std::exception& error) {
        LogFailure("no read connection, queries wait for the writer", error);
    }
    if (!reader) return Run(sql, values);
    try {
        odbc::Result result = reader->Execute(sql, values);
        readers_->GiveBack(std::move(reader));
        return result;
    } catch (...) {
        readers_->Drop(std::move(reader));
        throw;
    }
}

// --- connecting ---

bool SQLIndex::Connect(const std::string& connection, int timeoutSeconds) {
    std::lock_guard lock(lock_);
    try {
        connection_ = std::make_unique<odbc::Connection>();
        connection_->Open(connection, timeoutSeconds);
        if (!CreateTables()) throw odbc::Error(odbc::kE_FAIL, "SQLIndex", "the tables cannot be made");
        // An unsynced commit is safe from corruption in SQLite's
        // write-ahead-log mode (the rollback journal may not be after a
        // power cut) and on PostgreSQL; elsewhere every commit is synced.
        deferrable_ = Engine() == odbc::Engine::PostgreSQL;
        if (Engine() == odbc::Engine::SQLite) {
            odbc::Result mode = Run("PRAGMA journal_mode");
            std::string name = mode.rows.empty() ? std::string() : mode.rows.front()[0].String();
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            deferrable_ = name == "wal";
            if (deferrable_) {
                Run("PRAGMA wal_autocheckpoint = 0");
                ownCheckpoints_ = true;
            }
        }
        readers_ = std::make_unique<ReadConnections>(connection, timeoutSeconds);
        // The rows of one object, as BeginQuery asks for them; kept only
        // when its one value is the UID's.
        DICOMRecord object;
        object.SetField(rec::ImgSOPInstUID, "1");
        object.SetLevelValue(kLevelImage);
        SQLStatement statement;
        objectRowsText_.clear();
        if (MakeCursor(Engine(), object, kQueryAll, statement) && statement.values.size() == 1 &&
            statement.values.front().String() == "1")
            objectRowsText_ = statement.text;
        return true;
    } catch (const std::exception& error) {
        LogFailure("no connection, the flat record file takes over", error);
        connection_.reset();
        return false;
    }
}

bool SQLIndex::CreateTables() {
    for (int level = kLevelPatient; level <= kLevelImage; ++level)
        Run(std::string("CREATE TABLE IF NOT EXISTS ") + ODBCRecord::Table(level) + " (" + ColumnList(level, true) + ")");
    // The joins of every query and the date searches.
    Run("CREATE INDEX IF NOT EXISTS StPatID ON St (PatID)");
    Run("CREATE INDEX IF NOT EXISTS SerStInstUID ON Ser (StInstUID)");
    Run("CREATE INDEX IF NOT EXISTS ImgSerInstUID ON Img (SerInstUID)");
    Run("CREATE INDEX IF NOT EXISTS StStudyDate ON St (StudyDate)");
    return true;
}

// --- queries ---

QueryCursor* SQLIndex::BeginQuery(DICOMRecord& query, int mode, std::size_t limit) {
    SetQueryFailed(false);
    SQLStatement statement;
    std::unique_ptr<RowCursor> cursor = MakeCursor(Engine(), query, mode, statement);
    if (!cursor) {
        SetQueryFailed(true);
        return nullptr;
    }
    // The limit is a number of this side's, never a peer's text.
    if (limit > 0) statement.text += " LIMIT " + std::to_string(limit);
    try {
        cursor->rows = Read(statement.text, statement.values);
    } catch (const std::exception& error) {
        LogFailure("query", error);
        SetQueryFailed(true);
        return nullptr;
    }
    if (cursor->rows.rows.empty()) return nullptr;
    return cursor.release();
}

long long SQLIndex::CountMatches(DICOMRecord& query, int mode) {
    SQLStatement statement;
    if (!MakeCursor(Engine(), query, mode, statement)) return -1;
    try {
        odbc::Result counted = Read("SELECT COUNT(*) FROM (" + statement.text + ") AS matches", statement.values);
        return counted.rows.empty() ? 0 : static_cast<long long>(Integer(counted.rows.front()[0]));
    } catch (const std::exception& error) {
        LogFailure("count", error);
        return -1;
    }
}

int SQLIndex::Next(QueryCursor* base, DICOMRecord& record) {
    auto* cursor = dynamic_cast<RowCursor*>(base);
    if (!cursor) return kNextEnd;
    record.Clear();
    if (cursor->next >= cursor->rows.rows.size()) return kNextEnd;
    cursor->rowSet.ToRecord(cursor->rows.rows[cursor->next++], record);
    int level = cursor->level ? cursor->level : cursor->rowSet.LastLevel();
    if (level >= kLevelPatient && level <= kLevelSeries) record.SetLevel(level);
    else record.SetLevelValue(level);
    return kNextMatch;
}

int SQLIndex::NextObject(QueryCursor* base, DICOMObject& dataSet) {
    auto* cursor = dynamic_cast<RowCursor*>(base);
    if (!cursor) return kNextEnd;
    dataSet.Reset();
    DICOMRecord record;
    if (Next(base, record) != kNextMatch) return kNextEnd;
    if (!dataSet.LoadFile(record.GetField(rec::Filename), false)) return kNextSkipped;
    record.ApplyToObject(dataSet);
    return kNextMatch;
}

// --- storing ---

int SQLIndex::Store(int level, DICOMRecord& record, int countDelta, std::vector<std::string>& superseded,
                    bool unarchive) {
    const char* table = ODBCRecord::Table(level);
    const char* keyColumn = ODBCRecord::KeyColumn(level);
    std::string key = Trimmed(record.GetField(DICOMRecord::KeyFieldOfLevel(level)));
    const char* countColumn = level == kLevelSeries ? "SerNumImages" : level == kLevelStudy ? "StNumImages" : nullptr;
    const char* parentColumn = ODBCRecord::ParentKeyColumn(level);
    std::string select = std::string("SELECT ") + (parentColumn ? parentColumn : keyColumn) + ", " +
                         (countColumn ? countColumn : keyColumn) +
                         (level == kLevelImage   ? ", Filename"
                          : level == kLevelStudy ? ", StudyDate"
                                                 : "") +
                         " FROM " + table + " WHERE " + keyColumn + " = ?";
    odbc::Result found = Run(select, {odbc::Value::Text(key)});
    if (!found.rows.empty()) {
        const std::vector<odbc::Value>& row = found.rows.front();
        RowValues values = ValuesOf(record, level, false);
        if (parentColumn) {
            std::string stored = row[0].String();
            std::string mine = Trimmed(record.GetField(DICOMRecord::KeyFieldOfLevel(level - 1)));
            if (stored != mine && !SameIgnoringCase(stored, mine)) return -1;
            if (stored == mine) LeaveOutIndexedValue(values, parentColumn, row[0]);
        }
        if (level == kLevelStudy) LeaveOutIndexedValue(values, "StudyDate", row[2]);
        if (countColumn) values.Add(countColumn, odbc::Value::Text(std::to_string(Integer(row[1]) + countDelta)));
        if (unarchive) Merge(values, Unarchived());
        if (values.columns.empty()) return 1;
        const std::string update = UpdateText(level, values);
        values.values.push_back(odbc::Value::Text(key));
        Run(update, values.values);
        if (level == kLevelImage) {
            std::string old = row[2].String();
            if (old != record.GetField(rec::Filename)) superseded.push_back(old);
        }
        return 1;
    }
    for (int l = kLevelPatient; l <= level; ++l)
        if (!IsDefinite(record.GetField(DICOMRecord::KeyFieldOfLevel(l)))) return 0;
    RowValues values = ValuesOf(record, level, true);
    auto set = [&values](const char* column, const std::string& text) {
        for (std::size_t i = 0; i < values.columns.size(); ++i)
            if (values.columns[i] == column) values.values[i] = odbc::Value::Text(text);
    };
    if (level == kLevelSeries) set("SerNumImages", "1");
    if (level == kLevelStudy) {
        set("StNumImages", "1");
        set("StModalities", Trimmed(record.GetField(rec::SerModality)));
        set("StBodyParts", Trimmed(record.GetField(rec::SerBodyPart)));
    }
    std::string insert = std::string("INSERT INTO ") + table + " (";
    std::string marks;
    for (std::size_t i = 0; i < values.columns.size(); ++i) {
        insert += (i ? ", " : "") + values.columns[i];
        marks += i ? ", ?" : "?";
    }
    insert += ") VALUES (" + marks + ")";
    Run(insert, values.values);
    return 2;
}

bool SQLIndex::StoreLevels(DICOMRecord& record, bool replace, bool& changed,
                           std::vector<std::string>& superseded) {
    changed = false;
    int image = Store(kLevelImage, record, 0, superseded);
    if (image < 1) return false;
    if (image == 1 && !replace) return true;
    return StoreUpperLevels(record, image, changed, superseded, replace);
}

bool SQLIndex::StoreUpperLevels(DICOMRecord& record, int image, bool& changed, std::vector<std::string>& superseded,
                                bool replace) {
    int series = Store(kLevelSeries, record, image - 1, superseded);
    if (series < 1) return false;
    // A new object of a study already stored to an archive is held nowhere
    // else: the study is no longer archived as a whole.
    int study = Store(kLevelStudy, record, image - 1, superseded, image == 2);
    if (study < 1) return false;
    if (study == 1 && series == 1 && !replace) return true;
    if ((study == 2) != (series == 2)) UpdateStudySummary(Trimmed(record.GetField(rec::StInstUID)));
    if (Store(kLevelPatient, record, 0, superseded) < 1) return false;
    changed = true;
    return true;
}

// Runs `change` in one transaction on the write connection: committed
// when it answers true, rolled back when it answers false or throws (the
// failure logged as `what`).
template <typename Change>
bool SQLIndex::InTransaction(const char* what, Change change, bool deferred, bool checkpoint) {
    Writing writing(*this);
    try {
        BeforeBegin(deferred);
        connection_->BeginTrans();
        AfterBegin(deferred);
        if (!change()) {
            connection_->RollbackTrans();
            return false;
        }
        connection_->CommitTrans();
        Committed(deferred, {});
        if (checkpoint && !deferred) CheckpointIfDue();
        return true;
    } catch (const std::exception& error) {
        LogFailure(what, error);
        try {
            if (connection_->InTransaction()) connection_->RollbackTrans();
        } catch (...) {
        }
        return false;
    }
}

void SQLIndex::BeforeBegin(bool deferred) {
    if (Engine() != odbc::Engine::SQLite || synchronousNormal_ == deferred) return;
    connection_->Execute(deferred ? "PRAGMA synchronous = NORMAL" : "PRAGMA synchronous = FULL", {});
    synchronousNormal_ = deferred;
}

void SQLIndex::AfterBegin(bool deferred) {
    if (deferred && Engine() == odbc::Engine::PostgreSQL) connection_->Execute("SET LOCAL synchronous_commit TO off", {});
}

// A durable commit leaves every earlier one durable too: SQLite's sync of
// its log takes the earlier commits' pages with it, PostgreSQL flushes its
// log up to the commit.
void SQLIndex::Committed(bool deferred, const std::string& instance, std::size_t rows) {
    deferredSinceDurable_ = deferred;
    if (deferred && !instance.empty()) lastDeferredInstance_ = instance;
    rowsSinceCheckpoint_ += rows;
}

// On a read connection unless this thread holds the write connection: a
// passive checkpoint needs no write lock of SQLite's, and the arrivals'
// commits go on beside it. A failure is only logged: the next one tries
// again.
void SQLIndex::CheckpointIfDue() {
    {
        std::lock_guard lock(lock_);
        if (!ownCheckpoints_ || rowsSinceCheckpoint_ < kRowsPerCheckpoint) return;
        rowsSinceCheckpoint_ = 0;
    }
    try {
        Read("PRAGMA wal_checkpoint(PASSIVE)", {});
    } catch (const std::exception& error) {
        LogFailure("copying the log into the database", error);
    }
}

// One durable commit: the image row a deferred commit wrote last written
// again as it is (a transaction that writes nothing would reach the disk
// without a sync); should that row be gone, a durable change removed it.
bool SQLIndex::MakeDurable() {
    bool durable = false;
    {
        Writing writing(*this);
        if (!connection_ || !connection_->IsOpen()) return false;
        // Not inside this thread's own transaction (a listener's call):
        // that one is not committed yet.
        if (deferredSinceDurable_ && (writingDepth_ > 1 || connection_->InTransaction())) return false;
        const std::string instance = lastDeferredInstance_;
        durable = !deferredSinceDurable_ || InTransaction(
                                                "making the rows durable",
                                                [&] {
                                                    Run("UPDATE Img SET Filename = Filename WHERE ImgSOPInstUID = ?",
                                                        {odbc::Value::Text(Trimmed(instance.c_str()))});
                                                    return true;
                                                },
                                                false, false);
    }
    // The log copied once the write connection is free again.
    if (durable) CheckpointIfDue();
    return durable;
}

// The files the rows no longer name are listed in `superseded`, not
// removed: a rolled-back change still names them.
//
// An arrival's store runs its statements while the arrival's file is still
// being synced and commits only once that file is durable (`fileDurable`):
// until the commit nothing of it is part of the tables after a crash
// (SQLite keeps uncommitted pages out of the database, and a log frame
// without its commit frame is never read back; PostgreSQL's uncommitted
// transaction is invisible and rolled back when its connection dies).
struct SQLIndex::PendingStore {
    DICOMRecord row;
    bool replace = false, deferred = false;
    std::vector<std::string>* superseded = nullptr;
    ArrivalRow* arrival = nullptr;  // null: a store without a file
    bool fileDurable = true;        // the file's answer, once given
    bool committing = false;        // the arrival has heard its commit comes
    bool changed = false, stored = false, done = false;
};

// A group from its statements to its end. `outstanding` counts what the
// commit still waits for: the leading thread's statements and each
// member's file; whoever takes it to zero finishes the group.
struct SQLIndex::Group {
    std::vector<PendingStore*> stores;
    std::atomic<int> outstanding{0};
    bool deferred = false;
    bool failed = false;  // the statements did not run through
};

// The first store to find no commit running commits every store waiting
// by then, its own with them; the others wait for the commit that holds
// theirs.
bool SQLIndex::StoreRecord(DICOMRecord& record, bool replace, std::vector<std::string>& superseded) {
    return Store(record, replace, false, superseded);
}

void SQLIndex::StoreArrivalRecord(ArrivalRow& row) { Store(row.record, false, true, row.superseded, &row); }

bool SQLIndex::Store(DICOMRecord& record, bool replace, bool deferred, std::vector<std::string>& superseded,
                     ArrivalRow* arrival) {
    if (!record.HasAllKeys(true) || IsStudyAlias(record)) {
        if (arrival) arrival->End(false, false);
        return false;
    }
    // Kept by the arrival until its end: the group may end after this
    // thread has gone on.
    auto mine = std::make_shared<PendingStore>();
    mine->row = record;
    mine->row.ClearCounts();
    mine->replace = replace;
    mine->deferred = deferred && deferrable_;
    mine->superseded = &superseded;
    mine->arrival = arrival;
    if (arrival) arrival->state = mine;
    // An arrival's row side goes on once the group holding it is under
    // way: the arrival hears of the end itself.
    groups_.Begin(*mine, [this](const std::vector<PendingStore*>& group) { BeginGroup(group); }, !arrival);
    if (arrival) return true;
    if (!mine->stored) return false;
    Stored(record, mine->changed);
    return true;
}

// The files the rows no longer name are listed in `superseded`, not
// removed: a rolled-back change still names them.
//
// An arrival's store runs its statements while the arrival's file is still
// being synced and commits only once that file is durable: until the
// commit nothing of it is part of the tables after a crash (SQLite keeps
// uncommitted pages out of the database, and a log frame without its
// commit frame is never read back; PostgreSQL's uncommitted transaction is
// invisible and rolled back when its connection dies).
//
// One transaction for the whole group, begun by the thread leading it. The
// commit comes once its statements have run and every member's file is
// durable, on whichever thread ends last: the leader when the files were
// quicker, else the thread of the file that ended last, right after its
// sync (the write connection's lock goes with the transaction). Should one
// store fail, or one store's file not become durable, the group is rolled
// back and each other store runs again in a transaction of its own, so
// that the failure stays its own (savepoints would do it in one pass, but
// psqlODBC's statement rollback releases them under the caller). The
// group's commit is deferred only when every store in it may be.
void SQLIndex::BeginGroup(const std::vector<PendingStore*>& stores) {
    auto group = std::make_shared<Group>();
    group->stores = stores;
    group->deferred = std::all_of(stores.begin(), stores.end(), [](const PendingStore* store) { return store->deferred; });
    Writing writing(*this);
    try {
        BeforeBegin(group->deferred);
        connection_->BeginTrans();
        AfterBegin(group->deferred);
        // A group's runs of images into one series update that series' and
        // study's rows once (StoreGroupLevels); a lone store goes level by level.
        if (stores.size() > 1) {
            if (!StoreGroupLevels(stores)) group->failed = true;
        } else {
            PendingStore* store = stores.front();
            store->superseded->clear();
            // The row is kept as it came: a second pass starts from it.
            DICOMRecord row(store->row);
            store->stored = StoreLevels(row, store->replace, store->changed, *store->superseded);
            if (!store->stored) group->failed = true;
        }
    } catch (const std::exception& error) {
        LogFailure(stores.size() == 1 ? "storing a record" : "storing records", error);
        group->failed = true;
    }
    // Every file waited for, even after a store that failed: their arrivals
    // wait for them anyway, and a second pass needs the answers.
    group->outstanding.store(static_cast<int>(stores.size()) + 1, std::memory_order_relaxed);
    for (PendingStore* store : stores) {
        if (!store->arrival) {
            group->outstanding.fetch_sub(1, std::memory_order_acq_rel);
            continue;
        }
        if (store->arrival->awaitingFile) store->arrival->awaitingFile();
        store->arrival->WhenFileEnds([this, group, store](bool durable) {
            store->fileDurable = durable;
            if (group->outstanding.fetch_sub(1, std::memory_order_acq_rel) == 1) FinishGroup(*group);
            else group->outstanding.notify_one();
        });
    }
    const bool outermost = writing.Outermost();
    writing.HandOver();
    // Inside a transaction of this thread's own (a listener's store) the
    // group cannot end on another thread: the files are waited for here.
    if (!outermost) {
        for (int left = group->outstanding.load(std::memory_order_acquire); left > 1;
             left = group->outstanding.load(std::memory_order_acquire))
            group->outstanding.wait(left, std::memory_order_acquire);
        FinishGroup(*group);
        return;
    }
    if (group->outstanding.fetch_sub(1, std::memory_order_acq_rel) == 1) FinishGroup(*group);
}

void SQLIndex::FinishGroup(Group& group) {
    const std::vector<PendingStore*>& stores = group.stores;
    {
        Writing writing(*this, Writing::Adopting{});
        bool each = group.failed || std::any_of(stores.begin(), stores.end(), [](const PendingStore* store) {
                        return !store->fileDurable;
                    });
        if (!each) {
            for (PendingStore* store : stores)
                if (store->arrival && store->arrival->committing && !store->committing) {
                    store->committing = true;
                    store->arrival->committing();
                }
            try {
                connection_->CommitTrans();
                Committed(group.deferred, stores.back()->row.GetField(rec::ImgSOPInstUID), stores.size());
                if (!group.deferred) CheckpointIfDue();
            } catch (const std::exception& error) {
                LogFailure(stores.size() == 1 ? "storing a record" : "storing records", error);
                each = true;
            }
        }
        if (each) {
            try {
                if (connection_->InTransaction()) connection_->RollbackTrans();
            } catch (...) {
            }
            // A lone store has had its one try.
            for (PendingStore* store : stores) {
                if (stores.size() == 1) store->stored = false;
                else StoreAlone(*store);
                if (!store->stored) store->superseded->clear();
            }
        }
    }
    // The stores may go once the group has ended: their arrivals' answers
    // are taken first.
    struct Answer {
        ArrivalRow* arrival;
        bool stored, changed;
    };
    std::vector<Answer> answers;
    for (const PendingStore* store : stores)
        if (store->arrival) answers.push_back({store->arrival, store->stored, store->changed});
    groups_.Ended(stores);
    for (const Answer& answer : answers) answer.arrival->End(answer.stored, answer.changed);
}

void SQLIndex::StoreAlone(PendingStore& store) {
    store.superseded->clear();
    store.stored = false;
    if (!store.fileDurable) return;
    if (store.arrival && store.arrival->committing && !store.committing) {
        store.committing = true;
        store.arrival->committing();
    }
    store.stored = InTransaction(
        "storing a record",
        [&store, this] { return StoreLevels(store.row, store.replace, store.changed, *store.superseded); },
        store.deferred);
    if (store.stored) Committed(store.deferred, store.row.GetField(rec::ImgSOPInstUID), 0);
}

// Senders of one study come to the writer in groups of new images of one
// series, and every other store waits while a group's statements run:
// each image would update the series and study rows (count and definite
// values) once. A run of such images updates them once at its end instead,
// each column given the value of the run's last image that gives one, the
// counts raised by the run's length, the parents checked against every
// image as Store checks them. Any other store ends the run first (its
// statements may read those rows) and goes as StoreLevels goes.
bool SQLIndex::StoreGroupLevels(const std::vector<PendingStore*>& group) {
    struct LevelRun {
        std::string series, study;  // keys, trimmed
        std::string studyParent;    // the stored study row's patient
        odbc::Value storedSeriesParent, storedPatient, storedDate;  // as the rows hold them
        long long seriesCount = 0, studyCount = 0;
        long long images = 0;
        RowValues seriesValues, studyValues;
    };
    std::optional<LevelRun> run;
    auto endRun = [this, &run] {
        if (!run) return;
        auto update = [this](int level, RowValues& values, const std::string& key) {
            const std::string text = UpdateText(level, values);
            values.values.push_back(odbc::Value::Text(key));
            Run(text, values.values);
        };
        LeaveOutIndexedValue(run->seriesValues, "StInstUID", run->storedSeriesParent);
        LeaveOutIndexedValue(run->studyValues, "PatID", run->storedPatient);
        LeaveOutIndexedValue(run->studyValues, "StudyDate", run->storedDate);
        run->seriesValues.Add("SerNumImages", odbc::Value::Text(std::to_string(run->seriesCount + run->images)));
        update(kLevelSeries, run->seriesValues, run->series);
        // New images: the study is no longer archived as a whole.
        Merge(run->studyValues, Unarchived());
        run->studyValues.Add("StNumImages", odbc::Value::Text(std::to_string(run->studyCount + run->images)));
        update(kLevelStudy, run->studyValues, run->study);
        run.reset();
    };
    // The parent a stored row names against the record's: as Store compares.
    auto sameParent = [](const std::string& stored, const std::string& mine) {
        return stored == mine || SameIgnoringCase(stored, mine);
    };
    for (PendingStore* store : group) {
        store->superseded->clear();
        store->changed = false;
        // The row is kept as it came: a second pass starts from it.
        DICOMRecord row(store->row);
        if (store->replace) {
            endRun();
            store->stored = StoreLevels(row, true, store->changed, *store->superseded);
            if (!store->stored) return false;
            continue;
        }
        const int image = Store(kLevelImage, row, 0, *store->superseded);
        store->stored = image >= 1;
        if (image < 1) return false;
        if (image == 1) continue;  // the object again: no level above changes
        const std::string series = Trimmed(row.GetField(rec::SerInstUID));
        const std::string study = Trimmed(row.GetField(rec::StInstUID));
        const std::string patient = Trimmed(row.GetField(rec::PatID));
        if (!run || run->series != series || run->study != study) {
            endRun();
            odbc::Result seriesRow =
                Run("SELECT StInstUID, SerNumImages FROM Ser WHERE SerInstUID = ?", {odbc::Value::Text(series)});
            odbc::Result studyRow =
                Run("SELECT PatID, StNumImages, StudyDate FROM St WHERE StInstUID = ?", {odbc::Value::Text(study)});
            if (!seriesRow.rows.empty() && !sameParent(seriesRow.rows.front()[0].String(), study)) {
                store->stored = false;
                return false;
            }
            if (seriesRow.rows.empty() || studyRow.rows.empty()) {
                // A new series or study: the summary and the patient row too.
                bool changed = false;
                store->stored = StoreUpperLevels(row, 2, changed, *store->superseded);
                store->changed = changed;
                if (!store->stored) return false;
                continue;
            }
            run.emplace();
            run->series = series;
            run->study = study;
            run->seriesCount = Integer(seriesRow.rows.front()[1]);
            run->studyParent = studyRow.rows.front()[0].String();
            run->studyCount = Integer(studyRow.rows.front()[1]);
            run->storedSeriesParent = seriesRow.rows.front()[0];
            run->storedPatient = studyRow.rows.front()[0];
            run->storedDate = studyRow.rows.front()[2];
        }
        if (!sameParent(run->studyParent, patient)) {
            store->stored = false;
            return false;
        }
        Merge(run->seriesValues, ValuesOf(row, kLevelSeries, false));
        Merge(run->studyValues, ValuesOf(row, kLevelStudy, false));
        ++run->images;
    }
    endRun();
    return true;
}

// Each matching row given the values and written back.
int SQLIndex::UpdateRows(DICOMRecord& query, const DICOMRecord& values, bool withFile) {
    std::vector<DICOMRecord> rows;
    if (QueryCursor* cursor = BeginQuery(query, kQueryAll, 0)) {
        DICOMRecord row;
        while (Next(cursor, row) == kNextMatch) rows.push_back(row);
        delete cursor;
    }
    int written = 0;
    for (DICOMRecord& row : rows) {
        row.UpdateFrom(values, withFile);
        std::vector<std::string> superseded;
        if (!StoreRecord(row, true, superseded)) continue;
        for (const std::string& file : superseded)
            if (file != row.GetField(rec::Filename)) RemoveFile(file.c_str());
        ++written;
    }
    return written;
}

bool SQLIndex::UpdateStudySummary(const std::string& studyUID) {
    try {
        odbc::Result series =
            Run("SELECT SerModality, SerBodyPart, SerNumImages FROM Ser WHERE StInstUID = ? ORDER BY SerInstUID",
                {odbc::Value::Text(studyUID)});
        std::string modalities, bodyParts;
        long long images = 0;
        auto append = [](std::string& list, const std::string& value) {
            if (value.size() <= 1) return;
            std::string padded = "," + list + ",";
            if (padded.find("," + value + ",") != std::string::npos) return;
            if (!list.empty()) list += ",";
            list += value;
        };
        for (const auto& row : series.rows) {
            append(modalities, row[0].String());
            append(bodyParts, row[1].String());
            images += Integer(row[2]);
        }
        Run("UPDATE St SET StModalities = ?, StNumImages = ?, StBodyParts = ? WHERE StInstUID = ?",
            {odbc::Value::Text(modalities), odbc::Value::Text(std::to_string(images)),
             odbc::Value::Text(bodyParts), odbc::Value::Text(studyUID)});
        return true;
    } catch (const std::exception& error) {
        LogFailure("study summary", error);
        return false;
    }
}

// --- deleting ---

// Removes an image row, then the series, study and patient rows that no
// image holds any more; the counts follow the rows that remain.
bool SQLIndex::DeleteRow(const DICOMRecord& row, bool removeFile) {
    std::string instance = Trimmed(row.GetField(rec::ImgSOPInstUID));
    std::string series = Trimmed(row.GetField(rec::SerInstUID));
    std::string study = Trimmed(row.GetField(rec::StInstUID));
    std::string patient = Trimmed(row.GetField(rec::PatID));
    Run("DELETE FROM Img WHERE ImgSOPInstUID = ?", {odbc::Value::Text(instance)});
    if (removeFile && DICOMDatabase::DeletionRemovesFiles()) RemoveFile(row.GetField(rec::Filename));
    odbc::Result left = Run("SELECT COUNT(*) FROM Img WHERE SerInstUID = ?", {odbc::Value::Text(series)});
    long long images = left.rows.empty() ? 0 : left.rows.front()[0].Integer();
    if (images > 0) {
        Run("UPDATE Ser SET SerNumImages = ? WHERE SerInstUID = ?",
            {odbc::Value::Text(std::to_string(images)), odbc::Value::Text(series)});
        UpdateStudySummary(study);
        return true;
    }
    Run("DELETE FROM Ser WHERE SerInstUID = ?", {odbc::Value::Text(series)});
    odbc::Result seriesLeft = Run("SELECT COUNT(*) FROM Ser WHERE StInstUID = ?", {odbc::Value::Text(study)});
    if (!seriesLeft.rows.empty() && seriesLeft.rows.front()[0].Integer() > 0) {
        UpdateStudySummary(study);
        return true;
    }
    Run("DELETE FROM St WHERE StInstUID = ?", {odbc::Value::Text(study)});
    StudyRemoved(row);
    Run("DELETE FROM Pat WHERE PatID = ? AND PatID NOT IN (SELECT PatID FROM St)", {odbc::Value::Text(patient)});
    return true;
}

// An arrival stores with replace off, so it changed the image row it found
// (the rows above it stay as they were), or added the image row and with it
// the series, study and patient rows or their counts.
bool SQLIndex::RestoreRows(const DICOMRecord& record, const std::vector<DICOMRecord>& previous) {
    return InTransaction("restoring a record", [&] {
        if (previous.empty()) return DeleteRow(record, false);
        std::vector<std::string> untouched;
        DICOMRecord row(previous.front());
        return Store(kLevelImage, row, 0, untouched) >= 1;
    });
}

bool SQLIndex::ReplaceRow(const DICOMRecord& old, DICOMRecord& replacement) {
    if (!replacement.HasAllKeys(true)) return false;
    DICOMRecord row(replacement);
    row.ClearCounts();
    const bool replaced = InTransaction("replacing a record", [&] {
        DeleteRow(old, false);
        // Every level takes the replacement's values (a changed name).
        bool changed = false;
        std::vector<std::string> superseded;
        return StoreLevels(row, true, changed, superseded);
    });
    if (replaced) ClearAliasCache();
    return replaced;
}

int SQLIndex::Delete(DICOMRecord& query) {
    DICOMRecord selection(query);
    std::vector<DICOMRecord> rows;
    if (QueryCursor* cursor = BeginQuery(selection, kQueryAll, 0)) {
        DICOMRecord row;
        while (Next(cursor, row) == kNextMatch) rows.push_back(row);
        delete cursor;
    }
    if (rows.empty()) return 0;
    int removed = 0;
    const bool deleted = InTransaction("deleting records", [&] {
        for (const DICOMRecord& row : rows) {
            DeleteRow(row);
            ++removed;
            if (removed % 20 == 0) {
                std::string text = "Removed: " + std::to_string(removed);
                Progress(static_cast<int>(80 * removed / static_cast<int>(rows.size())), text.c_str());
            }
        }
        return true;
    });
    if (!deleted) return -1;
    ClearAliasCache();
    if (rows.size() <= 2) Progress(0, "Ready");
    return removed;
}

void SQLIndex::Clear() {
    Writing writing(*this);
    try {
        BeforeBegin(false);
        for (const char* table : {"Img", "Ser", "St", "Pat"}) Run(std::string("DELETE FROM ") + table);
    } catch (const std::exception& error) {
        LogFailure("clearing the tables", error);
    }
    ClearAliasCache();
}

bool SQLIndex::ExecuteSQL(const char* text) {
    if (!text) return false;
    Writing writing(*this);
    try {
        BeforeBegin(false);
        Run(text);
        return true;
    } catch (const std::exception& error) {
        LogFailure("statement", error);
        return false;
    }
}

// --- aliases and name conflicts ---

bool SQLIndex::IsStudyAlias(DICOMRecord& record) {
    if (!Settings().merge) return false;
    bool alias = false;
    if (AliasCacheDecides(record, alias)) return alias;
    DICOMRecord query;
    for (int i : {rec::PatID, rec::StAccessionNum, rec::StID}) query.SetField(i, record.GetField(i));
    query.studyDate = record.studyDate;
    ODBCRecord studies(Engine(), kLevelStudy, kLevelStudy);
    std::string where;
    std::vector<odbc::Value> values;
    studies.BuildFilter(query, where, values);
    if (where.size() < 4) return false;
    where += " AND St.StInstUID <> ?";
    values.push_back(odbc::Value::Text(Trimmed(record.GetField(rec::StInstUID))));
    try {
        odbc::Result found =
            Read("SELECT St.StInstUID, St.PatID, St.StAccessionNum, St.StID, St.StudyDate FROM St WHERE " + where, values);
        if (found.rows.empty()) return false;
        DICOMRecord study;
        study.SetField(rec::StInstUID, found.rows.front()[0].String());
        study.SetField(rec::PatID, found.rows.front()[1].String());
        study.SetField(rec::StAccessionNum, found.rows.front()[2].String());
        study.SetField(rec::StID, found.rows.front()[3].String());
        int date = Integer(found.rows.front()[4]);
        if (date > 0) study.studyDate.SetDateNumber(date);
        RememberAlias(study);
        return true;
    } catch (const std::exception& error) {
        LogFailure("alias check", error);
        return false;
    }
}

bool SQLIndex::HasPatientNameConflict(DICOMRecord& record) {
    if (!Settings().fixAliases) return false;
    std::string id = Trimmed(record.GetField(rec::PatID)).substr(0, 60);
    std::string name = Trimmed(record.GetField(rec::PatName)).substr(0, 60);
    {
        std::lock_guard lock(conflictLock_);
        if (id == conflictID_ && name == conflictName_) return conflictAnswer_;
    }
    bool conflict = false;
    try {
        odbc::Result stored = Read("SELECT PatName FROM Pat WHERE PatID = ?", {odbc::Value::Text(id)});
        if (!stored.rows.empty()) {
            std::string other = stored.rows.front()[0].String();
            std::size_t n = std::min(other.size(), name.size());
            if (n >= 2) {
                std::size_t compared = std::max<std::size_t>(2 * n / 3, 1);
                conflict = !SameIgnoringCase(other.substr(0, compared), name.substr(0, compared));
            }
        }
    } catch (const std::exception& error) {
        LogFailure("name check", error);
        return false;
    }
    std::lock_guard lock(conflictLock_);
    conflictID_ = id;
    conflictName_ = name;
    conflictAnswer_ = conflict;
    return conflict;
}

// --- the rows of one object ---

// Every arrival asks for them: a definite instance UID, the only kind a
// stored row has, takes the query of one value that Connect made (the
// query of any UID built as every query is); any other (a pattern, a list,
// blanks) is matched as such a query matches it.
bool SQLIndex::RowsOfObject(const DICOMRecord& record, std::vector<DICOMRecord>& rows) {
    const char* instance = record.GetField(rec::ImgSOPInstUID);
    const std::string uid = Trimmed(instance);
    if (!objectRowsText_.empty() && IsDefinite(instance) && !uid.empty()) {
        SetQueryFailed(false);
        odbc::Result found;
        try {
            found = Read(objectRowsText_, {odbc::Value::Text(uid)});
        } catch (const std::exception& error) {
            LogFailure("query", error);
            SetQueryFailed(true);
            return false;
        }
        ODBCRecord rowSet(Engine(), kLevelPatient, kLevelImage);
        rowSet.SelectUpTo(kLevelImage);
        for (const std::vector<odbc::Value>& values : found.rows) {
            DICOMRecord row;
            rowSet.ToRecord(values, row);
            row.SetLevelValue(kLevelImage);
            rows.push_back(row);
        }
        return true;
    }
    DICOMRecord query;
    query.SetField(rec::ImgSOPInstUID, instance);
    query.SetLevelValue(kLevelImage);
    QueryCursor* cursor = BeginQuery(query, kQueryAll, 0);
    if (!cursor) return !DICOMDatabase::QueryFailed();
    DICOMRecord row;
    while (Next(cursor, row) == kNextMatch) rows.push_back(row);
    delete cursor;
    return true;
}

}  // namespace ws
