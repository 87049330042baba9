/*
 * Exercises the list of network nodes: title cleaning, lookup, gateway types, both file formats
 * and the check of a connecting peer. Fill puts the local node KESTRUM at index 0, so the nodes a
 * test passes in start at index 1, and the expected indexes below count from there. The file tests
 * save from one list and load into another, so that what they compare has come from the file.
 * Several tests set fields directly through GetAt to reach states that Node does not build.
 */
#include "ws/entities/ApplicationEntityList.h"

#include "ws/foundation/SettingsStream.h"
#include "ws/foundation/XML.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace ws;

namespace {

// The title doubles as the sixth argument. The two ports differ (104 and 11112) so that a mix-up
// would show: the round trip below expects 11112 back as serverPort.
ApplicationEntity Node(const char* title, std::uint8_t type = kArchiveNode, const char* host = "10.0.0.1") {
    return ApplicationEntity(title, host, 104, 11112, 30, title, "comment", false, type);
}

// A list made of the local node and the given ones.
void Fill(ApplicationEntityList& list, std::initializer_list<ApplicationEntity> nodes) {
    // Emptying first lets one test call Fill twice. The local node has to go in before the others,
    // because the tests rely on it being entry 0.
    list.RemoveAll();
    list.AddOrUpdate(Node("KESTRUM"));
    for (const ApplicationEntity& n : nodes) list.AddOrUpdate(n);
}

std::vector<std::string> QueryNames(ApplicationEntity& e) {
    std::vector<std::string> names;
    for (auto* n = e.Queries().First(); n; n = n->next) names.push_back(n->element.GetField(rec::Filename));
    return names;
}

}  // namespace

TEST(ApplicationEntity, TitlesAreCleanedAndCut) {
    ApplicationEntity e;
    // The blank, the star and the slash are dropped, and letters and digits stay.
    EXPECT_TRUE(e.SetTitle("MY AE*/1"));
    EXPECT_EQ(e.Title(), "MYAE1");
    // Of these 30 characters the first 19 remain, A to S.
    e.SetTitle("ABCDEFGHIJKLMNOPQRSTUVWXYZ1234");
    EXPECT_EQ(e.Title(), "ABCDEFGHIJKLMNOPQRS");
    EXPECT_FALSE(e.SetTitle(nullptr));
    EXPECT_FALSE(e.SetHost(""));
    // An empty host makes Set return 0, yet the client port passed with it is stored, as the next
    // line shows. The entity also ends up with the two standard queries.
    EXPECT_EQ(e.Set("T", "", 1, 2, 3, "n", "c", true, kArchiveNode), 0);
    EXPECT_EQ(e.clientPort, 1);
    EXPECT_EQ(QueryNames(e), (std::vector<std::string>{"? Search", "? Last 2 days"}));
}

TEST(ApplicationEntityList, FindsTitlesIgnoringTrailingBlanksOnly) {
    ApplicationEntityList list;
    Fill(list, {Node("STORESCP")});
    // Blanks at the end are ignored, but a mere prefix such as STORE does not match, and a title
    // made of blanks finds nothing instead of the first entry.
    EXPECT_EQ(list.FindByTitle("STORESCP  "), 1);
    EXPECT_EQ(list.FindByTitle("STORE"), -1);
    EXPECT_EQ(list.FindByTitle("   "), -1);
    // The calling title of a remote node is the local node's title, not its own.
    EXPECT_STREQ(list.GetAt(1)->CallingTitle().c_str(), "KESTRUM");
}

TEST(ApplicationEntityList, GatewayRepairRules) {
    ApplicationEntityList list;
    // B at index 2 is a gateway destination in a list without a provider, which the check reports
    // as invalid.
    Fill(list, {Node("A"), Node("B", kGatewayDestination)});
    // With false the check reports and leaves the type alone. With true it also returns false,
    // since it found something to repair, but B has become an archive node.
    EXPECT_FALSE(list.CheckGatewayTypes(false));
    EXPECT_EQ(list.GetAt(2)->type, kGatewayDestination);
    EXPECT_FALSE(list.CheckGatewayTypes(true));
    EXPECT_EQ(list.GetAt(2)->type, kArchiveNode);

    // P2 goes in as an archive node and gets its provider type by direct assignment, past the
    // list's own methods. Of the two providers the repair keeps the first, P1 at index 2, and
    // turns P2 at index 4 back.
    Fill(list, {Node("A"), Node("P1", kGatewayProvider), Node("C"), Node("P2")});
    list.GetAt(4)->type = kGatewayProvider;  // as a hand-edited file could hold
    EXPECT_FALSE(list.CheckGatewayTypes(true));
    EXPECT_EQ(list.GetAt(2)->type, kGatewayProvider);
    EXPECT_EQ(list.GetAt(4)->type, kArchiveNode);
    EXPECT_EQ(list.FindGatewayProvider(), 2);
    // Entry 0 is the local node, which cannot be made the provider.
    EXPECT_FALSE(list.SetGatewayProvider(0));
}

TEST(ApplicationEntityList, XMLFileRoundTripLeavesTemporaryEntriesOut) {
    testing_support::TempFolder folder("aelist");
    std::string path = (folder / "aelist.dat").string();
    {
        ApplicationEntityList list;
        // The failed load still matters: it leaves the local entry in place and gives the list the
        // path that SaveFile, called without one, writes to.
        ASSERT_FALSE(list.LoadFile(path.c_str()));  // no file yet: the default list
        EXPECT_EQ(list.Count(), 1u);
        Fill(list, {Node("ARCHIVE"), Node("SCRATCH")});
        list.GetAt(1)->properties = kForwardArrivals;
        list.GetAt(1)->rights = kRightQuery;
        DICOMRecord q;
        q.SetField(rec::PatName, "DOE*");
        list.GetAt(1)->SaveQuery(&q, "Does");
        list.GetAt(2)->temporary = true;
        ASSERT_TRUE(list.SaveFile());
        XML xml;
        ASSERT_TRUE(xml.SerializeFile(path, true));
        // Three entries are in memory, but SCRATCH is temporary, so the stored size counts the
        // local node and ARCHIVE.
        EXPECT_STREQ(xml.GetValue("size"), "2");
    }
    ApplicationEntityList back;
    ASSERT_TRUE(back.LoadFile(path.c_str()));
    ASSERT_EQ(back.Count(), 2u);
    ApplicationEntity* archive = back.GetAt(1);
    EXPECT_EQ(archive->Title(), "ARCHIVE");
    EXPECT_EQ(archive->serverPort, 11112);
    EXPECT_EQ(archive->properties, kForwardArrivals);
    EXPECT_EQ(archive->rights, kRightQuery);
    ASSERT_NE(archive->FindQuery("Does"), nullptr);
    EXPECT_STREQ(archive->FindQuery("Does")->GetField(rec::PatName), "DOE*");
    // The standard queries are present after loading too, with the saved one placed before the
    // last of them.
    EXPECT_EQ(QueryNames(*archive).back(), "? Last 2 days");
}

TEST(ApplicationEntityList, LegacyBinaryFileIsReadAndSavedAsXML) {
    testing_support::TempFolder folder("aelist");
    std::string path = (folder / "aelist.dat").string();
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // The binary layout is the current index, the number of entries, then the entries
        // themselves. The values sit in variables because the serialize functions exchange them in
        // either direction.
        std::uint32_t current = 1, size = 3;
        SerializeUnsigned(f, current, false);
        SerializeUnsigned(f, size, false);
        for (ApplicationEntity e : {Node("KESTRUM"), Node("PACS", kGatewayProvider), Node("PACS2", kGatewayProvider)})
            ASSERT_TRUE(e.Serialize(f, false));
        // Closing flushes the buffered bytes, so that LoadFile sees the complete file.
        std::fclose(f);
    }
    ApplicationEntityList list;
    ASSERT_TRUE(list.LoadFile(path.c_str()));
    ASSERT_EQ(list.Count(), 3u);
    EXPECT_EQ(list.Current(), 1);
    EXPECT_EQ(list.GetAt(1)->type, kGatewayProvider);
    // Loading applies the same rule as the repair: PACS keeps the provider type and PACS2 falls
    // back to archive node.
    EXPECT_EQ(list.GetAt(2)->type, kArchiveNode);  // one provider only
    EXPECT_EQ(list.GetAt(1)->GetIPName(), std::string("10.0.0.1"));
    ASSERT_TRUE(list.SaveFile());
    XML xml;
    EXPECT_TRUE(xml.SerializeFile(path, true));
    ApplicationEntityList back;
    ASSERT_TRUE(back.LoadFile(path.c_str()));
    EXPECT_EQ(back.Count(), 3u);
    EXPECT_EQ(back.GetAt(2)->Title(), "PACS2");
}

TEST(ApplicationEntityList, PeersAreCheckedAgainstTheList) {
    ApplicationEntityList list;
    Fill(list, {Node("STORESCU", kArchiveNode, "127.0.0.1"), Node("BOUND", kArchiveNode, "10.1.1.1"),
                Node("NAMED", kArchiveNode, "localhost")});
    list.GetAt(1)->rights = kRightStore;
    list.GetAt(2)->checkAddress = true;
    list.GetAt(3)->checkAddress = true;
    // The called title has to be the local one, trailing blanks aside, and the caller has to be a
    // listed node other than the local one. A wrong address gives the same answer as an unknown
    // title.
    struct Case {
        const char* called;
        const char* calling;
        const char* address;
        PeerCheck check;
    } cases[] = {
        {"KESTRUM", "STORESCU", "127.0.0.1", PeerCheck::Accepted},
        {"KESTRUM ", "STORESCU", "10.9.9.9", PeerCheck::Accepted},
        {"OTHER", "STORESCU", "127.0.0.1", PeerCheck::CalledTitleWrong},
        {"KESTRUM", "STRANGER", "127.0.0.1", PeerCheck::CallingTitleUnknown},
        {"KESTRUM", "KESTRUM", "127.0.0.1", PeerCheck::CallingTitleUnknown},
        {"KESTRUM", "BOUND", "10.1.1.1", PeerCheck::Accepted},
        {"KESTRUM", "BOUND", "127.0.0.1", PeerCheck::CallingTitleUnknown},
        // A node given by its host name: the addresses the name has.
        {"KESTRUM", "NAMED", "127.0.0.1", PeerCheck::Accepted},
        {"KESTRUM", "NAMED", "10.1.1.1", PeerCheck::CallingTitleUnknown},
        {"KESTRUM", "NAMED", "", PeerCheck::CallingTitleUnknown},
    };
    for (const Case& c : cases) EXPECT_EQ(list.CheckPeer(c.called, c.calling, c.address).check, c.check) << c.calling;
    // An accepted peer also gets the rights set on its entry.
    EXPECT_EQ(list.CheckPeer("KESTRUM", "STORESCU", "127.0.0.1").rights, kRightStore);
}
