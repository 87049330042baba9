#pragma once
// A table, query or named statement opened on a connection. Rows are read
// into the recordset when it opens; changes go back as keyed, parameterised
// INSERT, UPDATE and DELETE statements on the table the rows come from.

#include "ado/CADOConnection.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform { class IPrompt; }

namespace ado {

class CADODatabase;

class CADORecordset {
public:
    // Open modes.
    static constexpr int openUnknown = 0;
    static constexpr int openQuery = 1;
    static constexpr int openTable = 2;
    static constexpr int openStoredProc = 3;
    // Edit states.
    static constexpr int dbEditNone = 0;
    static constexpr int dbEditNew = 1;
    static constexpr int dbEdit = 2;

    CADORecordset();
    explicit CADORecordset(CADODatabase* database);
    virtual ~CADORecordset();
    CADORecordset(const CADORecordset&) = delete;
    CADORecordset& operator=(const CADORecordset&) = delete;

    // Mode 1 (or 0): a query whose `?` marks take Parameters() in order.
    // Mode 2: a table by name. Mode 3: a named statement with Parameters()
    // bound by name. Any other mode: false, nothing opened.
    bool Open(CADOConnectionPtr connection, const std::string& text, int mode);
    bool Open(const std::string& text, int mode);
    void Close();
    bool IsOpen() const;
    bool IsConnectionOpen() const;

    bool IsEOF() const;
    bool IsBOF() const;
    void MoveFirst();
    void MoveNext();
    std::uint32_t GetRecordCount();

    // Direction 1 searches forward from the current row, -1 backward; the
    // found row becomes current. Any other direction: false, no search.
    bool Find(const CADOCriterion& criterion, long direction);

    bool AddNew();
    void Edit();
    bool Update();
    void CancelUpdate();
    bool Delete();
    bool Requery();
    // All conditions must hold; an empty list removes the filter.
    bool SetFilter(const std::vector<CADOCriterion>& criteria);

    bool GetFieldText(const std::string& name, std::string& out, const std::string& dateFormat = "");
    bool GetFieldTextByIndex(int index, std::string& out, const std::string& dateFormat = "");
    bool GetFieldValue(const std::string& name, long& out);
    bool GetFieldValue(const std::string& name, int& out);
    bool GetFieldValueByIndex(int index, int& out);
    bool GetFieldValue(const std::string& name, CADODateTime& out);

    bool PutFieldValue(const std::string& name, const CADOValue& value);
    bool PutFieldValue(int index, const CADOValue& value);
    bool SetFieldValue(const std::string& name, const std::string& value);
    bool SetFieldValue(int index, const std::string& value);
    bool SetFieldValue(const std::string& name, int value);
    bool SetFieldValue(int index, int value);
    bool SetFieldValue(const std::string& name, unsigned long value);

    // The parameters of the recordset's command.
    CADOParameters& Parameters() { return parameters_; }
    // The value of the return-value parameter after a stored-procedure open.
    const CADOValue& ReturnValue() const { return returnValue_; }

    int GetEditState() const { return editState_; }
    const std::string& GetQuery() const { return query_; }
    std::string GetLastErrorString() const { return lastError_; }
    std::uint32_t GetLastError() const { return lastErrorCode_; }
    void SetPrompt(platform::IPrompt* prompt) { prompt_ = prompt; }

private:
    struct Row {
        std::vector<CADOValue> values;
        bool deleted = false;
    };

    void OpenRows(int mode);
    void Load(const CADOResult& result);
    void ApplyFilter();
    bool Matches(const Row& row) const;
    int ColumnIndex(const std::string& name) const;
    const CADOValue& Field(int index) const;
    Row& CurrentRow();
    bool HasCurrentRow() const;
    void RequireUpdatable();
    void WriteInsert();
    void WriteUpdate();
    void WriteDelete(const Row& row);
    std::string KeyCondition(const Row& row, std::vector<CADOValue>& values,
                             std::vector<FieldType>& types) const;
    bool ReadText(int index, std::string& out, const std::string& dateFormat);
    bool ReadInt(int index, int& out);
    void SkipDeleted();
    int ReportComError(const CADOException& error);
    int ReportOpenError(const CADOException& error);
    void Remember(const CADOException& error);
    platform::IPrompt& Prompt() const;

    CADOConnectionPtr connection_;
    CADOParameters parameters_;
    CADOValue returnValue_;
    int editState_ = dbEditNone;
    std::string lastError_;
    std::uint32_t lastErrorCode_ = 0;
    std::string query_;
    platform::IPrompt* prompt_ = nullptr;

    bool open_ = false;
    int mode_ = openUnknown;
    std::string sql_;        // the statement actually run
    std::string baseTable_;  // where changes go; empty when read-only
    std::vector<std::string> key_;
    std::vector<CADOColumn> columns_;
    std::vector<Row> rows_;
    std::vector<std::size_t> visible_; // rows_ indices passing the filter
    std::vector<CADOCriterion> filter_;
    long position_ = 0; // index into visible_; -1 is BOF, size is EOF
    Row pending_;
    std::vector<bool> dirty_;
};

} // namespace ado
