// The workstation's DICOM listeners over a SQLite study database, with
// DCMTK's echoscu, storescu and findscu as the peers: only listed nodes
// associate, one acceptor per port, the settings reach the acceptor, a stop
// leaves nothing running.

#include "ws/servers/AEListeners.h"

#include "dicom_files/DicomFixtures.h"
#include "dicom_peers/PeerProcess.h"
#include "ws/dicomnet/PDU_Service.h"
#include "ws/dicomnet/Socket.h"
#include "ws/entities/ApplicationEntityList.h"
#include "ws/studydb/DICOMDatabase.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace ws;
using namespace std::chrono_literals;
using dicom_peers::HaveTool;
using dicom_peers::RunTool;
namespace fs = std::filesystem;

namespace {

// The DICOM Verification SOP class, proposed by the association that the test itself holds open.
constexpr const char* kVerification = "1.2.840.10008.1.1";

// Each test gets a fresh database whose node list has two entries on one free loopback port.
// KESTRUM is the title the peers call; MODALITY is the one they call from when they should be let
// in.
class Listeners : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so a machine without the tools
        // reports a skip and not a failure.
        if (!HaveTool("echoscu") || !HaveTool("storescu") || !HaveTool("findscu")) GTEST_SKIP() << "DCMTK missing";
        ASSERT_TRUE(db.Open((temp / "db").c_str(), nullptr, nullptr));
        port = dicom_peers::FreeLoopbackPort();
        ApplicationEntityList& nodes = db.Archives();
        // Emptied first so that KESTRUM is entry 0 and MODALITY entry 1, the indexes the tests
        // pass to Start.
        nodes.RemoveAll();
        nodes.AddOrUpdate(ApplicationEntity("KESTRUM", "127.0.0.1", 104, port, 30, "here", "", false, kArchiveNode));
        nodes.AddOrUpdate(ApplicationEntity("MODALITY", "127.0.0.1", 104, port, 30, "CR", "", false, kArchiveNode));
        ListenerSettings settings;
        settings.bindAddress = "127.0.0.1";
        listeners.SetSettings(settings);
    }
    dicom_peers::ToolResult Echo(const char* calling) {
        return RunTool({"echoscu", "-aet", calling, "-aec", "KESTRUM", "-to", "10", "127.0.0.1",
                        std::to_string(port)});
    }
    std::vector<int> States() {
        std::vector<int> states;
        // The list is itself the lock, held for the whole walk so that the count and the entries
        // belong together.
        std::lock_guard lock(db.Archives());
        for (unsigned i = 0; i < db.Archives().Count(); ++i) states.push_back(db.Archives().At(i)->listening);
        return states;
    }
    long long Images() {
        // Only the level is set, so the count covers every image in the database.
        DICOMRecord query;
        query.SetLevelValue(kLevelImage);
        return db.CountMatches(query, kQueryAll);
    }

    // The order of these members matters: they are destroyed in reverse, so the listeners go
    // before the database they refer to, and the database before the folder its files are in.
    testing_support::TempFolder temp{"aelisteners"};
    DICOMDatabase db;
    int port = 0;
    AEListeners listeners{db};
};

}  // namespace

TEST_F(Listeners, OnlyListedNodesAssociateAndStoreAndEachPortHasOneListener) {
    ASSERT_TRUE(listeners.Start(0));
    // The second entry shares the port: answered at once, no second acceptor.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(listeners.Start(1));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
    EXPECT_EQ(listeners.Count(), 1);
    // The mark follows the port and not the call: both entries read 1 although one acceptor serves
    // them.
    EXPECT_EQ(States(), (std::vector<int>{1, 1}));
    EXPECT_FALSE(listeners.Start(2));  // past the list

    auto echo = Echo("MODALITY");
    EXPECT_EQ(echo.status, 0) << echo.output;
    auto stranger = Echo("STRANGER");
    EXPECT_NE(stranger.status, 0);
    // A failed status alone could also mean that nothing answered; the text proves that the
    // listener received the request and rejected the calling title.
    EXPECT_NE(stranger.output.find("Rejected Permanent, Source: Service User"), std::string::npos) << stranger.output;
    EXPECT_NE(stranger.output.find("Calling AE Title Not Recognized"), std::string::npos) << stranger.output;

    fixtures::ImageFields fields;
    const fs::path file = temp / "IM1.dcm";
    ASSERT_TRUE(fixtures::WriteImage(file, fields));
    auto refused = RunTool({"storescu", "-aet", "STRANGER", "-aec", "KESTRUM", "127.0.0.1", std::to_string(port),
                            file.string()});
    EXPECT_NE(refused.status, 0);
    // The refused file must leave no record. The same file is then sent from MODALITY, so the
    // calling title is the only difference between the two runs.
    EXPECT_EQ(Images(), 0);
    auto stored = RunTool({"storescu", "-aet", "MODALITY", "-aec", "KESTRUM", "127.0.0.1", std::to_string(port),
                           file.string()});
    EXPECT_EQ(stored.status, 0) << stored.output;
    EXPECT_EQ(Images(), 1);
    // A study root query: the name matches anything, and the study UID is sent without a value so
    // that the answer returns it.
    auto found = RunTool({"findscu", "-S", "-aet", "MODALITY", "-aec", "KESTRUM", "-k", "QueryRetrieveLevel=STUDY",
                          "-k", "PatientName=*", "-k", "StudyInstanceUID", "127.0.0.1", std::to_string(port)});
    EXPECT_EQ(found.status, 0) << found.output;
    EXPECT_NE(found.output.find(fields.studyUid), std::string::npos) << found.output;

    listeners.Stop();
    EXPECT_EQ(listeners.Count(), 0);
    EXPECT_EQ(States(), (std::vector<int>{0, 0}));
    // The marks alone would not show that the port is closed, so a listed node tries it too.
    EXPECT_NE(Echo("MODALITY").status, 0);
    // Started again after a stop, as the user may.
    EXPECT_TRUE(listeners.Start(1));
    EXPECT_EQ(Echo("MODALITY").status, 0);
}

TEST_F(Listeners, APortHeldElsewhereFailsAfterTheWaitAndStartAllTakesEveryPort) {
    Socket holder;
    // Another socket takes the port first, so the listener cannot bind it until the holder closes.
    ASSERT_EQ(holder.Listen(port, "127.0.0.1"), 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(listeners.Start(0));
    const auto waited = std::chrono::steady_clock::now() - start;
    // Start has to keep trying for the full wait before it gives up; the extra 1500 ms allow for a
    // slow machine.
    EXPECT_GE(waited, std::chrono::milliseconds(AEListeners::kStartWaitMs));
    EXPECT_LT(waited, std::chrono::milliseconds(AEListeners::kStartWaitMs + 1500));
    EXPECT_EQ(States(), (std::vector<int>{0, 0}));
    holder.Close();

    // A third entry on a port of its own: two listeners, each tried once.
    const int other = dicom_peers::FreeLoopbackPort();
    db.Archives().AddOrUpdate(ApplicationEntity("ARCHIVE", "127.0.0.1", 104, other, 30, "pacs", "", false, kArchiveNode));
    // Three entries on two distinct ports give 2: the result counts listeners, not entries.
    EXPECT_EQ(listeners.StartAll(0), 2);
    EXPECT_TRUE(listeners.IsListening(port));
    EXPECT_TRUE(listeners.IsListening(other));
    EXPECT_EQ(States(), (std::vector<int>{1, 1, 1}));
    listeners.Stop();
    EXPECT_EQ(States(), (std::vector<int>{0, 0, 0}));
}

TEST_F(Listeners, TheCapAndTheIdleTimeOutAreTheSettings) {
    // Starts from the current settings so that the loopback bind address from SetUp is kept.
    ListenerSettings settings = listeners.Settings();
    settings.maxAssociations = 1;
    settings.associationTimeout = 1;
    listeners.SetSettings(settings);
    ASSERT_TRUE(listeners.Start(0));
    PDU_Service held(2);
    // This association takes the only place the cap allows and stays open while the echo is tried.
    ASSERT_TRUE(held.ConnectNode(RemoteNode{"KESTRUM", "127.0.0.1", port, "MODALITY", 10}, kVerification));
    // The listener may count the association a little after the connect returns, so this polls for
    // up to 100 x 10 ms, one second.
    for (int i = 0; i < 100 && listeners.ActiveCount(port) < 1; ++i) std::this_thread::sleep_for(10ms);
    auto past = Echo("MODALITY");
    EXPECT_NE(past.status, 0);
    // Transient, unlike the permanent rejection of an unlisted title: the same node may succeed
    // later, as the last echo here does.
    EXPECT_NE(past.output.find("Rejected Transient"), std::string::npos) << past.output;
    EXPECT_NE(past.output.find("Local Limit Exceeded"), std::string::npos) << past.output;
    // The held association says nothing: dropped after a second of silence.
    for (int i = 0; i < 300 && listeners.ActiveCount(port) > 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(listeners.ActiveCount(port), 0);
    auto after = Echo("MODALITY");
    EXPECT_EQ(after.status, 0) << after.output;
    listeners.Stop();
}
