// The storage queue: entries that follow their images through real storage
// jobs against DCMTK's storescp, the retries after a node that is down, and
// what Delete and the reports of other nodes may change.

#include "NetTestSupport.h"
#include "acq/appcore/GetResString.h"
#include "acq/dicomdialogs/CImageStorageStatusDlg.h"
#include "acq/strings/StringIds.h"
#include "acq/dicomnet/CStorageJobs.h"
#include "acq/records/CImageRecord.h"
#include "acq/records/CPatient.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"
#include "dicom_peers/StoreScp.h"
#include "screenshots/Screenshot.h"

#include <QItemSelectionModel>
#include <QTableView>

#include <gtest/gtest.h>

#include <map>

namespace ids = strings::id;

using namespace dicomdialogs;
using nettest::StudyOnDisk;

namespace {

// The queue, with every state each entry took on the way.
class RecordingQueue final : public CImageStorageStatusDlg {
public:
    // A state is appended when it differs from the last one held, so each list shows the changes
    // and not the number of reports: Pending, Starting, Starting is kept as Pending, Starting.
    std::map<std::string, std::vector<StorageState>> seen;  // by SOP instance UID
    // Counts the reports themselves, whether or not an entry matched the record.
    int connectFailures = 0;

    // The base class must run first, because the loop then reads the states it has just set. The
    // whole queue is walked, so a change to an entry the record did not name would be recorded
    // too.
    void UpdateStatus(int code, const dicomnet::StorageStatusRecord& record) override {
        CImageStorageStatusDlg::UpdateStatus(code, record);
        if (code == dicomnet::kStatusConnectFailed) ++connectFailures;
        for (const auto& entry : Queue()) {
            // The lookup creates an empty list for a UID met for the first time, which is why
            // empty() is tested before back() below.
            auto& states = seen[entry->image->GetSOPInstanceUID()];
            if (states.empty() || states.back() != entry->status) states.push_back(entry->status);
        }
    }
};

// The view's records of the study: what the list shows.
struct StudyRecords {
    records::CPatient patient;
    // Borrowed pointers, in the order of the images on disk. The records themselves belong to
    // their series, and through study and patient to this struct, which has to stay alive while
    // the pointers are used.
    std::vector<records::CImageRecord*> images;

    explicit StudyRecords(const StudyOnDisk& disk) {
        patient.SetPatientID("VET-0042");
        patient.SetPatientName("Hansen^Rex");
        auto study = std::make_unique<records::CStudy>();
        study->SetStudyDate("20240309");
        study->SetStudyTime("101200");
        // The study is moved into the patient, so from here on it can be reached only through the
        // returned pointer.
        records::CStudy* into = patient.AddStudy(std::move(study));
        int number = 0;
        for (const dicomfiles::IDicomImage* sent : disk.images) {
            auto series = std::make_unique<records::CSeries>();
            // Each image gets a series of its own, counted from 1, so images[0] lies in series 1
            // and images[2] in series 3.
            series->SetSeriesNumber(++number);
            auto image = std::make_unique<records::CImageRecord>(sent->GetFileName(), sent->GetFilePath());
            // Status reports name an image by its SOP instance UID, so the record must carry the
            // same UID as the file that is sent.
            image->SetSOPInstanceUID(sent->GetSOPInstanceUID());
            // The image goes in before the series is moved into the study; after that move the
            // local pointer is null.
            images.push_back(series->AddImage(std::move(image)));
            into->AddSeries(std::move(series));
        }
    }
};

class StorageQueue : public ::testing::Test {
protected:

    // Pairs record i with disk image i, which holds because StudyRecords makes one record per disk
    // image in the same order. Both vectors must therefore come from the same study.
    void Queue(const StudyOnDisk& disk, const StudyRecords& records, const dicomnet::StorageNode& node) {
        for (std::size_t i = 0; i < records.images.size(); ++i) {
            auto entry = std::make_unique<StorageItem>();
            entry->image = records.images[i];
            entry->sent = disk.images[i];
            entry->node = node;
            queue.AddItem(std::move(entry));
        }
    }
    // Runs one job for the whole study and returns when no job is left running, retries included.
    // The settings are filled in before the job object that gets a pointer to them. A failed
    // ASSERT here leaves this helper, not the test that called it.
    void Send(const StudyOnDisk& disk, const dicomnet::StorageNode& node) {
        settings.spooler = disk.Spooler();
        settings.nodes = {node};
        jobs = std::make_unique<dicomnet::CStorageJobs>(dicomnet::DicomNetContext{&settings});
        jobs->SetTickInterval(std::chrono::milliseconds(100));
        ASSERT_NE(jobs->StartJob(node, disk.images, &queue), nullptr);
        ASSERT_TRUE(RunEventsUntil([&] { return jobs->RunningJobs() == 0; }));
    }
    std::string Text(int id) const { return appcore::GetResString(id); }

    // The application before the first widget.
    struct Application {
        // Members are built in the order they are declared, so this has to stay above the queue:
        // Qt aborts when a widget is made without an application.
        Application() { screenshots::EnsureApplication(); }
    } application_;
    nettest::TestSettings settings;
    RecordingQueue queue;
    // Declared last and so destroyed first, while the queue it reports to and the settings it
    // points to still exist.
    std::unique_ptr<dicomnet::CStorageJobs> jobs;
};

TEST_F(StorageQueue, ThreeImagesGoPendingStartingSucceededWithTheirPresentationStates) {
    StudyOnDisk disk(3);
    StudyRecords records(disk);
    dicom_peers::StoreScp peer;
    ASSERT_TRUE(peer.Start(disk.folder / "received", "STORESCP"));
    const dicomnet::StorageNode node{"STORESCP", "localhost", "127.0.0.1", unsigned(peer.Port()), true, false};
    Queue(disk, records, node);
    ASSERT_EQ(queue.Queue().size(), 3u);
    // The recorder looks at the queue only when a report arrives, so the state each entry has on
    // being queued is put in by hand. Without this the expected lists below would lack their
    // leading Pending.
    for (const auto& entry : queue.Queue()) queue.seen[entry->image->GetSOPInstanceUID()].push_back(entry->status);
    // Newest first: the last image queued heads the list.
    EXPECT_EQ(queue.Queue().front()->image, records.images.back());
    Send(disk, node);
    // Three images, each with a presentation state, make six files.
    EXPECT_EQ(peer.ReceivedFiles().size(), 6u) << peer.Log();
    for (const records::CImageRecord* image : records.images) {
        const std::string uid = image->GetSOPInstanceUID();
        // The lists are compared whole, so an extra step, such as a fall back to Pending between
        // an image and its presentation state, would fail too.
        EXPECT_EQ(queue.seen[uid], (std::vector<StorageState>{StorageState::kPending, StorageState::kStarting,
                                                             StorageState::kSucceeded}))
            << uid;
    }
    for (const auto& entry : queue.Queue()) {
        EXPECT_EQ(entry->status, StorageState::kSucceeded);
        EXPECT_EQ(entry->comment, Text(ids::kStateArchived));
        // Nothing failed, so both retries are still there; the test of the node that is down sees
        // the same count run to 0.
        EXPECT_EQ(entry->retriesLeft, 2);
    }
    // With the newest at the head, the back is the first image queued: images[0], in series 1.
    const StorageItem& last = *queue.Queue().back();
    const QStringList row = [&] {
        QStringList cells;
        for (int c = 0; c < CImageStorageStatusDlg::kColumnCount; ++c) cells << queue.CellText(last, c);
        return cells;
    }();
    EXPECT_EQ(row.mid(0, 3), (QStringList{"Succeeded", "STORESCP", "VET-0042"}));
    EXPECT_EQ(row[CImageStorageStatusDlg::kPatientName], "Hansen, Rex");
    EXPECT_EQ(row[CImageStorageStatusDlg::kSeries], "1");
    EXPECT_EQ(row[CImageStorageStatusDlg::kSopInstance], QString::fromStdString(records.images[0]->GetSOPInstanceUID()));
    screenshots::Save(queue, "storage_status_queue", QSize(1440, 240));
}

TEST_F(StorageQueue, ANodeThatIsDownIsRetriedTwiceThenLeftWithoutRetries) {
    StudyOnDisk disk(2);
    StudyRecords records(disk);
    const dicomnet::StorageNode node{"GONE", "localhost", "127.0.0.1", unsigned(dicom_peers::FreeLoopbackPort()), true,
                                     false};
    Queue(disk, records, node);
    Send(disk, node);
    // A failed connection is reported once per attempt and not once per image: two images and
    // three attempts give 3, not 6.
    EXPECT_EQ(queue.connectFailures, 3);  // the first try and two retries
    for (const auto& entry : queue.Queue()) {
        EXPECT_EQ(entry->status, StorageState::kConnectionFailed);
        EXPECT_EQ(entry->retriesLeft, 0);
    }
    EXPECT_EQ(queue.CellText(*queue.Queue().front(), CImageStorageStatusDlg::kStatus), "Connection Failed");
}

// Reports name a node by its AE title, told apart by case; Delete takes
// only the entries that are done or waiting, beeping at each one it passes.
TEST_F(StorageQueue, DeleteLeavesAnEntryBeingSentAndReportsOfAnotherNodeChangeNothing) {
    StudyOnDisk disk(2);
    StudyRecords records(disk);
    // No job is started in this test. The reports are handed to the queue directly, so nothing has
    // to listen at this node.
    const dicomnet::StorageNode node{"PACS", "localhost", "127.0.0.1", 104, true, false};
    Queue(disk, records, node);  // row 0 image 2, row 1 image 1
    const std::string first = records.images[0]->GetSOPInstanceUID(), second = records.images[1]->GetSOPInstanceUID();
    const std::string image(dicomfiles::kCrImageStorage), state(dicomfiles::kGrayscalePresentationState);
    // Both reports fit a queued image by UID, but "pacs" is not "PACS", so both rows must stay
    // Pending.
    queue.UpdateStatus(dicomnet::kStatusSending, {image, second, "pacs"});
    queue.UpdateStatus(dicomnet::kStatusConnectFailed, {image, first, "pacs"});
    EXPECT_EQ(queue.Queue()[0]->status, StorageState::kPending);
    EXPECT_EQ(queue.Queue()[1]->status, StorageState::kPending);
    queue.UpdateStatus(dicomnet::kStatusSending, {image, second, "PACS"});
    // A derived copy is reported under the image's UID with ".1".
    queue.UpdateStatus(dicomnet::kStatusStored, {image, first + ".1", "PACS"});
    // A presentation state that fails after its image was stored leaves the entry Succeeded and
    // changes just its comment to the not-archived text.
    queue.UpdateStatus(dicomnet::kStatusFailed, {state, first, "PACS"});
    ASSERT_EQ(queue.Queue()[0]->status, StorageState::kStarting);
    ASSERT_EQ(queue.Queue()[1]->status, StorageState::kSucceeded);
    EXPECT_EQ(queue.Queue()[1]->comment, Text(ids::kStateNotArchived));

    queue.show();
    // Both rows are selected: row 0 is Starting and has to stay, row 1 is Succeeded and goes.
    queue.List()->selectAll();
    queue.DeleteSelected();
    ASSERT_EQ(queue.Queue().size(), 1u);
    EXPECT_EQ(queue.Queue()[0]->image, records.images[1]);
    EXPECT_EQ(queue.BeepCount(), 2);  // once per walk over the selection

    // An image that is unloaded leaves the queue, every entry of it.
    auto again = std::make_unique<StorageItem>();
    // A second entry for the same image, bound for another node. RemoveImage goes by the image
    // alone, so it also takes the entry in Starting that Delete had to leave.
    again->image = records.images[1];
    again->sent = disk.images[1];
    again->node = {"ARCHIVE", "localhost", "127.0.0.1", 105, false, false};
    queue.AddItem(std::move(again));
    EXPECT_TRUE(queue.RemoveImage(records.images[1]));
    EXPECT_TRUE(queue.Queue().empty());
    // With no entry left for the image, the call reports that it removed nothing.
    EXPECT_FALSE(queue.RemoveImage(records.images[1]));
}

}  // namespace
