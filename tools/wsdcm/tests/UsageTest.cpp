// Every wsdcm command answers --help with its own options, as each DCMTK
// tool does, on standard output with exit 0; a command line a command
// cannot use is answered with that command's usage on standard error.

#include "testing/BuildPaths.h"
#include "testing/RunProgram.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing_support::RunProgram;

// Initialised before main runs, so the path is fixed before the first test starts.
const std::string kWsdcm = testing_support::Program("wsdcm");

struct Command {
    std::vector<std::string> words;     // after "wsdcm"
    // Searched for as plain text, so an entry can be an operand such as FILE or an option with its
    // value, such as "--key -".
    std::vector<std::string> options;   // each named in its usage
};

const std::vector<Command>& Commands() {
    // Built on the first call and shared by both tests, so a command added here is covered by
    // each. Every entry needs at least one word, because the second test reads words[0].
    static const std::vector<Command> commands = {
        {{"lookup"}, {"--dict"}},
        {{"pdu"}, {"FILE"}},
        {{"dump"}, {"--full"}},
        {{"convert"}, {"--implicit", "--explicit", "--big"}},
        {{"anonymize"}, {"--settings", "--key -"}},
        {{"place"}, {"FOLDER"}},
        {{"query"}, {"--level", "--root", "--return-keys", "Key=Value"}},
        {{"associate"}, {"--to", "--sop", "--aet", "--ts", "--log"}},
        {{"accept"}, {"--port", "--aet", "--peer", "--bind", "--ts-level", "--once", "--log"}},
        {{"serve"}, {"--aet", "--port", "--db", "--peer", "--bind", "--ts-level", "--log", "--log-level", "--log-names"}},
        {{"echo"}, {"--to", "--aet", "--log"}},
        {{"store"}, {"--to", "--aet", "--log", "FILE|FOLDER"}},
        {{"find"}, {"--to", "--aet", "--level", "--root", "Key=Value"}},
        {{"move"}, {"--to", "--aet", "--dest", "--level", "--root"}},
        {{"get"}, {"--to", "--aet", "--out", "--level", "--root"}},
        {{"compress"}, {"--near", "--interleave", "--quality", "jpegls", "jpeg-baseline", "jpeg2000", "zip"}},
        {{"decompress"}, {"IN OUT"}},
        {{"pixeq"}, {"--tolerance"}},
        {{"db"}, {"add", "import", "find", "count", "rebuild", "--folder", "--kind"}},
        {{"db", "add"}, {"--folder", "--kind", "FILE"}},
        {{"db", "import"}, {"--folder", "--kind", "--where-they-lie"}},
        {{"db", "find"}, {"--folder", "--kind", "--level", "Key=Value"}},
        {{"db", "count"}, {"--folder", "--kind", "--level"}},
        {{"db", "rebuild"}, {"--folder", "--kind"}},
    };
    return commands;
}

// Joins the words with single spaces and none in front: {"db", "add"} gives "db add", as the usage
// line spells it.
std::string Words(const Command& c) {
    std::string text;
    for (const std::string& w : c.words) text += (text.empty() ? "" : " ") + w;
    return text;
}

}  // namespace

// The checks are EXPECT, not ASSERT, so one failing command does not hide those after it.
TEST(WsdcmUsage, EveryCommandAnswersHelpWithItsOwnOptions) {
    for (const Command& c : Commands()) {
        std::vector<std::string> args = {kWsdcm};
        args.insert(args.end(), c.words.begin(), c.words.end());
        args.push_back("--help");
        auto r = RunProgram(args);
        EXPECT_EQ(r.status, 0) << Words(c) << "\n" << r.err;
        EXPECT_EQ(r.err, "") << Words(c);
        const std::string head = "usage: wsdcm " + Words(c);
        // rfind with position 0 can match only at the very start, so this is a prefix test. The
        // second form allows for usages that show the global --dict option before the command.
        EXPECT_EQ(r.out.rfind(head, 0) == 0 || r.out.rfind("usage: wsdcm [--dict PATH] " + Words(c), 0) == 0, true)
            << r.out;
        for (const std::string& option : c.options) EXPECT_NE(r.out.find(option), std::string::npos) << Words(c) << ": " << option;
    }
}

// The made-up option follows the command's words, so the command is already chosen when the line
// turns out to be unusable.
TEST(WsdcmUsage, AWrongCommandLineGetsThatCommandsUsage) {
    for (const Command& c : Commands()) {
        if (c.words[0] == "lookup") continue;  // takes any word as a tag
        std::vector<std::string> args = {kWsdcm};
        args.insert(args.end(), c.words.begin(), c.words.end());
        args.push_back("--no-such-option");
        auto r = RunProgram(args);
        EXPECT_EQ(r.status, 2) << Words(c) << "\n" << r.out << r.err;
        // Unlike the help text, the usage may stand anywhere in the output, so a message may come
        // before it.
        EXPECT_NE(r.err.find("usage: wsdcm " + Words(c)), std::string::npos) << Words(c) << "\n" << r.err;
        // The usage of lookup here would mean that the wrong command had answered.
        EXPECT_EQ(r.err.find("usage: wsdcm [--dict PATH] lookup"), std::string::npos) << Words(c) << "\n" << r.err;
    }
}
