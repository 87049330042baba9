#pragma once
// The application's log: "Tessaro.log" beside the program (shared/logger),
// the same file the controller writes. Lines of the shell and of the study
// flow are forced (written whatever "Enable Log" says); so that a log kept
// with logging switched off names no patient, such lines name the patient
// through PatientForLog.

#include "logger/CLogger.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace appcore {

// The process's logger, made on first use beside the program.
logger::CLogger& AppLogger();
// Replaces it (tests, or a program that logs elsewhere).
void UseLogger(std::unique_ptr<logger::CLogger> logger);

void Log(std::string_view text, bool force = false);

// The patient as a forced line may name it: the display name while logging
// is switched on, else only "ID " and the patient ID.
std::string PatientForLog(const std::string& displayName, const std::string& patientId);

}  // namespace appcore
