// wsdcm's network commands against DCMTK's tools on 127.0.0.1.

#include "dicom_peers/PeerProcess.h"
#include "testing/BuildPaths.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

using dicom_peers::RunTool;
using testing_support::TempFolder;

namespace {

// Runs wsdcm as the caller (associate) against storescp and as the listener (accept) against
// echoscu, and judges it by exit status and printed text. In both tests the fixture's StartPeer
// brings up the listening side and returns once its port answers, so the calling side can connect
// at once.
const std::string kWsdcm = testing_support::Program("wsdcm");
constexpr const char* kCT = "1.2.840.10008.5.1.4.1.1.2";

class NetworkCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running.
        for (const char* tool : {"storescp", "echoscu"})
            if (!dicom_peers::HaveTool(tool)) GTEST_SKIP() << tool << " is missing";
    }
    // A program listening on a fresh port; false when it did not come up.
    bool StartPeer(dicom_peers::PeerProcess& peer, std::vector<std::string> args, int& port, const char* log) {
        port = dicom_peers::FreeLoopbackPort();
        // Only an argument that is exactly PORT is replaced, so callers can write the list before
        // the port is known. The list is a copy; the caller's own keeps the placeholder.
        for (std::string& a : args)
            if (a == "PORT") a = std::to_string(port);
        return peer.Start(args, dir_ / log) && dicom_peers::WaitForPort(port, std::chrono::seconds(10));
    }
    TempFolder dir_{"wsdcmnet"};
};

}  // namespace

TEST_F(NetworkCommands, AssociatePrintsTheAcceptedContextOrTheRejection) {
    for (bool refuse : {false, true}) {
        dicom_peers::PeerProcess scp;
        int port = 0;
        std::vector<std::string> args = {"storescp", "-aet", "SCP", "-od", dir_.Path().string(), "PORT"};
        // Position 1 is just behind the program name, which must stay first.
        if (refuse) args.insert(args.begin() + 1, "--refuse");
        ASSERT_TRUE(StartPeer(scp, args, port, "storescp.log"));
        auto result = RunTool({kWsdcm, "associate", "--to", "SCP@127.0.0.1:" + std::to_string(port), "--sop", kCT});
        if (refuse) {
            EXPECT_EQ(result.status, 1);
            EXPECT_NE(result.output.find("A-ASSOCIATE-RJ: result 1 (permanent), source 1"), std::string::npos)
                << result.output;
        } else {
            EXPECT_EQ(result.status, 0);
            // 1.2.840.10008.1.2 is implicit VR little endian, DICOM's default transfer syntax.
            EXPECT_NE(result.output.find(std::string(kCT) + " accepted, 1.2.840.10008.1.2"), std::string::npos)
                << result.output;
            EXPECT_NE(result.output.find("released"), std::string::npos) << result.output;
        }
    }
}

TEST_F(NetworkCommands, AcceptRefusesStrangersAndWrongCalledTitles) {
    dicom_peers::PeerProcess accept;
    int port = 0;
    ASSERT_TRUE(StartPeer(accept, {kWsdcm, "accept", "--port", "PORT", "--aet", "WS", "--peer", "ECHOSCU"}, port,
                          "accept.log"));
    // The three calls vary one title at a time: an unlisted caller, a listed caller asking for the
    // wrong title, then both right. Only the last may be accepted.
    EXPECT_NE(RunTool({"echoscu", "-aet", "STRANGER", "-aec", "WS", "127.0.0.1", std::to_string(port)}).status, 0);
    EXPECT_NE(RunTool({"echoscu", "-aet", "ECHOSCU", "-aec", "OTHER", "127.0.0.1", std::to_string(port)}).status, 0);
    // The exit status is not looked at here; the log checked below shows the acceptance.
    RunTool({"echoscu", "-aet", "ECHOSCU", "-aec", "WS", "127.0.0.1", std::to_string(port)});
    accept.Stop();
    std::string log = accept.Log();
    // The text spans two log lines, so the rejection has to stand directly under its own caller.
    // Reason 3 is an unrecognized calling title, where the next check expects 7 for the called
    // one.
    EXPECT_NE(log.find("\"STRANGER\" (called \"WS\") at 127.0.0.1: refused\n"
                       "  A-ASSOCIATE-RJ: result 1 (permanent), source 1, reason 3"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("reason 7 (called AE title not recognized)"), std::string::npos) << log;
    // 1.2.840.10008.1.1 is the Verification class, which echoscu proposes.
    EXPECT_NE(log.find("\"ECHOSCU\" (called \"WS\") at 127.0.0.1: accepted\n"
                       "  context 1: 1.2.840.10008.1.1 accepted"),
              std::string::npos)
        << log;
}
