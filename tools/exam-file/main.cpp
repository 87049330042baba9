// exam-file: writes the controller's exam definition file "Tessaro.exm" from
// a CSV list, one exam per line:
//   first part,second part,third part,enabled,speed class,con,edg,lat,lex,uex,LUT mode
// Fields may be double-quoted to hold a comma. Empty lines are skipped.

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "exams/CACT.h"
#include "exams/ExamFile.h"

namespace {

void Usage() {
    std::fprintf(stderr,
                 "usage: exam-file INPUT.csv OUTPUT.exm\n"
                 "  INPUT.csv: one exam per line, eleven fields:\n"
                 "  first,second,third,enabled(0/1),speed class(0-6),con,edg,lat,lex,uex,LUT mode(0-3)\n");
}

// Reads and checks the exam lines; false after reporting the first bad one.
bool ReadExamLines(const char* input, std::vector<std::string>& lines, int& enabled) {
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "exam-file: cannot open %s\n", input);
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line.size() > exams::kMaxExamLine) {
            std::fprintf(stderr, "exam-file: %s:%d: longer than %zu characters\n", input, number,
                         exams::kMaxExamLine);
            return false;
        }
        const auto exam = exams::CACT::FromLine(line);
        if (!exam) {
            std::fprintf(stderr, "exam-file: %s:%d: fewer than %d fields\n", input, number, exams::kExamLineFields);
            return false;
        }
        if (!exam->ParamsUsable()) {
            std::fprintf(stderr,
                         "exam-file: %s:%d: enhancement parameters that cannot give an image (con -100..100, "
                         "edg -10..100, lat above -10 up to 100, lex and uex -10..10 with lex not above uex)\n",
                         input, number);
            return false;
        }
        if (exam->Enabled()) ++enabled;
        lines.push_back(line);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        Usage();
        return 2;
    }
    std::vector<std::string> lines;
    int enabled = 0;
    if (!ReadExamLines(argv[1], lines, enabled)) return 1;
    std::string error;
    if (!exams::WriteExamFile(argv[2], lines, error)) {
        std::fprintf(stderr, "exam-file: %s\n", error.c_str());
        return 1;
    }
    std::printf("wrote %zu exams (%d enabled) to %s\n", lines.size(), enabled, argv[2]);
    return 0;
}
