// ks-client as a user runs it against the emulated reader: an exam name the
// exam file does not enable is refused before the reader turns, with the
// names it does enable; commands that need the controller's start-up are
// refused before anything runs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Registry.h"
#include "testing/BuildPaths.h"
#include "testing/RunProgram.h"
#include "testing/TempFolder.h"

namespace {

constexpr char kCode[] = "CodeOfThisTestStation";

class KsClient : public ::testing::Test {
protected:
    void SetUp() override {
        // A fresh private registry whose full-access code is set up as an
        // installation sets it: ks-setup reads it from standard input.
        ::setenv("NORVIK_REGISTRY_HKCU", (folder_ / "registry/user").c_str(), 1);
        ::setenv("NORVIK_REGISTRY_HKLM", (folder_ / "registry/machine").c_str(), 1);
        const std::string code = testing_support::WriteText(folder_, "code.txt", std::string(kCode) + "\n");
        const auto setUp = testing_support::RunProgram({testing_support::Program("ks-setup"), "full-access-code"}, code);
        ASSERT_EQ(setUp.status, 0) << setUp.err;
        // The controller's working folders in this test's folder, not the machine's.
        platform::registry::Registry::Open(platform::registry::Hive::LocalMachine)
            .SetString("SOFTWARE\\Norvik\\KSController", "DataFolder", (folder_ / "data").string());
        const std::string csv = testing_support::WriteText(folder_, "exams.csv",
                                                           "Chest,PA,Adult,1,3,2.5,1.5,3,0,0,1\n"
                                                           "Skull,AP,Adult,0,2,2.5,1.5,3,0,0,1\n");
        std::filesystem::create_directories(folder_ / "exams");
        const auto made = testing_support::RunProgram({testing_support::Program("exam-file"), csv, (folder_ / "exams/Tessaro.exm").string()});
        ASSERT_EQ(made.status, 0) << made.err;
    }
    testing_support::ProgramResult Client(std::vector<std::string> commands) {
        std::vector<std::string> args{testing_support::Program("ks-client"), "--emulated", "--stub=0", std::string("--code=") + kCode,
                                      "--exams=" + (folder_ / "exams").string(),
                                      "--storage=" + (folder_ / "storage").string()};
        args.insert(args.end(), commands.begin(), commands.end());
        return testing_support::RunProgram(args);
    }
    testing_support::TempFolder folder_{"ks-client-"};
};

TEST_F(KsClient, NamesReturnCodesAndAnAskedDisconnectIsNoLostConnection) {
    const auto r = Client({"connect", "ready", "disconnect"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("EnableInterface -> 0 Success"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ConnectToReader -> 0x00000000, 0 Success"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("event OnNotify STATUS_INFO \"Ready\""), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Lost Connection."), std::string::npos) << r.out;
}

// The controller has no code of its own: the one it once had opens nothing.
TEST_F(KsClient, TheCodeOnceBuiltInIsAWrongCode) {
    const auto r = testing_support::RunProgram({testing_support::Program("ks-client"), "--emulated", "--stub=0", "--code=qUoTmaRbIlePoX", "connect"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("EnableInterface -> -9 WrongAccessCode"), std::string::npos) << r.out;
}

TEST_F(KsClient, AWrongAccessCodeIsNamed) {
    const auto r = testing_support::RunProgram({testing_support::Program("ks-client"), "--emulated", "--stub=0", "--code=not-the-code", "connect"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("EnableInterface -> -9 WrongAccessCode (EnableInterface: the access code is neither of the two)"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("not-the-code"), std::string::npos) << "the code is never printed";
}

TEST_F(KsClient, ListsTheEnabledExams) {
    const auto r = Client({"exams"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\nChest_PA_Adult\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Skull"), std::string::npos) << r.out;
}

TEST_F(KsClient, RefusesAnExamNotInTheListBeforeScanning) {
    for (const char* exam : {"Nosuch_Exam", "Skull_AP_Adult", "chest_pa_adult"}) {
        const auto r = Client({"connect", std::string("scan=") + exam, "disconnect"});
        EXPECT_EQ(r.status, 2) << exam << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find(std::string(exam) +
                             ": not an enabled exam of the exam list; enabled exams: Chest_PA_Adult"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.out.find("Scan of"), std::string::npos) << r.out;
    }
}

// Before the controller's start-up it has no dialogs and no session: the
// command would do nothing, so it is refused before anything runs.
TEST_F(KsClient, MaintenanceAndScanNeedAConnectFirst) {
    for (const char* command : {"maintenance", "scan=Chest_PA_Adult"}) {
        const auto r = Client({command, "connect", "disconnect"});
        EXPECT_EQ(r.status, 2) << command << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find(std::string(command) + ": needs a connect before it"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << command;
    }
}

}  // namespace
