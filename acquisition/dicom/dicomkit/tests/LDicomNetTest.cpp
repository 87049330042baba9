/*
 * Tests the client side of an association against real peers on the loopback address. Connect only
 * starts the work; everything after it arrives as callbacks while RunEventsUntil turns the Qt
 * event loop. The client logs each callback as a short string and sends the next request from
 * inside it, so comparing the log checks both the content and the order. The cases are a full
 * echo, a refused connection, a rejected association and a peer that never answers.
 */
#include "acq/dicomkit/LDicomNet.h"

#include <gtest/gtest.h>


#include <string>
#include <vector>

#include "EventLoop.h"
#include "dicom_peers/StoreScp.h"
#include "testing/TempFolder.h"

using namespace dicomkit;

namespace {

constexpr char kVerification[] = "1.2.840.10008.1.1";

// Records the callbacks in order, and answers an accepted association with
// an echo and the echo's answer with a release.
class EchoClient : public LDicomNet {
public:
    std::vector<std::string> events;
    // Starts at a value other than 0, so that a status of 0 in the test proves a response came in.
    std::uint16_t echoStatus = 0xFFFF;
    // Set by each callback that ends the exchange, and polled by the tests as their signal to stop
    // waiting.
    bool done = false;

protected:
    // After an error nothing further is awaited, so the wait ends here. On success the association
    // answer is still to come.
    void OnConnect(int error) override { events.push_back("connect " + std::to_string(error)); if (error) done = true; }
    void OnReceiveAssociateAccept(LDicomAssociate& associate) override {
        events.push_back("accept");
        // The request must go out on a presentation context that the peer accepted for this class.
        // The message ID 99 returns in the response and appears in the log as "echo 99".
        SendCEchoRequest(associate.FindAccepted(kVerification), 99, kVerification);
    }
    void OnReceiveAssociateReject(int result, int source, int reason) override {
        events.push_back("reject " + std::to_string(result) + "/" + std::to_string(source) + "/" +
                         std::to_string(reason));
        done = true;
    }
    void OnReceiveCEchoResponse(std::uint8_t, std::uint16_t messageId, const std::string&, std::uint16_t status) override {
        events.push_back("echo " + std::to_string(messageId));
        echoStatus = status;
        // The release waits for the echo response, which keeps the two steps in a fixed order.
        SendReleaseRequest();
    }
    void OnReceiveReleaseResponse() override { events.push_back("released"); done = true; }
    void OnClose(int error) override { events.push_back("close " + std::to_string(error)); done = true; }
};

LDicomAssociate EchoRequest(const std::string& called) {
    LDicomAssociate request;
    request.SetCalling("ACQTEST");
    request.SetCalled(called);
    request.SetImplementClass("1.2.826.0.1.3680043.10.1");
    request.SetImplementVersion("1");
    // Presentation context IDs must be odd in DICOM, so 1 is the first usable one.
    request.AddPresentation(1, kVerification, {std::string(uid::ImplicitVRLittleEndian)});
    return request;
}

}  // namespace

TEST(LDicomNet, EchoRunsConnectAcceptResponseReleaseInOrder) {
    testing_support::TempFolder folder("dicomkit");
    dicom_peers::StoreScp peer;
    ASSERT_TRUE(peer.Start(folder / "in"));
    EchoClient client;
    ASSERT_EQ(client.Connect("", 0, "127.0.0.1", peer.Port(), EchoRequest(peer.AeTitle())), kSuccess);
    ASSERT_TRUE(RunEventsUntil([&] { return client.done; }));
    // The exact match also shows that no separate close callback is logged before the release
    // response.
    EXPECT_EQ(client.events, (std::vector<std::string>{"connect 0", "accept", "echo 99", "released"}));
    EXPECT_EQ(client.echoStatus, 0);
    EXPECT_FALSE(client.IsConnected());
}

TEST(LDicomNet, RefusedConnectionAndRejectedAssociationAreTold) {
    testing_support::TempFolder folder("dicomkit");
    {
        EchoClient client;
        // Connect still returns kSuccess although the attempt fails; the failure is told later
        // through OnConnect.
        ASSERT_EQ(client.Connect("", 0, "127.0.0.1", dicom_peers::FreeLoopbackPort(), EchoRequest("NOBODY")), kSuccess);
        ASSERT_TRUE(RunEventsUntil([&] { return client.done; }));
        ASSERT_EQ(client.events.size(), 1u);
        EXPECT_EQ(client.events[0], "connect " + std::to_string(kErrorNetwork));
    }
    dicom_peers::StoreScp peer;
    // storescp told to refuse: permanent, by the service user, no reason.
    ASSERT_TRUE(peer.Start(folder / "in", "STORESCP", {"--refuse"}));
    EchoClient client;
    ASSERT_EQ(client.Connect("", 0, "127.0.0.1", peer.Port(), EchoRequest("WRONGAE")), kSuccess);
    ASSERT_TRUE(RunEventsUntil([&] { return client.done; }));
    // The transport connection succeeds first, so a rejection is logged after "connect 0" and no
    // accept appears.
    EXPECT_EQ(client.events, (std::vector<std::string>{"connect 0", "reject 1/1/1"}));
}

TEST(LDicomNet, CloseEndsAStalledAssociationWithoutFurtherCallbacks) {
    dicom_peers::SilentPeer silent;
    EchoClient client;
    ASSERT_EQ(client.Connect("", 0, "127.0.0.1", silent.Port(), EchoRequest("SILENT")), kSuccess);
    // Waits for the first event and not for done, which stays false because this peer never
    // answers the association request.
    ASSERT_TRUE(RunEventsUntil([&] { return !client.events.empty(); }));
    EXPECT_EQ(client.events, (std::vector<std::string>{"connect 0"}));
    EXPECT_TRUE(client.IsConnected());
    client.Close();
    // The condition never holds, so the loop runs until the limit passes and gives a late callback
    // the chance to show up. The result is false by design and is ignored.
    RunEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    // Still one event: closing from this side does not call OnClose either.
    EXPECT_EQ(client.events.size(), 1u);
    EXPECT_FALSE(client.IsConnected());
}
