/*
 * Runs the C-ECHO verification job against peers that answer, refuse or stay silent, and checks
 * the message code the owner gets and the lines of the log view. Each test builds its job with the
 * fixture's Job, connects it and runs events until a message arrives. The owner and the log view
 * write into one event list, so log lines and messages can be compared in their order.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "NetTestSupport.h"
#include "dicom_peers/StoreScp.h"

using namespace nettest;
using dicomnet::CLTDicomNet;

namespace {

// The job is given pointers to the settings, the owner and the log view, so these must outlive it.
// The tests keep the job in a local variable, which goes before the fixture's members do.
struct Verification : ::testing::Test {
    Events events;
    TestSettings settings;
    RecordingOwner owner{events};
    RecordingLogView view{events};
    testing_support::TempFolder folder{"echo"};

    std::unique_ptr<CLTDicomNet> Job(const std::string& called) {
        auto job = std::make_unique<CLTDicomNet>(dicomnet::DicomNetContext{&settings});
        job->SetKind(dicomnet::kJobVerification);
        job->SetOwner(&owner);
        job->SetLogView(&view);
        job->SetCalledAE(called);
        job->SetCallingAE("TESSARO");
        job->SetTickInterval(std::chrono::milliseconds(100));
        return job;
    }
};

}  // namespace

TEST_F(Verification, EchoLogsTheSuccessLineAndReleases) {
    dicom_peers::StoreScp peer;
    // The message ID check further down reads the peer's debug output, so the peer needs this
    // option.
    ASSERT_TRUE(peer.Start(folder / "in", "STORESCP", {"--debug"}));
    auto job = Job("STORESCP");
    ASSERT_EQ(job->SendConnect("", 0, "127.0.0.1", peer.Port()), 0);
    ASSERT_TRUE(RunEventsUntil([&] { return !owner.messages.empty(); }));
    EXPECT_EQ(owner.messages, std::vector<int>{dicomnet::kMessageReleased});
    // The whole list is compared, so an extra, missing or moved line fails. The first two
    // arguments of SendConnect, empty and 0, show up as (:0). The owner's message comes last,
    // after the close.
    const Events expected = {"log Send Connect (:0)",
                             "log Dicom Connected to server - STORESCP",
                             "log Send Association Request",
                             "log Association Accepted by STORESCP",
                             "log \tCommand: CECHO",
                             "log Send C-Echo Request",
                             "log Received C-Echo Response: Status[Success - 0x0]",
                             "log Send Release Request",
                             "log Received Release Response",
                             "log Dicom Send Close",
                             "message 0"};
    EXPECT_EQ(events, expected);
    EXPECT_FALSE(job->IsBusy());
    // The first request of a fresh job carries message ID 99, the next 100.
    peer.Stop();
    // The peer is stopped before its log is read. The connect that follows then finds no listener
    // on the same port.
    EXPECT_NE(peer.Log().find("Message ID                    : 99"), std::string::npos) << peer.Log();
    job->SendConnect("", 0, "127.0.0.1", peer.Port());
    // The first message is still in the list, so the second run is over when there are two.
    ASSERT_TRUE(RunEventsUntil([&] { return owner.messages.size() == 2; }));
    EXPECT_EQ(owner.messages.back(), dicomnet::kMessageConnectFailed);
}

// A peer named by more than 17 characters is reached by its whole name (it
// used to be cut). The name here is 127.0.0.1 in the resolver's octal
// form, which any machine resolves without a host table of its own.
TEST_F(Verification, APeerNamedByALongNameIsReachedByTheWholeName) {
    dicom_peers::StoreScp peer;
    ASSERT_TRUE(peer.Start(folder / "in", "STORESCP"));
    auto job = Job("STORESCP");
    // Octal 177 is 1*64 + 7*8 + 7 = 127. The leading zeros lengthen the name without changing the
    // address.
    const std::string longName = "00000000000177.0.0.1";
    ASSERT_GT(longName.size(), 17u);
    job->SendConnect("", 0, longName, peer.Port());
    ASSERT_TRUE(RunEventsUntil([&] { return !owner.messages.empty(); }));
    EXPECT_EQ(owner.messages, std::vector<int>{dicomnet::kMessageReleased}) << ::testing::PrintToString(events);
}

TEST_F(Verification, RejectionIsLoggedWithItsReasonAndTold) {
    dicom_peers::StoreScp peer;
    // The peer takes the connection but rejects the association, hence a code other than the one
    // for a failed connect.
    ASSERT_TRUE(peer.Start(folder / "in", "STORESCP", {"--refuse"}));
    auto job = Job("STORESCP");
    job->SendConnect("", 0, "127.0.0.1", peer.Port());
    ASSERT_TRUE(RunEventsUntil([&] { return !owner.messages.empty(); }));
    EXPECT_EQ(owner.messages, std::vector<int>{dicomnet::kMessageRejected});
    EXPECT_TRUE(Has(events, "log Association Rejected: Unknown reason.")) << ::testing::PrintToString(events);
    EXPECT_FALSE(job->IsBusy());
}

TEST_F(Verification, SilentPeerEndsWithTheTimeOutCode) {
    dicom_peers::SilentPeer silent;
    // Idle counts 1 and 2 do not pass a limit of 2, count 3 does, at about 300 ms. That is the
    // lower bound checked below.
    settings.timeout = 2;  // ticks of 100 ms here
    auto job = Job("SILENT");
    QElapsedTimer clock;
    clock.start();
    job->SendConnect("", 0, "127.0.0.1", silent.Port());
    ASSERT_TRUE(RunEventsUntil([&] { return !owner.messages.empty(); }, std::chrono::seconds(5)));
    // Code 8 at the tick where the idle count first passes the limit.
    EXPECT_EQ(owner.messages, std::vector<int>{dicomnet::kMessageTimeout});
    EXPECT_GE(clock.elapsed(), 300);
    EXPECT_LT(clock.elapsed(), 1500);
    EXPECT_FALSE(job->IsBusy());
    // Nothing more arrives for the closed connection.
    RunEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(owner.messages.size(), 1u);
}
