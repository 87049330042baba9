// wsdcm serve on the database the settings name: the kind and connection
// as wsdcm db takes them (PostgreSQL included), no silent fall back to the
// flat file, and the acceptor's settings from the database settings file.

#include "ServeFixture.h"

#include "ws/studydb/DICOMDatabase.h"
#include "testing/TestDatabase.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace serve_test;

// Stored through wsdcm serve on PostgreSQL, the objects are PostgreSQL's
// rows, as wsdcm db sees them.
TEST_F(Serve, ServesAPostgreSQLDatabase) {
    testing_db::UsePrivateOdbcInst();
    testing_db::TestDatabase pg(testing_db::Engine::PostgreSQL);
    ::setenv("WSDCM_DB_CONNECTION", pg.ConnectionString().c_str(), 1);
    StartServer({"--kind", "pg"});
    auto store = At(Peer("storescu", "STORESCU"));
    store.insert(store.end(), files_.begin(), files_.end());
    auto stored = RunTool(store);
    EXPECT_EQ(stored.status, 0) << stored.output;
    auto count = RunTool({kWsdcm, "db", "count", "--kind", "pg", "--folder", (dir_ / "db").string()});
    EXPECT_EQ(count.output, std::to_string(files_.size()) + "\n");
    auto flat = RunTool({kWsdcm, "db", "count", "--kind", "file", "--folder", (dir_ / "db").string()});
    EXPECT_EQ(flat.output, "0\n");
    ::unsetenv("WSDCM_DB_CONNECTION");
}

// Without the SQLite driver (an ODBC set-up that registers none) wsdcm
// serve says so and stops instead of serving the flat file; the flat file
// is served when it is asked for.
TEST_F(Serve, AMissingDriverIsAnErrorNotAFallback) {
    const fs::path noDrivers = dir_ / "odbc";
    fs::create_directories(noDrivers);
    const std::string env = "ODBCSYSINI=" + noDrivers.string();
    const int port = dicom_peers::FreeLoopbackPort();
    auto refused = RunTool({"env", env, kWsdcm, "serve", "--aet", "WS", "--port", std::to_string(port), "--db",
                            (dir_ / "db").string()});
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_NE(refused.output.find("no connection to the sqlite database"), std::string::npos) << refused.output;

    dicom_peers::PeerProcess flat;
    ASSERT_TRUE(flat.Start({"env", env, kWsdcm, "serve", "--aet", "WS", "--port", std::to_string(port), "--db",
                            (dir_ / "db").string(), "--kind", "file", "--peer", "ECHOSCU"},
                           dir_ / "flat.log"));
    ASSERT_TRUE(dicom_peers::WaitForPort(port, std::chrono::seconds(10))) << flat.Log();
    EXPECT_EQ(RunTool({"echoscu", "-aet", "ECHOSCU", "-aec", "WS", "127.0.0.1", std::to_string(port)}).status, 0);
    flat.Stop();
    EXPECT_NE(flat.Log().find("(FileDB)"), std::string::npos) << flat.Log();
}

// The transfer-syntax level and the standard-only setting of the database
// settings file are what wsdcm serve negotiates with.
TEST_F(Serve, NegotiatesWithTheDatabaseSettings) {
    {
        ws::DICOMDatabase settings;
        ASSERT_TRUE(settings.Open((dir_ / "db").c_str(), nullptr, nullptr));
        settings.Settings().tsAcceptLevel = 26;  // deflated explicit VR little endian too
        settings.Settings().abstractSyntaxStandardOnly = true;
        ASSERT_TRUE(settings.SerializeSettings(false));
    }
    StartServer({"--peer", "WSDCM"});
    auto store = At(Peer("storescu", "STORESCU"));
    store.insert(store.end(), {"-v", "-xd", files_[0]});
    auto stored = RunTool(store);
    EXPECT_EQ(stored.status, 0) << stored.output;
    EXPECT_NE(stored.output.find("-> Deflated Explicit VR Little Endian"), std::string::npos) << stored.output;
    auto associated = RunTool({kWsdcm, "associate", "--to", "WS@127.0.0.1:" + std::to_string(port_), "--sop",
                               "1.2.840.10008.5.1.4.1.1.2", "--sop", "1.2.826.0.1.3680043.2.1125.99.1"});
    EXPECT_NE(associated.output.find("1.2.826.0.1.3680043.2.1125.99.1 refused"), std::string::npos)
        << associated.output;
    EXPECT_NE(associated.output.find("1.2.840.10008.5.1.4.1.1.2 accepted"), std::string::npos) << associated.output;
}
