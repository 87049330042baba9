#include "DimseCommands.h"

#include "DatabaseCommands.h"
#include "DumpWriter.h"
#include "NodeOptions.h"
#include "QueryKeys.h"
#include "dbservices/DatabaseServices.h"
#include "dicomdata/DICOMCoder.h"
#include "dicomdata/DICOMObject.h"
#include "dicomnet/DicomServer.h"
#include "dicomnet/NegotiationSettings.h"
#include "dicomnet/SCUser.h"
#include "entities/ApplicationEntityList.h"
#include "odbcdb/ODBCDatabase.h"
#include "records/DataSetFiling.h"
#include "records/DICOMRecord.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace ws;

namespace wsdcm {
namespace {

constexpr const char* kDefaultTitle = "WSDCM";

// The options every requestor command takes, and the identifier ones.
struct RequestOptions {
    RemoteNode node;
    bool haveNode = false;
    std::string logPath, destination, outFolder;
    int level = 0;
    int root = kStudyRoot;
    std::vector<std::string> keys, files;
};

// 0 parsed, 2 usage.
int ParseRequest(int argc, char** argv, RequestOptions& o) {
    o.node.callingTitle = kDefaultTitle;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        bool option = a.rfind("--", 0) == 0;
        if (!option) {
            (a.find('=') != std::string::npos ? o.keys : o.files).push_back(a);
            continue;
        }
        if (i + 1 >= argc) return 2;
        std::string v = argv[++i];
        if (a == "--to") o.haveNode = ParseNode(v, o.node);
        else if (a == "--aet") o.node.callingTitle = v;
        else if (a == "--log") o.logPath = v;
        else if (a == "--dest") o.destination = v;
        else if (a == "--out") o.outFolder = v;
        else if (a == "--level") o.level = ParseLevel(v);
        else if (a == "--root") o.root = v == "patient" ? kPatientRoot : v == "patient-study" ? kPatientStudyOnly : kStudyRoot;
        else return 2;
    }
    return o.haveNode ? 0 : 2;
}

// The C-FIND identifier (with return keys) or the retrieve identifier.
bool BuildIdentifier(const RequestOptions& o, DICOMDataObject& identifier, bool returnKeys) {
    DICOMRecord record;
    record.SetLevelValue(o.level);
    for (const std::string& key : o.keys)
        if (!SetQueryKey(record, key)) return false;
    if (!record.BuildQuery(identifier, returnKeys, o.root)) {
        std::fprintf(stderr, "wsdcm: no identifier: a key above the query level is not known\n");
        return false;
    }
    return true;
}

const char* ClassName(StatusClass c) {
    switch (c) {
        case StatusClass::Success: return "success";
        case StatusClass::Warning: return "warning";
        case StatusClass::Pending: return "pending";
        case StatusClass::Cancelled: return "cancelled";
        default: return "failure";
    }
}

// Prints the outcome; the exit code (0 only for success).
int Report(const char* operation, const DimseResult& r, bool counts) {
    if (!r.exchanged) {
        std::printf("%s: no final response (association failed or aborted)\n", operation);
        return 1;
    }
    std::printf("%s: status 0x%04X (%s)", operation, r.status, ClassName(r.Class()));
    if (counts)
        std::printf(", %u completed, %u failed, %u warnings, %u remaining", r.completed, r.failed, r.warnings,
                    r.remaining);
    std::printf("\n");
    return r.Class() == StatusClass::Success ? 0 : 1;
}

int Echo(int argc, char** argv) {
    RequestOptions o;
    if (ParseRequest(argc, argv, o) || !o.files.empty()) return 2;
    RunLog log;
    log.Open(o.logPath);
    return Report("C-ECHO", SCUser(0).EchoNode(o.node), false);
}

void CollectFiles(const std::string& path, std::vector<std::string>& files) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path, ec))
            if (entry.is_regular_file() && LooksLikeDICOMFile(entry.path().c_str())) files.push_back(entry.path());
    } else {
        files.push_back(path);
    }
}

// One association for every file: each file's SOP class is proposed, with
// its own transfer syntax when its frames are compressed.
int Store(int argc, char** argv) {
    RequestOptions o;
    if (ParseRequest(argc, argv, o) || o.files.empty()) return 2;
    RunLog log;
    log.Open(o.logPath);
    std::vector<std::string> files;
    for (const std::string& f : o.files) CollectFiles(f, files);
    PDU_Service association(0);
    for (const std::string& file : files) {
        DICOMDataObject set;
        char sopClass[65] = {};
        if (!set.LoadFile(file.c_str(), true) || !set.GetSOPClassUID(sopClass, false)) continue;
        association.AddAbstractSyntax(sopClass);
        if (set.TransferSyntaxUID()[0]) association.AddProposedTransferSyntax(sopClass, set.TransferSyntaxUID());
    }
    if (!association.ConnectNode(o.node)) {
        std::fprintf(stderr, "wsdcm: no association with %s@%s:%d\n", o.node.title.c_str(), o.node.host.c_str(),
                     o.node.port);
        return 1;
    }
    SCUser user(0);
    int stored = 0, failed = 0;
    for (const std::string& file : files) {
        DICOMDataObject set;
        DimseResult r;
        if (set.LoadFile(file.c_str(), false)) r = user.Store(association, set);
        if (r.Succeeded()) {
            ++stored;
        } else {
            ++failed;
            std::printf("C-STORE %s: %s 0x%04X\n", file.c_str(), r.exchanged ? "status" : "not sent", r.status);
        }
        if (!association.IsConnected()) break;
    }
    association.Release();
    std::printf("C-STORE: %d of %zu stored\n", stored, files.size());
    return stored == static_cast<int>(files.size()) ? 0 : 1;
}

int Find(int argc, char** argv) {
    RequestOptions o;
    if (ParseRequest(argc, argv, o) || !o.level) return 2;
    DICOMDataObject identifier;
    if (!BuildIdentifier(o, identifier, true)) return 1;
    RunLog log;
    log.Open(o.logPath);
    std::vector<std::unique_ptr<DICOMDataObject>> results;
    DimseResult r = SCUser(0).FindNode(o.node, identifier, o.root, results);
    for (std::size_t i = 0; i < results.size(); ++i) {
        std::printf("# match %zu\n", i + 1);
        DumpWriter(stdout, false).Print(*results[i]);
    }
    return Report("C-FIND", r, false);
}

int Move(int argc, char** argv) {
    RequestOptions o;
    if (ParseRequest(argc, argv, o) || !o.level || o.destination.empty()) return 2;
    DICOMDataObject identifier;
    if (!BuildIdentifier(o, identifier, false)) return 1;
    RunLog log;
    log.Open(o.logPath);
    return Report("C-MOVE", SCUser(0).MoveNode(o.node, identifier, o.destination.c_str(), o.root), true);
}

// Objects a C-GET brings back, filed in a folder by their SOP instance UID.
class FolderStore : public IStoreRequestHandler {
public:
    explicit FolderStore(std::filesystem::path folder) : folder_(std::move(folder)) {}
    std::uint16_t Handle(DICOMDataObject& dataSet, const PeerInfo&) override {
        char uid[65] = {};
        if (!dataSet.GetSOPInstanceUID(uid) || !IsValidUID(uid)) return status::kCannotProcess;
        std::filesystem::path file = folder_ / (std::string(uid) + ".dcm");
        if (!IsInsideFolder(file.c_str(), folder_.c_str())) return status::kCannotProcess;
        return dataSet.SaveFile(file.c_str(), false) ? status::kSuccess : status::kOutOfResources;
    }

private:
    static bool IsValidUID(const char* uid) {
        std::size_t n = std::strlen(uid);
        if (n == 0 || n > 64) return false;
        for (std::size_t i = 0; i < n; ++i)
            if (!(uid[i] == '.' || (uid[i] >= '0' && uid[i] <= '9'))) return false;
        return true;
    }
    std::filesystem::path folder_;
};

int Get(int argc, char** argv) {
    RequestOptions o;
    if (ParseRequest(argc, argv, o) || !o.level || o.outFolder.empty()) return 2;
    DICOMDataObject identifier;
    if (!BuildIdentifier(o, identifier, false)) return 1;
    std::error_code ec;
    std::filesystem::create_directories(o.outFolder, ec);
    RunLog log;
    log.Open(o.logPath);
    FolderStore store(std::filesystem::absolute(o.outFolder));
    return Report("C-GET", SCUser(0).GetNode(o.node, identifier, o.root, &store), true);
}

// "AET[@HOST[:PORT]]": a node that may store, query and retrieve.
bool AddPeer(ApplicationEntityList& list, const std::string& text) {
    std::string title = text, host;
    int port = 104;
    if (std::size_t at = text.find('@'); at != std::string::npos) {
        RemoteNode node;
        if (!ParseNode(text, node)) return false;
        title = node.title;
        host = node.host;
        port = node.port;
    }
    // The client port is where this side reaches the node (C-MOVE).
    ApplicationEntity peer(title.c_str(), host.empty() ? "127.0.0.1" : host.c_str(), port, 104, 30, title.c_str(), "",
                           false, kArchiveNode);
    peer.rights = kAllRights;
    peer.checkAddress = !host.empty();
    return list.AddOrUpdate(peer) != nullptr;
}

int Serve(int argc, char** argv) {
    std::string title, folder, bind, logPath, kind = "sqlite";
    int port = -1, tsLevel = -1;
    std::vector<std::string> peers;
    for (int i = 0; i + 1 < argc; i += 2) {
        std::string a = argv[i], v = argv[i + 1];
        if (a == "--aet") title = v;
        else if (a == "--port") port = std::atoi(v.c_str());
        else if (a == "--db") folder = v;
        else if (a == "--peer") peers.push_back(v);
        else if (a == "--bind") bind = v;
        else if (a == "--log") logPath = v;
        else if (a == "--ts-level") tsLevel = std::atoi(v.c_str());
        else if (a == "--kind") kind = v;
        else return 2;
    }
    if (argc % 2 || title.empty() || folder.empty() || port < 0) return 2;
    RunLog log;
    log.Open(logPath);
    // SIGINT and SIGTERM end the service; they are waited for, not handled.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::unique_ptr<DICOMDatabase> opened = OpenStudyDatabase(std::filesystem::absolute(folder).string(), kind);
    if (!opened) return 1;
    DICOMDatabase& database = *opened;
    // The acceptor's settings are the database's, as the workstation's are;
    // a level given on the command line wins.
    SetTSAcceptLevel(tsLevel >= 0 ? tsLevel : database.Settings().tsAcceptLevel);
    SetStandardOnly(database.Settings().abstractSyntaxStandardOnly);
    // The node list is this command's: the workstation, then the peers.
    ApplicationEntityList& nodes = database.Archives();
    nodes.RemoveAll();
    nodes.AddOrUpdate(ApplicationEntity(title.c_str(), "127.0.0.1", port, port, 30, "this workstation", "", false,
                                        kArchiveNode));
    for (const std::string& p : peers) {
        if (!AddPeer(nodes, p)) {
            std::fprintf(stderr, "wsdcm: not a peer: %s\n", p.c_str());
            return 2;
        }
    }
    DatabaseServices services(database);
    DicomServer server(services.Handlers(), 1);
    if (!server.Start(port, bind.empty() ? nullptr : bind.c_str())) {
        std::fprintf(stderr, "wsdcm: cannot listen on port %d\n", port);
        return 1;
    }
    std::printf("serving as \"%s\" on port %d from %s (%s), %zu peer(s)\n", title.c_str(), server.Port(),
                folder.c_str(), database.GetDatabaseKindName(true).c_str(), peers.size());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    server.Stop();
    std::printf("stopped, %d association(s) served\n", server.AcceptedCount());
    return 0;
}

}  // namespace

int RunDimseCommand(const std::string& command, int argc, char** argv) {
    if (command == "serve") return Serve(argc, argv);
    if (command == "echo") return Echo(argc, argv);
    if (command == "store") return Store(argc, argv);
    if (command == "find") return Find(argc, argv);
    if (command == "move") return Move(argc, argv);
    if (command == "get") return Get(argc, argv);
    return -1;
}

}  // namespace wsdcm
