// The listener against hostile peers scripted byte by byte on loopback:
// requests far over any limit, silent and half-sent connections, more
// associations than the cap, PDUs longer than this side announced and
// malformed requests. DCMTK's echoscu and storescu are the allowed peers
// that must still be served meanwhile.

#include "ws/dicomnet/DicomServer.h"
#include "ws/dicomnet/NegotiationSettings.h"
#include "ws/dicomnet/PDU_Service.h"

#include "MemoryArchive.h"
#include "dicom_peers/PeerProcess.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace ws;
using dicom_peers::RunTool;
using testing_support::TempFolder;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr const char* kVerification = "1.2.840.10008.1.1";
constexpr const char* kImplicit = "1.2.840.10008.1.2";
constexpr const char* kCT = "1.2.840.10008.5.1.4.1.1.2";
constexpr int kRequestTimeout = 2;      // seconds, the server's under test
constexpr auto kGrace = 4s;             // beyond a time-out, before a test gives up

// --- building PDUs byte by byte ---

void Put16(Bytes& b, std::size_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
void Put32(Bytes& b, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
}
Bytes Item(std::uint8_t type, const Bytes& body) {
    Bytes b = {type, 0};
    Put16(b, body.size());
    b.insert(b.end(), body.begin(), body.end());
    return b;
}
Bytes Text(std::uint8_t type, const std::string& text) { return Item(type, Bytes(text.begin(), text.end())); }
Bytes Context(std::uint8_t id, const char* abstract = kVerification, std::uint8_t abstractType = 0x30) {
    Bytes body = {id, 0, 0, 0};
    for (const Bytes& sub : {Text(abstractType, abstract), Text(0x40, kImplicit)})
        body.insert(body.end(), sub.begin(), sub.end());
    return Item(0x20, body);
}
Bytes UserInfo(std::uint32_t maximumLength = 16384) {
    Bytes max;
    Put32(max, maximumLength);
    Bytes body = Item(0x51, max);
    Bytes impl = Text(0x52, "1.2.3.4");
    body.insert(body.end(), impl.begin(), impl.end());
    return Item(0x50, body);
}
void Title(Bytes& b, const std::string& title) {
    std::string padded = title;
    padded.resize(16, ' ');
    b.insert(b.end(), padded.begin(), padded.end());
}

// An A-ASSOCIATE-RQ: its fixed part, then the items; `declared` replaces the
// PDU length when non-zero.
struct Request {
    std::string calling = "FRIEND", called = "WS";
    std::uint16_t version = 1;
    std::vector<Bytes> items;
    std::uint32_t declared = 0;

    Request& Add(const Bytes& item) {
        items.push_back(item);
        return *this;
    }
    Bytes Encode() const {
        Bytes body;
        Put16(body, version);
        Put16(body, 0);
        Title(body, called);
        Title(body, calling);
        body.resize(body.size() + 32, 0);
        for (const Bytes& item : items) body.insert(body.end(), item.begin(), item.end());
        Bytes pdu = {0x01, 0};
        Put32(pdu, declared ? declared : static_cast<std::uint32_t>(body.size()));
        pdu.insert(pdu.end(), body.begin(), body.end());
        return pdu;
    }
};

Request Echo(const std::string& calling = "FRIEND") {
    Request rq;
    rq.calling = calling;
    rq.Add(Text(0x10, "1.2.840.10008.3.1.1.1")).Add(Context(1)).Add(UserInfo());
    return rq;
}

// --- a raw peer ---

bool WholePDU(const Bytes& b) {
    if (b.size() < 6) return false;
    std::size_t length = (std::size_t{b[2]} << 24) | (std::size_t{b[3]} << 16) | (std::size_t{b[4]} << 8) | b[5];
    return b.size() >= 6 + length;
}

class RawPeer {
public:
    explicit RawPeer(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~RawPeer() { ::close(fd_); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;
    bool Connected() const { return connected_; }

    // Sends as much of `bytes` as the server takes while collecting what it
    // answers, until it closes or `limit` passes (then `closed` is false),
    // or with onePDU, until a whole PDU has arrived.
    Bytes Exchange(const Bytes& bytes, std::chrono::milliseconds limit, bool finishSending = false,
                   bool onePDU = false) {
        Bytes answer;
        std::size_t sent = 0;
        bool finished = false;
        closed = false;
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            if (sent == bytes.size() && finishSending && !finished) finished = ::shutdown(fd_, SHUT_WR) == 0;
            pollfd p{fd_, static_cast<short>(POLLIN | (sent < bytes.size() ? POLLOUT : 0)), 0};
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (::poll(&p, 1, static_cast<int>(std::max<long>(left, 1))) <= 0) continue;
            if (p.revents & POLLIN) {
                std::uint8_t piece[4096];
                ssize_t n = ::recv(fd_, piece, sizeof piece, 0);
                if (n > 0) answer.insert(answer.end(), piece, piece + n);
                if (n > 0 && onePDU && WholePDU(answer)) return answer;
                else if (n == 0 || (errno != EAGAIN && errno != EINTR)) return closed = true, answer;
            } else if (p.revents & (POLLERR | POLLHUP)) {
                return closed = true, answer;
            }
            if ((p.revents & POLLOUT) && sent < bytes.size()) {
                ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (n > 0) sent += static_cast<std::size_t>(n);
                else if (errno != EAGAIN && errno != EINTR) sent = bytes.size();
            }
        }
        return answer;
    }
    // Whether the server closed the connection within `limit`.
    bool ClosedWithin(std::chrono::milliseconds limit) {
        Exchange({}, limit);
        return closed;
    }

    bool closed = false;

private:
    int fd_ = -1;
    bool connected_ = false;
};

// The first PDU of an answer as (type, result/source, source, reason), for
// A-ASSOCIATE-RJ and A-ABORT alike (their last three bytes).
struct Answer {
    std::uint8_t type = 0, b7 = 0, b8 = 0, b9 = 0;
};
Answer FirstPDU(const Bytes& bytes) {
    Answer a;
    if (bytes.size() >= 10) a = {bytes[0], bytes[7], bytes[8], bytes[9]};
    else if (!bytes.empty()) a.type = bytes[0];
    return a;
}

// Peak resident memory since the last ResetPeakMemory, in bytes.
long ReadStatusKB(const char* key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
    return -1;
}
bool ResetPeakMemory() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    return static_cast<bool>(out);
}

std::uint64_t Checksum(const std::uint8_t* bytes, std::size_t n) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum = sum * 31 + bytes[i];
    return sum;
}

// A CT image file of `pixelBytes` of noise, which no compressor shrinks;
// the pixel values' checksum in `sum`. The image is freed before return.
bool WriteCT(const std::string& file, const char* instance, std::uint32_t pixelBytes, std::uint64_t& sum) {
    DICOMDataObject ct;
    for (auto [element, vr, value] : {std::tuple{std::uint16_t{0x0016}, vr::UI, kCT},
                                      std::tuple{std::uint16_t{0x0018}, vr::UI, instance}}) {
        auto* v = new VR(0x0008, element, 0, false);
        v->SetString(value);
        v->vr = vr;
        ct.Push(v);
    }
    auto* pixels = new VR(0x7FE0, 0x0010, pixelBytes, true);
    pixels->vr = vr::OW;
    std::uint32_t state = 12345;
    for (std::uint32_t i = 0; i < pixelBytes; ++i) {
        state = state * 1103515245u + 12345u;
        pixels->data[i] = static_cast<std::uint8_t>(state >> 16);
    }
    sum = Checksum(pixels->data, pixelBytes);
    ct.Push(pixels);
    return ct.SaveFile(file.c_str(), false);
}

// The calling titles the server serves, when called "WS".
class TitlesFilter : public IApplicationEntityFilter {
public:
    AssociationVerdict CheckAssociation(const PeerInfo& peer) override {
        if (peer.calledTitle != "WS") return AssociationVerdict::CalledTitleNotRecognized();
        for (const char* known : {"FRIEND", "ECHOSCU", "STORESCU"})
            if (peer.callingTitle == known) return AssociationVerdict::Accept();
        return AssociationVerdict::CallingTitleNotRecognized();
    }
    bool IsAllowedRequest(const PeerInfo&, DimseRequest) override { return true; }
};

class HostilePeers : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"echoscu", "storescu"})
            if (!dicom_peers::HaveTool(tool)) GTEST_SKIP() << tool << " is missing";
        handlers_.filter = &filter_;
        handlers_.store = &archive_;
        server_ = std::make_unique<DicomServer>(handlers_, 2);
        server_->SetRequestTimeout(kRequestTimeout);
        server_->SetAssociationTimeout(kRequestTimeout);
        server_->SetRefusalReport([this](const PeerInfo& peer, const std::string& why) {
            std::lock_guard<std::mutex> lock(mutex_);
            reports_.push_back(peer.callingTitle + "@" + peer.remoteAddress + ": " + why);
        });
        ASSERT_TRUE(server_->Start(0, "127.0.0.1"));
        port_ = server_->Port();
    }
    std::vector<std::string> Reports() {
        std::lock_guard<std::mutex> lock(mutex_);
        return reports_;
    }
    // Reports come once the server has closed the connection: a moment
    // after the peer saw it close.
    int ReportsContaining(const std::string& text, int expected = -1) {
        int n = 0;
        for (int tries = 0; tries < 100; ++tries) {
            n = 0;
            for (const std::string& r : Reports()) n += r.find(text) != std::string::npos;
            if (expected < 0 || n >= expected) break;
            std::this_thread::sleep_for(20ms);
        }
        return n;
    }
    dicom_peers::ToolResult RunEchoscu(const char* calling = "ECHOSCU") {
        return RunTool({"echoscu", "-aet", calling, "-aec", "WS", "-to", "10", "127.0.0.1", std::to_string(port_)});
    }
    // An association of this toolkit's requestor, kept open.
    std::unique_ptr<PDU_Service> Associate() {
        auto a = std::make_unique<PDU_Service>(2);
        EXPECT_TRUE(a->ConnectNode(RemoteNode{"WS", "127.0.0.1", port_, "FRIEND", 10}, kVerification));
        return a;
    }

    TitlesFilter filter_;
    MemoryArchive archive_;
    RequestHandlers handlers_;
    std::unique_ptr<DicomServer> server_;
    int port_ = 0;
    std::mutex mutex_;
    std::vector<std::string> reports_;
};

// A request for 100 000 presentation contexts (about 6 MB) is refused after
// its fixed part: a stranger for its title, a known peer for the size; the
// server's peak memory grows by far less than the request.
TEST_F(HostilePeers, HugeRequestIsRefusedInBoundedMemory) {
    struct Case {
        const char* calling;
        Answer expected;
    } cases[] = {{"STRANGER", {0x03, 1, 1, 3}}, {"FRIEND", {0x03, 1, 3, 2}}};
    for (const Case& c : cases) {
        Request rq = Echo(c.calling);
        rq.items.pop_back();
        for (std::uint32_t i = 0; i < 100000; ++i) rq.Add(Context(static_cast<std::uint8_t>(2 * (i % 128) + 1), kCT));
        rq.Add(UserInfo());
        const Bytes bytes = rq.Encode();
        ASSERT_GT(bytes.size(), 5000000u);
        ASSERT_TRUE(ResetPeakMemory());
        const long before = ReadStatusKB("VmRSS:");
        RawPeer peer(port_);
        ASSERT_TRUE(peer.Connected());
        Answer got = FirstPDU(peer.Exchange(bytes, std::chrono::seconds(kRequestTimeout) + kGrace));
        const long growthKB = ReadStatusKB("VmHWM:") - before;
        EXPECT_EQ(got.type, c.expected.type) << c.calling;
        EXPECT_EQ(got.b7, c.expected.b7) << c.calling;
        EXPECT_EQ(got.b8, c.expected.b8) << c.calling;
        EXPECT_EQ(got.b9, c.expected.b9) << c.calling;
        EXPECT_TRUE(peer.closed) << c.calling;
        EXPECT_LT(growthKB, 4 * 1024) << c.calling << ": the server's peak memory grew by " << growthKB << " KB";
    }
    EXPECT_EQ(ReportsContaining("calling-AE-title-not-recognized", 1), 1);
    EXPECT_EQ(ReportsContaining("local-limit-exceeded", 1), 1);
    EXPECT_EQ(server_->AcceptedCount(), 0);
}

// Fifty connections that send nothing hold no association: echoscu is served
// while they wait, and each is closed within the request time-out. So are
// connections that stop within the header, within the fixed part, or (a
// known peer, after its titles were checked) within the items, and an
// association whose peer falls silent, after the association time-out.
TEST_F(HostilePeers, SilentAndHalfSentConnectionsAreLetGo) {
    const Bytes request = Echo().Encode();
    std::vector<std::unique_ptr<RawPeer>> silent, partial;
    for (int i = 0; i < 50; ++i) {
        silent.push_back(std::make_unique<RawPeer>(port_));
        ASSERT_TRUE(silent.back()->Connected());
    }
    for (std::size_t cut : {1u, 5u, 6u, 40u, 73u, 74u, 90u}) {
        partial.push_back(std::make_unique<RawPeer>(port_));
        partial.back()->Exchange(Bytes(request.begin(), request.begin() + static_cast<long>(cut)), 50ms);
        ASSERT_FALSE(partial.back()->closed) << cut;
    }
    // And one that associates, then says nothing more: dropped after the
    // association time-out.
    RawPeer idle(port_);
    ASSERT_EQ(FirstPDU(idle.Exchange(request, 2s, false, true)).type, 0x02);
    const auto started = Clock::now();
    auto echo = RunEchoscu();
    EXPECT_EQ(echo.status, 0) << echo.output;
    // The two half-sent requests past their titles and the idle association
    // hold associations, no more (echoscu's ends a moment after echoscu).
    for (int i = 0; i < 50 && server_->ActiveCount() > 3; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_LE(server_->ActiveCount(), 3);
    const auto end = started + std::chrono::seconds(kRequestTimeout) + kGrace;
    auto left = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()); };
    for (auto& peer : silent) EXPECT_TRUE(peer->ClosedWithin(left()));
    for (auto& peer : partial) EXPECT_TRUE(peer->ClosedWithin(left()));
    EXPECT_TRUE(idle.ClosedWithin(left()));
    EXPECT_EQ(ReportsContaining("no association request within 2 s", 55), 55);
    EXPECT_EQ(ReportsContaining("did not arrive whole", 2), 2);
    EXPECT_EQ(server_->AcceptedCount(), 2);
}

// More silent connections than may wait: the longest waiting makes room, so
// the descriptors stay bounded and a peer that speaks at once is served.
TEST_F(HostilePeers, TheLongestWaitingConnectionMakesRoom) {
    const std::size_t kSilent = DicomServer::kMaxWaitingConnections + 44;
    std::vector<std::unique_ptr<RawPeer>> silent;
    for (std::size_t i = 0; i < kSilent; ++i) {
        silent.push_back(std::make_unique<RawPeer>(port_));
        ASSERT_TRUE(silent.back()->Connected());
    }
    EXPECT_GE(ReportsContaining("dropped before its request", 44), 44);
    int closedEarly = 0;
    for (std::size_t i = 0; i < 44; ++i) closedEarly += silent[i]->ClosedWithin(500ms);
    EXPECT_EQ(closedEarly, 44);
    auto echo = RunEchoscu();
    EXPECT_EQ(echo.status, 0) << echo.output;
}

// A request cut within its fixed part waits one request time-out, not one
// per field read after the first failed.
TEST(Acceptor, AHalfSentRequestWaitsOneTimeOut) {
    Socket listener;
    ASSERT_TRUE(listener.Listen("0", "127.0.0.1"));
    RawPeer peer(listener.LocalPort());
    ASSERT_TRUE(listener.Accept());
    const Bytes request = Echo().Encode();
    peer.Exchange(Bytes(request.begin(), request.begin() + 12), 10ms);
    PDU_Service association(2);
    association.GetSocket().SetTimeout(1);
    const auto started = Clock::now();
    EXPECT_EQ(association.Accept(listener.TakeConnectedHandle(), nullptr), 0);
    EXPECT_LT(Clock::now() - started, 3s);  // seven fields read at one second each before
    EXPECT_EQ(association.Failure(), AssociationFailure::Other);
}

// Once a receive has failed (here its time-out), every later read fails at
// once instead of waiting out the time-out again.
TEST(Acceptor, ReadsStopAfterAFailure) {
    Socket listener;
    ASSERT_TRUE(listener.Listen("0", "127.0.0.1"));
    RawPeer peer(listener.LocalPort());
    ASSERT_TRUE(listener.Accept());
    peer.Exchange(Echo().Encode(), 10ms);
    PDU_Service association(2);
    association.GetSocket().SetTimeout(1);
    ASSERT_EQ(association.Accept(listener.TakeConnectedHandle(), nullptr), 1);
    std::uint8_t byte = 0;
    EXPECT_EQ(association.ReadBlock(&byte, 1), -1);  // the peer is silent
    const auto again = Clock::now();
    EXPECT_EQ(association.ReadBlock(&byte, 1), -1);
    EXPECT_LT(Clock::now() - again, 500ms);
}

// Past the cap an association is refused transient, local limit exceeded
// (2, 3, 2), and served again once one ends.
TEST_F(HostilePeers, AssociationsPastTheCapAreRefusedTransiently) {
    server_->SetMaxAssociations(2);
    auto first = Associate();
    auto second = Associate();
    RawPeer third(port_);
    Answer got = FirstPDU(third.Exchange(Echo().Encode(), std::chrono::seconds(kRequestTimeout) + kGrace));
    EXPECT_EQ(got.type, 0x03);
    EXPECT_EQ(got.b7, 2);
    EXPECT_EQ(got.b8, 3);
    EXPECT_EQ(got.b9, 2);
    auto refused = RunEchoscu();
    EXPECT_NE(refused.status, 0) << refused.output;
    EXPECT_NE(refused.output.find("Local Limit Exceeded"), std::string::npos) << refused.output;
    EXPECT_EQ(ReportsContaining("local-limit-exceeded (at most 2 at once)", 2), 2);
    first->Release();
    for (int i = 0; i < 50 && server_->ActiveCount() > 1; ++i) std::this_thread::sleep_for(20ms);
    auto served = RunEchoscu();
    EXPECT_EQ(served.status, 0) << served.output;
}

// A P-DATA-TF longer than the 16 384 bytes this side announced is aborted at
// its header (2, 6), before its body arrives; so is a command set that never
// ends. storescu, which sizes its PDUs by that maximum, stores a 1 MiB
// image meanwhile.
TEST_F(HostilePeers, OversizedPDUsAreAbortedAtTheirHeader) {
    // Longer than the test waits: an abort must come from the header alone.
    server_->SetAssociationTimeout(60);
    struct Case {
        const char* what;
        Bytes message;
    } cases[2];
    cases[0].what = "a 512 MiB PDU";
    cases[0].message = {0x04, 0};
    Put32(cases[0].message, 512u << 20);
    Put32(cases[0].message, (512u << 20) - 4);
    cases[0].message.insert(cases[0].message.end(), {1, 0x01});
    cases[1].what = "a command set of 20 full PDUs";
    for (int i = 0; i < 20; ++i) {
        Bytes pdu = {0x04, 0};
        Put32(pdu, 16384);
        Put32(pdu, 16380);
        pdu.insert(pdu.end(), {1, 0x01});
        pdu.resize(pdu.size() + 16378, 0);
        cases[1].message.insert(cases[1].message.end(), pdu.begin(), pdu.end());
    }
    for (const Case& c : cases) {
        RawPeer peer(port_);
        Bytes answer = peer.Exchange(Echo().Encode(), 2s, false, true);
        ASSERT_FALSE(answer.empty());
        ASSERT_EQ(answer[0], 0x02) << c.what;  // A-ASSOCIATE-AC
        Answer got = FirstPDU(peer.Exchange(c.message, std::chrono::seconds(kRequestTimeout) + kGrace));
        EXPECT_EQ(got.type, 0x07) << c.what;
        EXPECT_EQ(got.b8, 2) << c.what;
        EXPECT_EQ(got.b9, 6) << c.what;
        EXPECT_TRUE(peer.closed) << c.what;
    }

    TempFolder dir("wshostile");
    std::string file = (dir / "big.dcm").string();
    std::uint64_t sum = 0;
    ASSERT_TRUE(WriteCT(file, "1.2.826.0.1.3680043.2.1125.50.1", 1u << 20, sum));
    auto store = RunTool({"storescu", "-aet", "STORESCU", "-aec", "WS", "127.0.0.1", std::to_string(port_), file});
    EXPECT_EQ(store.status, 0) << store.output;
    ASSERT_EQ(archive_.Count(), 1u);
    VR* stored = archive_.Object(0).Find(0x7FE0, 0x0010);
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->length, 1u << 20);
    EXPECT_EQ(Checksum(stored->data, stored->length), sum);
}

// Records what arrived of each stored object without keeping it.
class InspectingStore : public IStoreRequestHandler {
public:
    std::uint16_t Handle(DICOMDataObject& dataSet, const PeerInfo&) override {
        VR* pixels = dataSet.Find(0x7FE0, 0x0010);
        std::lock_guard<std::mutex> lock(mutex);
        lengths.push_back(pixels ? pixels->length : 0);
        sums.push_back(pixels ? Checksum(pixels->data, pixels->length) : 0);
        return status::kSuccess;
    }
    std::mutex mutex;
    std::vector<std::uint32_t> lengths;
    std::vector<std::uint64_t> sums;
};

// A data set larger than the spool threshold arrives in an unnamed file in
// the spool folder, not in memory: the server's peak memory grows by about
// the decoded object once (it grew by twice that when the PDVs were held
// too), nothing stays in the folder, and the values arrive whole, deflated
// ones included.
TEST(LargeDataSets, ArriveInTheSpoolFolderNotInMemory) {
    if (!dicom_peers::HaveTool("storescu")) GTEST_SKIP() << "storescu is missing";
    TempFolder dir("wsspool");
    std::filesystem::create_directories(dir / "spool");
    constexpr std::uint32_t kPixels = 64u << 20;
    std::uint64_t sum = 0;
    const std::string file = (dir / "large.dcm").string();
    ASSERT_TRUE(WriteCT(file, "1.2.826.0.1.3680043.2.1125.50.2", kPixels, sum));
    InspectingStore store;
    RequestHandlers handlers;
    handlers.store = &store;
    DicomServer server(handlers, 2);
    server.SetSpoolFolder((dir / "spool").string());
    ASSERT_TRUE(server.Start(0, "127.0.0.1"));
    const int savedLevel = TSAcceptLevel();
    SetTSAcceptLevel(26);  // deflate too
    ASSERT_TRUE(ResetPeakMemory());
    const long before = ReadStatusKB("VmRSS:");
    auto plain = RunTool({"storescu", "-aec", "WS", "127.0.0.1", std::to_string(server.Port()), file});
    const long growthKB = ReadStatusKB("VmHWM:") - before;
    auto deflated = RunTool({"storescu", "-xd", "-aec", "WS", "127.0.0.1", std::to_string(server.Port()), file});
    SetTSAcceptLevel(savedLevel);
    EXPECT_EQ(plain.status, 0) << plain.output;
    EXPECT_EQ(deflated.status, 0) << deflated.output;
    EXPECT_LT(growthKB, static_cast<long>(kPixels / 1024 * 3 / 2)) << "peak memory grew by " << growthKB << " KB";
    ASSERT_EQ(store.lengths.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(store.lengths[i], kPixels) << i;
        EXPECT_EQ(store.sums[i], sum) << i;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir / "spool"));
}

// Malformed requests are refused, never negotiated on what could be read.
TEST_F(HostilePeers, MalformedRequestsAreRefused) {
    struct Case {
        const char* what;
        Request rq;
        Answer expected;  // type 0: the connection just closes
        bool finishSending = false;
    };
    std::vector<Case> cases;
    auto echo = [] { return Echo(); };
    {
        Case c{"a 0xFFFFFFFF length, then the end", echo(), {0x03, 1, 3, 2}, true};
        c.rq.declared = 0xFFFFFFFFu;
        cases.push_back(c);
    }
    {
        Case c{"a length past the bytes sent, then the end", echo(), {0, 0, 0, 0}, true};
        c.rq.declared = 2000;
        cases.push_back(c);
    }
    {
        Case c{"an item of an unknown type", echo(), {0x07, 0, 2, 4}};
        c.rq.items.insert(c.rq.items.begin() + 1, Text(0x60, "1.2.3"));
        cases.push_back(c);
    }
    {
        Case c{"an even context ID", echo(), {0x07, 0, 2, 6}};
        c.rq.items[1] = Context(2);
        cases.push_back(c);
    }
    {
        Case c{"a context ID twice", echo(), {0x07, 0, 2, 6}};
        c.rq.items.insert(c.rq.items.begin() + 2, Context(1, kCT));
        cases.push_back(c);
    }
    {
        Case c{"200 contexts", echo(), {0x07, 0, 2, 6}};
        for (int i = 0; i < 200; ++i)
            c.rq.items.insert(c.rq.items.begin() + 2, Context(static_cast<std::uint8_t>(2 * (i % 128) + 3), kCT));
        cases.push_back(c);
    }
    {
        Case c{"a transfer syntax where the abstract syntax belongs", echo(), {0x07, 0, 2, 6}};
        c.rq.items[1] = Context(1, kImplicit, 0x40);
        cases.push_back(c);
    }
    {
        Case c{"protocol version 2 without version 1", echo(), {0x03, 1, 2, 2}};
        c.rq.version = 2;
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        RawPeer peer(port_);
        Bytes answer = peer.Exchange(c.rq.Encode(), std::chrono::seconds(kRequestTimeout) + kGrace, c.finishSending);
        Answer got = FirstPDU(answer);
        EXPECT_EQ(got.type, c.expected.type) << c.what;
        if (c.expected.type) {
            EXPECT_EQ(got.b7, c.expected.b7) << c.what;
            EXPECT_EQ(got.b8, c.expected.b8) << c.what;
            EXPECT_EQ(got.b9, c.expected.b9) << c.what;
        }
        EXPECT_TRUE(peer.closed) << c.what;
    }
    EXPECT_EQ(ReportsContaining("malformed request", 5), 5);
    EXPECT_EQ(server_->AcceptedCount(), 0);
    auto served = RunEchoscu();
    EXPECT_EQ(served.status, 0) << served.output;
}

}  // namespace
