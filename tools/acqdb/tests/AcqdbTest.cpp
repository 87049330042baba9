// The tool as an installer or an administrator runs it, in a private
// registry: the database it makes, and the way back in when the only
// administrator's password is forgotten.

#include "acq/acqdata/CUserAccounts.h"
#include "acq/acqdata/CUserAdministration.h"
#include "ado/CADODatabase.h"
#include "datasource/CDataSource.h"
#include "platform/Registry.h"
#include "testing/BuildPaths.h"
#include "testing/RunProgram.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

namespace reg = platform::registry;
using testing_support::RunProgram;

// Gives each test a fresh SQLite database made by the tool itself, and a connection of its own to
// it. Members are destroyed in reverse order, so the folder goes last, after the connection and
// the drivers.
class AcqdbTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the tool runs: the child inherits this environment, so tool and test open the
        // same private registry.
        setenv(reg::kLocalMachineFolderVariable, (folder_ / "machine").c_str(), 1);
        setenv(reg::kCurrentUserFolderVariable, (folder_ / "user").c_str(), 1);
        const auto created = Acqdb({"create-sqlite", (folder_ / "TessaroDB.sqlite").string()});
        ASSERT_EQ(created.status, 0) << created.err;
        // Reads back what the tool recorded instead of building a source by hand, so the
        // connection below tests the record too.
        datasource::CDataSource source;
        ASSERT_EQ(source.Load(reg::Registry::Open(reg::Hive::LocalMachine)), reg::kSuccess);
        // This process needs its own registration before Open; the tool's ended with the tool.
        drivers_ = std::make_unique<datasource::CPrivateOdbcInst>();
        ASSERT_TRUE(database_.Open(source.ConnectionString({})));
    }
    void TearDown() override {
        database_.Close();
        // Later tests in this process must not find variables that name a removed folder.
        unsetenv(reg::kLocalMachineFolderVariable);
        unsetenv(reg::kCurrentUserFolderVariable);
    }
    // Without input the tool reads /dev/null and meets the end of file at once. Otherwise the text
    // goes through a file, which is no terminal, so no password is asked for twice.
    testing_support::ProgramResult Acqdb(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), testing_support::Program("acqdb"));
        return RunProgram(args, input.empty() ? "/dev/null" : testing_support::WriteText(folder_, "stdin", input));
    }

    testing_support::TempFolder folder_{"acqdb-"};
    std::unique_ptr<datasource::CPrivateOdbcInst> drivers_;
    ado::CADODatabase database_;
};

TEST_F(AcqdbTest, AForgottenAdministratorPasswordIsResetFromStandardInput) {
    using acqdata::UserChange;
    ASSERT_EQ(acqdata::AddUser(database_, "admin", "forgotten", "A", "B", acqdata::kAdministrator), UserChange::Done);
    ASSERT_EQ(acqdata::AddUser(database_, "op", "pw", "C", "D", acqdata::kOperator), UserChange::Done);
    // The spaces matter: the tool must take the whole line, not just its first word.
    const std::string password = "a new passphrase of 31 letters!";

    const auto reset = Acqdb({"reset-password", "admin"}, password + "\n");
    ASSERT_EQ(reset.status, 0) << reset.err;
    EXPECT_EQ(reset.out, "new password set for the administrator admin\n");
    EXPECT_EQ(reset.out.find(password), std::string::npos);
    // This connection is not the tool's, so a login here shows that the change reached the
    // database file.
    EXPECT_TRUE(acqdata::Login(database_, "admin", password).administrator);
    EXPECT_FALSE(acqdata::Login(database_, "admin", "forgotten").ok);

    // The user exists, so the refusal comes from the role and not from an unknown name.
    const auto operatorRefused = Acqdb({"reset-password", "op"}, "x\n");
    EXPECT_EQ(operatorRefused.status, 1);
    EXPECT_NE(operatorRefused.err.find("op is no active administrator"), std::string::npos) << operatorRefused.err;
    EXPECT_TRUE(acqdata::Login(database_, "op", "pw").ok);
    EXPECT_EQ(Acqdb({"reset-password", "admin"}).status, 1);  // nothing on standard input
    // One more than the limit is the shortest length refused; the login after it shows that the
    // old password survived.
    const auto tooLong = Acqdb({"reset-password", "admin"}, std::string(acqdata::kPasswordLength + 1, 'x') + "\n");
    EXPECT_EQ(tooLong.status, 1);
    EXPECT_TRUE(acqdata::Login(database_, "admin", password).ok);
}

// The drivers' registration is the tool's own, in a temporary folder it
// removes again: nothing is written beside the program.
TEST_F(AcqdbTest, NothingIsWrittenBesideTheTool) {
    // SetUp has already run create-sqlite, so this first check covers that command and the second
    // one covers show.
    EXPECT_FALSE(std::filesystem::exists(testing_support::ProgramPath("odbcinst.ini")));
    EXPECT_EQ(Acqdb({"show"}).status, 0);
    EXPECT_FALSE(std::filesystem::exists(testing_support::ProgramPath("odbcinst.ini")));
}

}  // namespace
