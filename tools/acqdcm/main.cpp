// acqdcm: the acquisition side's DICOM services by hand.
//
//   acqdcm write FOLDER [--rows N] [--columns N] [--uid UID] [--protocol NAME]
//       writes the CR file of a scanned image (the controller's attribute
//       block and processed phantom pixels) into FOLDER and prints its path.
//   acqdcm echo HOST PORT CALLED_AE [--calling AE] [--timeout S]
//       C-ECHO.
//   acqdcm store HOST PORT CALLED_AE [--calling AE] [--timeout S]
//                [--commit --local-port P] FILE...
//       stores the CR files (each with its ".pre" presentation state beside
//       it when there is one); with --commit, requests storage commitment
//       and waits for the report (on the same association, or on one the
//       node opens to this tool's local port, calling it by --calling).
//   acqdcm mwl HOST PORT CALLED_AE [--calling AE] [--timeout S] [--accession A]
//              [--patient-id ID] [--last-name L] [--first-name F] [--modality M]
//              [--date YYYYMMDD[-YYYYMMDD]]
//       modality worklist query; prints one line per answer ("ITEM" and the
//       name, ID, accession number, birth date, step start date and study UID,
//       separated by " | ").
//   acqdcm mpps HOST PORT CALLED_AE [--calling AE] [--timeout S] [--accession A]
//               [--patient-id ID] [--patient-name PN] [--study-uid UID]
//               [--discontinue] [FILE...]
//       reports a performed procedure step: N-CREATE "IN PROGRESS", then
//       N-SET "COMPLETED" with the CR files as the performed series (or,
//       with --discontinue, "DISCONTINUED").
//
// The job's log lines go to standard output. Exit status 0 when everything
// was done (stored, and committed with --commit), 1 otherwise, 2 on wrong
// usage.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "acq/dicomfiles/CLeadToolsUtil.h"
#include "acq/dicomfiles/DicomRecords.h"
#include "acq/dicomnet/CCommitmentReceiver.h"
#include "acq/dicomnet/CLTDicomNet.h"
#include "acq/dicomnet/CStorageJobs.h"
#include "scanned_image/ScannedImage.h"
#include "toolcli/CommandLine.h"

namespace {

// Parse goes by kCommands in main, not by this text, so an added or renamed option has to be
// changed in both places.
const toolcli::Program kProgram{
    "acqdcm",
    "acqdcm write FOLDER [--rows N] [--columns N] [--uid UID] [--protocol NAME]\n"
    "       acqdcm echo HOST PORT CALLED_AE [--calling AE] [--timeout S]\n"
    "       acqdcm store HOST PORT CALLED_AE [--calling AE] [--timeout S] [--commit --local-port P] FILE...\n"
    "  write: the CR file of a scanned image (attribute block and phantom pixels) into FOLDER\n"
    "       acqdcm mwl HOST PORT CALLED_AE [--calling AE] [--timeout S] [--accession A] [--patient-id ID]\n"
    "                  [--last-name L] [--first-name F] [--modality M] [--date YYYYMMDD[-YYYYMMDD]]\n"
    "       acqdcm mpps HOST PORT CALLED_AE [--calling AE] [--timeout S] [--accession A] [--patient-id ID]\n"
    "                   [--patient-name PN] [--study-uid UID] [--discontinue] [FILE...]\n"
    "  echo:  C-ECHO; store: C-STORE of the files, with --commit storage commitment\n"
    "  mwl:   worklist query, one ITEM line per answer; mpps: procedure step start, then completed\n"
    "  Exit status 0 when everything was done, 1 otherwise, 2 on wrong usage."};

// Positional arguments, and the options a command takes: "--name value"
// pairs and flags. Anything else is refused with its name.
struct Arguments {
    // Words keep their command-line order and the commands read them by index: for the network
    // commands 0 is the host, 1 the port, 2 the called AE title and 3 onward the files; for write,
    // 0 is the folder.
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    std::set<std::string> flags;

    // An absent option yields the fallback, but one given an empty value yields the empty string.
    // Number treats both as absent.
    std::string Option(const std::string& name, const std::string& fallback = {}) const {
        const auto found = options.find(name);
        return found != options.end() ? found->second : fallback;
    }
};

// Names are spelled with their leading dashes because Parse compares whole words. A name belongs
// in one set only: Parse looks in flags first, so a name in both would never take its value.
struct CommandShape {
    std::set<std::string> options;
    std::set<std::string> flags;
};

// Sorts the words after the command into Arguments and stops at the first one it refuses. "store
// --commit pacs 104 ARCH a.dcm" puts --commit into the flags and pacs, 104, ARCH and a.dcm into
// the positionals, so options may stand anywhere. The number of positionals is checked by each
// command, not here.
int Parse(int argc, char** argv, const CommandShape& shape, Arguments& arguments) {
    for (int i = 2; i < argc; ++i) {
        const std::string word = argv[i];
        if (shape.flags.count(word)) {
            arguments.flags.insert(word);
        } else if (shape.options.count(word)) {
            if (i + 1 >= argc) return toolcli::BadArgument(kProgram, word, "needs a value");
            // The next word becomes the value whatever it looks like, and the extra step of i
            // keeps it from being read again. An option given twice keeps its last value.
            arguments.options[word] = argv[++i];
        } else if (word.rfind("--", 0) == 0) {
            // An option of another command ends here too: "echo --commit" is refused as not an
            // option of echo. A word with a single dash goes on as a positional.
            return toolcli::BadArgument(kProgram, word, std::string("not an option of ") + argv[1]);
        } else {
            arguments.positional.push_back(word);
        }
    }
    return toolcli::kSuccess;
}

// A whole number from `min` to `max` given as `what`; the fallback when it
// is absent. Nothing (after naming it) when it is malformed.
std::optional<unsigned> Number(const std::string& text, const char* what, unsigned fallback, unsigned min,
                               unsigned max) {
    // The fallback is not checked against the range, so a caller can pass a value outside it as a
    // sign for "not given": --local-port uses 0 with a range of 1 to 65535.
    if (text.empty()) return fallback;
    const auto value = toolcli::ParseInteger(text, min, max);
    if (!value) {
        toolcli::BadArgument(kProgram, text, std::string(what) + " is a whole number from " + std::to_string(min) +
                                                 " to " + std::to_string(max));
        return std::nullopt;
    }
    return static_cast<unsigned>(*value);
}

int Write(const Arguments& arguments) {
    if (arguments.positional.size() != 1)
        return toolcli::BadArgument(kProgram, "write", "takes one FOLDER");
    scanned_image::ScanSpec spec;
    const auto rows = Number(arguments.Option("--rows"), "--rows", 512, 2, 16384);
    const auto columns = Number(arguments.Option("--columns"), "--columns", 400, 2, 16384);
    // Both numbers are read before either is tested, so one run names a bad --rows and a bad
    // --columns together.
    if (!rows || !columns) return toolcli::kBadUsage;
    spec.rows = static_cast<int>(*rows);
    spec.columns = static_cast<int>(*columns);
    spec.sopInstanceUid = arguments.Option("--uid", spec.sopInstanceUid);
    spec.protocolName = arguments.Option("--protocol", spec.protocolName);
    const scanned_image::ScannedImage scan = scanned_image::MakeScannedImage(spec);

    dicomfiles::PatientRecord patient;
    patient.patientId = "DEMO-1";
    patient.lastName = "Demo";
    patient.firstName = "Rex";
    patient.sex = "M";
    patient.species = "Canine";
    dicomfiles::StudyRecord study;
    // The study UID is the series UID with one more component: series 1.2.3 gives study 1.2.3.7.
    // The option --uid changes the image's UID and leaves this one alone.
    study.studyInstanceUid = spec.seriesInstanceUid + ".7";
    study.studyId = "1";
    dicomfiles::SeriesRecord series;
    dicomfiles::ImageRecord image;
    if (!dicomfiles::ReadScannedImage(scan.attributes, scan.pixels, image, series))
        return toolcli::Fail(kProgram, "the scanned image could not be read");
    // Joined from the patient down to the image, because SaveImageAsDicom is handed only the image
    // and a flag; no argument carries the patient or the study.
    dicomfiles::Link(patient, study);
    dicomfiles::Link(study, series);
    dicomfiles::Link(series, image);

    dicomfiles::DicomFileSettings settings;
    settings.imageStoragePath = std::filesystem::absolute(arguments.positional[0]);
    settings.defaultStorageFolder = settings.imageStoragePath;
    settings.spoolerFolder = settings.imageStoragePath;
    settings.localAE = "ACQDCM";
    std::error_code made;
    // A folder that already exists is no error; `made` is set only when the path could not be
    // created.
    std::filesystem::create_directories(settings.imageStoragePath, made);
    if (made) return toolcli::Fail(kProgram, settings.imageStoragePath.string() + ": " + made.message());
    if (dicomfiles::CLeadToolsUtil(settings, {}).SaveImageAsDicom(image, false) != 1)
        return toolcli::Fail(kProgram, settings.imageStoragePath.string() + ": the CR file could not be written there");
    std::cout << (settings.imageStoragePath / image.fileName).string() << "\n";
    return 0;
}

// DicomNetContext takes a pointer to this object, so each network command declares it before the
// job and it outlives the job.
struct ToolSettings final : dicomnet::IDicomNetSettings {
    std::string localAE = "ACQDCM";
    unsigned localPort = 0;
    unsigned timeout = 30;
    std::vector<dicomnet::StorageNode> nodes;
    std::string LocalAE() const override { return localAE; }
    unsigned LocalPort() const override { return localPort; }
    unsigned ConnectionTimeout() const override { return timeout; }
    bool UsePresentationFile() const override { return true; }
    // Store is the one command that fills nodes, with a single entry, so looking at the first is
    // enough. For the others the list is empty, and that test must come first to keep nodes[0]
    // from being read.
    bool SupportsStorageCommitment(const std::string& ae) const override {
        return !nodes.empty() && nodes[0].aeTitle == ae && nodes[0].storageCommitment;
    }
    std::vector<dicomnet::StorageNode> StorageNodes() const override { return nodes; }
    std::filesystem::path SpoolerFolder() const override { return std::filesystem::temp_directory_path(); }
    std::string UidRoot() const override { return {}; }
};

struct PrintedLog final : dicomnet::IDicomLogView {
    void AppendLog(const std::string& line) override { std::cout << line << "\n"; }
};

// The owner window: counts what the job tells and ends the event loop.
class Owner final : public QObject, public dicomnet::IStorageStatus {
public:
    int failures = 0;
    // -1 means that no message has come yet; Echo and ProcedureStep wait for a value of 0 or more.
    int lastMessage = -1;
    void UpdateStatus(int code, const dicomnet::StorageStatusRecord& record) override {
        if (code == dicomnet::kStatusFailed || code == dicomnet::kStatusConnectFailed ||
            code == dicomnet::kStatusRejected) {
            ++failures;
            std::cout << "FAILED " << record.sopInstanceUid << "\n";
        }
    }
    void JobEnded(dicomnet::CLTDicomNet&) override {}

protected:
    void customEvent(QEvent* event) override {
        // The type is tested before the cast, because customEvent receives every user-defined
        // event sent to this object and static_cast checks nothing at run time.
        if (event->type() != dicomnet::DicomNetMessage::kType) return;
        lastMessage = static_cast<dicomnet::DicomNetMessage*>(event)->Code();
    }
};

// Store compares marks with the number of queued files, so a file that neither failed nor was
// marked still makes the exit status 1.
struct PrintedArchive final : dicomnet::IImageArchive {
    int marks = 0;
    void SetImageArchived(const std::string& uid, const std::string& ae) override {
        ++marks;
        std::cout << "ARCHIVED " << uid << " on " << ae << "\n";
    }
};

// Handles Qt events on the calling thread until done() is true. The condition is tested before the
// first pass and after each one, so a state already reached returns at once. There is no time
// limit here: the end has to come from the job, and --timeout reaches only the job, through
// ConnectionTimeout.
template <typename Done>
void RunUntil(Done done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
}

// Sets up one verification job, starts it with SendConnect and handles events until Owner has
// stored a message. Only kMessageReleased gives exit status 0; any other code gives 1.
int Echo(const Arguments& arguments) {
    if (arguments.positional.size() != 3)
        return toolcli::BadArgument(kProgram, "echo", "takes HOST PORT CALLED_AE");
    ToolSettings settings;
    settings.localAE = arguments.Option("--calling", settings.localAE);
    const auto timeout = Number(arguments.Option("--timeout"), "--timeout", 30, 1, 3600);
    const auto port = Number(arguments.positional[1], "PORT", 0, 1, 65535);
    if (!timeout || !port) return toolcli::kBadUsage;
    settings.timeout = *timeout;
    PrintedLog log;
    Owner owner;
    // Declared after settings, log and owner, so it is destroyed before the three objects it was
    // given pointers to.
    dicomnet::CLTDicomNet job(dicomnet::DicomNetContext{&settings});
    job.SetKind(dicomnet::kJobVerification);
    job.SetOwner(&owner);
    job.SetLogView(&log);
    job.SetCalledAE(arguments.positional[2]);
    job.SetCallingAE(settings.localAE);
    job.SendConnect("", 0, arguments.positional[0], *port);
    RunUntil([&] { return owner.lastMessage >= 0; });
    return owner.lastMessage == dicomnet::kMessageReleased ? 0 : 1;
}

// Loads every file before anything is sent, so one unreadable file ends the command with nothing
// stored. The records then go to CStorageJobs as a queue, and the exit status is worked out from
// what Owner and PrintedArchive counted.
int Store(const Arguments& arguments) {
    if (arguments.positional.size() < 4)
        return toolcli::BadArgument(kProgram, "store", "takes HOST PORT CALLED_AE and at least one FILE");
    ToolSettings settings;
    settings.localAE = arguments.Option("--calling", settings.localAE);
    const auto timeout = Number(arguments.Option("--timeout"), "--timeout", 30, 1, 3600);
    const auto localPort = Number(arguments.Option("--local-port"), "--local-port", 0, 1, 65535);
    const auto port = Number(arguments.positional[1], "PORT", 0, 1, 65535);
    if (!timeout || !localPort || !port) return toolcli::kBadUsage;
    settings.timeout = *timeout;
    settings.localPort = *localPort;
    const bool commit = arguments.flags.count("--commit") > 0;
    if (commit && settings.localPort == 0)
        return toolcli::BadArgument(kProgram, "--commit", "needs --local-port P for the node's report");
    settings.nodes = {{arguments.positional[2], arguments.positional[0], arguments.positional[0], *port, true, commit}};

    // Each file becomes an image of one study, as the application holds it.
    dicomfiles::StudyRecord study;
    // Held by unique_ptr so that the records keep their addresses while the vectors grow, since
    // queue keeps raw pointers to the images. Being declared before jobs, they also outlive it.
    std::vector<std::unique_ptr<dicomfiles::SeriesRecord>> series;
    std::vector<std::unique_ptr<dicomfiles::ImageRecord>> images;
    std::vector<dicomfiles::IDicomImage*> queue;
    for (std::size_t i = 3; i < arguments.positional.size(); ++i) {
        dicomkit::LDicomDS file;
        const std::filesystem::path path = std::filesystem::absolute(arguments.positional[i]);
        // Opened only to learn the system's reason: a missing file is reported with its errno
        // text, while a failing LoadDS tells no more than that the content was not accepted.
        if (std::FILE* probe = std::fopen(path.c_str(), "rb")) std::fclose(probe);
        else return toolcli::Fail(kProgram, path.string() + ": " + toolcli::Cause(errno));
        if (file.LoadDS(path) != dicomkit::kSuccess)
            return toolcli::Fail(kProgram, path.string() + ": not a DICOM file, or one cut short");
        // An element without a string value gives an empty string instead of an error.
        auto value = [&](std::uint16_t group, std::uint16_t element) {
            return file.GetStringValue(file.FindFirstElement(nullptr, dicomkit::Tag(group, element), false))
                .value_or("");
        };
        auto& s = *series.emplace_back(std::make_unique<dicomfiles::SeriesRecord>());
        auto& image = *images.emplace_back(std::make_unique<dicomfiles::ImageRecord>());
        // (0008,0016) is the SOP Class UID and (0008,0018) the SOP Instance UID.
        image.sopClassUid = value(0x0008, 0x0016);
        image.sopInstanceUid = value(0x0008, 0x0018);
        image.filePath = path.string();
        dicomfiles::Link(study, s);
        dicomfiles::Link(s, image);
        queue.push_back(&image);
    }

    PrintedLog log;
    PrintedArchive archive;
    Owner owner;
    dicomnet::CCommitmentReceiver receiver(settings);
    dicomnet::CStorageJobs jobs(dicomnet::DicomNetContext{&settings, &archive, nullptr, &receiver});
    dicomnet::CLTDicomNet* job = jobs.StartJob(settings.nodes[0], queue, &owner);
    if (job == nullptr) return toolcli::Fail(kProgram, "the storage job could not be started");
    job->SetLogView(&log);
    // Waits for the count of running jobs, not for lastMessage as Echo does, so the counters below
    // are read only after the job has ended.
    RunUntil([&] { return jobs.RunningJobs() == 0; });
    return owner.failures == 0 && archive.marks == static_cast<int>(queue.size()) ? 0 : 1;
}

// Owner of a worklist job. Answers are printed as they come, so those already shown stay on the
// output even when the query then ends badly and the exit status is 1.
class WorklistPrinter final : public QObject, public dicomnet::IWorklistList {
public:
    int lastMessage = -1;
    int items = 0;
    void AddWorklistItem(const dicomkit::LDicomDS& answer) override {
        const dicomnet::MWLITEMDATA item = dicomnet::ReadWorklistAnswer(answer);
        ++items;
        std::cout << "ITEM";
        // The name follows "ITEM" after a space, each later field after " | ", so an empty field
        // keeps its place: name Demo^Rex, no ID and accession A5 begin the line "ITEM Demo^Rex |
        // | A5".
        for (const int field : {dicomnet::kMwlPatientName, dicomnet::kMwlPatientId, dicomnet::kMwlAccession,
                                dicomnet::kMwlBirthDate, dicomnet::kMwlStepStartDate, dicomnet::kMwlStudyUid})
            std::cout << (field == dicomnet::kMwlPatientName ? " " : " | ") << item[field];
        std::cout << "\n";
    }

protected:
    void customEvent(QEvent* event) override {
        if (event->type() != dicomnet::DicomNetMessage::kType) return;
        lastMessage = static_cast<dicomnet::DicomNetMessage*>(event)->Code();
    }
};

struct Peer {
    std::string host;
    unsigned port = 0;
    std::string calledAE;
};

// The common part of the network commands: HOST PORT CALLED_AE and the
// --calling and --timeout options.
std::optional<Peer> ReadPeer(const Arguments& arguments, ToolSettings& settings) {
    // The positionals are read by index without a check here, so the caller must already have
    // counted at least three.
    settings.localAE = arguments.Option("--calling", settings.localAE);
    const auto timeout = Number(arguments.Option("--timeout"), "--timeout", 30, 1, 3600);
    const auto port = Number(arguments.positional[1], "PORT", 0, 1, 65535);
    if (!timeout || !port) return std::nullopt;
    settings.timeout = *timeout;
    return Peer{arguments.positional[0], static_cast<unsigned>(*port), arguments.positional[2]};
}

int Worklist(const Arguments& arguments) {
    if (arguments.positional.size() != 3) return toolcli::BadArgument(kProgram, "mwl", "takes HOST PORT CALLED_AE");
    ToolSettings settings;
    const auto peer = ReadPeer(arguments, settings);
    if (!peer) return toolcli::kBadUsage;
    PrintedLog log;
    WorklistPrinter owner;
    dicomnet::CLTDicomNet job(dicomnet::DicomNetContext{&settings});
    job.SetKind(dicomnet::kJobWorklistQuery);
    job.SetOwner(&owner);
    job.SetLogView(&log);
    job.SetCalledAE(peer->calledAE);
    job.SetCallingAE(settings.localAE);
    // Options left out become empty keys, and nothing is checked or completed here: --date goes on
    // exactly as typed, a single day or a range.
    dicomnet::WorklistKeys keys;
    keys.accessionNumber = arguments.Option("--accession");
    keys.patientId = arguments.Option("--patient-id");
    keys.lastName = arguments.Option("--last-name");
    keys.firstName = arguments.Option("--first-name");
    keys.modality = arguments.Option("--modality");
    keys.scheduledDate = arguments.Option("--date");
    job.SetWorklistKeys(keys);
    job.SendConnect("", 0, peer->host, peer->port);
    RunUntil([&] { return owner.lastMessage >= 0; });
    // Success depends on how the association ended, not on the number of answers, so a query
    // without a match can still exit with 0.
    return owner.lastMessage == dicomnet::kMessageReleased ? 0 : 1;
}

// Reports the step over two connections made by one job object: the first creates it, the second
// closes it as completed or discontinued. The same object has to serve both, because it holds the
// step's UID between them.
int ProcedureStep(const Arguments& arguments) {
    if (arguments.positional.size() < 3)
        return toolcli::BadArgument(kProgram, "mpps", "takes HOST PORT CALLED_AE and the CR files");
    ToolSettings settings;
    const auto peer = ReadPeer(arguments, settings);
    if (!peer) return toolcli::kBadUsage;
    dicomnet::MWLITEMDATA item;
    item[dicomnet::kMwlAccession] = arguments.Option("--accession");
    item[dicomnet::kMwlPatientId] = arguments.Option("--patient-id");
    item[dicomnet::kMwlPatientName] = arguments.Option("--patient-name");
    item[dicomnet::kMwlStudyUid] = arguments.Option("--study-uid");
    item[dicomnet::kMwlPerformedStationAE] = settings.localAE;
    std::vector<dicomnet::PerformedImage> images;
    // The files are read before the first connection, so a bad one ends the command before a step
    // has been opened at the node and left in progress. With --discontinue they are still read but
    // not reported.
    for (std::size_t i = 3; i < arguments.positional.size(); ++i) {
        dicomkit::LDicomDS file;
        const std::string path = arguments.positional[i];
        if (file.LoadDS(path) != dicomkit::kSuccess)
            return toolcli::Fail(kProgram, path + ": not a DICOM file, or one cut short");
        auto value = [&](std::uint16_t group, std::uint16_t element) {
            return file.GetStringValue(file.FindFirstElement(nullptr, dicomkit::Tag(group, element), false))
                .value_or("");
        };
        // In order: Series Instance UID, SOP Class UID, SOP Instance UID and Protocol Name. The
        // values are matched to PerformedImage by position, so the order must follow its fields.
        images.push_back({value(0x0020, 0x000E), value(0x0008, 0x0016), value(0x0008, 0x0018), value(0x0018, 0x1030)});
    }
    PrintedLog log;
    Owner owner;
    dicomnet::CLTDicomNet job(dicomnet::DicomNetContext{&settings});
    job.SetOwner(&owner);
    job.SetLogView(&log);
    job.SetCalledAE(peer->calledAE);
    job.SetCallingAE(settings.localAE);
    job.SetWorklistItem(item);
    // Runs one exchange and waits for its message. lastMessage goes back to -1 first; otherwise
    // the second call would still find the code of the first, and RunUntil would return at once
    // with that old result.
    const auto report = [&](int kind) {
        owner.lastMessage = -1;
        job.SetKind(kind);
        job.SendConnect("", 0, peer->host, peer->port);
        RunUntil([&] { return owner.lastMessage >= 0; });
        return owner.lastMessage == dicomnet::kMessageReleased;
    };
    // A release alone is not enough: without a step UID the closing report has no step to refer
    // to, so the command stops here.
    if (!report(dicomnet::kJobStepStart) || job.GetProcedureStepUid().empty()) return 1;
    std::cout << "STEP " << job.GetProcedureStepUid() << "\n";
    const bool discontinue = arguments.flags.count("--discontinue") > 0;
    if (!discontinue) job.SetPerformedSeries(std::move(images));
    return report(discontinue ? dicomnet::kJobStepDiscontinued : dicomnet::kJobStepCompleted) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    return toolcli::Run(kProgram, argc, argv, [&] {
        QCoreApplication application(argc, argv);
        // Each entry lists the options that take a value, then the flags. A flag put in the first
        // list would swallow the word after it.
        static const std::map<std::string, CommandShape> kCommands = {
            {"write", {{"--rows", "--columns", "--uid", "--protocol"}, {}}},
            {"echo", {{"--calling", "--timeout"}, {}}},
            {"store", {{"--calling", "--timeout", "--local-port"}, {"--commit"}}},
            {"mwl", {{"--calling", "--timeout", "--accession", "--patient-id", "--last-name", "--first-name",
                      "--modality", "--date"}, {}}},
            {"mpps", {{"--calling", "--timeout", "--accession", "--patient-id", "--patient-name", "--study-uid"},
                      {"--discontinue"}}},
        };
        const std::string command = argv[1];
        const auto shape = kCommands.find(command);
        if (shape == kCommands.end()) return toolcli::BadArgument(kProgram, command, "unknown command (write, echo, store, mwl, mpps)");
        Arguments arguments;
        if (const int rc = Parse(argc, argv, shape->second, arguments); rc != toolcli::kSuccess) return rc;
        if (command == "write") return Write(arguments);
        if (command == "echo") return Echo(arguments);
        if (command == "mwl") return Worklist(arguments);
        if (command == "mpps") return ProcedureStep(arguments);
        // What passed the lookup and matched no line above is store, so a new entry in kCommands
        // needs its own line here or it would run as store.
        return Store(arguments);
    });
}
