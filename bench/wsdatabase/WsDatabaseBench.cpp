// The study database on SQLite with 100 000 image rows (2 000 patients, two
// studies each, five series of five images): a study-level wildcard query by
// patient name, as the study browser and a C-FIND run it, and a series-level
// query by modality. The rows are written once into
// ./wsdatabase-bench/DCMDBase.db and kept for later runs. The same queries
// asked over DICOM by DCMTK's findscu of the workstation's listener, beside
// an echoscu association alone. The same study queries of DCMTK's dcmqrscp
// beside the listener, both serving the same 12 500 objects (250 patients,
// 500 studies: dcmqrscp holds at most 500 studies in a storage area); its
// index is made once by dcmqridx from files written with DCMTK and kept in
// ./wsdatabase-bench/qr-500-studies. And arrivals into the flat record file
// of 1 000 and 10 000 rows.

#include "TestObjects.h"

#include "dicom_peers/PeerProcess.h"
#include "platform/odbc/Connection.h"
#include "ws/entities/ApplicationEntityList.h"
#include "ws/servers/AEListeners.h"
#include "ws/odbcdb/ODBCDatabase.h"
#include "testing/TestDatabase.h"

#include <benchmark/benchmark.h>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace ws;
namespace odbc = platform::odbc;

namespace {

constexpr int kPatients = 2000, kStudies = 2, kSeries = 5, kImages = 5;
constexpr int kRowsPerInsert = 50;
const std::filesystem::path kFolder = "wsdatabase-bench";
// The set both archives serve: as many studies as dcmqrscp can hold.
constexpr int kQrPatients = 250;
const std::filesystem::path kQrFolder = kFolder / "qr-500-studies";

std::string Uid(int p, int t = -1, int s = -1, int i = -1) {
    std::string uid = "1.2.826.0.1.3680043.2.1125.9." + std::to_string(p);
    for (int part : {t, s, i})
        if (part >= 0) uid += "." + std::to_string(part);
    return uid;
}

// Inserts rows in statements of many rows each, inside one transaction.
void Fill(odbc::Connection& c, const char* table, int count,
          const std::function<std::map<std::string, odbc::Value>(int)>& row) {
    std::vector<odbc::Column> columns = c.Execute(std::string("SELECT * FROM ") + table + " WHERE 1 = 0", {}).columns;
    std::string head = std::string("INSERT INTO ") + table + " (";
    std::string marks = "(";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        head += (i ? ", " : "") + columns[i].name;
        marks += i ? ", ?" : "?";
    }
    head += ") VALUES ";
    marks += ")";
    for (int first = 0; first < count; first += kRowsPerInsert) {
        std::string sql = head;
        std::vector<odbc::Value> values;
        for (int n = first; n < std::min(count, first + kRowsPerInsert); ++n) {
            sql += (n > first ? ", " : "") + marks;
            std::map<std::string, odbc::Value> given = row(n);
            for (const auto& column : columns) {
                auto it = given.find(column.name);
                bool number = column.name == "StudyDate" || column.name == "PBirthDate";
                bool real = column.name == "StudyTime" || column.name == "PBirthTime";
                values.push_back(it != given.end() ? it->second
                                 : number      ? odbc::Value::Int32(-1)
                                 : real        ? odbc::Value::Double(-1)
                                               : odbc::Value::Text(""));
            }
        }
        c.Execute(sql, values);
    }
}

void BuildDatabase(const std::filesystem::path& folder, int patients) {
    std::filesystem::path file = folder / ODBCDatabase::kDatabaseFileName;
    if (std::filesystem::exists(file)) return;
    std::fprintf(stderr, "writing %d image rows into %s ...\n", patients * kStudies * kSeries * kImages, file.c_str());
    std::filesystem::create_directories(folder);
    {
        ODBCDatabase db;
        if (!db.Open(folder.c_str(), nullptr, nullptr)) std::abort();
    }
    odbc::Connection c;
    c.Open("Driver={SQLite3};Database=" + file.string() + ";SyncPragma=OFF;", 10);
    c.BeginTrans();
    using V = odbc::Value;
    Fill(c, "Pat", patients, [](int p) {
        return std::map<std::string, V>{{"PatID", V::Text("P" + std::to_string(p))},
                                        {"PatName", V::Text("PATIENT" + std::to_string(p) + "^TEST")}};
    });
    Fill(c, "St", patients * kStudies, [](int n) {
        int p = n / kStudies, t = n % kStudies;
        return std::map<std::string, V>{{"StInstUID", V::Text(Uid(p, t))},  {"PatID", V::Text("P" + std::to_string(p))},
                                        {"StudyDate", V::Int32(20200101 + t)}, {"StModalities", V::Text(t ? "CT" : "CR")},
                                        {"StNumImages", V::Text(std::to_string(kSeries * kImages))}};
    });
    Fill(c, "Ser", patients * kStudies * kSeries, [](int n) {
        int p = n / (kStudies * kSeries), t = n / kSeries % kStudies, s = n % kSeries;
        return std::map<std::string, V>{{"SerInstUID", V::Text(Uid(p, t, s))}, {"StInstUID", V::Text(Uid(p, t))},
                                        {"SerModality", V::Text(t ? "CT" : "CR")},
                                        {"SerNumImages", V::Text(std::to_string(kImages))}};
    });
    Fill(c, "Img", patients * kStudies * kSeries * kImages, [](int n) {
        int p = n / (kStudies * kSeries * kImages), t = n / (kSeries * kImages) % kStudies,
            s = n / kImages % kSeries, i = n % kImages;
        return std::map<std::string, V>{{"ImgSOPInstUID", V::Text(Uid(p, t, s, i))},
                                        {"SerInstUID", V::Text(Uid(p, t, s))},
                                        {"Filename", V::Text("/archive/" + Uid(p, t, s, i) + ".dcm")}};
    });
    c.CommitTrans();
}

ODBCDatabase* OpenDatabase(const std::filesystem::path& folder, int patients) {
    testing_db::UsePrivateOdbcInst();
    BuildDatabase(folder, patients);
    auto* d = new ODBCDatabase;
    if (!d->Open(folder.c_str(), nullptr, nullptr) || d->Kind() != kKindODBC) std::abort();
    return d;
}

ODBCDatabase& Database() {
    static ODBCDatabase* db = OpenDatabase(kFolder, kPatients);
    return *db;
}

// The 500-study set in the workstation's database.
ODBCDatabase& SharedSetDatabase() {
    static ODBCDatabase* db = OpenDatabase(kQrFolder / "kestrum", kQrPatients);
    return *db;
}

// The same objects as DICOM files (the attributes the rows hold) and
// dcmqrscp's index of them, made by its own dcmqridx. dcmqridx looks for
// the instance among every indexed one at each insert, so the index of
// 12 500 objects takes minutes; it is kept for later runs.
bool BuildQrArchive() {
    const std::filesystem::path db = kQrFolder / "dcmqrscp" / "db", files = kQrFolder / "files";
    if (std::filesystem::exists(db / "index.dat")) return true;
    const int count = kQrPatients * kStudies * kSeries * kImages;
    std::fprintf(stderr, "writing %d objects and dcmqrscp's index into %s ...\n", count, kQrFolder.c_str());
    std::filesystem::create_directories(files);
    std::filesystem::create_directories(db / "building");
    std::vector<std::string> batch;
    for (int n = 0; n < count; ++n) {
        const int p = n / (kStudies * kSeries * kImages), t = n / (kSeries * kImages) % kStudies,
                  s = n / kImages % kSeries, i = n % kImages;
        DcmFileFormat file;
        DcmDataset* set = file.getDataset();
        set->putAndInsertString(DCM_SOPClassUID, UID_ComputedRadiographyImageStorage);
        set->putAndInsertString(DCM_SOPInstanceUID, Uid(p, t, s, i).c_str());
        set->putAndInsertString(DCM_PatientName, ("PATIENT" + std::to_string(p) + "^TEST").c_str());
        set->putAndInsertString(DCM_PatientID, ("P" + std::to_string(p)).c_str());
        set->putAndInsertString(DCM_StudyInstanceUID, Uid(p, t).c_str());
        set->putAndInsertString(DCM_StudyDate, std::to_string(20200101 + t).c_str());
        set->putAndInsertString(DCM_SeriesInstanceUID, Uid(p, t, s).c_str());
        set->putAndInsertString(DCM_Modality, t ? "CT" : "CR");
        const std::string path = (files / (Uid(p, t, s, i) + ".dcm")).string();
        if (file.saveFile(path.c_str(), EXS_LittleEndianExplicit).bad()) return false;
        batch.push_back(path);
        if (batch.size() == 1000 || n + 1 == count) {
            std::vector<std::string> args = {"dcmqridx", (db / "building").string()};
            args.insert(args.end(), batch.begin(), batch.end());
            if (dicom_peers::RunTool(args).status != 0) return false;
            batch.clear();
        }
    }
    std::filesystem::rename(db / "building" / "index.dat", db / "index.dat");
    std::filesystem::remove(db / "building");
    return true;
}

// dcmqrscp over that index, logging nothing but errors (its verbose log
// writes megabytes per query); stopped when the program ends.
struct QrArchive {
    dicom_peers::PeerProcess process;
    int port = dicom_peers::FreeLoopbackPort();
    bool serving = false;
    QrArchive() {
        if (!dicom_peers::HaveTool("dcmqridx") || !dicom_peers::HaveTool("dcmqrscp") || !BuildQrArchive()) return;
        const std::filesystem::path folder = kQrFolder / "dcmqrscp";
        std::ofstream config(folder / "dcmqrscp.cfg");
        config << "NetworkTCPPort = " << port << "\nMaxPDUSize = 16384\nMaxAssociations = 16\n"
               << "HostTable BEGIN\nHostTable END\nVendorTable BEGIN\nVendorTable END\n"
               << "AETable BEGIN\nDCMQRSCP " << (folder / "db").string() << " R (500, 1024mb) ANY\nAETable END\n";
        config.close();
        serving = process.Start({"dcmqrscp", "-c", (folder / "dcmqrscp.cfg").string()}, folder / "dcmqrscp.log") &&
                  dicom_peers::WaitForPort(port, std::chrono::seconds(10));
    }
};

QrArchive& TheQrArchive() {
    static QrArchive archive;
    return archive;
}

void Query(benchmark::State& state, int level, int field, const char* pattern, std::size_t expected) {
    ODBCDatabase& db = Database();
    for (auto _ : state) {
        DICOMRecord query;
        query.SetField(field, pattern);
        query.SetLevelValue(level);
        Array<DICOMRecord> rows;
        db.FindRecords(query, rows, kQueryDistinct, 0);
        if (rows.Count() != expected) state.SkipWithError("wrong number of answers");
        benchmark::DoNotOptimize(rows.Count());
    }
}

// PATIENT1* names 1, 10-19, 100-199, 1000-1999: 1 111 patients, 2 222 studies.
void StudiesByNameWildcard(benchmark::State& state) { Query(state, kLevelStudy, rec::PatName, "patient1*", 2222); }
// PATIENT123*: 123, 1230-1239: 11 patients, 22 studies.
void StudiesByNarrowWildcard(benchmark::State& state) { Query(state, kLevelStudy, rec::PatName, "PATIENT123*", 22); }
// Series of one modality: half of the 20 000 series.
void SeriesByModality(benchmark::State& state) { Query(state, kLevelSeries, rec::SerModality, "CT", 10000); }

// The workstation's listener over the database: the node list holds the
// workstation and the asking node only.
struct Listener {
    int port = dicom_peers::FreeLoopbackPort();
    AEListeners listeners;
    bool listening = false;
    explicit Listener(ODBCDatabase& database) : listeners(database) {
        ApplicationEntityList& nodes = database.Archives();
        nodes.RemoveAll();
        nodes.AddOrUpdate(ApplicationEntity("KESTRUM", "127.0.0.1", 104, port, 30, "here", "", false, kArchiveNode));
        nodes.AddOrUpdate(ApplicationEntity("BENCH", "127.0.0.1", 104, port, 30, "bench", "", false, kArchiveNode));
        ListenerSettings settings;
        settings.bindAddress = "127.0.0.1";
        listeners.SetSettings(settings);
        listening = listeners.Start(0);
    }
};

Listener& TheListener() {
    static Listener* listener = new Listener(Database());
    return *listener;
}

Listener& TheSharedSetListener() {
    static Listener* listener = new Listener(SharedSetDatabase());
    return *listener;
}

// One findscu run from its start to its exit: the association, the study
// query, every answer, the release. The answers are counted from findscu's
// verbose lines, so that both archives are seen to answer alike.
void Find(benchmark::State& state, const std::string& calledAE, int port, const char* patientName) {
    if (!dicom_peers::HaveTool("findscu")) {
        state.SkipWithError("findscu missing");
        return;
    }
    std::size_t answers = 0;
    for (auto _ : state) {
        auto result = dicom_peers::RunTool({"findscu", "-v", "-S", "-aet", "BENCH", "-aec", calledAE, "-k",
                                            "QueryRetrieveLevel=STUDY", "-k", std::string("PatientName=") + patientName,
                                            "127.0.0.1", std::to_string(port)});
        if (result.status != 0) state.SkipWithError(result.output.c_str());
        answers = 0;
        for (std::size_t at = result.output.find("(Pending)"); at != std::string::npos;
             at = result.output.find("(Pending)", at + 1))
            ++answers;
    }
    state.counters["answers"] = static_cast<double>(answers);
}

void StudiesOverDicom(benchmark::State& state, const char* patientName) {
    Listener& listener = TheListener();
    if (!listener.listening) return state.SkipWithError("no listener");
    Find(state, "KESTRUM", listener.port, patientName);
}

// The 500-study set: the workstation's listener, then dcmqrscp.
void SharedSetFromListener(benchmark::State& state, const char* patientName) {
    Listener& listener = TheSharedSetListener();
    if (!listener.listening) return state.SkipWithError("no listener");
    Find(state, "KESTRUM", listener.port, patientName);
}

void SharedSetFromDcmqrscp(benchmark::State& state, const char* patientName) {
    QrArchive& archive = TheQrArchive();
    if (!archive.serving) return state.SkipWithError("dcmqridx or dcmqrscp missing, or the archive not made");
    Find(state, "DCMQRSCP", archive.port, patientName);
}

// The association alone: an echoscu run.
void EchoOverDicom(benchmark::State& state) {
    Listener& listener = TheListener();
    if (!dicom_peers::HaveTool("echoscu") || !listener.listening) {
        state.SkipWithError("echoscu missing or no listener");
        return;
    }
    for (auto _ : state) {
        auto result = dicom_peers::RunTool(
            {"echoscu", "-aet", "BENCH", "-aec", "KESTRUM", "127.0.0.1", std::to_string(listener.port)});
        if (result.status != 0) state.SkipWithError(result.output.c_str());
    }
}

// Arrivals into the flat record file that already holds `rows` rows (one
// object per patient): each is filed, synced and indexed; the rows of its
// instance are read where the index says, so the time does not grow with
// the file (it read the whole file twice per arrival before).
void FlatFileArrivals(benchmark::State& state) {
    const std::filesystem::path folder = kFolder / ("flat-" + std::to_string(state.range(0)));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    {
        std::FILE* file = std::fopen((folder / "dbaseRec.dat").c_str(), "wb");
        if (!file) std::abort();
        for (int p = 0; p < state.range(0); ++p) {
            DICOMDataObject set;
            studydb_test::MakeObject(set, studydb_test::ImageOf(p, 1, 1, 1));
            DICOMRecord row;
            row.LoadFromObject(set, (folder / ("stored" + std::to_string(p) + ".dcm")).c_str());
            row.Serialize(file, false);
        }
        std::fclose(file);
    }
    DICOMDatabase db;
    if (!db.Open(folder.c_str(), nullptr, nullptr)) std::abort();
    int n = 0;
    for (auto _ : state) {
        DICOMDataObject set;
        studydb_test::MakeObject(set, studydb_test::ImageOf(900000, 1, 1, ++n));
        if (!db.AddObject(set, nullptr, false)) state.SkipWithError("arrival refused");
    }
    state.SetItemsProcessed(state.iterations());
}

// One read of the whole record file of `rows` rows, as each arrival made
// two of before the index (run after FlatFileArrivals, which wrote it).
void FlatFileWholeRead(benchmark::State& state) {
    const std::filesystem::path file = kFolder / ("flat-" + std::to_string(state.range(0))) / "dbaseRec.dat";
    for (auto _ : state) {
        std::FILE* stream = std::fopen(file.c_str(), "rb");
        if (!stream) {
            state.SkipWithError("run FlatFileArrivals first");
            break;
        }
        DICOMRecord row;
        int n = 0;
        while (row.Serialize(stream, true)) ++n;
        std::fclose(stream);
        benchmark::DoNotOptimize(n);
    }
}

BENCHMARK(StudiesByNameWildcard)->Unit(benchmark::kMillisecond);
BENCHMARK(StudiesByNarrowWildcard)->Unit(benchmark::kMillisecond);
BENCHMARK(SeriesByModality)->Unit(benchmark::kMillisecond);
BENCHMARK(EchoOverDicom)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(StudiesOverDicom, every_patient, "*")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(StudiesOverDicom, patient1, "PATIENT1*")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(SharedSetFromListener, every_patient, "*")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(SharedSetFromDcmqrscp, every_patient, "*")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(SharedSetFromListener, patient1, "PATIENT1*")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(SharedSetFromDcmqrscp, patient1, "PATIENT1*")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FlatFileArrivals)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(FlatFileWholeRead)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
