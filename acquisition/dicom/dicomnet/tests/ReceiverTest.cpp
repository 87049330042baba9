#include <gtest/gtest.h>

#include "NetTestSupport.h"
#include "dicom_peers/PeerProcess.h"
#include "dicomnet/CCommitmentReceiver.h"
#include "fixtures/ReportSender.h"

using namespace nettest;

// Only the node a job waits on gets in: by its AE title, from its address,
// calling us by our title; a report of a transaction nobody waits for is
// refused.
TEST(CommitmentReceiver, LetsInOnlyTheNodeAJobWaitsOn) {
    TestSettings settings;
    settings.localPort = static_cast<unsigned>(dicom_peers::FreeLoopbackPort());
    dicomnet::CCommitmentReceiver receiver(settings);
    dicomnet::CLTDicomNet job(dicomnet::DicomNetContext{&settings});
    const int port = static_cast<int>(settings.localPort);
    EXPECT_FALSE(receiver.IsListening());

    ASSERT_TRUE(receiver.Register("1.2.3.4", job, "ARCHIVE", "127.0.0.1"));
    ASSERT_TRUE(receiver.IsListening());
    struct Case {
        const char* name;
        const char* calling;
        const char* called;
        const char* transaction;
        bool accepted;
        int rejectReason;
        int status;
    };
    const Case cases[] = {
        {"another calling title", "INTRUDER", "TESSARO", "1.2.3.4", false, 3, -1},
        {"another called title", "ARCHIVE", "SOMEONE", "1.2.3.4", false, 7, -1},
        {"a transaction nobody waits for", "ARCHIVE", "TESSARO", "9.9.9", true, 0, 0x0112},
        {"the awaited report", "ARCHIVE", "TESSARO", "1.2.3.4", true, 0, 0x0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReportOutcome outcome = SendCommitmentReport(port, c.calling, c.called, c.transaction, "1.2.3.4.5");
        EXPECT_EQ(outcome.accepted, c.accepted);
        EXPECT_EQ(outcome.rejectReason, c.rejectReason);
        EXPECT_EQ(outcome.status, c.status);
    }

    // From another address than the node's: refused.
    receiver.Register("5.6.7", job, "OTHER", "192.0.2.10");
    EXPECT_FALSE(SendCommitmentReport(port, "OTHER", "TESSARO", "5.6.7", "1.2.3.4.5").accepted);

    receiver.Unregister("1.2.3.4");
    EXPECT_TRUE(receiver.IsListening());
    receiver.Unregister("5.6.7");
    EXPECT_FALSE(receiver.IsListening());
}
