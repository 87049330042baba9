/*
 * Tests the database's provider side by calling DatabaseServices directly, without a network
 * connection. The fixture opens a fresh database and lists three nodes with different rights; each
 * test then plays a peer by its titles and checks what it may do. Between them the tests cover
 * admission and rights, relaying to gateway destinations, the path from storing through query to
 * retrieve, and the refusal of retrieve identifiers that do not name their objects. Stores are
 * made as MODALITY and queries and retrieves as VIEWER, because each holds only the rights for its
 * part.
 */
#include "ws/dbservices/DatabaseServices.h"

#include "TestObjects.h"
#include "ws/studydb/DICOMDatabase.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ws;
using namespace studydb_test;

namespace {

// The order of adding matters: entry 0 is the workstation itself, 1 is MODALITY and 2 is VIEWER,
// and rights are set by those positions.
class Services : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db.Open((temp / "db").c_str(), nullptr, nullptr));
        ApplicationEntityList& list = db.Archives();
        list.RemoveAll();
        list.AddOrUpdate(ApplicationEntity("KESTRUM", "127.0.0.1", 104, 11112, 30, "here", "", false, kArchiveNode));
        list.AddOrUpdate(ApplicationEntity("MODALITY", "127.0.0.1", 104, 11112, 30, "CR", "", false, kArchiveNode));
        list.AddOrUpdate(ApplicationEntity("VIEWER", "127.0.0.1", 4006, 11112, 30, "viewer", "", false, kArchiveNode));
        // The rights are kept disjoint, so a request let through by the wrong right shows up as a
        // failed expectation.
        list.GetAt(1)->rights = kRightStore;
        list.GetAt(2)->rights = kRightQuery | kRightRetrieve;
    }

    // The address is the same for every peer, so only the titles tell one caller from another.
    PeerInfo Peer(const char* calling, const char* called = "KESTRUM") { return {"127.0.0.1", calling, called}; }

    // Reads an element as text without its padding. DICOM pads values to an even length, so a
    // count of "3" may be stored as "3 " and would not compare equal untrimmed.
    std::string Get(DICOMObject& set, std::uint16_t g, std::uint16_t e) {
        char text[128] = {};
        set.GetString(text, sizeof text, g, e);
        std::string v(text);
        while (!v.empty() && (v.back() == ' ')) v.pop_back();
        return v;
    }

    // Members are destroyed in reverse order: services goes before the database it refers to, and
    // the database before the folder that holds its files.
    testing_support::TempFolder temp{"services"};
    DICOMDatabase db;
    DatabaseServices services{db};
};

}  // namespace

// Admission depends on both titles: an unlisted caller is refused with reason 3, and a listed
// caller asking for a title that is not the workstation's with reason 7.
TEST_F(Services, PeersAndTheirRights) {
    struct Case {
        const char* calling;
        const char* called;
        std::uint8_t reason;  // 0: accepted
    } cases[] = {{"MODALITY", "KESTRUM", 0}, {"STRANGER", "KESTRUM", 3}, {"MODALITY", "OTHER", 7}};
    for (const Case& c : cases) {
        AssociationVerdict verdict = services.CheckAssociation(Peer(c.calling, c.called));
        EXPECT_EQ(verdict.accepted, c.reason == 0) << c.calling;
        if (c.reason) {
            EXPECT_EQ(verdict.reason, c.reason) << c.calling;
        }
    }
    EXPECT_TRUE(services.IsAllowedRequest(Peer("MODALITY"), DimseRequest::Store));
    // Echo is open to a listed node that holds just the store right, but the last check shows that
    // an unlisted one may not even do that.
    EXPECT_TRUE(services.IsAllowedRequest(Peer("MODALITY"), DimseRequest::Echo));
    EXPECT_FALSE(services.IsAllowedRequest(Peer("MODALITY"), DimseRequest::Find));
    EXPECT_FALSE(services.IsAllowedRequest(Peer("VIEWER"), DimseRequest::Store));
    EXPECT_TRUE(services.IsAllowedRequest(Peer("VIEWER"), DimseRequest::Move));
    EXPECT_FALSE(services.IsAllowedRequest(Peer("STRANGER"), DimseRequest::Echo));
}

// Only a node granted the relay right has its requests for a gateway
// destination relayed; the store, query and retrieve rights are not enough.
TEST_F(Services, GatewayDestinationsAreRelayedOnlyForGatewayClients) {
    ApplicationEntityList& list = db.Archives();
    list.AddOrUpdate(ApplicationEntity("PROVIDER", "127.0.0.1", 4242, 11112, 30, "gateway", "", false, kGatewayProvider));
    list.AddOrUpdate(ApplicationEntity("BEHIND", "127.0.0.1", 4243, 11112, 30, "behind", "", false, kGatewayDestination));
    list.AddOrUpdate(ApplicationEntity("CLIENT", "127.0.0.1", 4244, 11112, 30, "client", "", false, kArchiveNode));
    // The relay right is added explicitly because kAllRights does not include it, which the VIEWER
    // case below relies on.
    list.GetAt(static_cast<std::uint32_t>(list.FindByTitle("CLIENT")))->rights = kAllRights | kRightRelay;
    list.GetAt(2)->rights = kAllRights;  // VIEWER: every right but relaying
    // The relay right counts only when the destination lies behind a gateway. VIEWER to MODALITY
    // is therefore Local and not Refused, and so is a title the list does not know.
    struct Case {
        const char* calling;
        const char* destination;
        GatewayDecision expected;
    } cases[] = {{"CLIENT", "BEHIND", GatewayDecision::Relay},
                 {"VIEWER", "BEHIND", GatewayDecision::Refused},
                 {"STRANGER", "BEHIND", GatewayDecision::Refused},
                 {"VIEWER", "MODALITY", GatewayDecision::Local},
                 {"CLIENT", "UNKNOWN", GatewayDecision::Local}};
    for (const Case& c : cases) {
        RemoteNode node;
        std::string destination;
        EXPECT_EQ(services.Resolve(c.destination, Peer(c.calling), node, destination), c.expected)
            << c.calling << " -> " << c.destination;
        // The connection goes to the provider, hence port 4242 and not BEHIND's own 4243, while
        // the destination keeps the title that was asked for.
        if (c.expected == GatewayDecision::Relay) {
            EXPECT_EQ(node.title, "PROVIDER");
            EXPECT_EQ(node.port, 4242);
            EXPECT_EQ(destination, "BEHIND");
        }
    }
}

// Follows three objects of one study, two images and a report, from the store through a study
// query to the retrieve.
TEST_F(Services, StoredObjectsAreFoundAndRetrieved) {
    for (int n = 1; n <= 2; ++n) {
        DICOMDataObject set;
        MakeObject(set, ImageOf(1, 1, 1, n));
        EXPECT_EQ(services.Handle(set, Peer("MODALITY")), status::kSuccess);
    }
    DICOMDataObject report;
    Identity sr = ImageOf(1, 1, 2, 1);
    sr.pixels = false;
    MakeObject(report, sr);
    EXPECT_EQ(services.Handle(report, Peer("MODALITY")), status::kSuccess);

    DICOMDataObject identifier;
    Put(identifier, 0x0008, 0x0052, "STUDY", "CS");
    Put(identifier, 0x0010, 0x0010, "patient1*", "PN");
    // An empty key matches everything and asks for the value in the answer, here the study UID and
    // the number of objects in the study.
    Put(identifier, 0x0020, 0x000D, "", "UI");
    Put(identifier, 0x0020, 0x1208, "", "IS");
    std::unique_ptr<IFindAnswers> answers;
    ASSERT_EQ(services.Find(identifier, "1.2.840.10008.5.1.4.1.2.2.1", Peer("VIEWER"), answers), status::kSuccess);
    ASSERT_TRUE(answers);
    DICOMDataObject match;
    // The query is at study level, so the three stored objects give one answer and the next call
    // finds none.
    ASSERT_TRUE(answers->Next(match));
    EXPECT_EQ(Get(match, 0x0020, 0x000D), "1.2.826.0.1.3680043.2.1125.1.1");
    // Two images and one report.
    EXPECT_EQ(Get(match, 0x0020, 0x1208), "3");
    EXPECT_EQ(Get(match, 0x0008, 0x0052), "STUDY");
    DICOMDataObject none;
    EXPECT_FALSE(answers->Next(none));

    DICOMDataObject move;
    Put(move, 0x0008, 0x0052, "STUDY", "CS");
    Put(move, 0x0020, 0x000D, "1.2.826.0.1.3680043.2.1125.1.1", "UI");
    std::unique_ptr<IRetrieveObjects> objects;
    ASSERT_EQ(services.Retrieve(move, "1.2.840.10008.5.1.4.1.2.2.2", Peer("VIEWER"), objects), status::kSuccess);
    ASSERT_TRUE(objects);
    EXPECT_EQ(objects->Count(), 3u);
    // Kinds are counted once each: the two images share one, so three objects give two kinds.
    EXPECT_EQ(objects->Kinds().size(), 2u);  // CR images and the report
    // Fetching to the end shows that each counted object can really be loaded, which Count alone
    // does not.
    int loaded = 0;
    DICOMDataObject object;
    while (objects->Next(object) == IRetrieveObjects::Fetched::Object) ++loaded;
    EXPECT_EQ(loaded, 3);

    RemoteNode node;
    ASSERT_TRUE(services.LookupDestination("VIEWER", Peer("VIEWER"), node));
    // The port is the one VIEWER was listed with, and the calling title is that of the
    // workstation's own entry.
    EXPECT_EQ(node.port, 4006);
    EXPECT_EQ(node.callingTitle, "KESTRUM");
    EXPECT_FALSE(services.LookupDestination("NOWHERE", Peer("VIEWER"), node));
    // Worklist queries have their handler: without a worklist, none is served.
    std::unique_ptr<IFindAnswers> worklist;
    EXPECT_EQ(services.ConstructWorklistRequestHandler()->Find(identifier, Peer("VIEWER"), worklist),
              status::kSOPClassNotSupported);
}

// A retrieve names its objects by the unique key of its level, one value or
// a list; an identifier that would select by matching (no level, an empty or
// wildcard key) is refused with 0xA900 and gives nothing to send.
TEST_F(Services, RetrieveNeedsTheUniqueKeyOfItsLevel) {
    // Two studies are stored so that a key matching too much would give 2 objects where 1 is
    // expected.
    for (int study = 1; study <= 2; ++study) {
        DICOMDataObject set;
        MakeObject(set, ImageOf(study, 1, 1, 1));
        ASSERT_EQ(services.Handle(set, Peer("MODALITY")), status::kSuccess);
    }
    const std::string study1 = ImageOf(1, 1, 1, 1).studyUID, study2 = ImageOf(2, 1, 1, 1).studyUID;
    const std::string image1 = ImageOf(1, 1, 1, 1).instanceUID;
    // A backslash separates the values of a DICOM element, so study1 + "\\" is a list whose second
    // value is empty. One such value or a wildcard refuses the whole identifier, even though its
    // first value is a valid UID.
    struct Case {
        const char* level;  // null: no level
        std::uint16_t group, element;
        std::string key;
        int objects;  // -1: refused
    } cases[] = {
        {"STUDY", 0x0020, 0x000D, study1, 1},
        {"STUDY", 0x0020, 0x000D, study1 + "\\" + study2, 2},
        {"PATIENT", 0x0010, 0x0020, "P2", 1},
        {"IMAGE", 0x0008, 0x0018, image1, 1},
        {"STUDY", 0x0020, 0x000D, "", -1},
        {"STUDY", 0x0020, 0x000D, "*", -1},
        {"STUDY", 0x0020, 0x000D, "1.2.826.0.1.3680043.2.1125.1*", -1},
        {"STUDY", 0x0020, 0x000D, study1 + "\\", -1},
        {"STUDY", 0x0020, 0x000D, study1 + "\\*", -1},
        {"PATIENT", 0x0010, 0x0020, "P?", -1},
        {"STUDY", 0x0010, 0x0020, "P1", -1},  // the key of another level
        {"SERIES", 0x0020, 0x000D, study1, -1},
        {nullptr, 0x0020, 0x000D, study1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.level ? c.level : "no level") + " " + c.key);
        DICOMDataObject identifier;
        if (c.level) Put(identifier, 0x0008, 0x0052, c.level, "CS");
        // The patient ID is the only key used from group 0x0010 and has the representation LO; the
        // other keys are UIDs.
        Put(identifier, c.group, c.element, c.key, c.group == 0x0010 ? "LO" : "UI");
        // The Study Root MOVE and GET models; both must judge an identifier alike.
        for (const char* model : {"1.2.840.10008.5.1.4.1.2.2.2", "1.2.840.10008.5.1.4.1.2.2.3"}) {
            // Declared anew for each model, so that a pointer left from an earlier pass cannot
            // affect the null check after a refusal.
            std::unique_ptr<IRetrieveObjects> objects;
            const std::uint16_t status = services.Retrieve(identifier, model, Peer("VIEWER"), objects);
            if (c.objects < 0) {
                EXPECT_EQ(status, status::kIdentifierMismatch);
                EXPECT_FALSE(objects);
            } else {
                EXPECT_EQ(status, status::kSuccess);
                ASSERT_TRUE(objects);
                EXPECT_EQ(objects->Count(), static_cast<std::uint32_t>(c.objects));
            }
        }
    }
}
