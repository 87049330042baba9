/*
 * Opens and closes one database connection and asks the operator what to do when opening fails.
 * Open builds the full connection string, tries it in a loop and passes each failure to
 * ReportComError, whose answer decides between another try, closing the application and giving up.
 * The last error's texts and code are kept for callers to read.
 */
#include "ado/CADODatabase.h"

#include "AdoInternal.h"
#include "ado/CADOEnvironment.h"
#include "ado/CADOSecrets.h"
#include "platform/Prompt.h"

namespace ado {

using platform::PromptAnswer;

CADODatabase::CADODatabase() : connection_(std::make_shared<CADOConnection>()) {}

// An exception that left a destructor would end the program, so a failing Close is swallowed.
CADODatabase::~CADODatabase() {
    try {
        Close();
    } catch (...) {
    }
}

platform::IPrompt& CADODatabase::Prompt() const {
    return prompt_ ? *prompt_ : platform::CurrentPrompt();
}

bool CADODatabase::Open(const std::string& connectionString, const std::string& userId,
                        const std::string& password) {
    if (IsOpen())
        Close();
    // An empty string reuses the one from the last call. User and password are added to `full`
    // alone, so connectionString_ keeps only what the caller passed in it.
    if (!connectionString.empty())
        connectionString_ = connectionString;
    std::string full = connectionString_;
    // The separator is added only where it is needed: "DSN=a" gets a ";" before UID, while
    // "DSN=a;" and an empty string do not.
    if (!userId.empty())
        full += (full.empty() || full.back() == ';' ? "" : ";") + std::string("UID=") +
                QuoteConnectionValue(userId) + ";";
    if (!password.empty())
        full += (full.empty() || full.back() == ';' ? "" : ";") + std::string("PWD=") +
                QuoteConnectionValue(password) + ";";
    std::vector<std::string> secrets = ConnectionSecrets(full);
    if (!password.empty())
        secrets.push_back(password);
    for (;;) {
        try {
            connection_->Open(full, connectionTimeout_);
            return true;
        } catch (const CADOException& raw) {
            // The error is rebuilt with its secrets removed before it is reported, because
            // ReportComError does not have this list and stores what it is given.
            CADOException error(raw.Code(), ScrubSecrets(raw.Source(), secrets),
                                ScrubSecrets(raw.Description(), secrets));
            int answer = ReportComError(error);
            if (answer == int(PromptAnswer::Retry))
                continue;
            // The request to close does not replace the return: the caller still gets false.
            if (answer == int(PromptAnswer::Abort))
                Prompt().CloseApplicationWithoutQuestion();
            return false;
        }
    }
}

void CADODatabase::Close() {
    if (IsOpen())
        connection_->Close();
}

bool CADODatabase::IsOpen() const {
    if (!connection_)
        throw CADOException(kE_POINTER, "CADODatabase", "There is no connection object.");
    return connection_->IsOpen();
}

std::string CADODatabase::GetConnectionString() const {
    return ScrubSecrets(connectionString_);
}

int CADODatabase::ReportComError(const CADOException& error) {
    std::string block = ScrubSecrets(detail::ErrorBlock(detail::ResString(detail::IDS_DATABASE_BLOCK), error));
    WriteLog(block, false);
    lastError_ = detail::ResString(detail::IDS_CONNECTION_STRING_PREFIX) + GetConnectionString() + "\n" + block;
    lastErrorDescription_ = ScrubSecrets(error.Description());
    lastErrorCode_ = error.Code();
    platform::PromptRequest request{detail::kDatabaseErrorTitle,
                                    detail::OperatorText(detail::IDS_OPEN_CONNECTION_FAILED, error.Code()),
                                    platform::PromptButtons::RetryAbort, platform::PromptIcon::Stop};
    return int(Prompt().Ask(request));
}

} // namespace ado
