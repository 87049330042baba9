/*
 * Runs the application object through start, opening, importing, received records, recent files
 * and exit, with recording fakes in place of the document layer and the study list. The fixture
 * builds it over a temporary folder and private settings, hands it the fakes, and Start then runs
 * InitInstance with a program path put in front of the arguments. What the application did is read
 * back from the fakes, the queued prompts, the status bar and the database. Tests that look at the
 * main frame call Start first; the ones for file lists work without it.
 */
#include "AppTestSupport.h"

#include "ws/app/AppHelpers.h"
#include "ws/app/CDCMApp.h"
#include "ws/browser/WorkList.h"
#include "ws/entities/ApplicationEntityList.h"
#include "ws/sources/SourceLists.h"
#include "ws/dicomcodec/ImageCodec.h"
#include "ws/frame/CMainFrame.h"

#include "dicom_files/DicomFixtures.h"
#include "screenshots/Screenshot.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

using namespace ws;
using namespace ws::test;
using testing_support::TempFolder;
namespace fs = std::filesystem;

namespace {

// Carries the path from ReadSeries to CreateFromSeries, which casts the handle back to this type.
struct FakeSeries : SeriesHandle {
    std::string path;
};
struct FakeDocument : DocumentHandle {
    std::string path;
};

// The documents as the application meets them: every ".dcm" file reads as
// a series, none is taken by an open document, each makes a document.
class RecordingDocuments : public IDocumentTemplate {
public:
    // The path is recorded before it is judged, so `read` also counts refused files. The disk is
    // not touched, so a test may pass a path such as /srv/a.dcm that does not exist.
    std::unique_ptr<SeriesHandle> ReadSeries(const std::string& path) override {
        read.push_back(path);
        // The flag has to be sampled during the read, because it is down again once the command
        // returns. Without a test setting `app`, nothing is sampled.
        if (app) readDuringRecentCommand.push_back(app->OpeningRecentFile);
        // The length test comes first: for a name under four characters, size() - 4 would wrap to
        // a huge offset and compare would throw. The match is case-sensitive.
        if (path.size() < 4 || path.compare(path.size() - 4, 4, ".dcm") != 0) return nullptr;
        auto series = std::make_unique<FakeSeries>();
        series->path = path;
        return series;
    }
    // True means an open document took the series; the application then makes no new document and
    // OpenFile answers null.
    bool OfferSeries(SeriesHandle&) override { return takeAll; }
    DocumentHandle* CreateFromSeries(std::unique_ptr<SeriesHandle> series) override {
        auto document = std::make_unique<FakeDocument>();
        document->path = static_cast<FakeSeries&>(*series).path;
        // The fake keeps ownership and hands out a plain pointer. Since the vector holds
        // unique_ptrs, that pointer stays good when the vector grows, and Close leaves the
        // document alive.
        documents.push_back(std::move(document));
        return documents.back().get();
    }
    bool HasSeries(DocumentHandle&) override { return true; }
    void Close(DocumentHandle&) override {}
    // The recent file list keeps this text as the alias of the opened path.
    std::string Title(DocumentHandle& d) override { return "Study of " + static_cast<FakeDocument&>(d).path; }
    void UpdateDatabase(DocumentHandle&, int) override {}
    void DocumentOpened(DocumentHandle&) override {}
    void OfferRecords(Array<DICOMRecord>& records) override { offered += static_cast<int>(records.Count()); }
    void AddRecords(DocumentHandle&, Array<DICOMRecord>&) override {}
    DocumentHandle* Active() override { return nullptr; }
    void CloseAll() override {}
    void CloseAllButActive() override {}
    void RefreshActiveView() override {}
    // Sticky: once messages have been switched off it stays true, so a test can ask after the
    // import has switched them on again.
    void SetLoadMessages(bool on) override { loadMessagesOffDuringImport |= !on; }
    int DocumentCount() override { return static_cast<int>(documents.size()); }

    std::vector<std::string> read;
    std::vector<std::unique_ptr<FakeDocument>> documents;
    bool takeAll = false;
    int offered = 0;
    bool loadMessagesOffDuringImport = false;
    CDCMApp* app = nullptr;
    std::vector<bool> readDuringRecentCommand;
};

class RecordingStudyList : public IStudyList {
public:
    bool Scanning() override { return scanning; }
    // Takes over the list and keeps it, so a test can walk it long after the caller's own list is
    // gone.
    void Scan(std::unique_ptr<FileList> files) override { scans.push_back(std::move(files)); }
    void Show() override {}
    void WaitForScan() override {}
    bool scanning = false;
    std::vector<std::unique_ptr<FileList>> scans;
};

// Each path is copied into a string during the walk, so the result does not hang on pointers into
// the list. A null from First or Next ends it, and an empty list gives an empty vector.
std::vector<std::string> Walk(FileList& list) {
    std::vector<std::string> files;
    for (const char* path = list.First(); path; path = list.Next()) files.emplace_back(path);
    return files;
}

class StartTest : public ::testing::Test {
protected:
    StartTest() : hives_(folder_) {
        screenshots::EnsureApplication();
        system_.defaultData = (folder_ / "root").string();
        system_.userData = (folder_ / "user").string();
        // The settings are written before the application is constructed, so they are in place
        // whenever it first reads them.
        PrivateHives::Machine().SetString(kKestrumKey, kDictionaryFileValue, WS_DICTIONARY);
        // The loopback address: a listener bound to it cannot be reached from other machines.
        PrivateHives::Machine().SetString(kKestrumKey, kListenerBindValue, "127.0.0.1");
        app_ = std::make_unique<CDCMApp>(&system_);
        app_->SetLogFolder((folder_ / "logs").string());
        app_->SetDocumentTemplate(&documents_);
        app_->SetStudyList(&studyList_);
        // The rectangle is shared by the whole process, so one left by an earlier test would
        // otherwise shape this start.
        SavedRect().SetEmpty();
    }
    ~StartTest() override {
        // The application goes before the rectangle is emptied, so anything stored there during
        // its teardown is cleared for the next test too.
        app_.reset();
        SavedRect().SetEmpty();
    }

    // A folder of `count` CR images of one study.
    fs::path Studies(const std::string& name, int count, const std::string& study) {
        const fs::path dir = folder_ / name;
        fs::create_directories(dir);
        // Numbering starts at 1: a count of 2 gives IM1.dcm and IM2.dcm with instance UIDs ending
        // in .1.1 and .1.2. They share one series, and the distinct UIDs let the database count
        // each image separately.
        for (int i = 1; i <= count; ++i) {
            fixtures::ImageFields fields;
            fields.studyUid = study;
            fields.seriesUid = study + ".1";
            fields.sopUid = study + ".1." + std::to_string(i);
            std::string error;
            // EXPECT rather than ASSERT, because a fatal assertion needs a function returning
            // void.
            EXPECT_TRUE(fixtures::WriteImage(dir / ("IM" + std::to_string(i) + ".dcm"), fields, &error)) << error;
        }
        return dir;
    }
    // Only the level is set in the query, so images of all studies are counted together.
    long long ImagesInDatabase() {
        DICOMRecord query;
        query.SetLevelValue(kLevelImage);
        return app_->Database().CountMatches(query, kQueryAll);
    }
    bool Start(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), (folder_ / "program" / "Kestrum").string());
        return app_->InitInstance(arguments);
    }

    // Declaration order matters here. `folder_` must come before `hives_`, which is constructed
    // from it, and `app_` comes last so that the system and the fakes it points to outlive it.
    TempFolder folder_{"wsstart"};
    PrivateHives hives_;
    TestSystem system_;
    RecordingDocuments documents_;
    RecordingStudyList studyList_;
    std::unique_ptr<CDCMApp> app_;
};

}  // namespace

TEST_F(StartTest, NoArgumentOpensNothingAndTheFrameShowsTheStation) {
    // ASSERT, since the lines below dereference the main frame, which a failed start might not
    // leave behind.
    ASSERT_TRUE(Start({}));
    EXPECT_TRUE(documents_.read.empty());
    EXPECT_TRUE(studyList_.scans.empty());
    ASSERT_NE(app_->MainFrame(), nullptr);
    EXPECT_EQ(CMainFrame::MainWindow(), app_->MainFrame());
    EXPECT_EQ(app_->MainFrame()->windowTitle(), kApplicationTitle);
    CMultiStatusBar& bar = app_->MainFrame()->StatusBar();
    EXPECT_EQ(bar.PaneText(3), "ODBCf");
    EXPECT_EQ(bar.PaneText(4), kDictionaryEnabled);
    // The start itself creates the database file in the data folder.
    EXPECT_TRUE(fs::exists(fs::path(app_->DataFolder()) / "DCMDBase.db"));
    // The toolkit's channels write to the application's log files.
    EXPECT_EQ(ClientLog(), &app_->LocalLogFile());
    EXPECT_EQ(ServerLog()->Path(), (folder_ / "logs" / kServerLogFileName).string());
    // The progress report now reaches the frame.
    ShowStatusProgress(150, "x");
    EXPECT_EQ(bar.Progress(0)->value(), 100);
    EXPECT_EQ(bar.PaneText(0), "x");
    // The title is built once: what changes later does not rebuild it.
    app_->UpdateMainWindowTitle();
    EXPECT_EQ(app_->MainWindowTitle(), kApplicationTitle);
    // The settings file is looked for after the exit call, which must have written it by then.
    EXPECT_EQ(app_->ExitInstance(), 0);
    EXPECT_TRUE(fs::exists(fs::path(app_->DataFolder()) / kSettingsFileName));
}

TEST_F(StartTest, PreviewHandsFoldersAndFilesToTheStudyListAndImportsNothing) {
    const fs::path dir = Studies("ct", 2, "1.2.826.0.1.3680043.9.1");
    const fs::path file = Studies("single", 1, "1.2.826.0.1.3680043.9.2") / "IM1.dcm";
    // A folder is expanded into its files and the argument order is kept; the missing path adds no
    // entry and does not fail the start. Two files from the folder and the single one make three.
    ASSERT_TRUE(Start({"/preview", dir.string(), file.string(), (folder_ / "missing").string()}));
    EXPECT_TRUE(app_->previewSwitch);
    ASSERT_EQ(studyList_.scans.size(), 1u);
    EXPECT_EQ(Walk(*studyList_.scans[0]),
              (std::vector<std::string>{(dir / "IM1.dcm").string(), (dir / "IM2.dcm").string(), file.string()}));
    // Preview only lists: the three files reach neither the database nor the documents.
    EXPECT_EQ(ImagesInDatabase(), 0);
    EXPECT_TRUE(documents_.read.empty());
}

TEST_F(StartTest, FolderArgumentsAreImportedEachFileOnceAndPlainFilesOpen) {
    const fs::path first = Studies("ct", 3, "1.2.826.0.1.3680043.9.3");
    const fs::path second = Studies("mr", 2, "1.2.826.0.1.3680043.9.4");
    ASSERT_TRUE(Start({first.string(), second.string()}));
    // Three images from the first folder and two from the second, each stored once.
    EXPECT_EQ(ImagesInDatabase(), 5);
    EXPECT_TRUE(documents_.loadMessagesOffDuringImport);
    // Opened as documents too ("open and add").
    EXPECT_EQ(documents_.DocumentCount(), static_cast<int>(documents_.read.size()));
    // Only a lower bound, unlike the exact database count. The line above already says that no
    // read was refused, as each read path made a document.
    EXPECT_GE(documents_.DocumentCount(), 5);
    ASSERT_NE(app_->RecentFiles(), nullptr);
    EXPECT_FALSE(app_->RecentFiles()->Entries().empty());
}

TEST_F(StartTest, AFileBeforePreviewOpensNothingAndACodecOptionIsTakenFirst) {
    const fs::path file = Studies("single", 1, "1.2.826.0.1.3680043.9.5") / "IM1.dcm";
    // The switch wins wherever it stands. The file named before it is neither opened nor listed,
    // yet one scan is still handed over, with an empty list.
    ASSERT_TRUE(Start({file.string(), "/preview"}));
    EXPECT_TRUE(app_->previewSwitch);
    EXPECT_TRUE(documents_.read.empty());
    ASSERT_EQ(studyList_.scans.size(), 1u);
    EXPECT_TRUE(Walk(*studyList_.scans[0]).empty());

    // A second application on the same system object, given its command line directly, without
    // InitInstance.
    CDCMApp other(&system_);
    other.SetDocumentTemplate(&documents_);
    // Checked beforehand, so that the true below can only come from the option.
    EXPECT_FALSE(CodecOverrideInForce());
    other.ProcessCommandLine({"Kestrum", "/jpeg:90", file.string()});
    EXPECT_TRUE(CodecOverrideInForce());
    // Then skipped as a path that does not exist; the file opens.
    EXPECT_EQ(documents_.read, std::vector<std::string>{file.string()});
}

TEST_F(StartTest, OpeningMoreThanAThousandFilesAsksOnce) {
    const fs::path dir = folder_ / "many";
    fs::create_directories(dir);
    // 1001 files is one more than the limit that needs no question. The .txt ending makes the fake
    // refuse each one, so reads are counted without a document being made.
    for (int i = 0; i < 1001; ++i) std::ofstream(dir / ("f" + std::to_string(i) + ".txt")) << "x";
    FileList files;
    files.AddPath(dir.string().c_str());
    // Answers are queued before the call that asks. After No the result is null and not one file
    // is read.
    hives_.prompt.Queue(platform::PromptAnswer::No);
    EXPECT_EQ(app_->OpenFileList(files, false), nullptr);
    EXPECT_TRUE(documents_.read.empty());
    hives_.prompt.Queue(platform::PromptAnswer::Yes);
    app_->OpenFileList(files, false);
    EXPECT_EQ(documents_.read.size(), 1001u);
    // No answer is queued for this third call. The reads double from 1001 to 2002 while the
    // prompts stay at two: a Yes settles the question for later calls, whereas the earlier No did
    // not.
    app_->OpenFileList(files, false);
    EXPECT_EQ(documents_.read.size(), 2002u);
    ASSERT_EQ(hives_.prompt.Asked().size(), 2u);
    EXPECT_EQ(hives_.prompt.Asked()[0].text, "You are trying to open 1001 files.\nContinue anyway?");
    EXPECT_EQ(hives_.prompt.Asked()[0].buttons, platform::PromptButtons::YesNo);
}

TEST_F(StartTest, OpeningAFileThatIsNoStudyOrIsTakenOpensNoDocument) {
    ASSERT_TRUE(Start({}));
    CMultiStatusBar& bar = app_->MainFrame()->StatusBar();
    const fs::path text = folder_ / "notes.txt";
    std::ofstream(text) << "x";
    EXPECT_EQ(app_->OpenFile(text.c_str(), false), nullptr);
    EXPECT_EQ(bar.PaneText(0), kCannotLoadStatus);
    // An empty name, a lone star and a null pointer all count as nothing to open.
    for (const char* nothing : {"", "*"}) EXPECT_EQ(app_->OpenFile(nothing, false), nullptr);
    EXPECT_EQ(app_->OpenFile(nullptr, false), nullptr);
    // A series taken by an open document also gives null, but the status pane then reads ready
    // instead of the cannot-load text. The pane is what tells the two null results apart.
    documents_.takeAll = true;
    EXPECT_EQ(app_->OpenFile("/srv/a.dcm", false), nullptr);
    EXPECT_EQ(bar.PaneText(0), kReadyStatus);
    documents_.takeAll = false;
    DocumentHandle* document = app_->OpenFile("/srv/a.dcm", false);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(app_->RecentFiles()->AliasOf("/srv/a.dcm"), "Study of /srv/a.dcm");
}

TEST_F(StartTest, ReceivedRecordsGoToTheDocumentsOnTheGuiThreadExceptRequestsPending) {
    ASSERT_TRUE(Start({}));
    DICOMRecord pending, arrived;
    for (DICOMRecord* r : {&pending, &arrived}) r->SetLevelValue(kLevelImage);
    pending.SetField(rec::PatID, "P9");
    pending.SetField(rec::StInstUID, "1.2.9");
    pending.SetField(rec::Filename, "/srv/p9.dcm");
    arrived.SetField(rec::PatID, "P1");
    arrived.SetField(rec::StInstUID, "1.2.1");
    arrived.SetField(rec::Filename, "/srv/p1.dcm");
    app_->Database().RememberRequest(pending, true);  // asked of an archive, count unknown
    ASSERT_TRUE(app_->Database().IsRequestPending(pending));
    // The records are offered from another thread, and posting only schedules the delivery. The
    // lambda captures locals by reference, so the thread must be joined before they go out of
    // scope.
    std::thread worker([&] {
        app_->PendingRecords().Offer(pending);
        app_->PendingRecords().Offer(arrived);
        app_->PostReceivedRecords();
    });
    worker.join();
    EXPECT_TRUE(documents_.read.empty());  // nothing until the GUI thread runs
    QCoreApplication::processEvents();
    // Two records were queued but one reaches the documents: the pending request is dropped before
    // the offer. The fake leaves the other in the array, so its file is then opened.
    EXPECT_EQ(documents_.offered, 1);
    EXPECT_EQ(documents_.read, std::vector<std::string>{"/srv/p1.dcm"});
    // The dropped record has left the queue as well, so it does not come round again.
    EXPECT_EQ(app_->PendingRecords().Count(), 0u);
}

TEST_F(StartTest, TheStudyListGetsItsOwnListAndARunningScanIsNotDisturbed) {
    const fs::path dir = Studies("ct", 1, "1.2.826.0.1.3680043.9.6");
    {
        FileList files;
        files.AddPath(dir.string().c_str());
        app_->ShowFileList(files);
    }  // the caller's list is gone; the scan still has its files
    ASSERT_EQ(studyList_.scans.size(), 1u);
    EXPECT_EQ(Walk(*studyList_.scans[0]), std::vector<std::string>{(dir / "IM1.dcm").string()});
    // While a scan runs, the second list is not handed over. The number of scans stays at one and
    // the user gets a message instead.
    studyList_.scanning = true;
    FileList again;
    again.AddPath(dir.string().c_str());
    app_->ShowFileList(again);
    EXPECT_EQ(studyList_.scans.size(), 1u);
    ASSERT_EQ(hives_.prompt.Asked().size(), 1u);
    EXPECT_EQ(hives_.prompt.Asked()[0].text, kScanRunningMessage);
}

TEST_F(StartTest, ClosingWhileSpanningOrMaximisedStartsMaximisedNextTime) {
    ASSERT_TRUE(Start({}));
    // The frame is closed while still maximised, and ExitInstance follows, so the state has to
    // survive the closing of the window.
    app_->MainFrame()->showMaximized();
    app_->MainFrame()->close();
    EXPECT_EQ(app_->ExitInstance(), 0);
    // The first application must be gone before another starts on the same system object and data
    // folder.
    app_.reset();
    // A real rectangle is put in place so that finding it empty after the next start proves it was
    // discarded.
    SavedRect() = {10, 10, 900, 700};
    CDCMApp next(&system_);
    next.SetLogFolder((folder_ / "logs").string());
    // Start works on `app_`, which is null by now, so the program path is spelled out here.
    ASSERT_TRUE(next.InitInstance({(folder_ / "program" / "Kestrum").string()}));
    EXPECT_TRUE(SavedRect().IsEmpty());
    EXPECT_EQ(next.MainFrame()->StartupShowCommand(), 3);
}

TEST_F(StartTest, ARecentEntryOpensAsARecentFileAndOneThatOpensNothingIsRemoved) {
    ASSERT_TRUE(Start({}));
    // From here on ReadSeries samples the flag at each read.
    documents_.app = app_.get();
    const fs::path a = Studies("a", 1, "1.2.826.0.1.3680043.9.7") / "IM1.dcm";
    const fs::path b = Studies("b", 1, "1.2.826.0.1.3680043.9.8") / "IM1.dcm";
    ASSERT_NE(app_->OpenFile(a.c_str(), false), nullptr);
    ASSERT_NE(app_->OpenFile(b.c_str(), false), nullptr);
    // Newest first: b was opened last, so it stands at index 0 and a at index 1.
    EXPECT_EQ(app_->RecentFiles()->Entries(), (std::vector<std::string>{b.string(), a.string()}));
    // The two direct opens were sampled too; clearing leaves just the read made by the recent
    // command.
    documents_.readDuringRecentCommand.clear();
    app_->OnOpenRecentFile(cmd::kFirstRecentFile + 1);  // the second entry, a
    EXPECT_EQ(documents_.readDuringRecentCommand, std::vector<bool>{true});
    EXPECT_FALSE(app_->OpeningRecentFile);
    // Reopening moves a to the front, so the next command, for index 0, addresses a again and
    // leaves b when a is removed.
    EXPECT_EQ(app_->RecentFiles()->Entries().front(), a.string());
    // Its images all go to an open document now: the open answers null.
    documents_.takeAll = true;
    app_->OnOpenRecentFile(cmd::kFirstRecentFile);
    EXPECT_EQ(app_->RecentFiles()->Entries(), std::vector<std::string>{b.string()});
}

// "Display worklist" from the frame's File menu: the study browser comes
// the first time and goes the next; minimised, it goes the same way and
// comes back normal; the mark follows the window; at exit it saves its
// sources owner-only in the data folder.
TEST_F(StartTest, DisplayWorklistShowsAndHidesTheStudyBrowser) {
    ASSERT_TRUE(Start({}));
    app_->MainFrame()->show();
    QAction* item = nullptr;
    // The item is found by the command number in its data, so a changed label fails the text check
    // below and not the search.
    for (QAction* action : app_->MainFrame()->FileMenu()->actions())
        if (action->data().toInt() == cmd::kDisplayWorklist) item = action;
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("Display worklist"));
    const auto marked = [&] {
        // The mark is refreshed when the menu is about to show. The test never opens the menu, so
        // it emits the signal itself; isChecked alone could give an old state.
        emit app_->MainFrame()->FileMenu()->aboutToShow();
        return item->isChecked();
    };
    EXPECT_FALSE(app_->OnUpdateDisplayWorklist());
    EXPECT_FALSE(marked());

    item->trigger();
    browser::WorkList* browser = app_->Browser();
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->isVisible());
    EXPECT_EQ(browser->parentWidget(), app_->MainFrame());
    EXPECT_TRUE(browser->windowTitle().startsWith(QStringLiteral("Worklist: "))) << browser->windowTitle().toStdString();
    EXPECT_TRUE(marked());

    item->trigger();
    EXPECT_EQ(app_->Browser(), browser);  // the same window, hidden
    EXPECT_FALSE(browser->isVisible());
    EXPECT_FALSE(marked());
    // The command called directly must toggle the window just as the menu item does.
    app_->OnCommand(cmd::kDisplayWorklist);
    EXPECT_TRUE(browser->isVisible());

    browser->showMinimized();
    // Lets the change of window state be handled before visibility is asked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(browser->isVisible());
    EXPECT_FALSE(marked());
    item->trigger();
    EXPECT_TRUE(browser->isVisible());
    EXPECT_FALSE(browser->isMinimized());
    EXPECT_TRUE(marked());

    EXPECT_EQ(app_->ExitInstance(), 0);
    // The browser ends with the application, so the local `browser` pointer must not be used from
    // here on.
    EXPECT_EQ(app_->Browser(), nullptr);
    const fs::path sources = fs::path(app_->DataFolder()) / kSourcesFileName;
    struct stat info {};
    ASSERT_EQ(::stat(sources.c_str(), &info), 0);
    // The mask keeps only the permission bits; 0600 is read and write for the owner and nothing
    // for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(StartTest, DisplayWorklistWithAnEmptyNodeListMakesNoBrowser) {
    ASSERT_TRUE(Start({}));
    // With no node left the command makes no window, and the mark has to cope with a null browser.
    app_->Database().Archives().RemoveAll();
    app_->OnCommand(cmd::kDisplayWorklist);
    EXPECT_EQ(app_->Browser(), nullptr);
    EXPECT_FALSE(app_->OnUpdateDisplayWorklist());
    app_->ExitInstance();
}
