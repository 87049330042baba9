/*
 * Tests the saved-query list, the file-tree query and both archive groups through their public
 * calls. The list tests compare the names in order after each change, since where a saved entry
 * lands is part of the contract. The storage tests write an object, read it into a fresh one and
 * compare, in XML and through a temporary file, and also check that incomplete XML is refused.
 */
#include "ws/foundation/SettingsStream.h"
#include "ws/foundation/XML.h"
#include "ws/queries/ArchiveGroups.h"
#include "ws/queries/FTPQuery.h"
#include "ws/queries/QueryList.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace ws {
namespace {

// Reads through Items(), so looking at the names does not refresh the entries.
std::vector<std::string> Names(const QueryList<FTPQuery>& list) {
    std::vector<std::string> out;
    for (const auto& q : list.Items()) out.push_back(q.GetName());
    return out;
}

// The mask tells apart two queries of the same name, which shows whose copy survived a save.
FTPQuery Named(const std::string& name, const std::string& mask = "*") {
    FTPQuery q;
    q.SetName(name);
    q.FileName = mask;
    return q;
}

// A query that lives for the whole statement.
const FTPQuery* Tmp(const FTPQuery& q) { return &q; }

TEST(QueryList, SavingUnderAnExistingNameLeavesOneEntryAtTheEnd) {
    QueryList<FTPQuery> list;
    list.EnsureSearch();
    list.Save(nullptr, Tmp(Named("CT")));
    list.Save(nullptr, Tmp(Named("MR")));
    FTPQuery changed = Named("CT", "*.dcm");
    list.Save(nullptr, &changed);
    // The list was "? Search", CT, MR. Saving CT again drops the old entry and appends the new
    // one, so MR moves up.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"? Search", "MR", "CT"}));
    EXPECT_EQ(list.Find("CT")->FileName, "*.dcm");

    // Saved under a name: the copy takes that name; an entry of the list
    // itself may be the query (the copy is taken before removal).
    list.Save("MR", list.Find("CT"));
    // The old MR is gone and the copy of CT stands last under the name MR, while CT itself stays.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"? Search", "CT", "MR"}));
    EXPECT_EQ(list.Find("MR")->FileName, "*.dcm");
    // Here the query is the very entry being replaced, so this works only because the copy is
    // taken before the removal.
    list.Save("CT", list.Find("CT"));
    EXPECT_EQ(Names(list), (std::vector<std::string>{"? Search", "MR", "CT"}));

    // No query, no name: a further "New Query" each time; with a name,
    // a default entry replacing that name.
    list.Save(nullptr, nullptr);
    list.Save(nullptr, nullptr);
    // Without a name nothing is removed, which is why "New Query" appears twice.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"? Search", "MR", "CT", "New Query", "New Query"}));
    list.Save("MR", nullptr);
    // The mask was "*.dcm" before; "*" shows that a default entry took its place.
    EXPECT_EQ(list.Find("MR")->FileName, "*");
    EXPECT_EQ(list.Find(nullptr), nullptr);
    EXPECT_EQ(list.Get(-1), nullptr);
    // The index equal to the count is the first one past the end.
    EXPECT_EQ(list.Get(static_cast<int>(list.Count())), nullptr);
}

TEST(QueryList, BuiltInNamesStayOnRemovalByIndexExactlyAsWritten) {
    QueryList<FTPQuery> list;
    // Append does not replace or reorder, so the four names stand exactly as listed.
    for (const char* name : {"? Search", "? Last 2 days", "? search", "Mine"}) list.Append(Named(name));
    // Runs from the end so that a removal does not shift the entries still to be visited.
    for (int i = static_cast<int>(list.Count()) - 1; i >= 0; --i) list.Remove(i);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"? Search", "? Last 2 days"}));
    // Only two entries are left, so 5 is outside the list.
    EXPECT_FALSE(list.Remove(5));
    EXPECT_TRUE(IsBuiltInQueryName("? Last 2 days"));
    EXPECT_FALSE(IsBuiltInQueryName("? last 2 days"));
    list.RemoveAll("? Search");  // removal by name is not refused
    list.EnsureSearch();
    // The search entry was removed by name, so EnsureSearch adds it again, now at the end.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"? Last 2 days", "? Search"}));
}

TEST(FTPQuery, BothStoredFormsKeepEveryField) {
    FTPQuery q = Named("Knees", "*.DCM");
    q.UseDICOM = true;
    q.SearchSubfolders = true;
    // 3 is neither of the two values that filter by size; it must still come back unchanged
    // instead of being reset to 0.
    q.FSizeType = 3;
    q.FileSize = 4096;
    q.Record.SetField(rec::PatName, "Doe^J*");

    XML xml;
    ASSERT_TRUE(q.SerializeXML(xml, false));
    FTPQuery back;
    ASSERT_TRUE(back.SerializeXML(xml, true));
    testing_support::TempFolder dir("ftpq");
    // Opened for writing and reading, so the same handle can be rewound and read back.
    std::FILE* f = std::fopen((dir / "q.bin").c_str(), "w+b");
    ASSERT_TRUE(f);
    ASSERT_TRUE(q.Serialize(f, false));
    // Besides going back to the start, C requires a repositioning or flush between writing and
    // reading on one stream.
    std::rewind(f);
    FTPQuery streamed;
    ASSERT_TRUE(streamed.Serialize(f, true));
    std::fclose(f);
    // Both restored queries must pass the same checks, so neither form may drop a field.
    for (FTPQuery* r : {&back, &streamed}) {
        EXPECT_EQ(r->GetName(), "Knees");
        EXPECT_EQ(r->FileName, "*.DCM");
        EXPECT_TRUE(r->UseDICOM);
        EXPECT_TRUE(r->SearchSubfolders);
        EXPECT_EQ(r->FSizeType, 3);
        EXPECT_EQ(r->FileSize, 4096u);
        EXPECT_STREQ(r->Record.GetField(rec::PatName), "Doe^J*");
    }
    XML empty;
    EXPECT_FALSE(FTPQuery().SerializeXML(empty, true));  // no "DICOMQuery"
}

TEST(ArchiveGroups, AssignSavesQueriesByNameAndKeepsOthers) {
    CDICOMFTPGroup a, b;
    a.Name = "Clinics";
    a.SetMembers({"One", "Two"});
    a.SearchRoot = true;
    a.SaveQuery(nullptr, Tmp(Named("CT", "*.ct")));
    // Same name as in the other group but a different mask, so the last check can tell which one
    // was kept.
    b.SaveQuery(nullptr, Tmp(Named("CT", "old")));
    b.SaveQuery(nullptr, Tmp(Named("Mine")));
    b.Assign(a);
    // Assigning a group to itself must change nothing; the checks below run after it.
    b.Assign(b);
    EXPECT_EQ(b.Name, "Clinics");
    EXPECT_TRUE(b.SearchRoot);
    EXPECT_TRUE(b.HasMember("Two"));
    EXPECT_FALSE(b.HasMember("two"));
    EXPECT_EQ(b.GetMember(1), "Two");
    EXPECT_EQ(b.GetMember(2), "");
    // CT was replaced and so moved behind Mine, which the other group does not have and which
    // therefore stays.
    EXPECT_EQ(Names(b.Queries), (std::vector<std::string>{"Mine", "CT"}));
    EXPECT_EQ(b.FindQuery("CT")->FileName, "*.ct");
}

TEST(ArchiveGroups, BothGroupsRoundTripInBothFormsAndAMissingQueryListFails) {
    CDicomGroupServer dicom;
    dicom.Name = "PACS";
    // The leading space is deliberate test data: the member lists compared below must match to the
    // byte.
    dicom.SetMembers({" Kestrum (Local)", "Orthanc"});
    DICOMRecord r;
    r.SetField(rec::Filename, "Today");
    dicom.SaveQuery(nullptr, &r);
    CDICOMFTPGroup files;
    files.Name = "Trees";
    files.SearchRoot = true;
    files.SetMembers({"ftp1"});
    files.SaveQuery(nullptr, Tmp(Named("All", "*.dcm")));

    XML x1, x2;
    ASSERT_TRUE(dicom.SerializeXML(x1, false));
    ASSERT_TRUE(files.SerializeXML(x2, false));
    EXPECT_STREQ(x1.GetValue("Servers.Size"), "2");
    // The flag is stored as the text "1".
    EXPECT_STREQ(x2.GetValue("DICOMFTPGroup.SearchRoot"), "1");
    CDicomGroupServer d2;
    CDICOMFTPGroup f2;
    ASSERT_TRUE(d2.SerializeXML(x1, true));
    ASSERT_TRUE(f2.SerializeXML(x2, true));
    EXPECT_EQ(d2.Members, dicom.Members);
    // The query's name comes back as part of its record.
    EXPECT_EQ(QueryNameOf(*d2.GetQuery(0)), "Today");
    EXPECT_TRUE(f2.SearchRoot);
    EXPECT_EQ(f2.GetQuery(0)->FileName, "*.dcm");

    testing_support::TempFolder dir("groups");
    std::FILE* f = std::fopen((dir / "g.bin").c_str(), "w+b");
    ASSERT_TRUE(f);
    ASSERT_TRUE(dicom.Serialize(f, false));
    // Both groups share one file, back to back. The second loads correctly only if the first reads
    // exactly as many bytes as it wrote.
    ASSERT_TRUE(files.Serialize(f, false));
    std::rewind(f);
    CDicomGroupServer d3;
    CDICOMFTPGroup f3;
    // Must be read in the order written, as nothing in the stream is searched for.
    ASSERT_TRUE(d3.Serialize(f, true));
    ASSERT_TRUE(f3.Serialize(f, true));
    std::fclose(f);
    EXPECT_EQ(d3.Name, "PACS");
    EXPECT_EQ(d3.Members, dicom.Members);
    EXPECT_EQ(f3.Members, files.Members);
    EXPECT_TRUE(f3.SearchRoot);
    EXPECT_EQ(f3.Queries.Count(), 1u);

    XML noQueries;
    // A count of zero satisfies the member stage, so the failure comes from the absent query
    // count.
    noQueries.SetValue("Servers.Size", "0");
    EXPECT_FALSE(CDicomGroupServer().SerializeXML(noQueries, true));
    XML noCount;
    // Here the very first key is absent, so loading stops before any field is set.
    EXPECT_FALSE(CDICOMFTPGroup().SerializeXML(noCount, true));
}

}  // namespace
}  // namespace ws
