/*
 * Sorts the command line into options and files; a flag waits in lastFlag_ for the next plain
 * argument, which becomes its value.
 */
#include "acq/appcore/CCommandLineInfoEx.h"

namespace appcore {

void CCommandLineInfoEx::Parse(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        // A lone "-" or "/" is too short to be a flag and counts as plain text.
        const bool isFlag = argument.size() > 1 && (argument[0] == '/' || argument[0] == '-');
        ParseParam(isFlag ? argument.substr(1) : argument, isFlag);
    }
}

void CCommandLineInfoEx::ParseParam(const std::string& text, bool isFlag) {
    if (isFlag) {
        // Stands until a value follows: "/port 104" ends as port = "104", while "/a /b" leaves
        // both "TRUE".
        options_[text] = "TRUE";
        lastFlag_ = text;
    } else if (!lastFlag_.empty()) {
        options_[lastFlag_] = text;
        lastFlag_.clear();
    } else {
        files_.push_back(text);
    }
}

bool CCommandLineInfoEx::GetOption(const std::string& name) const { return options_.count(name) != 0; }

bool CCommandLineInfoEx::GetOption(const std::string& name, std::string& value) const {
    const auto it = options_.find(name);
    if (it == options_.end()) return false;
    value = it->second;
    return true;
}

}  // namespace appcore
