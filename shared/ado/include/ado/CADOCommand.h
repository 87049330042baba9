#pragma once
// A statement that returns no rows, run on a database's connection, with
// bound parameters (`?` marks in order) or as a named statement.

#include "ado/CADOConnection.h"

#include <string>

namespace platform { class IPrompt; }

namespace ado {

class CADODatabase;

// ADO command types.
constexpr int adCmdText = 1;
constexpr int adCmdStoredProc = 4;

class CADOCommand {
public:
    CADOCommand(CADODatabase* database, const std::string& text, int type = adCmdText);
    virtual ~CADOCommand();
    CADOCommand(const CADOCommand&) = delete;
    CADOCommand& operator=(const CADOCommand&) = delete;

    void SetText(const std::string& text) { text_ = text; }
    void SetType(int type) { type_ = type; }
    CADOParameters& Parameters() { return parameters_; }
    // Shorthand for an input parameter.
    void AddParameter(const std::string& name, const CADOValue& value);

    bool Execute();
    long GetRecordsAffected() const { return recordsAffected_; }
    const CADOValue& ReturnValue() const { return returnValue_; }
    void SetPrompt(platform::IPrompt* prompt) { prompt_ = prompt; }

private:
    int ReportComError(const CADOException& error);

    CADOConnectionPtr connection_;
    int type_;
    long recordsAffected_ = 0;
    std::string text_;
    CADOParameters parameters_;
    CADOValue returnValue_;
    platform::IPrompt* prompt_ = nullptr;
};

} // namespace ado
