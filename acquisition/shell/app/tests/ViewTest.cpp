// The main view over a controller the test drives: the cells of a layout,
// the thumbnail list, the exposure bar, and how a scan starts or does not.

#include "AppTestSupport.h"
#include "ViewFixture.h"

#include "acq/app/CMainFrame.h"
#include "acq/app/CRemoveIP.h"
#include "acq/app/CReprocessImageDlg.h"
#include "acq/app/CScanVetDlg.h"
#include "acq/app/CStoreFailedDlg.h"
#include "acq/app/CTessaroView.h"
#include "acq/app/Commands.h"
#include "acq/app/ViewLayout.h"

#include "acq/appcore/CIdleClock.h"
#include "acq/dataaccess/CDataAccess.h"
#include "dicom_peers/PeerProcess.h"
#include "acq/dicomnet/CStorageJobs.h"
#include "acq/dicomkit/LDicomDS.h"
#include "acq/dicomkit/PresentationState.h"
#include "image_files/ImageFixtures.h"
#include "acq/imagebox/ToolCodes.h"
#include "acq/imageobject/CAImage.h"
#include "acq/imageobject/ImageEnvironment.h"
#include "dicomutil/CUidSource.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"
#include "acq/widgets/CGuiPrompt.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>

#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>

namespace app {
namespace {

namespace com = platform::com;
using imageobject::CAImage;

class ViewTest : public test::ViewFixture {};

TEST_P(ViewTest, CellsAreWholePixelsAndTheCurrentLayoutChangesNothing) {
    EXPECT_EQ(CellRect(5, 2, 3, QSize(1000, 601)), QRect(666, 300, 333, 300));
    EXPECT_EQ(CellRect(4, 3, 2, QSize(1001, 700)), QRect(0, 466, 500, 233));
    view->SetLayout(2, 3);
    const int w = view->width() / 3, h = view->height() / 2;
    for (int k = 0; k < 6; ++k) EXPECT_EQ(view->Cell(k)->geometry(), QRect(k % 3 * w, k / 3 * h, w, h)) << k;

    ShowImages(3);
    view->SetTool(9);
    view->Cell(2)->Select();
    view->SetLayout(2, 3);  // the current one
    EXPECT_EQ(view->Tool(), 9);
    EXPECT_EQ(view->GetSelectedCell(), 2);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(view->Cell(k)->GetImage(), images[static_cast<std::size_t>(k)].get());

    view->SetLayout(1, 2);  // a smaller layout hides and clears the cells beyond it
    EXPECT_TRUE(view->Cell(1)->isVisible());
    EXPECT_FALSE(view->Cell(2)->isVisible());
    EXPECT_EQ(view->Cell(2)->GetImage(), nullptr);
    EXPECT_EQ(view->Tool(), 9);
    screenshots::Save(*frame, "MainFrame-layout-1x2", {1000, 700});
}

TEST_P(ViewTest, ToolCommandsFollowTheirRules) {
    ShowImages(2);
    auto trigger = [this](int id) {
        frame->UpdateCommandUI();
        QAction* action = frame->Action(id);
        if (action && action->isEnabled()) action->trigger();
        return action && action->isEnabled();
    };
    view->SetLayout(2, 2);
    EXPECT_FALSE(trigger(cmd::kLineMeasurement));  // measurements need one image
    view->SetLayout(1, 1);
    EXPECT_TRUE(trigger(cmd::kLineMeasurement));
    EXPECT_EQ(view->Tool(), imagebox::kToolLineMeasurement);
    frame->UpdateCommandUI();
    EXPECT_TRUE(frame->Action(cmd::kLineMeasurement)->isChecked());

    prompt.Queue(platform::PromptAnswer::No);
    EXPECT_TRUE(trigger(cmd::kReset));  // answered No: nothing happens
    EXPECT_EQ(view->Tool(), imagebox::kToolLineMeasurement);

    view->SetTool(imagebox::kToolZoom);
    EXPECT_TRUE(trigger(cmd::kEditAnnotation));  // a viewing tool gives way
    EXPECT_TRUE(view->Cell(0)->IsAnnotationMode());
    EXPECT_EQ(view->Tool(), imagebox::kToolNone);
    EXPECT_TRUE(trigger(cmd::kEditAnnotation));  // the second use leaves the mode
    EXPECT_FALSE(view->Cell(0)->IsAnnotationMode());

    EXPECT_TRUE(trigger(cmd::kShutterCircle));
    EXPECT_EQ(view->Tool(), imagebox::kToolShutter);
    EXPECT_TRUE(trigger(cmd::kShutterOff));
    EXPECT_EQ(view->Tool(), imagebox::kToolNone);

    view->SetTool(imagebox::kToolShutter);  // a placing tool is not taken up again after a layout change
    view->SetLayout(1, 2);
    EXPECT_EQ(view->Tool(), imagebox::kToolNone);
}

TEST_P(ViewTest, TheImageMenuOffersWhatTheUserAndTheLayoutAllow) {
    ShowImages(1);
    struct Case {
        bool loggedIn;
        int columns;
        bool annotation, layout, shutter;
    };
    const Case cases[] = {{false, 1, false, false, false}, {true, 1, true, true, true}, {true, 2, false, true, false}};
    for (const Case& c : cases) {
        app.SetSession(c.loggedIn, c.loggedIn, c.loggedIn ? 1 : 0, c.loggedIn ? "anna" : "");
        view->SetLayout(1, c.columns);
        view->Cell(0)->Select();
        QMenu menu;
        view->BuildContextMenu(menu, *view->Cell(0));
        auto popup = [&menu](const char* title) {
            for (QAction* action : menu.actions())
                if (action->menu() && action->text() == QLatin1String(title)) return action->menu()->isEnabled();
            ADD_FAILURE() << title;
            return false;
        };
        SCOPED_TRACE(testing::Message() << c.loggedIn << " " << c.columns);
        EXPECT_EQ(popup("Annotation"), c.annotation);
        EXPECT_EQ(popup("Layout"), c.layout);
        EXPECT_EQ(popup("Shutter"), c.shutter);
        EXPECT_TRUE(frame->Action(cmd::kReprocess)->isEnabled());  // the selected box shows an image
        EXPECT_EQ(frame->Action(cmd::kFlipHorizontal)->isEnabled(), c.loggedIn);
        if (c.loggedIn && c.columns == 1) {
            menu.adjustSize();
            menu.show();
            screenshots::Save(menu, "ImageContextMenu");
            menu.hide();
        }
    }
}

TEST_P(ViewTest, ADoubleClickedThumbnailIsShownWithThoseBeforeItAndItsCellSelected) {
    view->SetLayout(2, 2);
    ShowImages(10);
    view->OnThumbnailDoubleClicked(9);  // the cells show items 6 to 9
    EXPECT_EQ(CellOf(images[6].get()), 0);
    EXPECT_EQ(view->GetSelectedCell(), 3);

    view->OnThumbnailDoubleClicked(1);  // before the list's start: items 0 to 3
    for (int i = 0; i < 4; ++i) EXPECT_EQ(CellOf(images[static_cast<std::size_t>(i)].get()), i) << i;
    EXPECT_EQ(view->GetSelectedCell(), 1);

    view->OnThumbnailDoubleClicked(3);  // already shown: only selected
    EXPECT_EQ(CellOf(images[0].get()), 0);
    EXPECT_EQ(view->GetSelectedCell(), 3);

    frame->GetThumbnailList()->setCurrentRow(2);  // the selected item's cell is the selected cell
    EXPECT_EQ(view->GetSelectedCell(), 2);
    EXPECT_FALSE(view->Cell(3)->IsSelected());
}

TEST_P(ViewTest, TheExposureMarkerSitsOnItsBarByTheRelativeExposure) {
    struct Case {
        int exposure;
        std::optional<int> centre;
    };
    // A bar from 4 to 64: 1250 at the left edge, 2750 two pixels left of the right one.
    const Case cases[] = {{1250, 4}, {1000, 5}, {2000, 33}, {2750, 62}, {2900, 63}, {4000, 63}, {-1, std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(ExposureMarkerCentre(c.exposure, 4, 64), c.centre) << c.exposure;

    ShowImages(3);
    // Without series and study the tip gives the date and time; then the nodes that hold the image.
    images[0]->AddArchiveDestination("PACS");
    images[0]->AddArchiveDestination("VAULT");
    EXPECT_EQ(ThumbnailToolTip(*images[0]), "Image Date/Time: " + images[0]->GetContentDateText() + " " +
                                                images[0]->GetContentTimeText() + "\nArchived on PACS  VAULT  ");
    images[0]->SetRelativeExposure("1250");
    images[1]->SetRelativeExposure("2750");
    images[2]->SetRelativeExposure("-1");
    frame->ClearThumbnails();
    for (auto& image : images) frame->AddThumbnail(image.get());
    screenshots::Save(*frame->GetThumbnailList(), "ThumbnailList-exposure-bars");
}

// How NewScan ends for the disk, the reader and the resolution chosen.
TEST_P(ViewTest, AScanStartsOnlyWithRoomAStudyAndAReadyReader) {
    struct Case {
        const char* what;
        std::uint64_t freeMegabytes;
        std::int32_t readyCode;
        int resolutionChoice;
        int result;
        int scans;
        bool study;
        const char* asked;  // the last question's start, "" for none
    };
    const Case cases[] = {
        {"disk full", 299, 0, 1, CTessaroView::kScanCancelled, 0, false, "Cannot complete study"},
        {"disk low", 300, 0, 1, CTessaroView::kScanStarted, 1, true, "Disk storage space is low"},
        {"reader busy", 4096, ksctrl::rtn::kBusy, 1, CTessaroView::kScanNotStarted, 0, true, ""},
        {"1200 dpi", 4096, 0, 3, CTessaroView::kScanStarted, 1, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view->CloseStudy();
        fake.scanCalls = 0;
        fake.lastResolution = 0;
        fake.readyCode = c.readyCode;
        freeBytes = c.freeMegabytes << 20;
        app.Config().defaultResolution = c.resolutionChoice;
        const std::size_t askedBefore = prompt.Asked().size();
        EXPECT_EQ(ScanFor("P-21", "Bella", "Jones"), c.result);
        EXPECT_EQ(fake.scanCalls, c.scans);
        EXPECT_EQ(view->CurrentStudy() != nullptr, c.study);
        if (c.scans) {
            EXPECT_EQ(fake.lastResolution, c.resolutionChoice == 3 ? 1200 : 300);
        }
        const auto asked = prompt.Asked();
        if (*c.asked) {
            ASSERT_GT(asked.size(), askedBefore);
            EXPECT_EQ(asked.back().text.rfind(c.asked, 0), 0u) << asked.back().text;
        } else if (c.readyCode == 0) {
            EXPECT_EQ(asked.size(), askedBefore);  // nothing to tell
        }
    }
}

// A loaded study may fill cells beyond the layout, but every plate just
// scanned is shown; one that had to be brought into view is selected, with
// the thumbnails before it in the other cells.
TEST_P(ViewTest, EveryPlateJustScannedIsShownInTheLayout) {
    struct Case {
        int rows, columns, plates;
        int cell;  // where the last plate is shown
        int selected;
    };
    for (const Case c : {Case{1, 1, 3, 0, 0}, Case{2, 2, 5, 3, 3}, Case{2, 2, 3, 2, 0}}) {
        SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.columns) + ", " + std::to_string(c.plates));
        view->CloseStudy();
        view->SetLayout(c.rows, c.columns);
        ASSERT_EQ(ScanFor("P-50", "Tango", "Berg"), CTessaroView::kScanStarted);
        constexpr std::uint16_t kRows = 160, kColumns = 120;
        for (int plate = 1; plate <= c.plates; ++plate) {
            // Each plate its own picture: a ramp that turns with the plate's number.
            fake.pixels.assign(std::size_t{kRows} * kColumns * 2, 0);
            for (std::size_t y = 0; y < kRows; ++y)
                for (std::size_t x = 0; x < kColumns; ++x) {
                    const auto v = static_cast<std::uint16_t>((plate % 2 ? x * 34 : y * 25) & 0x0FFF);
                    fake.pixels[2 * (y * kColumns + x)] = static_cast<std::uint8_t>(v & 0xFF);
                    fake.pixels[2 * (y * kColumns + x) + 1] = static_cast<std::uint8_t>(v >> 8);
                }
            fake.attributes = test::ScanAttributes("257", 300, kRows, kColumns,
                                                   "1.2.826.0.1.77.5" + std::to_string(plate));
            ASSERT_EQ(view->ScanFinished(0), 1);
            const auto& series = view->CurrentStudy()->SeriesList();
            const auto* last = static_cast<const CAImage*>(series.back()->Images().back().get());
            EXPECT_NE(CellOf(last), -1) << "plate " << plate;
        }
        const auto* last = static_cast<const CAImage*>(view->CurrentStudy()->SeriesList().back()->Images().back().get());
        EXPECT_EQ(CellOf(last), c.cell);
        EXPECT_EQ(view->GetSelectedCell(), c.selected);
        if (c.selected == c.cell) {
            EXPECT_EQ(frame->GetThumbnailList()->currentRow(), c.plates - 1);
        }
        if (c.rows == 1) screenshots::Save(*frame, "MainFrame-1x1-third-plate", {1000, 700});
    }
}

// The next plate's dialog shows the patient as the first plate's dialog
// took it: the owner's first name, not the owner's whole name.
TEST_P(ViewTest, TheNextPlatesDialogShowsTheOwnersFirstName) {
    screenshots::WhenModal<CScanVetDlg>([](CScanVetDlg* d) {
        d->PatientIdEdit()->setText("P-60");
        d->PatientNameEdit()->setText("Rex");
        d->OwnerLastNameEdit()->setText("Jensen");
        d->OwnerFirstNameEdit()->setText("Anna");
        d->AccessionEdit()->setText("A8");
        d->ExamCombo()->setCurrentIndex(0);
        d->accept();
    });
    view->OnAcquireStudy();
    ASSERT_NE(view->CurrentStudy(), nullptr);
    QString first, last;
    screenshots::WhenModal<CScanVetDlg>([&](CScanVetDlg* d) {
        first = d->OwnerFirstNameEdit()->text();
        last = d->OwnerLastNameEdit()->text();
        d->reject();
    });
    view->OnAcquireStudy();
    EXPECT_EQ(first, QStringLiteral("Anna"));
    EXPECT_EQ(last, QStringLiteral("Jensen"));
}

TEST_P(ViewTest, ClosingAStudyThatGotNoImageLeavesNothingBehind) {
    ASSERT_EQ(ScanFor("P-30", "Milo", "Berg"), CTessaroView::kScanStarted);
    ASSERT_EQ(view->Patients().size(), 1u);
    frame->UpdateCommandUI();
    prompt.Queue(platform::PromptAnswer::No);  // "Are you sure you want to close the study?"
    frame->Action(cmd::kCloseStudy)->trigger();
    EXPECT_TRUE(view->AcquisitionOpen());
    prompt.Queue(platform::PromptAnswer::Yes);
    frame->Action(cmd::kCloseStudy)->trigger();
    EXPECT_FALSE(view->AcquisitionOpen());
    EXPECT_TRUE(view->Patients().empty());
    EXPECT_EQ(app.OpenDatabase()->GetActiveConnection()->Execute("SELECT * FROM Study", {}).rows.size(), 0u);
}

// While a storage job waits on its node, the program is not idle: the
// automatic logout and deletion measure the operator's idle time from the
// job's last step.
TEST_P(ViewTest, AStorageJobCountsAsActivity) {
    dicom_peers::SilentPeer node;
    dicomnet::CStorageJobs& jobs = view->StorageJobs();
    jobs.SetTickInterval(std::chrono::milliseconds(50));
    clock.now = 0;
    appcore::IdleClock().RecordInput();
    clock.now = 20 * 60 * 1000;  // twenty minutes without a key or a click
    ASSERT_NE(jobs.StartJob({"SILENT", "localhost", "127.0.0.1", static_cast<unsigned>(node.Port())}, {}, nullptr),
              nullptr);
    EXPECT_EQ(appcore::IdleClock().LastInputMs(), clock.now);
    clock.now += 60 * 1000;  // the node keeps the job waiting
    test::PumpUntil([&] { return appcore::IdleClock().LastInputMs() == clock.now; }, std::chrono::seconds(10));
    EXPECT_EQ(appcore::IdleClock().IdleSeconds(), 0);
}

// A plate is erased once it is read: an image whose file cannot be written
// is kept until it is. Retry once the cause is mended, store it in another
// folder, or leave it for later: then it waits in the spool, and the next
// start stores it with its rows.
TEST_P(ViewTest, AScanThatCannotBeStoredIsKeptUntilItIs) {
    namespace fs = std::filesystem;
    auto rows = [this] {
        return app.OpenDatabase()->GetActiveConnection()->Execute("SELECT SOP_Instance_UID FROM Image", {}).rows.size();
    };
    const fs::path storage = folder / "storage";
    const fs::path spool = fs::path(app.Config().spoolerFolder) / "Unstored";
    const fs::path other = folder / "usb";
    fs::create_directories(other);
    view->SetFolderChooser([&](bool, const fs::path& start) -> std::optional<fs::path> {
        EXPECT_EQ(fs::path(start).lexically_normal(), fs::path(storage / "").lexically_normal());
        return other;
    });
    ASSERT_EQ(ScanFor("P-70", "Ziggy", "Stone"), CTessaroView::kScanStarted);
    fake.pixels.assign(4 * 3 * 2, 0x10);
    struct Case {
        const char* uid;
        int choice;
        fs::path storedIn;  // empty: left for later
    };
    const Case cases[] = {{"1.2.826.0.1.77.71", CStoreFailedDlg::kRetry, storage},
                          {"1.2.826.0.1.77.72", CStoreFailedDlg::kAnotherFolder, other},
                          {"1.2.826.0.1.77.73", CStoreFailedDlg::kLater, {}}};
    std::size_t stored = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uid);
        const std::string name = std::string(c.uid) + ".dcm";
        fs::create_directories(storage / name);  // the file's name is taken: it cannot be written
        int asked = 0;
        std::function<void(CStoreFailedDlg*)> answer = [&](CStoreFailedDlg* d) {
            ++asked;
            EXPECT_NE(d->Message().toStdString().find(": Is a directory.\n\nIt is kept in " + spool.string()),
                      std::string::npos)
                << d->Message().toStdString();
            EXPECT_TRUE(fs::exists(spool / name));
            if (c.choice == CStoreFailedDlg::kRetry && asked == 1) {
                screenshots::Save(*d, "CStoreFailedDlg");
                screenshots::WhenModal<CStoreFailedDlg>(answer);  // the cause is still there
            } else if (c.choice == CStoreFailedDlg::kRetry) {
                fs::remove(storage / name);  // mended
            }
            d->done(c.choice);
        };
        screenshots::WhenModal<CStoreFailedDlg>(answer);
        fake.attributes = test::ScanAttributes("257", 300, 4, 3, c.uid);
        ASSERT_EQ(view->ScanFinished(0), 1);
        EXPECT_EQ(asked, c.choice == CStoreFailedDlg::kRetry ? 2 : 1);
        if (c.storedIn.empty()) {
            EXPECT_TRUE(fs::exists(spool / name));
        } else {
            EXPECT_TRUE(fs::is_regular_file(c.storedIn / name));
            EXPECT_FALSE(fs::exists(spool / name));
            EXPECT_EQ(view->CurrentStudy()->SeriesList().back()->Images()[0]->GetFilePath(), c.storedIn / name);
            ++stored;
        }
        EXPECT_EQ(rows(), stored);
    }
    EXPECT_EQ(frame->GetThumbnailList()->count(), 3);  // every plate is shown

    // The program ends with the last image unstored; the disk is mended.
    view->CloseStudy();
    fs::remove(storage / "1.2.826.0.1.77.73.dcm");
    fs::remove(storage / "1.2.826.0.1.77.72.dcm");
    const std::size_t askedBefore = prompt.Asked().size();
    Restart();
    EXPECT_TRUE(fs::is_regular_file(storage / "1.2.826.0.1.77.73.dcm"));
    EXPECT_FALSE(fs::exists(spool / "1.2.826.0.1.77.73.dcm"));
    EXPECT_EQ(rows(), 3u);
    ASSERT_GT(prompt.Asked().size(), askedBefore);
    EXPECT_EQ(prompt.Asked().back().text, "1 scanned image that could not be stored before was stored now.");
}

// Quitting while a plate is being scanned asks, and on Yes waits until the
// plate's image and rows are stored; asked again while it waits, the
// operator may quit at once, at the price of the plate.
TEST_P(ViewTest, QuittingWhileAPlateIsScannedWaitsForItsImage) {
    auto rows = [this] {
        return app.OpenDatabase()->GetActiveConnection()->Execute("SELECT SOP_Instance_UID FROM Image", {}).rows.size();
    };
    ASSERT_EQ(ScanFor("P-90", "Ziggy", "Stone"), CTessaroView::kScanStarted);
    view->SetScanning(true);  // the reader has begun the plate
    {
        // The question as the operator sees it.
        widgets::CGuiPrompt guiPrompt;
        guiPrompt.SetParentWindow(frame.get());
        platform::SetCurrentPrompt(&guiPrompt);
        QString shown;
        screenshots::WhenModal<QMessageBox>([&](QMessageBox* box) {
            shown = box->text();
            screenshots::Save(*box, "QuitWhileScanning");
            box->button(QMessageBox::No)->click();
        });
        frame->close();
        platform::SetCurrentPrompt(&prompt);
        EXPECT_EQ(shown, QStringLiteral("A plate is being scanned. Quit once its image and the study are stored?"));
    }
    EXPECT_TRUE(frame->isVisible());
    EXPECT_FALSE(view->LeavingAfterScan());

    prompt.Queue(platform::PromptAnswer::Yes);
    frame->close();
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(view->LeavingAfterScan());
    EXPECT_EQ(frame->MessageText(), QStringLiteral("The program ends once the plate being scanned is stored."));
    const std::size_t asked = prompt.Asked().size();
    fake.pixels.assign(4 * 3 * 2, 0x10);
    fake.attributes = test::ScanAttributes("257", 300, 4, 3, "1.2.826.0.1.77.91");
    ASSERT_EQ(view->ScanFinished(0), 1);
    view->ResumeAcquire(true);
    ASSERT_TRUE(test::PumpUntil([&] { return !frame->isVisible(); }, std::chrono::seconds(10)));
    EXPECT_EQ(rows(), 1u);
    EXPECT_EQ(prompt.Asked().size(), asked);  // no quit question, no scan dialog for a next plate

    // The reader never finishes: a second quit may leave the plate behind.
    frame->SetQuitWithoutQuestion(false);
    frame->show();
    view->SetScanning(true);
    prompt.Queue(platform::PromptAnswer::Yes);
    frame->close();
    ASSERT_TRUE(view->LeavingAfterScan());
    prompt.Queue(platform::PromptAnswer::No);
    frame->close();
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(prompt.Asked().back().text, "The plate being scanned is not stored yet. Quit now, and lose its image?");
    prompt.Queue(platform::PromptAnswer::Yes);
    frame->close();
    EXPECT_FALSE(frame->isVisible());
    EXPECT_FALSE(view->LeavingAfterScan());
}

// An accession number the settings could not keep is never offered: the
// field stays empty and the operator is told why.
TEST_P(ViewTest, NoAccessionNumberIsOfferedThatTheSettingsDidNotKeep) {
    namespace fs = std::filesystem;
    app.Config().autoAccessionNumber = 1;
    const fs::path hive = app.Config().Machine().File().parent_path();
    const fs::perms before = fs::status(hive).permissions();
    fs::permissions(hive, fs::perms::group_write, fs::perm_options::add);  // the registry refuses such a hive
    std::string offered = "?";
    screenshots::WhenModal<CScanVetDlg>([&](CScanVetDlg* d) {
        offered = d->AccessionEdit()->text().toStdString();
        d->reject();
    });
    view->ScanDialog().SetNewExam(true);
    EXPECT_EQ(view->NewScan(0), CTessaroView::kScanCancelled);
    fs::permissions(hive, before);
    EXPECT_EQ(offered, "");
    ASSERT_FALSE(prompt.Asked().empty());
    EXPECT_EQ(prompt.Asked().back().text.rfind("No accession number was given to this study. The settings could not "
                                               "be saved in " + app.Config().Machine().File().string(), 0),
              0u)
        << prompt.Asked().back().text;
}

// The free space is checked before every plate, not only when the study
// opens: the reader erases a plate once it has read it.
TEST_P(ViewTest, EveryPlateWaitsForRoomOnTheDisk) {
    ASSERT_EQ(ScanFor("P-80", "Ziggy", "Stone"), CTessaroView::kScanStarted);
    ASSERT_EQ(fake.scanCalls, 1);
    freeBytes = std::uint64_t{299} << 20;
    EXPECT_EQ(ScanFor("P-80", "Ziggy", "Stone"), CTessaroView::kScanCancelled);
    EXPECT_EQ(fake.scanCalls, 1);
    ASSERT_FALSE(prompt.Asked().empty());
    EXPECT_EQ(prompt.Asked().back().text.rfind("Cannot complete study", 0), 0u) << prompt.Asked().back().text;
    EXPECT_TRUE(view->AcquisitionOpen());  // the study stays for the next plate
}

// A reprocessed image is a new instance: its row starts unarchived, so the
// automatic deletion waits until it too has left the station; the replaced
// instance, which a node holds, keeps its file as sent until its row is
// gone, and then its files go too.
TEST_P(ViewTest, AReprocessedImageStartsUnarchivedAndTheReplacedFilesGo) {
    namespace fs = std::filesystem;
    const std::string uid = "1.2.826.0.1.77.61";
    ASSERT_EQ(ScanFor("P-61", "Ziggy", "Stone"), CTessaroView::kScanStarted);
    std::ofstream(folder / "storage" / (uid + ".dat")) << "raw";
    fake.pixels.assign(4 * 3 * 2, 0x10);
    fake.attributes = test::ScanAttributes("257", 300, 4, 3, uid);
    ASSERT_EQ(view->ScanFinished(0), 1);
    CAImage* image = view->Cell(0)->GetImage();
    ASSERT_NE(image, nullptr);
    Exec("UPDATE Image SET Archived = 1, Storage1 = 'PACS' WHERE SOP_Instance_UID = ?", {ado::CADOValue::Text(uid)});
    image->SetArchived(1);
    image->AddArchiveDestination("PACS");

    const std::vector<std::uint16_t> samples(4 * 3, 900);
    fake.reprocessed.assign(reinterpret_cast<const std::uint8_t*>(samples.data()),
                            reinterpret_cast<const std::uint8_t*>(samples.data()) + samples.size() * 2);
    screenshots::WhenModal<CReprocessImageDlg>([](CReprocessImageDlg* d) {
        d->ExamList()->setCurrentIndex(d->ExamList()->findText(QStringLiteral("Dog_Thorax_VD")));
        d->accept();
    });
    view->Cell(0)->Select();
    view->OnReprocessImage();
    ASSERT_NE(image->GetSOPInstanceUID(), uid);
    const auto rows = app.OpenDatabase()->GetActiveConnection()->Execute(
        "SELECT SOP_Instance_UID, Archived, Storage1 FROM Image", {}).rows;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].String(), image->GetSOPInstanceUID());
    EXPECT_EQ(rows[0][1].IsNullOrEmpty() ? 0 : rows[0][1].Integer(), 0);
    EXPECT_TRUE(rows[0][2].IsNullOrEmpty());
    EXPECT_FALSE(view->CurrentStudy()->IsArchived());
    for (const char* extension : {".dcm", ".dat", ".pre"})
        EXPECT_FALSE(fs::exists(folder / "storage" / (uid + extension))) << extension;
    EXPECT_TRUE(fs::exists(image->GetFilePath()));
    EXPECT_TRUE(image->RawDataExists());
}

// A finished scan is stored with its rows; one whose file cannot be
// written gets no row that would point at nothing, and the operator is told
// why, in the system's words.
TEST_P(ViewTest, AFinishedScanIsStoredAndRecordedOrTheOperatorIsTold) {
    ASSERT_EQ(ScanFor("P-40", "Ziggy", "Stone"), CTessaroView::kScanStarted);
    auto rows = [this] {
        return app.OpenDatabase()->GetActiveConnection()->Execute("SELECT * FROM Image", {}).rows.size();
    };
    fake.pixels.assign(4 * 3 * 2, 0x10);

    const std::string storage = app.Config().imageStoragePath;
    app.Config().imageStoragePath = "/proc/self/";  // a folder nobody can write in
    fake.attributes = test::ScanAttributes("257", 300, 4, 3, "1.2.826.0.1.77.1");
    QString told;
    screenshots::WhenModal<CStoreFailedDlg>([&](CStoreFailedDlg* d) {
        told = d->Message();
        d->LaterButton()->click();
    });
    EXPECT_EQ(view->ScanFinished(0), 1);  // shown all the same
    EXPECT_TRUE(told.startsWith(QStringLiteral("The scanned image could not be stored as 1.2.826.0.1.77.1.dcm in "
                                               "/proc/self/: No such file or directory.")))
        << told.toStdString();
    EXPECT_EQ(rows(), 0u);

    app.Config().imageStoragePath = storage;
    fake.attributes = test::ScanAttributes("257", 300, 4, 3, "1.2.826.0.1.77.2");
    EXPECT_EQ(view->ScanFinished(0), 1);
    EXPECT_TRUE(std::filesystem::exists(folder / "storage" / "1.2.826.0.1.77.2.dcm"));
    EXPECT_EQ(rows(), 1u);
    EXPECT_EQ(view->CurrentStudy()->GetSeriesCount(), 2);
}

// What the operator does to a fresh scan is kept with it: the image names
// the file that was written (in the storage folder as it is now, or in the
// default folder when that one is missing), its raw data is found beside
// it, and its presentation state is saved there when the study closes.
TEST_P(ViewTest, AFreshScanKeepsItsSideFilesWhereItsFileWasWritten) {
    namespace fs = std::filesystem;
    const fs::path moved = folder / "moved";
    fs::create_directories(moved);
    const fs::path fallback = app.Config().defaultStoragePath;
    struct Case {
        const char* what;
        std::function<void()> arrange;
        fs::path expectedFolder;
    };
    const Case cases[] = {
        {"the storage folder", [] {}, folder / "storage"},
        {"a storage folder the administrator changed", [&] { view->SetStorageFolder(moved.string() + "/"); }, moved},
        {"a missing storage folder", [&] { app.Config().imageStoragePath = (folder / "gone").string() + "/"; },
         fallback},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string uid = "1.2.826.0.1.77.5" + std::to_string(++n);
        ASSERT_EQ(ScanFor(("P-5" + std::to_string(n)).c_str(), "Ziggy", "Stone"), CTessaroView::kScanStarted);
        c.arrange();
        fs::create_directories(c.expectedFolder);
        std::ofstream(c.expectedFolder / (uid + ".dat")) << "raw";  // the controller writes it beside the image
        fake.pixels.assign(4 * 3 * 2, 0x10);
        fake.attributes = test::ScanAttributes("257", 300, 4, 3, uid);
        ASSERT_EQ(view->ScanFinished(0), 1);
        CAImage* image = view->Cell(0)->GetImage();
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetFilePath().lexically_normal(), (c.expectedFolder / (uid + ".dcm")).lexically_normal());
        EXPECT_TRUE(fs::exists(c.expectedFolder / (uid + ".dcm")));
        EXPECT_TRUE(image->RawDataExists()) << image->GetRawDataPath();

        view->Cell(0)->Select();
        view->Cell(0)->FlipHorizontal();
        view->CloseStudy();
        ASSERT_FALSE(view->AcquisitionOpen());
        const fs::path state = c.expectedFolder / (uid + ".pre");
        ASSERT_TRUE(fs::exists(state));
        dicomkit::LDicomDS saved;
        ASSERT_EQ(saved.LoadDS(state), dicomkit::kSuccess);
        const auto reference = dicomkit::GetPresStateImageRefSOPInstance(
            saved, dicomkit::FindFirstPresStateRefSeriesItem(saved));
        ASSERT_TRUE(reference);
        EXPECT_EQ(reference->sopInstanceUid, uid);
    }
}

// A fresh scan's presentation state is made from the data set its file was
// written from, never from the file read back; it is, byte for byte, the
// state that file gives when it is read back (the UIDs of both states from
// one counter, both made within one second).
TEST_P(ViewTest, AFreshScansStateIsTheStateItsStoredFileGives) {
    namespace fs = std::filesystem;
    struct CountingUids final : dicomutil::IUidSource {
        std::string MakeUID() override { return "1.2.826.0.1.3680043.10.543.78." + std::to_string(++next); }
        int next = 0;
    } uids;
    imageobject::ImageEnvironment environment = *imageobject::CurrentImageEnvironment();
    environment.uids = &uids;
    imageobject::SetImageEnvironment(environment);
    auto bytes = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    ASSERT_EQ(ScanFor("P-81", "Müller", "Ölund"), CTessaroView::kScanStarted);
    constexpr std::uint16_t kRows = 24, kColumns = 16;
    fake.pixels.assign(std::size_t{kRows} * kColumns * 2, 0);
    for (std::size_t i = 0; i < fake.pixels.size(); i += 2) fake.pixels[i + 1] = static_cast<std::uint8_t>(i % 16);
    std::string fromDataSet, fromFile;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        const std::string uid = "1.2.826.0.1.77.8" + std::to_string(attempt);
        fake.attributes = test::ScanAttributes("257", 300, kRows, kColumns, uid);
        const std::time_t before = std::time(nullptr);
        uids.next = 0;
        ASSERT_EQ(view->ScanFinished(0), 1);
        CAImage* scanned = view->Cell(0)->GetImage();
        ASSERT_NE(scanned, nullptr);
        ASSERT_EQ(scanned->GetSOPInstanceUID(), uid);
        ASSERT_EQ(scanned->PresentationState.Save(), 1);
        fromDataSet = bytes(scanned->GetPresentationStatePath());
        ASSERT_TRUE(fs::remove(scanned->GetPresentationStatePath()));

        uids.next = 0;
        CAImage reread(scanned->GetFilePath().string());
        reread.Load();
        ASSERT_EQ(reread.GetStatus(), imageobject::kStatusReady);
        reread.CurrentAttributes.CopyFrom(scanned->CurrentAttributes);
        ASSERT_EQ(reread.PresentationState.Save(), 1);
        fromFile = bytes(reread.GetPresentationStatePath());
        if (std::time(nullptr) == before) break;
    }
    EXPECT_NE(fromFile.find("Ölund"), std::string::npos);
    EXPECT_TRUE(fromDataSet == fromFile) << "the states differ";
}

// A patient ID this station has not loaded may still be stored (by another
// station): a new patient under it is refused, since the scan would join
// the stored patient's row; the stored patient itself is accepted.
TEST_P(ViewTest, APatientIdStoredForSomeoneElseIsRefusedBeforeTheScan) {
    auto sql = [this](const std::string& text) { app.OpenDatabase()->GetActiveConnection()->Execute(text, {}); };
    sql("INSERT INTO Patient (Patient_ID, Last_Name, First_Name) VALUES ('P-77', 'Smith', 'Rex')");
    ASSERT_EQ(view->Patients().size(), 0u);
    bool refused = false;
    screenshots::WhenModal<CScanVetDlg>([&](CScanVetDlg* d) {
        d->PatientIdEdit()->setText("P-77");
        d->PatientNameEdit()->setText("Bella");
        d->OwnerLastNameEdit()->setText("Jones");
        d->AccessionEdit()->setText("A7");
        d->ExamCombo()->setCurrentIndex(0);
        d->accept();
        refused = d->isVisible();
        if (refused) d->reject();
    });
    view->ScanDialog().SetNewPatient(true);
    view->ScanDialog().SetNewExam(true);
    EXPECT_NE(view->NewScan(0), CTessaroView::kScanStarted);
    EXPECT_TRUE(refused);
    ASSERT_FALSE(prompt.Asked().empty());
    EXPECT_EQ(prompt.Asked().back().text.rfind("The Patient ID you entered is already in use.", 0), 0u);
    EXPECT_EQ(fake.scanCalls, 0);

    EXPECT_EQ(ScanFor("P-77", "Rex", "Smith"), CTessaroView::kScanStarted);
}

TEST_P(ViewTest, TheReaderAsksForThePlateAndThePlatePathClearEnablesOk) {
    bool okEnabled = false;
    screenshots::WhenModal<CRemoveIP>([&okEnabled](CRemoveIP* d) {
        okEnabled = test::PumpUntil([d] { return d->OkButton()->isEnabled(); });
        d->OkButton()->click();
    });
    view->PostRemovePlate();  // STATUS_REMOVE_IP
    view->PostRemovePlate();  // again while it is up: one prompt
    view->PostPlatePathClear();  // STATUS_IP_CLEAR
    ASSERT_TRUE(test::PumpUntil([this] { return !prompt.Asked().empty(); }));
    EXPECT_TRUE(okEnabled);
    EXPECT_EQ(prompt.Asked().back().text.rfind("Please insert the cassette into the Reader", 0), 0u);
    EXPECT_EQ(prompt.Asked().size(), 1u);  // the second request came while the prompt was up
}

// A controller whose worker asks the operator while the program ends: its
// release waits for the worker as long as its grace time, as the real one does.
class AskingController final : public test::FakeController {
public:
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override {
        if (--refs_ > 0) return refs_;
        std::unique_lock lock(mutex_);
        endedInGraceTime = ended_.wait_for(lock, std::chrono::seconds(3), [this] { return workerEnded_; });
        lock.unlock();
        if (worker_.joinable()) endedInGraceTime ? worker_.join() : worker_.detach();
        return 0;
    }
    ksctrl::HRESULT Scan() override {
        worker_ = std::thread([this] {
            {
                std::lock_guard lock(mutex_);
                asking_ = true;
            }
            asked_.notify_all();
            answer = platform::CurrentPrompt().Ask({"", "Reprocess the plate?", platform::PromptButtons::RetryCancel});
            std::lock_guard lock(mutex_);
            workerEnded_ = true;
            ended_.notify_all();
        });
        return com::S_OK;
    }
    void WaitUntilAsking() {
        std::unique_lock lock(mutex_);
        asked_.wait(lock, [this] { return asking_; });
    }
    platform::PromptAnswer answer = platform::PromptAnswer::Ok;
    bool endedInGraceTime = false;

private:
    std::atomic<std::uint32_t> refs_{1};  // the test's own
    std::mutex mutex_;
    std::condition_variable asked_, ended_;
    bool asking_ = false, workerEnded_ = false;
    std::thread worker_;
};

TEST_P(ViewTest, AtTheEndAWorkersPendingQuestionIsCancelledAndTheControllerGoesInItsGraceTime) {
    frame.reset();  // a view over the asking controller instead
    widgets::CGuiPrompt guiPrompt;
    platform::SetCurrentPrompt(&guiPrompt);
    AskingController asking;
    asking.examTypes = fake.examTypes;
    view = new CTessaroView(app);
    frame = std::make_unique<CMainFrame>(view);
    view->InitialUpdate(*frame, &asking);
    view->ConnectReader();
    ASSERT_TRUE(view->Controller().Scan());
    asking.WaitUntilAsking();  // the question waits for the GUI thread, which does not get to it
    // The program's end: the prompt form shuts down first, then the frame
    // goes with the view and its controller client.
    guiPrompt.Shutdown();
    frame.reset();
    asking.Release();  // the test's reference: the last one now
    EXPECT_TRUE(asking.endedInGraceTime);
    EXPECT_EQ(asking.answer, platform::PromptAnswer::Cancel);
    platform::SetCurrentPrompt(&prompt);
}

// Every command of the list has a handler; one its rule keeps off says why,
// and pointing at it in its menu shows that in the status bar.
TEST_P(ViewTest, EveryCommandHasAHandlerAndEachDisabledOneSaysWhy) {
    struct Session {
        const char* who;
        bool loggedIn, administrator;
    };
    for (const Session session : {Session{"administrator", true, true}, Session{"operator", true, false},
                                  Session{"nobody", false, false}}) {
        SCOPED_TRACE(session.who);
        app.SetSession(session.loggedIn, session.administrator, session.administrator ? 1 : 2, "anna");
        frame->UpdateCommandUI();
        int disabled = 0;
        for (const CommandInfo* c = CommandsBegin(); c != CommandsEnd(); ++c) {
            // The start-up gives these three (the fixture has no start-up).
            if (c->id == cmd::kAbout || c->id == cmd::kLogin || c->id == cmd::kLogout) continue;
            EXPECT_TRUE(frame->HasHandler(c->id)) << c->text;
            const QAction* action = frame->Action(c->id);
            ASSERT_NE(action, nullptr) << c->text;
            if (action->isEnabled()) continue;
            ++disabled;
            EXPECT_FALSE(frame->DisabledReason(c->id).empty()) << c->text;
            EXPECT_EQ(action->statusTip().toStdString(), frame->DisabledReason(c->id)) << c->text;
        }
        EXPECT_GT(disabled, 0);
    }
    QAction* cd = frame->Action(cmd::kExportCd);
    QMenu* menu = nullptr;
    for (QObject* owner : cd->associatedObjects())
        if (auto* m = qobject_cast<QMenu*>(owner)) menu = m;
    ASSERT_NE(menu, nullptr);
    menu->popup(frame->mapToGlobal(QPoint(40, 40)));
    const QPoint over = menu->actionGeometry(cd).center();
    QMouseEvent move(QEvent::MouseMove, over, menu->mapToGlobal(over), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(menu, &move);
    EXPECT_EQ(frame->MessageText().toStdString(), "Export to CD/DVD needs a CD/DVD writer; this station has none.");
    menu->hide();
}

INSTANTIATE_TEST_SUITE_P(SQLite, ViewTest, ::testing::Values(testing_db::Engine::SQLite));

}  // namespace
}  // namespace app
