/*
 * Checks how database settings become a connection string and survive a round trip through their
 * file. Without a server the string names the SQLite file in the given folder; with one it carries
 * the server's login values.
 */
#include "acqdata/CDatabaseSettings.h"
#include "testing/TestDatabase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using acqdata::CDatabaseSettings;

TEST(DatabaseSettings, DefaultNeedsNoLoginAndUsesTheDataFolder) {
    CDatabaseSettings settings;
    std::string text = settings.ConnectionString("/var/lib/tessaro");
    EXPECT_NE(text.find("Driver={SQLite3};Database=/var/lib/tessaro/TessaroDB.sqlite;"), std::string::npos);
    EXPECT_EQ(text.find("UID="), std::string::npos);
    EXPECT_EQ(text.find("PWD="), std::string::npos);
    EXPECT_TRUE(settings.login.empty());
}

TEST(DatabaseSettings, ServerValuesCannotAddConnectionKeys) {
    CDatabaseSettings settings;
    settings.server = "db.clinic";
    settings.login = "tessaro";
    settings.password = "pw;Database=postgres";
    std::string text = settings.ConnectionString({});
    // Braces keep the semicolon inside the password value. Unquoted, the text after it would be
    // read as a second Database key.
    EXPECT_NE(text.find("PWD={pw;Database=postgres};"), std::string::npos);
    EXPECT_NE(text.find("Database=TessaroDB;"), std::string::npos);
}

TEST(DatabaseSettings, SavedPrivatelyAndReadBack) {
    testing_db::TempFolder folder;
    auto path = folder.Path() / acqdata::kSettingsFileName;
    CDatabaseSettings settings;
    settings.server = "127.0.0.1";
    settings.port = 5433;
    settings.login = "tessaro";
    settings.password = "s3cret";
    ASSERT_TRUE(settings.Save(path));
    struct stat info{};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // Only the owner may read or write the file, since it holds the password.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    CDatabaseSettings back;
    ASSERT_TRUE(back.Load(path));
    EXPECT_EQ(back.server, "127.0.0.1");
    EXPECT_EQ(back.port, 5433);
    EXPECT_EQ(back.login, "tessaro");
    EXPECT_EQ(back.password, "s3cret");
    ASSERT_TRUE(back.Load(folder.Path() / "missing.ini"));
    EXPECT_FALSE(back.UsesServer());
}
