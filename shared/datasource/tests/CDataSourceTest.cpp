/*
 * Checks the connection string, the description and the round trip through Save and Load for both
 * engines. Each test works on a machine hive in its own temporary folder, which the data source
 * values and the password share. The tests that save look at the stored state as well as at what
 * Load returns.
 */
#include "datasource/CDataSource.h"

#include "platform/Registry.h"
#include "secrets/StationSecrets.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

namespace reg = platform::registry;
using datasource::CDataSource;

namespace {

class DataSourceTest : public ::testing::Test {
protected:
    // Must be declared before `machine`: members are initialised in this order, and the hive's
    // folder variable is set from this path. The variable has to be set before the hive is opened.
    testing_support::TempFolder folder{"datasource"};
    // The station's secrets live in the machine hive too: it is the private one.
    reg::Registry machine = [this] {
        ::setenv(reg::kLocalMachineFolderVariable, folder.Path().c_str(), 1);
        return reg::Registry::Open(reg::Hive::LocalMachine);
    }();
};

}  // namespace

TEST_F(DataSourceTest, DefaultIsTheSqliteFileOfTheDataFolderWithoutLogin) {
    CDataSource source;
    const std::string text = source.ConnectionString("/var/lib/tessaro");
    EXPECT_NE(text.find("Driver={SQLite3};Database=/var/lib/tessaro/TessaroDB.sqlite;"), std::string::npos);
    EXPECT_EQ(text.find("UID="), std::string::npos);
    EXPECT_EQ(text.find("PWD="), std::string::npos);
}

// The password carries a semicolon and a key of its own. It must come out in braces as one value,
// with the real catalog still present.
TEST_F(DataSourceTest, ServerValuesCannotAddConnectionKeys) {
    CDataSource source;
    source.server = "db.clinic";
    source.login = "tessaro";
    source.password = "pw;Database=postgres";
    const std::string text = source.ConnectionString({});
    EXPECT_NE(text.find("PWD={pw;Database=postgres};"), std::string::npos);
    EXPECT_NE(text.find("Database=TessaroDB;"), std::string::npos);
    // The search is for a piece of the password, which the description must not contain.
    EXPECT_EQ(source.Describe({}).find("pw;"), std::string::npos);
}

TEST_F(DataSourceTest, NothingConfiguredKeepsTheDefaults) {
    CDataSource source;
    // Load has to clear this even though it finds nothing to read.
    source.server = "left over";
    EXPECT_EQ(source.Load(machine), reg::kNotFound);
    EXPECT_FALSE(source.UsesServer());
}

TEST_F(DataSourceTest, ServerSavedPrivatelyAndReadBackWithThePasswordAmongTheSecrets) {
    CDataSource source;
    source.server = "127.0.0.1";
    // Differs from the default 5432, so a port that was not stored would show.
    source.port = 5433;
    source.login = "tessaro";
    source.password = "s3cret";
    ASSERT_EQ(source.Save(machine, folder.Path()), reg::kSuccess);
    struct stat info {};
    ASSERT_EQ(stat(machine.File().c_str(), &info), 0);
    // The mask keeps the permission bits and drops the file type that st_mode also holds.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    CDataSource back;
    ASSERT_EQ(back.Load(machine), reg::kSuccess);
    EXPECT_EQ(back.server, "127.0.0.1");
    EXPECT_EQ(back.port, 5433);
    // Never set above: the default catalog was written and read back.
    EXPECT_EQ(back.database, "TessaroDB");
    EXPECT_EQ(back.login, "tessaro");
    EXPECT_EQ(back.password, "s3cret");
    EXPECT_EQ(secrets::ReadSecret(secrets::kControllerKey, secrets::kDatabasePasswordValue), "s3cret");
    reg::Value value;
    EXPECT_EQ(machine.GetValue(datasource::kDataSourceKey, "Password", value), reg::kNotFound);
}

TEST_F(DataSourceTest, SqliteSavesTheAbsoluteFileAndDropsTheServerLogin) {
    CDataSource server;
    server.server = "db";
    server.password = "s3cret";
    ASSERT_EQ(server.Save(machine, folder.Path()), reg::kSuccess);
    // The second save goes over the first in the same hive, so values left by the server source
    // would show up below.
    ASSERT_EQ(CDataSource{}.Save(machine, folder.Path()), reg::kSuccess);

    CDataSource back;
    ASSERT_EQ(back.Load(machine), reg::kSuccess);
    EXPECT_FALSE(back.UsesServer());
    // The default source has an empty `file`; Save fills in the data folder's file.
    EXPECT_EQ(back.file, folder.Path() / datasource::kDatabaseFileName);
    EXPECT_FALSE(secrets::ReadSecret(secrets::kControllerKey, secrets::kDatabasePasswordValue));
}
