// "DICOM Print" and its film previews: films printed on DCMTK's dcmprscp
// (what it stores and what its DIMSE dump shows), the status list, the
// client's failures, the printers' film sizes, paper print into a PDF file
// (read back with pdfinfo and pdftoppm), and the previews' pages and files.

#include "PrintFiles.h"
#include "acq/appcore/CSystemConfiguration.h"
#include "acq/appcore/GetResString.h"
#include "acq/dicomdialogs/CDicomPrintDlg.h"
#include "dicom_peers/PrintScp.h"
#include "dicom_peers/QrScp.h"
#include "platform/Prompt.h"
#include "platform/Registry.h"
#include "screenshots/Screenshot.h"
#include "testing/TempFolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace dicomdialogs;
namespace reg = platform::registry;

namespace {

std::uint32_t Loopback() { return 0x7F000001; }

// A display bitmap that shows which image it is: a grey ramp with the
// image's number.
QImage Picture(int width, int height, int number) {
    QImage picture(width, height, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient ramp(0, 0, width, height);
    ramp.setColorAt(0, QColor(40, 40, 40));
    ramp.setColorAt(1, QColor(220, 220, 220));
    painter.fillRect(picture.rect(), ramp);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    // Half the shorter side, but at least 8 pixels: a 32 × 48 picture gets 16, while one only 12
    // high would get 6 and is raised to 8.
    font.setPixelSize(std::max(8, std::min(width, height) / 2));
    painter.setFont(font);
    painter.drawText(picture.rect(), Qt::AlignCenter, QString::number(number + 1));
    return picture;
}

// Gives each test its own temporary folder, configuration and prompt, since gtest builds a new
// fixture object per test. The folder holds the settings, the print files and the printer's
// output, so tests do not see each other's data.
class PrintDialog : public ::testing::Test {
protected:
    void SetUp() override {
        screenshots::EnsureApplication();
        // The current prompt is a plain pointer to a member of this fixture. TearDown has to reset
        // it before the fixture is destroyed, or it would point to a dead object.
        platform::SetCurrentPrompt(&prompt_);
        ::setenv(reg::kLocalMachineFolderVariable, (folder_ / "machine").c_str(), 1);
        // The environment variable above is set first, so that the settings read here, and those
        // saved by the tests later, are the ones in the temporary folder.
        config_.Load(reg::Registry::Open(reg::Hive::LocalMachine), folder_.Path());
        config_.localAE = "TESSARO";
        config_.connectionTimeout = 10;
        // Image() writes its print files into this folder, so it must exist before a test adds an
        // image.
        std::filesystem::create_directories(config_.spoolerFolder);
    }
    void TearDown() override { platform::SetCurrentPrompt(nullptr); }

    // False both when the tool is missing and when the printer does not start; the tests then skip
    // instead of failing.
    bool StartPrinter() {
        if (!dicom_peers::HaveTool("dcmprscp")) return false;
        return printer_.Start(folder_ / "printer", "FILMER");
    }
    // Overwrites the first entries of printNodes and saves them. Call it before LoadPrinters. The
    // ASSERT leaves only this function, so after a failed save the calling test still runs on,
    // already marked as failed.
    void SetNodes(std::vector<appcore::PrintNode> nodes) {
        for (std::size_t i = 0; i < nodes.size(); ++i) config_.printNodes[i] = nodes[i];
        config_.printNodeCount = static_cast<int>(nodes.size());
        config_.usePrint = 1;
        ASSERT_TRUE(config_.SavePrintSCPs());
    }
    // An image as the view hands it over once its print file is written.
    std::shared_ptr<PrintImage> Image(int n, std::uint16_t rows = 48, std::uint16_t columns = 32, double spacing = 0.1,
                                      int flat = -1) {
        auto image = std::make_shared<PrintImage>();
        // The number names both the file and the end of the UID, so images with different numbers
        // never share a print file. The delete checks depend on that.
        image->printFile = (std::filesystem::path(config_.spoolerFolder) / ("image" + std::to_string(n) + ".dcm")).string();
        EXPECT_TRUE(printfiles::MakePrintFile(image->printFile, rows, columns,
                                              "1.2.826.0.1.3680043.10.543.55." + std::to_string(n), spacing, flat));
        // The display picture is cut to 400 pixels a side, while columns keeps the real width: an
        // image of 2000 columns and 12 rows gets a 400 × 12 picture but is still handed over as
        // 2000 wide.
        image->display = Picture(std::min<int>(columns, 400), std::min<int>(rows, 400), n);
        image->columns = columns;
        image->pixelSpacing = spacing;
        return image;
    }
    std::vector<std::string> StatusLines(const CDicomPrintDlg& dialog) const {
        std::vector<std::string> lines;
        for (int i = 0; i < dialog.StatusList()->count(); ++i)
            lines.push_back(dialog.StatusList()->item(i)->text().toStdString());
        return lines;
    }
    static std::string Dump(const std::filesystem::path& file) {
        return dicom_peers::RunTool({"dcmdump", "-q", file.string()}).output;
    }
    // Text of the latest question the dialog put to the prompt, or an empty string if it has asked
    // nothing.
    std::string LastAsked() const {
        const auto asked = prompt_.Asked();
        return asked.empty() ? std::string() : asked.back().text;
    }

    // Members are destroyed in reverse order of declaration: the printer goes first and the folder
    // it writes into last. Keep folder_ at the top.
    testing_support::TempFolder folder_{"dicomprint"};
    platform::AnsweringPrompt prompt_;
    appcore::CSystemConfiguration config_;
    dicom_peers::PrintScp printer_;
};

// A client that fails the film session with a kit error, or holds the job
// there until it is let go.
class FailingScu final : public CPrintSCU {
public:
    // Reports success without opening a connection, so a test with this client needs no printer at
    // the configured port.
    int Associate(const std::string&, int, const std::string&, const std::string&, unsigned) override {
        return dicomkit::kSuccess;
    }
    // Offers the grayscale class and refuses the others, which lets the job get as far as the film
    // session.
    bool IsClassSupported(unsigned flag) const override { return flag == dicomkit::printclass::kGrayscaleMeta; }
    // Runs on the job's thread: while hold is set it sleeps in steps of 5 ms, then returns 7 in
    // any case, so a job with this client ends at the film session.
    int CreateFilmSession(const dicomkit::FilmSessionValues&, int) override {
        while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return 7;
    }
    void Release() override { released = true; }
    // Both flags are atomic because the test's thread and the job's thread use them at the same
    // time.
    std::atomic<bool> hold{false};
    std::atomic<bool> released{false};
};

// Lets a test call the notifications the kit calls.
class NotifyingScu final : public CPrintSCU {
public:
    using CPrintSCU::CPrintSCU;
    using CPrintSCU::OnPrintJobStatus;
};

}  // namespace

TEST_F(PrintDialog, SevenImagesOnSixOnOneMakeTwoFilmsAndTheStatusListTellsEachStep) {
    if (!StartPrinter()) GTEST_SKIP() << "dcmprscp cannot run here";
    // The fourth value is the printer's film size index; 6 selects 14INX17IN, which the stored
    // prints must show below.
    SetNodes({{"FILMER", Loopback(), printer_.Port(), 6}});
    CDicomPrintDlg dialog(config_);
    dialog.LoadPrinters();
    dialog.show();
    dialog.SelectImagesPerFilm(6);
    dialog.CopiesBox()->setValue(2);
    // Seven images at six per film: the first film takes six and the second the one left over.
    for (int i = 0; i < 7; ++i) dialog.AddImage(Image(i));
    ASSERT_TRUE(dialog.PrintButton()->isEnabled());
    dialog.OnPrint();
    // OnPrint returns while the job is still running, so the dialog is busy and the button is
    // disabled. Only after WaitForJob is the button enabled again and the status list complete.
    EXPECT_TRUE(dialog.IsBusy());
    EXPECT_FALSE(dialog.PrintButton()->isEnabled());
    ASSERT_TRUE(dialog.WaitForJob(30000));
    EXPECT_TRUE(dialog.PrintButton()->isEnabled());
    // The format gives columns before rows: six images in portrait are 2 across and 3 down. The
    // doubled backslash is a single one in the string.
    EXPECT_EQ(dialog.ImageDisplayFormat(), "STANDARD\\2,3");

    const std::vector<std::string> lines = StatusLines(dialog);
    const std::vector<std::string> head = {
        "Connecting", "Send: A-ASSOCIATE-RQ", "Recv: A-ASSOCIATE-AC", "Association Accepted. Supported SOP Classes:",
        // dcmprscp takes the Presentation LUT class too, but not the Print Job class.
        "      Basic Grayscale PM Meta SOP Class", "      Presentation LUT SOP Class",
        "Send: N-CREATE-RQ (Basic Film Session SOP Class)",
        "Recv: N-CREATE-RSP (Basic Film Session SOP Class). Status: 0x0000 [Success]",
        "Send: N-CREATE-RQ (Basic Film Box SOP Class)",
        "Recv: N-CREATE-RSP (Basic Film Box SOP Class). Status: 0x0000 [Success]",
        "Send: N-SET-RQ (Basic Grayscale Image Box SOP Class)",
        "Recv: N-SET-RSP (Basic Grayscale Image Box SOP Class). Status: 0x0000 [Success]"};
    // Without this check a short list would let the range below run past its end.
    ASSERT_GE(lines.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(head.size())), head);
    // One N-SET for each of the seven images, and in the next line one film box for each of the
    // two films.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Send: N-SET-RQ (Basic Grayscale Image Box SOP Class)"), 7);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Send: N-CREATE-RQ (Basic Film Box SOP Class)"), 2);
    const auto issued = std::find(lines.begin(), lines.end(), "Print request issued.");
    ASSERT_NE(issued, lines.end());
    // The print action goes to the film session and not to a single film box, so its answer is the
    // last line before the request counts as issued.
    EXPECT_EQ(*(issued - 1), "Recv: N-ACTION-RSP (Basic Film Session SOP Class). Status: 0x0000 [Success]");
    // Compares everything up to the end of the list, so a line after "Closing" would fail the test
    // too.
    EXPECT_EQ(std::vector<std::string>(issued + 1, lines.end()),
              (std::vector<std::string>{"Send: A-RELEASE-RQ", "Recv: A-RELEASE-RP", "Closing"}));
    screenshots::Save(dialog, "CDicomPrintDlg_status");

    // Stopped before its log and stored files are read, so that nothing is still being written.
    printer_.Stop();
    const std::string log = printer_.Log();
    EXPECT_NE(log.find("(2000,0010) IS [2]"), std::string::npos);    // Number of Copies
    EXPECT_NE(log.find("(2000,0020) CS [MED]"), std::string::npos);  // Print Priority
    const auto prints = printer_.StoredPrints();
    // prints[1] is used below, so the count must be right to go on. On failure the message carries
    // at most the last 4000 characters of the log.
    ASSERT_EQ(prints.size(), 2u) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    for (const auto& print : prints) {
        const std::string dump = Dump(print);
        EXPECT_NE(dump.find("[STANDARD\\2,3]"), std::string::npos);
        EXPECT_NE(dump.find("(2010,0050) CS [14INX17IN]"), std::string::npos);
        EXPECT_NE(dump.find("(2010,0040) CS [PORTRAIT]"), std::string::npos);
    }
    EXPECT_EQ(printer_.HardcopyImages().size(), 7u);
    // Image box positions, tag (2020,0010), start at 1 on each film, so the seventh image is not
    // sent as position 7.
    EXPECT_NE(Dump(prints[1]).find("(2020,0010) US 1"), std::string::npos);
}

TEST_F(PrintDialog, LandscapeTrueSizeAndInvertedImagesReachTheImageBoxes) {
    if (!StartPrinter()) GTEST_SKIP() << "dcmprscp cannot run here";
    SetNodes({{"FILMER", Loopback(), printer_.Port(), 6}});
    CDicomPrintDlg dialog(config_);
    dialog.LoadPrinters();
    dialog.show();
    dialog.SelectImagesPerFilm(2);
    // Two images in portrait lie one above the other, 1 column by 2 rows. Switching to landscape
    // swaps the two numbers, and the other preview becomes the visible one.
    EXPECT_EQ(dialog.Columns(), 1u);
    EXPECT_EQ(dialog.Rows(), 2u);
    dialog.OrientationList()->setCurrentIndex(1);
    dialog.OnOrientationChanged();
    EXPECT_EQ(dialog.Columns(), 2u);
    EXPECT_EQ(dialog.Rows(), 1u);
    EXPECT_TRUE(dialog.LandscapePreview()->isVisible());
    EXPECT_FALSE(dialog.PortraitPreview()->isVisible());
    dialog.TrueSizeBox()->setChecked(true);
    // 2000 columns at 0.1 mm are 200 mm wide. With true size on, the requested image size
    // (2020,0030) checked below is 200.5, half a millimetre more.
    auto wide = Image(1, 12, 2000, 0.1);
    auto inverted = Image(2);
    inverted->inverted = true;
    dialog.AddImage(wide);
    dialog.AddImage(inverted);
    screenshots::Save(dialog, "CDicomPrintDlg_landscape");
    dialog.OnPrint();
    ASSERT_TRUE(dialog.WaitForJob(30000));
    EXPECT_EQ(dialog.ImageDisplayFormat(), "STANDARD\\2,1");
    EXPECT_EQ(StatusLines(dialog).back(), "Closing");
    printer_.Stop();
    const std::string log = printer_.Log();
    EXPECT_NE(log.find("[STANDARD\\2,1]"), std::string::npos);
    EXPECT_NE(log.find("(2010,0040) CS [LANDSCAPE]"), std::string::npos);
    EXPECT_NE(log.find("(2020,0030) DS [200.5]"), std::string::npos);
    EXPECT_NE(log.find("(2010,0060) CS [CUBIC]"), std::string::npos);
    // CROP asks the printer to cut off what does not fit the requested size instead of scaling the
    // image down.
    EXPECT_NE(log.find("(2020,0040) CS [CROP]"), std::string::npos);
    const auto normal = log.find("(2020,0020) CS [NORMAL]"), reverse = log.find("(2020,0020) CS [REVERSE]");
    // npos is the largest possible position, so the order check below would pass with REVERSE
    // missing altogether. Both must be found first.
    ASSERT_NE(normal, std::string::npos);
    ASSERT_NE(reverse, std::string::npos);
    EXPECT_LT(normal, reverse);  // the wide image first, then the inverted one
}

TEST_F(PrintDialog, PrintingAgainOnAStandingAssociationDeletesTheOldSessionFirst) {
    if (!StartPrinter()) GTEST_SKIP() << "dcmprscp cannot run here";
    SetNodes({{"FILMER", Loopback(), printer_.Port(), 6}});
    CDicomPrintDlg dialog(config_);
    auto client = std::make_unique<CPrintSCU>();
    // The dialog takes ownership of the client; the raw pointer stays usable only as long as the
    // dialog keeps that client.
    CPrintSCU* scu = client.get();
    dialog.SetPrintClient(std::move(client));
    // An earlier job's association still stands, with its film session.
    ASSERT_EQ(scu->Associate("127.0.0.1", printer_.Port(), "FILMER", "TESSARO", 97), dicomkit::kSuccess);
    ASSERT_EQ(scu->CreateFilmSession({1, "MED"}), dicomkit::kSuccess);
    // Noted now because the job makes a new film session, and the deletion must name this one.
    const std::string oldSession = scu->FilmSessionUID();
    dialog.LoadPrinters();
    // Handles events still queued from the steps above before the job starts; the first status
    // line checked below must be the job's own.
    QApplication::processEvents();
    dialog.show();
    dialog.AddImage(Image(1));
    dialog.OnPrint();
    ASSERT_TRUE(dialog.WaitForJob(30000));
    const std::vector<std::string> lines = StatusLines(dialog);
    ASSERT_GE(lines.size(), 2u);
    // The job starts with the deletion and does not connect: it takes over the association that
    // stands. The printer's count of one association confirms it.
    EXPECT_EQ(lines[0], "Send: N-DELETE-RQ (Basic Film Session SOP Class)");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Connecting"), 0);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Print request issued."), lines.end());
    printer_.Stop();
    EXPECT_EQ(printer_.AssociationCount(), 1);
    const std::string log = printer_.Log();
    const auto deleted = log.find("N-DELETE RQ");
    ASSERT_NE(deleted, std::string::npos);
    // Searches from the delete request onwards, so that an earlier mention of the same UID, such
    // as from its creation, does not count.
    EXPECT_NE(log.find(oldSession, deleted), std::string::npos);
    EXPECT_EQ(printer_.StoredPrints().size(), 1u);
}

TEST_F(PrintDialog, APrinterKeepsTheFilmSizeItPrintedOn) {
    if (!StartPrinter()) GTEST_SKIP() << "dcmprscp cannot run here";
    // Two entries for the same address and port. They differ in title and film size index, which
    // is enough to show that sizes are kept per printer.
    SetNodes({{"OTHER", Loopback(), printer_.Port(), 0}, {"FILMER", Loopback(), printer_.Port(), 6}});
    // Set before LoadPrinters, which selects this entry in the list and with it the film size of
    // index 6.
    config_.selectedPrintNode = 1;
    CDicomPrintDlg dialog(config_);
    dialog.LoadPrinters();
    dialog.show();
    EXPECT_EQ(dialog.PrinterList()->currentIndex(), 1);
    EXPECT_EQ(dialog.FilmSizeList()->currentText(), "14INX17IN");
    dialog.FilmSizeList()->setCurrentIndex(dialog.FilmSizeList()->findText("11INX14IN"));
    dialog.AddImage(Image(1));
    dialog.OnPrint();
    ASSERT_TRUE(dialog.WaitForJob(30000));
    printer_.Stop();
    EXPECT_NE(printer_.Log().find("(2010,0050) CS [11INX14IN]"), std::string::npos);

    // A second configuration read from the stored settings shows that the size was saved and not
    // only changed in memory.
    appcore::CSystemConfiguration reloaded;
    reloaded.Load(reg::Registry::Open(reg::Hive::LocalMachine), folder_.Path());
    // 11INX14IN has index 3. The other printer, which did not print, keeps its 0.
    EXPECT_EQ(reloaded.printNodes[1].index, 3);
    EXPECT_EQ(reloaded.printNodes[0].index, 0);
    dialog.PrinterList()->setCurrentIndex(0);
    dialog.OnPrinterChanged();
    // Index 0 is 8INX10IN. Going to the other printer and back must bring up each one's own size
    // and not the last one shown.
    EXPECT_EQ(dialog.FilmSizeList()->currentText(), "8INX10IN");
    dialog.PrinterList()->setCurrentIndex(1);
    dialog.OnPrinterChanged();
    EXPECT_EQ(dialog.FilmSizeList()->currentText(), "11INX14IN");
    // Close stores the chosen printer for the next showing.
    ASSERT_TRUE(dialog.OnClose());
    EXPECT_FALSE(dialog.isVisible());
    reloaded.Load(reg::Registry::Open(reg::Hive::LocalMachine), folder_.Path());
    EXPECT_EQ(reloaded.selectedPrintNode, 1);
}

TEST_F(PrintDialog, FailuresEndTheJobWithOneLineAndPrintIsOfferedAgain) {
    // A printer that refuses the called title (dcmqrscp refuses titles it
    // does not serve; dcmprscp takes any).
    dicom_peers::QrScp archive;
    ASSERT_TRUE(archive.Start(folder_ / "archive", "ARCHIVE"));
    // The port is the archive's but the title is not one it serves, so the connection succeeds and
    // the association is refused.
    SetNodes({{"NOBODY", Loopback(), archive.Port(), 6}});
    CDicomPrintDlg dialog(config_);
    dialog.LoadPrinters();
    dialog.show();
    dialog.AddImage(Image(1));
    dialog.OnPrint();
    ASSERT_TRUE(dialog.WaitForJob(30000));
    // The whole list is compared: a refused association ends the job with no further line, not
    // even "Closing".
    EXPECT_EQ(StatusLines(dialog),
              (std::vector<std::string>{"Connecting", "Send: A-ASSOCIATE-RQ", "Recv: A-ASSOCIATE-RJ",
                                        "Association Rejected."}));
    EXPECT_TRUE(dialog.PrintButton()->isEnabled());

    // Nobody listening.
    config_.printNodes[0].port = dicom_peers::FreeLoopbackPort();
    // The port was changed in config_ after the dialog was built and takes effect without a new
    // LoadPrinters. The list is cleared so that the lines below belong to this job alone.
    dialog.StatusList()->clear();
    dialog.OnPrint();
    ASSERT_TRUE(dialog.WaitForJob(30000));
    EXPECT_EQ(StatusLines(dialog).back(), "Association Failed.");

    auto failing = std::make_unique<FailingScu>();
    FailingScu* scu = failing.get();
    dialog.SetPrintClient(std::move(failing));
    dialog.StatusList()->clear();
    dialog.OnPrint();
    ASSERT_TRUE(dialog.WaitForJob(30000));
    // 7 is what FailingScu returns; the dialog puts the client's error number into the line.
    EXPECT_EQ(StatusLines(dialog).back(), "Failed to create Film Session (error 7). Print request cancelled.");
    // The association had been made before the film session failed, so it must still be released.
    EXPECT_TRUE(scu->released);
    EXPECT_TRUE(dialog.PrintButton()->isEnabled());
    EXPECT_FALSE(dialog.IsBusy());
}

TEST_F(PrintDialog, CloseIsRefusedWhileAJobRuns) {
    // The port is never contacted, because the client set below does not connect.
    SetNodes({{"FILMER", Loopback(), 104, 6}});
    CDicomPrintDlg dialog(config_);
    auto holding = std::make_unique<FailingScu>();
    FailingScu* scu = holding.get();
    // Must be set before OnPrint; otherwise the job could be over before the checks on the busy
    // dialog run.
    scu->hold = true;
    dialog.SetPrintClient(std::move(holding));
    dialog.LoadPrinters();
    dialog.show();
    dialog.AddImage(Image(1));
    dialog.OnPrint();
    EXPECT_TRUE(dialog.IsBusy());
    EXPECT_FALSE(dialog.OnClose());
    // The refusal is told to the user with string 5158, and the dialog stays open with its image.
    EXPECT_EQ(LastAsked(), appcore::GetResString(5158));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.PortraitPreview()->Images().size(), 1u);
    // Has to come before WaitForJob: as long as hold is set, the job cannot end.
    scu->hold = false;
    ASSERT_TRUE(dialog.WaitForJob(30000));
    EXPECT_TRUE(dialog.OnClose());
    EXPECT_FALSE(dialog.isVisible());
    // A close that succeeds also empties both previews, so the next showing starts without images.
    EXPECT_TRUE(dialog.PortraitPreview()->Images().empty());
    EXPECT_TRUE(dialog.LandscapePreview()->Images().empty());
}

TEST(PrintStatusText, EveryEventCodeHasItsLine) {
    struct Case {
        int code;
        bool error;
        unsigned status;
        const char* line;
    };
    // Each row gives the event code, the error flag, the DIMSE status and the expected line.
    // Response lines show the status as four hex digits with its kind: 0x0000 is Success, 0xB600
    // Warning and 0xC616 Failure. With the error flag, code 3 is the refusal of the association.
    // Codes 0 and 53 have no text and give an empty line.
    const Case cases[] = {
        {1, false, 0, "Connecting"},
        {3, true, 0, "Recv: A-ASSOCIATE-RJ"},
        {6, false, 0, "Closing"},
        {10, false, 0, "Recv: A-ABORT"},
        {11, false, 0, "Send: N-CREATE-RQ (Basic Film Session SOP Class)"},
        {12, false, 0, "Recv: N-CREATE-RSP (Basic Film Session SOP Class). Status: 0x0000 [Success]"},
        {18, false, 0xB600, "Recv: N-DELETE-RSP (Basic Film Session SOP Class). Status: 0xB600 [Warning]"},
        {20, true, 0xC616, "Recv: N-CREATE-RSP (Basic Film Box SOP Class). Status: 0xC616 [Failure]"},
        {28, false, 0, "Recv: N-SET-RSP (Basic Grayscale Image Box SOP Class). Status: 0x0000 [Success]"},
        {29, false, 0, "Send: N-SET-RQ (Basic Annotation Box SOP Class)"},
        {31, false, 0, "Send: N-GET-RQ (Printer SOP Class)"},
        {34, false, 0, "Recv: N-GET-RSP (Print Job SOP Class). Status: 0x0000 [Success]"},
        {35, false, 0, "Send: N-GET-RQ (Printer Configuration Retrieval SOP Class)"},
        {39, false, 0, "Send: N-DELETE-RQ (Presentation LUT SOP Class)"},
        {44, false, 0, "Recv: N-SET-RSP (Basic Print Image Overlay Box SOP Class). Status: 0x0000 [Success]"},
        {47, false, 0, "Send: N-CREATE-RQ (Pull Print Request SOP Class)"},
        {52, false, 0, "Recv: N-DELETE-RSP (Pull Print Request SOP Class). Status: 0x0000 [Success]"},
        {0, false, 0, ""},
        {53, false, 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CPrintSCU::EventText(c.code, c.error, c.status).toStdString(), c.line) << c.code;
}

TEST_F(PrintDialog, PrintJobReportsShowTheJobAndItsState) {
    CDicomPrintDlg dialog(config_);
    NotifyingScu scu(&dialog);
    // Types 1 to 4 each have their own state. Type 0 adds no line at all, and 9, which is none of
    // the known types, is shown as "Pending".
    for (unsigned type : {0u, 1u, 2u, 3u, 4u, 9u}) scu.OnPrintJobStatus("1.2.3." + std::to_string(type), type, "");
    // The reports reach the list through the event loop, so it has to run once before the list is
    // read.
    QApplication::processEvents();
    EXPECT_EQ(StatusLines(dialog),
              (std::vector<std::string>{"Print Job SOP Instance UID: 1.2.3.1", "Status: Pending",
                                        "Print Job SOP Instance UID: 1.2.3.2", "Status: Printing",
                                        "Print Job SOP Instance UID: 1.2.3.3", "Status: Done",
                                        "Print Job SOP Instance UID: 1.2.3.4", "Status: Failed",
                                        "Print Job SOP Instance UID: 1.2.3.9", "Status: Pending"}));
}

TEST_F(PrintDialog, PreviewPagesSelectionAndPrintFiles) {
    CDicomPrintDlg dialog(config_);
    dialog.show();
    dialog.SelectImagesPerFilm(6);
    CDicomPrintPreview& preview = *dialog.PortraitPreview();
    // Both previews get the layout at once, the landscape one with rows and columns swapped: 3 × 2
    // here, 2 × 3 there.
    EXPECT_EQ(preview.Rows(), 3u);
    EXPECT_EQ(preview.Columns(), 2u);
    EXPECT_EQ(dialog.LandscapePreview()->Rows(), 2u);
    EXPECT_EQ(dialog.LandscapePreview()->Columns(), 3u);
    // Empty: no paging, nothing to print, clear or delete.
    preview.NextPage();
    preview.PreviousPage();
    EXPECT_EQ(preview.Page(), 0u);
    EXPECT_FALSE(dialog.PrintButton()->isEnabled());
    EXPECT_FALSE(dialog.ClearAllButton()->isEnabled());
    EXPECT_FALSE(dialog.DeleteButton()->isEnabled());

    // The test keeps its own pointers, so the print file names can still be read after the dialog
    // has dropped the images.
    std::vector<std::shared_ptr<PrintImage>> images;
    for (int i = 0; i < 7; ++i) images.push_back(Image(i));
    for (const auto& image : images) dialog.AddImage(image);
    // Pages count from 0: with six cells a page, images 0 to 5 are on page 0 and the seventh is on
    // page 1.
    EXPECT_EQ(preview.LastPage(), 1u);
    EXPECT_EQ(preview.Page(), 1u);  // the page of the last image
    preview.NextPage();
    EXPECT_EQ(preview.Page(), 1u);
    // A positive step goes back a page and a negative one forward, in both previews together.
    dialog.OnPageStep(1);
    EXPECT_EQ(preview.Page(), 0u);
    EXPECT_EQ(dialog.LandscapePreview()->Page(), 0u);
    screenshots::Save(dialog, "CDicomPrintDlg_portrait");
    dialog.OnPageStep(-1);
    EXPECT_EQ(preview.Page(), 1u);

    // Delete without a selected cell removes nothing.
    dialog.OnDelete();
    EXPECT_EQ(preview.Images().size(), 7u);
    // Cell 0 of page 1 holds the seventh image; removing it returns to page 0.
    QTest::mouseClick(&preview, Qt::LeftButton, {}, preview.CellRect(0).center());
    EXPECT_EQ(preview.SelectedCell(), 0);
    dialog.OnDelete();
    EXPECT_EQ(preview.Images().size(), 6u);
    // The dialog deletes from both previews; their lists must stay alike, as an index means the
    // same image in each.
    EXPECT_EQ(dialog.LandscapePreview()->Images().size(), 6u);
    EXPECT_EQ(preview.Page(), 0u);
    // No entry uses this image any more, so its print file is deleted with it.
    EXPECT_FALSE(std::filesystem::exists(images[6]->printFile));
    // An empty cell can be selected; deleting there removes nothing.
    dialog.AddImage(images[0]);  // the same image a second time, on page 1
    QTest::mouseClick(&preview, Qt::LeftButton, {}, preview.CellRect(3).center());
    // Cell 3 of page 1 stands for entry 6 + 3 = 9, while the list ends at entry 6. The cell can be
    // selected all the same.
    EXPECT_EQ(preview.SelectedCell(), 3);
    dialog.OnDelete();
    EXPECT_EQ(preview.Images().size(), 7u);
    // Its first entry goes, its print file stays for the second.
    dialog.OnPageStep(1);
    // Now on page 0, where cell 0 holds the first entry of images[0]; its second entry is the last
    // in the list.
    QTest::mouseClick(&preview, Qt::LeftButton, {}, preview.CellRect(0).center());
    dialog.OnDelete();
    EXPECT_EQ(preview.Images().size(), 6u);
    EXPECT_TRUE(std::filesystem::exists(images[0]->printFile));
    // The list is now images 1 to 5 followed by images[0], which is therefore entry 5. Calling the
    // previews directly bypasses the dialog, so the entry has to be removed from each of them.
    preview.RemoveImage(5);
    dialog.LandscapePreview()->RemoveImage(5);
    EXPECT_FALSE(std::filesystem::exists(images[0]->printFile));
    preview.RemoveImage(99);  // out of range: ignored
    EXPECT_EQ(preview.Images().size(), 5u);

    // Clearing also deletes the print files of the images and disables the buttons that need an
    // image.
    dialog.OnClearAll();
    EXPECT_TRUE(preview.Images().empty());
    EXPECT_FALSE(std::filesystem::exists(images[1]->printFile));
    EXPECT_FALSE(dialog.PrintButton()->isEnabled());
    EXPECT_FALSE(dialog.DeleteButton()->isEnabled());
}

TEST(PrintPreviewGeometry, CellsAreOnePixelApartAndImagesLetterboxed) {
    screenshots::EnsureApplication();
    CDicomPrintPreview preview;
    preview.resize(241, 300);
    preview.SetLayout(3, 2);
    // The rectangles are given by their first and last pixel. In a width of 241, one gap leaves
    // 240, so 120 for each column: 0 to 119, the gap at 120, then 121 to 240.
    EXPECT_EQ(preview.CellRect(0), QRect(QPoint(0, 0), QPoint(119, 98)));
    EXPECT_EQ(preview.CellRect(1), QRect(QPoint(121, 0), QPoint(240, 98)));
    // In a height of 300, two gaps leave 298 for three rows. The first two rows get 99 each and
    // the last takes the remaining 100, from 200 to 299.
    EXPECT_EQ(preview.CellRect(5), QRect(QPoint(121, 200), QPoint(240, 299)));
    // A wide picture in a tall cell: full width, centred vertically.
    const QRect cell(QPoint(0, 0), QPoint(100, 200));
    // 400 × 100 scaled to a width of 100 is 25 high, and (200 - 25) / 2 puts its top at 87. The
    // expected rectangle runs from 87 to 112 inclusive, which is 26 rows.
    EXPECT_EQ(CDicomPrintPreview::Letterbox(cell, 400, 100), QRect(0, 87, 100, 26));
    // A tall picture in a wide cell: full height, centred horizontally.
    EXPECT_EQ(CDicomPrintPreview::Letterbox(QRect(QPoint(0, 0), QPoint(200, 100)), 100, 400), QRect(87, 0, 26, 100));
}

TEST_F(PrintDialog, PaperPrintsOnePageOfFourCellsOnePixelApart) {
    if (!dicom_peers::HaveTool("pdfinfo") || !dicom_peers::HaveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils";
    CDicomPrintDlg dialog(config_);
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    // The same 72 dpi is used below to turn the PDF into an image, so one printer pixel becomes
    // one image pixel and the gap between cells can be checked exactly.
    printer.setResolution(72);
    // Full page and zero margins make the cells start at the edge of the sheet, as the positions
    // computed below assume.
    printer.setFullPage(true);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0));
    const std::filesystem::path pdf = folder_ / "paper.pdf";
    printer.setOutputFileName(QString::fromStdString(pdf.string()));
    // Takes the place of the system's default printer, so the test writes a file and needs no real
    // printer.
    dialog.SetPaperPrinter(&printer);
    dialog.show();
    dialog.SelectImagesPerFilm(4);
    dialog.OrientationList()->setCurrentIndex(1);
    dialog.OnOrientationChanged();
    dialog.PaperBox()->setChecked(true);
    // The last argument fills the image with the value 0. It has 20 rows and 80 columns, so it
    // comes out four times as wide as high.
    dialog.AddImage(Image(1, 20, 80, 0.1, 0));  // wide and black
    for (int i = 2; i <= 4; ++i) dialog.AddImage(Image(i, 60, 60, 0.1, 0));
    // Paper print needs no WaitForJob: the file is expected as soon as OnPrint returns.
    dialog.OnPrint();
    ASSERT_TRUE(std::filesystem::exists(pdf));
    const std::string info = dicom_peers::RunTool({"pdfinfo", pdf.string()}).output;
    EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
    const auto size = info.find("Page size:");
    ASSERT_NE(size, std::string::npos);
    double width = 0, height = 0;
    // A blank in the sscanf format matches any run of blanks, so the column spacing of pdfinfo
    // does not matter.
    ASSERT_EQ(std::sscanf(info.c_str() + size, "Page size: %lf x %lf", &width, &height), 2);
    EXPECT_GT(width, height);  // landscape

    // With -singlefile the output is named paper.png, without a page number, which is the name
    // loaded below.
    ASSERT_EQ(dicom_peers::RunTool({"pdftoppm", "-r", "72", "-gray", "-png", "-singlefile", pdf.string(),
                                    (folder_ / "paper").string()}).status, 0);
    const QImage page(QString::fromStdString((folder_ / "paper.png").string()));
    ASSERT_FALSE(page.isNull());
    page.save(testing_qt::ScreenshotPath("CDicomPrintDlg_paper"));
    ASSERT_GT(page.width(), page.height());
    const int w = page.width(), h = page.height();
    // One pixel goes to the gap and the rest is halved. For a width of 842 that is 420: the left
    // cell is 0 to 419, the gap 420, and the right cell starts at 421.
    const int cellW = (w - 1) / 2, cellH = (h - 1) / 2;
    // Accepts anything below 64 of 255 as dark, so slight blending at an edge does not turn a
    // black pixel into a miss.
    auto dark = [&page](int x, int y) { return qGray(page.pixel(x, y)) < 64; };
    // The square images fill their wide cells' height, centred horizontally;
    // one white pixel lies between the cells.
    const int rightMiddle = cellW + 1 + cellW / 2;
    // Goes down the middle of the right column: black just below the gap, black just above it,
    // white on the gap itself and black again near the bottom edge.
    EXPECT_TRUE(dark(rightMiddle, cellH + 2));
    EXPECT_TRUE(dark(rightMiddle, cellH - 2));
    EXPECT_FALSE(dark(rightMiddle, cellH));
    EXPECT_TRUE(dark(rightMiddle, h - 3));
    // A square in a wide cell leaves white strips at its sides; this point and the next lie in the
    // right and left strip of the lower right cell.
    EXPECT_FALSE(dark(w - 2, h - 2));
    EXPECT_FALSE(dark(cellW + 3, h * 3 / 4));
    // The wide image spans its cell's width, centred vertically with white above and below.
    EXPECT_TRUE(dark(1, cellH / 2));
    EXPECT_TRUE(dark(cellW - 2, cellH / 2));
    EXPECT_FALSE(dark(cellW / 2, 2));
    EXPECT_FALSE(dark(cellW / 2, cellH - 3));
    const int band = cellW / 4;  // 20 × 80 pixels: a quarter of its width high
    // The band is centred on cellH / 2. For cellW = 420 it is 105 high, and its upper edge is
    // tested 2 pixels inside and 3 outside, which leaves room for rounding.
    EXPECT_TRUE(dark(cellW / 2, cellH / 2 - band / 2 + 2));
    EXPECT_FALSE(dark(cellW / 2, cellH / 2 - band / 2 - 3));
}

TEST_F(PrintDialog, PaperWithoutADefaultPrinterSays5487) {
    // On a machine with a default printer the dialog would have one to print on, and the message
    // would not come.
    if (!QPrinterInfo::defaultPrinter().isNull()) GTEST_SKIP() << "this machine has a default printer";
    CDicomPrintDlg dialog(config_);
    dialog.PaperBox()->setChecked(true);
    dialog.AddImage(Image(1));
    dialog.OnPrint();
    // No paper printer was set on this dialog, so it looks for the default one; finding none, it
    // tells the user with string 5487.
    EXPECT_EQ(LastAsked(), appcore::GetResString(5487));
}
