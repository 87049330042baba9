#pragma once
// The command line as "/flag" and "/flag value" pairs (a leading '-' works
// too): a flag stores "TRUE", a plain parameter right after a flag becomes
// that flag's value. Other plain parameters are kept in order (file names).

#include <map>
#include <string>
#include <vector>

namespace appcore {

class CCommandLineInfoEx {
public:
    // Parses the program's arguments (argv[0] excluded).
    void Parse(const std::vector<std::string>& arguments);
    // One parameter: `isFlag` with the name without its '/' or '-'.
    void ParseParam(const std::string& text, bool isFlag);

    bool GetOption(const std::string& name) const;
    bool GetOption(const std::string& name, std::string& value) const;
    const std::vector<std::string>& Files() const { return files_; }

private:
    std::map<std::string, std::string> options_;
    std::string lastFlag_;
    std::vector<std::string> files_;
};

}  // namespace appcore
