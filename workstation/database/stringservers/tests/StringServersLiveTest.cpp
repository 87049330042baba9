// The text interfaces served on 127.0.0.1: who is answered, the URL
// server's answers (local, and fetched from dcmqrscp), worklist posts, HL7
// orders from python3-hl7, the folder watch, and stopping.

#include "ws/stringservers/StringServers.h"

#include "ArchiveFixture.h"
#include "TestObjects.h"
#include "dicom_peers/PeerProcess.h"
#include "dicom_peers/QrScp.h"
#include "ws/foundation/XML.h"
#include "ws/studydb/DICOMDatabase.h"
#include "testing/TempFolder.h"
#include "ws/hl7/HL7Message.h"
#include "ws/hl7/OrderList.h"
#include "ws/worklist/ModalityWorklist.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

using namespace ws;
using namespace archive_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Sends `request` from `source` (an address of the loopback network) and
// reads what comes back until the server closes or `limit` passes.
std::string Exchange(int port, const std::string& request, const char* source = "127.0.0.1",
                     std::chrono::milliseconds limit = 20s) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{}, to{};
    from.sin_family = to.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    std::string answer;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        for (std::size_t sent = 0; sent < request.size();) {
            const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        const auto until = std::chrono::steady_clock::now() + limit;
        char block[4096];
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = ::recv(fd, block, sizeof block, 0);
            if (n <= 0) break;
            answer.append(block, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return answer;
}

template <typename Predicate>
bool WaitUntil(Predicate done, std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::string WorklistPost(const std::string& id) {
    return "<nR=\"1\">\r\n<MWLRecord>\r\n<0>\r\n<00100020=\"" + id +
           "\"><00100010=\"DOE^JOHN\"><00080060=\"CR\"><00400001=\"STATION1\"><00100030=\"19700101\">\r\n</0>\r\n"
           "</MWLRecord>\r\n";
}

class Servers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db.Open((temp / "db").c_str(), nullptr, nullptr));
        SetNodes(db, {});
        worklist.SerializeFile(false, temp / "mwl.dat");
        orders.SerializeFile(temp / "orders.xml", false);
    }
    // A server of the list, started; its index.
    int Start(StringServer server) {
        if (server.kind != kFolderWatch && server.port == StringServer::kDefaultPort)
            server.port = dicom_peers::FreeLoopbackPort();
        EXPECT_TRUE(servers.AddStringServer(server));
        const int index = static_cast<int>(servers.Count()) - 1;
        EXPECT_TRUE(servers.StartStringServer(index));
        StringServer started;
        servers.Get(static_cast<std::size_t>(index), started);
        if (server.kind != kFolderWatch) {
            EXPECT_TRUE(dicom_peers::WaitForPort(started.port, 10s));
        } else {
            EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(server.watchFolder); }));
            std::this_thread::sleep_for(100ms);  // the watch is set
        }
        return index;
    }
    int PortOf(int index) {
        StringServer s;
        servers.Get(static_cast<std::size_t>(index), s);
        return s.port;
    }
    static StringServer Of(std::uint8_t kind) {
        StringServer s;
        s.kind = kind;
        return s;
    }
    int LocalImages() {
        DICOMRecord all;
        all.SetLevelValue(kLevelImage);
        Array<DICOMRecord> rows;
        db.FindRecords(all, rows, kQueryAll, 0);
        return static_cast<int>(rows.Count());
    }

    testing_support::TempFolder temp{"servers"};
    DICOMDatabase db;
    ModalityWorklist worklist;
    OrderList orders;
    std::mutex changesLock;
    std::vector<std::pair<std::string, std::string>> changes;
    ServerServices services{&db, &worklist, &orders, 70, {}};
    StringServers servers{services};
};

}  // namespace

// A peer that is not on the allow-list gets nothing; a request whose
// archive is not in the node list gets the failure line with its zero.
TEST_F(Servers, UnlistedPeersAndUnknownArchives) {
    StringServer url = Of(kURLServer);
    url.archive.Set("NOSUCH", "10.9.9.9", 104, 104, 30, "nowhere", "", false, kArchiveNode);
    url.bindAddress = "0.0.0.0";
    const int index = Start(url);
    EXPECT_EQ(Exchange(PortOf(index), "pi=P1&pn=DOE", "127.0.0.2", 3s), "");
    const std::string answer = Exchange(PortOf(index), "pi=P1&pn=DOE");
    const std::regex line(
        "<responseType=FIND> <status=F> <report=Unknown archive index> <records=Error> <timestamp=[^>]+>\n");
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer.back(), '\0');
    EXPECT_TRUE(std::regex_match(answer.substr(0, answer.size() - 1), line)) << answer;
    EXPECT_NE(Exchange(PortOf(index), "nothing to read").find("<report=Failed to parse URL string>"), std::string::npos);
}

// The URL server answers from the workstation's own database, and fetches
// from a remote archive what the database lacks (the objects arrive, then
// are counted).
TEST_F(Servers, URLRequestsLocalAndFetched) {
    for (const char* tool : {"dcmqrscp", "storescu", "dump2dcm"})
        if (!dicom_peers::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
    const auto files = WriteCorpus(temp / "corpus");
    dicom_peers::QrScp qr;
    ASSERT_TRUE(qr.Start(temp / "qr", "QRSCP"));
    ASSERT_TRUE(qr.Store(files));
    SetNodes(db, {Node("QRSCP", qr.Port())});
    ASSERT_TRUE(db.AddFile(files[5].c_str(), true));  // one image of patient P2 is here already

    StringServer local = Of(kURLServer);
    local.archive.SetTitle(kLocalTitle);
    const int here = Start(local);
    EXPECT_NE(Exchange(PortOf(here), "pi=P2").find("<status=S>  <records=1>"), std::string::npos);

    StringServer remote = Of(kURLServer);
    remote.archive.SetTitle("QRSCP");
    const int there = Start(remote);
    const std::string answer = Exchange(PortOf(there), "pi=P1&su=" + StudyUID(1), "127.0.0.1", 60s);
    EXPECT_NE(answer.find("<status=S>  <records=3>"), std::string::npos) << answer;
    EXPECT_EQ(LocalImages(), 4);
}

// Worklist posts: a valid one is merged and counted; one over 15999 bytes
// is refused as too long, one without "<nR=" as an invalid start, one
// without its end as an invalid end.
TEST_F(Servers, WorklistPosts) {
    const int index = Start(Of(kWorklistServer));
    const int port = PortOf(index);
    struct Case {
        std::string post;
        const char* answer;
    } cases[] = {
        {WorklistPost("P1"), "<status=S>  <records=1>"},
        {std::string(20000, 'x'), "<report=String is too long>"},
        {"<MWLRecord>\r\n<0></0>\r\n</MWLRecord>", "<report=Invalid string start>"},
        {"<nR=\"1\">\r\n<MWLRecord>\r\n<0>", "<report=Invalid string end>"},
        {"<nR=\"1\"><<<</MWLRecord>", "<report=Failed to read xml data>"},
    };
    for (const Case& c : cases) {
        const std::string answer = Exchange(port, c.post, "127.0.0.1", 40s);
        EXPECT_NE(answer.find(c.answer), std::string::npos) << c.answer << ": " << answer;
        EXPECT_EQ(answer.find("<responseType=MWL>"), 0u);
    }
    EXPECT_EQ(worklist.Count(), 1u);
    ModalityWorklist saved;
    ASSERT_TRUE(saved.SerializeFile(true, temp / "mwl.dat"));
    EXPECT_EQ(saved.Count(), 1u);
}

// HL7 orders from python3-hl7 are acknowledged "AA" with their control ID
// and kept; a malformed frame gets "AR". A study stored while the order
// list server runs sends its result to the ordering system.
TEST_F(Servers, OrdersAreAcknowledgedAndResultsSent) {
    const int index = Start(Of(kOrderListServer));
    const std::string order = (temp / "order.hl7").string();
    std::ofstream(order) << "MSH|^~\\&|ORDERS|HOSP|Kestrum|WS|20240101083000||ORM^O01|CTRL77|P|2.3\n"
                         << "PID|1||P1||PATIENT1^TEST\n"
                         << "OBR|1|ORD1||CHEST|||20240102090000\n";
    const auto sent = dicom_peers::RunTool({"/usr/bin/python3", HL7_PEER, "send", std::to_string(PortOf(index)), order});
    EXPECT_NE(sent.output.find("MSA-1=AA"), std::string::npos) << sent.output;
    EXPECT_NE(sent.output.find("MSA-2=CTRL77"), std::string::npos) << sent.output;
    EXPECT_NE(sent.output.find("MSH-9=ACK"), std::string::npos) << sent.output;
    EXPECT_EQ(orders.Count(), 1u);
    OrderList saved;
    ASSERT_TRUE(saved.SerializeFile(temp / "orders.xml", true));
    EXPECT_EQ(saved.Count(), 1u);

    const std::string rejected = Exchange(PortOf(index), "MSH|^~\\&|not framed\r", "127.0.0.1", 5s);
    HL7Message ack;
    ASSERT_TRUE(ack.ParseFramed(rejected.data(), rejected.size())) << rejected;
    EXPECT_STREQ(ack.Field("MSA", 1), "AR");
    EXPECT_EQ(orders.Count(), 1u);

    const int resultPort = dicom_peers::FreeLoopbackPort();
    dicom_peers::PeerProcess listener;
    ASSERT_TRUE(listener.Start({"/usr/bin/python3", HL7_PEER, "listen", std::to_string(resultPort), "20"},
                               temp / "results.log"));
    ASSERT_TRUE(WaitUntil([&] { return listener.Log().find("listening") != std::string::npos; }));
    orders.SetRemoteAddress("127.0.0.1:" + std::to_string(resultPort));
    studydb_test::Identity id = studydb_test::ImageOf(1, 1, 1, 1);
    id.studyDate = "20240102";
    DICOMDataObject object;
    studydb_test::MakeObject(object, id);
    ASSERT_TRUE(db.AddObject(object, nullptr, false));
    orders.WaitForSenders();
    EXPECT_TRUE(WaitUntil([&] { return listener.Log().find("end") != std::string::npos; })) << listener.Log();
    EXPECT_NE(listener.Log().find("PID-3=P1"), std::string::npos) << listener.Log();
}

// The folder watch: a rename is one "r" for the old name and one "a" for
// the new one; a file dropped into the folder is imported.
TEST_F(Servers, FolderWatchReportsAndImports) {
    StringServer recorded = Of(kFolderWatch);
    recorded.watchFolder = (temp / "watched").string();
    fs::create_directories(recorded.watchFolder);
    std::ofstream(temp / "watched" / "old.txt") << "x";
    services.folderChanges = [this](XML& list) {
        std::lock_guard lock(changesLock);
        for (int i = 0; const char* name = list.GetNameAt(i); ++i) changes.emplace_back(name, list.GetValue(name));
    };
    StringServers recording(services);
    ASSERT_TRUE(recording.AddStringServer(recorded));
    ASSERT_TRUE(recording.StartStringServer(0));
    std::this_thread::sleep_for(200ms);
    fs::rename(temp / "watched" / "old.txt", temp / "watched" / "new.txt");
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard lock(changesLock);
        return changes.size() >= 2;
    }));
    std::this_thread::sleep_for(100ms);
    {
        std::lock_guard lock(changesLock);
        const std::vector<std::pair<std::string, std::string>> expected = {
            {(temp / "watched" / "old.txt").string(), "r"}, {(temp / "watched" / "new.txt").string(), "a"}};
        EXPECT_EQ(changes, expected);
    }
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(recording.StopStringServers(0, false));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);

    StringServer importing = Of(kFolderWatch);
    importing.watchFolder = (temp / "drop").string();
    fs::create_directories(importing.watchFolder);
    Start(importing);
    DICOMDataObject object;
    studydb_test::MakeObject(object, studydb_test::ImageOf(4, 1, 1, 1));
    ASSERT_TRUE(object.SaveFile((temp / "image.tmp").c_str(), false, nullptr, 2));
    fs::copy_file(temp / "image.tmp", temp / "drop" / "image.dcm");
    EXPECT_TRUE(WaitUntil([&] { return LocalImages() == 1; }, 15s));
}

// A URL server stops within 10 seconds even with a peer connected that
// sends nothing; a stopped server answers no one.
TEST_F(Servers, AURLServerStopsWithinTenSeconds) {
    const int index = Start(Of(kURLServer));
    const int port = PortOf(index);
    std::thread idle([port] { Exchange(port, "", "127.0.0.1", 15s); });
    std::this_thread::sleep_for(200ms);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(servers.StopStringServers(index, false));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
    EXPECT_FALSE(servers.IsRunning(static_cast<std::size_t>(index)));
    idle.join();
    EXPECT_EQ(Exchange(port, "pi=P1", "127.0.0.1", 1s), "");
}

// Connections that send nothing hold at most kMaxRequests threads: one more
// is closed unanswered, and once they go the server answers again.
TEST_F(Servers, RequestThreadsAreBounded) {
    const int index = Start(Of(kURLServer));
    const int port = PortOf(index);
    // The start's probe of the port is a request too, answered at once; one
    // idle connection more than the bound fills it even while that answer
    // is still being sent.
    std::this_thread::sleep_for(300ms);
    std::vector<int> idle;
    for (std::size_t i = 0; i < StringServer::kMaxRequests + 1; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        idle.push_back(fd);
    }
    std::this_thread::sleep_for(300ms);  // every one accepted and waiting
    EXPECT_EQ(Exchange(port, "nothing to read", "127.0.0.1", 3s), "");
    for (int fd : idle) ::close(fd);
    EXPECT_TRUE(WaitUntil([&] {
        return Exchange(port, "nothing to read", "127.0.0.1", 3s).find("<report=Failed to parse URL string>") !=
               std::string::npos;
    }));
}
