/*
 * Checks how the controller reads and writes its settings, access codes, usage connection, texts
 * and date order, and how its message queue hands events to the thread that owns it. The tests
 * that need files or a registry share one fixture, which points both registry hives into a
 * temporary folder. Such a test writes an ini file, a language file or a registry value there and
 * then calls the function that reads it, so a read before the first write shows the default. The
 * date-picture and message-queue tests stand alone.
 */
#include "CControllerSettings.h"
#include "CMesgWindow.h"
#include "CStringTable.h"
#include "ControllerLog.h"
#include "DateFormat.h"
#include "UsageDatabase.h"

#include "datasource/CDataSource.h"

#include "secrets/StationSecrets.h"
#include "platform/Registry.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <poll.h>

#include <cstdlib>
#include <fstream>
#include <thread>

namespace ksctrl {
namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;

// GoogleTest builds a new fixture object for each test, so an ini file or registry value written
// by one test is not there for the next. Strings and Dates are aliases of this class: they only
// give their tests a suite name of their own.
class Settings : public ::testing::Test {
protected:
    // Runs before the test body, so the variables are in place before a test opens a hive. The
    // last argument 1 makes setenv overwrite, which is needed because the previous test's folders
    // are still in the environment.
    void SetUp() override {
        ::setenv(reg::kCurrentUserFolderVariable, (folder / "user").c_str(), 1);
        ::setenv(reg::kLocalMachineFolderVariable, (folder / "machine").c_str(), 1);
    }
    // The temporary stream truncates an earlier file and closes at the end of the statement, so
    // the text is on disk before the next read.
    void WriteIni(const std::string& text) { std::ofstream(folder / kIniFileName) << text; }
    testing_support::TempFolder folder{"ksctrl-settings"};
};

TEST_F(Settings, BlankPaddedKeysReadAsTheirKey) {
    // Blanks stand before the key, after it, and on either side of the value, and autopark is in
    // lower case: " EraseTime = 45 " must still read as 45.
    WriteIni("[Settings]\nWriteImageToFile=1\n[K-Series]\n EraseTime = 45 \nautopark=1\nBypassQuillon =1\n"
             "ShowPMTCalibMenu= 1\nForcePMTCalibSerialNum=12345\n");
    const ControllerSettings s = ReadSettings(ControllerPaths::In(folder.Path()));
    EXPECT_EQ(s.eraseTime, 45);
    EXPECT_EQ(s.writeImageToFile, 1);
    EXPECT_EQ(s.autoPark, 1);
    EXPECT_EQ(s.bypassQuillon, 1);
    EXPECT_EQ(s.showPmtCalibMenu, 1);
    EXPECT_EQ(s.forcePmtCalibSerialNum, 12345);
}

TEST_F(Settings, MissingFileGivesTheDefaults) {
    const ControllerSettings s = ReadSettings(ControllerPaths::In(folder.Path()));
    EXPECT_EQ(s.writeImageToFile, 0);
    EXPECT_EQ(s.eraseTime, 120);
    EXPECT_EQ(s.autoPark, 0);
    EXPECT_EQ(s.showPmtCalibMenu, 0);
    EXPECT_EQ(s.bypassQuillon, 0);
    EXPECT_EQ(s.forcePmtCalibSerialNum, 0);
    EXPECT_EQ(s.enhancementThreads, kDefaultEnhancementThreads);
}

TEST_F(Settings, EnhancementThreadsTakeTheDefaultBelowOne) {
    // 1 is the smallest count taken as given. 0 and -3 fall back to the default, and 15 passes
    // through uncut.
    for (const auto& [text, threads] : std::vector<std::pair<std::string, int>>{
             {"4", 4}, {"1", 1}, {"15", 15}, {"0", kDefaultEnhancementThreads}, {"-3", kDefaultEnhancementThreads}}) {
        WriteIni("[Settings]\nEnhancementThreads=" + text + "\n");
        EXPECT_EQ(ReadSettings(ControllerPaths::In(folder.Path())).enhancementThreads, threads) << text;
    }
}

// The working folders never land in the program's folder: they go to the
// data folder, a setting, else the machine's or the user's data folder.
TEST_F(Settings, WorkingFoldersGoToTheDataFolder) {
    const ControllerPaths paths = ControllerPaths::In(folder / "program", folder / "data");
    EXPECT_EQ(paths.iniFile, folder / "program" / kIniFileName);
    EXPECT_EQ(paths.rawDataFolder, folder / "data/Raw Data");
    EXPECT_EQ(paths.calibrationFolder, folder / "data/Calibration History");
    CreateWorkingFolders(paths);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "data/Calibration History"));
    // The program folder was never made, so its absence shows that creating the working folders
    // touched only the data side.
    EXPECT_FALSE(std::filesystem::exists(folder / "program"));

    // Root gets a machine-wide folder, any other user one below HOME. An unset HOME becomes an
    // empty text, because a path must not be built from a null pointer.
    const fs::path expected = ::geteuid() == 0 ? fs::path("/var/lib/norvik/KSController")
                                               : fs::path(std::getenv("HOME") ? std::getenv("HOME") : "") /
                                                     ".local/share/norvik/KSController";
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // With XDG_DATA_HOME set, an ordinary user's folder may lie elsewhere, so the comparison is
    // left out then.
    if (::geteuid() == 0 || !xdg) {
        EXPECT_EQ(DefaultDataFolder(), expected);
    }
    auto machine = reg::Registry::Open(reg::Hive::LocalMachine);
    ASSERT_EQ(machine.SetString(secrets::kControllerKey, kDataFolderValue, (folder / "station").string()), reg::kSuccess);
    // The registry setting wins over both defaults, for root and for ordinary users.
    EXPECT_EQ(DefaultDataFolder(), folder / "station");
}

TEST_F(Settings, WrittenValuesAreReadBackThroughTheBlankPaddedKeys) {
    const ControllerPaths paths = ControllerPaths::In(folder.Path());
    // No ini file exists yet, so the first write has to create it. The second must keep the first
    // one's value, since both are read back together.
    ASSERT_TRUE(WriteAutoPark(paths, true));
    ASSERT_TRUE(WriteEraseTime(paths, "300"));
    const ControllerSettings s = ReadSettings(paths);
    EXPECT_EQ(s.autoPark, 1);
    EXPECT_EQ(s.eraseTime, 300);
}

// Only the limited I/O password the reader expects keeps a value without a
// setting; both access codes once had built-in values.
TEST_F(Settings, SecretsComeFromTheRegistryAndOnlyTheReadersPasswordHasADefault) {
    ControllerSecrets s = ReadSecrets();
    EXPECT_EQ(s.fullAccessCode, "");
    EXPECT_EQ(s.limitedAccessCode, "");
    EXPECT_EQ(s.deviceLimitedPassword, "Vesmit");
    auto machine = reg::Registry::Open(reg::Hive::LocalMachine);
    machine.SetString(secrets::kControllerKey, secrets::kFullAccessCodeValue, "A");
    machine.SetString(secrets::kControllerKey, secrets::kLimitedAccessCodeValue, "B");
    machine.SetString(secrets::kDeviceKey, secrets::kLimitedIoPasswordValue, "D");
    s = ReadSecrets();
    // Joining the three values checks their places as well: with the two access codes swapped the
    // result would be "BAD".
    EXPECT_EQ(s.fullAccessCode + s.limitedAccessCode + s.deviceLimitedPassword, "ABD");
}

TEST_F(Settings, UsageRecordsFollowTheSharedDataSource) {
    EXPECT_EQ(UsageConnectionString(), "");  // none configured: records off
    auto machine = reg::Registry::Open(reg::Hive::LocalMachine);
    datasource::CDataSource source;
    source.file = folder.Path() / "missing.sqlite";
    source.Save(machine, folder.Path());
    EXPECT_EQ(UsageConnectionString(), "");  // the application has not created it yet
    source.server = std::string(80, 's');
    source.Save(machine, folder.Path());
    // The server name is cut to 63 characters: the semicolon right after the 63rd would not be
    // found if more of the 80 were kept. The missing file is still set in the source, so a server
    // gives a connection text regardless of it.
    EXPECT_NE(UsageConnectionString().find("Server=" + std::string(63, 's') + ";"), std::string::npos);
}

// ---- strings ----

using Strings = Settings;

TEST_F(Strings, BuiltInTextsAndUnknownIds) {
    CStringTable table;
    table.Load(folder.Path(), "ENG");  // no file: built-in texts
    EXPECT_EQ(table.Get(303), "Ready");
    EXPECT_EQ(table.Get(352), "Carousel type %d  is not supported.");
    EXPECT_EQ(table.Get(354), "Connect  Reader return error = %ld\n");
    EXPECT_EQ(table.Get(99999), "");
    EXPECT_EQ(table.Get(318), "") << "the maintenance password is a setting, not a string";
}

TEST_F(Strings, LanguageFileReplacesTheTextsAndFallsBackForBadCodesAndFiles) {
    // The doubled backslash puts a backslash and an n into the file, which loading must turn into
    // a real line break. Entry 352 keeps the %d of its built-in text and is accepted, while 302
    // has %s where the caller passes a number, which printf would read as a pointer.
    std::ofstream(CStringTable::ResourceFile(folder.Path(), "DEU"))
        << "# German\n303=Bereit\n352=Karussell %d wird nicht unterstützt.\n302=Fehler %s\n318=secret\n"
           "371=Zeile 1\\nZeile 2\n";
    CStringTable table;
    EXPECT_TRUE(table.Load(folder.Path(), "DEU"));
    EXPECT_EQ(table.Get(303), "Bereit");
    EXPECT_EQ(table.Get(352), "Karussell %d wird nicht unterstützt.");
    EXPECT_EQ(table.Get(302), "Reader error number = %d") << "other arguments: built-in text";
    EXPECT_EQ(table.Get(318), "") << "a language file never carries a password";
    EXPECT_EQ(table.Get(371), "Zeile 1\nZeile 2");
    // A code without a file, a path, a short code, one with a digit and an empty one. German is
    // loaded at this point, so "Ready" instead of "Bereit" shows that a failed load also drops the
    // earlier texts.
    for (const char* code : {"XYZ", "../x", "DE", "D1U", ""}) {
        EXPECT_FALSE(table.Load(folder.Path(), code)) << code;
        EXPECT_EQ(table.Get(303), "Ready") << code;
    }
}

// Loading again from the same folder (a new module folder given, a second
// controller) logs a missing language file once, not at every load.
TEST_F(Strings, AMissingLanguageFileIsLoggedOnce) {
    auto count = [] {
        std::ifstream log(Logger().LogPath());
        int n = 0;
        for (std::string line; std::getline(log, line);) n += line.find("Failed to load KSControllerRes_QQZ") != std::string::npos;
        return n;
    };
    // The log may already hold such lines from an earlier run, so only the increase is checked. A
    // log that does not exist yet counts as 0.
    const int before = count();
    CStringTable table;
    EXPECT_FALSE(table.Load(folder.Path(), "QQZ"));
    EXPECT_FALSE(table.Load(folder.Path(), "QQZ"));
    EXPECT_EQ(count(), before + 1);
    EXPECT_EQ(table.Get(303), "Ready");
}

TEST_F(Strings, LanguageCodeComesFromTheRegistry) {
    std::ofstream(CStringTable::ResourceFile(folder.Path(), "FRA")) << "303=Prêt\n";
    CStringTable table;
    // The French file is already there, so this failure shows that the language code, not the
    // files present, decides what is loaded.
    EXPECT_FALSE(table.Load(folder.Path())) << "ENG without a file";
    reg::Registry::Open(reg::Hive::LocalMachine).SetString("SOFTWARE\\Norvik\\Tessaro", "LanguageCode", "FRA");
    EXPECT_TRUE(table.Load(folder.Path()));
    EXPECT_EQ(table.Get(303), "Prêt");
}

TEST_F(Strings, TextsAreCutToWholeCharactersWithin259Bytes) {
    // In UTF-8 the é takes two bytes, so the text has 258 + 2 = 260. A plain cut at 259 would
    // leave half a character, so the whole é has to go.
    std::ofstream(CStringTable::ResourceFile(folder.Path(), "LNG")) << "303=" << std::string(258, 'a') << "é\n";
    CStringTable table;
    ASSERT_TRUE(table.Load(folder.Path(), "LNG"));
    EXPECT_EQ(table.Get(303), std::string(258, 'a'));
}

// ---- dates ----

using Dates = Settings;

TEST(DateOrder, PicturesMapToTheirOrder) {
    // Only the listed separators count: "dd.MM.yyyy" starts with the day yet is kOtherOrder, as is
    // an empty picture.
    const std::pair<const char*, DateOrder> cases[] = {
        {"M/d/yyyy", kMonthFirst}, {"M/d/yy", kMonthFirst},  {"MM/dd/yy", kMonthFirst}, {"yy/MM/dd", kYearFirst},
        {"yyyy-MM-dd", kYearFirst}, {"dd-MMM-yy", kDayFirst}, {"dd.MM.yyyy", kOtherOrder}, {"", kOtherOrder},
    };
    for (const auto& [picture, order] : cases) EXPECT_EQ(DateOrderOf(picture), order) << picture;
    EXPECT_EQ(PictureOfLocaleFormat("%m/%d/%y"), "MM/dd/yy");
    EXPECT_EQ(PictureOfLocaleFormat("%Y-%m-%d"), "yyyy-MM-dd");
    EXPECT_EQ(PictureOfLocaleFormat("%d.%m.%Y"), "dd.MM.yyyy");
}

TEST_F(Dates, RegistryPictureDecidesTheOrderOfFormattedDates) {
    auto user = reg::Registry::Open(reg::Hive::CurrentUser);
    const char* kFormat = "%d/%d/%d %02d:%02d:%02d";
    // Day 25 cannot be taken for a month, so each order gives a distinct text. The picture decides
    // the order alone: "dd-MMM-yy" still prints month 3 as a number and the year with four digits.
    const std::pair<const char*, const char*> cases[] = {
        {"M/d/yyyy", "3/25/2024 10:11:12"},
        {"dd-MMM-yy", "25/3/2024 10:11:12"},
        {"yyyy-MM-dd", "2024/3/25 10:11:12"},
        {"dd.MM.yyyy", "2024/3/25 10:11:12"},  // day first with points: any other order, year first
    };
    for (const auto& [picture, expected] : cases) {
        user.SetString("Control Panel\\International", "sShortDate", picture);
        EXPECT_EQ(FormatLocalDateTime(kFormat, 3, 25, 2024, 10, 11, 12), expected) << picture;
    }
    user.DeleteValue("Control Panel\\International", "sShortDate");
    EXPECT_EQ(GetDateFormatOrder(), kOtherOrder) << "a missing value counts as any other picture";
}

// ---- the message queue ----

TEST(MessageWindow, PostedFromAnyThreadDispatchedOnlyOnItsOwn) {
    std::vector<std::pair<int, std::thread::id>> handled;
    // The window belongs to the thread that constructs it, here the test's. The handler writes to
    // the vector by reference, so the vector is declared first and outlives the window.
    CMesgWindow window([&](const QueuedEvent& e) { handled.emplace_back(e.kind, std::this_thread::get_id()); });
    // Joining at once means all three posts are done before the descriptor is polled. Pumping from
    // this thread must return 0 and leave the messages queued for the owner.
    std::thread([&] {
        for (EventKind kind : {kEventScan, kEventNotify, kEventErase}) window.Post({kind, 1, 50, "t"});
        EXPECT_EQ(window.Pump(std::chrono::nanoseconds(0)), 0) << "not the queue's thread";
    }).join();
    pollfd wake{window.WakeDescriptor(), POLLIN, 0};
    EXPECT_EQ(poll(&wake, 1, 0), 1) << "readable while messages wait";
    EXPECT_EQ(window.Pump(std::chrono::nanoseconds(0)), 3);
    ASSERT_EQ(handled.size(), 3u);
    EXPECT_EQ(handled[0].first, kEventScan);
    EXPECT_EQ(handled[2].first, kEventErase);
    for (const auto& h : handled) EXPECT_EQ(h.second, std::this_thread::get_id());
    // Once the queue is empty the descriptor must stop being readable, or a poll loop waiting on
    // it would wake again and again.
    EXPECT_EQ(poll(&wake, 1, 0), 0) << "drained";
}

}  // namespace
}  // namespace ksctrl
