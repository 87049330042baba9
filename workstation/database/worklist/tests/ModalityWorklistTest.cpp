// The workstation's own worklist: completion of posted entries, merging,
// ageing, the posted XML form and the search steps of a worklist C-FIND.

#include "ws/worklist/ModalityWorklist.h"

#include "ws/dicomdata/DICOMObject.h"
#include "ws/dicomdata/VR.h"
#include "ws/foundation/DateTime.h"
#include "ws/foundation/XML.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <cstring>
#include <string>

using namespace ws;

namespace {

std::string DicomDate(double secondsFromNow) {
    DateTime t;
    t.SetNow();
    t.AddSeconds(secondsFromNow);
    std::string text;
    t.FormatDate(text, true);
    return text;
}

// A post as the worklist server receives it: entries as items of
// "MWLRecord", keys "%04x%04x" of their tags.
std::string Post(const std::vector<std::vector<std::pair<std::string, std::string>>>& entries, bool counted = true) {
    std::string text = counted ? "<nR=\"" + std::to_string(entries.size()) + "\">\r\n" : "";
    text += "<MWLRecord>\r\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        text += "<" + std::to_string(i) + ">\r\n";
        for (const auto& [key, value] : entries[i]) text += "<" + key + "=\"" + value + "\">";
        text += "\r\n</" + std::to_string(i) + ">\r\n";
    }
    return text + "</MWLRecord>\r\n";
}

// The five values a posted entry needs.
std::vector<std::pair<std::string, std::string>> Minimal(const std::string& id, const std::string& accession = "") {
    std::vector<std::pair<std::string, std::string>> e = {
        {"00100020", id}, {"00100010", "DOE^JOHN"}, {"00080060", "CR"}, {"00400001", "STATION1"}, {"00100030", "19700101"}};
    if (!accession.empty()) e.push_back({"00080050", accession});
    return e;
}

bool Load(ModalityWorklist& list, const std::string& text) {
    XML xml;
    return xml.Parse(text.c_str()) && list.SerializeXML(xml, true);
}

std::string Text(DICOMObject& set, std::uint16_t g, std::uint16_t e) {
    char buffer[256] = {};
    set.GetString(buffer, sizeof buffer, g, e);
    std::string v(buffer);
    while (!v.empty() && v.back() == ' ') v.pop_back();
    return v;
}

void Put(DICOMObject& set, std::uint16_t g, std::uint16_t e, const std::string& value) {
    auto* element = new VR(g, e, 0u, false);
    element->SetString(value.c_str());
    set.Push(element);
}

}  // namespace

// A post with only the patient ID, name, modality, station and birth date
// is stored with a new study UID and a window of 12 hours from now; sex,
// accession number and procedure IDs stay empty (nothing is made up about
// the patient or the order).
TEST(ModalityWorklist, PostedEntryIsCompletedWithoutInventedFacts) {
    ModalityWorklist posted, list;
    ASSERT_TRUE(Load(posted, Post({Minimal("P1")})));
    ASSERT_EQ(list.Merge(posted), 1);
    MWLRecord entry;
    ASSERT_TRUE(list.Get(0, entry));
    EXPECT_STREQ(entry.GetField(rec::PatSex), "");
    EXPECT_STREQ(entry.GetField(rec::StAccessionNum), "");
    EXPECT_STREQ(entry.GetField(rec::StID), "");
    EXPECT_STREQ(entry.GetField(rec::SerInstUID), "");
    EXPECT_GT(std::strlen(entry.GetField(rec::StInstUID)), 10u);
    DateTime now;
    now.SetNow();
    const double start = entry.studyDate.GetStart().GetSeconds(), end = entry.studyDate.GetEnd().GetSeconds();
    EXPECT_NEAR(start, now.GetSeconds(), 5);
    EXPECT_NEAR(end - start, 43200, 1);
}

// Accession numbers come only from a configured source of unique numbers.
TEST(ModalityWorklist, AccessionNumbersComeFromTheConfiguredSource) {
    ModalityWorklist posted, list;
    int next = 41;
    list.SetAccessionSource([&next] { return "HOSP" + std::to_string(next++); });
    ASSERT_TRUE(Load(posted, Post({Minimal("P1"), Minimal("P2", "GIVEN7")})));
    ASSERT_EQ(list.Merge(posted), 2);
    MWLRecord first, second;
    list.Get(0, first);
    list.Get(1, second);
    EXPECT_STREQ(first.GetField(rec::StAccessionNum), "HOSP41");
    EXPECT_STREQ(second.GetField(rec::StAccessionNum), "GIVEN7");
}

// An entry with the patient ID and accession number of one in the list
// (in other letter case) replaces it: the count does not change.
TEST(ModalityWorklist, SameKeysInOtherCaseReplace) {
    ModalityWorklist list, first, again;
    ASSERT_TRUE(Load(first, Post({Minimal("pat7", "acc1"), Minimal("P8", "A2")})));
    ASSERT_EQ(list.Merge(first), 2);
    auto changed = Minimal("PAT7", "ACC1");
    changed.push_back({"00321060", "Knee"});
    ASSERT_TRUE(Load(again, Post({changed})));
    EXPECT_EQ(list.Merge(again), 0);
    ASSERT_EQ(list.Count(), 2u);
    MWLRecord entry;
    list.Get(1, entry);
    EXPECT_STREQ(entry.GetField(rec::PatID), "PAT7");
    EXPECT_STREQ(entry.GetField(rec::SerDescr), "Knee");
}

// Incomplete and old posts are not taken; an entry scheduled three days ago
// is purged when the next search starts.
TEST(ModalityWorklist, OldEntriesArePurgedAtTheNextSearch) {
    ModalityWorklist list, posted;
    auto incomplete = Minimal("P0");
    incomplete.erase(incomplete.begin() + 3);  // no station
    auto old = Minimal("P9");
    old.push_back({"00400002", DicomDate(-3 * 86400.0)});
    ASSERT_TRUE(Load(posted, Post({incomplete, Minimal("P1")})));
    EXPECT_EQ(list.Merge(posted), 1);
    XML typed;
    for (const auto& [key, value] : old) typed.SetValue(key.c_str(), value);
    MWLRecord entry;
    ASSERT_TRUE(entry.SerializeXML(typed, true));
    list.Add(entry);  // typed in by hand, three days ago
    ASSERT_EQ(list.Count(), 2u);
    DICOMDataObject identifier;
    Put(identifier, 0x0010, 0x0020, "");
    MWLRecord* search = list.StartSearch(identifier);
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(list.Count(), 1u);
    list.DeleteSearch(search);
}

// The posted form: without "nR" the list ends at its first gap; with it,
// missing items are skipped, and a count far beyond the items costs
// nothing.
TEST(ModalityWorklist, PostedCountsAndGaps) {
    auto withGap = [](bool counted, const std::string& count) {
        std::string text = Post({Minimal("P0"), Minimal("P1"), Minimal("P2")}, counted);
        const std::size_t item = text.find("<1>"), end = text.find("</1>") + 6;
        text.erase(item, end - item);
        if (counted) text.replace(text.find("\"3\""), 3, "\"" + count + "\"");
        return text;
    };
    struct Case {
        bool counted;
        const char* count;
        std::size_t loaded;
    } cases[] = {{false, "", 1}, {true, "3", 2}, {true, "2147483647", 2}, {true, "1", 1}};
    for (const Case& c : cases) {
        ModalityWorklist list;
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(Load(list, withGap(c.counted, c.count)));
        EXPECT_EQ(list.Count(), c.loaded) << c.count;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    }
}

// A search walks on after the entry it answered last, whatever changed in
// the list between two steps.
TEST(ModalityWorklist, ASearchNeitherSkipsNorRepeatsWhileTheListChanges) {
    ModalityWorklist list, posted;
    ASSERT_TRUE(Load(posted, Post({Minimal("P1"), Minimal("P2"), Minimal("P3")})));
    ASSERT_EQ(list.Merge(posted), 3);
    DICOMDataObject identifier;
    Put(identifier, 0x0010, 0x0020, "");
    MWLRecord* search = list.StartSearch(identifier);
    DICOMDataObject response;
    ASSERT_EQ(list.NextMatch(search, response), 2);
    EXPECT_EQ(Text(response, 0x0010, 0x0020), "P1");
    list.Remove(0);  // the entry just answered goes
    ASSERT_EQ(list.NextMatch(search, response), 2);
    EXPECT_EQ(Text(response, 0x0010, 0x0020), "P2");
    ASSERT_EQ(list.NextMatch(search, response), 2);
    EXPECT_EQ(Text(response, 0x0010, 0x0020), "P3");
    EXPECT_EQ(list.NextMatch(search, response), 0);
    list.DeleteSearch(search);
}

// The file keeps the entries for their owner only.
TEST(ModalityWorklist, FileRoundTripIsPrivate) {
    testing_support::TempFolder temp("mwlfile");
    ModalityWorklist list, posted, loaded;
    auto full = Minimal("P1", "A1");
    full.push_back({"00321060", "Chest & ribs <2 views>"});
    ASSERT_TRUE(Load(posted, Post({full})));
    list.Merge(posted);
    ASSERT_TRUE(list.SerializeFile(false, temp / "mwl.dat"));
    struct stat info {};
    ASSERT_EQ(::stat((temp / "mwl.dat").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_TRUE(loaded.SerializeFile(true, temp / "mwl.dat"));
    MWLRecord a, b;
    list.Get(0, a);
    loaded.Get(0, b);
    EXPECT_EQ(a.Compare(b, true), 0);
    EXPECT_STREQ(b.GetField(rec::SerDescr), "Chest & ribs <2 views>");
}


// Posts, purges and searches from several threads at once (the worklist
// server's connections, the acceptor's associations): every search sees
// whole entries, each once.
TEST(ModalityWorklist, PostsAndSearchesAtOnce) {
    ModalityWorklist list;
    std::atomic<bool> done{false};
    std::thread poster([&] {
        for (int round = 0; round < 200; ++round) {
            ModalityWorklist posted;
            Load(posted, Post({Minimal("P" + std::to_string(round % 7), "A" + std::to_string(round % 5))}));
            list.Merge(posted);
            list.Purge(ModalityWorklist::kKeptDays);
        }
        done = true;
    });
    int searches = 0;
    while (!done || searches < 50) {
        DICOMDataObject identifier;
        Put(identifier, 0x0010, 0x0020, "P*");
        Put(identifier, 0x0008, 0x0050, "");
        MWLRecord* search = list.StartSearch(identifier);
        std::set<std::string> seen;
        DICOMDataObject response;
        while (search && list.NextMatch(search, response) == 2) {
            const std::string key = Text(response, 0x0010, 0x0020) + "/" + Text(response, 0x0008, 0x0050);
            EXPECT_TRUE(seen.insert(key).second) << key;
            EXPECT_EQ(Text(response, 0x0010, 0x0010), "DOE^JOHN");
        }
        list.DeleteSearch(search);
        ++searches;
    }
    poster.join();
    EXPECT_EQ(list.Count(), 35u);  // seven patients, five accession numbers
}
