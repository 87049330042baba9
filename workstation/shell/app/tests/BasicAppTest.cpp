#include "AppTestSupport.h"

#include "ws/dicomnet/Socket.h"
#include "ws/records/DICOMRecord.h"
#include "ws/app/BasicApp.h"
#include "ws/image/Image.h"
#include "ws/image/ImageHost.h"
#include "ws/infotext/ImageInfoText.h"
#include "ws/series/SeriesHost.h"
#include "ws/study/Study.h"

#include "dicom_peers/PeerProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace ws::test {
namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class BasicAppTest : public ::testing::Test {
protected:
    BasicAppTest() : hives(folder) {
        fs::create_directories(folder / "program");
        programPath = (folder / "program" / "Kestrum").string();
        system.defaultData = (folder / "data-default").string();
        system.userData = (folder / "data-user").string();
    }

    std::unique_ptr<BasicApp> Start(bool expectStart = true) {
        auto app = std::make_unique<BasicApp>(&system);
        app->SetLogSink([this](const std::string& line) { logged.push_back(line); });
        EXPECT_EQ(app->Initialize({programPath}), expectStart);
        return app;
    }

    TempFolder folder{"basicapp"};
    PrivateHives hives;
    TestSystem system;
    std::string programPath;
    std::vector<std::string> logged;
};

// Which root the registry gives: the machine's value wins, a value only the
// user has is used, and without either the default is made and remembered.
TEST_F(BasicAppTest, RootFolderFromTheRegistry) {
    struct Case {
        const char* name;
        bool machine, user;
        const char* expected;  // under the test folder
    } cases[] = {
        {"user only", false, true, "user-root"},
        {"both", true, true, "machine-root"},
        {"machine only", true, false, "machine-root"},
        {"neither", false, false, "data-default"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateHives::User().DeleteTree(kKestrumKey);
        PrivateHives::Machine().DeleteTree(kKestrumKey);
        if (c.machine) PrivateHives::Machine().SetString(kKestrumKey, kRootFolderValue, (folder / "machine-root").string());
        if (c.user) PrivateHives::User().SetString(kKestrumKey, kRootFolderValue, (folder / "user-root").string());
        auto app = Start();
        EXPECT_EQ(app->RootFolder(), (folder / c.expected).string());
        EXPECT_EQ(app->TempFolder(), (folder / c.expected / "temp").string());
        EXPECT_EQ(app->DataFolder(), (folder / c.expected / "data").string());
        std::string remembered;
        EXPECT_TRUE(app->ExchangeRootFolder(remembered, true));
        EXPECT_EQ(remembered, (folder / (c.machine ? "machine-root" : c.user ? "user-root" : "data-default")).string());
    }
}

// A value too long for the root (260 bytes with its terminator) or not a
// string is not taken.
TEST_F(BasicAppTest, UnfitRegistryValueGivesTheDefault) {
    PrivateHives::Machine().SetString(kKestrumKey, kRootFolderValue, "/" + std::string(259, 'x'));
    PrivateHives::User().SetDword(kKestrumKey, kRootFolderValue, 7);
    auto app = Start();
    EXPECT_EQ(app->RootFolder(), system.defaultData);
}

// From removable media the registry is neither read nor written and the
// folders go beside the program; a medium that cannot be written (a disc)
// falls back to the per-user data folder.
TEST_F(BasicAppTest, RemovableDriveKeepsItsFoldersBesideTheProgram) {
    system.drive = kDriveRemovable;
    PrivateHives::User().SetString(kKestrumKey, kRootFolderValue, (folder / "user-root").string());
    const std::string hiveBefore = ReadAll(PrivateHives::User().File());
    auto app = Start();
    EXPECT_EQ(app->ProgramDriveType(), kDriveRemovable);
    EXPECT_EQ(app->RootFolder(), (folder / "program" / "Applic").string());
    EXPECT_EQ(ReadAll(PrivateHives::User().File()), hiveBefore);
    EXPECT_FALSE(fs::exists(PrivateHives::Machine().File()));
    std::string value = "untouched";
    EXPECT_TRUE(app->ExchangeRootFolder(value, true));
    EXPECT_EQ(value, "untouched");

    app.reset();
    fs::remove_all(folder / "program" / "Applic");
    std::ofstream(folder / "program" / "Applic") << "a file where the folder would go";
    app = Start();
    EXPECT_EQ(app->RootFolder(), system.userData);
}

// A root that cannot be made (from the registry, then the default) ends in
// the per-user data folder; when that fails too the start stops with a
// message instead of going on with files landing at "/".
TEST_F(BasicAppTest, UnmakeableFoldersFallBackThenStop) {
    std::ofstream(folder / "plain-file") << "x";
    PrivateHives::User().SetString(kKestrumKey, kRootFolderValue, (folder / "plain-file" / "root").string());
    system.defaultData = (folder / "plain-file" / "default").string();
    {
        auto app = Start();
        EXPECT_EQ(app->RootFolder(), system.userData);
        EXPECT_EQ(app->DataFolder(), system.userData + "/data");
    }
    system.userData = (folder / "plain-file" / "user").string();
    auto app = Start(false);
    EXPECT_TRUE(app->RootFolder().empty());
    EXPECT_TRUE(app->TempFolder().empty());
    EXPECT_TRUE(app->DataFolder().empty());
    const auto asked = hives.prompt.Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].text.find("could not create its folders"), std::string::npos);
}

// Root, temp and data are the owner's alone whatever the umask, an old root
// that was open to everyone is narrowed, and temporary files are 0600.
TEST_F(BasicAppTest, NothingMadeIsOpenToOthers) {
    const mode_t oldMask = ::umask(0);
    fs::create_directories(folder / "old-root");
    ::chmod((folder / "old-root").c_str(), 0777);
    PrivateHives::User().SetString(kKestrumKey, kRootFolderValue, (folder / "old-root").string());
    auto app = Start();
    ::umask(oldMask);
    for (const std::string& path : {app->RootFolder(), app->TempFolder(), app->DataFolder()})
        EXPECT_EQ(ModeOf(path), 0700u) << path;
    const std::string a = app->MakeTempFileName(), b = app->MakeTempFileName();
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    EXPECT_EQ(fs::path(a).parent_path().string(), app->TempFolder());
    EXPECT_EQ(ModeOf(a), 0600u);
    EXPECT_EQ(ModeOf(PrivateHives::User().File()), 0600u);
}

// A root the installer set up for a group (set-group-ID, group rights)
// stays the group's: its folders 02770.
TEST_F(BasicAppTest, SharedInstallationKeepsItsGroup) {
    fs::create_directories(folder / "shared-root");
    ::chmod((folder / "shared-root").c_str(), 02770);
    PrivateHives::Machine().SetString(kKestrumKey, kRootFolderValue, (folder / "shared-root").string());
    auto app = Start();
    EXPECT_TRUE(app->SharedInstallation());
    EXPECT_EQ(ModeOf(app->DataFolder()), 02770u);
    EXPECT_EQ(ModeOf(app->MakeTempFileName()), 0660u);
}

// The dictionary is read beside the program (where the toolkit looks) or
// from the machine's setting; a missing one is logged, and the start goes on.
TEST_F(BasicAppTest, DictionaryBesideTheProgramOrFromTheSetting) {
    fs::copy_file(WS_DICTIONARY, folder / "program" / "dcmdict.txt");
    {
        auto app = Start();
        EXPECT_EQ(app->DictionaryPath(), (folder / "program" / "dcmdict.txt").string());
        EXPECT_EQ(app->Dictionary().Count(), RTC(false, WS_DICTIONARY).Count());
        EXPECT_GT(app->Dictionary().Count(), 1000u);
        EXPECT_EQ(GetDictionary(), &app->Dictionary());
        EXPECT_TRUE(logged.empty());
    }
    PrivateHives::Machine().SetString(kKestrumKey, kDictionaryFileValue, (folder / "missing.txt").string());
    auto app = Start();
    EXPECT_EQ(app->Dictionary().Count(), 0u);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find((folder / "missing.txt").string()), std::string::npos);
}

TEST_F(BasicAppTest, BuiltInQueryNamesComeFromTheStringTable) {
    auto app = Start();
    EXPECT_STREQ(QueryPresetSearchName(), "? Search");
    EXPECT_STREQ(QueryPresetLast2DaysName(), "? Last 2 days");
    std::vector<std::string> names;
    app->GetHelperProgramNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Kestrum", "KestrumServer", "KestrumViewer", "Updater"}));
}

// The application installs the series' host (its templates, its database)
// and the image texts' labels, and takes the host back when it goes.
TEST_F(BasicAppTest, SeriesAndImageTextsReachTheApplication) {
    {
        auto app = Start();
        EXPECT_EQ(ws::SeriesHost().OverlayTemplates(), &app->Settings().overlayTemplates);
        EXPECT_EQ(ws::SeriesHost().Database(), &app->Database());
        EXPECT_EQ(ws::InfoTextLabel(ws::infotext_ids::kBorn), "Born");
    }
    EXPECT_EQ(ws::SeriesHost().OverlayTemplates(), nullptr);
}

// The hanging-protocol list is read and written with the settings, and the
// studies reach it and "Study.PreloadStudy" through the application.
TEST_F(BasicAppTest, HangingProtocolsComeWithTheSettings) {
    {
        auto app = Start();
        std::ofstream(fs::path(app->DataFolder()) / kSettingsFileName)
            << "<Study.PreloadStudy=\"1\">\r\n<Study.Layout>\r\n<HProtocols>\r\n<HangingProtocols.size=\"1\">\r\n"
               "<0>\r\n<HProtocol.Modality=\"MR\">\r\n<HProtocol.SerImageLayout=\"2002\">\r\n</0>\r\n"
               "</HProtocols>\r\n</Study.Layout>\r\n";
        ASSERT_TRUE(app->Settings().Serialize(true));
        ASSERT_EQ(app->Protocols().Count(), 1u);
        EXPECT_EQ(app->Protocols().First()->element.serImageLayout, 2002);
        EXPECT_EQ(ws::StudyHost().Protocols(), &app->Protocols());
        EXPECT_TRUE(ws::StudyHost().PreloadStudy());
        app->Protocols().First()->element.serImageLayout = 3003;
        ASSERT_TRUE(app->Settings().Serialize(false));
        EXPECT_NE(ReadAll(fs::path(app->DataFolder()) / kSettingsFileName).find("<HProtocol.SerImageLayout=\"3003\">"),
                  std::string::npos);
    }
    EXPECT_EQ(ws::StudyHost().Protocols(), nullptr);
}

// A layout stored as the protocol of the shown modality is in the settings
// file at once.
TEST_F(BasicAppTest, AStoredHangingProtocolIsWrittenWithTheSettingsAtOnce) {
    auto app = Start();
    ws::Study study;
    ws::Image& image = study.AddNew()->element.AddNew()->element;
    image.record.SetField(ws::rec::SerModality, "dx");
    study.At(0)->currentImage = 0;
    study.seriesGrid.SetGrid(1, 2);
    ASSERT_TRUE(study.SaveHangingProtocol());
    const std::string written = ReadAll(fs::path(app->DataFolder()) / kSettingsFileName);
    EXPECT_NE(written.find("<HProtocol.Modality=\"DX\">"), std::string::npos) << written;
    EXPECT_NE(written.find("<HProtocol.FrameXY=\"131073\">"), std::string::npos);
}

// At exit with an update pending the updater starts from the program's own
// folder, never from beside a root a user's setting may name, with "0" (or
// "1" when the program was started to run the server); the server service
// is then not started, and the temp folder is emptied.
TEST_F(BasicAppTest, ExitHandsOverToTheUpdaterFromTheProgramFolder) {
    const auto stub = [](const fs::path& path, const std::string& mark) {
        std::ofstream(path) << "#!/bin/sh\necho \"" << mark << " $1 $(pwd)\" > \"$(dirname \"$0\")/updater-ran\"\n";
        ::chmod(path.c_str(), 0700);
    };
    stub(folder / "program" / "Updater", "program");
    fs::create_directories(folder / "elsewhere");
    stub(folder / "elsewhere" / "Updater", "decoy");
    PrivateHives::User().SetString(kKestrumKey, kRootFolderValue, (folder / "elsewhere" / "root").string());
    for (bool runServer : {false, true}) {
        SCOPED_TRACE(runServer ? "/run_serv" : "plain");
        fs::remove(folder / "program" / "updater-ran");
        auto app = Start();
        std::ofstream(app->TempFolder() + "/undo.tmp") << "pixels";
        fs::create_directory(app->TempFolder() + "/import");
        app->updatePending = true;
        app->runServerAtExit = runServer;
        const std::string temp = app->TempFolder();
        app->Exit();
        EXPECT_TRUE(fs::is_empty(temp));
        const fs::path ran = folder / "program" / "updater-ran";
        for (int i = 0; i < 100 && !fs::exists(ran); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::string line = ReadAll(ran);
        EXPECT_EQ(line, "program " + std::string(runServer ? "1 " : "0 ") + (folder / "program").string() + "\n");
        EXPECT_FALSE(fs::exists(folder / "elsewhere" / "updater-ran"));
        EXPECT_TRUE(system.runs.empty());
    }
}

// The image's undo files are made in the application's private temp
// folder, owner-only, and leave with it at exit; without the application
// the image code goes back to a folder of its own.
TEST_F(BasicAppTest, ImageUndoFilesGoToThePrivateTempFolder) {
    auto app = Start();
    EXPECT_EQ(ws::ImageHost().TempFolder(), app->TempFolder());
    ws::Image image(true);
    ASSERT_TRUE(image.Allocate(16, 16, 12));
    ASSERT_TRUE(image.SwapToDisk(true));
    EXPECT_EQ(fs::path(image.tempFile).parent_path().string(), app->TempFolder());
    struct stat st {};
    ASSERT_EQ(::stat(image.tempFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string temp = app->TempFolder();
    app.reset();
    EXPECT_TRUE(fs::is_empty(temp));
    EXPECT_NE(ws::ImageHost().TempFolder(), temp);
}

// "/run_serv" without an update starts the DICOM server's unit through
// the service manager, by argument vector, and says what became of it.
TEST_F(BasicAppTest, ExitStartsTheServerServiceByArgumentVector) {
    PrivateHives::Machine().SetString(kKestrumKey, kServerUnitValue, "clinic-dicom.service");
    struct Case {
        std::vector<int> answers;  // is-active, then start
        std::size_t calls;
        const char* message;
    } cases[] = {
        {{0}, 1, nullptr},
        {{3, 0}, 2, kServiceStarted},
        {{3, 1}, 2, kServiceStartFailed},
    };
    for (const Case& c : cases) {
        system.runs.clear();
        system.runAnswers = c.answers;
        auto app = Start();
        app->runServerAtExit = true;
        const std::size_t askedBefore = hives.prompt.Asked().size();
        app->Exit();
        ASSERT_EQ(system.runs.size(), c.calls);
        EXPECT_EQ(system.runs[0], (std::vector<std::string>{"systemctl", "is-active", "--quiet", "clinic-dicom.service"}));
        if (c.calls > 1) {
            EXPECT_EQ(system.runs[1], (std::vector<std::string>{"systemctl", "start", "clinic-dicom.service"}));
        }
        const auto asked = hives.prompt.Asked();
        if (c.message) {
            ASSERT_EQ(asked.size(), askedBefore + 1);
            EXPECT_EQ(asked.back().text, c.message);
        } else {
            EXPECT_EQ(asked.size(), askedBefore);
        }
    }
}

// StopServers raises the shutdown flag and wakes a listener blocked in
// accept with the 32-bit integer 1, then waits until it says it stopped.
TEST_F(BasicAppTest, StopServersWakesAListener) {
    auto app = Start();
    Socket listener;
    ASSERT_EQ(listener.Listen(0, "127.0.0.1"), 1);
    const int port = listener.LocalPort();
    ApplicationEntityList& nodes = app->Database().Archives();
    nodes.AddOrUpdate(ApplicationEntity("LOCAL", "127.0.0.1", 104, 11112, 30, "local", "", false, 0));
    nodes.AddOrUpdate(ApplicationEntity("LISTENER", "127.0.0.1", 104, port, 30, "listener", "", false, 0));
    nodes.SetListening(port, 1);
    std::atomic<bool> sawFlag{false};
    std::uint8_t received[4] = {};
    std::thread thread([&] {
        if (listener.Accept() == 1 && listener.ReceiveExactly(received, 4) == 1) {
            sawFlag = ServerShutdownFlag().load();
            nodes.SetListening(port, 0);
        }
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(app->StopServers());
    const auto waited = std::chrono::steady_clock::now() - start;
    thread.join();
    EXPECT_TRUE(sawFlag);
    EXPECT_EQ(received[0], 1);
    EXPECT_EQ(received[1] | received[2] | received[3], 0);
    EXPECT_LT(waited, std::chrono::milliseconds(BasicApp::kListenerStopWaitMs));
}

TEST_F(BasicAppTest, ProfileLivesUnderTheApplicationsKey) {
    auto app = Start();
    EXPECT_EQ(app->ProfileKey("Settings"), "Software\\Kestrum\\Kestrum\\Settings");
    EXPECT_EQ(app->GetProfileInt("Settings", "Bands", 7), 7);
    EXPECT_TRUE(app->WriteProfileInt("Settings", "Bands", 3));
    EXPECT_EQ(app->GetProfileInt("Settings", "Bands", 7), 3);
    EXPECT_TRUE(app->WriteProfileString("Recent File List", "File1", "/studies/a.dcm"));
    EXPECT_EQ(app->GetProfileString("Recent File List", "File1"), "/studies/a.dcm");
    EXPECT_TRUE(app->WriteProfileBinary("Settings", "Layout", {1, 2, 3}));
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(app->GetProfileBinary("Settings", "Layout", bytes));
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2, 3}));
    platform::registry::Value value;
    EXPECT_EQ(PrivateHives::User().GetValue("Software\\Kestrum\\Kestrum\\Settings", "Bands", value), 0);
}

TEST(PendingRecordQueue, TakesAThousandAndHandsThemOverAtOnce) {
    PendingRecordQueue queue;
    DICOMRecord record;
    for (std::uint32_t i = 0; i < PendingRecordQueue::kLimit; ++i) ASSERT_TRUE(queue.Offer(record));
    EXPECT_FALSE(queue.Offer(record));
    Array<DICOMRecord> taken(1);
    queue.TakeAll(taken);
    EXPECT_EQ(taken.Count(), PendingRecordQueue::kLimit);
    EXPECT_EQ(queue.Count(), 0u);
    EXPECT_TRUE(queue.Offer(record));
}


namespace {

// One request on a connection of its own; what comes back until the server
// closes (at most 10 s).
std::string AskStringServer(int port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        char block[1024];
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = ::recv(fd, block, sizeof block, 0);
            if (n <= 0) break;
            answer.append(block, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return answer;
}

}  // namespace

// The string servers the list saved as running start again, the others
// stay stopped; a kind without a handler ends at once; a running server is
// not started twice; two clients at once are each answered on their own
// connection, on 127.0.0.1.
TEST_F(BasicAppTest, StringServersStartFromTheirStateAndAnswerEachClient) {
    auto app = Start();
    StringServers& servers = app->StringServerList();
    const int urlPort = dicom_peers::FreeLoopbackPort();
    StringServer url;
    url.kind = kURLServer;
    url.port = urlPort;
    url.status.store(kServerRunning);
    StringServer worklist;
    worklist.kind = kWorklistServer;
    worklist.port = dicom_peers::FreeLoopbackPort();
    StringServer unknown;
    unknown.kind = 5;
    unknown.port = dicom_peers::FreeLoopbackPort();
    unknown.status.store(kServerRunning);
    ASSERT_TRUE(servers.AddStringServer(url));
    ASSERT_TRUE(servers.AddStringServer(worklist));
    ASSERT_TRUE(servers.AddStringServer(unknown));
    EXPECT_EQ(url.bindAddress, "127.0.0.1");

    EXPECT_TRUE(app->StartStringServer(-1));
    ASSERT_TRUE(dicom_peers::WaitForPort(urlPort, std::chrono::seconds(10)));
    EXPECT_TRUE(app->StringServerIsActive(0));
    EXPECT_FALSE(app->StringServerIsActive(1));
    EXPECT_FALSE(servers.IsRunning(1));
    for (int i = 0; i < 100 && servers.IsRunning(2); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    StringServer ended;
    ASSERT_TRUE(servers.Get(2, ended));
    EXPECT_EQ(ended.status.load(), kServerStopped);
    EXPECT_FALSE(app->StringServerIsActive(2));
    EXPECT_TRUE(app->StartStringServer(0));  // running: no second thread
    EXPECT_TRUE(servers.IsRunning(0));
    EXPECT_FALSE(app->StartStringServer(3));

    std::string answers[2];
    std::thread first([&] { answers[0] = AskStringServer(urlPort, "nothing to read"); });
    std::thread second([&] { answers[1] = AskStringServer(urlPort, "nothing to read either"); });
    first.join();
    second.join();
    for (const std::string& answer : answers)
        EXPECT_NE(answer.find("<report=Failed to parse URL string>"), std::string::npos) << answer;

    EXPECT_TRUE(app->StopServers());
    EXPECT_FALSE(servers.IsRunning(0));
}
}  // namespace
}  // namespace ws::test
