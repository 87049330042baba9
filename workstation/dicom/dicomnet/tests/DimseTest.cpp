// The DIMSE requestor and acceptor: this toolkit's DicomServer answering
// DCMTK's echoscu, storescu, findscu, movescu and getscu, and its SCUser
// against the same server, with an in-memory archive behind the handler
// interfaces. Statuses are judged by class; sub-operation counts come back.

#include "ws/dicomnet/DicomServer.h"
#include "ws/dicomnet/NegotiationSettings.h"
#include "ws/dicomnet/SCUser.h"

#include "MemoryArchive.h"
#include "dicom_peers/PeerProcess.h"
#include "dicom_peers/StoreScp.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace ws;
using dicom_peers::RunTool;
using testing_support::TempFolder;

namespace {

constexpr const char* kCT = "1.2.840.10008.5.1.4.1.1.2";
constexpr const char* kStudyRootFind = "1.2.840.10008.5.1.4.1.2.2.1";

VR* Text(std::uint16_t g, std::uint16_t e, std::uint16_t vr, const std::string& text) {
    auto* v = new VR(g, e, 0, false);
    v->SetString(text.c_str());
    v->vr = vr;
    return v;
}

// A small CT image of a patient in a study.
void MakeCT(DICOMDataObject& set, const std::string& patient, int study, int image) {
    std::string root = "1.2.826.0.1.3680043.2.1125.9.";
    set.Push(Text(0x0008, 0x0016, vr::UI, kCT));
    // Study 2, image 1 gets the instance UID root + "2.1", the study UID root + "2" and the
    // patient ID "ID2". The same numbers give the same UIDs each time, so tests can name a study
    // in a query without looking it up.
    set.Push(Text(0x0008, 0x0018, vr::UI, root + std::to_string(study) + "." + std::to_string(image)));
    set.Push(Text(0x0008, 0x0060, vr::CS, "CT"));
    set.Push(Text(0x0010, 0x0010, vr::PN, patient));
    set.Push(Text(0x0010, 0x0020, vr::LO, "ID" + std::to_string(study)));
    set.Push(Text(0x0020, 0x000D, vr::UI, root + std::to_string(study)));
    set.Push(Text(0x0020, 0x000E, vr::UI, root + std::to_string(study) + ".1"));
    auto* bits = new VR(0x0028, 0x0100, 2, true);
    bits->vr = vr::US;
    bits->data[0] = 16;
    set.Push(bits);
    auto* pixels = new VR(0x7FE0, 0x0010, 32, true);
    pixels->vr = vr::OW;
    // A rising run that starts at the image number: image 2 holds 2 to 33. The last byte is the
    // first plus 31, which a receiver can check without knowing which image it has.
    for (int i = 0; i < 32; ++i) pixels->data[i] = static_cast<std::uint8_t>(i + image);
    set.Push(pixels);
}

// Runs a DicomServer on loopback with a single MemoryArchive as its filter and as its store, find,
// move and get handler, so a test can inspect or steer the archive directly. The server keeps
// using the archive while it runs; server_ is declared after archive_ and handlers_ and is
// therefore destroyed before them. A test that changes handlers_ builds a new server from them.
class Dimse : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"echoscu", "storescu", "findscu", "movescu", "getscu", "storescp"})
            if (!dicom_peers::HaveTool(tool)) GTEST_SKIP() << tool << " is missing";
        handlers_.filter = &archive_;
        handlers_.store = &archive_;
        handlers_.find = &archive_;
        handlers_.move = &archive_;
        handlers_.get = &archive_;
        server_ = std::make_unique<DicomServer>(handlers_, 2);
        // Port 0 lets the system pick a free port, so the real number is read back from the server
        // afterwards.
        ASSERT_TRUE(server_->Start(0, "127.0.0.1"));
        port_ = std::to_string(server_->Port());
    }
    // Files of two patients: SMITH^ANNA (study 1, two images), JONES^BOB
    // (study 2, one image).
    std::vector<std::string> WriteFiles() {
        std::vector<std::string> files;
        const struct {
            const char* patient;
            int study, image;
        } objects[] = {{"SMITH^ANNA", 1, 1}, {"SMITH^ANNA", 1, 2}, {"JONES^BOB", 2, 1}};
        for (const auto& o : objects) {
            DICOMDataObject set;
            MakeCT(set, o.patient, o.study, o.image);
            // The name uses the count before the new entry is added, which gives obj0.dcm,
            // obj1.dcm and obj2.dcm.
            files.push_back((dir_ / ("obj" + std::to_string(files.size()) + ".dcm")).string());
            EXPECT_TRUE(set.SaveFile(files.back().c_str(), false));
        }
        return files;
    }
    void StoreAll(const std::vector<std::string>& files, std::vector<std::string> options = {}) {
        std::vector<std::string> args = {"storescu", "-aet", "STORESCU", "-aec", "WS"};
        // Options go ahead of the host and port because storescu expects its positional arguments,
        // peer, port and files, in that order.
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"127.0.0.1", port_});
        args.insert(args.end(), files.begin(), files.end());
        auto result = RunTool(args);
        // A failing ASSERT leaves only this helper; the calling test is marked failed but carries
        // on.
        ASSERT_EQ(result.status, 0) << result.output;
    }
    RemoteNode Node() const { return RemoteNode{"WS", "127.0.0.1", server_->Port(), "WSUSER", 10}; }

    TempFolder dir_{"wsdimse"};
    MemoryArchive archive_;
    RequestHandlers handlers_;
    std::unique_ptr<DicomServer> server_;
    std::string port_;
};

}  // namespace

TEST_F(Dimse, EchoscuAndStorescuInEveryUncompressedSyntax) {
    auto echo = RunTool({"echoscu", "-aet", "ECHO", "-aec", "WS", "127.0.0.1", port_});
    EXPECT_EQ(echo.status, 0) << echo.output;
    // Needed for -xd, the deflated syntax. The level is global to the process, so it is lowered
    // again once the files are stored.
    SetTSAcceptLevel(26);
    auto files = WriteFiles();
    for (const char* option : {"-xi", "-xe", "-xb", "-xd"}) StoreAll(files, {option});
    SetTSAcceptLevel(10);
    // Four syntaxes times three files. The same instances arrive four times and the archive keeps
    // each arrival.
    ASSERT_EQ(archive_.Count(), 12u);
    for (std::size_t i = 0; i < archive_.Count(); ++i) {
        VR* pixels = archive_.Object(i).Find(0x7FE0, 0x0010);
        ASSERT_TRUE(pixels && pixels->length == 32) << i;
        std::uint8_t first = pixels->data[0];
        // Also catches a missed byte swap after the big-endian transfer. Image 1 holds 1 to 32;
        // with its 16-bit words swapped it would start with 2 and end with 31, where 33 would be
        // expected.
        EXPECT_EQ(pixels->data[31], first + 31) << i;
    }
    EXPECT_EQ(archive_.lastPeer.callingTitle, "STORESCU");
    // Index 11 is the third file of the fourth option, -xd.
    EXPECT_STREQ(archive_.Object(11).TransferSyntaxUID(), "1.2.840.10008.1.2.1");  // the deflated one, inflated
}

// A store the archive cannot keep is answered with its failure status; a
// peer without the right to store gets "not authorized".
TEST_F(Dimse, StoreFailuresAreAnsweredAsFailures) {
    auto files = WriteFiles();
    SCUser user(2);
    for (std::uint16_t refusal : {status::kOutOfResources, status::kNotAuthorized}) {
        // Each pass turns on one cause of refusal and switches the other off: first the archive
        // reports that it is out of resources, then it would succeed but the peer may not store.
        // The status received can thus come from one place only.
        archive_.storeStatus = refusal == status::kOutOfResources ? refusal : status::kSuccess;
        archive_.storeAllowed = refusal != status::kNotAuthorized;
        DICOMDataObject set;
        ASSERT_TRUE(set.LoadFile(files[0].c_str(), false));
        DimseResult result = user.StoreNode(Node(), set);
        // A refusal is still a completed exchange; exchanged tells it from a connection that broke
        // before the answer came.
        EXPECT_TRUE(result.exchanged);
        EXPECT_EQ(result.status, refusal);
        EXPECT_EQ(result.Class(), StatusClass::Failure);
        EXPECT_FALSE(result.Succeeded());
        auto storescu = RunTool({"storescu", "-v", "-aet", "STORESCU", "-aec", "WS", "127.0.0.1", port_, files[0]});
        EXPECT_NE(storescu.output.find("Received Store Response ("), std::string::npos) << storescu.output;
        // The two searches together say that a response did arrive and that it was not a success,
        // without depending on DCMTK's wording for each failure.
        EXPECT_EQ(storescu.output.find("Received Store Response (Success"), std::string::npos) << storescu.output;
    }
    EXPECT_EQ(archive_.Count(), 0u);
}

// The response confirms the object the request names, so a data set that
// is another object, or names none, is refused and nothing is kept (as
// DCMTK's storescp does).
TEST_F(Dimse, StoreOfAnotherObjectThanTheRequestNamesIsRefused) {
    constexpr const char* kMR = "1.2.840.10008.5.1.4.1.1.4";
    const std::string instance = "1.2.826.0.1.3680043.2.1125.9.1.1";
    const struct {
        const char* name;
        const char* commandClass;
        std::string commandInstance;
        bool withInstance;
        std::uint16_t status;
    } cases[] = {
        {"the same object", kCT, instance, true, status::kSuccess},
        {"another instance", kCT, instance + "9", true, status::kDataSetMismatch},
        {"no instance in the data set", kCT, instance, false, status::kDataSetMismatch},
        {"another class", kMR, instance, true, status::kDataSetMismatch},
    };
    std::size_t kept = 0;
    // The data set is built alike for each case, a CT with instance UID ending in 9.1.1; the
    // command is what varies, except in the third case, where the data set loses its instance UID.
    for (const auto& c : cases) {
        PDU_Service association(2);
        association.AddAbstractSyntax(kCT);
        // Both classes are proposed, so a command naming MR has a context to travel on and the
        // refusal comes from comparing command and data set.
        association.AddAbstractSyntax(kMR);
        ASSERT_TRUE(association.ConnectNode(Node())) << c.name;
        DICOMDataObject set;
        MakeCT(set, "SMITH^ANNA", 1, 1);
        // The callback returns false for (0008,0018) alone, which removes the instance UID and
        // keeps the rest.
        if (!c.withInstance) set.WalkAndRestore([](VR* e) { return !(e->group == 0x0008 && e->element == 0x0018); });
        DICOMCommandObject command;
        // The command is put together by hand so that it can disagree with the data set. Its
        // elements go in by ascending tag, the order DICOM requires in a message.
        PutText(command, 0x0000, cmd::kAffectedSOPClass, c.commandClass, vr::UI);
        PutUShort(command, 0x0000, cmd::kCommandField, command::kStore);
        PutUShort(command, 0x0000, cmd::kMessageID, 7);
        PutUShort(command, 0x0000, cmd::kPriority, 0);
        PutUShort(command, 0x0000, cmd::kDataSetType, command::kDataSetFollows);
        PutText(command, 0x0000, cmd::kAffectedSOPInstance, c.commandInstance.c_str(), vr::UI);
        SCUser user(2);
        ASSERT_TRUE(user.SendMessage(association, &command, &set, "store")) << c.name;
        DICOMCommandObject response;
        DICOMDataObject none;
        // Waits for a C-STORE response to message 7, the ID put into the command above; in DICOM a
        // response's command field is the request's with the top bit set.
        ASSERT_NE(user.ReceiveResponse(association, response, none, command::kStore | command::kResponseBit, 7, "store"),
                  0)
            << c.name;
        EXPECT_EQ(response.GetUShort(0x0000, cmd::kStatus), c.status) << c.name;
        // The response repeats the instance the command named, even when the data set held another
        // or none.
        EXPECT_EQ(GetText(response, 0x0000, cmd::kAffectedSOPInstance), c.commandInstance) << c.name;
        association.Release();
        if (c.status == status::kSuccess) ++kept;
        // The archive lives through all the cases, so the count reaches 1 with the first and must
        // stay there through the three refusals.
        EXPECT_EQ(archive_.Count(), kept) << c.name;
    }
}

TEST_F(Dimse, FindscuAtStudyLevelAndOurFind) {
    StoreAll(WriteFiles());
    auto find = RunTool({"findscu", "-S", "-aet", "FINDSCU", "-aec", "WS", "-k", "QueryRetrieveLevel=STUDY", "-k",
                         "PatientName=SMITH*", "-k", "StudyInstanceUID", "127.0.0.1", port_});
    EXPECT_EQ(find.status, 0) << find.output;
    // findscu prints values in brackets, so the closing bracket marks the end of the UID: the
    // study ending in 9.1 is matched, but a longer UID such as one ending in 9.1.1 is not.
    EXPECT_NE(find.output.find("1.2.826.0.1.3680043.2.1125.9.1]"), std::string::npos) << find.output;
    EXPECT_EQ(find.output.find("1.2.826.0.1.3680043.2.1125.9.2]"), std::string::npos) << find.output;

    SCUser user(2);
    DICOMDataObject identifier;
    identifier.Push(Text(0x0008, 0x0052, vr::CS, "STUDY"));
    identifier.Push(Text(0x0010, 0x0010, vr::PN, "*"));
    // A key with an empty value matches everything and asks for the attribute to be returned.
    identifier.Push(Text(0x0020, 0x000D, vr::UI, ""));
    std::vector<std::unique_ptr<DICOMDataObject>> results;
    DimseResult result = user.FindNode(Node(), identifier, 1, results);
    EXPECT_TRUE(result.Succeeded());
    // Three images are stored but they belong to two studies, and a study level query answers once
    // for each study.
    EXPECT_EQ(result.matches, 2u);
    ASSERT_EQ(results.size(), 2u);
    // Both attributes hold at most 16 characters, plus the terminator.
    char level[17], aet[17];
    results[0]->GetString(level, sizeof level, 0x0008, 0x0052);
    results[0]->GetString(aet, sizeof aet, 0x0008, 0x0054);
    EXPECT_STRNE(level, "");
    // Compares just the first two characters of the retrieve AE title, so padding after the title
    // does no harm.
    EXPECT_EQ(std::string(aet).substr(0, 2), "WS");
}

// Each association is served by the handlers its factories made for it,
// which live as long as it does (what they keep is theirs alone), and a
// worklist C-FIND reaches the worklist handler, never the query/retrieve
// handler that answers the other models.
TEST_F(Dimse, EachAssociationHasItsOwnHandlersAndWorklistQueriesTheirs) {
    // Acts as the factory for store and worklist handlers. Each Store counts the objects of its
    // own association and hands the total to the factory when it is destroyed, so the list of
    // totals shows how many handlers have come and gone and what each one received.
    struct Factories : IStoreRequestHandlerFactory, IWorklistRequestHandlerFactory {
        struct Store : IStoreRequestHandler {
            explicit Store(Factories& f) : owner(f) {}
            ~Store() override {
                // Handlers can end on different server threads while the test polls Counts, so the
                // shared list is guarded on both sides.
                std::lock_guard lock(owner.mutex);
                owner.storedPerAssociation.push_back(stored);
            }
            std::uint16_t Handle(DICOMDataObject& dataSet, const PeerInfo& peer) override {
                ++stored;  // the association's own count: no lock
                // The objects still go to the shared archive; only the count is private to the
                // handler.
                return owner.archive.Handle(dataSet, peer);
            }
            Factories& owner;
            int stored = 0;
        };
        struct Worklist : IWorklistRequestHandler {
            std::uint16_t Find(DICOMDataObject& identifier, const PeerInfo&,
                               std::unique_ptr<IFindAnswers>& answers) override {
                struct One : IFindAnswers {
                    explicit One(DICOMDataObject& keys) { match.Copy(keys); }
                    // Gives its one match on the first call and false from then on, which ends the
                    // answers.
                    bool Next(DICOMDataObject& out) override {
                        if (sent) return false;
                        sent = true;
                        out.Copy(match);
                        return true;
                    }
                    DICOMDataObject match;
                    bool sent = false;
                };
                // No stored object has this name, so finding it in the output proves that the
                // worklist handler gave the answer.
                identifier.Push(Text(0x0010, 0x0010, vr::PN, "WORKLIST^ONLY"));
                answers = std::make_unique<One>(identifier);
                return status::kSuccess;
            }
        };
        explicit Factories(MemoryArchive& a) : archive(a) {}
        std::unique_ptr<IStoreRequestHandler> ConstructStoreRequestHandler() override {
            return std::make_unique<Store>(*this);
        }
        std::unique_ptr<IWorklistRequestHandler> ConstructWorklistRequestHandler() override {
            return std::make_unique<Worklist>();
        }
        std::vector<int> Counts() {
            std::lock_guard lock(mutex);
            return storedPerAssociation;
        }
        MemoryArchive& archive;
        std::mutex mutex;
        std::vector<int> storedPerAssociation;
    } factories(archive_);
    // The server built in SetUp does not know the factories; it is taken down before the handlers
    // change and a new one is built from them.
    server_.reset();
    handlers_.storeFactory = &factories;
    handlers_.worklistFactory = &factories;
    server_ = std::make_unique<DicomServer>(handlers_, 2);
    ASSERT_TRUE(server_->Start(0, "127.0.0.1"));
    port_ = std::to_string(server_->Port());

    const std::vector<std::string> files = WriteFiles();
    StoreAll(files);
    StoreAll({files[0]});
    // storescu may exit before the server has destroyed the association's handler, so the totals
    // can lag behind. The loop polls for at most 500 times 10 ms, about five seconds.
    for (int i = 0; i < 500 && factories.Counts().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<int> counts = factories.Counts();
    // The order in which the two handlers end is not fixed, so the totals are sorted: 1 for the
    // single file and 3 for the full set.
    std::sort(counts.begin(), counts.end());
    EXPECT_EQ(counts, (std::vector<int>{1, 3}));
    EXPECT_EQ(archive_.Count(), 4u);

    auto worklist = RunTool({"findscu", "-W", "-aet", "FINDSCU", "-aec", "WS", "-k", "PatientName", "-k",
                             "ScheduledProcedureStepSequence[0].Modality=CR", "127.0.0.1", port_});
    EXPECT_EQ(worklist.status, 0) << worklist.output;
    EXPECT_NE(worklist.output.find("WORKLIST^ONLY"), std::string::npos) << worklist.output;
    // The archive does hold SMITH^ANNA, so her absence shows that the query/retrieve handler was
    // not asked.
    EXPECT_EQ(worklist.output.find("SMITH^ANNA"), std::string::npos) << worklist.output;
    // The factories are local to this test while server_ belongs to the fixture and would outlive
    // them. The server must go first, because its handlers refer back to the factories when they
    // are destroyed.
    server_.reset();
}

// The C-CANCEL arrives while the answers are being sent (TCP makes the
// server wait for findscu to read), and ends them with status FE00.
TEST_F(Dimse, FindscuCancelEndsWithFE00) {
    // Nothing is stored in this test, so the supply of answers has to come from here. It must be
    // large enough that many are still unsent when the cancel arrives after the third.
    archive_.extraMatches = 2500;
    auto find = RunTool({"findscu", "-v", "-S", "-aet", "FINDSCU", "-aec", "WS", "--cancel", "3", "-k",
                         "QueryRetrieveLevel=STUDY", "-k", "PatientName", "127.0.0.1", port_});
    EXPECT_NE(find.output.find("Sending Cancel Request"), std::string::npos);
    std::size_t final = find.output.find("Received Final Find Response (");
    ASSERT_NE(final, std::string::npos);
    // 37 is the length of the expected text, up to and including the colon after Cancel.
    EXPECT_EQ(find.output.substr(final, 37), "Received Final Find Response (Cancel:") << find.output.substr(final, 60);
}

// findscu sends its C-CANCEL after the first answer; with a single match
// the final response has already crossed it. That late cancel stops
// nothing: the next requests (new associations, message ID 1 again) are
// answered in full.
TEST_F(Dimse, LateCancelLeavesLaterRequestsWhole) {
    StoreAll(WriteFiles());
    dicom_peers::StoreScp dest;
    ASSERT_TRUE(dest.Start(dir_ / "dest", "DEST"));
    // Maps the title a C-MOVE will name as its destination to the address where the storescp
    // listens.
    archive_.AddDestination(RemoteNode{"DEST", "127.0.0.1", dest.Port(), "", 10});
    const std::vector<std::string> find = {"findscu", "-v", "-S", "-aet", "FINDSCU", "-aec", "WS", "-k",
                                           "QueryRetrieveLevel=STUDY", "-k", "PatientName=JONES*", "-k",
                                           "StudyInstanceUID", "127.0.0.1", port_};
    std::vector<std::string> cancelled = find;
    // Inserted right after the program name, which gives findscu --cancel 1 -v and so on.
    cancelled.insert(cancelled.begin() + 1, {"--cancel", "1"});
    auto first = RunTool(cancelled);
    // Without a cancel on the wire the rest of the test would prove nothing, so this is an ASSERT.
    ASSERT_NE(first.output.find("Sending Cancel Request (MsgID 1"), std::string::npos) << first.output;

    for (int round = 0; round < 2; ++round) {
        auto again = RunTool(find);
        EXPECT_NE(again.output.find("Received Final Find Response (Success)"), std::string::npos) << again.output;
        EXPECT_NE(again.output.find("1.2.826.0.1.3680043.2.1125.9.2]"), std::string::npos) << again.output;
    }
    auto move = RunTool({"movescu", "-v", "-S", "-aet", "MOVESCU", "-aec", "WS", "-aem", "DEST", "-k",
                         "QueryRetrieveLevel=STUDY", "-k", "StudyInstanceUID=1.2.826.0.1.3680043.2.1125.9.2",
                         "127.0.0.1", port_});
    EXPECT_NE(move.output.find("Received Final Move Response (Success)"), std::string::npos) << move.output;
    // Study 2 holds a single image, so one file must reach the destination.
    EXPECT_EQ(dest.ReceivedFiles().size(), 1u) << dest.Log();
}

TEST_F(Dimse, MovescuToStorescpAndOurMove) {
    StoreAll(WriteFiles());
    dicom_peers::StoreScp dest;
    ASSERT_TRUE(dest.Start(dir_ / "dest", "DEST"));
    archive_.AddDestination(RemoteNode{"DEST", "127.0.0.1", dest.Port(), "", 10});
    auto move = RunTool({"movescu", "-S", "-aet", "MOVESCU", "-aec", "WS", "-aem", "DEST", "-k",
                         "QueryRetrieveLevel=STUDY", "-k", "StudyInstanceUID=1.2.826.0.1.3680043.2.1125.9.1",
                         "127.0.0.1", port_});
    EXPECT_EQ(move.status, 0) << move.output;
    // Study 1 has two images; the destination was empty before this move.
    EXPECT_EQ(dest.ReceivedFiles().size(), 2u) << dest.Log();

    SCUser user(2);
    DICOMDataObject identifier;
    identifier.Push(Text(0x0008, 0x0052, vr::CS, "STUDY"));
    identifier.Push(Text(0x0020, 0x000D, vr::UI, "1.2.826.0.1.3680043.2.1125.9.2"));
    DimseResult result = user.MoveNode(Node(), identifier, "DEST", 1);
    EXPECT_TRUE(result.Succeeded());
    EXPECT_EQ(result.completed, 1);
    // Checked beside completed, so a move that delivers the image but also reports a failed
    // sub-operation does not pass.
    EXPECT_EQ(result.failed, 0);
    DICOMDataObject unknown;
    unknown.Push(Text(0x0008, 0x0052, vr::CS, "STUDY"));
    // DicomServer was given no node for NOWHERE, so the request must end with the specific status
    // for an unknown destination and not with a generic failure.
    result = user.MoveNode(Node(), unknown, "NOWHERE", 1);
    EXPECT_EQ(result.status, status::kMoveDestinationUnknown);
    EXPECT_EQ(result.Class(), StatusClass::Failure);
}

TEST_F(Dimse, GetscuAndOurGetRetrieveEveryObject) {
    StoreAll(WriteFiles());
    // The output directory is made beforehand so that getscu has a place to write its files.
    std::filesystem::create_directories(dir_ / "got");
    auto get = RunTool({"getscu", "-S", "-aet", "GETSCU", "-aec", "WS", "-od", (dir_ / "got").string(), "-k",
                        "QueryRetrieveLevel=STUDY", "-k", "StudyInstanceUID=1.2.826.0.1.3680043.2.1125.9.1",
                        "127.0.0.1", port_});
    EXPECT_EQ(get.status, 0) << get.output;
    // Counts directory entries; the empty braces make a default directory_iterator, which is the
    // end marker.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ / "got"), {}), 2) << get.output;

    // A second archive on the requesting side: a C-GET sends its objects back over the same
    // association, and this one stores them, apart from the server's own.
    MemoryArchive received;
    SCUser user(2);
    DICOMDataObject identifier;
    identifier.Push(Text(0x0008, 0x0052, vr::CS, "PATIENT"));
    // The wildcard takes in both patients, hence the three objects expected: two of SMITH^ANNA and
    // one of JONES^BOB.
    identifier.Push(Text(0x0010, 0x0020, vr::LO, "*"));
    DimseResult result = user.GetNode(Node(), identifier, 0, &received);
    EXPECT_TRUE(result.Succeeded());
    EXPECT_EQ(result.completed, 3);
    EXPECT_EQ(received.Count(), 3u);
}

// A request naming a gateway destination in (0000,1234) is relayed to the
// node the resolver gives, only for callers the resolver lets relay.
TEST_F(Dimse, GatewayRelayOnlyForGatewayClients) {
    MemoryArchive farArchive;
    // The relaying server calls this one by the title FAR, so the archive, which is also the
    // filter here, has to answer to that name.
    farArchive.ownTitle = "FAR";
    RequestHandlers farHandlers;
    farHandlers.filter = &farArchive;
    farHandlers.store = &farArchive;
    DicomServer far(farHandlers, 2);
    ASSERT_TRUE(far.Start(0, "127.0.0.1"));
    // Decides in two steps: a title other than FAR is handled locally, and for FAR the caller must
    // be GWCLIENT. The node is filled in only when the answer is Relay.
    struct Resolver : IGatewayResolver {
        GatewayDecision Resolve(const char* title, const PeerInfo& peer, RemoteNode& node, std::string&) override {
            if (std::string(title) != "FAR") return GatewayDecision::Local;
            if (peer.callingTitle != "GWCLIENT") return GatewayDecision::Refused;
            node = target;
            return GatewayDecision::Relay;
        }
        RemoteNode target;
    } resolver;
    // Filled in after the far server has started, since its port is not known earlier.
    resolver.target = RemoteNode{"FAR", "127.0.0.1", far.Port(), "WS", 10};
    handlers_.gateway = &resolver;
    server_ = std::make_unique<DicomServer>(handlers_, 2);
    ASSERT_TRUE(server_->Start(0, "127.0.0.1"));

    SCUser user(2);
    RemoteNode client = Node();
    // The client still connects to the near server; it differs from Node() in the calling title
    // alone, which is what the resolver looks at.
    client.callingTitle = "GWCLIENT";
    EXPECT_TRUE(user.EchoNode(client, "FAR").Succeeded());
    DICOMDataObject ct;
    MakeCT(ct, "FAR^AWAY", 7, 1);
    EXPECT_TRUE(user.StoreNode(client, ct, 0, "FAR").Succeeded());
    EXPECT_EQ(farArchive.Count(), 1u);
    // A relayed object must not be kept on the way, so the near archive stays empty.
    EXPECT_EQ(archive_.Count(), 0u);

    client.callingTitle = "OTHER";
    DICOMDataObject again;
    MakeCT(again, "FAR^AWAY", 7, 2);
    DimseResult refused = user.StoreNode(client, again, 0, "FAR");
    EXPECT_EQ(refused.status, status::kNotAuthorized);
    EXPECT_EQ(farArchive.Count(), 1u);
    // The refused object must not fall back to local storage either; neither archive gains
    // anything.
    EXPECT_EQ(archive_.Count(), 0u);
}

// The hidden-keys element (7777,7777) that a study record adds to its
// identifiers never reaches a peer: a C-FIND sends the keys it lists but
// not the element, and its answers lose those keys again; a C-MOVE and a
// C-GET send neither. dcmqrscp logs every identifier it receives.
TEST(HiddenKeys, NeverReachAPeer) {
    // This test does not use the Dimse fixture, so it checks for its own tools, dcmqrscp among
    // them.
    for (const char* tool : {"dcmqrscp", "storescu", "storescp"})
        if (!dicom_peers::HaveTool(tool)) GTEST_SKIP() << tool << " is missing";
    TempFolder dir("wshidden");
    dicom_peers::StoreScp dest;
    ASSERT_TRUE(dest.Start(dir / "dest", "DEST"));
    const int port = dicom_peers::FreeLoopbackPort();
    std::filesystem::create_directories(dir / "db");
    // The stream is a temporary that is destroyed at the end of this statement, so the file is
    // complete before dcmqrscp reads it. The host table tells dcmqrscp where DEST listens, which
    // the C-MOVE below depends on.
    std::ofstream(dir / "qr.cfg") << "NetworkTCPPort = " << port << "\nMaxPDUSize = 16384\nMaxAssociations = 16\n"
                                  << "HostTable BEGIN\nwsuser = (WSUSER, 127.0.0.1, 0)\n"
                                  << "dest = (DEST, 127.0.0.1, " << dest.Port() << ")\nHostTable END\n"
                                  << "VendorTable BEGIN\nVendorTable END\n"
                                  << "AETable BEGIN\nQRSCP " << (dir / "db").string()
                                  << " RW (200, 1024mb) ANY\nAETable END\n";
    dicom_peers::PeerProcess qrscp;
    // The -d option turns on debug output, which is what puts the received identifiers into the
    // log examined at the end.
    ASSERT_TRUE(qrscp.Start({"dcmqrscp", "-d", "-c", (dir / "qr.cfg").string()}, dir / "qr.log"));
    ASSERT_TRUE(dicom_peers::WaitForPort(port, std::chrono::seconds(10))) << qrscp.Log();
    std::vector<std::string> store = {"storescu", "-aet", "WSUSER", "-aec", "QRSCP", "127.0.0.1", std::to_string(port)};
    for (int image : {1, 2}) {
        DICOMDataObject ct;
        MakeCT(ct, "SMITH^ANNA", 1, image);
        // The file paths are added to the storescu command line itself, so both images go over in
        // one run.
        store.push_back((dir / ("ct" + std::to_string(image) + ".dcm")).string());
        ASSERT_TRUE(ct.SaveFile(store.back().c_str(), false));
    }
    ASSERT_EQ(RunTool(store).status, 0);

    // A study identifier to which the record added patient ID and name.
    auto identifier = [](DICOMDataObject& set) {
        set.Push(Text(0x0008, 0x0052, vr::CS, "STUDY"));
        set.Push(Text(0x0020, 0x000D, vr::UI, "1.2.826.0.1.3680043.2.1125.9.1"));
        // The ID and name agree with what MakeCT gave study 1, so the hidden keys narrow the query
        // without excluding the study.
        ASSERT_TRUE(set.AddHiddenKeys("ID1", "SMITH^ANNA", ""));
    };
    const RemoteNode node{"QRSCP", "127.0.0.1", port, "WSUSER", 10};
    SCUser user(2);
    DICOMDataObject find;
    identifier(find);
    std::vector<std::unique_ptr<DICOMDataObject>> results;
    EXPECT_TRUE(user.FindNode(node, find, 1, results).Succeeded());
    ASSERT_EQ(results.size(), 1u);  // the keys still narrowed the query
    EXPECT_EQ(results[0]->Find(0x0010, 0x0020), nullptr);
    EXPECT_EQ(results[0]->Find(0x0010, 0x0010), nullptr);
    EXPECT_EQ(results[0]->Find(kHiddenKeysGroup, kHiddenKeysElement), nullptr);
    DICOMDataObject move;
    identifier(move);
    // Both images of the study must arrive; the move still works with the hidden keys taken out,
    // because the study UID alone selects them.
    EXPECT_EQ(user.MoveNode(node, move, "DEST", 1).completed, 2);
    DICOMDataObject get;
    identifier(get);
    MemoryArchive received;
    EXPECT_EQ(user.GetNode(node, get, 1, &received).completed, 2);
    // Stopped before its log is read, so that nothing more is added to the text being searched.
    qrscp.Stop();

    const std::string log = qrscp.Log();
    // Makes sure that all three requests were logged; otherwise the search for the hidden element
    // below could pass just because there was nothing to find.
    for (const char* request : {"Find SCP Request Identifiers", "Move SCP Request Identifiers",
                                "Get SCP Request Identifiers"})
        EXPECT_NE(log.find(request), std::string::npos) << request;
    EXPECT_EQ(log.find("(7777,7777)"), std::string::npos) << log.substr(log.find("Find SCP Request"), 2000);
    const std::size_t findRequest = log.find("Find SCP Request Identifiers");
    // Cuts the log from the find request to the first find response after it, so that a match for
    // [ID1] must come from the request and not from an answer.
    EXPECT_NE(log.substr(findRequest, log.find("Find SCP Response", findRequest) - findRequest).find("[ID1]"),
              std::string::npos);
}
