// wsdcm's archive-service commands as a user runs them: qr against
// dcmqrscp, the worklist posted and answered to findscu -W by serve, the
// text interfaces taking a worklist post and an HL7 order.

#include "ServeFixture.h"

#include "dicom_peers/QrScp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

using namespace serve_test;

namespace {

// One worklist record, used both as a file for "worklist post" and as raw bytes on the text
// interface. The keys are DICOM tags written without a comma: 00100020 is the patient ID, 00400001
// the scheduled station's AE title, 00321060 the requested procedure description. The tests look
// for these values again in listings and answers, so change both together.
const std::string kPost =
    "<nR=\"1\">\r\n<MWLRecord>\r\n<0>\r\n<00100020=\"W1\"><00100010=\"DOE^JOHN\"><00080060=\"CR\">"
    "<00400001=\"STATION1\"><00100030=\"19700101\"><00321060=\"Chest\">\r\n</0>\r\n</MWLRecord>\r\n";

// One request on a text interface and its whole answer.
std::string Exchange(int port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    std::string answer;
    // MSG_NOSIGNAL turns a connection closed by the peer into an error return instead of a SIGPIPE
    // that would end the test program. If connecting or sending fails, the answer stays empty and
    // the caller's search for the expected text fails.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char block[4096];
        // Reads until recv gives 0 or an error, so the exchange ends only when the server closes
        // the connection; one that kept it open would block the test here.
        for (ssize_t n; (n = ::recv(fd, block, sizeof block, 0)) > 0;) answer.append(block, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

}  // namespace

// Runs a real archive on loopback, fills it with the corpus and then lets wsdcm qr query it and
// fetch from it into a database folder of its own.
TEST(ArchiveCommands, QueryAndRetrieveFromDcmqrscp) {
    for (const char* tool : {"dcmqrscp", "storescu", "dump2dcm"})
        if (!dicom_peers::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
    TempFolder dir("wsqr");
    const auto files = Corpus::Write(dir / "corpus");
    dicom_peers::QrScp qr;
    ASSERT_TRUE(qr.Start(dir / "qr", "QRSCP"));
    ASSERT_TRUE(qr.Store(files));
    // The archive is given in full as AET@HOST:PORT, so it needs no entry in the database's node
    // list.
    const std::string archive = "QRSCP@127.0.0.1:" + std::to_string(qr.Port());
    const std::string db = (dir / "db").string();
    auto found = RunTool({kWsdcm, "qr", "find", "--db", db, "--kind", "file", "--archive", archive, "--level", "STUDY",
                          "PatientName=SMITH*"});
    EXPECT_EQ(found.status, 0) << found.output;
    EXPECT_NE(found.output.find("3 match(es)"), std::string::npos) << found.output;
    // Study 1 holds two images, hence "2 completed". The count afterwards asks the database
    // itself, so the test does not rest on the retrieve's own report.
    auto got = RunTool({kWsdcm, "qr", "retrieve", "--db", db, "--kind", "file", "--archive", archive, "--level",
                        "STUDY", "PatientID=P1", "StudyInstanceUID=" + Corpus::StudyUID(1)});
    EXPECT_EQ(got.status, 0) << got.output;
    EXPECT_NE(got.output.find("2 completed, 0 failed"), std::string::npos) << got.output;
    auto count = RunTool({kWsdcm, "db", "count", "--folder", db, "--kind", "file", "--level", "IMAGE"});
    EXPECT_NE(count.output.find("2"), std::string::npos) << count.output;
    // A bare title carries no address and has to be known already; this one is not, so the command
    // must fail and say so.
    auto unknown = RunTool({kWsdcm, "qr", "find", "--db", db, "--kind", "file", "--archive", "NOSUCH"});
    EXPECT_NE(unknown.status, 0);
    EXPECT_NE(unknown.output.find("no such node"), std::string::npos) << unknown.output;
}

// Follows one entry through three separate processes that share only the database folder: a post
// from a file, a listing, and serve answering findscu.
TEST(ArchiveCommands, PostedWorklistIsAnsweredByServe) {
    if (!dicom_peers::HaveTool("findscu")) GTEST_SKIP() << "findscu missing";
    TempFolder dir("wswl");
    const std::string db = (dir / "db").string();
    std::filesystem::create_directories(db);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before wsdcm reads it.
    std::ofstream(dir / "post.xml") << kPost;
    auto posted = RunTool({kWsdcm, "worklist", "post", "--db", db, (dir / "post.xml").string()});
    EXPECT_EQ(posted.status, 0) << posted.output;
    EXPECT_NE(posted.output.find("1 entry added"), std::string::npos) << posted.output;
    auto listed = RunTool({kWsdcm, "worklist", "list", "--db", db});
    // The columns are separated by tabs: patient ID, name, modality and station, as in kPost.
    EXPECT_NE(listed.output.find("W1\tDOE^JOHN\tCR\tSTATION1"), std::string::npos) << listed.output;

    const int port = dicom_peers::FreeLoopbackPort();
    dicom_peers::PeerProcess server;
    ASSERT_TRUE(server.Start({kWsdcm, "serve", "--aet", "WS", "--port", std::to_string(port), "--db", db, "--kind",
                              "file", "--peer", "FINDSCU", "--worklist"},
                             dir / "serve.log"));
    // The server starts in the background; without this wait findscu could call before the port is
    // open. Its log is shown if the port does not open within ten seconds.
    ASSERT_TRUE(dicom_peers::WaitForPort(port, std::chrono::seconds(10))) << server.Log();
    // The station title is a matching key inside the first item of the scheduled procedure step
    // sequence, while the patient's name and (0032,1060) are sent empty to be filled in by the
    // answer.
    auto found = RunTool({"findscu", "-v", "-W", "-aet", "FINDSCU", "-aec", "WS", "-k", "PatientName", "-k",
                          "(0032,1060)", "-k", "(0040,0100)[0].ScheduledStationAETitle=STATION1", "127.0.0.1",
                          std::to_string(port)});
    EXPECT_NE(found.output.find("Find Response: 1 (Pending)"), std::string::npos) << found.output;
    EXPECT_NE(found.output.find("[DOE^JOHN]"), std::string::npos) << found.output;
    // "Chest" has five characters and DICOM values have even length, so it arrives padded with one
    // space.
    EXPECT_NE(found.output.find("[Chest ]"), std::string::npos) << found.output;
}

// One wsdcm text process listens on two ports, one for worklist posts and one for HL7 orders. Each
// is tried in turn, then the database folder is inspected.
TEST(ArchiveCommands, TextInterfacesTakePostsAndOrders) {
    TempFolder dir("wstext");
    const std::string db = (dir / "db").string();
    const int worklistPort = dicom_peers::FreeLoopbackPort(), ordersPort = dicom_peers::FreeLoopbackPort();
    dicom_peers::PeerProcess text;
    ASSERT_TRUE(text.Start({kWsdcm, "text", "--db", db, "--kind", "file", "--worklist", std::to_string(worklistPort),
                            "--orders", std::to_string(ordersPort)},
                           dir / "text.log"));
    ASSERT_TRUE(dicom_peers::WaitForPort(worklistPort, std::chrono::seconds(10))) << text.Log();
    ASSERT_TRUE(dicom_peers::WaitForPort(ordersPort, std::chrono::seconds(10))) << text.Log();
    EXPECT_NE(Exchange(worklistPort, kPost).find("<responseType=MWL> <status=S>  <records=1>"), std::string::npos);
    // CTRL9 stands in MSH-10, the message control ID. The acknowledgement must repeat it in MSA-2,
    // next to AA for an accepted message, which ties the answer to this order.
    std::ofstream(dir / "order.hl7") << "MSH|^~\\&|ORDERS|HOSP|Kestrum|WS|20240101083000||ORM^O01|CTRL9|P|2.3\n"
                                     << "PID|1||P1||DOE^JOHN||19700101|M\n";
    auto sent = RunTool({kWsdcm, "hl7", "send", "127.0.0.1:" + std::to_string(ordersPort), (dir / "order.hl7").string()});
    EXPECT_EQ(sent.status, 0) << sent.output;
    EXPECT_NE(sent.output.find("MSA-1 AA, MSA-2 CTRL9"), std::string::npos) << sent.output;
    // The process is ended first, so the listing and the check for orders.dat see what it left on
    // disk.
    text.Stop();
    auto listed = RunTool({kWsdcm, "worklist", "list", "--db", db});
    EXPECT_NE(listed.output.find("W1\tDOE^JOHN"), std::string::npos) << listed.output;
    EXPECT_TRUE(std::filesystem::exists(dir / "db" / "orders.dat"));
}
