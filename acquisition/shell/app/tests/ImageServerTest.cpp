// Combined scans through the image-receiving server: the test double runs
// as a program of its own on the private socket, the view drives it as at a
// clinic, and the double's call log shows what the view sent.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QListWidget>

#include "ViewFixture.h"
#include "acq/app/Commands.h"
#include "acq/app/CTessaroNet.h"
#include "testing/BuildPaths.h"

extern char** environ;

namespace app::test {
namespace {

class ImageServerTest : public ViewFixture {
protected:
    void TearDown() override {
        ViewFixture::TearDown();
        StopDouble();
    }
    // The double started with `options`, then the program started again so
    // that its initial update finds it.
    void StartDouble(std::vector<std::string> options) {
        socket = folder / "image-server";
        std::vector<std::string> args = {testing_support::Program("image-server-double"), "--socket", socket.string(),
                                         "--calls", (folder / "calls.txt").string()};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        // Listening once its socket is there.
        ASSERT_TRUE(PumpUntil([this] { return std::filesystem::exists(socket); }));
        ASSERT_EQ(platform::registry::Registry::Open(platform::registry::Hive::LocalMachine).SetValue(appcore::kTessaroKey, "ImageServerSocket",
                                     platform::registry::Value::FromString(socket.string())),
                  platform::registry::kSuccess);
        Restart();
    }
    void StopDouble() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    std::vector<std::string> Calls() const {
        std::istringstream in(ReadText(folder / "calls.txt"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::size_t CallsOf(int method) const {
        std::size_t n = 0;
        for (const std::string& line : Calls()) n += line.substr(0, line.find(' ')) == std::to_string(method);
        return n;
    }
    // A combined scan of carousel `plate` taken by the reader in the open study.
    void ScanCombined(const char* plate, std::int32_t dpi) {
        fake.pixels.assign(4 * 3 * 2, 0);
        fake.attributes = test::ScanAttributes(plate, dpi);
        ASSERT_EQ(view->ScanFinished(0), 0);  // no image now: the server has the scan
        view->ResumeAcquire(true);              // as after every scan: no dialog while the server works
        EXPECT_TRUE(view->Scan().ServerImagesPending());
        // Once the server is done the scan dialog opens for the next plate.
        screenshots::WhenModal<CScanVetDlg>([this](CScanVetDlg* d) {
            ++reopened;
            d->reject();
        });
    }
    bool Ended() const { return CallsOf(16) > 0 && reopened > 0; }

    std::filesystem::path socket;
    pid_t pid = -1;
    int reopened = 0;
};

TEST_P(ImageServerTest, WithoutTheServerItsFeaturesAreOffAndSayWhy) {
    // The fixture's program started with no server at its socket.
    EXPECT_EQ(view->Scan().ImageServer(), nullptr);
    EXPECT_NE(view->Scan().ImageServerReason().find("not running"), std::string::npos);
    EXPECT_NE(LogText().find("Image-receiving server features off"), std::string::npos);
    ShowImages(1);
    frame->UpdateCommandUI();
    QAction* original = frame->Action(cmd::kViewOriginal);
    EXPECT_FALSE(original->isEnabled());
    EXPECT_NE(original->statusTip().toStdString().find("needs the image-receiving server"), std::string::npos);
    // A combined scan is not lost in silence and the operator goes on.
    ASSERT_EQ(ScanFor("P-1", "Rex", "Hart"), CTessaroView::kScanStarted);
    ScanCombined("2731", 150);
    ASSERT_TRUE(PumpUntil([this] { return reopened > 0; }));
        reopened = 0;
    EXPECT_NE(LogText().find("handed to the image-receiving server, which is not reachable"), std::string::npos);
}

TEST_P(ImageServerTest, TheViewGreetsTheServerAtStartInOrder) {
    StartDouble({});
    ASSERT_NE(view->Scan().ImageServer(), nullptr);
    const std::string program = app.GetAppFolder();
    const std::vector<std::string> calls = Calls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0], "6 \"" + program + "\"");
    EXPECT_EQ(calls[1], "1 \"NRV\" \"ENU\" 4");
    EXPECT_EQ(calls[2], "2 \"" + program + "\"");
    EXPECT_EQ(calls[3], "8 \"" + app.Config().imageStoragePath + "\"");
    // A storage folder changed later reaches the server too.
    view->SetStorageFolder((folder / "other").string() + "/");
    ASSERT_TRUE(PumpUntil([this] { return CallsOf(8) == 2; }));
}

// Mode 1 polls 11 indexes, mode 0 eight; every ready image is stored, shown
// and reported stored; the sequence ends with method 16 whatever came back.
TEST_P(ImageServerTest, TheServersImagesAreFetchedStoredAndShown) {
    struct Case {
        const char* plate;
        std::int32_t dpi;
        std::string ready;
        std::size_t polls, images;
    };
    for (const Case& c : {Case{"3191", 600, "0,3,10", 11, 3}, Case{"2731", 150, "1", 8, 1}, Case{"2731", 150, "", 8, 0}}) {
        SCOPED_TRACE(std::string(c.plate) + " ready " + c.ready);
        StopDouble();
        reopened = 0;
        std::filesystem::remove(folder / "calls.txt");
        StartDouble(c.ready.empty() ? std::vector<std::string>{} : std::vector<std::string>{"--ready", c.ready});
        ASSERT_NE(view->Scan().ImageServer(), nullptr);
        ASSERT_EQ(ScanFor("P-2", "Bella", "Jones"), CTessaroView::kScanStarted);
        ScanCombined(c.plate, c.dpi);
        ASSERT_TRUE(PumpUntil([this] { return Ended(); }));
        EXPECT_EQ(CallsOf(15), c.polls);
        EXPECT_EQ(CallsOf(14), c.images);
        EXPECT_EQ(CallsOf(13), c.images);
        EXPECT_EQ(frame->GetThumbnailList()->count(), static_cast<int>(c.images));
        if (c.images == 3) screenshots::Save(*frame, "tessaro_server_images", {1000, 700});
        // Method 12 carried the mode, the raw data file and the 306-byte record.
        const std::vector<std::string> calls = Calls();
        const std::string mode = std::string(c.plate).starts_with("273") ? "0" : "1";
        EXPECT_NE(std::find(calls.begin(), calls.end(), "12 " + mode + " \"1.2.826.0.1.77.1.dat\" bytes:306"),
                  calls.end());
        if (c.images > 0) {
            const CAImage* image = view->Cell(0)->GetImage();
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->GetRows(), 64);
            EXPECT_EQ(image->GetColumns(), 48);
            EXPECT_EQ(image->GetPlateID(), c.plate);
            EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(app.Config().imageStoragePath) /
                                                (image->GetSOPInstanceUID() + ".dcm")));
        }
        view->CloseStudy();
    }
}

TEST_P(ImageServerTest, ShortPixelsAreRefusedAndTheSequenceStillEnds) {
    StartDouble({"--ready", "0", "--short-pixels", "1"});
    ASSERT_EQ(ScanFor("P-3", "Milo", "Berg"), CTessaroView::kScanStarted);
    ScanCombined("3201", 600);
    ASSERT_TRUE(PumpUntil([this] { return Ended(); }));
    EXPECT_EQ(frame->GetThumbnailList()->count(), 0);
    EXPECT_EQ(CallsOf(13), 0u);
    EXPECT_NE(LogText().find("Scanned image refused: 6143 pixel bytes for 64 x 48"), std::string::npos);
}

TEST_P(ImageServerTest, StatusEventsReachTheMessagePaneAndNewImagesTheView) {
    StartDouble({"--status", "0:whatever the server said", "--new-image", "--no-finish"});
    ASSERT_EQ(ScanFor("P-4", "Luna", "Hale"), CTessaroView::kScanStarted);
    ScanCombined("2731", 150);
    ASSERT_TRUE(PumpUntil([this] { return CallsOf(16) == 1 && view->Scan().NewImageMessages() == 1; }));
    PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(frame->MessageText(), "Error Loading Original Image");
    screenshots::Save(*frame, "tessaro_server_status_error", {1000, 700});
    EXPECT_EQ(view->Scan().NewImageMessages(), 1);  // one OnNewImage, one 0x50A
    // Without type 3 the server has not finished: the scan dialog stays shut.
    EXPECT_TRUE(view->Scan().ServerImagesPending());
    EXPECT_EQ(reopened, 0);
    view->Scan().ImageServer()->Sink().OnStatus(2, "Processing plate");
    EXPECT_EQ(frame->MessageText(), "Processing plate");
    view->Scan().ImageServer()->Sink().OnStatus(7, "ignored");
    EXPECT_EQ(frame->MessageText(), "Processing plate");
    view->Scan().ImageServer()->Sink().OnStatus(3, "Done");
    EXPECT_FALSE(view->Scan().ServerImagesPending());
    EXPECT_TRUE(PumpUntil([this] { return reopened == 1; }));
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

// A server that dies or speaks out of bounds ends the sequence, never hangs
// the view, and leaves its features off with the reason.
TEST_P(ImageServerTest, AServerThatDiesOrOverflowsTurnsItsFeaturesOff) {
    struct Case {
        std::vector<std::string> options;
        std::string reason;
    };
    for (const Case& c : {Case{{"--ready", "0", "--die-in", "14"}, "broke off mid-message"},
                          Case{{"--oversize-in", "15"}, "not ours or is too long"}}) {
        SCOPED_TRACE(c.reason);
        StopDouble();
        StartDouble(c.options);
        view->Scan().ImageServer()->SetReplyTimeout(5000);
        ASSERT_EQ(ScanFor("P-5", "Kira", "Lund"), CTessaroView::kScanStarted);
        ScanCombined("3191", 600);
        ASSERT_TRUE(PumpUntil([this] { return reopened > 0; }));
        reopened = 0;
        EXPECT_EQ(view->Scan().ImageServer(), nullptr);
        EXPECT_NE(view->Scan().ImageServerReason().find(c.reason), std::string::npos) << view->Scan().ImageServerReason();
        EXPECT_EQ(frame->GetThumbnailList()->count(), 0);
        frame->UpdateCommandUI();
        EXPECT_NE(frame->Action(cmd::kViewOriginal)->statusTip().toStdString().find(c.reason), std::string::npos);
        view->CloseStudy();
    }
    // Stopped between scans: the next call finds it gone.
    StopDouble();
    StartDouble({});
    StopDouble();
    ASSERT_EQ(ScanFor("P-6", "Odin", "Falk"), CTessaroView::kScanStarted);
    ScanCombined("2731", 150);
    ASSERT_TRUE(PumpUntil([this] { return reopened > 0; }));
        reopened = 0;
    EXPECT_EQ(view->Scan().ImageServer(), nullptr);
}

TEST_P(ImageServerTest, ViewOriginalImagesSendsTheSelectedFullSizePlate) {
    StartDouble({"--status", "1:Loading original image"});
    ASSERT_EQ(ScanFor("P-7", "Nala", "Roth"), CTessaroView::kScanStarted);
    fake.pixels.assign(4 * 3 * 2, 0);
    fake.attributes = test::ScanAttributes("257", 300);
    ASSERT_EQ(view->ScanFinished(0), 1);
    CAImage* image = view->Cell(0)->GetImage();
    ASSERT_NE(image, nullptr);
    QAction* original = frame->Action(cmd::kViewOriginal);
    frame->UpdateCommandUI();
    EXPECT_FALSE(original->isEnabled());  // not a full-size plate
    EXPECT_NE(original->statusTip().toStdString().find("full-size plate"), std::string::npos);
    image->SetCassetteSize("14INX17IN");
    frame->UpdateCommandUI();
    ASSERT_TRUE(original->isEnabled());
    original->trigger();
    ASSERT_TRUE(PumpUntil([this] { return CallsOf(4) == 1; }));
    const std::vector<std::string> calls = Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(),
                        "3 \"" + image->GetRawDataPath().string() + "\" \"Dog_Thorax_LAT\" 3 4"),
              calls.end());
    ASSERT_TRUE(PumpUntil([this] { return frame->MessageText() == "Loading original image"; }));
}

INSTANTIATE_TEST_SUITE_P(SQLite, ImageServerTest, ::testing::Values(testing_db::Engine::SQLite));

}  // namespace
}  // namespace app::test
