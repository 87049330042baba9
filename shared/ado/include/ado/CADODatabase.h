#pragma once
// The acquisition application's database object: one connection and its
// connection string. A failed open asks the operator Retry or Abort; Abort
// closes the application without its quit question.

#include "ado/CADOConnection.h"

#include <cstdint>
#include <string>

namespace platform { class IPrompt; }

namespace ado {

class CADODatabase {
public:
    CADODatabase();
    virtual ~CADODatabase();
    CADODatabase(const CADODatabase&) = delete;
    CADODatabase& operator=(const CADODatabase&) = delete;

    // An empty connection string keeps the stored one. User ID and password,
    // when given, are added to the connection string as UID and PWD.
    bool Open(const std::string& connectionString = "", const std::string& userId = "",
              const std::string& password = "");
    void Close();
    bool IsOpen() const;

    CADOConnectionPtr GetActiveConnection() const { return connection_; }
    // Copies of the texts; neither ever holds a password.
    std::string GetConnectionString() const;
    std::string GetLastErrorString() const { return lastError_; }
    std::string GetLastErrorDescription() const { return lastErrorDescription_; }
    std::uint32_t GetLastError() const { return lastErrorCode_; }

    void SetConnectionTimeout(int seconds) { connectionTimeout_ = seconds; }
    int GetConnectionTimeout() const { return connectionTimeout_; }

    // The form that asks the operator; null means platform::CurrentPrompt().
    void SetPrompt(platform::IPrompt* prompt) { prompt_ = prompt; }
    platform::IPrompt* GetPrompt() const { return prompt_; }
    platform::IPrompt& Prompt() const;

private:
    // Reports the failure and returns the operator's answer.
    int ReportComError(const CADOException& error);

    CADOConnectionPtr connection_;
    std::string connectionString_;
    std::string lastError_;
    std::string lastErrorDescription_;
    std::uint32_t lastErrorCode_ = 0;
    int connectionTimeout_ = 0;
    platform::IPrompt* prompt_ = nullptr;
};

} // namespace ado
