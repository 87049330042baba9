// The study browser's list of the local database: 10 000 studies (one
// series of one image each, rows only) asked at study level and filled into
// the record list, as the browser shows them at start-up (goal: under
// 200 ms). Beside it, in the same run, DCMTK's findscu asking wsdcm serve,
// on the same database folder, the same study-level query over loopback.
//
//   build/bin/wsbrowser_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

#include "dicom_peers/PeerProcess.h"
#include "screenshots/Screenshot.h"
#include "testing/TempFolder.h"
#include "ws/browser/WorkList.h"
#include "ws/entities/ApplicationEntityList.h"
#include "ws/qrtasks/DQR.h"
#include "ws/studydb/DICOMDatabase.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace ws;
namespace fs = std::filesystem;

namespace {

// One shared fixture fills a database and opens the work list on it; the benchmarks then time the
// query and the list filling together, each half alone, and the same question asked over the
// network. The query engine keeps its results and FillList reads them from there, so FindFromTop
// has to run before the list is filled. The in-process benchmarks compare their count with this
// constant, so a short or empty answer is reported as an error instead of passing for a fast one.
constexpr int kStudies = 10000;

struct Fixture {
    testing_support::TempFolder folder{"wsbrowser-bench"};
    DICOMDatabase db;
    SourceLists sources;
    std::unique_ptr<browser::WorkList> list;

    Fixture() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ::setenv("NORVIK_SECRET_KEY_FILE", (folder / "secret.key").c_str(), 1);
        // Must follow the environment settings above, since Qt picks its platform plugin when the
        // application object is created. The platform is set without overwriting, so a caller's
        // own choice wins; the key file is always redirected into the temporary folder.
        screenshots::EnsureApplication();
        if (!db.Open((folder / "db").c_str(), nullptr, nullptr)) std::abort();
        ApplicationEntityList& nodes = db.Archives();
        nodes.RemoveAll();
        nodes.AddOrUpdate(ApplicationEntity("WS", "127.0.0.1", 11112, 11112, 10, "WS", "", false, kArchiveNode));
        // Studies s and s + 1 share a patient when s is even, giving 5000 patients. For s = 7:
        // patient P3, a study UID ending in .77.7, its series .77.7.1 and its image .77.7.1.1,
        // dated with 2022, 7, 7. Distinct UIDs keep each record a study of its own.
        for (int s = 0; s < kStudies; ++s) {
            const std::string uid = "1.2.826.0.1.3680043.2.1125.77." + std::to_string(s);
            DICOMRecord r;
            r.SetField(rec::PatID, "P" + std::to_string(s / 2));
            r.SetField(rec::PatName, "PATIENT" + std::to_string(s / 2) + "^TEST");
            r.SetField(rec::StInstUID, uid);
            r.SetField(rec::StModalities, "CR");
            r.SetField(rec::SerInstUID, uid + ".1");
            r.SetField(rec::SerModality, "CR");
            r.SetField(rec::ImgSOPInstUID, uid + ".1.1");
            r.SetField(rec::Filename, "/archive/" + uid + ".dcm");
            r.studyDate.SetDate(2020 + s % 5, s % 12, s % 28);
            // Entered at image level, with the patient, study and series fields carried in the
            // same record.
            r.SetLevelValue(kLevelImage);
            if (!db.AddRecord(r, true)) std::abort();
        }
        // Built after the rows are in. The list receives pointers to the database and the sources,
        // which are therefore declared before it and must outlive it.
        list = std::make_unique<browser::WorkList>(&db, &sources, folder / "wlist.dat");
        if (!list->OnInitDialog()) std::abort();
    }
};

Fixture& Shared() {
    // Allocated once and not deleted, so the database, the list and the folder stay in place for
    // every benchmark.
    static Fixture* fixture = new Fixture;
    return *fixture;
}

void BrowserListsLocalStudies(benchmark::State& state) {
    Fixture& f = Shared();
    DQR& local = *f.list->DQRList[0];
    for (auto _ : state) {
        // Only the level is set and no matching field, so every study answers.
        DICOMRecord query;
        query.SetLevelValue(kLevelStudy);
        local.FindFromTop(query);
        f.list->FillList(0, true, true, 4, true);
        if (f.list->Model()->rowCount() != kStudies) state.SkipWithError("wrong number of rows");
    }
    state.counters["rows"] = f.list->Model()->rowCount();
}

// The two halves: the local database's study-level query alone, and the
// list filled from the results the query engine holds.
void LocalStudyQueryAlone(benchmark::State& state) {
    Fixture& f = Shared();
    DQR& local = *f.list->DQRList[0];
    for (auto _ : state) {
        DICOMRecord query;
        query.SetLevelValue(kLevelStudy);
        local.FindFromTop(query);
        if (local.ResultCount() != kStudies) state.SkipWithError("wrong number of results");
    }
}

void ListFilledFromHeldResults(benchmark::State& state) {
    Fixture& f = Shared();
    DQR& local = *f.list->DQRList[0];
    DICOMRecord query;
    query.SetLevelValue(kLevelStudy);
    // Queried once, outside the timing. Each pass refills from the same held results, and the row
    // check would also catch a fill that appended to the old rows instead of replacing them.
    local.FindFromTop(query);
    for (auto _ : state) {
        f.list->FillList(0, true, true, 4, true);
        if (f.list->Model()->rowCount() != kStudies) state.SkipWithError("wrong number of rows");
    }
}

void FindscuFromWsdcmServe(benchmark::State& state) {
    Fixture& f = Shared();
    const int port = dicom_peers::FreeLoopbackPort();
    dicom_peers::PeerProcess serve;
    // The titles have to agree with the findscu call below: it calls itself FINDSCU, the peer
    // named here, and addresses WS. The port is awaited only if the process started, and before
    // the loop, so server start-up is not timed.
    if (!serve.Start({WSDCM_PROGRAM, "serve", "--aet", "WS", "--port", std::to_string(port), "--db",
                      (f.folder / "db").string(), "--kind", "file", "--peer", "FINDSCU"},
                     f.folder / "serve.log") ||
        !dicom_peers::WaitForPort(port, std::chrono::seconds(20))) {
        state.SkipWithError("wsdcm serve did not start");
        return;
    }
    for (auto _ : state) {
        // Each pass includes starting findscu and opening its association. The keys without a
        // value ask for patient name, patient ID, study UID and study date to be returned; -v
        // makes the tool print the responses counted below.
        auto result = dicom_peers::RunTool({"findscu", "-v", "-S", "-aet", "FINDSCU", "-aec", "WS", "-k", "0008,0052=STUDY",
                                            "-k", "0010,0010", "-k", "0010,0020", "-k", "0020,000D", "-k", "0008,0020",
                                            "127.0.0.1", std::to_string(port)});
        if (result.status != 0) state.SkipWithError("findscu failed");
        std::size_t answers = 0;
        for (auto at = result.output.find("Find Response:"); at != std::string::npos;
             at = result.output.find("Find Response:", at + 1))
            ++answers;
        // The last response is the final status, without an identifier. The
        // workstation's C-FIND provider sends at most 3 000 matches.
        state.counters["answers"] = static_cast<double>(answers > 0 ? answers - 1 : 0);
    }
}

}  // namespace

BENCHMARK(BrowserListsLocalStudies)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(LocalStudyQueryAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(ListFilledFromHeldResults)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
// Wall time is essential here: the work is done in the server and findscu processes, not in this
// one.
BENCHMARK(FindscuFromWsdcmServe)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_MAIN();
