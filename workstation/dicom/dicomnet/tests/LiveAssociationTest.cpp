// DCMTK's echoscu and storescu against a minimal acceptor made of this
// toolkit's pieces, on 127.0.0.1 and an ephemeral port. There is no DIMSE
// layer yet, so the acceptor speaks just enough by hand.
//
// What is checked:
// - echoscu: our A-ASSOCIATE-AC is accepted (echoscu goes on to send its
//   C-ECHO-RQ as a P-DATA-TF on the accepted context); a hand-made C-ECHO-RSP
//   goes back through PDataTF::Write; echoscu releases (A-RELEASE-RQ, answered
//   with A-RELEASE-RP) and exits with status 0.
// - storescu: our A-ASSOCIATE-AC is accepted (storescu sends its C-STORE-RQ
//   command and the data set on the accepted CR context); we then abort and
//   storescu ends by itself.

#include "ws/dicomnet/AAssociateRQ.h"
#include "ws/dicomnet/ControlPDUs.h"
#include "ws/dicomnet/PDataTF.h"
#include "ws/dicomdata/SOPClass.h"
#include "ws/dicomnet/NegotiationSettings.h"
#include "ws/dicomnet/Socket.h"

#include "SocketBuffer.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace ws;
using testing_support::TempFolder;
using testing_support::WriteText;

namespace {

constexpr int kPeerTimeout = 20;  // seconds; nothing here should come near it

// Starts a DCMTK tool with its output in a file; the process id, or -1.
pid_t Spawn(const std::vector<std::string>& args, const std::string& logPath) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

int WaitExit(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An acceptor on an ephemeral loopback port whose blocked accept is given up
// after the peer time-out (a peer that never came).
class Acceptor {
public:
    Acceptor() : buffer_(connection_) {}
    ~Acceptor() {
        done_ = true;
        if (watchdog_.joinable()) watchdog_.join();
    }
    bool Listen() { return listener_.Listen("0", "127.0.0.1"); }
    int Port() const { return listener_.LocalPort(); }
    bool Accept() {
        watchdog_ = std::thread([this] {
            for (int i = 0; i < kPeerTimeout * 10 && !done_; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!accepted_) listener_.StopListening();
        });
        if (!listener_.Accept()) return false;
        accepted_ = true;
        connection_.AttachConnectedHandle(listener_.TakeConnectedHandle());
        connection_.SetTimeout(kPeerTimeout);
        return true;
    }
    std::uint8_t ReadType() {
        std::uint8_t type = 0;
        buffer_.ClearInputFailure();
        buffer_.ReadByte(type);
        return buffer_.InputFailed() ? 0 : type;
    }
    SocketBuffer& Stream() { return buffer_; }

private:
    Socket listener_, connection_;
    SocketBuffer buffer_;
    std::atomic<bool> accepted_{false}, done_{false};
    std::thread watchdog_;
};

// Reads one whole DIMSE message; false when something else arrives.
bool ReceiveMessage(Acceptor& acceptor, PDataTF& p, std::vector<std::uint8_t>& message) {
    do {
        if (p.remainingLength == 0 && acceptor.ReadType() != PDataTF::kPDUType) return false;
        if (!p.Read(acceptor.Stream())) return false;
    } while (!p.complete);
    message.resize(p.data.BytesIn());
    return p.data.Read(message.data(), message.size()) == 1;
}

// The value of (0000,eeee) in an implicit little-endian command set.
std::uint16_t CommandUS(const std::vector<std::uint8_t>& m, std::uint16_t element) {
    for (std::size_t at = 0; at + 8 <= m.size();) {
        std::uint16_t e = static_cast<std::uint16_t>(m[at + 2] | (m[at + 3] << 8));
        std::uint32_t n = m[at + 4] | (m[at + 5] << 8) | (m[at + 6] << 16) | (std::uint32_t{m[at + 7]} << 24);
        if (e == element && n == 2 && at + 10 <= m.size()) return static_cast<std::uint16_t>(m[at + 8] | (m[at + 9] << 8));
        at += 8 + n;
    }
    return 0;
}

void PutElement(std::vector<std::uint8_t>& m, std::uint16_t element, const void* value, std::uint32_t n) {
    const std::uint8_t header[8] = {0, 0, static_cast<std::uint8_t>(element), static_cast<std::uint8_t>(element >> 8),
                                    static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), 0, 0};
    m.insert(m.end(), header, header + 8);
    auto* bytes = static_cast<const std::uint8_t*>(value);
    m.insert(m.end(), bytes, bytes + n);
}

// C-ECHO-RSP, status success, in implicit VR little endian.
std::vector<std::uint8_t> EchoResponse(std::uint16_t messageID) {
    std::vector<std::uint8_t> body;
    const char verification[18] = "1.2.840.10008.1.1";  // padded to even with a zero byte
    const std::uint16_t field = 0x8030, noDataSet = 0x0101, success = 0;
    PutElement(body, 0x0002, verification, 18);
    PutElement(body, 0x0100, &field, 2);
    PutElement(body, 0x0120, &messageID, 2);
    PutElement(body, 0x0800, &noDataSet, 2);
    PutElement(body, 0x0900, &success, 2);
    std::uint32_t groupLength = static_cast<std::uint32_t>(body.size());
    std::vector<std::uint8_t> message;
    PutElement(message, 0x0000, &groupLength, 4);
    message.insert(message.end(), body.begin(), body.end());
    return message;
}

bool Negotiate(Acceptor& acceptor, AAssociateRQ& rq, AAssociateAC& ac) {
    if (acceptor.ReadType() != AAssociateRQ::kPDUType || !rq.Read(acceptor.Stream())) return false;
    return ac.BuildFrom(rq, kStudyRoot) && ac.Write(acceptor.Stream()) == 1;
}

}  // namespace

TEST(LiveAssociation, EchoscuIsAcceptedEchoedAndReleased) {
    TempFolder dir("wsdicom");
    Acceptor acceptor;
    ASSERT_TRUE(acceptor.Listen());
    std::string log = (dir / "echoscu.log").string();
    pid_t pid = Spawn({"echoscu", "-aet", "ECHOSCU", "-aec", "WSDICOM", "-to", std::to_string(kPeerTimeout),
                       "127.0.0.1", std::to_string(acceptor.Port())}, log);
    ASSERT_GT(pid, 0) << "echoscu (package dcmtk) not found";
    ASSERT_TRUE(acceptor.Accept());
    AAssociateRQ rq;
    AAssociateAC ac;
    ASSERT_TRUE(Negotiate(acceptor, rq, ac));

    PDataTF p;
    std::vector<std::uint8_t> command;
    ASSERT_TRUE(ReceiveMessage(acceptor, p, command));
    EXPECT_EQ(p.messageContextID, ac.acceptedContexts.First()->element.presentationContextID);
    EXPECT_EQ(p.messageControl & PDataTF::kCommandBit, PDataTF::kCommandBit);
    EXPECT_EQ(CommandUS(command, 0x0100), 0x0030);  // C-ECHO-RQ

    std::vector<std::uint8_t> response = EchoResponse(CommandUS(command, 0x0110));
    p.messageControl = PDataTF::kCommandBit;
    p.data.Write(response.data(), response.size());
    ASSERT_EQ(p.Write(acceptor.Stream(), rq.userInformation.maximumLength.maximumLength), 1);

    EXPECT_EQ(acceptor.ReadType(), AReleaseRQ::kPDUType);
    AReleaseRQ release;
    EXPECT_TRUE(release.Read(acceptor.Stream()));
    AReleaseRP answer;
    EXPECT_EQ(answer.Write(acceptor.Stream()), 1);
    EXPECT_EQ(WaitExit(pid), 0) << ReadFile(log);
}

TEST(LiveAssociation, StorescuIsAcceptedThenAborted) {
    TempFolder dir("wsdicom");
    // A small CR image for storescu to offer, made with DCMTK's dump2dcm.
    std::string dump = WriteText(dir, "cr.dump",
        "(0008,0016) UI =ComputedRadiographyImageStorage\n(0008,0018) UI [2.25.42]\n"
        "(0008,0060) CS [CR]\n(0010,0010) PN [TEST^LIVE]\n(0020,000d) UI [2.25.43]\n"
        "(0020,000e) UI [2.25.44]\n(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n"
        "(0028,0010) US 2\n(0028,0011) US 2\n(0028,0100) US 16\n(0028,0101) US 12\n"
        "(0028,0102) US 11\n(0028,0103) US 0\n(7fe0,0010) OW 0001\\0002\\0003\\0004\n");
    std::string image = (dir / "cr.dcm").string();
    pid_t maker = Spawn({"dump2dcm", "--write-xfer-little", dump, image}, (dir / "dump2dcm.log").string());
    ASSERT_GT(maker, 0);
    ASSERT_EQ(WaitExit(maker), 0) << ReadFile((dir / "dump2dcm.log").string());

    Acceptor acceptor;
    ASSERT_TRUE(acceptor.Listen());
    std::string log = (dir / "storescu.log").string();
    pid_t pid = Spawn({"storescu", "-aet", "STORESCU", "-aec", "WSDICOM", "-to", std::to_string(kPeerTimeout),
                       "127.0.0.1", std::to_string(acceptor.Port()), image}, log);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(acceptor.Accept());
    AAssociateRQ rq;
    AAssociateAC ac;
    ASSERT_TRUE(Negotiate(acceptor, rq, ac));

    PDataTF p;
    std::vector<std::uint8_t> command, dataSet;
    ASSERT_TRUE(ReceiveMessage(acceptor, p, command));
    EXPECT_EQ(CommandUS(command, 0x0100), 0x0001);  // C-STORE-RQ
    std::uint8_t crContext = rq.FindProposedContextID("1.2.840.10008.5.1.4.1.1.1", 1);
    std::uint8_t commandContext = p.messageContextID;
    ASSERT_TRUE(ReceiveMessage(acceptor, p, dataSet));
    EXPECT_EQ(p.messageControl & PDataTF::kCommandBit, 0);
    EXPECT_GT(dataSet.size(), 100u);
    bool onAccepted = false;
    for (auto* n = ac.acceptedContexts.First(); n; n = n->next) {
        if (n->element.presentationContextID == commandContext && n->element.result == kContextAccepted)
            onAccepted = true;
    }
    EXPECT_TRUE(onAccepted);
    EXPECT_NE(crContext, 0);

    AAbortRQ abort;
    abort.Set(2, 0);
    EXPECT_EQ(abort.Write(acceptor.Stream()), 1);
    int status = WaitExit(pid);
    EXPECT_GE(status, 0);
    EXPECT_LT(status, 128) << "storescu crashed: " << ReadFile(log);
}
