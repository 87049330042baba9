/*
 * Runs the registry against real files in a temporary folder and checks both the returned codes
 * and the file left behind: its mode, inode, size and text. The fixture hands out new Registry
 * objects on one path, so what one writes another must find on disk. Some tests plant a file or
 * change permissions by hand to reach the refusals. Two change environment variables, which belong
 * to the whole process, and so must not run beside other threads that read them.
 */
#include "platform/Registry.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace platform::registry {
namespace {

namespace fs = std::filesystem;

// `temp` must stay declared before `folder`, whose initializer uses it. The folder "hive" is not
// created here, so the first write in a test also has to make it.
class RegistryTest : public ::testing::Test {
protected:
    testing_support::TempFolder temp{"registry"};
    const fs::path folder = temp.Path() / "hive";
    Registry Hive() const { return Registry(folder / "hive.reg"); }
};

TEST_F(RegistryTest, TypedValuesSurviveAReopen) {
    // The nul is appended as a char because inside the literal it would end the string at the
    // conversion from const char*.
    const std::string awkward = std::string("quote \" backslash \\ tab\tnewline\n nul") + '\0' + "end";
    // "Empty" and "NoBytes" both hold no bytes and differ only in type, and the entry without a
    // name is the key's default value.
    const struct {
        const char* name;
        Value value;
    } cases[] = {
        {"Text", Value::FromString("Vanto Scanner Class")},
        {"Awkward", Value::FromString(awkward)},
        {"Empty", Value::FromString("")},
        {"Count", Value::FromDword(0xDEADBEEF)},
        {"boolSTUB", Value::FromBinary({0, 0, 0, 0})},
        {"NoBytes", Value::FromBinary({})},
        {"", Value::FromString("default value")},
    };
    // Each round uses a new object, so every write has to read back and preserve the values
    // written before it.
    for (const auto& c : cases) ASSERT_EQ(Hive().SetValue("Software\\NORVIK\\Test", c.name, c.value), kSuccess);
    const Registry reopened = Hive();
    for (const auto& c : cases) {
        Value read;
        ASSERT_EQ(reopened.GetValue("Software\\NORVIK\\Test", c.name, read), kSuccess) << c.name;
        EXPECT_EQ(read, c.value) << c.name;
    }
    EXPECT_EQ(Value::FromDword(7).AsDword(), 7u);
}

TEST_F(RegistryTest, KeyAndValueNamesIgnoreCaseAndKeepTheirFirstSpelling) {
    Registry hive = Hive();
    ASSERT_EQ(hive.SetString("Software\\NORVIK\\VantorSTUB", "boolSTUB", "a"), kSuccess);
    // Folds to the same key and value as the line above, so it replaces the data but neither name.
    ASSERT_EQ(hive.SetString("software\\norvik\\vantorstub", "BOOLSTUB", "b"), kSuccess);
    Value value;
    // A third spelling, with a trailing backslash that the path splitter ignores.
    ASSERT_EQ(hive.GetValue("SOFTWARE\\Norvik\\VANTORSTUB\\", "boolstub", value), kSuccess);
    EXPECT_EQ(value.AsString(), "b");
    std::vector<std::string> names;
    ASSERT_EQ(hive.SubKeys("Software\\NORVIK", names), kSuccess);
    EXPECT_EQ(names, std::vector<std::string>{"VantorSTUB"});
    ASSERT_EQ(hive.ValueNames("Software\\NORVIK\\VantorSTUB", names), kSuccess);
    EXPECT_EQ(names, std::vector<std::string>{"boolSTUB"});
}

TEST_F(RegistryTest, KeysAreCreatedReportedAndDeletedWithTheirSubtree) {
    Registry hive = Hive();
    bool created = false;
    ASSERT_EQ(hive.CreateKey("CLSID\\{X}\\InprocServer32", &created), kSuccess);
    EXPECT_TRUE(created);
    // The key came into being as a parent in the call above, so this one succeeds without creating
    // anything.
    ASSERT_EQ(hive.CreateKey("clsid\\{x}", &created), kSuccess);
    EXPECT_FALSE(created);
    EXPECT_TRUE(hive.KeyExists("CLSID\\{X}\\InprocServer32"));
    ASSERT_EQ(hive.DeleteTree("CLSID\\{X}"), kSuccess);
    EXPECT_FALSE(hive.KeyExists("CLSID\\{X}"));
    EXPECT_TRUE(hive.KeyExists("CLSID"));
    EXPECT_EQ(hive.DeleteTree("CLSID\\{X}"), kNotFound);
    Value value;
    // CLSID itself still exists, so this kNotFound comes from the lookup of the value, not of the
    // key.
    EXPECT_EQ(hive.GetValue("CLSID", "missing", value), kNotFound);
    EXPECT_EQ(hive.DeleteValue("CLSID", "missing"), kNotFound);
    // The path is A, two backslashes, B: the name between them is empty.
    EXPECT_EQ(hive.CreateKey("A\\\\B"), kInvalidParameter);
    EXPECT_EQ(hive.SetString("A", "line\nbreak", "x"), kInvalidParameter);
}

TEST_F(RegistryTest, WritesReplaceTheFileWholeAndPrivately) {
    Registry hive = Hive();
    ASSERT_EQ(hive.SetDword("Key", "Value", 1), kSuccess);
    struct stat before {};
    ASSERT_EQ(::stat(hive.File().c_str(), &before), 0);
    EXPECT_EQ(before.st_mode & 0777, 0600u);
    ASSERT_EQ(hive.SetDword("Key", "Value", 2), kSuccess);
    struct stat after {};
    ASSERT_EQ(::stat(hive.File().c_str(), &after), 0);
    // The old file still exists while the new one is written, so the two cannot share an inode;
    // equal numbers would mean a rewrite in place.
    EXPECT_NE(before.st_ino, after.st_ino) << "a new file is renamed over the old one";
    // The lock file hive.reg.lock does stay in the folder, so the search is for the temporary name
    // alone.
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().string().find(".tmp."), std::string::npos) << entry.path();
}

TEST_F(RegistryTest, ADamagedHiveIsNeverOverwritten) {
    fs::create_directories(folder);
    { std::ofstream(folder / "hive.reg") << "not a hive\n"; }
    Registry hive = Hive();
    // The load inside Modify fails, which ends the call before anything is saved.
    EXPECT_EQ(hive.SetDword("Key", "Value", 1), kInvalidData);
    Value value;
    EXPECT_EQ(hive.GetValue("Key", "Value", value), kInvalidData);
    std::ifstream in(folder / "hive.reg");
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "not a hive");
}

// The names run from v0 to v39 without a repeat, so a single update lost between load and save
// would leave fewer than 40. Each thread has its own Registry, so only the file lock keeps them
// apart.
TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([this, t] {
            Registry hive = Hive();
            for (int i = 0; i < 10; ++i) hive.SetDword("Key", "v" + std::to_string(t * 10 + i), 1);
        });
    }
    for (auto& w : writers) w.join();
    std::vector<std::string> names;
    ASSERT_EQ(Hive().ValueNames("Key", names), kSuccess);
    EXPECT_EQ(names.size(), 40u);
}

TEST_F(RegistryTest, HiveFoldersFollowTheirEnvironmentVariables) {
    ::setenv(kCurrentUserFolderVariable, (folder / "user").c_str(), 1);
    ::setenv(kLocalMachineFolderVariable, (folder / "machine").c_str(), 1);
    EXPECT_EQ(HiveFile(Hive::CurrentUser).parent_path(), folder / "user");
    EXPECT_EQ(HiveFile(Hive::LocalMachine).parent_path(), folder / "machine");
    // The folder "machine" does not exist yet; the write makes it.
    ASSERT_EQ(Registry::Open(Hive::LocalMachine).SetString("SOFTWARE\\Norvik", "x", "y"), kSuccess);
    EXPECT_TRUE(fs::exists(folder / "machine"));
    // The user hive has no file, which reads as an empty hive, and the key written to the other
    // hive must not show up in it.
    EXPECT_FALSE(Registry::Open(Hive::CurrentUser).KeyExists("SOFTWARE\\Norvik"));
    ::unsetenv(kLocalMachineFolderVariable);
    // Only the path is computed here; nothing is written to the system folder.
    EXPECT_EQ(HiveFile(Hive::LocalMachine).parent_path(), "/etc/norvik");
    ::unsetenv(kCurrentUserFolderVariable);
}

// Without the variables, HOME and XDG_CONFIG_HOME, the user hive lived in a
// fixed folder of the shared temporary directory, whoever owned it.
TEST_F(RegistryTest, TheUserHiveNeverFallsBackToASharedFolder) {
    const char* saved[] = {std::getenv(kCurrentUserFolderVariable), std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")};
    const std::string home = saved[2] ? saved[2] : "";
    ::unsetenv(kCurrentUserFolderVariable);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
    // The path is taken while all three variables are unset, and the checks wait until HOME is
    // back.
    const fs::path file = HiveFile(Hive::CurrentUser);
    if (!home.empty()) ::setenv("HOME", home.c_str(), 1);
    if (saved[0]) ::setenv(kCurrentUserFolderVariable, saved[0], 1);
    // rfind with position 0 can match only at the start, so a result of 0 would mean the path
    // begins with that folder.
    EXPECT_NE(file.string().rfind(fs::temp_directory_path().string(), 0), 0u) << file;
    EXPECT_NE(file.string().rfind("/tmp", 0), 0u) << file;
    // Empty is a valid answer for an account without a home folder; a relative path would depend
    // on the working directory.
    EXPECT_TRUE(file.empty() || file.is_absolute()) << file;
}

// A hive names the libraries a program loads: one that another user could
// have written is neither read nor written.
TEST_F(RegistryTest, AHiveOthersCouldHaveWrittenIsRefused) {
    Registry hive = Hive();
    ASSERT_EQ(hive.SetString("Key", "Value", "mine"), kSuccess);
    Value value;
    struct Case {
        const char* what;
        fs::path path;
        fs::perms mode;
    };
    const Case cases[] = {
        {"group-writable file", hive.File(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write},
        {"world-writable file", hive.File(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_write},
        {"world-writable folder", folder, fs::perms::owner_all | fs::perms::others_all},
    };
    // Each case spoils one thing and then restores it, so a refusal can come from that permission
    // alone.
    for (const Case& c : cases) {
        const fs::perms before = fs::status(c.path).permissions();
        fs::permissions(c.path, c.mode);
        EXPECT_EQ(hive.GetValue("Key", "Value", value), kAccessDenied) << c.what;
        EXPECT_EQ(hive.SetString("Key", "Value", "planted"), kAccessDenied) << c.what;
        fs::permissions(c.path, before);
    }
    // Still finding "mine" shows that none of the refused writes reached the file.
    ASSERT_EQ(hive.GetValue("Key", "Value", value), kSuccess);
    EXPECT_EQ(value.AsString(), "mine");

    const fs::path link = folder / "link.reg";
    fs::create_symlink(hive.File(), link);
    // The target is a hive that was just read with success, so the refusal is due to the link
    // itself.
    EXPECT_EQ(Registry(link).GetValue("Key", "Value", value), kAccessDenied) << "a link is no hive";
    if (::geteuid() == 0) {  // only root can hand a file to another user
        ASSERT_EQ(::chown(hive.File().c_str(), 65534, 65534), 0);
        EXPECT_EQ(hive.GetValue("Key", "Value", value), kAccessDenied) << "another user's file";
    }
}

// A million keys deep overflowed the stack on read; twenty thousand were
// rewritten as 400 MB. Paths are held to the depth and lengths Windows keeps.
TEST_F(RegistryTest, KeyPathsAreHeldToTheirDepthAndLength) {
    Registry hive = Hive();
    std::string deep = "K";
    // The count starts at 1 because "K" is already one name: the result has 512, the deepest path
    // allowed, and one more \K makes 513.
    for (int i = 1; i < 512; ++i) deep += "\\K";
    EXPECT_EQ(hive.SetDword(deep, "v", 1), kSuccess);
    EXPECT_EQ(hive.SetDword(deep + "\\K", "v", 1), kInvalidParameter);
    // One character more than the 255 a name may have.
    EXPECT_EQ(hive.SetDword(std::string(256, 'n'), "v", 1), kInvalidParameter);
    EXPECT_EQ(hive.SetDword(deep, "w", 2), kSuccess) << "the deepest key is read back and rewritten";
    // Each key is written with its full path, 2n - 1 characters at depth n, so the paths of 512
    // levels add up to 512 * 512 = 262144 characters, well under the bound.
    EXPECT_LT(fs::file_size(hive.File()), 2u * 1024 * 1024);

    // Written straight to the file, this path bypasses the check in SetValue, so the parser has to
    // refuse it.
    std::string planted = "NORVIK REGISTRY 1\n[";
    for (int i = 0; i < 1000000; ++i) planted += i ? "\\A" : "A";
    planted += "]\n";
    { std::ofstream(folder / "deep.reg", std::ios::binary) << planted; }
    // Under a umask such as 002 the file would be group-writable and refused before its text was
    // parsed.
    fs::permissions(folder / "deep.reg", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Registry(folder / "deep.reg").KeyExists("A"), false);
    Value value;
    // KeyExists answers false for a missing key too; this code shows that the hive counts as
    // damaged.
    EXPECT_EQ(Registry(folder / "deep.reg").GetValue("A", "x", value), kInvalidData);
}

}  // namespace
}  // namespace platform::registry
