#pragma once
// Process-wide hooks of the wrapper: where its error blocks are logged, and
// which data access object re-establishes the connection when the operator
// answers Retry to a failed recordset open. The question itself goes through
// platform::IPrompt (platform/prompt).

#include "ado/CADOConnection.h"

#include <functional>
#include <string>

namespace ado {

// Receives the error blocks and the data layer's lines; `forced` asks for
// the line even when logging is switched off. The sink decides whether
// logging is on, and `loggingOn` tells the data layer so: a forced line names
// a patient only while it is (else by ID alone). Without a sink, nothing is
// logged; without `loggingOn`, logging counts as off.
using LogSink = std::function<void(const std::string& text, bool forced)>;
void SetLogSink(LogSink sink, std::function<bool()> loggingOn = {});
void WriteLog(const std::string& text, bool forced);
bool LoggingOn();

// Returns a freshly opened connection, or null when it cannot.
using Reconnector = std::function<CADOConnectionPtr()>;
void SetReconnector(Reconnector reconnector);
CADOConnectionPtr Reconnect();

} // namespace ado
