#pragma once
// What the command-line clients of the scanner controller (ks-client,
// desk-demo) do alike before a scan: check an exam name against the exams
// the controller offers, so that a typing slip is refused before the reader
// turns instead of being scanned with fallback processing.

#include <optional>
#include <string>
#include <vector>

#include "ksctrl/IKSCtrl.h"

namespace kscli {

// The exam names the controller offers from its exam file; the reason when
// it offers none (no exams folder, no or a damaged exam file).
struct ExamList {
    std::vector<std::string> names;
    std::optional<std::string> problem;
};
ExamList ExamNames(ksctrl::IKSCtrl& controller);

// Nothing when `exam` is one of `names` (exactly, case and all); else
// "not an enabled exam of the exam list; enabled exams: A, B".
std::optional<std::string> RefuseUnknownExam(const std::vector<std::string>& names, const std::string& exam);

// The number at the end of a reader error notification ("... = 4104"),
// for naming it from the device server's status table.
std::optional<long> TrailingNumber(const std::string& notification);

}  // namespace kscli
