/*
 * Checks the program's start and end, in process through CTessaroStartup and once as real child
 * processes. The fixture keeps data, runtime and program folders under its temporary folder and
 * answers questions from a prompt queue, which has to be filled before the step that asks. After
 * InitInstance the tests judge a start by what it left behind: settings, files, window and log, or
 * for a failed start the exit code and the questions asked.
 */
#include "AppTestSupport.h"

#include "acq/app/CTessaroStartup.h"
#include "acq/app/CLoginFlow.h"
#include "acq/app/CTessaroView.h"

#include "ado/CADOEnvironment.h"
#include "acq/appcore/AppLog.h"
#include "acq/appcore/CSystemConfiguration.h"
#include "datasource/CDataSource.h"
#include "platform/Folders.h"
#include "platform/Prompt.h"
#include "Station.h"
#include "testing/BuildPaths.h"

#include <QDialog>
#include <QProcess>

#include <filesystem>

namespace app {
namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;

class StartupTest : public test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        fs::create_directories(folder / "bin");
        // Never the account's real data folder.
        Machine().SetString(appcore::kTessaroKey, "DataFolder", (folder / "data").string());
    }
    // The options hold a pointer to the fixture's prompt, so a startup made from them must not
    // outlive the test.
    StartupOptions Options() {
        StartupOptions options;
        options.runtimeFolder = QString::fromStdString((folder / "runtime").string());
        options.appFolder = folder / "bin";
        options.prompt = &prompt;
        return options;
    }
    platform::AnsweringPrompt prompt;
};

// What the program writes goes to its data folder, private, never beside
// the program.
TEST_F(StartupTest, AFirstStartCreatesAndRecordsTheDatabaseAndShowsTheEmptyMainWindow) {
    reg::Registry machine = Machine();
    // Replaces the folder set in SetUp by one two levels deep, neither of which exists yet, so the
    // start has to create "station" as well as "data", and both are checked for owner-only access
    // below.
    ASSERT_EQ(machine.SetString(appcore::kTessaroKey, "DataFolder", (folder / "station/data").string()), reg::kSuccess);
    CTessaroStartup startup({"Tessaro", "/nologo"}, Options());
    ASSERT_TRUE(startup.InitInstance()) << LogText();
    datasource::CDataSource source;
    ASSERT_EQ(source.Load(Machine()), reg::kSuccess);
    const fs::path data = folder / "station/data";
    EXPECT_EQ(source.file, data / "TessaroDB.sqlite");
    EXPECT_TRUE(fs::is_regular_file(source.file));
    constexpr auto kPrivateFile = fs::perms::owner_read | fs::perms::owner_write;
    EXPECT_EQ(fs::status(source.file).permissions() & fs::perms::all, kPrivateFile);
    for (const fs::path& made : {folder / "station", data, data / "TZ Storage", data / "Spooler"}) {
        EXPECT_TRUE(fs::is_directory(made)) << made;
        EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all) << made;
    }
    EXPECT_EQ(startup.App().Config().backupFolder, (data / "Backup").string() + "/");
    EXPECT_TRUE(fs::is_empty(folder / "bin"));  // nothing beside the program
    EXPECT_EQ(startup.Splash(), nullptr);  // "nologo"

    CMainFrame* frame = startup.Frame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Fenwright Zezurir - Tessaro"));
    screenshots::Save(*frame, "MainFrame-empty", {1024, 700});

    const std::string log = LogText();
    // The leading ")  " and the closing newline pin the run of dashes on both sides, so a banner
    // one dash longer or shorter is not found.
    EXPECT_NE(log.find(")  " + std::string(kBannerLength, '-') + "\n"), std::string::npos);
    EXPECT_NE(log.find("Tessaro application started (App:" + CTessaroStartup::ApplicationVersion() + ",  Com:1.0.0)"),
              std::string::npos);
    // The data layer writes into the same log, with the program's switch.
    ado::WriteLog("\tPatient ID P1 has been deleted", true);
    EXPECT_NE(LogText().find(")  \tPatient ID P1 has been deleted\n"), std::string::npos) << LogText();
    EXPECT_EQ(ado::LoggingOn(), appcore::AppLogger().Enabled());
    startup.ExitInstance(0);
    EXPECT_NE(LogText().find("Tessaro application ended"), std::string::npos);
}

// A logout while a plate is being scanned waits for the plate as a quit
// does: asked, then done once the scan has ended.
TEST_F(StartupTest, ALogoutWhileAPlateIsScannedWaitsForIt) {
    CTessaroStartup startup({"Tessaro", "/nologo"}, Options());
    ASSERT_TRUE(startup.InitInstance()) << LogText();
    startup.App().SetSession(true, true, 1, "anna");
    startup.View()->SetScanning(true);
    // Logout asks its question within the call, so the answer must already be queued. Yes only
    // agrees to the delayed logout, which is why the session is still logged in right after it.
    prompt.Queue(platform::PromptAnswer::Yes);
    startup.LoginFlow()->Logout();
    EXPECT_TRUE(startup.App().IsLoggedIn());
    ASSERT_FALSE(prompt.Asked().empty());
    EXPECT_EQ(prompt.Asked().back().text,
              "A plate is being scanned. Log out once its image and the study are stored?");
    // The login that follows the logout opens; nobody logs in here.
    bool loginShown = false;
    // Set up before the scan ends, because the login dialog is modal and would hold the event loop
    // until something closes it. Rejecting it lets the wait below return.
    screenshots::WhenModal<QDialog>([&](QDialog* dialog) {
        loginShown = true;
        dialog->reject();
    });
    startup.View()->ResumeAcquire(false);  // the scan ended (here: it failed)
    ASSERT_TRUE(test::PumpUntil([&] { return loginShown; }, std::chrono::seconds(10)));
    EXPECT_FALSE(startup.App().IsLoggedIn());
    startup.ExitInstance(0);
}

TEST_F(StartupTest, AConfiguredDatabaseFileThatWentMissingIsNotReplaced) {
    datasource::CDataSource source;
    // The "gone" folder is never created. Saving the source makes this a configured database,
    // unlike the first start above, where nothing was recorded and a new file was made.
    source.file = folder / "gone" / "TessaroDB.sqlite";
    reg::Registry machine = Machine();
    source.Save(machine, folder.Path());
    CTessaroStartup startup({"Tessaro", "/nologo"}, Options());
    EXPECT_FALSE(startup.InitInstance());
    EXPECT_EQ(startup.ExitCode(), 1);
    // Exactly one question: a second would mean that the start went on after reporting the missing
    // file.
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_NE(prompt.Asked()[0].text.find("is missing"), std::string::npos);
    EXPECT_FALSE(fs::exists(source.file));
    EXPECT_EQ(startup.Frame(), nullptr);
}

TEST_F(StartupTest, AnUnreachableServerIsAskedAboutAndAbortEndsTheStartUp) {
    datasource::CDataSource source;
    source.server = "127.0.0.1";
    // Nothing normally listens on port 1 of the loopback address, so the connection is refused at
    // once and the test needs neither a network nor a long timeout.
    source.port = 1;
    source.login = "tessaro";
    source.password = "secret";
    reg::Registry machine = Machine();
    source.Save(machine, folder.Path());
    prompt.Queue(platform::PromptAnswer::Abort);
    CTessaroStartup startup({"Tessaro", "/nologo"}, Options());
    EXPECT_FALSE(startup.InitInstance());
    EXPECT_EQ(startup.ExitCode(), 1);
    // at(0) throws when nothing was asked, so the test fails there instead of reading past an
    // empty list.
    EXPECT_EQ(prompt.Asked().at(0).buttons, platform::PromptButtons::RetryAbort);
    EXPECT_NE(LogText().find("Failed to open Tessaro Database"), std::string::npos);
    // The password saved above must not show up in the log, not even through the text of the
    // connection error.
    EXPECT_EQ(LogText().find("secret"), std::string::npos);
}

// The program itself, started twice.
TEST_F(StartupTest, TheProgramRunsOnceASecondStartEndsWithoutAWindow) {
    // The program runs from a copy because the station's exam file is written beside it and the
    // end of the test lists everything in this folder.
    const fs::path bin = folder / "bin";
    fs::copy_file(testing_support::ProgramPath("Tessaro"), bin / "Tessaro");
    // The child processes share no objects with the test; these variables are how they find its
    // folders. Through the machine folder they also see the DataFolder written in SetUp, which is
    // why the database is expected under "data" at the end.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString((folder / "runtime").string()));
    environment.insert(reg::kLocalMachineFolderVariable, QString::fromStdString((folder / "machine").string()));
    environment.insert(reg::kCurrentUserFolderVariable, QString::fromStdString((folder / "user").string()));
    environment.insert(platform::kLogFolderVariable, QString::fromStdString((folder / "logs").string()));
    fs::create_directories(folder / "runtime");
    // The XDG rules want a runtime folder that only its owner can enter, while create_directories
    // alone leaves the mode to the umask.
    fs::permissions(folder / "runtime", fs::perms::owner_all);
    const QString program = QString::fromStdString((bin / "Tessaro").string());
    ASSERT_TRUE(test::InstallStation(bin));

    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(program, {QStringLiteral("/nologo")});
    ASSERT_TRUE(first.waitForStarted());
    const fs::path log = folder / "logs" / "Tessaro.log";  // where the program's log goes, not beside it
    // waitForStarted only tells that the process exists. Were the second launched before the first
    // has logged its start, the second could win the claim and be the one that stays.
    ASSERT_TRUE(test::PumpUntil([&] { return test::ReadText(log).find("application started") != std::string::npos; },
                                std::chrono::seconds(30)))
        << test::ReadText(log) << first.readAllStandardError().toStdString();

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(program, {QStringLiteral("/nologo")});
    // Blocking is fine here: the first instance answers from its own process and needs no events
    // pumped by the test.
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();  // SIGTERM: closes without the quit question
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitCode(), 0);
    const std::string text = test::ReadText(log);
    // Both processes log to the same file, so a single start line shows that the second ended
    // before it got that far. Searching on from at + 1 steps past each hit, and npos ends the
    // loop.
    std::size_t starts = 0;
    for (std::size_t at = text.find("application started"); at != std::string::npos;
         at = text.find("application started", at + 1))
        ++starts;
    EXPECT_EQ(starts, 1u);
    EXPECT_NE(text.find(std::string(kBannerLength, '-')), std::string::npos);
    EXPECT_NE(text.find("Tessaro application ended"), std::string::npos);
    EXPECT_EQ(fs::status(log).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(fs::is_regular_file(folder / "data" / "TessaroDB.sqlite"));
    // Only the copied program and the exam file from InstallStation may be here; a log or database
    // written beside the program fails the test.
    for (const auto& entry : fs::directory_iterator(bin))
        EXPECT_TRUE(entry.path().filename() == "Tessaro" || entry.path().filename() == "Tessaro.exm") << entry.path();
}

}  // namespace
}  // namespace app
