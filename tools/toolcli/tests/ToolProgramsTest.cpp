// Every program of the build met as a new user meets it: asked for help,
// started bare, given an option it does not know, and given a file that is
// missing or is not what it reads. The programs come from the list the build
// writes beside them (tool-programs.txt: "name file [bare]" per line, "bare"
// for programs whose job is to run without arguments).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/BuildPaths.h"
#include "testing/RunProgram.h"
#include "testing/TempFolder.h"

namespace {

using testing_support::RunProgram;

struct Program {
    std::string name;
    std::string path;
    bool runsBare = false;
};

std::vector<Program> Programs() {
    std::vector<Program> programs;
    std::ifstream list(testing_support::ProgramPath("tool-programs.txt"));
    for (std::string line; std::getline(list, line);) {
        std::istringstream fields(line);
        Program p;
        std::string bare;
        if (fields >> p.name >> p.path) {
            p.path = testing_support::Program(p.path);
            p.runsBare = (fields >> bare) && bare == "bare";
            programs.push_back(p);
        }
    }
    return programs;
}

Program Find(const std::string& name) {
    for (const Program& p : Programs())
        if (p.name == name) return p;
    return {};
}

TEST(ToolPrograms, TheBuildListsItsPrograms) { EXPECT_GE(Programs().size(), 8u); }

TEST(ToolPrograms, HelpGoesToStandardOutputWithExitZero) {
    for (const Program& p : Programs()) {
        for (const char* ask : {"--help", "-h"}) {
            const auto r = RunProgram({p.path, ask});
            EXPECT_EQ(r.status, 0) << p.name << " " << ask << "\n" << r.err;
            EXPECT_EQ(r.out.rfind("usage: " + p.name, 0), 0u) << p.name << " " << ask << "\n" << r.out;
            EXPECT_EQ(r.err, "") << p.name << " " << ask;
        }
    }
}

TEST(ToolPrograms, ABareStartPrintsTheUsageWithExitTwo) {
    for (const Program& p : Programs()) {
        if (p.runsBare) continue;
        const auto r = RunProgram({p.path});
        EXPECT_EQ(r.status, 2) << p.name << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find("usage: " + p.name), std::string::npos) << p.name << "\n" << r.err;
        EXPECT_EQ(r.signal, 0) << p.name;
    }
}

TEST(ToolPrograms, AnUnknownOptionIsNamedWithExitTwo) {
    for (const Program& p : Programs()) {
        const auto r = RunProgram({p.path, "--no-such-option"});
        EXPECT_EQ(r.status, 2) << p.name << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find("--no-such-option"), std::string::npos) << p.name << "\n" << r.err;
        EXPECT_EQ(r.signal, 0) << p.name;
    }
}

// A missing file and a file that is not what the program reads are two
// different messages, each naming the file; never an abort.
TEST(ToolPrograms, ErrorsNameTheFileAndTheCause) {
    testing_support::TempFolder folder("tool-programs-");
    const std::string missing = (folder / "nosuch.dcm").string();
    const std::string text = testing_support::WriteText(folder, "text.dcm", "plain text, no DICOM\n");
    const std::string out = (folder / "out").string();
    struct Case {
        std::string program;
        std::vector<std::string> arguments;  // after the program
        std::string says;
    };
    const Case cases[] = {
        {"wsdcm", {"dump", missing}, "wsdcm: " + missing + ": No such file or directory"},
        {"wsdcm", {"dump", text}, "wsdcm: " + text + ": not a DICOM file"},
        {"render-image", {missing, out + ".png"}, "render-image: " + missing + ": No such file or directory"},
        {"render-image", {text, out + ".png"}, "render-image: " + text + ": not a DICOM file"},
        {"exam-file", {missing, out + ".exm"}, "exam-file: " + missing + ": No such file or directory"},
        {"acqdcm", {"store", "127.0.0.1", "104", "PEER", missing}, "acqdcm: " + missing + ": No such file or directory"},
        {"acqdcm", {"store", "127.0.0.1", "104", "PEER", text}, "acqdcm: " + text + ": not a DICOM file"},
    };
    for (const Case& c : cases) {
        const Program p = Find(c.program);
        if (p.path.empty()) continue;  // not in this build
        std::vector<std::string> args{p.path};
        args.insert(args.end(), c.arguments.begin(), c.arguments.end());
        const auto r = RunProgram(args);
        EXPECT_EQ(r.status, 1) << c.program << " " << c.says << "\n" << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.program << "\n" << r.err;
    }
}

// The desk programs write into a folder of their own: given someone else's,
// they refuse it before touching anything in it.
TEST(ToolPrograms, DeskProgramsNeverClearAFolderTheyDidNotMake) {
    for (const char* name : {"desk-demo", "tessaro-desk"}) {
        const Program p = Find(name);
        if (p.path.empty()) continue;
        testing_support::TempFolder folder("tool-programs-out-");
        testing_support::WriteText(folder, "thesis.txt", "years of work");
        const auto r = RunProgram({p.path, "--out", folder.Path().string(), "--exams", "exams.csv", "--exam-tool",
                                   "exam-file"});
        EXPECT_EQ(r.status, 2) << name << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find(std::string("is not empty and was not made by ") + name), std::string::npos) << r.err;
        EXPECT_TRUE(std::filesystem::exists(folder / "thesis.txt")) << name;
    }
}

// Numbers are whole numbers in range, named when they are not.
TEST(ToolPrograms, MalformedNumbersAreNamed) {
    struct Case {
        std::string program;
        std::vector<std::string> arguments;
        std::string named;
    };
    const Case cases[] = {
        {"vanto-client", {"--emulated", "erase=abc"}, "erase=abc"},
        {"vanto-client", {"--emulated", "scan=1,2,3"}, "scan=1,2,3"},
        {"vanto-client", {"--stub=7", "open"}, "--stub=7"},
        {"vanto-client", {"--emulated", "fly"}, "fly"},
        {"render-image", {"--rotate", "45", "a.dcm", "b.png"}, "45"},
        {"render-image", {"--zoom", "big", "a.dcm", "b.png"}, "big"},
        {"acqdcm", {"echo", "127.0.0.1", "port", "PEER"}, "port"},
        {"acqdcm", {"write", "out", "--rows", "12x"}, "12x"},
        {"desk-demo", {"--dpi", "abc"}, "abc"},
        {"desk-demo", {"--dpi"}, "--dpi"},
        {"enhance-plate", {"--size", "10xy"}, "10xy"},
        {"enhance-plate", {"--seed", "-3"}, "-3"},
        {"ks-client", {"--code=x", "watch=soon"}, "watch=soon"},
        {"ks-client", {"--code=x", "scan=Chest_PA_Adult@abc"}, "scan=Chest_PA_Adult@abc"},
    };
    for (const Case& c : cases) {
        const Program p = Find(c.program);
        if (p.path.empty()) continue;
        std::vector<std::string> args{p.path};
        args.insert(args.end(), c.arguments.begin(), c.arguments.end());
        const auto r = RunProgram(args);
        EXPECT_EQ(r.status, 2) << c.program << " " << c.named << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << c.program << "\n" << r.err;
        EXPECT_EQ(r.signal, 0) << c.program;
    }
}

}  // namespace
