// Associations between this toolkit's requestor and acceptor on 127.0.0.1,
// and against DCMTK's tools: negotiation, the peer policy's refusals, role
// selection for C-GET, the presentation context each message travels on,
// message coding in every transfer syntax, release.

#include "ws/dicomnet/NegotiationSettings.h"
#include "ws/dicomnet/PDU_Service.h"

#include "dicom_peers/PeerProcess.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>

using namespace ws;
using testing_support::TempFolder;

namespace {

constexpr const char* kCT = "1.2.840.10008.5.1.4.1.1.2";
constexpr const char* kMR = "1.2.840.10008.5.1.4.1.1.4";
constexpr const char* kVerification = "1.2.840.10008.1.1";
constexpr const char* kStudyRootGet = "1.2.840.10008.5.1.4.1.2.2.3";
constexpr const char* kJPEGLossless = "1.2.840.10008.1.2.4.70";

// A policy that accepts the listed calling titles when called "WS".
class TitlesFilter : public IApplicationEntityFilter {
public:
    AssociationVerdict CheckAssociation(const PeerInfo& peer) override {
        // Recorded before the verdict, so a refused peer is seen too. The acceptor's thread writes
        // it, so a test joins that thread before reading it.
        seen = peer;
        // The called title is judged first: a stranger who also uses a wrong called title is told
        // about the called title.
        if (peer.calledTitle != "WS") return AssociationVerdict::CalledTitleNotRecognized();
        if (peer.callingTitle != "FRIEND" && peer.callingTitle != "STORESCU" && peer.callingTitle != "GETSCU")
            return AssociationVerdict::CallingTitleNotRecognized();
        return AssociationVerdict::Accept();
    }
    bool IsAllowedRequest(const PeerInfo&, DimseRequest) override { return true; }
    PeerInfo seen;
};

// One association accepted on an ephemeral loopback port, served on a
// thread by `serve` once established.
class Acceptor {
public:
    explicit Acceptor(std::function<void(PDU_Service&)> serve = {}) {
        // Listening starts before the thread does, so Port is known as soon as the constructor
        // returns and a requestor may connect before Accept is reached.
        listener_.Listen("0", "127.0.0.1");
        thread_ = std::thread([this, serve] {
            // If no connection is taken, accepted keeps its initial -1, which tells "never got
            // that far" from the 0 of a refused association.
            if (!listener_.Accept()) return;
            association.GetSocket().SetTimeout(10);
            accepted = association.Accept(listener_.TakeConnectedHandle(), &filter);
            if (accepted && serve) serve(association);
        });
    }
    // Runs before the members are destroyed, so the thread no longer uses the filter, association
    // or listener when they go.
    ~Acceptor() { Join(); }
    void Join() {
        listener_.StopListening();
        // The joinable test lets the destructor call Join again after a test has done so. Tests
        // that look at accepted or filter.seen join first, because the thread writes both.
        if (thread_.joinable()) thread_.join();
    }
    int Port() const { return listener_.LocalPort(); }
    RemoteNode Node(const char* calling = "FRIEND", const char* called = "WS") const {
        return RemoteNode{called, "127.0.0.1", Port(), calling, 10};
    }

    TitlesFilter filter;
    PDU_Service association{2};
    int accepted = -1;

private:
    Socket listener_;
    std::thread thread_;
};

VR* Text(std::uint16_t g, std::uint16_t e, std::uint16_t vr, const char* text) {
    auto* v = new VR(g, e, 0, false);
    // The type is set after the text, so the element ends with the vr passed in, whatever
    // SetString does to that field.
    v->SetString(text);
    v->vr = vr;
    return v;
}

// A small CT image with native 16-bit pixels.
void MakeCT(DICOMDataObject& set) {
    set.Push(Text(0x0008, 0x0016, vr::UI, kCT));
    set.Push(Text(0x0008, 0x0018, vr::UI, "1.2.826.0.1.3680043.2.1125.7.1"));
    set.Push(Text(0x0010, 0x0010, vr::PN, "Doe^Jane"));
    auto* bits = new VR(0x0028, 0x0100, 2, true);
    bits->vr = vr::US;
    // The value is little-endian, so 16 goes into the first of the two bytes.
    bits->data[0] = 16;
    set.Push(bits);
    auto* pixels = new VR(0x7FE0, 0x0010, 8, true);
    pixels->vr = vr::OW;
    // Gives the bytes 0, 17, 34 up to 119; the round-trip test looks for that last one as 7 * 17.
    for (int i = 0; i < 8; ++i) pixels->data[i] = static_cast<std::uint8_t>(i * 17);
    set.Push(pixels);
}

std::string TextOf(DICOMObject& set, std::uint16_t g, std::uint16_t e) {
    // Room for the 64 characters a UID may have, and a terminator.
    char text[65];
    set.GetString(text, sizeof text, g, e);
    std::string s = text;
    while (!s.empty() && (s.back() == ' ' || s.back() == 0)) s.pop_back();
    return s;
}

}  // namespace

TEST(Association, NegotiatesContextsAndReleases) {
    Acceptor acceptor([](PDU_Service& a) {
        DICOMCommandObject request;
        EXPECT_EQ(a.ReceiveObject(&request), 0);  // the peer releases
        EXPECT_FALSE(a.IsConnected());
    });
    PDU_Service requestor(2);
    requestor.AddAbstractSyntax(kCT);
    requestor.AddAbstractSyntax("1.2.3.4.5");  // a private class: accepted unless standard only
    ASSERT_TRUE(requestor.ConnectNode(acceptor.Node(), kVerification));
    // Two classes were added above and ConnectNode adds the verification class passed to it, which
    // makes three.
    EXPECT_EQ(requestor.AcceptedContexts().Count(), 3u);
    TransferSyntax syntax;
    EXPECT_NE(requestor.ContextForAbstractSyntax(kVerification, syntax), 0);
    // This UID is implicit VR little endian, DICOM's default transfer syntax.
    EXPECT_STREQ(syntax.name.text, "1.2.840.10008.1.2");
    EXPECT_EQ(requestor.Release(), 1);
    // The thread must have ended before accepted and the recorded peer are read.
    acceptor.Join();
    EXPECT_EQ(acceptor.accepted, 1);
    EXPECT_EQ(acceptor.filter.seen.remoteAddress, "127.0.0.1");
    EXPECT_EQ(acceptor.filter.seen.callingTitle, "FRIEND");
}

// The policy decides before any negotiation; the requestor sees the reason.
TEST(Association, PolicyRefusalsReachTheRequestor) {
    struct Case {
        const char* calling;
        const char* called;
        std::uint8_t reason;
    } cases[] = {{"STRANGER", "WS", 3}, {"FRIEND", "NOTWS", 7}};
    // The reasons are DICOM's codes for a service-user rejection: 3 for a calling title and 7 for
    // a called title that is not recognized. The 1 and 1 checked below are "rejected permanent"
    // and "service user".
    for (const Case& c : cases) {
        Acceptor acceptor;
        PDU_Service requestor(2);
        EXPECT_FALSE(requestor.ConnectNode(acceptor.Node(c.calling, c.called), kVerification));
        ASSERT_TRUE(requestor.WasRejected()) << c.calling;
        EXPECT_EQ(requestor.Rejection().Result(), 1);
        EXPECT_EQ(requestor.Rejection().Source(), 1);
        EXPECT_EQ(requestor.Rejection().Reason(), c.reason) << c.calling;
        acceptor.Join();
        EXPECT_EQ(acceptor.accepted, 0);
    }
}

// A C-GET requestor is the SCP of the storage classes it proposes, and the
// acceptor answers each role it accepts.
TEST(Association, GetProposesAndGetsTheSCPRoleForStorage) {
    Acceptor acceptor([](PDU_Service& a) {
        DICOMCommandObject request;
        // Blocks until the requestor releases, which keeps the association open while the test
        // inspects it.
        a.ReceiveObject(&request);
    });
    PDU_Service requestor(2);
    requestor.AddAbstractSyntax(kStudyRootGet);
    requestor.AddStandardStorageSyntaxes();
    ASSERT_TRUE(requestor.ConnectNode(acceptor.Node()));
    const RoleSelection* proposed = requestor.Request().userInformation.FindRole(kCT);
    ASSERT_NE(proposed, nullptr);
    EXPECT_EQ(proposed->scuRole, 0);
    EXPECT_EQ(proposed->scpRole, 1);
    // The retrieve class itself gets no role entry; the requestor stays the plain SCU for it.
    EXPECT_EQ(requestor.Request().userInformation.FindRole(kStudyRootGet), nullptr);
    // The 9s are values no role can have, so the checks for 0 and 1 below show that NegotiatedRole
    // filled in both.
    std::uint8_t scu = 9, scp = 9;
    ASSERT_TRUE(requestor.NegotiatedRole(kCT, scu, scp));
    EXPECT_EQ(scu, 0);
    EXPECT_EQ(scp, 1);
    requestor.Release();
}

// An object travels only on a context of its own abstract syntax: a CT
// image on an association that accepted MR storage alone has nowhere to go,
// and nothing is sent; nor does a refused proposal lend its context.
TEST(Association, ObjectsTravelOnlyOnTheirOwnAbstractSyntax) {
    Acceptor acceptor([](PDU_Service& a) {
        DICOMCommandObject request;
        a.ReceiveObject(&request);
    });
    // The setting is global and the acceptor runs in this same process, so this governs what the
    // acceptor will take.
    SetStandardOnly(true);
    PDU_Service requestor(2);
    requestor.AddAbstractSyntax(kMR);
    requestor.AddAbstractSyntax("1.3.6.1.4.1.9590.100.1");  // a private class, refused
    bool connected = requestor.ConnectNode(acceptor.Node());
    // Restored before the assertion, because a failing ASSERT leaves the test at once and would
    // carry the setting into later tests.
    SetStandardOnly(false);
    ASSERT_TRUE(connected);
    TransferSyntax refused;
    EXPECT_EQ(requestor.ContextForAbstractSyntax("1.3.6.1.4.1.9590.100.1", refused), 0);
    DICOMDataObject ct;
    MakeCT(ct);
    TransferSyntax syntax;
    EXPECT_EQ(requestor.ContextForObject(ct, syntax), 0);
    DICOMCommandObject store;
    store.Push(Text(0x0000, 0x0002, vr::UI, kCT));
    // No context is named here, so SendCommand has to find one for the CT class in the command; 0
    // reports that there is none.
    EXPECT_EQ(requestor.SendCommand(&store), 0);
    requestor.Release();
}

// A command and its data set arrive as they were sent, in implicit VR and
// deflated (a raw deflate stream inside P-DATA).
TEST(Association, MessagesRoundTripImplicitAndDeflated) {
    const char* syntaxes[] = {"1.2.840.10008.1.2", "1.2.840.10008.1.2.1.99"};
    int savedLevel = TSAcceptLevel();
    SetTSAcceptLevel(26);  // deflate's code
    for (const char* ts : syntaxes) {
        // Declared before the acceptor, whose thread refers to it. Locals are destroyed in reverse
        // order, so the acceptor joins its thread while the promise still exists.
        std::promise<std::string> received;
        Acceptor acceptor([&](PDU_Service& a) {
            DICOMCommandObject command;
            DICOMDataObject data;
            std::string got;
            if (a.ReceiveObject(&command) && a.ReceiveObject(&data)) {
                TransferSyntax used;
                // Asked after the data set has arrived, so the syntax reported is that of the
                // context the message really used.
                a.GetAcceptedTransferSyntax(a.LastContextID(), used);
                got = TextOf(command, 0x0000, 0x0002) + "|" + TextOf(data, 0x0010, 0x0010) + "|" + used.name.text;
                VR* pixels = data.Find(0x7FE0, 0x0010);
                got += pixels && pixels->length == 8 && pixels->data[7] == 7 * 17 ? "|pixels" : "|no pixels";
            }
            // Set outside the condition, so a failed receive gives an empty string and a failed
            // comparison, where an unset promise would leave the test waiting.
            received.set_value(got);
            a.ReceiveObject(&command);
        });
        PDU_Service requestor(2);
        requestor.AddProposedTransferSyntax(kCT, ts);
        ASSERT_TRUE(requestor.ConnectNode(acceptor.Node()));
        DICOMDataObject ct;
        MakeCT(ct);
        TransferSyntax syntax;
        std::uint8_t id = requestor.ContextForObject(ct, syntax);
        ASSERT_NE(id, 0) << ts;
        DICOMCommandObject command;
        command.Push(Text(0x0000, 0x0002, vr::UI, kCT));
        ASSERT_EQ(requestor.SendCommand(&command, id), 1);
        ASSERT_EQ(requestor.SendData(&ct), 1);
        EXPECT_STREQ(syntax.name.text, ts);
        // For the first syntax this reads
        // "1.2.840.10008.5.1.4.1.1.2|Doe^Jane|1.2.840.10008.1.2|pixels": command, data set,
        // negotiated syntax and pixel data in one comparison.
        std::string expected = std::string(kCT) + "|Doe^Jane|" + ts + "|pixels";
        EXPECT_EQ(received.get_future().get(), expected) << ts;
        requestor.Release();
    }
    SetTSAcceptLevel(savedLevel);
}

// Messages of many sizes sent back to back, so that one receive may take
// several of them or a part of one: each arrives whole, with every byte.
TEST(Association, MessagesOfManySizesBackToBackArriveWhole) {
    // Very small sizes alternate with ones just below, at and far above 4096 and 65536. All are
    // even, as DICOM element values must be.
    const std::uint32_t sizes[] = {8, 4090, 4096, 100, 8192, 9000, 2, 40000, 70000, 16, 200000, 6, 65536, 65534};
    // The pattern depends on position and size, so shifted bytes or bytes of a neighbouring
    // message show up. Byte 3 is 29 at size 8 but 21 at size 4096. Sizes that are multiples of 256
    // share a pattern; the length check tells those apart.
    const auto pixel = [](std::uint32_t size, std::uint32_t i) { return static_cast<std::uint8_t>(i * 7 + size); };
    std::promise<std::string> received;
    Acceptor acceptor([&](PDU_Service& a) {
        std::string got;
        for (std::uint32_t size : sizes) {
            DICOMCommandObject command;
            DICOMDataObject data;
            // Stopping early leaves the result shorter than the list of sizes, so its length shows
            // which message was lost.
            if (!a.ReceiveObject(&command) || !a.ReceiveObject(&data)) break;
            VR* pixels = data.Find(0x7FE0, 0x0010);
            bool same = pixels && pixels->length == size && TextOf(command, 0x0000, 0x0002) == kCT;
            for (std::uint32_t i = 0; same && i < size; ++i) same = pixels->data[i] == pixel(size, i);
            // One mark for each message, in order: "++-" would mean that the third, of 4096 bytes,
            // arrived damaged.
            got += same ? "+" : "-";
        }
        received.set_value(got);
        DICOMCommandObject last;
        a.ReceiveObject(&last);
    });
    PDU_Service requestor(2);
    requestor.AddProposedTransferSyntax(kCT, "1.2.840.10008.1.2.1");
    ASSERT_TRUE(requestor.ConnectNode(acceptor.Node()));
    for (std::uint32_t size : sizes) {
        DICOMDataObject ct;
        ct.Push(Text(0x0008, 0x0016, vr::UI, kCT));
        ct.Push(Text(0x0008, 0x0018, vr::UI, "1.2.826.0.1.3680043.2.1125.7.2"));
        auto* pixels = new VR(0x7FE0, 0x0010, size, true);
        pixels->vr = vr::OW;
        for (std::uint32_t i = 0; i < size; ++i) pixels->data[i] = pixel(size, i);
        ct.Push(pixels);
        TransferSyntax syntax;
        std::uint8_t id = requestor.ContextForObject(ct, syntax);
        ASSERT_NE(id, 0);
        DICOMCommandObject command;
        command.Push(Text(0x0000, 0x0002, vr::UI, kCT));
        ASSERT_EQ(requestor.SendCommand(&command, id), 1);
        ASSERT_EQ(requestor.SendData(&ct), 1);
    }
    EXPECT_EQ(received.get_future().get(), std::string(std::size(sizes), '+'));
    requestor.Release();
}

// --- against DCMTK ---

class DcmtkPeers : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so a machine without DCMTK
        // reports skipped tests and not failures.
        for (const char* tool : {"storescp", "echoscu", "storescu", "getscu"})
            if (!dicom_peers::HaveTool(tool)) GTEST_SKIP() << tool << " is missing";
    }
    TempFolder dir_{"wsassoc"};
};

TEST_F(DcmtkPeers, StorescpAcceptsAndARefusingOneRejects) {
    for (bool refuse : {false, true}) {
        int port = dicom_peers::FreeLoopbackPort();
        dicom_peers::PeerProcess scp;
        std::vector<std::string> args = {"storescp", "-aet", "SCP", "-od", dir_.Path().string()};
        if (refuse) args.push_back("--refuse");
        args.push_back(std::to_string(port));
        ASSERT_TRUE(scp.Start(args, dir_ / "storescp.log"));
        // storescp needs a moment to open its port; connecting earlier would fail for a reason
        // that has nothing to do with negotiation.
        ASSERT_TRUE(dicom_peers::WaitForPort(port, std::chrono::seconds(10)));
        PDU_Service requestor(2);
        bool ok = requestor.ConnectNode(RemoteNode{"SCP", "127.0.0.1", port, "WSTEST", 10}, kCT);
        EXPECT_EQ(ok, !refuse);
        // Tells a real rejection by the peer from a connection that merely failed, since
        // ConnectNode returns false for both.
        EXPECT_EQ(requestor.WasRejected(), refuse);
        if (ok) {
            TransferSyntax syntax;
            EXPECT_NE(requestor.ContextForAbstractSyntax(kCT, syntax), 0);
            EXPECT_EQ(requestor.Release(), 1);
        }
    }
}

TEST_F(DcmtkPeers, EchoscuIsRefusedByTitle) {
    struct Case {
        const char* calling;
        const char* called;
        const char* reason;
    } cases[] = {{"STRANGER", "WS", "Calling AE Title Not Recognized"},
                 {"FRIEND", "NOTWS", "Called AE Title Not Recognized"}};
    for (const Case& c : cases) {
        Acceptor acceptor;
        auto result = dicom_peers::RunTool({"echoscu", "-aet", c.calling, "-aec", c.called, "127.0.0.1",
                                            std::to_string(acceptor.Port())});
        EXPECT_NE(result.status, 0);
        // DCMTK's wording for result 1 and source 1, the same pair the requestor test above checks
        // as numbers.
        EXPECT_NE(result.output.find("Rejected Permanent, Source: Service User"), std::string::npos) << result.output;
        EXPECT_NE(result.output.find(c.reason), std::string::npos) << result.output;
    }
}

// storescu offering lossless JPEG gets it when the accept level allows it.
TEST_F(DcmtkPeers, StorescuGetsJPEGLosslessWhenConfigured) {
    int savedLevel = TSAcceptLevel();
    SetTSAcceptLevel(34);
    std::promise<std::string> accepted;
    Acceptor acceptor([&](PDU_Service& a) {
        TransferSyntax syntax;
        a.ContextForAbstractSyntax(kCT, syntax);
        accepted.set_value(syntax.name.text);
        // Negotiation is all this test needs, so the acceptor aborts before any image is stored.
        // storescu cannot succeed then, which is why its exit status is not checked.
        a.Abort(kAbortFromServiceUser, 0);
    });
    std::string file = (dir_ / "ct.dcm").string();
    DICOMDataObject ct;
    MakeCT(ct);
    // The file is written with native pixels; -xs makes storescu propose lossless JPEG regardless,
    // and the abort comes before any image would have to be sent in it.
    ASSERT_TRUE(ct.SaveFile(file.c_str(), false));
    auto result = dicom_peers::RunTool({"storescu", "-xs", "-aet", "STORESCU", "-aec", "WS", "127.0.0.1",
                                        std::to_string(acceptor.Port()), file});
    EXPECT_EQ(accepted.get_future().get(), kJPEGLossless) << result.output;
    SetTSAcceptLevel(savedLevel);
}

// getscu proposes the SCP role for its storage contexts; the acceptor's
// answer carries it back (getscu lists the accepted role).
TEST_F(DcmtkPeers, GetscuRoleSelectionIsAnswered) {
    Acceptor acceptor([](PDU_Service& a) {
        DICOMCommandObject request;
        a.ReceiveObject(&request);
        a.Abort(kAbortFromServiceUser, 0);
    });
    auto result = dicom_peers::RunTool({"getscu", "-d", "-S", "-aet", "GETSCU", "-aec", "WS", "-k",
                                        "QueryRetrieveLevel=STUDY", "-k", "StudyInstanceUID=1.2.3", "127.0.0.1",
                                        std::to_string(acceptor.Port())});
    // The thread uses the association until its abort is done, so the roles are read only after it
    // has ended.
    acceptor.Join();
    EXPECT_EQ(acceptor.accepted, 1) << result.output;
    std::uint8_t scu = 9, scp = 9;
    EXPECT_TRUE(acceptor.association.NegotiatedRole(kCT, scu, scp)) << result.output;
    EXPECT_EQ(scp, 1);
    EXPECT_NE(result.output.find("Accepted SCP/SCU Role: SCP"), std::string::npos) << result.output;
}
