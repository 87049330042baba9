/*
 * Fetches the controller's exam names as plain strings, checks a wanted name against them, and
 * picks the closing number out of a notification. A failure to list comes back as text in the
 * result, with the names left empty.
 */
#include "kscli/ControllerClient.h"

#include <algorithm>
#include <cctype>

#include "toolcli/CommandLine.h"

namespace kscli {

namespace com = platform::com;

ExamList ExamNames(ksctrl::IKSCtrl& controller) {
    ExamList list;
    com::Variant names;
    std::int32_t rc = 0;
    if (com::FAILED(controller.GetExamTypes(&names, &rc))) {
        list.problem = "the controller refused to list its exams";
        return list;
    }
    const auto* array = names.If<com::SafeArray<com::Bstr>>();
    // A call that succeeds can still carry a failing return code, so both it and the type held in
    // the Variant are checked before the array is read.
    if (rc != 0 || array == nullptr) {
        list.problem = "the controller read no exam file (return code " + std::to_string(rc) +
                       "; -4: no \"Tessaro.exm\" in the exams folder, -2/-3: the file is damaged)";
        return list;
    }
    for (const com::Bstr& name : array->Data()) list.names.push_back(name.Str());
    return list;
}

std::optional<std::string> RefuseUnknownExam(const std::vector<std::string>& names, const std::string& exam) {
    if (std::find(names.begin(), names.end(), exam) != names.end()) return std::nullopt;
    std::string known;
    for (const std::string& name : names) known += (known.empty() ? "" : ", ") + name;
    return "not an enabled exam of the exam list; enabled exams: " + (known.empty() ? std::string("none") : known);
}

// Walks back from the end over the digits, then over one minus sign: "rc = -12" yields the piece
// "-12".
std::optional<long> TrailingNumber(const std::string& notification) {
    std::size_t start = notification.size();
    while (start > 0 && std::isdigit(static_cast<unsigned char>(notification[start - 1]))) --start;
    if (start > 0 && notification[start - 1] == '-') --start;
    return toolcli::ParseInteger(std::string_view(notification).substr(start), -100000, 100000000);
}

}  // namespace kscli
