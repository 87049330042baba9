#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "NetTestSupport.h"
#include "dicom_peers/PeerProcess.h"
#include "acq/dicomnet/CCommitmentReceiver.h"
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

namespace {

// A TCP connection to the receiver that never says a word; -1 when refused.
int SilentConnection(int port, const char* host = "127.0.0.1") {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, host, &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    ::close(fd);
    return -1;
}

// A commitment report, implicit VR little endian, whose Referenced SOP
// Sequence nests `depth` items (undefined lengths).
std::vector<std::uint8_t> NestedReport(const std::string& transactionUid, int depth) {
    std::vector<std::uint8_t> out;
    auto header = [&](std::uint16_t group, std::uint16_t element, std::uint32_t length) {
        const std::uint8_t bytes[8] = {std::uint8_t(group), std::uint8_t(group >> 8), std::uint8_t(element),
                                       std::uint8_t(element >> 8), std::uint8_t(length), std::uint8_t(length >> 8),
                                       std::uint8_t(length >> 16), std::uint8_t(length >> 24)};
        out.insert(out.end(), bytes, bytes + 8);
    };
    std::string uid = transactionUid;
    if (uid.size() % 2) uid.push_back('\0');
    header(0x0008, 0x1195, static_cast<std::uint32_t>(uid.size()));
    out.insert(out.end(), uid.begin(), uid.end());
    for (int level = 0; level < depth; ++level) {
        header(0x0008, 0x1199, 0xFFFFFFFF);
        header(0xFFFE, 0xE000, 0xFFFFFFFF);
    }
    for (int level = 0; level < depth; ++level) {
        header(0xFFFE, 0xE00D, 0);
        header(0xFFFE, 0xE0DD, 0);
    }
    return out;
}

}  // namespace

// Each connection is served on its own: connections that never send their
// association request hold up no report, and are closed.
TEST(CommitmentReceiver, SilentConnectionsHoldUpNoReportAndAreClosed) {
    TestSettings settings;
    settings.localPort = static_cast<unsigned>(dicom_peers::FreeLoopbackPort());
    dicomnet::CCommitmentReceiver receiver(settings);
    dicomnet::CLTDicomNet job(dicomnet::DicomNetContext{&settings});
    const int port = static_cast<int>(settings.localPort);
    ASSERT_TRUE(receiver.Register("1.2.3.4", job, "ARCHIVE", "127.0.0.1"));
    std::vector<int> silent;
    for (int i = 0; i < 3; ++i) silent.push_back(SilentConnection(port));
    ASSERT_EQ(std::count(silent.begin(), silent.end(), -1), 0);

    const ReportOutcome outcome = SendCommitmentReport(port, "ARCHIVE", "TESSARO", "1.2.3.4", "1.2.3.4.5");
    EXPECT_TRUE(outcome.accepted);
    EXPECT_EQ(outcome.status, 0x0000);
    for (const int fd : silent) {
        const timeval limit{60, 0};  // far beyond the receiver's wait for a request
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char byte = 0;
        EXPECT_EQ(::recv(fd, &byte, 1, 0), 0) << "the receiver closes a connection that stays silent";
        ::close(fd);
    }
    receiver.Unregister("1.2.3.4");
}

// A report whose data set nests far deeper than any real one is refused
// before it is parsed (the association is aborted); the receiver goes on.
TEST(CommitmentReceiver, AReportNestedTooDeepIsRefusedAndTheNextOneIsServed) {
    TestSettings settings;
    settings.localPort = static_cast<unsigned>(dicom_peers::FreeLoopbackPort());
    dicomnet::CCommitmentReceiver receiver(settings);
    dicomnet::CLTDicomNet job(dicomnet::DicomNetContext{&settings});
    const int port = static_cast<int>(settings.localPort);
    ASSERT_TRUE(receiver.Register("1.2.3.4", job, "ARCHIVE", "127.0.0.1"));

    const ReportOutcome deep = SendCommitmentReportBytes(port, "ARCHIVE", "TESSARO", NestedReport("1.2.3.4", 50000));
    EXPECT_TRUE(deep.accepted);
    EXPECT_EQ(deep.status, -1) << "no response: the association is aborted";
    const ReportOutcome shallow = SendCommitmentReportBytes(port, "ARCHIVE", "TESSARO", NestedReport("1.2.3.4", 3));
    EXPECT_EQ(shallow.status, 0x0000);
    EXPECT_EQ(SendCommitmentReport(port, "ARCHIVE", "TESSARO", "1.2.3.4", "1.2.3.4.5").status, 0x0000);
    receiver.Unregister("1.2.3.4");
}

// The receiver listens on the configured address only.
TEST(CommitmentReceiver, ListensOnTheConfiguredAddressOnly) {
    TestSettings settings;
    settings.localPort = static_cast<unsigned>(dicom_peers::FreeLoopbackPort());
    settings.listenAddress = "127.0.0.2";
    dicomnet::CCommitmentReceiver receiver(settings);
    dicomnet::CLTDicomNet job(dicomnet::DicomNetContext{&settings});
    const int port = static_cast<int>(settings.localPort);
    ASSERT_TRUE(receiver.Register("1.2.3.4", job, "ARCHIVE", "127.0.0.1"));
    EXPECT_EQ(SilentConnection(port, "127.0.0.1"), -1);
    const int other = SilentConnection(port, "127.0.0.2");
    EXPECT_GE(other, 0);
    if (other >= 0) ::close(other);
    receiver.Unregister("1.2.3.4");

    // A setting that names no address listens nowhere (the job logs it).
    settings.listenAddress = "station.clinic";
    EXPECT_FALSE(receiver.Register("1.2.3.4", job, "ARCHIVE", "127.0.0.1"));
    EXPECT_FALSE(receiver.IsListening());
    receiver.Unregister("1.2.3.4");
}
