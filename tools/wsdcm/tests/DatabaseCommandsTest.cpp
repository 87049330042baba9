// wsdcm's database commands on the three kinds of the study database.

#include "dicom_peers/PeerProcess.h"
#include "testing/BuildPaths.h"
#include "testing/TempFolder.h"
#include "testing/TestDatabase.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

using dicom_peers::RunTool;

namespace {

const std::string kWsdcm = testing_support::Program("wsdcm");

// A small corpus made with dump2dcm: two patients, CT and CR series.
void MakeCorpus(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder / "sub");
    struct Object {
        const char* patient;
        const char* study;
        const char* series;
        const char* instance;
        const char* modality;
    } objects[] = {
        {"P1", "1.2.3.1", "1.2.3.1.1", "1.2.3.1.1.1", "CT"}, {"P1", "1.2.3.1", "1.2.3.1.1", "1.2.3.1.1.2", "CT"},
        {"P1", "1.2.3.1", "1.2.3.1.2", "1.2.3.1.2.1", "CR"}, {"P2", "1.2.3.2", "1.2.3.2.1", "1.2.3.2.1.1", "CT"},
        {"P2", "1.2.3.3", "1.2.3.3.1", "1.2.3.3.1.1", "CR"},
    };
    int n = 0;
    for (const Object& o : objects) {
        // The same dump file is written anew for each object and removed after conversion, so that
        // only the DICOM files are left in the folder to be imported.
        std::filesystem::path dump = folder / "object.dump";
        std::ofstream(dump) << "(0008,0016) UI [1.2.840.10008.5.1.4.1.1.1]\n(0008,0018) UI [" << o.instance
                            << "]\n(0008,0020) DA [20240102]\n(0008,0060) CS [" << o.modality
                            << "]\n(0010,0010) PN [NAME^" << o.patient << "]\n(0010,0020) LO [" << o.patient
                            << "]\n(0020,000d) UI [" << o.study << "]\n(0020,000e) UI [" << o.series << "]\n";
        // Files with an odd number go into the subfolder: f1 and f3 there, f0, f2 and f4 at the
        // top. The import reaches five only if it also descends into subfolders.
        std::filesystem::path file = folder / (n % 2 ? "sub" : "") / ("f" + std::to_string(n) + ".dcm");
        ++n;
        // A failed ASSERT leaves only this function; the calling test carries on and then fails on
        // its counts.
        ASSERT_EQ(RunTool({"dump2dcm", dump.string(), file.string()}).status, 0);
        std::filesystem::remove(dump);
    }
}

// Runs one database action and returns its output. A non-zero status is recorded as a failure, but
// the output still goes back to be compared.
std::string Db(const std::string& action, const std::string& kind, const std::string& folder,
               std::vector<std::string> more = {}) {
    std::vector<std::string> args = {kWsdcm, "db", action, "--folder", folder, "--kind", kind};
    args.insert(args.end(), more.begin(), more.end());
    auto result = RunTool(args);
    EXPECT_EQ(result.status, 0) << action << " " << kind << ": " << result.output;
    return result.output;
}

}  // namespace

// The same corpus imported into each kind gives the same answers; a rebuild
// keeps every object.
TEST(DatabaseCommands, EveryKindGivesTheSameAnswers) {
    if (!dicom_peers::HaveTool("dump2dcm")) GTEST_SKIP() << "dump2dcm missing";
    testing_db::UsePrivateOdbcInst();
    testing_support::TempFolder temp("wsdcmdb");
    MakeCorpus(temp / "corpus");
    // Created outside the loop so that it exists for the whole test. Its connection string is
    // passed to the wsdcm processes through the environment and taken out again at the end.
    testing_db::TestDatabase pg(testing_db::Engine::PostgreSQL);
    ::setenv("WSDCM_DB_CONNECTION", pg.ConnectionString().c_str(), 1);
    std::string expected;
    for (std::string kind : {"file", "sqlite", "pg"}) {
        std::string folder = (temp / ("db-" + kind)).string();
        EXPECT_EQ(Db("import", kind, folder, {(temp / "corpus").string()}), "5 imported\n");
        std::string series = Db("find", kind, folder, {"--level", "SERIES", "Modality=CT"});
        // The first kind sets the reference and the others are compared with it; the text itself
        // is checked once, after the loop.
        if (expected.empty()) expected = series;
        EXPECT_EQ(series, expected) << kind;
        EXPECT_EQ(Db("rebuild", kind, folder), "5 records\n");
        EXPECT_EQ(Db("count", kind, folder), "5\n");
        // The name is given in lower case although it was stored as NAME^P2, so matching must
        // ignore case. Only a non-empty answer is asked for.
        EXPECT_EQ(Db("find", kind, folder, {"--level", "STUDY", "PatientName=name^p2"}).size() > 0, true);
    }
    // The search keeps CT series only, yet the study columns describe the whole study: P1 shows
    // "CT,CR" and 3 images, while its series ends with its own 2. The empty fields are values the
    // corpus does not set.
    EXPECT_EQ(expected,
              "P1\tNAME^P1\t1.2.3.1\t\tCT,CR\t3\t20240102\t1.2.3.1.1\tCT\t\t2\n"
              "P2\tNAME^P2\t1.2.3.2\t\tCT\t1\t20240102\t1.2.3.2.1\tCT\t\t1\n");
    ::unsetenv("WSDCM_DB_CONNECTION");
}
