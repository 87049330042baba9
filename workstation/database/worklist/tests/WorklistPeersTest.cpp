// The workstation's worklist answers DCMTK's findscu -W as DCMTK's own
// worklist provider (wlmscpfs) does on the same entries: the entries as
// ".wl" files for wlmscpfs, and as the workstation's worklist file behind
// its acceptor's find handler.

#include "ws/worklist/ModalityWorklist.h"

#include "DictionaryEnvironment.h"
#include "ws/dbservices/DatabaseServices.h"
#include "dicom_peers/PeerProcess.h"
#include "ws/dicomnet/DicomServer.h"
#include "ws/entities/ApplicationEntityList.h"
#include "ws/foundation/DateTime.h"
#include "ws/foundation/XML.h"
#include "ws/studydb/DICOMDatabase.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace ws;
namespace fs = std::filesystem;

namespace {

// The acceptor reads implicit VR identifiers by the dictionary, as the
// workstation does once it has started.
const auto* const kDictionary = ::testing::AddGlobalTestEnvironment(new DictionaryEnvironment);

// One worklist entry in neutral form. WorklistDump and Posted both render it, so the two providers
// hold the same values and any difference in their answers comes from the providers. Entries fills
// it by position and every member is a string, so reordering members would still compile but put
// values under the wrong tags.
struct Entry {
    std::string id, name, birth, sex, accession, station, modality, date, time, spsDescription, requestedDescription,
        requestedId, stepId, studyUid;
};

// Steps whole days as multiples of 86400 seconds from the present moment and keeps only the date,
// written as DICOM does (YYYYMMDD). Negative values go back.
std::string Date(int daysFromToday) {
    DateTime t;
    t.SetNow();
    t.AddSeconds(86400.0 * daysFromToday);
    std::string text;
    t.FormatDate(text, true);
    return text;
}

// The values are spread so that each query in the test selects a known subset: P1 and P2 share
// STATION1 and the name SMITH, P1 and P3 are for today, P2 and P4 for tomorrow, and only P4 is CT.
// The expected answer counts depend on this, so a changed or added entry means recounting them.
// Step and requested descriptions differ within each entry, so mixing up the two attributes would
// show.
std::vector<Entry> Entries() {
    return {
        {"P1", "SMITH^ANNA", "19700101", "F", "A1", "STATION1", "CR", Date(0), "080000", "Chest", "Chest two views",
         "RP1", "SPS1", "1.2.826.0.1.3680043.9.7101.1"},
        {"P2", "SMITH^BOB", "19650304", "M", "A2", "STATION1", "MR", Date(1), "100000", "Knee", "Knee left", "RP2",
         "SPS2", "1.2.826.0.1.3680043.9.7101.2"},
        {"P3", "JONES^CAROL", "19801231", "F", "A3", "STATION2", "CR", Date(0), "140000", "Chest", "Chest PA", "RP3",
         "SPS3", "1.2.826.0.1.3680043.9.7101.3"},
        {"P4", "BROWN^DAN", "19901010", "M", "A4", "STATION2", "CT", Date(1), "090000", "Abdomen", "Abdomen plain",
         "RP4", "SPS4", "1.2.826.0.1.3680043.9.7101.4"},
    };
}

// The entry as wlmscpfs reads it: every attribute it requires, the step in
// the Scheduled Procedure Step Sequence.
std::string WorklistDump(const Entry& e) {
    // The text is input for dump2dcm. The physician names are fixed here and must stay equal to
    // those in Posted, or the compared answers would differ.
    std::ostringstream d;
    d << "(0008,0005) CS [ISO_IR 100]\n(0008,0050) SH [" << e.accession << "]\n(0008,0090) PN [REF^PHYS]\n"
      << "(0010,0010) PN [" << e.name << "]\n(0010,0020) LO [" << e.id << "]\n(0010,0030) DA [" << e.birth << "]\n"
      << "(0010,0040) CS [" << e.sex << "]\n(0020,000d) UI [" << e.studyUid << "]\n(0032,1032) PN [REQ^PHYS]\n"
      << "(0032,1060) LO [" << e.requestedDescription << "]\n(0040,1001) SH [" << e.requestedId << "]\n"
      << "(0040,0100) SQ (Sequence with explicit length #=1)\n  (fffe,e000) na (Item with explicit length #=7)\n"
      << "    (0008,0060) CS [" << e.modality << "]\n    (0040,0001) AE [" << e.station << "]\n"
      << "    (0040,0002) DA [" << e.date << "]\n    (0040,0003) TM [" << e.time << "]\n"
      << "    (0040,0006) PN [PERF^PHYS]\n    (0040,0007) LO [" << e.spsDescription << "]\n"
      << "    (0040,0009) SH [" << e.stepId << "]\n"
      << "  (fffe,e00d) na (ItemDelimitationItem for re-encoding)\n"
      << "(fffe,e0dd) na (SequenceDelimitationItem for re-encoding)\n";
    return d.str();
}

// The same entries posted to the workstation's worklist.
std::string Posted(const std::vector<Entry>& entries) {
    // The count goes ahead of the record, so the loader knows how many numbered items to look for.
    std::string text = "<nR=\"" + std::to_string(entries.size()) + "\">\r\n<MWLRecord>\r\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        // The post is flat: the step's attributes, such as 00400001 and 00400002, stand beside the
        // patient's with no sequence around them. The find handler has to put them into the step
        // sequence for its answers to equal those of wlmscpfs. Values are written unescaped, so
        // entries must not contain quotes or angle brackets.
        const std::pair<const char*, std::string> keys[] = {
            {"00100020", e.id},          {"00100010", e.name},           {"00100030", e.birth},
            {"00100040", e.sex},         {"00080050", e.accession},      {"00400001", e.station},
            {"00080060", e.modality},    {"00400002", e.date},           {"00400003", e.time},
            {"00400007", e.spsDescription}, {"00321060", e.requestedDescription}, {"00401001", e.requestedId},
            {"00400009", e.stepId},      {"0020000d", e.studyUid},       {"00080090", "REF^PHYS"},
            {"00400006", "PERF^PHYS"},   {"00321032", "REQ^PHYS"}};
        text += "<" + std::to_string(i) + ">\r\n";
        for (const auto& [key, value] : keys) text += std::string("<") + key + "=\"" + value + "\">";
        text += "\r\n</" + std::to_string(i) + ">\r\n";
    }
    return text + "</MWLRecord>\r\n";
}

// The answers of a findscu run: each response's dump lines, values without
// their padding, in order; the responses sorted (the two providers walk
// their entries in different orders).
std::vector<std::string> Answers(const std::string& output) {
    std::vector<std::string> answers;
    std::istringstream in(output);
    std::string current;
    bool inResponse = false;
    for (std::string line; std::getline(in, line);) {
        // A response's header closes the one before it and opens a new one only while the status
        // is pending. The final response therefore ends collection without adding an empty answer.
        if (line.find("Find Response:") != std::string::npos) {
            if (inResponse) answers.push_back(current);
            current.clear();
            inResponse = line.find("(Pending)") != std::string::npos;
            continue;
        }
        // Attribute lines are taken only from log lines that begin with "I:", which is how findscu
        // prints them at the -v level.
        if (!inResponse || line.rfind("I:", 0) != 0) continue;
        const std::size_t tag = line.find('(');
        // A tag looks like "(0010,0020)": counted from the bracket, the comma is at 5 and the
        // closing bracket at 10. Other bracketed text in the log fails this test.
        const bool element = tag != std::string::npos && line.size() > tag + 10 && line[tag + 5] == ',' &&
                             line[tag + 10] == ')';
        // Item and delimiter tags are dropped because a sequence may be encoded with explicit or
        // undefined length, which changes these lines but not the content.
        if (!element || line.find("(fffe,e0") != std::string::npos) continue;
        // Fourteen characters hold the tag, a space and the VR, as in "(0010,0020) LO". Starting
        // at the tag also drops the indentation of sequence items.
        std::string kept = line.substr(tag, 14);
        if (kept.compare(6, 5, "0000)") == 0) continue;  // group lengths, which only the toolkit writes
        const std::size_t open = line.find('['), close = line.find(']', open);
        if (open != std::string::npos && close != std::string::npos) {
            std::string value = line.substr(open + 1, close - open - 1);
            while (!value.empty() && value.back() == ' ') value.pop_back();
            kept += " [" + value + "]";
        } else if (line.find("(no value available)") != std::string::npos) {
            // An empty value is written the same way as a bracketed value of nothing but padding,
            // so the two compare equal. Lines with neither form, such as a sequence's own, keep
            // just tag and VR.
            kept += " []";
        }
        current += kept + "\n";
    }
    // Keeps the last answer when the output stops before a final response.
    if (inResponse) answers.push_back(current);
    std::sort(answers.begin(), answers.end());
    return answers;
}

dicom_peers::ToolResult FindWorklist(int port, const char* called, const std::vector<std::string>& keys) {
    // The -v option is needed for Answers, which reads the responses from the log. The calling
    // title must be the one the test registers with the workstation.
    std::vector<std::string> args = {"findscu", "-v", "-W", "-aet", "FINDSCU", "-aec", called};
    // Every return key the modalities ask for; a query's own values replace them.
    const std::vector<std::string> returned = {
        "PatientName",          "PatientID",         "PatientBirthDate",        "PatientSex",
        "AccessionNumber",      "StudyInstanceUID",  "ReferringPhysicianName",  "RequestedProcedureDescription",
        "RequestedProcedureID", "RequestingPhysician", "(0040,0100)[0].Modality", "(0040,0100)[0].ScheduledStationAETitle",
        "(0040,0100)[0].ScheduledProcedureStepStartDate", "(0040,0100)[0].ScheduledProcedureStepStartTime",
        "(0040,0100)[0].ScheduledPerformingPhysicianName", "(0040,0100)[0].ScheduledProcedureStepDescription",
        "(0040,0100)[0].ScheduledProcedureStepID"};
    for (const std::string& key : returned) {
        // The "=" is part of the comparison: "PatientName=SMITH*" suppresses the bare PatientName,
        // while a key passed without a value suppresses nothing.
        const bool given = std::any_of(keys.begin(), keys.end(),
                                       [&](const std::string& k) { return k.rfind(key + "=", 0) == 0; });
        if (!given) args.insert(args.end(), {"-k", key});
    }
    for (const std::string& key : keys) args.insert(args.end(), {"-k", key});
    args.insert(args.end(), {"127.0.0.1", std::to_string(port)});
    return dicom_peers::RunTool(args);
}

}  // namespace

TEST(WorklistPeers, AnswersAsWlmscpfsDoes) {
    // Without the DCMTK tools there is nothing to compare with, so the test is skipped rather than
    // failed.
    for (const char* tool : {"wlmscpfs", "findscu", "dump2dcm"})
        if (!dicom_peers::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
    testing_support::TempFolder temp("worklistpeers");
    const std::vector<Entry> entries = Entries();

    // wlmscpfs takes the called AE title as the name of a folder below its -dfp path and expects a
    // file named lockfile there. Hence the queries to it call "WLM".
    fs::create_directories(temp / "wl" / "WLM");
    std::ofstream(temp / "wl" / "WLM" / "lockfile");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const fs::path dump = temp / ("e" + std::to_string(i) + ".dump");
        std::ofstream(dump) << WorklistDump(entries[i]);
        const fs::path wl = temp / "wl" / "WLM" / ("e" + std::to_string(i) + ".wl");
        ASSERT_EQ(dicom_peers::RunTool({"dump2dcm", dump.string(), wl.string()}).status, 0);
    }
    const int wlmPort = dicom_peers::FreeLoopbackPort();
    dicom_peers::PeerProcess wlm;
    ASSERT_TRUE(wlm.Start({"wlmscpfs", "-dfp", (temp / "wl").string(), std::to_string(wlmPort)}, temp / "wlm.log"));
    // The process may be running before it listens; a query sent earlier would be refused.
    ASSERT_TRUE(dicom_peers::WaitForPort(wlmPort, std::chrono::seconds(10)));

    // Ours: the entries posted, saved to the worklist file, read back from it.
    ModalityWorklist posted, saved, worklist;
    XML xml;
    ASSERT_TRUE(xml.Parse(Posted(entries).c_str()));
    ASSERT_TRUE(posted.SerializeXML(xml, true));
    // Merge returns the number of entries added, so 4 shows that none was rejected or replaced
    // another.
    ASSERT_EQ(saved.Merge(posted), 4);
    ASSERT_TRUE(saved.SerializeFile(false, temp / "mwl.dat"));
    // A third list is filled from the file alone, so the answers also prove that the file keeps
    // every compared attribute.
    ASSERT_TRUE(worklist.SerializeFile(true, temp / "mwl.dat"));
    ASSERT_EQ(worklist.Count(), 4u);
    DICOMDatabase db;
    ASSERT_TRUE(db.Open((temp / "db").c_str(), nullptr, nullptr));
    db.Archives().RemoveAll();
    // These are the titles FindWorklist uses: KESTRUM is called, FINDSCU calls.
    db.Archives().AddOrUpdate(ApplicationEntity("KESTRUM", "127.0.0.1", 104, 104, 30, "here", "", false, kArchiveNode));
    db.Archives().AddOrUpdate(ApplicationEntity("FINDSCU", "127.0.0.1", 104, 104, 30, "modality", "", false, kArchiveNode));
    DatabaseServices services(db);
    // The services get a pointer to the list. The list is declared before them and the server
    // after them, so on any exit the server is destroyed first and the list outlives both.
    services.SetWorklist(&worklist);
    DicomServer server(services.Handlers());
    // Port 0 lets the system pick a free port, which the queries then read from server.Port().
    ASSERT_TRUE(server.Start(0, "127.0.0.1"));

    const std::string today = Date(0), tomorrow = Date(1);
    // The count is worked out by hand from Entries, such as 2 for "from tomorrow on" (P2 and P4).
    // It keeps two equally empty results from passing as agreement.
    struct Query {
        const char* what;
        std::vector<std::string> keys;
        std::size_t answers;
    } queries[] = {
        {"station, any modality", {"(0040,0100)[0].ScheduledStationAETitle=STATION1", "(0040,0100)[0].Modality=*"}, 2},
        {"name pattern", {"PatientName=SMITH*"}, 2},
        {"today to tomorrow", {"(0040,0100)[0].ScheduledProcedureStepStartDate=" + today + "-" + tomorrow}, 4},
        {"from tomorrow on", {"(0040,0100)[0].ScheduledProcedureStepStartDate=" + tomorrow + "-"}, 2},
        {"a day long past", {"(0040,0100)[0].ScheduledProcedureStepStartDate=19990101"}, 0},
        {"modality in the step", {"(0040,0100)[0].Modality=CT"}, 1},
        // (0032,1060) is a return key of both: answered with the entry's value.
        {"requested procedure description", {"PatientID=P3", "RequestedProcedureDescription"}, 1},
        {"accession number", {"AccessionNumber=A2"}, 1},
        {"two keys at once", {"PatientID=P3", "(0040,0100)[0].ScheduledStationAETitle=STATION2"}, 1},
    };
    for (const Query& q : queries) {
        SCOPED_TRACE(q.what);
        const auto theirs = FindWorklist(wlmPort, "WLM", q.keys);
        const auto ours = FindWorklist(server.Port(), "KESTRUM", q.keys);
        ASSERT_EQ(ours.status, 0) << ours.output;
        const auto expected = Answers(theirs.output);
        // The reference is checked first, so a wrong count here points to the wlmscpfs set-up or
        // the query and not to the workstation's answers.
        EXPECT_EQ(expected.size(), q.answers) << theirs.output;
        EXPECT_EQ(Answers(ours.output), expected) << ours.output;
    }
    server.Stop();
}

