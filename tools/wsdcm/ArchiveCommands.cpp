/*
 * Runs four command groups: query and retrieve against an archive, the worklist file, the text
 * servers, and the sending of one HL7 message. RunArchiveCommand picks the group, and the first
 * three read their options through one shared parser and work in the folder given by --db. Queries
 * and servers open the database there and lay the nodes of this run over its stored list before
 * anything uses a node. The worklist command and the servers share the worklist file, and queued
 * retrievals pass from one run to the next through a task file. Results are exit codes: 0 for
 * success, 1 for failure, 2 for wrong usage.
 */
#include "ArchiveCommands.h"

#include "DatabaseCommands.h"
#include "NodeOptions.h"
#include "QueryKeys.h"
#include "ws/dicomnet/Socket.h"
#include "ws/entities/ApplicationEntityList.h"
#include "ws/foundation/XML.h"
#include "ws/records/DICOMRecord.h"
#include "ws/studydb/DICOMDatabase.h"
#include "toolcli/CommandLine.h"
#include "ws/hl7/HL7Message.h"
#include "ws/hl7/OrderList.h"
#include "ws/qrtasks/DQR.h"
#include "ws/stringservers/StringServers.h"
#include "ws/worklist/ModalityWorklist.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace ws;
namespace fs = std::filesystem;

namespace wsdcm {
namespace {

// One set of options for several commands: the parser accepts them all, and a command reads just
// those it uses. The keys keep their "name=value" text until a query record exists to take them.
struct ArchiveOptions {
    std::string folder, kind = "sqlite", archive, title, destination;
    int root = -1;  // -1: the node's own
    int level = 0;
    bool asTask = false;
    double waitSeconds = 600;
    std::vector<std::string> keys;
    // wsdcm text
    std::string url, worklistPort, ordersPort, watch, bind = StringServer::kLoopback, results;
    std::vector<std::string> allowed;
    bool subfolders = false;
};

// 0 parsed, 2 usage.
int Parse(int argc, char** argv, ArchiveOptions& o) {
    // Starts at 0 because the callers have already removed the command and action words.
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        // An argument that does not start with "--" has to be a key with '=' in it:
        // "PatientID=123" is kept for the query, while "123" alone is a usage error.
        if (a.rfind("--", 0) != 0) {
            if (a.find('=') == std::string::npos) return 2;
            o.keys.push_back(a);
            continue;
        }
        if (a == "--task") {
            o.asTask = true;
            continue;
        }
        if (a == "--subfolders") {
            o.subfolders = true;
            continue;
        }
        if (i + 1 >= argc) return 2;
        const std::string v = argv[++i];
        // Titles are checked as they are read, so a bad one stops the run before a database is
        // opened or a node is changed.
        if ((a == "--aet" || a == "--dest") && !CheckTitle(v, a + " " + v)) return 2;
        // For --root, "patient" and "patient-study" are told apart, and other words select the
        // study root. --allow may be repeated and adds up; the other options keep their last
        // value.
        if (a == "--db") o.folder = v;
        else if (a == "--kind") o.kind = v;
        else if (a == "--archive") o.archive = v;
        else if (a == "--aet") o.title = v;
        else if (a == "--dest") o.destination = v;
        else if (a == "--level") o.level = ParseLevel(v);
        else if (a == "--root") o.root = v == "patient" ? kPatientRoot : v == "patient-study" ? kPatientStudyOnly : kStudyRoot;
        else if (a == "--wait") o.waitSeconds = std::atof(v.c_str());
        else if (a == "--url") o.url = v;
        else if (a == "--worklist") o.worklistPort = v;
        else if (a == "--orders") o.ordersPort = v;
        else if (a == "--watch") o.watch = v;
        else if (a == "--bind") o.bind = v;
        else if (a == "--allow") o.allowed.push_back(v);
        else if (a == "--results") o.results = v;
        else return 2;
    }
    // Only the folder is required of every caller. What else a command needs, such as an archive
    // or a destination, it checks for itself.
    return o.folder.empty() ? 2 : 0;
}

// Gives null when the folder is refused, so callers must test the result. The caller owns the
// database and has to keep it alive longer than the nodes and engines built on it.
std::unique_ptr<DICOMDatabase> Open(const ArchiveOptions& o) {
    if (!CheckDatabaseFolder(o.folder)) return nullptr;
    return OpenStudyDatabase(fs::absolute(o.folder).string(), o.kind);
}

// The archive named: a node of the stored list by title, or one given for
// the run as AET@HOST:PORT. Its index, -1 when there is none.
int ArchiveIndex(const ArchiveOptions& o, RunNodes& nodes, ApplicationEntityList& list) {
    // An '@' marks a node given for this run. It is added to the list first and then looked up by
    // title, because callers work with an index into that list.
    if (o.archive.find('@') != std::string::npos) {
        ApplicationEntity node;
        if (!MakePeer(o.archive, node)) return -1;
        // -1 means that no --root was given, and the node keeps the root it came with. The
        // override is applied to a node given for the run, not to a stored one.
        if (o.root >= 0) node.root = static_cast<std::uint8_t>(o.root);
        if (!nodes.Add(node)) return -1;
        return list.FindByTitle(node.Title().c_str());
    }
    const int index = list.FindByTitle(o.archive.c_str());
    if (index < 0) std::fprintf(stderr, "wsdcm: --archive %s: no such node in the database's list\n", o.archive.c_str());
    return index;
}

// The conditional covers the whole || expression. A lone "*" stands for "match everything", so it
// is printed as empty, while a text such as "SMI*" is kept.
std::string Field(const DICOMRecord& r, int field) {
    const char* text = r.GetField(field);
    return IsDefinite(text) || (text && *text && std::string(text) != "*") ? text : "";
}

void PrintResult(const DimseResult& r) {
    std::printf("status 0x%04X, %u completed, %u failed, %u warnings\n", r.status, r.completed, r.failed, r.warnings);
}

int QueryRetrieve(const std::string& action, int argc, char** argv) {
    ArchiveOptions o;
    if (Parse(argc, argv, o) != 0) return 2;
    // The tasks action works from the saved task file, so it is the one action that needs no
    // archive.
    if (action != "tasks" && o.archive.empty()) return 2;
    if (action == "move" && o.destination.empty()) return 2;
    auto opened = Open(o);
    if (!opened) return 1;
    DICOMDatabase& db = *opened;
    // The order of these declarations matters: the engine is destroyed first, then the nodes, then
    // the database that both refer to.
    RunNodes nodes(db.Archives());
    if (!o.title.empty()) nodes.AnswerAs(o.title);
    DQR engine(&db);
    // Set before tasks are loaded or queued, since the engine finds its file through it. The path
    // is absolute and lies in the database folder, so a later run on the same folder meets the
    // same tasks.
    engine.tasksFile = (fs::absolute(o.folder) / kTaskFile).string();
    if (action == "tasks") {
        engine.LoadTasks();
        std::printf("%d task(s)\n", engine.TaskCount());
        // Flushed at once, so that a reader at the other end of a pipe sees a task finish when it
        // does.
        engine.progress = [](int result) {
            if (result) std::printf("a task was done\n");
            std::fflush(stdout);
        };
        // The wait is a fraction of seconds in a double and must be cast to the clock's own unit
        // before it can be added. A steady clock keeps the limit right when the system time is
        // changed.
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(o.waitSeconds));
        // This thread only looks at the count, ten times a second. It stops at zero tasks or when
        // the time is up, 600 seconds unless --wait says otherwise.
        while (engine.TaskCount() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Stopped before the last count, so the number printed and the exit code speak of the same
        // state. Tasks left over give 1.
        engine.Stop();
        std::printf("%d task(s) left\n", engine.TaskCount());
        return engine.TaskCount() == 0 ? 0 : 1;
    }
    const int index = ArchiveIndex(o, nodes, db.Archives());
    if (index < 0 || !engine.SelectArchive(index, false)) return 1;
    DICOMRecord record;
    record.SetLevelValue(o.level);
    // Keys are applied in the order given, after the level is set. One that cannot be applied is a
    // usage error, and nothing has been sent to the archive by this function yet.
    for (const std::string& key : o.keys)
        if (!SetQueryKey(record, key)) return 2;
    if (action == "find") {
        Array<DICOMRecord> found;
        if (!engine.Find(record, &found)) {
            std::fprintf(stderr, "wsdcm: the search failed\n");
            return 1;
        }
        for (auto* n = found.First(); n; n = n->next) {
            const DICOMRecord& r = n->element;
            // Five columns with tabs between them. Field turns a missing value into an empty text,
            // so the columns keep their places for a script that splits the line.
            std::printf("%s\t%s\t%s\t%s\t%s\n", Field(r, rec::PatID).c_str(), Field(r, rec::PatName).c_str(),
                        Field(r, rec::StInstUID).c_str(), Field(r, rec::SerInstUID).c_str(),
                        Field(r, rec::ImgSOPInstUID).c_str());
        }
        std::printf("%u match(es)\n", found.Count());
        return 0;
    }
    bool ok = false;
    if (action == "retrieve") {
        ok = engine.RetrieveRecord(record, o.asTask);
    } else if (action == "move") {
        // MoveTo takes no record; it works from the engine's own query, so the keys have to be
        // copied there first.
        engine.query.Copy(record);
        ok = engine.MoveTo(o.asTask, o.destination.c_str());
    } else {
        return 2;
    }
    // A queued task is not waited for. The engine goes out of scope on return, and the tasks
    // action loads the same file later.
    if (o.asTask) {
        std::printf("%d task(s) in %s\n", engine.TaskCount(), engine.tasksFile.c_str());
        engine.stepInterval = std::chrono::hours(1);
        return ok ? 0 : 1;  // saved when the engine goes
    }
    PrintResult(engine.LastResult());
    return ok ? 0 : 1;
}

int Worklist(const std::string& action, int argc, char** argv) {
    ArchiveOptions o;
    std::vector<std::string> files;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (argv[i][0] != '-' && (i == 0 || std::string(argv[i - 1]) != "--db")) files.push_back(argv[i]);
        else rest.push_back(argv[i]);
    }
    if (Parse(static_cast<int>(rest.size()), rest.data(), o) != 0) return 2;
    ModalityWorklist worklist;
    const fs::path path = fs::path(o.folder) / kWorklistFile;
    // The flag is true for reading and false for writing. A missing file is written empty, which
    // also sets the path that the later SerializeFile(false) relies on.
    if (fs::exists(path)) worklist.SerializeFile(true, path);
    else worklist.SerializeFile(false, path);  // remembers the path
    if (action == "post") {
        if (files.size() != 1) return 2;
        // Read whole and in binary, so the bytes reach the XML parser unchanged. The iterators
        // work on the stream's buffer and do not set its flags, so !in below still tells whether
        // the file was opened.
        std::ifstream in(files[0], std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        XML xml;
        // The entries are read into a worklist of their own, so a file that cannot be parsed
        // leaves the stored one untouched.
        ModalityWorklist posted;
        if (!in || !xml.Parse(text.c_str(), static_cast<long>(text.size())) || !posted.SerializeXML(xml, true)) {
            std::fprintf(stderr, "wsdcm: %s: no worklist entries\n", files[0].c_str());
            return 1;
        }
        // The merge changes the worklist in memory only; it lasts once the file is written. The
        // count returned is of entries added, so it can be smaller than the number posted.
        const int added = worklist.Merge(posted);
        if (!worklist.SerializeFile(false)) {
            std::fprintf(stderr, "wsdcm: %s: cannot be written\n", path.c_str());
            return 1;
        }
        std::printf("%d entr%s added, %zu in the worklist\n", added, added == 1 ? "y" : "ies", worklist.Count());
        return 0;
    }
    // Listing takes no file names; a stray one is treated as wrong usage.
    if (action != "list" || !files.empty()) return 2;
    for (std::size_t i = 0; i < worklist.Count(); ++i) {
        MWLRecord e;
        worklist.Get(i, e);
        std::string when;
        e.studyDate.FormatDateTime(when, true);
        std::printf("%s\t%s\t%s\t%s\t%s\t%s\n", e.GetField(rec::PatID), e.GetField(rec::PatName),
                    e.GetField(rec::SerModality), e.GetField(rec::StRetrieveAE), e.GetField(rec::StAccessionNum),
                    when.c_str());
    }
    return 0;
}

// "PORT" or "PORT@ARCHIVE".
bool PortOf(const std::string& text, int& port, std::string* archive = nullptr) {
    // Without '@' the position is npos, and substr(0, npos) is the whole text. "8080@ARCH" gives
    // port 8080 and archive ARCH; "8080" leaves the archive as it was. A caller that passes no
    // archive has the part after '@' ignored.
    const std::size_t at = text.find('@');
    auto number = toolcli::ParseInteger(text.substr(0, at), 1, 65535);
    if (!number) return false;
    port = static_cast<int>(*number);
    if (archive && at != std::string::npos) *archive = text.substr(at + 1);
    return true;
}

int TextServers(int argc, char** argv) {
    ArchiveOptions o;
    if (Parse(argc, argv, o) != 0) return 2;
    // Blocked before the database and the servers exist, because new threads inherit the signal
    // mask. If a thread had these signals open, their default action would end the process instead
    // of waking sigwait below.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    auto opened = Open(o);
    if (!opened) return 1;
    DICOMDatabase& db = *opened;
    RunNodes nodes(db.Archives());
    if (!o.title.empty()) nodes.AnswerAs(o.title);
    const fs::path folder = fs::absolute(o.folder);
    ModalityWorklist worklist;
    if (fs::exists(folder / kWorklistFile)) worklist.SerializeFile(true, folder / kWorklistFile);
    else worklist.SerializeFile(false, folder / kWorklistFile);
    OrderList orders;
    // Same load-or-create step as for the worklist, but this class takes the path first and the
    // flag second.
    if (fs::exists(folder / kOrderFile)) orders.SerializeFile(folder / kOrderFile, true);
    else orders.SerializeFile(folder / kOrderFile, false);
    if (!o.results.empty()) orders.SetRemoteAddress(o.results);

    // Holds plain pointers to the locals above. The servers are declared after them and so are
    // destroyed before them; keep that order.
    ServerServices services;
    services.database = &db;
    services.worklist = &worklist;
    services.orders = &orders;
    StringServers servers(services);
    // The loopback address is in the list from the start. Addresses given with --allow are
    // appended with a space between them, so they widen the list and do not replace it.
    std::string allowed = StringServer::kLoopback;
    for (const std::string& a : o.allowed) allowed += " " + a;
    // Describes, adds and starts one server. False means that the port or folder was refused, and
    // the caller then ends the run.
    auto add = [&](std::uint8_t kind, int port, const std::string& archive) {
        StringServer s;
        s.kind = kind;
        s.port = port;
        s.name = StringServer::GetKindName(kind).substr(0, StringServer::kMaxName);
        s.bindAddress = o.bind;
        s.allowedPeers = allowed;
        // A folder watch has no port: it is added with port 0 and told apart by its folder, made
        // absolute here.
        if (kind == kFolderWatch) {
            s.watchFolder = fs::absolute(o.watch).string();
            s.subfolders = o.subfolders ? 1 : 0;
        }
        // The archive named with the port comes first, then the local entity's title, then an
        // empty one. The title has to be set before Refresh, which is handed the entity with
        // nothing else filled in.
        std::string title = archive.empty() ? (db.Archives().GetLocalEntity() ? db.Archives().GetLocalEntity()->Title() : "") : archive;
        s.archive.SetTitle(title.c_str());
        db.Archives().Refresh(s.archive);
        if (!servers.AddStringServer(s)) {
            std::fprintf(stderr, "wsdcm: %s: port or folder already in use\n", StringServer::GetKindName(kind).c_str());
            return false;
        }
        // The server just added is the last one, so its index is the count less one: the third
        // server is started as number 2.
        servers.StartStringServer(static_cast<int>(servers.Count()) - 1);
        std::printf("%s on %s\n", StringServer::GetKindName(kind).c_str(),
                    kind == kFolderWatch ? s.watchFolder.c_str() : (o.bind + " port " + std::to_string(port)).c_str());
        return true;
    };
    int port = 0;
    std::string archive;
    // An empty option is skipped; otherwise the port must parse before add is reached. Of the
    // three ports only this one can name an archive.
    if (!o.url.empty() && (!PortOf(o.url, port, &archive) || !add(kURLServer, port, archive))) return 1;
    if (!o.worklistPort.empty() && (!PortOf(o.worklistPort, port) || !add(kWorklistServer, port, ""))) return 1;
    if (!o.ordersPort.empty() && (!PortOf(o.ordersPort, port) || !add(kOrderListServer, port, ""))) return 1;
    if (!o.watch.empty() && !add(kFolderWatch, 0, "")) return 1;
    // Nothing to serve is wrong usage, and without this check the program would sit waiting for a
    // signal.
    if (servers.Count() == 0) return 2;
    // The wait below can last indefinitely, so the lines about the servers are pushed out first
    // for whoever reads them through a pipe.
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    // The servers stop first, then the order senders are waited for, while the database and the
    // order list are still alive.
    servers.StopStringServers(-1, false);
    orders.WaitForSenders();
    std::printf("stopped\n");
    return 0;
}

// Takes exactly an address and a file. The message goes out in one frame and the exit code follows
// the receiver's acknowledgement, so 0 means accepted and not merely sent.
int SendHL7(int argc, char** argv) {
    if (argc != 2) return 2;
    std::string host;
    int port = 0;
    if (!OrderList::SplitAddress(argv[0], host, port)) return 2;
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "wsdcm: %s: cannot be read\n", argv[1]);
        return 1;
    }
    std::string frame(1, HL7Message::kStartBlock);
    // Line ends of either style are stripped and replaced by the segment end that HL7 expects, and
    // blank lines are dropped, so an ordinary text file can be sent. A last line without a line
    // end gets its segment end too.
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (!line.empty()) frame += line + HL7Message::kSegmentEnd;
    }
    frame += std::string(1, HL7Message::kEndBlock) + HL7Message::kSegmentEnd;
    Socket socket;
    // Set before Open, so that the limit is in force when the connection is made.
    socket.SetTimeout(OrderList::kConnectSeconds);
    if (!socket.Open(host.c_str(), port) || !socket.Send(frame.data(), frame.size())) {
        std::fprintf(stderr, "wsdcm: cannot send to %s:%d\n", host.c_str(), port);
        return 1;
    }
    std::string answer;
    char block[4096];
    // The answer may arrive in pieces, so reading goes on until the end block turns up or Receive
    // gives 0 or less. The end block is looked for before reading again, so a complete answer does
    // not lead to another wait.
    for (long n; answer.find(HL7Message::kEndBlock) == std::string::npos && (n = socket.Receive(block, sizeof block)) > 0;)
        answer.append(block, static_cast<std::size_t>(n));
    HL7Message ack;
    if (!ack.ParseFramed(answer.data(), answer.size())) {
        std::fprintf(stderr, "wsdcm: no acknowledgement from %s:%d\n", host.c_str(), port);
        return 1;
    }
    // Either field can be missing and is then null; it is printed as empty.
    const char* code = ack.Field("MSA", 1);
    const char* control = ack.Field("MSA", 2);
    std::printf("MSA-1 %s, MSA-2 %s\n", code ? code : "", control ? control : "");
    // Only the accept code gives 0. Another code, or none, gives 1, although the message was
    // delivered.
    return code && std::string(code) == HL7Message::kAccept ? 0 : 1;
}

}  // namespace

// -1 means that the command is not one of these, so a caller can tell it from a failure. "text"
// has no action word and gets its arguments whole; the others lose their first word here, so "qr
// find --db F" reaches the parser as "--db F".
int RunArchiveCommand(const std::string& command, int argc, char** argv) {
    if (command != "qr" && command != "worklist" && command != "text" && command != "hl7") return -1;
    if (command == "text") return TextServers(argc, argv);
    if (argc < 1) return 2;
    const std::string action = argv[0];
    if (command == "qr") return QueryRetrieve(action, argc - 1, argv + 1);
    if (command == "worklist") return Worklist(action, argc - 1, argv + 1);
    return action == "send" ? SendHL7(argc - 1, argv + 1) : 2;
}

}  // namespace wsdcm
