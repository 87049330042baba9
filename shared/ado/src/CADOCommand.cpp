/*
 * Runs an SQL text or a named statement on a database's connection and turns a CADOException into
 * a log entry, a message box and a false result. The parameters gathered by AddParameter are bound
 * by position for plain text and by name for a stored procedure.
 */
#include "ado/CADOCommand.h"

#include "AdoInternal.h"
#include "ado/CADODatabase.h"
#include "ado/CADOEnvironment.h"
#include "ado/CADOSecrets.h"
#include "platform/Prompt.h"

namespace ado {

// A null database is accepted here; the missing connection comes to light in Execute, which
// reports it.
CADOCommand::CADOCommand(CADODatabase* database, const std::string& text, int type)
    : connection_(database ? database->GetActiveConnection() : nullptr), type_(type), text_(text) {
    if (database)
        prompt_ = database->GetPrompt();
}

CADOCommand::~CADOCommand() = default;

void CADOCommand::AddParameter(const std::string& name, const CADOValue& value) {
    parameters_.push_back({name, value.Type() == FieldType::Text ? adVarChar : adInteger, adParamInput,
                           long(value.String().size()), value});
}

bool CADOCommand::Execute() {
    // Reset before the run, so after a failure the count is 0 and not that of the previous
    // statement.
    recordsAffected_ = 0;
    try {
        if (!connection_)
            throw CADOException(kE_POINTER, "CADOCommand", "There is no connection object.");
        CADOResult result = type_ == adCmdStoredProc
                                ? detail::RunNamedStatement(*connection_, text_, parameters_, returnValue_)
                                : connection_->Execute(text_, detail::InputValues(parameters_));
        recordsAffected_ = result.affected;
        return true;
    } catch (const CADOException& error) {
        ReportComError(error);
        return false;
    }
}

int CADOCommand::ReportComError(const CADOException& error) {
    // The full block goes to the log only; the message box shows a fixed text and the code.
    WriteLog(ScrubSecrets(detail::ErrorBlock(detail::kCommandBlockFormat, error)), false);
    platform::IPrompt& prompt = prompt_ ? *prompt_ : platform::CurrentPrompt();
    return int(prompt.Ask({detail::kMessageTitle, detail::OperatorText(detail::IDS_COMMAND_FAILED, error.Code()),
                           platform::PromptButtons::Ok, platform::PromptIcon::Stop}));
}

} // namespace ado
