/*
 * Checks how toolcli reads numbers, wraps a program's run and words a system error. Tables of text
 * and expected value go through ParseInteger and ParseNumber, where an empty optional means the
 * text is refused. Run gets hand-built argument vectors and a body that counts its calls, which
 * shows whether an answer came from Run alone or from the body.
 */
#include "toolcli/CommandLine.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace {

TEST(CommandLine, IntegersMustBeWholeAndInRange) {
    struct Case {
        const char* text;
        std::optional<long> expected;
    };
    // With limits of -5 and 1200, -5 itself passes while -6 and 1201 each miss by one.
    const Case cases[] = {{"150", 150},    {"-5", -5},        {"0", 0},          {"", std::nullopt},
                          {"abc", std::nullopt}, {"12abc", std::nullopt}, {" 12", std::nullopt},
                          {"12 ", std::nullopt}, {"1.5", std::nullopt},   {"99999999999999999999", std::nullopt},
                          {"1201", std::nullopt}, {"-6", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(toolcli::ParseInteger(c.text, -5, 1200), c.expected) << c.text;
}

TEST(CommandLine, NumbersMustBeWholeAndFinite) {
    struct Case {
        const char* text;
        std::optional<double> expected;
    };
    // 11 is well formed and fails only on the limit of 10, which 1e1 meets exactly.
    const Case cases[] = {{"0.5", 0.5},           {"1e1", 10.0},           {"-2", -2.0},
                          {"abc", std::nullopt},  {"0.5x", std::nullopt},  {" 1", std::nullopt},
                          {"nan", std::nullopt},  {"inf", std::nullopt},   {"", std::nullopt},
                          {"11", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(toolcli::ParseNumber(c.text, -10.0, 10.0), c.expected) << c.text;
}

TEST(CommandLine, RunAnswersHelpAndBareStartsAndCatchesWhatTheBodyThrows) {
    const toolcli::Program program{"probe", "probe FILE"};
    const toolcli::Program bare{"loader", "loader [--version]", true};
    char name[] = "probe", help[] = "--help", file[] = "x", dashes[] = "--";
    std::vector<char*> helpArgs{name, file, help}, bareArgs{name}, fileArgs{name, file};
    std::vector<char*> helpAfterDashes{name, dashes, help};
    int ran = 0;
    const auto body = [&] { return ++ran, 0; };
    EXPECT_EQ(toolcli::Run(program, 3, helpArgs.data(), body), toolcli::kSuccess);
    EXPECT_EQ(toolcli::Run(program, 1, bareArgs.data(), body), toolcli::kBadUsage);
    // Neither help nor the refused bare start may reach the body. The two later calls do: one
    // program may start bare, and after "--" the text --help is a plain argument.
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(toolcli::Run(bare, 1, bareArgs.data(), body), 0);
    EXPECT_EQ(toolcli::Run(program, 3, helpAfterDashes.data(), body), 0);
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(toolcli::Run(program, 2, fileArgs.data(), [] () -> int { throw std::runtime_error("boom"); }),
              toolcli::kFailure);
}

TEST(CommandLine, CauseIsTheSystemsText) { EXPECT_EQ(toolcli::Cause(ENOENT), "No such file or directory"); }

}  // namespace
