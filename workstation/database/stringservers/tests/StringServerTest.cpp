// Text-interface servers without a network: their forms, the response
// line, and the database's list of them with its refusals and its file.

#include "ws/stringservers/StringServers.h"

#include "ArchiveFixture.h"
#include "ws/foundation/XML.h"
#include "ws/studydb/DICOMDatabase.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <regex>

using namespace ws;
using namespace archive_test;

namespace {

ServerServices On(DICOMDatabase& db) {
    ServerServices services;
    services.database = &db;
    return services;
}

StringServer Server(std::uint8_t kind, int port, const std::string& name = "S") {
    StringServer s;
    s.kind = kind;
    s.port = port;
    s.name = name;
    return s;
}

}  // namespace

// A server saved while running loads running (the shell starts it again);
// a server asked to stop loads stopped. Both forms keep what it is.
TEST(StringServer, FormsKeepTheServerAndItsRunningState) {
    for (int status : {kServerRunning, kServerStopAsked}) {
        StringServer saved = Server(kWorklistServer, 8123, "Worklist in");
        saved.archive.SetTitle("PACS");
        saved.watchFolder = "/srv/drop";
        saved.subfolders = 1;
        saved.allowedPeers = "127.0.0.1 10.0.0.7";
        saved.status = status;
        XML xml;
        ASSERT_TRUE(saved.SerializeXML(xml, false));
        XML text;
        ASSERT_TRUE(text.Parse(xml.Serialise()->c_str()));
        StringServer loaded;
        ASSERT_TRUE(loaded.SerializeXML(text, true));
        EXPECT_EQ(loaded.status.load(), status == kServerRunning ? kServerRunning : kServerStopped);
        EXPECT_EQ(loaded.kind, kWorklistServer);
        EXPECT_EQ(loaded.port, 8123);
        EXPECT_EQ(loaded.name, "Worklist in");
        EXPECT_EQ(loaded.archive.Title(), "PACS");
        EXPECT_EQ(loaded.subfolders, 1);
        EXPECT_TRUE(loaded.IsAllowedPeer("10.0.0.7"));
        EXPECT_FALSE(loaded.IsAllowedPeer("10.0.0.8"));

        std::FILE* stream = std::tmpfile();
        ASSERT_TRUE(saved.Serialize(stream, false));
        std::rewind(stream);
        StringServer binary;
        ASSERT_TRUE(binary.Serialize(stream, true));
        std::fclose(stream);
        EXPECT_EQ(binary.status.load(), loaded.status.load());
        EXPECT_EQ(binary.watchFolder, "/srv/drop");
        EXPECT_EQ(binary.bindAddress, "127.0.0.1");  // the legacy form has none: loopback
    }
    XML empty;
    empty.SetValue("StrSrv.Name", "");
    StringServer nameless;
    EXPECT_FALSE(nameless.SerializeXML(empty, true));
}

// The response line: type, status, report, records and the time, ended by
// a newline; a report too long for the line is cut, never the line's end.
TEST(StringServer, ResponseLine) {
    StringServer url = Server(kURLServer, 80);
    const std::regex failed(
        "<responseType=FIND> <status=F> <report=Unknown archive index> <records=Error> <timestamp=[^>]+>\n");
    EXPECT_TRUE(std::regex_match(url.ResponseLine(-1, "Unknown archive index"), failed))
        << url.ResponseLine(-1, "Unknown archive index");
    StringServer mwl = Server(kWorklistServer, 80);
    EXPECT_EQ(mwl.ResponseLine(3, nullptr).rfind("<responseType=MWL> <status=S>  <records=3> <timestamp=", 0), 0u);
    const std::string cut = url.ResponseLine(-1, std::string(5000, 'x').c_str());
    EXPECT_EQ(cut.size(), 1023u);
    EXPECT_EQ(cut.back(), '\n');
    EXPECT_NE(cut.find("<records=Error> <timestamp="), std::string::npos);
    EXPECT_EQ(StringServer::GetKindName(kFolderWatch), "Folder Watch");
    EXPECT_EQ(StringServer::GetKindName(9), "Unknown");
}

// The list refuses a URL server on a port in use (a node's or another
// server's) and a second watch of one folder; it is kept in "sslist.dat",
// readable by its owner only.
TEST(StringServers, ListRefusalsAndFile) {
    testing_support::TempFolder temp("sslist");
    DICOMDatabase db;
    ASSERT_TRUE(db.Open((temp / "db").c_str(), nullptr, nullptr));
    SetNodes(db, {Node("PACS", 2104)}, 2105);
    {
        StringServers list(On(db));
        StringServer watch = Server(kFolderWatch, 0);
        watch.watchFolder = "/srv/drop";
        struct Case {
            const char* what;
            StringServer server;
            bool added;
        } cases[] = {
            {"URL server on a free port", Server(kURLServer, 8080), true},
            {"URL server on a node's port", Server(kURLServer, 2104), false},
            {"URL server on the workstation's port", Server(kURLServer, 2105), false},
            {"URL server on another server's port", Server(kURLServer, 8080), false},
            {"worklist server beside it", Server(kWorklistServer, 8081), true},
            {"folder watch", watch, true},
            {"second watch of the folder", watch, false},
        };
        for (const Case& c : cases) EXPECT_EQ(list.AddStringServer(c.server), c.added) << c.what;
        EXPECT_EQ(list.FindPortOwner(2104), 1);
        EXPECT_EQ(list.FindPortOwner(8081), 2);
        EXPECT_EQ(list.FindPortOwner(9999), 0);
        EXPECT_EQ(list.FindPortOwner(-1), 0);
        EXPECT_TRUE(list.IsWatchedFolder("/srv/drop"));
        ASSERT_TRUE(list.SerializeStringServers(false));
        EXPECT_TRUE(list.StopStringServers(1, true));
        EXPECT_EQ(list.Count(), 2u);
    }
    struct stat info {};
    ASSERT_EQ(::stat((temp / "db" / "sslist.dat").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    StringServers loaded(On(db));
    ASSERT_TRUE(loaded.SerializeStringServers(true));
    ASSERT_EQ(loaded.Count(), 3u);
    StringServer third;
    ASSERT_TRUE(loaded.Get(2, third));
    EXPECT_EQ(third.kind, kFolderWatch);
    EXPECT_EQ(third.watchFolder, "/srv/drop");
}

// A server loaded as running (saved so, to start again with the shell) but
// not started has no thread to wait for: stopping it, or dropping the list,
// is immediate.
TEST(StringServers, StoppingAServerThatNeverStartedWaitsForNothing) {
    testing_support::TempFolder temp("sslist");
    DICOMDatabase db;
    ASSERT_TRUE(db.Open((temp / "db").c_str(), nullptr, nullptr));
    StringServer running = Server(kOrderListServer, 8005);
    running.status = kServerRunning;
    const auto started = std::chrono::steady_clock::now();
    {
        StringServers list(On(db));
        ASSERT_TRUE(list.AddStringServer(running));
        EXPECT_TRUE(list.IsRunning(0));
        EXPECT_TRUE(list.StopStringServers(0, false));
        EXPECT_FALSE(list.IsRunning(0));
        ASSERT_TRUE(list.AddStringServer(running));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}
