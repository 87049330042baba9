/*
 * Runs the DICOM network commands: five requestors that talk to one remote node, and a server over
 * a study database. The requestors share ParseRequest and mostly end in Report, which prints the
 * final status and turns it into the exit code. Echo and Store open and release an association
 * themselves, while Find, Move and Get build an identifier from the keys and leave the association
 * to SCUser. Serve opens the database, puts the service handlers on it, starts the listener and
 * waits for a signal. Exit code 2 stands for wrong usage and 1 for a failure.
 */
#include "DimseCommands.h"

#include "ArchiveCommands.h"
#include "DatabaseCommands.h"
#include "DumpWriter.h"
#include "NodeOptions.h"
#include "QueryKeys.h"
#include "platform/InsideFolder.h"
#include "platform/Uid.h"
#include "ws/dbservices/DatabaseServices.h"
#include "ws/dicomdata/DICOMCoder.h"
#include "ws/dicomdata/DICOMObject.h"
#include "ws/dicomnet/DicomServer.h"
#include "ws/dicomnet/NegotiationSettings.h"
#include "ws/dicomnet/SCUser.h"
#include "ws/entities/ApplicationEntityList.h"
#include "ws/odbcdb/ODBCDatabase.h"
#include "ws/records/DataSetFiling.h"
#include "ws/records/DICOMRecord.h"
#include "toolcli/CommandLine.h"
#include "ws/worklist/ModalityWorklist.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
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
    // 0 means not given; Find, Move and Get refuse to run without a level.
    int level = 0;
    int root = kStudyRoot;
    std::vector<std::string> keys, files;
};

// 0 parsed, 2 usage.
int ParseRequest(int argc, char** argv, RequestOptions& o) {
    // Set before the loop so that --aet can replace it.
    o.node.callingTitle = kDefaultTitle;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        bool option = a.rfind("--", 0) == 0;
        if (!option) {
            (a.find('=') != std::string::npos ? o.keys : o.files).push_back(a);
            continue;
        }
        // Each option here takes a value, so one in last place is a usage error.
        if (i + 1 >= argc) return 2;
        std::string v = argv[++i];
        // Both options carry an application entity title, so they share one check before the chain
        // below stores the value.
        if ((a == "--aet" || a == "--dest") && !CheckTitle(v, a + " " + v)) return 2;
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
    // The record is only a carrier: the level and keys are collected in it, and BuildQuery then
    // writes them as a data set for the chosen root. C-FIND asks for return keys, so that the node
    // knows which attributes to fill in; a move or get needs only the keys that select objects.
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
    // Without a final response there is no status to show, so this case is told apart from a
    // status that reports failure.
    if (!r.exchanged) {
        std::printf("%s: no final response (association failed or aborted)\n", operation);
        return 1;
    }
    std::printf("%s: status 0x%04X (%s)", operation, r.status, ClassName(r.Class()));
    if (counts)
        std::printf(", %u completed, %u failed, %u warnings, %u remaining", r.completed, r.failed, r.warnings,
                    r.remaining);
    std::printf("\n");
    // A warning is printed as such but still gives 1, so a script sees 0 only when everything went
    // through.
    return r.Class() == StatusClass::Success ? 0 : 1;
}

// Why no association came about, as a DCMTK user would want to tell apart
// a closed port from a node that refused.
void ReportNoAssociation(const char* operation, const RemoteNode& node, const PDU_Service& association) {
    const std::string where = node.title + "@" + node.host + ":" + std::to_string(node.port);
    switch (association.Failure()) {
        case AssociationFailure::NoConnection:
            std::printf("%s: no connection to %s:%d (%s)\n", operation, node.host.c_str(), node.port,
                        association.FailureText().c_str());
            break;
        case AssociationFailure::Rejected: {
            // The meaning of a reason number depends on the source that gave it, so both go to
            // RejectionReasonText.
            const AAssociateRJ& rj = association.Rejection();
            std::printf("%s: association rejected by %s: result %u (%s), source %u, reason %u (%s)\n", operation,
                        where.c_str(), rj.Result(), rj.Result() == kRejectTransient ? "transient" : "permanent",
                        rj.Source(), rj.Reason(), RejectionReasonText(rj.Source(), rj.Reason()));
            break;
        }
        case AssociationFailure::Aborted:
            std::printf("%s: association with %s %s\n", operation, where.c_str(), association.FailureText().c_str());
            break;
        default:
            std::printf("%s: no association with %s: %s\n", operation, where.c_str(),
                        association.FailureText().c_str());
    }
}

int Echo(int argc, char** argv) {
    RequestOptions o;
    // C-ECHO carries no data set, so a file argument is a usage error.
    if (ParseRequest(argc, argv, o) || !o.files.empty()) return 2;
    RunLog log;
    log.Open(o.logPath);
    PDU_Service association(0);
    // Proposes the Verification SOP class, the one C-ECHO belongs to; the node must accept it
    // before the echo can be sent.
    if (!association.ConnectNode(o.node, "1.2.840.10008.1.1")) {
        ReportNoAssociation("C-ECHO", o.node, association);
        return 1;
    }
    DimseResult result = SCUser(0).Echo(association);
    association.Release();
    return Report("C-ECHO", result, false);
}

// In a folder, searched with its subfolders, only files that look like DICOM are taken. A path
// named directly goes in unchecked, even if it does not exist, so that it is missed in the final
// count instead of being dropped in silence.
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
    // A first pass over the files, needed because the presentation contexts are settled when the
    // association opens: a SOP class or transfer syntax not proposed by then cannot be used later.
    // A file that cannot be read is skipped here but stays in the list, so the second pass still
    // counts it.
    for (const std::string& file : files) {
        DICOMDataObject set;
        // A UID has at most 64 characters, plus the terminating null.
        char sopClass[65] = {};
        if (!set.LoadFile(file.c_str(), true) || !set.GetSOPClassUID(sopClass, false)) continue;
        association.AddAbstractSyntax(sopClass);
        // An empty transfer syntax adds nothing to the proposal made for the class itself.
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
        // Loaded again one at a time, so that no more than one file's data set is held in memory
        // while sending.
        DICOMDataObject set;
        DimseResult r;
        if (set.LoadFile(file.c_str(), false)) r = user.Store(association, set);
        if (r.Succeeded()) {
            ++stored;
        } else {
            ++failed;
            std::printf("C-STORE %s: %s 0x%04X\n", file.c_str(), r.exchanged ? "status" : "not sent", r.status);
        }
        // Once the connection is lost the remaining files cannot be sent. They are not listed one
        // by one, but the last line and the exit code count them: if the link drops after 4 of 10
        // files were stored, it prints "4 of 10 stored" and returns 1.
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
    // A bad key ends the command before the node is contacted.
    if (!BuildIdentifier(o, identifier, true)) return 1;
    RunLog log;
    log.Open(o.logPath);
    std::vector<std::unique_ptr<DICOMDataObject>> results;
    DimseResult r = SCUser(0).FindNode(o.node, identifier, o.root, results);
    // The matches are printed whatever the final status is, so those that arrived before a failure
    // are not lost; Report then gives the status after them.
    for (std::size_t i = 0; i < results.size(); ++i) {
        std::printf("# match %zu\n", i + 1);
        DumpWriter(stdout, false).Print(*results[i]);
    }
    return Report("C-FIND", r, false);
}

int Move(int argc, char** argv) {
    RequestOptions o;
    // The destination is required because in a C-MOVE the node sends the objects to that title
    // over an association of its own, not back to this command.
    if (ParseRequest(argc, argv, o) || !o.level || o.destination.empty()) return 2;
    DICOMDataObject identifier;
    if (!BuildIdentifier(o, identifier, false)) return 1;
    RunLog log;
    log.Open(o.logPath);
    // Passes true for the counts, since a move answers with the numbers of its sub-operations.
    return Report("C-MOVE", SCUser(0).MoveNode(o.node, identifier, o.destination.c_str(), o.root), true);
}

// Objects a C-GET brings back, filed in a folder by their SOP instance UID.
class FolderStore : public IStoreRequestHandler {
public:
    explicit FolderStore(std::filesystem::path folder) : folder_(std::move(folder)) {}
    // The status returned here answers the C-STORE request for this one object, so a refused
    // object does not by itself end the transfer.
    std::uint16_t Handle(DICOMDataObject& dataSet, const PeerInfo&) override {
        char uid[65] = {};
        // The UID comes from the other side and becomes a file name, so it is checked first: a
        // valid UID holds only digits and dots, and no path separator.
        if (!dataSet.GetSOPInstanceUID(uid) || !platform::IsValidUid(uid)) return status::kCannotProcess;
        std::filesystem::path file = folder_ / (std::string(uid) + ".dcm");
        // Tests the finished path as well, so the rule that nothing is written outside the folder
        // does not rest on the UID check alone.
        if (!platform::IsInsideFolder(folder_, file)) return status::kCannotProcess;
        // A failed save is answered as lack of resources, which tells it apart from an object
        // refused for its UID.
        return dataSet.SaveFile(file.c_str(), false) ? status::kSuccess : status::kOutOfResources;
    }

private:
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
    // In a C-GET the objects come back over the same association as C-STORE requests, and the
    // store answers them. It is handed over as a pointer and must live until GetNode returns. The
    // absolute path keeps the folder fixed whatever the working directory is.
    FolderStore store(std::filesystem::absolute(o.outFolder));
    return Report("C-GET", SCUser(0).GetNode(o.node, identifier, o.root, &store), true);
}

struct ServeOptions {
    std::string title, folder, logPath;
    std::string kind = "sqlite";  // as for wsdcm db
    int tsLevel = -1;             // -1: the database settings' level
    std::string bind = "127.0.0.1";  // a node reachable from elsewhere is asked for
    // -1 means not given. 0 cannot serve for that, as it is a valid value that lets the system
    // choose a free port.
    int port = -1;
    int maxAssociations = DicomServer::kMaxAssociations;
    std::uint8_t logLevel = kLogSummaries;
    bool logNames = false;
    bool worklist = false;
    std::vector<std::string> peers;
};

// 0 parsed, 2 usage (the cause already said where the usage alone would not).
int ParseServe(int argc, char** argv, ServeOptions& o) {
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        // The two flags without a value are handled before the test for a following argument, so
        // they may stand last on the line.
        if (a == "--log-names") {
            o.logNames = true;
            continue;
        }
        if (a == "--worklist") {
            o.worklist = true;
            continue;
        }
        if (i + 1 >= argc) return 2;
        std::string v = argv[++i];
        if (a == "--aet") {
            if (!CheckTitle(v, "--aet " + v)) return 2;
            o.title = v;
        } else if (a == "--port") {
            auto port = toolcli::ParseInteger(v, 0, 65535);
            if (!port) return 2;
            o.port = static_cast<int>(*port);
        } else if (a == "--db") {
            o.folder = v;
        } else if (a == "--peer") {
            o.peers.push_back(v);
        } else if (a == "--bind") {
            o.bind = v;
        } else if (a == "--log") {
            o.logPath = v;
        } else if (a == "--log-level") {
            int level = ParseLogLevel(v);
            if (level < 0) return 2;
            o.logLevel = static_cast<std::uint8_t>(level);
        } else if (a == "--ts-level") {
            o.tsLevel = std::atoi(v.c_str());
        } else if (a == "--kind") {
            o.kind = v;
        } else if (a == "--max-associations") {
            auto most = toolcli::ParseInteger(v, 1, 100000);
            if (!most) return 2;
            o.maxAssociations = static_cast<int>(*most);
        } else {
            return 2;
        }
    }
    // Title, database folder and port have no usable default, so leaving one out is a usage error.
    return o.title.empty() || o.folder.empty() || o.port < 0 ? 2 : 0;
}

// One line per connection the server did not take: whom it refused and why.
void PrintRefusal(const PeerInfo& peer, const std::string& why) {
    // Keeps the lines whole and in order when refusals are reported from several threads at once.
    static std::mutex printing;
    std::lock_guard<std::mutex> lock(printing);
    // With neither title known, only the address can identify the caller.
    if (peer.callingTitle.empty() && peer.calledTitle.empty())
        std::printf("refused a connection from %s: %s\n", peer.remoteAddress.c_str(), why.c_str());
    else
        std::printf("refused \"%s\" (called \"%s\") from %s: %s\n", peer.callingTitle.c_str(),
                    peer.calledTitle.c_str(), peer.remoteAddress.c_str(), why.c_str());
    // Output to a pipe or file is buffered in blocks, so without the flush a refusal would show up
    // much later.
    std::fflush(stdout);
}

int Serve(int argc, char** argv) {
    ServeOptions o;
    if (int bad = ParseServe(argc, argv, o)) return bad;
    // The peers are parsed before the folder, the log or the database is touched, so a mistyped
    // one changes nothing.
    std::vector<ApplicationEntity> peers(o.peers.size());
    for (std::size_t i = 0; i < o.peers.size(); ++i) {
        if (!MakePeer(o.peers[i], peers[i])) {
            std::fprintf(stderr, "wsdcm: not a peer: %s\n", o.peers[i].c_str());
            return 2;
        }
    }
    if (!CheckDatabaseFolder(o.folder)) return 1;
    RunLog log;
    log.Open(o.logPath, o.logLevel, o.logNames);
    // SIGINT and SIGTERM end the service; they are waited for, not handled.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // Must come before any thread is started. New threads inherit the blocked mask; one that did
    // not would take the signal with its default action and end the process without server.Stop().
    // A signal that arrives during start-up stays pending and ends the service once sigwait is
    // reached.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    std::unique_ptr<DICOMDatabase> opened = OpenStudyDatabase(std::filesystem::absolute(o.folder).string(), o.kind);
    if (!opened) return 1;
    DICOMDatabase& database = *opened;
    // The acceptor's settings are the database's, as the workstation's are;
    // a level given on the command line wins.
    SetTSAcceptLevel(o.tsLevel >= 0 ? o.tsLevel : database.Settings().tsAcceptLevel);
    SetStandardOnly(database.Settings().abstractSyntaxStandardOnly);
    RunNodes nodes(database.Archives());
    // Set before the peers are added, because Add refuses a peer that carries this node's own
    // title.
    nodes.AnswerAs(o.title);
    for (std::size_t i = 0; i < peers.size(); ++i) {
        if (!nodes.Add(peers[i])) {
            std::fprintf(stderr, "wsdcm: --peer %s: that is this node's own title\n", o.peers[i].c_str());
            return 2;
        }
    }
    DatabaseServices services(database);
    ModalityWorklist worklist;
    if (o.worklist) {
        const std::filesystem::path file = std::filesystem::absolute(o.folder) / kWorklistFile;
        // A missing file is no error: the service starts with an empty worklist. Only a file that
        // exists and cannot be read stops the start.
        if (std::filesystem::exists(file) && !worklist.SerializeFile(true, file)) {
            std::fprintf(stderr, "wsdcm: %s: cannot be read\n", file.c_str());
            return 1;
        }
        // The services get a pointer, so the worklist is declared at function level and not inside
        // this block. Without --worklist none is set.
        services.SetWorklist(&worklist);
    }
    DicomServer server(services.Handlers(), 1);
    // The limit, the report and the spool folder are set before Start, since connections can
    // arrive as soon as it listens.
    server.SetMaxAssociations(o.maxAssociations);
    server.SetRefusalReport(PrintRefusal);
    // Large data sets arrive on the disk they are stored on, not in memory.
    server.SetSpoolFolder(std::filesystem::absolute(o.folder).string());
    if (!server.Start(o.port, o.bind.c_str())) {
        std::fprintf(stderr, "wsdcm: cannot listen on %s port %d\n", o.bind.c_str(), o.port);
        return 1;
    }
    // Prints server.Port() and not the option, so that with --port 0 the line shows the port
    // really in use.
    std::printf("serving as \"%s\" on %s port %d from %s (%s), %d node(s)\n", o.title.c_str(), o.bind.c_str(),
                server.Port(), o.folder.c_str(), database.GetDatabaseKindName(true).c_str(), nodes.Count());
    // The main thread blocks next, so a script that waits for this line would not get it without
    // the flush.
    std::fflush(stdout);
    int signal = 0;
    // Takes one of the two blocked signals; until then this thread sleeps while the server does
    // its work.
    sigwait(&stop, &signal);
    // Stopped before the function returns, because the handlers use the database, the services and
    // the worklist, which are destroyed on leaving.
    server.Stop();
    std::printf("stopped, %d association(s) served\n", server.AcceptedCount());
    return 0;
}

}  // namespace

// argv starts with the first argument after the command's name. The find handled here queries a
// remote node; the one on a local database folder belongs to the db command.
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
