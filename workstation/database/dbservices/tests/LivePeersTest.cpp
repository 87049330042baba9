// The node list decides who may associate, with DCMTK's echoscu as the peer.

#include "ws/dbservices/DatabaseServices.h"

#include "dicom_peers/PeerProcess.h"
#include "ws/dicomnet/PDU_Service.h"
#include "ws/dicomnet/Socket.h"
#include "ws/studydb/DICOMDatabase.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace ws;

// Runs the acceptor against a real echoscu, once for each pair of titles in the table. A thread
// accepts one connection and negotiates with DatabaseServices as the judge, while the test thread
// runs the tool against the listener's port. The outcome is read from both ends: the acceptor's
// return value and, for a refusal, the reason text in the tool's output.
TEST(LivePeers, EchoscuIsCheckedAgainstTheNodeList) {
    if (!dicom_peers::HaveTool("echoscu")) GTEST_SKIP() << "echoscu missing";
    testing_support::TempFolder temp("livepeers");
    DICOMDatabase db;
    ASSERT_TRUE(db.Open((temp / "db").c_str(), nullptr, nullptr));
    // Emptied first so that KESTRUM becomes entry 0, the title CheckPeer expects to be called;
    // MODALITY is then the one listed peer.
    db.Archives().RemoveAll();
    db.Archives().AddOrUpdate(ApplicationEntity("KESTRUM", "127.0.0.1", 104, 11112, 30, "here", "", false, kArchiveNode));
    db.Archives().AddOrUpdate(ApplicationEntity("MODALITY", "127.0.0.1", 104, 11112, 30, "CR", "", false, kArchiveNode));
    DatabaseServices services(db);
    struct Case {
        const char* calling;
        const char* called;
        const char* refusal;  // null: accepted
    } cases[] = {{"STRANGER", "KESTRUM", "Calling AE Title Not Recognized"},
                 {"MODALITY", "NOTME", "Called AE Title Not Recognized"},
                 {"MODALITY", "KESTRUM", nullptr}};
    for (const Case& c : cases) {
        Socket listener;
        ASSERT_TRUE(listener.Listen("0", "127.0.0.1"));
        // Stays -1 when no connection arrives, which matches neither expected value.
        int accepted = -1;
        std::thread acceptor([&] {
            if (!listener.Accept()) return;
            PDU_Service association(2);
            association.GetSocket().SetTimeout(10);
            accepted = association.Accept(listener.TakeConnectedHandle(), &services);
            if (accepted) association.Abort(kAbortFromServiceUser, 0);
        });
        auto result = dicom_peers::RunTool({"echoscu", "-aet", c.calling, "-aec", c.called, "127.0.0.1",
                                            std::to_string(listener.LocalPort())});
        // The thread writes accepted without a lock, so it must have ended before the value is
        // read.
        acceptor.join();
        EXPECT_EQ(accepted, c.refusal ? 0 : 1) << c.calling;
        if (c.refusal) {
            EXPECT_NE(result.output.find(c.refusal), std::string::npos) << result.output;
        }
    }
}
