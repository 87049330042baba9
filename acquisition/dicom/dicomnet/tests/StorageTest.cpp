/*
 * Sends small studies from disk through the storage jobs to a DICOM store peer, then checks which
 * files arrive and what the program is told. Most tests go through the fixture's Start, which
 * brings up the peer, writes its port into the settings, hands the images to the jobs and runs
 * events until no job is left. The recording helpers share one event list, so the database mark
 * and the status line of an image can be checked together. The last two tests start no peer: they
 * cover jobs without settings and a node where nothing listens.
 */
#include <gtest/gtest.h>

#include "NetTestSupport.h"
#include "dicom_peers/StoreScp.h"
#include "acq/dicomnet/CStorageJobs.h"

using namespace nettest;
using dicomkit::LDicomDS;
using dicomkit::Tag;

namespace {

// The jobs are given pointers to the settings, the archive and the owner. They are declared after
// them and are therefore destroyed first.
struct Storage : ::testing::Test {
    Events events;
    TestSettings settings;
    RecordingArchive archive{events};
    RecordingOwner owner{events};
    dicom_peers::StoreScp peer;
    std::unique_ptr<dicomnet::CStorageJobs> jobs;
    int activity = 0;  // steps the jobs told as activity

    // The peer has to start first, because the node entry takes its port. The method returns void,
    // as gtest's ASSERT macros need: a failed one returns from the function it stands in.
    void Start(StudyOnDisk& study, std::vector<std::string> peerOptions = {}) {
        ASSERT_TRUE(peer.Start(study.folder / "received", "STORESCP", peerOptions));
        settings.spooler = study.Spooler();
        settings.nodes = {{"STORESCP", "localhost", "127.0.0.1", static_cast<unsigned>(peer.Port()), true, false}};
        owner.node = settings.nodes[0];
        dicomnet::DicomNetContext context{&settings, &archive};
        context.activity = [this] { ++activity; };
        jobs = std::make_unique<dicomnet::CStorageJobs>(context);
        jobs->SetTickInterval(std::chrono::milliseconds(100));
        ASSERT_EQ(jobs->SendToAutomaticNodes(study.images, &owner).size(), 1u);
        // The transfer advances while events run. Once the count is back at 0 the tests can look
        // at the received files and the events.
        ASSERT_TRUE(RunEventsUntil([&] { return jobs->RunningJobs() == 0; }));
    }
    // A file that fails to load gives a marker instead of an empty string, so it cannot pass for a
    // file that merely lacks the element.
    static std::string Value(const std::filesystem::path& file, std::uint32_t tag) {
        LDicomDS ds;
        if (ds.LoadDS(file) != dicomkit::kSuccess) return "<unreadable>";
        return ds.GetStringValue(ds.FindFirstElement(nullptr, tag, false)).value_or("");
    }
};

}  // namespace

TEST_F(Storage, ImagesAndTheirPresentationStatesReachThePeerEachInItsAcceptedSyntax) {
    StudyOnDisk study(3);
    // The files are explicit VR little endian; the peer takes implicit only.
    Start(study, {"+xi"});
    const auto files = peer.ReceivedFiles();
    // Three images and one presentation state for each make 3 + 3 = 6 files.
    ASSERT_EQ(files.size(), 6u) << peer.Log();
    int states = 0;
    for (const auto& file : files) {
        // (0002,0010) is the transfer syntax in the file header, and 1.2.840.10008.1.2 is implicit
        // VR little endian. As the source files are explicit, this value shows that the data sets
        // were converted on the way.
        EXPECT_EQ(Value(file, Tag(0x0002, 0x0010)), "1.2.840.10008.1.2") << file;
        // The SOP class tells a state from an image. The state's instance UID must be one the
        // study already holds, so a state sent under a new UID fails here.
        if (Value(file, Tag(0x0008, 0x0016)) == dicomnet::sop::PresentationState) {
            ++states;
            const std::string uid = Value(file, Tag(0x0008, 0x0018));
            EXPECT_NE(std::find(study.stateUids.begin(), study.stateUids.end(), uid), study.stateUids.end()) << uid;
        }
    }
    EXPECT_EQ(states, 3);
    for (dicomfiles::IDicomImage* image : study.images) {
        const std::string uid = image->GetSOPInstanceUID();
        EXPECT_TRUE(Has(events, "archived " + uid + " on STORESCP")) << uid;
        EXPECT_TRUE(Has(events, "status 5 " + uid));
        EXPECT_TRUE(Has(events, "status 5 PR " + uid));
    }
    EXPECT_EQ(study.fixture.study.archivedMarks.size(), 3u);
    EXPECT_EQ(owner.jobsEnded, 1);
    EXPECT_EQ(Count(events, "status 6"), 0);
    // The connection, each answer of the peer: the program's idle clock sees
    // the send as work (at least one step an image and its state).
    EXPECT_GE(activity, 7);
}

TEST_F(Storage, WithoutPresentationFilesTheDerivedCopyGoesAndTheImageRowIsMarked) {
    StudyOnDisk study(2);
    // Has to be set before Start, which runs the whole transfer.
    settings.presentationFiles = false;
    Start(study);
    const auto files = peer.ReceivedFiles();
    ASSERT_EQ(files.size(), 2u) << peer.Log();
    for (dicomfiles::IDicomImage* image : study.images) {
        // The copy went as an instance of its own that names its source.
        const auto spooled = dicomfiles::FlaggedSpoolName(study.Spooler(), image->GetDerivedSOPInstanceUID(), false);
        // The copy's UID is read from the spooled file because it differs from the image's own.
        // The name of the received file is then built from it.
        const std::string copyUid = Value(spooled, Tag(0x0008, 0x0018));
        EXPECT_NE(copyUid, image->GetSOPInstanceUID());
        const auto received = study.folder / "received" / ("CR." + copyUid);
        ASSERT_TRUE(std::filesystem::exists(received)) << copyUid;
        LDicomDS ds;
        ASSERT_EQ(ds.LoadDS(received), dicomkit::kSuccess);
        // (0008,2112) is the source image sequence. Its item names the original in (0008,1155),
        // the referenced SOP instance UID, and that ties the copy to the image.
        const auto source = ds.FindFirstElement(nullptr, Tag(0x0008, 0x2112), false);
        ASSERT_NE(source, nullptr);
        const auto item = ds.GetChildElement(source);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(ds.GetStringValue(ds.FindFirstElement(item, Tag(0x0008, 0x1155), false)).value_or(""),
                  image->GetSOPInstanceUID());
        // The database row and the status list: the image's own UID.
        EXPECT_TRUE(Has(events, "archived " + image->GetSOPInstanceUID() + " on STORESCP"))
            << ::testing::PrintToString(events);
        EXPECT_TRUE(Has(events, "status 5 " + image->GetSOPInstanceUID()));
    }
}

TEST_F(Storage, AnImageWhoseOwnUidEndsInDotOneIsMarkedUnderThatUid) {
    // Were the last part taken for a suffix and cut, the mark would go to the UID ending in
    // 543.77, which is not the image's.
    StudyOnDisk study(1, "1.2.826.0.1.3680043.10.543.77.1");
    Start(study);
    EXPECT_TRUE(Has(events, "archived 1.2.826.0.1.3680043.10.543.77.1 on STORESCP")) << ::testing::PrintToString(events);
    EXPECT_EQ(Count(events, "archived "), 1);
}

TEST_F(Storage, AnImageThatCannotBeReadIsToldAndTheOthersStillGo) {
    StudyOnDisk study(3);
    // The UID is read while the file is still there. The file goes before Start, so the job meets
    // a listed image that it cannot load.
    const std::string missing = study.images[1]->GetSOPInstanceUID();
    std::filesystem::remove(study.images[1]->GetFilePath());
    Start(study);
    EXPECT_EQ(peer.ReceivedFiles().size(), 4u);  // two images, two states
    EXPECT_TRUE(Has(events, "status 6 " + missing)) << ::testing::PrintToString(events);
    EXPECT_FALSE(Has(events, "archived " + missing + " on STORESCP"));
    EXPECT_TRUE(Has(events, "archived " + study.images[2]->GetSOPInstanceUID() + " on STORESCP"));
}

// A job made without the program's settings connects nowhere and says so,
// as an unreachable node.
TEST_F(Storage, AJobWithoutSettingsIsToldAsNotConnected) {
    StudyOnDisk study(1);
    for (const int kind : {dicomnet::kJobVerification, dicomnet::kJobStorage}) {
        // One owner serves both rounds. Without the clearing, the message of the first round would
        // end the second wait at once.
        owner.messages.clear();
        dicomnet::CLTDicomNet job{dicomnet::DicomNetContext{}};
        job.SetKind(kind);
        job.SetOwner(&owner);
        job.AddImage(study.images[0], false);
        EXPECT_NE(job.SendConnect("", 0, "127.0.0.1", 104), 0);
        ASSERT_TRUE(RunEventsUntil([&] { return !owner.messages.empty(); }));
        EXPECT_EQ(owner.messages, std::vector<int>{dicomnet::kMessageConnectFailed}) << kind;
        EXPECT_FALSE(job.IsBusy());
    }
    // Two jobs ran but one end is counted, so the owner is not told of an end for both kinds.
    EXPECT_EQ(owner.jobsEnded, 1);
}

TEST_F(Storage, AnUnreachableNodeIsToldOnceAndTheJobGoes) {
    StudyOnDisk study(1);
    settings.spooler = study.Spooler();
    // Nothing listens on a free port, so the connect fails.
    settings.nodes = {{"GONE", "localhost", "127.0.0.1", static_cast<unsigned>(dicom_peers::FreeLoopbackPort()),
                       true, false}};
    // The context sets no activity hook here, so the jobs also have to run without one.
    jobs = std::make_unique<dicomnet::CStorageJobs>(dicomnet::DicomNetContext{&settings, &archive});
    ASSERT_EQ(jobs->SendToAutomaticNodes(study.images, &owner).size(), 1u);
    ASSERT_TRUE(RunEventsUntil([&] { return jobs->RunningJobs() == 0; }));
    EXPECT_EQ(owner.messages, std::vector<int>{dicomnet::kMessageConnectFailed});
    EXPECT_EQ(Count(events, "status 1"), 1);
    EXPECT_EQ(owner.jobsEnded, 1);
}
