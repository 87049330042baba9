/*
 * Holds a query's rows in memory, moves a cursor over them and writes changes back as single-row
 * statements. Open runs OpenRows, whose result Load puts into rows_; ApplyFilter then lists in
 * visible_ the indexes of the rows that pass the filter, and position_ counts within that list.
 * AddNew or Edit starts a change in pending_, the setters fill it and mark dirty_, and Update
 * sends it to the database before memory follows. Open, Update and the field readers report a
 * CADOException and return false, while Find and Delete let it through to the caller.
 */
#include "ado/CADORecordset.h"

#include "AdoInternal.h"
#include "ado/CADODatabase.h"
#include "ado/CADOEnvironment.h"
#include "ado/CADOSecrets.h"
#include "platform/Prompt.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <sstream>

namespace ado {

using platform::PromptAnswer;

namespace {

constexpr const char* kSource = "CADORecordset";

std::string TrimLeft(const std::string& text) {
    size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])))
        ++start;
    return text.substr(start);
}

std::string Upper(std::string text) {
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The one table a plain "SELECT ... FROM table [WHERE|ORDER ...]" reads, so
// that changes to its rows can be written back; empty for anything else
// (joins, groups, several tables), whose rows are read-only.
std::string SingleTableOf(const std::string& sql) {
    // The text is split at white space and compared word by word: "select * from dbo.orders where
    // id = 1" gives "orders", while "SELECT * FROM a b" gives nothing, because the word after the
    // table is neither WHERE nor ORDER.
    std::istringstream in(sql);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    if (words.empty() || Upper(words[0]) != "SELECT")
        return {};
    for (size_t i = 1; i + 1 < words.size(); ++i) {
        if (Upper(words[i]) != "FROM")
            continue;
        std::string table = words[i + 1];
        if (Upper(table.substr(0, 4)) == "DBO.")
            table = table.substr(4);
        if (!IsPlainIdentifier(table))
            return {};
        if (i + 2 < words.size()) {
            std::string next = Upper(words[i + 2]);
            if (next != "WHERE" && next != "ORDER")
                return {};
        }
        // One of these words anywhere after the table name makes the rows read-only, since a row
        // would then no longer stand for one row of the table.
        for (size_t j = i + 2; j < words.size(); ++j)
            if (Upper(words[j]) == "GROUP" || Upper(words[j]) == "JOIN" || Upper(words[j]) == "UNION")
                return {};
        return table;
    }
    return {};
}

// General notation with `digits` significant digits, as the C runtime's
// _gcvt_s writes it: a whole number keeps its decimal point ("100.").
std::string Gcvt(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    std::string out = text;
    // The point is added only to plain digits. "2.5" has one, "1e+20" has an exponent, and "inf"
    // and "nan" are caught by their n.
    if (out.find_first_of(".eEn") == std::string::npos)
        out += '.';
    return out;
}

std::optional<double> AsNumber(const CADOValue& v) {
    switch (v.Type()) {
    case FieldType::Int16: case FieldType::UInt8: case FieldType::Int32: case FieldType::UInt32:
    case FieldType::Int64: case FieldType::Boolean: return double(v.Integer());
    case FieldType::Float: case FieldType::Double: return v.Real();
    case FieldType::Decimal: {
        // The value is the unscaled number divided by a power of ten: 12345 with scale 2 is
        // 123.45. The sign is kept apart.
        double d = double(v.DecimalValue().unscaled) / std::pow(10.0, v.DecimalValue().scale);
        return v.DecimalValue().negative ? -d : d;
    }
    case FieldType::Text: {
        char* end = nullptr;
        double d = std::strtod(v.String().c_str(), &end);
        // The whole text must be a number: "12" counts, "12a" and the empty text do not.
        if (v.String().empty() || *end != '\0')
            return std::nullopt;
        return d;
    }
    default: return std::nullopt;
    }
}

// <0, 0, >0, or nothing when the two cannot be compared.
std::optional<int> Compare(const CADOValue& field, const CADOValue& wanted) {
    // Two nulls are equal here, unlike in SQL; a null against a value cannot be compared.
    if (field.IsNullOrEmpty() || wanted.IsNullOrEmpty())
        return field.IsNullOrEmpty() && wanted.IsNullOrEmpty() ? std::optional<int>(0) : std::nullopt;
    // Two texts are compared byte by byte, with case, so "10" comes before "9". If only one side
    // is text, it is read as a number further down, and "10" is then greater than 9.
    if (field.Type() == FieldType::Text && wanted.Type() == FieldType::Text)
        return field.String().compare(wanted.String());
    if (field.Type() == FieldType::Date && wanted.Type() == FieldType::Date) {
        auto order = field.DateTime() <=> wanted.DateTime();
        return order < 0 ? -1 : order > 0 ? 1 : 0;
    }
    auto a = AsNumber(field), b = AsNumber(wanted);
    if (!a || !b)
        return std::nullopt;
    return *a < *b ? -1 : *a > *b ? 1 : 0;
}

bool Holds(const CADOValue& field, const CADOCriterion& c) {
    auto order = Compare(field, c.value);
    // Values that cannot be compared count as different: a null field passes "not equal to 5" and
    // fails the other five comparisons.
    if (!order)
        return c.op == CADOCriterion::Op::NotEqual;
    switch (c.op) {
    case CADOCriterion::Op::Equal: return *order == 0;
    case CADOCriterion::Op::NotEqual: return *order != 0;
    case CADOCriterion::Op::Less: return *order < 0;
    case CADOCriterion::Op::LessEqual: return *order <= 0;
    case CADOCriterion::Op::Greater: return *order > 0;
    case CADOCriterion::Op::GreaterEqual: return *order >= 0;
    }
    return false;
}

std::int32_t ToInt32(const CADOValue& v) {
    // True becomes -1, which is Automation's value for it, and not 1.
    if (v.Type() == FieldType::Boolean)
        return v.Integer() ? -1 : 0;
    auto n = AsNumber(v);
    if (!n)
        throw CADOException(detail::kDispTypeMismatch, kSource, "The field's value is not a number.");
    // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    // The range is checked after rounding, so 2147483647.4 still fits and 2147483647.5 does not.
    double rounded = std::nearbyint(*n);
    if (rounded < double(std::numeric_limits<std::int32_t>::min()) ||
        rounded > double(std::numeric_limits<std::int32_t>::max()))
        throw CADOException(detail::kDispOverflow, kSource, "The field's value does not fit 32 bits.");
    return std::int32_t(rounded);
}

} // namespace

CADORecordset::CADORecordset() = default;

// A null database is reported but the object is still built, without a connection; Open can be
// given one later.
CADORecordset::CADORecordset(CADODatabase* database) {
    try {
        if (!database)
            throw CADOException(kE_POINTER, kSource, "There is no database object.");
        connection_ = database->GetActiveConnection();
        prompt_ = database->GetPrompt();
    } catch (const CADOException& error) {
        ReportComError(error);
    }
}

CADORecordset::~CADORecordset() {
    try {
        Close();
    } catch (...) {
    }
}

platform::IPrompt& CADORecordset::Prompt() const {
    return prompt_ ? *prompt_ : platform::CurrentPrompt();
}

bool CADORecordset::Open(const std::string& text, int mode) {
    return Open(connection_, text, mode);
}

bool CADORecordset::Open(CADOConnectionPtr connection, const std::string& text, int mode) {
    Close();
    // An empty text runs the previous query again.
    if (!text.empty())
        query_ = text;
    if (!connection_)
        connection_ = connection;
    query_ = TrimLeft(query_);
    // An unknown mode is refused without a message, but only after the earlier rows have been
    // closed.
    if (mode < openUnknown || mode > openStoredProc)
        return false;
    CADOConnectionPtr use = connection ? connection : connection_;
    for (;;) {
        try {
            if (!use)
                throw CADOException(kE_POINTER, kSource, "There is no connection object.");
            connection_ = use;
            mode_ = mode;
            OpenRows(mode);
            return true;
        } catch (const CADOException& error) {
            if (ReportOpenError(error) != int(PromptAnswer::Retry))
                return false;
            // On Retry a fresh connection from the reconnect hook takes the place of the failed
            // one. If the hook gives none, the same connection is tried again.
            if (CADOConnectionPtr fresh = Reconnect())
                use = fresh;
        }
    }
}

void CADORecordset::OpenRows(int mode) {
    // False from here until the last line, so an exception on the way leaves the recordset closed
    // and not half loaded.
    open_ = false;
    baseTable_.clear();
    key_.clear();
    returnValue_ = CADOValue();
    CADOResult result;
    if (mode == openTable) {
        // The name becomes part of the SQL text and cannot be bound as a value, so nothing but a
        // plain identifier may pass.
        if (!IsPlainIdentifier(query_))
            throw CADOException(kE_INVALIDARG, kSource, "Not a table name: " + query_);
        sql_ = "SELECT * FROM " + query_;
        result = connection_->Execute(sql_, {});
        baseTable_ = query_;
    } else if (mode == openStoredProc) {
        sql_ = query_;
        // baseTable_ stays empty on this path, which makes the rows of a stored procedure
        // read-only.
        result = detail::RunNamedStatement(*connection_, query_, parameters_, returnValue_);
    } else {
        sql_ = query_;
        result = connection_->Execute(sql_, detail::InputValues(parameters_));
        baseTable_ = SingleTableOf(sql_);
    }
    Load(result);
    open_ = true;
}

void CADORecordset::Load(const CADOResult& result) {
    columns_ = result.columns;
    rows_.clear();
    rows_.reserve(result.rows.size());
    for (const auto& values : result.rows)
        rows_.push_back({values, false});
    ApplyFilter();
}

void CADORecordset::ApplyFilter() {
    visible_.clear();
    // Indexes are stored, not pointers or copies, so they stay right when rows_ grows after an
    // insert.
    for (size_t i = 0; i < rows_.size(); ++i)
        if (!rows_[i].deleted && Matches(rows_[i]))
            visible_.push_back(i);
    // With no visible row, position 0 is both BOF and EOF.
    position_ = 0;
}

bool CADORecordset::Matches(const Row& row) const {
    // The conditions are joined by AND, and an empty filter lets every row through. The column
    // index is used unchecked here, so the names in filter_ must exist; SetFilter checks them
    // before it stores them.
    for (const CADOCriterion& c : filter_)
        if (!Holds(row.values[size_t(ColumnIndex(c.column))], c))
            return false;
    return true;
}

void CADORecordset::Close() {
    if (!IsOpen())
        return;
    // A change still pending is dropped here, whereas MoveFirst and MoveNext write it.
    if (editState_ != dbEditNone)
        CancelUpdate();
    filter_.clear(); // the sort order and filter do not outlive the open
    open_ = false;
    rows_.clear();
    visible_.clear();
    columns_.clear();
}

bool CADORecordset::IsConnectionOpen() const {
    return connection_ && connection_->IsOpen();
}

bool CADORecordset::IsOpen() const {
    return open_ && IsConnectionOpen();
}

bool CADORecordset::IsEOF() const {
    if (!open_)
        throw detail::ClosedObject(kSource);
    return position_ >= long(visible_.size());
}

bool CADORecordset::IsBOF() const {
    if (!open_)
        throw detail::ClosedObject(kSource);
    // A position below 0 comes from a backward Find that found nothing.
    return visible_.empty() || position_ < 0;
}

void CADORecordset::SkipDeleted() {
    // Deleted rows keep their place in visible_, so the cursor has to step over them. It only goes
    // forward and may end at EOF.
    while (position_ >= 0 && position_ < long(visible_.size()) && rows_[visible_[size_t(position_)]].deleted)
        ++position_;
}

void CADORecordset::MoveFirst() {
    if (!open_)
        throw detail::ClosedObject(kSource);
    if (editState_ != dbEditNone)
        Update(); // ADO writes a pending change before it moves
    position_ = 0;
    SkipDeleted();
}

void CADORecordset::MoveNext() {
    if (!open_)
        throw detail::ClosedObject(kSource);
    if (IsEOF())
        throw CADOException(kAdErrNoCurrentRecord, kSource,
                            "Either BOF or EOF is True, or the current record has been deleted.");
    // If the write fails, Update reports it and drops the change, and the move still goes on. A
    // pending AddNew puts the cursor on the new last row, so the step below then reaches EOF.
    if (editState_ != dbEditNone)
        Update();
    ++position_;
    SkipDeleted();
}

std::uint32_t CADORecordset::GetRecordCount() {
    if (!open_)
        throw detail::ClosedObject(kSource);
    std::uint32_t count = 0;
    // Counts what the filter shows, less the rows deleted since it was applied.
    for (size_t index : visible_)
        count += rows_[index].deleted ? 0 : 1;
    return count;
}

bool CADORecordset::Find(const CADOCriterion& criterion, long direction) {
    if (direction != 1 && direction != -1)
        return false;
    if (!open_)
        throw detail::ClosedObject(kSource);
    int column = ColumnIndex(criterion.column);
    if (column < 0)
        throw CADOException(kAdErrItemNotFound, kSource,
                            "Item cannot be found in the collection: " + criterion.column);
    long size = long(visible_.size());
    auto hit = [&](long i) {
        const Row& row = rows_[visible_[size_t(i)]];
        return !row.deleted && Holds(row.values[size_t(column)], criterion);
    };
    if (direction == 1) {
        // The current row is tested too, so a caller looking for the next match must move on first
        // or it will find the same row again. A miss leaves the cursor at EOF.
        for (long i = std::max(position_, 0L); i < size; ++i)
            if (hit(i)) { position_ = i; return true; }
        position_ = size;
        return false;
    }
    // From EOF the search starts at the last row: with 5 rows, position 5 becomes 4. A miss leaves
    // the cursor at BOF.
    for (long i = std::min(position_, size - 1); i >= 0; --i)
        if (hit(i)) { position_ = i; return true; }
    position_ = -1;
    return false;
}

int CADORecordset::ColumnIndex(const std::string& name) const {
    // If two columns have the same name, the first one is taken. Callers must deal with -1; Field
    // turns it into an "item not found" error.
    for (size_t i = 0; i < columns_.size(); ++i)
        if (detail::EqualsNoCase(columns_[i].name, name))
            return int(i);
    return -1;
}

bool CADORecordset::HasCurrentRow() const {
    // After Delete this is false until the cursor moves, because the position still points at the
    // deleted row.
    return open_ && position_ >= 0 && position_ < long(visible_.size()) &&
           !rows_[visible_[size_t(position_)]].deleted;
}

CADORecordset::Row& CADORecordset::CurrentRow() {
    if (!open_)
        throw detail::ClosedObject(kSource);
    if (!HasCurrentRow())
        throw CADOException(kAdErrNoCurrentRecord, kSource,
                            "Either BOF or EOF is True, or the current record has been deleted.");
    return rows_[visible_[size_t(position_)]];
}

const CADOValue& CADORecordset::Field(int index) const {
    if (!open_)
        throw detail::ClosedObject(kSource);
    if (index < 0 || size_t(index) >= columns_.size())
        throw CADOException(kAdErrItemNotFound, kSource, "Item cannot be found in the collection.");
    // During an edit the pending values are read, so a caller sees what it has just set; after
    // AddNew, columns not yet set read as null.
    if (editState_ != dbEditNone)
        return pending_.values[size_t(index)];
    if (!HasCurrentRow())
        throw CADOException(kAdErrNoCurrentRecord, kSource,
                            "Either BOF or EOF is True, or the current record has been deleted.");
    return rows_[visible_[size_t(position_)]].values[size_t(index)];
}

// ---- editing -------------------------------------------------------------

void CADORecordset::RequireUpdatable() {
    if (!IsOpen())
        throw detail::ClosedObject(kSource);
    if (baseTable_.empty())
        throw CADOException(kE_FAIL, kSource, "The rows of this recordset cannot be changed.");
    // Worked out at the first change and kept until OpenRows clears it. Only key columns that the
    // query returned can be used, since the condition needs their values.
    if (key_.empty()) {
        for (const std::string& column : connection_->PrimaryKey(baseTable_))
            if (ColumnIndex(column) >= 0)
                key_.push_back(column);
        // Float and Double stay out of this list because an equality test on a rounded number can
        // miss its own row.
        if (key_.empty()) // no declared key: the row is found by all its values
            for (const CADOColumn& c : columns_)
                if (c.type != FieldType::Other && c.type != FieldType::Float && c.type != FieldType::Double)
                    key_.push_back(c.name);
    }
}

bool CADORecordset::AddNew() {
    // An earlier pending change is dropped, not written. The state becomes dbEditNew only at the
    // end, so an exception from RequireUpdatable leaves no edit under way.
    editState_ = dbEditNone;
    RequireUpdatable();
    pending_ = Row{std::vector<CADOValue>(columns_.size(), CADOValue::Null()), false};
    dirty_.assign(columns_.size(), false);
    editState_ = dbEditNew;
    return true;
}

void CADORecordset::Edit() {
    editState_ = dbEdit;
    // Nothing is refused here: with no current row the values are all null, and it is Update that
    // then fails and reports it. The resize below gives pending_ one value per column, which Field
    // and PutFieldValue rely on when they index it.
    pending_ = HasCurrentRow() ? rows_[visible_[size_t(position_)]] : Row{};
    pending_.values.resize(columns_.size(), CADOValue::Null());
    dirty_.assign(columns_.size(), false);
}

bool CADORecordset::Update() {
    if (editState_ == dbEditNone)
        return true;
    try {
        RequireUpdatable();
        if (editState_ == dbEditNew)
            WriteInsert();
        else
            WriteUpdate();
        editState_ = dbEditNone;
        return true;
    } catch (const CADOException& error) {
        ReportComError(error);
        // After a failure the change is gone. It has to be entered again, as a second Update would
        // find nothing pending and return true.
        CancelUpdate();
        return false;
    }
}

void CADORecordset::CancelUpdate() {
    editState_ = dbEditNone;
    pending_ = Row{};
    dirty_.clear();
}

void CADORecordset::WriteInsert() {
    std::string names, marks;
    std::vector<CADOValue> values;
    std::vector<FieldType> types;
    for (size_t i = 0; i < columns_.size(); ++i) {
        // Only columns that were set are named, so the database fills the others with their
        // defaults.
        if (!dirty_[i])
            continue;
        names += (names.empty() ? "" : ", ") + columns_[i].name;
        marks += marks.empty() ? "?" : ", ?";
        values.push_back(pending_.values[i]);
        types.push_back(columns_[i].type);
    }
    std::string sql = names.empty() ? "INSERT INTO " + baseTable_ + " DEFAULT VALUES"
                                    : "INSERT INTO " + baseTable_ + " (" + names + ") VALUES (" + marks + ")";
    connection_->Execute(sql, values, types);
    // The row in memory is what the caller set. Values the database filled in, such as a generated
    // key, stay null here until Requery. The row is shown without being tested against the filter.
    rows_.push_back(pending_);
    visible_.push_back(rows_.size() - 1);
    position_ = long(visible_.size()) - 1;
}

std::string CADORecordset::KeyCondition(const Row& row, std::vector<CADOValue>& values,
                                        std::vector<FieldType>& types) const {
    std::string where;
    for (const std::string& column : key_) {
        size_t i = size_t(ColumnIndex(column));
        where += where.empty() ? "" : " AND ";
        // In SQL "= NULL" is never true, so a null needs its own form and binds no value. For keys
        // a and b with b null the result is "a = ? AND b IS NULL", with one value added.
        if (row.values[i].IsNullOrEmpty()) {
            where += columns_[i].name + " IS NULL";
        } else {
            where += columns_[i].name + " = ?";
            values.push_back(row.values[i]);
            types.push_back(columns_[i].type);
        }
    }
    return where;
}

void CADORecordset::WriteUpdate() {
    Row& current = CurrentRow();
    std::string assignments;
    std::vector<CADOValue> values;
    std::vector<FieldType> types;
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (!dirty_[i])
            continue;
        assignments += (assignments.empty() ? "" : ", ") + columns_[i].name + " = ?";
        values.push_back(pending_.values[i]);
        types.push_back(columns_[i].type);
    }
    // Nothing was set, so no statement is sent and Update counts as successful.
    if (assignments.empty())
        return;
    // The key values come from the row as last read and not from pending_, so a change to a key
    // column still finds the old row. They are appended after the SET values, in the order of the
    // marks in the statement.
    std::string where = KeyCondition(current, values, types);
    CADOResult result = connection_->Execute("UPDATE " + baseTable_ + " SET " + assignments + " WHERE " + where,
                                             values, types);
    // No affected row means that the row is gone or its key values have changed. The exception
    // leaves the row in memory as it was.
    if (result.affected == 0)
        throw CADOException(kE_FAIL, kSource,
                            "Row cannot be located for updating. Some values may have been changed since it was last read.");
    current.values = pending_.values;
}

void CADORecordset::WriteDelete(const Row& row) {
    std::vector<CADOValue> values;
    std::vector<FieldType> types;
    std::string where = KeyCondition(row, values, types);
    CADOResult result = connection_->Execute("DELETE FROM " + baseTable_ + " WHERE " + where, values, types);
    if (result.affected == 0)
        throw CADOException(kE_FAIL, kSource, "Row cannot be located for deleting.");
}

bool CADORecordset::Delete() {
    // A pending change is dropped before the row is deleted.
    editState_ = dbEditNone;
    RequireUpdatable();
    Row& row = CurrentRow();
    WriteDelete(row);
    // The row is only marked: erasing it would shift the indexes held in visible_. This happens
    // after the database has accepted the delete, and the cursor stays here until the next move.
    row.deleted = true;
    return true;
}

bool CADORecordset::Requery() {
    // A closed recordset is left alone, and that counts as success.
    if (!IsOpen())
        return true;
    try {
        // The filter is applied again to the new rows and the cursor returns to the first. If this
        // throws, the recordset is left closed.
        OpenRows(mode_);
        return true;
    } catch (const CADOException& error) {
        ReportComError(error);
        return false;
    }
}

bool CADORecordset::SetFilter(const std::vector<CADOCriterion>& criteria) {
    try {
        if (!open_)
            throw detail::ClosedObject(kSource);
        // All the names are checked before filter_ is replaced, so a wrong one leaves the old
        // filter in force.
        for (const CADOCriterion& c : criteria)
            if (ColumnIndex(c.column) < 0)
                throw CADOException(kAdErrItemNotFound, kSource, "Item cannot be found in the collection: " + c.column);
        filter_ = criteria;
        ApplyFilter();
        SkipDeleted();
        return true;
    } catch (const CADOException& error) {
        ReportComError(error);
        return false;
    }
}

// ---- reading -------------------------------------------------------------

bool CADORecordset::ReadText(int index, std::string& out, const std::string& dateFormat) {
    const CADOValue& v = Field(index);
    out.clear();
    switch (v.Type()) {
    // Null gives an empty text and true, so a caller cannot tell it from a field that holds an
    // empty text.
    case FieldType::Empty:
    case FieldType::Null: return true;
    case FieldType::Int16: case FieldType::UInt8: case FieldType::Int32: case FieldType::UInt32:
        out = std::to_string(v.Integer());
        return true;
    case FieldType::Float: out = Gcvt(v.Real(), 10); return true;
    // Twenty digits show the stored binary value: 0.1 comes out as 0.10000000000000000555.
    case FieldType::Double: out = Gcvt(v.Real(), 20); return true;
    case FieldType::Date:
        out = v.DateTime().Format(dateFormat.empty() ? "%Y-%m-%d %H:%M:%S" : dateFormat);
        return true;
    case FieldType::Text: out = v.String(); return true;
    case FieldType::Boolean: out = v.Integer() ? "T" : "F"; return true;
    case FieldType::Decimal: {
        const CADODecimal& d = v.DecimalValue();
        double value = double(std::uint32_t(d.unscaled & 0xFFFFFFFFu)) / std::pow(10.0, d.scale);
        out = Gcvt(d.negative ? -value : value, 20);
        return true;
    }
    // Other types give false with an empty text, and no message is shown.
    default: return false;
    }
}

bool CADORecordset::GetFieldText(const std::string& name, std::string& out, const std::string& dateFormat) {
    try {
        int index = ColumnIndex(name);
        // Checked here as well as in Field so that the error can name the column.
        if (index < 0)
            throw CADOException(kAdErrItemNotFound, kSource, "Item cannot be found in the collection: " + name);
        return ReadText(index, out, dateFormat);
    } catch (const CADOException& error) {
        // Field can throw before ReadText has cleared the text, which would leave the caller with
        // an old value.
        out.clear();
        ReportComError(error);
        return false;
    }
}

bool CADORecordset::GetFieldTextByIndex(int index, std::string& out, const std::string& dateFormat) {
    try {
        return ReadText(index, out, dateFormat);
    } catch (const CADOException& error) {
        out.clear();
        ReportComError(error);
        return false;
    }
}

bool CADORecordset::GetFieldValue(const std::string& name, long& out) {
    try {
        const CADOValue& v = Field(ColumnIndex(name));
        // Null reads as 0. On a failure `out` keeps the value it had.
        out = v.IsNullOrEmpty() ? 0 : ToInt32(v);
        return true;
    } catch (const CADOException& error) {
        ReportComError(error);
        return false;
    }
}

bool CADORecordset::ReadInt(int index, int& out) {
    try {
        const CADOValue& v = Field(index);
        out = v.IsNullOrEmpty() ? 0 : ToInt32(v);
        return true;
    } catch (const CADOException& error) {
        ReportComError(error);
        return false;
    }
}

bool CADORecordset::GetFieldValue(const std::string& name, int& out) {
    return ReadInt(ColumnIndex(name), out);
}

bool CADORecordset::GetFieldValueByIndex(int index, int& out) {
    return ReadInt(index, out);
}

bool CADORecordset::GetFieldValue(const std::string& name, CADODateTime& out) {
    try {
        const CADOValue& v = Field(ColumnIndex(name));
        if (v.IsNullOrEmpty()) {
            out = CADODateTime{};
            return true;
        }
        // A field of another type is not converted, and the false comes without a message.
        if (v.Type() != FieldType::Date)
            return false;
        out = v.DateTime();
        return true;
    } catch (const CADOException& error) {
        ReportComError(error);
        return false;
    }
}

// ---- writing -------------------------------------------------------------

bool CADORecordset::PutFieldValue(int index, const CADOValue& value) {
    // Without AddNew or Edit before it, a set is refused and no message is shown.
    if (editState_ == dbEditNone)
        return false;
    try {
        if (index < 0 || size_t(index) >= columns_.size())
            throw CADOException(kAdErrItemNotFound, kSource, "Item cannot be found in the collection.");
        pending_.values[size_t(index)] = value;
        // Only marked columns are sent by Update, so a value set to what it already was is written
        // too.
        dirty_[size_t(index)] = true;
        return true;
    } catch (const CADOException& error) {
        ReportComError(error);
        return false;
    }
}

bool CADORecordset::PutFieldValue(const std::string& name, const CADOValue& value) {
    // Tested before the name is looked up, so a wrong name outside an edit shows no message.
    if (editState_ == dbEditNone)
        return false;
    int index = ColumnIndex(name);
    if (index < 0) {
        ReportComError(CADOException(kAdErrItemNotFound, kSource, "Item cannot be found in the collection: " + name));
        return false;
    }
    return PutFieldValue(index, value);
}

namespace {
CADOValue TextValue(const std::string& value) {
    // An empty text is written as null, never as an empty string.
    return value.empty() ? CADOValue::Null() : CADOValue::Text(value);
}
// Callers pass 16-bit values; a value outside that range is kept whole
// rather than cut to 16 bits.
CADOValue SmallValue(int value) {
    if (value >= std::numeric_limits<std::int16_t>::min() && value <= std::numeric_limits<std::int16_t>::max())
        return CADOValue::Int16(std::int16_t(value));
    return CADOValue::Int32(value);
}
} // namespace

bool CADORecordset::SetFieldValue(const std::string& name, const std::string& value) {
    return PutFieldValue(name, TextValue(value));
}
bool CADORecordset::SetFieldValue(int index, const std::string& value) {
    return PutFieldValue(index, TextValue(value));
}
bool CADORecordset::SetFieldValue(const std::string& name, int value) {
    return PutFieldValue(name, SmallValue(value));
}
bool CADORecordset::SetFieldValue(int index, int value) {
    return PutFieldValue(index, SmallValue(value));
}
bool CADORecordset::SetFieldValue(const std::string& name, unsigned long value) {
    // The width of unsigned long depends on the platform. Where it has 64 bits, 4294967296 no
    // longer fits UInt32 and goes out as Int64; where it has 32 bits, the first branch is always
    // taken.
    return PutFieldValue(name, value <= std::numeric_limits<std::uint32_t>::max()
                                   ? CADOValue::UInt32(std::uint32_t(value))
                                   : CADOValue::Int64(std::int64_t(value)));
}

// ---- error capture -------------------------------------------------------

void CADORecordset::Remember(const CADOException& error) {
    std::string block = ScrubSecrets(detail::ErrorBlock(detail::ResString(detail::IDS_RECORDSET_BLOCK), error));
    WriteLog(block, false);
    // The query may hold secrets of its own, so it is scrubbed apart from the block.
    lastError_ = detail::ResString(detail::IDS_QUERY_PREFIX) + ScrubSecrets(query_) + "\n" + block;
    lastErrorCode_ = error.Code();
}

int CADORecordset::ReportComError(const CADOException& error) {
    Remember(error);
    // There is only an OK button, so callers ignore the answer; the details are in the log and in
    // lastError_.
    return int(Prompt().Ask({detail::kMessageTitle, detail::OperatorText(detail::IDS_RECORDSET_FAILED, error.Code()),
                             platform::PromptButtons::Ok, platform::PromptIcon::Stop}));
}

int CADORecordset::ReportOpenError(const CADOException& error) {
    Remember(error);
    // Retry or Cancel is offered here, and the answer decides whether the loop in Open goes round
    // again.
    return int(Prompt().Ask({detail::kMessageTitle, detail::OperatorText(detail::IDS_OPEN_TABLE_FAILED, error.Code()),
                             platform::PromptButtons::RetryCancel, platform::PromptIcon::Stop}));
}

} // namespace ado
