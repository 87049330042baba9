#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <thread>

#include "NetTestSupport.h"
#include "dicom_peers/OrthancPeer.h"
#include "acq/dicomnet/CCommitmentReceiver.h"
#include "acq/dicomnet/CStorageJobs.h"
#include "fixtures/CommitmentScp.h"
#include "platform/Uid.h"

using namespace nettest;

namespace {

// Orthanc stores the images and answers the commitment request with a
// report on an association of its own, to our local port.
struct Commitment : ::testing::Test {
    Events events;
    TestSettings settings;
    RecordingArchive archive{events};
    RecordingLogView view{events};
    dicom_peers::OrthancPeer orthanc;
    std::unique_ptr<dicomnet::CCommitmentReceiver> receiver;
    std::unique_ptr<dicomnet::CStorageJobs> jobs;

    void SetUp() override {
        settings.localPort = static_cast<unsigned>(dicom_peers::FreeLoopbackPort());
        settings.timeout = 20;
    }
    void StartOrthanc(const std::filesystem::path& folder) {
        ASSERT_TRUE(orthanc.Start(folder / "orthanc", "ORTHANC",
                                  dicom_peers::OrthancModality{"TESSARO", "127.0.0.1",
                                                               static_cast<int>(settings.localPort)}))
            << orthanc.Log();
        settings.nodes = {{"ORTHANC", "localhost", "127.0.0.1", static_cast<unsigned>(orthanc.DicomPort()), true,
                           true}};
        receiver = std::make_unique<dicomnet::CCommitmentReceiver>(settings);
        jobs = std::make_unique<dicomnet::CStorageJobs>(
            dicomnet::DicomNetContext{&settings, &archive, nullptr, receiver.get()});
    }
    // One storage job of the study to `scp`, a commitment node that reports
    // on the same association, run to its end.
    void RunAgainst(CommitmentScp& scp, StudyOnDisk& study) {
        ASSERT_TRUE(scp.Start());
        settings.nodes = {{"ARCHIVE", "localhost", "127.0.0.1", static_cast<unsigned>(scp.Port()), true, true}};
        jobs = std::make_unique<dicomnet::CStorageJobs>(dicomnet::DicomNetContext{&settings, &archive});
        RecordingOwner owner(events);
        auto* job = jobs->StartJob(settings.nodes[0], study.images, &owner);
        job->SetLogView(&view);
        ASSERT_TRUE(RunEventsUntil([&] { return jobs->RunningJobs() == 0; })) << ::testing::PrintToString(events);
    }
};

}  // namespace

TEST_F(Commitment, ImagesAreMarkedOnlyPerTheReportAndAFailedOneIsRetried) {
    StudyOnDisk study(3);
    settings.spooler = study.Spooler();
    StartOrthanc(study.folder.Path());
    RecordingOwner owner(events, 1);
    owner.node = settings.nodes[0];
    for (auto* image : study.images) owner.images[image->GetSOPInstanceUID()] = image;

    // Once stored, the second image disappears from Orthanc before the
    // commitment request: the report lists it as failed.
    const std::string lost = study.images[1]->GetSOPInstanceUID();
    bool deleted = false;
    auto* job = jobs->StartJob(settings.nodes[0], study.images, &owner);
    ASSERT_NE(job, nullptr);
    job->SetLogView(&view);
    ASSERT_TRUE(RunEventsUntil([&] {
        if (!deleted && Has(events, "status 5 PR " + lost)) deleted = orthanc.DeleteInstance(lost);
        return jobs->RunningJobs() == 0;
    }, std::chrono::seconds(60))) << ::testing::PrintToString(events);
    ASSERT_TRUE(deleted);

    // One N-ACTION for the three images in the first round, one for the retry.
    EXPECT_EQ(Count(events, "log Send N-Action Request"), 2) << ::testing::PrintToString(events);
    EXPECT_EQ(Count(events, "log Storage commitment requested for 3 instances"), 1);
    EXPECT_EQ(Count(events, "log Storage commitment requested for 1 instances"), 1);
    // Nothing is marked before the first report arrives.
    const auto report = IndexOf(events, "log Received storage commitment report from ORTHANC");
    ASSERT_GE(report, 0);
    EXPECT_GT(IndexOf(events, "archived "), report);
    for (dicomfiles::IDicomImage* image : study.images)
        EXPECT_EQ(Count(events, "archived " + image->GetSOPInstanceUID() + " on ORTHANC"), 1);
    // The lost image failed once, was retried, and was marked after the
    // second report only.
    EXPECT_EQ(Count(events, "status 6 " + lost), 1);
    EXPECT_TRUE(Has(events, "retry " + lost));
    EXPECT_GT(IndexOf(events, "archived " + lost), IndexOf(events, "retry " + lost));
    EXPECT_EQ(owner.jobsEnded, 2);
    EXPECT_EQ(orthanc.InstanceCount(), 6);
    EXPECT_FALSE(receiver->IsListening());
}

TEST_F(Commitment, AReportOnTheSameAssociationIsAnsweredAndApplied) {
    StudyOnDisk study(3);
    settings.spooler = study.Spooler();
    const std::string refused = study.images[2]->GetSOPInstanceUID();
    CommitmentScp scp("ARCHIVE", {refused});
    ASSERT_NO_FATAL_FAILURE(RunAgainst(scp, study));

    EXPECT_EQ(scp.Stored().size(), 6u);
    ASSERT_EQ(scp.Requests().size(), 1u);
    std::vector<std::string> expected;
    for (auto* image : study.images) expected.push_back(image->GetSOPInstanceUID());
    EXPECT_EQ(scp.Requests()[0], expected);  // in queue order
    EXPECT_EQ(scp.ReportAnswers(), std::vector<int>{0});
    // A new UID under the organisation root names the transaction.
    ASSERT_EQ(scp.Transactions().size(), 1u);
    EXPECT_TRUE(platform::IsValidUid(scp.Transactions()[0]));
    EXPECT_EQ(scp.Transactions()[0].rfind(settings.UidRoot() + ".", 0), 0u) << scp.Transactions()[0];
    const auto report = IndexOf(events, "log Received N-Event-Report Request");
    ASSERT_GE(report, 0);
    EXPECT_GT(IndexOf(events, "archived "), report);
    EXPECT_EQ(Count(events, "archived "), 2);
    EXPECT_FALSE(Has(events, "archived " + refused + " on ARCHIVE"));
    EXPECT_TRUE(Has(events, "status 6 " + refused));
}

TEST_F(Commitment, WithoutPresentationFilesTheDerivedInstancesAreTheOnesCommitted) {
    StudyOnDisk study(3);
    settings.spooler = study.Spooler();
    settings.presentationFiles = false;
    // The instances sent are the derived copies, each under its own UID.
    std::vector<std::string> sent;
    for (auto* image : study.images) {
        dicomkit::LDicomDS copy;
        ASSERT_EQ(copy.LoadDS(dicomfiles::FlaggedSpoolName(study.Spooler(), image->GetDerivedSOPInstanceUID(), false)),
                  dicomkit::kSuccess);
        sent.push_back(copy.GetStringValue(copy.FindFirstElement(nullptr, dicomkit::Tag(0x0008, 0x0018), false))
                           .value_or(""));
        EXPECT_NE(sent.back(), image->GetSOPInstanceUID());
        EXPECT_NE(sent.back(), image->GetDerivedSOPInstanceUID());
    }
    const std::string refusedImage = study.images[2]->GetSOPInstanceUID();
    CommitmentScp scp("ARCHIVE", {sent[2]});
    ASSERT_NO_FATAL_FAILURE(RunAgainst(scp, study));

    ASSERT_EQ(scp.Stored().size(), 3u);
    ASSERT_EQ(scp.Requests().size(), 1u);
    EXPECT_EQ(scp.Requests()[0], sent);
    // The rows and the status list still know each image by its own UID.
    EXPECT_TRUE(Has(events, "archived " + study.images[0]->GetSOPInstanceUID() + " on ARCHIVE"))
        << ::testing::PrintToString(events);
    EXPECT_TRUE(Has(events, "archived " + study.images[1]->GetSOPInstanceUID() + " on ARCHIVE"));
    EXPECT_FALSE(Has(events, "archived " + refusedImage + " on ARCHIVE"));
    for (auto* image : study.images) EXPECT_TRUE(Has(events, "status 5 " + image->GetSOPInstanceUID()));
    EXPECT_TRUE(Has(events, "status 6 " + refusedImage));
}

namespace {

// Runs the calling thread (and every thread and process started from it)
// on the first two processors, as on a two-core station; restored on exit.
class TwoCores {
public:
    TwoCores() {
        sched_getaffinity(0, sizeof saved_, &saved_);
        cpu_set_t two;
        CPU_ZERO(&two);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
            if (CPU_ISSET(cpu, &saved_)) {
                CPU_SET(cpu, &two);
                ++taken;
            }
        sched_setaffinity(0, sizeof two, &two);
    }
    ~TwoCores() { sched_setaffinity(0, sizeof saved_, &saved_); }

private:
    cpu_set_t saved_;
};

// Orthanc's storage commitment jobs that did not succeed, by their state.
std::vector<std::string> UnsuccessfulCommitmentJobs(const dicom_peers::OrthancPeer& orthanc) {
    const std::string jobs = orthanc.Http("GET", "/jobs?expand").body;
    std::vector<std::string> states;
    for (std::size_t at = jobs.find("\"State\""); at != std::string::npos; at = jobs.find("\"State\"", at + 1)) {
        const std::size_t open = jobs.find('"', jobs.find(':', at) + 1), close = jobs.find('"', open + 1);
        const std::string state = jobs.substr(open + 1, close - open - 1);
        if (state != "Success") states.push_back(state);
    }
    return states;
}

}  // namespace

// The report Orthanc sends on an association of its own is answered and
// the association released before the receiver stops listening, however
// the threads run: round after round on two processors, Orthanc's every
// commitment job succeeds and every image is marked.
TEST_F(Commitment, EveryReportOnAReverseAssociationIsAnsweredBeforeTheReceiverStops) {
    TwoCores cores;
    StudyOnDisk study(1);
    settings.spooler = study.Spooler();
    settings.presentationFiles = false;
    StartOrthanc(study.folder.Path());
    constexpr int kRounds = 12;
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        RecordingOwner owner(events);
        auto* job = jobs->StartJob(settings.nodes[0], study.images, &owner);
        ASSERT_NE(job, nullptr);
        ASSERT_TRUE(RunEventsUntil([&] { return jobs->RunningJobs() == 0; }, std::chrono::seconds(60)))
            << ::testing::PrintToString(events);
        EXPECT_EQ(Count(events, "archived "), round) << ::testing::PrintToString(events);
        EXPECT_FALSE(receiver->IsListening());
    }
    // Orthanc's last job may still be winding up after our side is done.
    std::vector<std::string> failed;
    for (int wait = 0; wait < 100; ++wait) {
        failed = UnsuccessfulCommitmentJobs(orthanc);
        if (std::count(failed.begin(), failed.end(), "Running") == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(failed.empty()) << ::testing::PrintToString(failed) << "\n" << orthanc.Log();
}
