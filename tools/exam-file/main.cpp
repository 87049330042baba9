// exam-file: writes the controller's exam definition file "Tessaro.exm" from
// a CSV list, one exam per line:
//   first part,second part,third part,enabled,speed class,con,edg,lat,lex,uex,LUT mode[,upright turn]
// Fields may be double-quoted to hold a comma. Empty lines are skipped. Every
// line is checked whole before anything is written: a bad line is refused
// with its number and the field at fault, and no file is made.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "exams/CACT.h"
#include "exams/ExamFile.h"
#include "stringparser/CStringParser.h"
#include "toolcli/CommandLine.h"

namespace {

// Turns a CSV list into an exam file in two passes. ReadExamLines sends each line through
// CheckLine, which splits it, checks it field by field and hands back the exam's name, and
// collects the accepted lines as text. WriteExamFile is called only after the last line has
// passed, which is what keeps a bad list from leaving a file behind. Errors in the list are
// reported where they are found, so main only passes on the exit code.
const toolcli::Program kProgram{
    "exam-file",
    "exam-file INPUT.csv OUTPUT.exm\n"
    "  INPUT.csv: one exam per line, eleven or twelve comma-separated fields (a field\n"
    "  may be double-quoted to hold a comma; empty lines are skipped):\n"
    "    species, body part, view (the exam name is species_bodypart_view),\n"
    "    enabled (0 or 1), speed class (0 to 6),\n"
    "    con (-100 to 100), edg (-10 to 100), lat (above -10, up to 100),\n"
    "    lex and uex (-10 to 10, lex not above uex), LUT mode (0 to 3),\n"
    "    and, when given, the upright turn: 0, 90, 180 or 270 degrees clockwise that\n"
    "    show the image as read upright (0 when left out)\n"
    "  Example line: CANINE,THORAX,DV,1,3,2.5,1.5,3,0.1,3.2,1,90"};

constexpr int kMaxSpeedClass = 6;  // rows of the reader's speed-class table
constexpr int kMaxLutMode = 3;     // Linear, High contrast, Latitude, Contrast

// Indexed by the field's position, counted from 0. The optional upright turn at index 11 has no
// entry, so its message spells the name out.
const char* const kFieldNames[exams::kExamLineFields] = {
    "first part", "second part", "third part", "enabled", "speed class", "con", "edg", "lat", "lex", "uex",
    "LUT mode"};

// Only outer spaces and tabs go, so a field of nothing but blanks becomes empty and is refused as
// a name part, while blanks inside a name stay.
std::string Trimmed(std::string_view field) {
    while (!field.empty() && (field.front() == ' ' || field.front() == '\t')) field.remove_prefix(1);
    while (!field.empty() && (field.back() == ' ' || field.back() == '\t')) field.remove_suffix(1);
    return std::string(field);
}

// What is wrong with one exam line, or nothing. `name` gets the exam name.
std::optional<std::string> CheckLine(const std::string& line, std::string& name) {
    // Measured on the raw line, quotes and blanks included, before it is split.
    if (line.size() > exams::kMaxExamLine)
        return "longer than " + std::to_string(exams::kMaxExamLine) + " characters";
    stringparser::CStringParser parser;
    const int count = parser.Parse(line.c_str(), stringparser::kCommaQuoted);
    if (count != exams::kExamLineFields && count != exams::kExamLineFieldsWithTurn)
        return std::to_string(count) + " fields where an exam has " + std::to_string(exams::kExamLineFields) +
               " or " + std::to_string(exams::kExamLineFieldsWithTurn);
    // Reads from `parser`, so it gives the fields of the line parsed last.
    auto field = [&](int i) { return Trimmed(parser.GetField(i)); };
    for (int i = 0; i < 3; ++i)
        if (field(i).empty()) return std::string(kFieldNames[i]) + " is empty";
    struct Whole {
        int index;
        long min, max;
    };
    // These go before the numbers in fields 5 to 9, so a line with a bad LUT mode and a bad con is
    // reported for its LUT mode.
    for (const Whole& w : {Whole{3, 0, 1}, Whole{4, 0, kMaxSpeedClass}, Whole{10, 0, kMaxLutMode}})
        if (!toolcli::ParseInteger(field(w.index), w.min, w.max))
            return std::string(kFieldNames[w.index]) + " \"" + field(w.index) + "\" is not a whole number from " +
                   std::to_string(w.min) + " to " + std::to_string(w.max);
    if (count == exams::kExamLineFieldsWithTurn) {
        // The range check comes first and keeps the cast within 32 bits. 45 passes it and is then
        // refused by IsUprightTurn.
        const auto turn = toolcli::ParseInteger(field(11), 0, 270);
        if (!turn || !exams::IsUprightTurn(static_cast<std::int32_t>(*turn)))
            return "upright turn \"" + field(11) + "\" is not 0, 90, 180 or 270";
    }
    // The limits are those of double itself, so this asks only whether the text is a number.
    // Whether the values can be used together is left to ParamsUsable.
    for (int i = 5; i <= 9; ++i)
        if (!toolcli::ParseNumber(field(i), -std::numeric_limits<double>::max(), std::numeric_limits<double>::max()))
            return std::string(kFieldNames[i]) + " \"" + field(i) + "\" is not a number";
    // Must stay behind the field checks: the result is used without a test of its own.
    const auto exam = exams::CACT::FromLine(line);
    if (!exam->ParamsUsable())
        return "enhancement parameters that cannot give an image (edg below -10 or so large that its gain "
               "overflows, lat at or below -10)";
    // Set only for a good line; the caller may read the name only when no problem came back.
    name = exam->Name();
    return std::nullopt;
}

// Reads and checks the exam lines; false after reporting the first bad one.
bool ReadExamLines(const char* input, std::vector<std::string>& lines, int& enabled) {
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        toolcli::Fail(kProgram, std::string(input) + ": " + toolcli::Cause(errno));
        return false;
    }
    // Holds disabled exams too, so an enabled and a disabled exam cannot share a name.
    std::set<std::string> names;
    std::string line;
    // Skipped empty lines are counted as well, so the reported number is the one an editor shows.
    for (int number = 1; std::getline(in, line); ++number) {
        // Takes off what a CRLF ending leaves behind; without it an empty line from such a file
        // would count as an exam with one field.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::string name;
        auto problem = CheckLine(line, name);
        // The name is inserted only when the line itself is good, and a failed insert means an
        // earlier line already has it.
        if (!problem && !names.insert(name).second) problem = "the exam " + name + " is defined twice";
        if (problem) {
            toolcli::Fail(kProgram, std::string(input) + ":" + std::to_string(number) + ": " + *problem);
            return false;
        }
        if (exams::CACT::FromLine(line)->Enabled()) ++enabled;
        // The line is kept as it was read, apart from its line ending; the trimming in CheckLine
        // serves the checks only.
        lines.push_back(line);
    }
    // The loop ends in the same way at the end of the file and on a read error. Without this test
    // a list cut short would be written as if it were complete.
    if (in.bad()) {
        toolcli::Fail(kProgram, std::string(input) + ": cannot be read whole");
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    return toolcli::Run(kProgram, argc, argv, [&] {
        if (const int rc = toolcli::RefuseOptions(kProgram, argc, argv); rc != toolcli::kSuccess) return rc;
        // With too few arguments the output is named as missing, even if the input is missing too;
        // with too many, the first extra one is named.
        if (argc != 3) return toolcli::BadArgument(kProgram, argc < 3 ? "OUTPUT.exm" : argv[3],
                                                   argc < 3 ? "missing" : "one argument too many");
        std::vector<std::string> lines;
        int enabled = 0;
        // The cause has already been printed, so only the exit code is left to give.
        if (!ReadExamLines(argv[1], lines, enabled)) return toolcli::kFailure;
        std::string error;
        if (!exams::WriteExamFile(argv[2], lines, error)) return toolcli::Fail(kProgram, error);
        std::printf("wrote %zu exams (%d enabled) to %s\n", lines.size(), enabled, argv[2]);
        return toolcli::kSuccess;
    });
}
