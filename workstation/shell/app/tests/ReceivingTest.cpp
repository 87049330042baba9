// The workstation receiving from DCMTK's storescu on loopback: the arrivals
// are stored, the store pane counts them back to "   0/0", and the records
// reach the documents on the GUI thread: an open study takes its own, a
// study that is not open opens one document, a study the user closed stays
// closed. The first test's documents are a stand-in that keeps per study
// what it took; the second runs the program's own tabbed documents.

#include "AppTestSupport.h"

#include "ws/app/CDCMApp.h"
#include "ws/app/StudyDocuments.h"
#include "ws/display/DCMView.h"
#include "ws/doc/DCMDoc.h"
#include "ws/entities/ApplicationEntityList.h"
#include "ws/frame/CMDITabs.h"
#include "ws/frame/CMainFrame.h"
#include "ws/frame/MultiControlBar.h"

#include "dicom_files/DicomFixtures.h"
#include "dicom_peers/PeerProcess.h"
#include "screenshots/Screenshot.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <thread>

using namespace ws;
using namespace ws::test;
using testing_support::TempFolder;
namespace fs = std::filesystem;

namespace {

// Carries the study UID from ReadSeries to CreateFromSeries. The cast there is static and
// unchecked, so a handle of another type must not be passed in.
struct StudySeries : SeriesHandle {
    std::string study;
};
struct StudyDocument : DocumentHandle {
    std::string study;
};

// Open studies take the records of their own study; a series read from a
// stored file belongs to the study its record named.
class OpenStudies : public IDocumentTemplate {
public:
    // Opens no file. The path must have come through OfferRecords earlier, as that is where its
    // study is noted; for an unknown path the result is null.
    std::unique_ptr<SeriesHandle> ReadSeries(const std::string& path) override {
        auto it = studyOfFile.find(path);
        if (it == studyOfFile.end()) return nullptr;
        auto series = std::make_unique<StudySeries>();
        series->study = it->second;
        return series;
    }
    bool OfferSeries(SeriesHandle&) override { return false; }
    // Marks the study open, so later batches are taken in OfferRecords, and counts the image the
    // series was read from. For a new study of 20 images that is 1 here, and the other 19 have to
    // arrive through Take.
    DocumentHandle* CreateFromSeries(std::unique_ptr<SeriesHandle> series) override {
        auto document = std::make_unique<StudyDocument>();
        document->study = static_cast<StudySeries&>(*series).study;
        open.insert(document->study);
        ++images[document->study];
        ++created[document->study];
        // Each document lives on the heap, so the pointer returned below stays valid when the
        // vector grows.
        documents.push_back(std::move(document));
        return documents.back().get();
    }
    bool HasSeries(DocumentHandle&) override { return true; }
    void Close(DocumentHandle&) override {}
    std::string Title(DocumentHandle& d) override { return static_cast<StudyDocument&>(d).study; }
    void UpdateDatabase(DocumentHandle&, int) override {}
    void DocumentOpened(DocumentHandle&) override {}
    // Takes the records of the open studies out of the list and leaves the rest to the caller,
    // which can then open documents for them.
    void OfferRecords(Array<DICOMRecord>& records) override {
        // The result is and-ed in, so a single call from another thread leaves the flag false
        // until the end of the test.
        onGuiThread &= QThread::currentThread() == QCoreApplication::instance()->thread();
        for (std::uint32_t i = 0; i < records.Count(); ++i)
            studyOfFile[records.At(i)->GetField(rec::Filename)] = records.At(i)->GetField(rec::StInstUID);
        // Runs after the loop above, because Take removes records, and ReadSeries must be able to
        // name the study of those that stay.
        for (const std::string& study : open) Take(study, records);
    }
    void AddRecords(DocumentHandle& d, Array<DICOMRecord>& records) override {
        Take(static_cast<StudyDocument&>(d).study, records);
    }
    // The set is filled by the test itself; Close does not add to it.
    bool IsClosedStudy(const DICOMRecord& record) override { return closed.count(record.GetField(rec::StInstUID)) > 0; }
    DocumentHandle* Active() override { return nullptr; }
    void CloseAll() override {}
    void CloseAllButActive() override {}
    void RefreshActiveView() override {}
    void SetLoadMessages(bool) override {}
    int DocumentCount() override { return static_cast<int>(documents.size()); }

    // Shared by OfferRecords and AddRecords: counts each record of the study and removes it from
    // the caller's list, which is how the caller learns that it was taken.
    void Take(const std::string& study, Array<DICOMRecord>& records) {
        // Goes from the last index down, so a removal does not move the records still to be
        // visited. The index is unsigned; testing it before the decrement keeps an empty list from
        // entering the loop.
        for (std::uint32_t i = records.Count(); i-- > 0;) {
            if (study != records.At(i)->GetField(rec::StInstUID)) continue;
            ++images[study];
            records.Remove(i);
        }
    }

    std::set<std::string> open, closed;
    // Both are keyed by study UID. Reading a study that was never counted yields 0, which the
    // check on the closed study relies on.
    std::map<std::string, int> images, created;
    std::map<std::string, std::string> studyOfFile;
    std::vector<std::unique_ptr<StudyDocument>> documents;
    bool onGuiThread = true;
};

// Builds the application on private hives and a temporary folder, but leaves InitInstance to each
// test, so a test or a derived fixture can still change the set-up first.
class Receiving : public ::testing::Test {
protected:
    Receiving() : hives_(folder_) {
        screenshots::EnsureApplication();
        system_.defaultData = (folder_ / "root").string();
        system_.userData = (folder_ / "user").string();
        // The settings are in the hive before the application is constructed, so they are there
        // whenever it first reads them.
        PrivateHives::Machine().SetString(kKestrumKey, kDictionaryFileValue, WS_DICTIONARY);
        // Keeps the listener on the loopback address, the one the peers are told to store to.
        PrivateHives::Machine().SetString(kKestrumKey, kListenerBindValue, "127.0.0.1");
        app_ = std::make_unique<CDCMApp>(&system_);
        app_->SetLogFolder((folder_ / "logs").string());
        app_->SetDocumentTemplate(&documents_);
        // Emptied here and again in the destructor, so a rectangle left by one test does not carry
        // into the next.
        SavedRect().SetEmpty();
    }
    ~Receiving() override {
        // The application goes first, while the template, system and hives it uses still exist,
        // and before the rectangle is emptied for the last time.
        app_.reset();
        SavedRect().SetEmpty();
    }
    // `count` CR images of one study, in a folder of their own.
    fs::path Images(const std::string& study, int first, int count) {
        // The first number is part of the folder name, so two batches of one study stay apart.
        // Batches from 1 and from 21, 20 images each, get instance numbers 1 to 20 and 21 to 40,
        // so no instance is sent twice.
        const fs::path dir = folder_ / (study + "-" + std::to_string(first));
        fs::create_directories(dir);
        for (int i = first; i < first + count; ++i) {
            fixtures::ImageFields fields;
            fields.studyUid = study;
            fields.seriesUid = study + ".1";
            fields.sopUid = study + ".1." + std::to_string(i);
            std::string error;
            EXPECT_TRUE(fixtures::WriteImage(dir / ("IM" + std::to_string(i) + ".dcm"), fields, &error)) << error;
        }
        return dir;
    }
    // Counts the stored images of all studies: the query sets the image level and no other field.
    long long Rows() {
        DICOMRecord query;
        query.SetLevelValue(kLevelImage);
        return app_->Database().CountMatches(query, kQueryAll);
    }
    // Looks the pane up by its command, so the test does not depend on its position in the bar.
    QString StorePane() {
        CMultiStatusBar& bar = app_->MainFrame()->StatusBar();
        return bar.PaneText(bar.CommandToIndex(kPaneStoreActivity));
    }

    // The order of declaration matters. The hives are built from the folder, and the application
    // is given pointers to the system and the documents, so it comes last and is destroyed before
    // them.
    TempFolder folder_{"wsreceive"};
    PrivateHives hives_;
    TestSystem system_;
    OpenStudies documents_;
    std::unique_ptr<CDCMApp> app_;
};

}  // namespace

// Four peers send 20 images each at the same time: two batches for the open study, one for a study
// nobody has open and one for a closed study. All 80 must be stored, but only 60 may reach the
// documents.
TEST_F(Receiving, ArrivalsReachTheOpenStudiesOnTheGuiThread) {
    if (!dicom_peers::HaveTool("storescu")) GTEST_SKIP() << "storescu missing";
    ASSERT_TRUE(app_->InitInstance({(folder_ / "program" / "Kestrum").string()}));
    const int port = dicom_peers::FreeLoopbackPort();
    {
        ApplicationEntityList& nodes = app_->Database().Archives();
        // Only the two nodes below remain. They name the same port, so one listener serves both
        // and StartAEListeners returns 1.
        nodes.RemoveAll();
        nodes.AddOrUpdate(ApplicationEntity("KESTRUM", "127.0.0.1", 104, port, 30, "here", "", false, kArchiveNode));
        nodes.AddOrUpdate(ApplicationEntity("MODALITY", "127.0.0.1", 104, port, 30, "CR", "", false, kArchiveNode));
    }
    // As at start-up: every port of the list.
    ASSERT_EQ(app_->StartAEListeners(), 1);

    const std::string open = "1.2.826.0.1.3680043.9.71.1", other = "1.2.826.0.1.3680043.9.71.2",
                      closed = "1.2.826.0.1.3680043.9.71.3";
    documents_.open.insert(open);
    documents_.closed.insert(closed);
    const fs::path folders[4] = {Images(open, 1, 20), Images(other, 1, 20), Images(closed, 1, 20),
                                 Images(open, 21, 20)};
    // Sized before the threads start, so each one writes its own element and no lock is needed.
    std::vector<dicom_peers::ToolResult> results(4);
    std::vector<std::thread> runs;
    std::atomic<int> finished{0};
    for (int i = 0; i < 4; ++i)
        runs.emplace_back([&, i] {
            // The result is stored before the counter goes up, so a count of 4 means that all
            // results are there.
            results[static_cast<std::size_t>(i)] =
                dicom_peers::RunTool({"storescu", "-aet", "MODALITY", "-aec", "KESTRUM", "+sd", "127.0.0.1",
                                      std::to_string(port), folders[i].string()});
            ++finished;
        });
    // The GUI thread keeps running while the peers store.
    while (finished.load() < 4) {
        // Joining the threads straight away would block this loop, and the calls that bring the
        // records to the documents could not run while the peers store.
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (auto& run : runs) run.join();
    for (const auto& r : results) EXPECT_EQ(r.status, 0) << r.output;
    // 4 runs of 20 images: storing does not depend on whether a study is open or closed.
    EXPECT_EQ(Rows(), 80);
    // The pane and the queue may lag behind the peers' exit. The wait is at most 1000 rounds of 10
    // ms, about ten seconds of sleep, and then simply ends; the checks below report what is still
    // pending.
    for (int i = 0; i < 1000 && (StorePane() != "   0/0" || app_->PendingRecords().Count() > 0); ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(StorePane(), "   0/0");
    EXPECT_EQ(app_->PendingRecords().Count(), 0u);
    EXPECT_TRUE(documents_.onGuiThread);
    // The two batches of 20 for the same study add up.
    EXPECT_EQ(documents_.images[open], 40);
    EXPECT_EQ(documents_.images[other], 20);
    EXPECT_EQ(documents_.created[other], 1);  // one new document, not one per batch
    EXPECT_EQ(documents_.images[closed], 0);
    // The open study was only named in the set and never got a document here, so the one counted
    // belongs to the other study.
    EXPECT_EQ(documents_.DocumentCount(), 1);
}

// The queue takes at most its limit; one call is asked for at a time, and
// records that come after the call took its list ask again.
TEST_F(Receiving, TheQueueIsBoundedAndItsCallsCoalesce) {
    ASSERT_TRUE(app_->InitInstance({(folder_ / "program" / "Kestrum").string()}));
    int offered = 0;
    // Takes every record and empties the list, so nothing is left to open as a document and the
    // total shows exactly what came through the queue.
    struct Counting : OpenStudies {
        int* offered;
        void OfferRecords(Array<DICOMRecord>& records) override {
            *offered += static_cast<int>(records.Count());
            records.RemoveAll();
        }
    } counting;
    counting.offered = &offered;
    app_->SetDocumentTemplate(&counting);
    Array<DICOMRecord> batch(1);
    // Five records more than the queue holds, each with its own instance UID, so none can be taken
    // for a duplicate.
    for (std::uint32_t i = 0; i < PendingRecordQueue::kLimit + 5; ++i) {
        DICOMRecord record;
        record.SetLevelValue(kLevelImage);
        record.SetField(rec::StInstUID, "1.2.3");
        record.SetField(rec::ImgSOPInstUID, ("1.2.3.1." + std::to_string(i)).c_str());
        batch.Add(record);
    }
    // Delivers from another thread and is joined before any event is processed, so the queue fills
    // but cannot drain until the checks below are done.
    std::thread producer([&] { app_->ReceiveRecords(batch); });
    producer.join();
    EXPECT_EQ(app_->PendingRecords().Count(), PendingRecordQueue::kLimit);
    Array<DICOMRecord> one(1);
    one.Add(*batch.At(0));
    app_->ReceiveRecords(one);  // a call is waiting: none more is asked for
    // False means that the claim made by the first delivery still stands, since its call has not
    // run yet.
    EXPECT_FALSE(app_->PendingRecords().ClaimCall());
    // Runs the one waiting call, which takes the whole list. The single record came while the
    // queue was full, so the total is the limit and not one more.
    QCoreApplication::processEvents();
    EXPECT_EQ(offered, static_cast<int>(PendingRecordQueue::kLimit));
    // The call has run, so this record finds room and asks for a new call; the total grows by one.
    app_->ReceiveRecords(one);
    QCoreApplication::processEvents();
    EXPECT_EQ(offered, static_cast<int>(PendingRecordQueue::kLimit) + 1);
    // The counting template is a local of this test and the application outlives it, so the
    // fixture's own is put back before it goes.
    app_->SetDocumentTemplate(&documents_);
}

namespace {

// The same application with its real documents: CT studies open in tabs.
class ReceivingDocuments : public Receiving {
protected:
    ReceivingDocuments() {
        // The frame is fetched through a function because InitInstance has not yet run when the
        // documents are built.
        tabs_ = std::make_unique<StudyDocuments>([this] { return app_->MainFrame(); });
        app_->SetDocumentTemplate(tabs_.get());
    }
    // The base destructor destroys the application after this one has run, so it must be given a
    // template that still exists before the tabbed documents go.
    ~ReceivingDocuments() override {
        app_->SetDocumentTemplate(&documents_);
        tabs_.reset();
    }
    // CT slices first..first+count-1 of one study, in a folder of their own.
    fs::path Slices(const std::string& study, int first, int count) {
        // Only the last digit of the UID enters the folder name, so the studies of one test must
        // differ in it: those ending in 11 to 15 give 1 to 5.
        const fs::path dir = folder_ / ("ct-" + study.substr(study.size() - 1) + "-" + std::to_string(first));
        fs::create_directories(dir);
        for (int n = first; n < first + count; ++n) {
            std::string error;
            EXPECT_TRUE(fixtures::WriteFromDump(dir / ("CT" + std::to_string(n) + ".dcm"),
                                                fixtures::CtSliceDump(study, study + ".2", n), &error))
                << error;
        }
        return dir;
    }
    // Finds a study by the record of each open document's current image. A document without a
    // current image is passed over, and null means that no open document matches.
    CDCMDoc* DocumentOf(const std::string& study) {
        std::vector<CDCMDoc*> open;
        CDCMDoc::GetOpenDocuments(&open);
        for (CDCMDoc* doc : open) {
            Image* image = doc->GetCurrentImage();
            const char* uid = image ? image->record.GetField(rec::StInstUID) : nullptr;
            if (uid && study == uid) return doc;
        }
        return nullptr;
    }
    // Writes slice 1 and opens it from disk, without storing it. Later batches for the same study
    // therefore start at slice 2.
    DocumentHandle* Open(const std::string& study) {
        return app_->OpenDocumentFile((Slices(study, 1, 1) / "CT1.dcm").string());
    }

    std::unique_ptr<StudyDocuments> tabs_;
};

}  // namespace

// storescu into the running program: the open study takes its 20 images,
// the study that holds incoming images shows " (20)" in its title and waits,
// each other study opens one document of its own, and the study the user
// closed stays closed.
TEST_F(ReceivingDocuments, StoredImagesReachTheTabbedStudies) {
    if (!dicom_peers::HaveTool("storescu")) GTEST_SKIP() << "storescu missing";
    ASSERT_TRUE(app_->InitInstance({(folder_ / "program" / "Kestrum").string()}));
    const int port = dicom_peers::FreeLoopbackPort();
    {
        ApplicationEntityList& nodes = app_->Database().Archives();
        nodes.RemoveAll();
        nodes.AddOrUpdate(ApplicationEntity("KESTRUM", "127.0.0.1", 104, port, 30, "here", "", false, kArchiveNode));
        nodes.AddOrUpdate(ApplicationEntity("MODALITY", "127.0.0.1", 104, port, 30, "CT", "", false, kArchiveNode));
    }
    ASSERT_EQ(app_->StartAEListeners(), 1);

    const std::string open = "1.2.826.0.1.3680043.9.71.11", held = "1.2.826.0.1.3680043.9.71.12",
                      other = "1.2.826.0.1.3680043.9.71.13", another = "1.2.826.0.1.3680043.9.71.14",
                      closed = "1.2.826.0.1.3680043.9.71.15";
    // Close needs the handle, so the one for the study to be closed is kept from the loop below.
    DocumentHandle* closing = nullptr;
    for (const std::string& study : {open, held, closed}) {
        DocumentHandle* handle = Open(study);
        ASSERT_NE(handle, nullptr) << study;
        if (study == closed) closing = handle;
    }
    ASSERT_EQ(tabs_->DocumentCount(), 3);
    ASSERT_NE(DocumentOf(held), nullptr);
    // From here on new records for this study are to wait beside its images: at the end it still
    // has 1 image, with 20 counted as new.
    DocumentOf(held)->holdIncoming = true;
    // The user closes one study; its frame goes when the loop deletes it.
    tabs_->Close(*closing);
    // No event loop runs in the test, and processEvents alone does not deliver deferred deletes,
    // so they are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(tabs_->DocumentCount(), 2);
    ASSERT_EQ(DocumentOf(closed), nullptr);

    // The three studies opened above continue at slice 2, the two unknown ones start at 1. This
    // should leave four documents: open with 1 + 20 images, held with 1 and 20 waiting, and two
    // new ones with 20 each.
    const fs::path folders[5] = {Slices(open, 2, 20), Slices(held, 2, 20), Slices(other, 1, 20),
                                 Slices(another, 1, 20), Slices(closed, 2, 20)};
    std::vector<dicom_peers::ToolResult> results(5);
    std::vector<std::thread> runs;
    std::atomic<int> finished{0};
    for (int i = 0; i < 5; ++i)
        runs.emplace_back([&, i] {
            results[static_cast<std::size_t>(i)] =
                dicom_peers::RunTool({"storescu", "-aet", "MODALITY", "-aec", "KESTRUM", "+sd", "127.0.0.1",
                                      std::to_string(port), folders[i].string()});
            ++finished;
        });
    while (finished.load() < 5) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (auto& run : runs) run.join();
    for (const auto& r : results) EXPECT_EQ(r.status, 0) << r.output;
    // 5 runs of 20 images, those of the closed study included. The three slices opened from disk
    // add no rows.
    EXPECT_EQ(Rows(), 100);
    for (int i = 0; i < 1000 && (StorePane() != "   0/0" || app_->PendingRecords().Count() > 0); ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(app_->PendingRecords().Count(), 0u);

    ASSERT_NE(DocumentOf(open), nullptr);
    EXPECT_EQ(DocumentOf(open)->CountImages(-1), 21);
    ASSERT_NE(DocumentOf(held), nullptr);
    EXPECT_EQ(DocumentOf(held)->CountImages(-1), 1);
    EXPECT_EQ(DocumentOf(held)->NewRecordCount(), 20);
    CDCMView* heldView = tabs_->ViewOf(*DocumentOf(held));
    ASSERT_NE(heldView, nullptr);
    EXPECT_TRUE(heldView->windowTitle().endsWith(" (20)")) << heldView->windowTitle().toStdString();
    // Its tab reads the same.
    CMDITabs& strip = *app_->MainFrame()->ControlBars().tabs;
    int heldTab = -1;
    // A tab can be without a frame, hence the null check. If none shows the held view, the index
    // stays -1 and the assertion below stops the test.
    for (int i = 0; i < strip.count(); ++i)
        if (strip.FrameAt(i) && strip.FrameAt(i)->widget() == heldView) heldTab = i;
    ASSERT_GE(heldTab, 0);
    EXPECT_TRUE(strip.tabText(heldTab).endsWith(" (20)")) << strip.tabText(heldTab).toStdString();
    // One new document per other study, with all its images; none for the closed one.
    EXPECT_EQ(tabs_->DocumentCount(), 4);
    ASSERT_NE(DocumentOf(other), nullptr);
    EXPECT_EQ(DocumentOf(other)->CountImages(-1), 20);
    ASSERT_NE(DocumentOf(another), nullptr);
    EXPECT_EQ(DocumentOf(another)->CountImages(-1), 20);
    EXPECT_EQ(DocumentOf(closed), nullptr);
    // The study UID is all the question needs. The open study is asked about as well, to show that
    // only the one the user closed is refused.
    DICOMRecord late;
    late.SetField(rec::StInstUID, closed.c_str());
    EXPECT_TRUE(tabs_->IsClosedStudy(late));
    late.SetField(rec::StInstUID, open.c_str());
    EXPECT_FALSE(tabs_->IsClosedStudy(late));

    // The study that took its images, read in its tab.
    CChildFrame* frame = nullptr;
    // The frame is recognised by the view it holds; the cast gives null for a subwindow of another
    // class, which the assertion catches.
    for (QMdiSubWindow* sub : app_->MainFrame()->MdiArea().subWindowList())
        if (sub->widget() == tabs_->ViewOf(*DocumentOf(open))) frame = qobject_cast<CChildFrame*>(sub);
    ASSERT_NE(frame, nullptr);
    app_->MainFrame()->MdiArea().setActiveSubWindow(frame);
    frame->showMaximized();
    // Lets the activation and the resize take effect before the picture is taken.
    QCoreApplication::processEvents();
    screenshots::Save(*app_->MainFrame(), QStringLiteral("receiving-study-in-its-tab"), QSize(1200, 800));
    // Shuts the application down while the tabbed documents are still its template; the fixture's
    // destructor swaps it only afterwards.
    app_->ExitInstance();
}
