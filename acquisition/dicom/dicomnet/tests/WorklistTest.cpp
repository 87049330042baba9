// The worklist query against DCMTK's wlmscpfs and the performed procedure
// step reports against a recording MPPS peer.
#include <gtest/gtest.h>

#include <QObject>

#include "NetTestSupport.h"
#include "acq/strings/StringIds.h"
#include "dicom_peers/OrthancPeer.h"
#include "dicom_peers/WorklistPeers.h"

using namespace nettest;
using dicomnet::CLTDicomNet;
using dicomnet::MWLITEMDATA;

namespace {

// One scheduled exam in dump2dcm's form.
std::string Item(const std::string& name, const std::string& accession, const std::string& birth,
                 const std::string& extra = {}) {
    // The step's attributes stand between the item and sequence delimiters of (0040,0100).
    // Whatever comes in extra is added after the sequence, at the top level, so its tags should be
    // higher than (0040,0100) to keep the ascending order of a data set. The study UID ends in the
    // length of the accession number, 6 for ACC001, so items with equally long numbers share it.
    return "(0008,0005) CS [ISO_IR 100]\n"
           "(0008,0050) SH [" + accession + "]\n"
           "(0008,0090) PN [Doe^John]\n"
           "(0010,0010) PN [" + name + "]\n"
           "(0010,0020) LO [ID-" + accession + "]\n"
           "(0010,0030) DA [" + birth + "]\n"
           "(0010,0040) CS [M]\n"
           "(0010,2201) LO [Canine]\n"
           "(0010,2292) LO [Beagle]\n"
           "(0010,2297) PN [Smith^John^^^]\n"
           "(0020,000d) UI [1.2.826.0.1.3680043.10.543.77." + std::to_string(accession.size()) + "]\n"
           "(0032,1060) LO [Thorax]\n"
           "(0040,1001) SH [RP-" + accession + "]\n"
           "(0040,0100) SQ\n"
           "(fffe,e000) -\n"
           "(0008,0060) CS [CR]\n"
           "(0040,0001) AE [TESSARO]\n"
           "(0040,0002) DA [20261219]\n"
           "(0040,0003) TM [093000]\n"
           "(0040,0007) LO [Thorax two views]\n"
           "(0040,0009) SH [SPS-" + accession + "]\n"
           "(fffe,e00d) -\n"
           "(fffe,e0dd) -\n" + extra;
}

// Owners as the two worklist windows are: one lists every answer, one
// waits for the answer to its accession number.
class ListOwner final : public QObject, public dicomnet::IWorklistList {
public:
    std::vector<MWLITEMDATA> items;
    std::vector<int> messages;
    void AddWorklistItem(const dicomkit::LDicomDS& answer) override {
        // The answer is a reference that belongs to the caller, so its fields are read out during
        // the call and no pointer to it is kept.
        items.push_back(dicomnet::ReadWorklistAnswer(answer));
    }

protected:
    // The job's messages come as Qt events, so they arrive while the event loop runs. The type is
    // checked before the cast because other custom events would come through here too.
    void customEvent(QEvent* event) override {
        if (event->type() == dicomnet::DicomNetMessage::kType)
            messages.push_back(static_cast<dicomnet::DicomNetMessage*>(event)->Code());
    }
};

class ResultOwner final : public QObject, public dicomnet::IWorklistResult {
public:
    int results = 0;
    // Starts at -1 so that a call with string 0 can be told from no call at all.
    int stringId = -1;
    bool matched = false;
    MWLITEMDATA match;
    std::vector<int> messages;
    // A null answer means that nothing matched. The match then keeps its default fields, which is
    // why a test can expect an empty patient name for an unknown accession number.
    void OnMWLQueryResult(const dicomkit::LDicomDS* answer, int id) override {
        ++results;
        stringId = id;
        matched = answer != nullptr;
        if (answer != nullptr) match = dicomnet::ReadWorklistAnswer(*answer);
    }

protected:
    void customEvent(QEvent* event) override {
        if (event->type() == dicomnet::DicomNetMessage::kType)
            messages.push_back(static_cast<dicomnet::DicomNetMessage*>(event)->Code());
    }
};

// The other keys keep their defaults, so the accession number is the one key set here.
dicomnet::WorklistKeys AccessionKeys(const std::string& accession) {
    dicomnet::WorklistKeys keys;
    keys.accessionNumber = accession;
    return keys;
}

struct Worklist : ::testing::Test {
    Events events;
    TestSettings settings;
    RecordingLogView view{events};
    testing_support::TempFolder folder{"mwl"};

    // The owner is passed in because the tests use different kinds. It has to outlive the job, so
    // the tests declare it before the job.
    std::unique_ptr<CLTDicomNet> Job(int kind, QObject* owner, const std::string& called) {
        auto job = std::make_unique<CLTDicomNet>(dicomnet::DicomNetContext{&settings});
        job->SetKind(kind);
        job->SetOwner(owner);
        job->SetLogView(&view);
        job->SetCalledAE(called);
        job->SetCallingAE("TESSARO");
        job->SetTickInterval(std::chrono::milliseconds(100));
        return job;
    }
};

}  // namespace

// A last name alone gets ^* added, so SMITH also finds SMITH^Anna. A star typed by the user stays
// as it is and gets no second one: SMITH* stays SMITH*, and JO* gives SMITH^JO*. A first name
// alone puts a star in the place of the last name, *^JO, with nothing added behind it. Two empty
// names give an empty key instead of a lone star.
TEST(WorklistKeys, PatientNameKeyFollowsTheWildcardRules) {
    struct Case {
        const char* last;
        const char* first;
        const char* key;
    };
    const Case cases[] = {
        {"SMITH", "", "SMITH^*"}, {"SMITH*", "", "SMITH*"},  {"SMITH", "JO", "SMITH^JO^*"},
        {"SMITH", "JO*", "SMITH^JO*"}, {"", "JO", "*^JO"}, {"", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dicomnet::ComposePatientNameKey(c.last, c.first), c.key) << c.last << "," << c.first;
}

// The same fixture items from wlmscpfs and from Orthanc's worklist plugin.
TEST_F(Worklist, QueryCarriesTheKeysInsideTheStepAndListsEveryAnswer) {
    // Two of the three items have the last name SMITH. JONES is there to show that the name key
    // reaches the peer and filters.
    const std::vector<std::string> items = {Item("SMITH^Anna^^", "ACC001", "20131030"),
                                            Item("SMITH^Bob", "ACC002", "20100102"),
                                            Item("JONES^Carl", "ACC003", "20090909")};
    dicom_peers::WlmScp wlmscpfs;
    ASSERT_TRUE(wlmscpfs.Start(folder / "wl", "WLMSCP", items));
    dicom_peers::OrthancPeer orthanc;
    // The files are written and the folder is set before Orthanc starts, so the worklist is
    // complete when the first query comes.
    ASSERT_TRUE(dicom_peers::WriteWorklistFiles(folder / "orthanc-wl", items));
    orthanc.SetWorklistFolder(folder / "orthanc-wl");
    ASSERT_TRUE(orthanc.Start(folder / "orthanc", "ORTHANC"));
    struct Peer {
        const char* ae;
        int port;
        // wlmscpfs leaves out the return keys it does not know, the
        // species and breed among them.
        bool veterinary;
    };
    for (const Peer peer : {Peer{"WLMSCP", wlmscpfs.Port(), false}, Peer{"ORTHANC", orthanc.DicomPort(), true}}) {
        SCOPED_TRACE(peer.ae);
        ListOwner owner;
        auto job = Job(dicomnet::kJobWorklistQuery, &owner, peer.ae);
        dicomnet::WorklistKeys keys;
        keys.modality = "CR";
        // Becomes the key SMITH^* and so matches SMITH^Anna^^ and SMITH^Bob but not JONES^Carl.
        keys.lastName = "SMITH";
        // The items are scheduled for 20261219, the last day of the range, so the range has to
        // include its end.
        keys.scheduledDate = "20261201-20261219";
        job->SetWorklistKeys(keys);
        ASSERT_EQ(job->SendConnect("", 0, "127.0.0.1", peer.port), 0);
        ASSERT_TRUE(RunEventsUntil([&] { return !owner.messages.empty(); }));
        EXPECT_EQ(owner.messages, std::vector<int>{dicomnet::kMessageReleased});
        ASSERT_EQ(owner.items.size(), 2u) << ::testing::PrintToString(events);
        // The order of the answers is up to the peer. Sorting by a field in which Anna's item
        // comes before Bob's lets the checks below use fixed positions.
        std::sort(owner.items.begin(), owner.items.end(),
                  [](const MWLITEMDATA& a, const MWLITEMDATA& b) { return a[8] < b[8]; });
        const MWLITEMDATA& first = owner.items[0];
        EXPECT_EQ(first[dicomnet::kMwlPatientName], "SMITH^Anna^^");
        EXPECT_EQ(first[dicomnet::kMwlOwnerName], "Smith^John^^^");
        EXPECT_EQ(first[dicomnet::kMwlSpecies], peer.veterinary ? "Canine" : "");
        EXPECT_EQ(first[dicomnet::kMwlBreed], peer.veterinary ? "Beagle" : "");
        EXPECT_EQ(first[dicomnet::kMwlBirthDate], "20131030");
        EXPECT_EQ(first[dicomnet::kMwlStepId], "SPS-ACC001");
        EXPECT_EQ(first[dicomnet::kMwlStepStartTime], "093000");
        EXPECT_EQ(first[dicomnet::kMwlStationAE], "TESSARO");
        EXPECT_EQ(first[dicomnet::kMwlProcedureId], "RP-ACC001");
        EXPECT_EQ(first[dicomnet::kMwlReferringPhysician], "Doe^John");
        EXPECT_EQ(owner.items[1][dicomnet::kMwlPatientName], "SMITH^Bob");
        EXPECT_TRUE(Has(events, "log \tCommand: MODALITY_WORKLIST_FIND"));
        EXPECT_TRUE(Has(events, "log Received C-Find Response: Status[Success - 0x0]"));
    }
    // The peer is stopped before its log is read, so the log covers both the query and the peer's
    // end.
    wlmscpfs.Stop();
    // wlmscpfs's log shows the identifier: the name key, and the modality
    // and date range inside the scheduled step.
    const std::string log = wlmscpfs.Log();
    EXPECT_NE(log.find("SMITH^*"), std::string::npos) << log;
    // The searches for the modality and the date range start at this position. A value standing
    // before the scheduled step sequence, at the top level, would therefore not be found and the
    // test would fail.
    const std::size_t step = log.find("(0040,0100)");
    ASSERT_NE(step, std::string::npos) << log;
    EXPECT_NE(log.find("[CR]", step), std::string::npos);
    EXPECT_NE(log.find("20261201-20261219", step), std::string::npos);
}

TEST_F(Worklist, AccessionQueryHandsTheMatchingAnswerToTheScanDialog) {
    dicom_peers::WlmScp peer;
    // The second item has an empty birth date, so a match with a blank field has to get through as
    // well.
    ASSERT_TRUE(peer.Start(folder / "wl", "WLMSCP", {Item("Rex", "ACC001", "20100102"), Item("Max", "ACC002", "")}));
    struct Case {
        const char* key;
        bool matched;
        const char* name;
    };
    // The third key is held by no item. The query still ends normally and the owner still gets its
    // one result, with a null answer.
    for (const Case c : {Case{"ACC001", true, "Rex"}, Case{"ACC002", true, "Max"}, Case{"NOPE", false, ""}}) {
        ResultOwner owner;
        auto job = Job(dicomnet::kJobWorklistQuery, &owner, "WLMSCP");
        job->SetWorklistKeys(AccessionKeys(c.key));
        job->SendConnect("", 0, "127.0.0.1", peer.Port());
        ASSERT_TRUE(RunEventsUntil([&] { return !owner.messages.empty(); }));
        EXPECT_EQ(owner.messages, std::vector<int>{dicomnet::kMessageReleased});
        EXPECT_EQ(owner.results, 1) << c.key;
        // String 0 comes with a match and without one: a query that simply finds nothing is not
        // reported as an error. An unreachable server gives another string, as a later test shows.
        EXPECT_EQ(owner.stringId, 0);
        EXPECT_EQ(owner.matched, c.matched) << c.key;
        EXPECT_EQ(owner.match[dicomnet::kMwlPatientName], c.name);
    }
}

namespace {

// Answers handed to the job as the kit hands them: no packaged node answers
// an accession key with an item in another letter case, or ends a query
// with a failure after its matches.
class AnswerProbe final : public CLTDicomNet {
public:
    using CLTDicomNet::CLTDicomNet;
    // Calls the job's own response handler directly, so a test can choose the status and the
    // answer without a connection or a running event loop.
    void Answer(std::uint16_t status, dicomkit::LDicomDS* answer) {
        OnReceiveCFindResponse(1, 99, dicomnet::sop::ModalityWorklistFind, status, answer);
    }
};

// Builds an answer with two elements at the top level, the accession number that the job compares
// and the patient name by which the test recognises the match.
dicomkit::LDicomDS Answer(const std::string& accession, const std::string& name) {
    dicomkit::LDicomDS ds;
    ds.SetStringValue(ds.InsertElement(nullptr, dicomkit::Tag(0x0008, 0x0050), dicomkit::vr::SH), accession);
    ds.SetStringValue(ds.InsertElement(nullptr, dicomkit::Tag(0x0010, 0x0010), dicomkit::vr::PN), name);
    return ds;
}

}  // namespace

// Both pending statuses carry a match, and every final status ends the
// query for the scan dialog (a warning used to end it, a failure to leave
// it waiting).
TEST_F(Worklist, PendingWarningsCarryMatchesAndEveryFinalStatusEndsTheQuery) {
    // 0x0000 is success, 0xA700 a refusal for lack of resources and 0xFE00 a cancelled query. All
    // three are final, and each has to hand over the match found before it.
    for (const std::uint16_t final : {std::uint16_t{0x0000}, std::uint16_t{0xA700}, std::uint16_t{0xFE00}}) {
        ResultOwner owner;
        AnswerProbe job(dicomnet::DicomNetContext{&settings});
        job.SetKind(dicomnet::kJobWorklistQuery);
        job.SetOwner(&owner);
        job.SetLogView(&view);
        job.SetWorklistKeys(AccessionKeys("ACC001"));
        // ACC0012 begins with the key ACC001 but is a different number, so comparing only the
        // beginning would wrongly pick Max.
        auto other = Answer("ACC0012", "Max");
        // Differs from the key in letter case alone and has to count as the match.
        auto lower = Answer("acc001", "Rex");
        job.Answer(0xFF01, &other);
        job.Answer(0xFF01, &lower);
        // The match is held back until the final status: after two pending answers the owner has
        // heard nothing.
        EXPECT_EQ(owner.results, 0);
        // A final response carries no data set, hence the null. The result must come from the
        // answer kept earlier.
        job.Answer(final, nullptr);
        EXPECT_EQ(owner.results, 1) << final;
        EXPECT_TRUE(owner.matched);
        EXPECT_EQ(owner.match[dicomnet::kMwlPatientName], "Rex");
        // The log shows the status in lower-case hexadecimal without leading zeros, so 0x0000
        // reads 0x0 and 0xA700 reads 0xa700.
        EXPECT_TRUE(Has(events, "log Received C-Find Response: Status[" + dicomnet::GetDimseStatusText(final) +
                                    " - 0x" + (final == 0 ? std::string("0") : final == 0xA700 ? "a700" : "fe00") +
                                    "]"));
        // The association is released after a failure or a cancel just as after success.
        EXPECT_TRUE(Has(events, "log Send Release Request"));
        // The event list belongs to the fixture. Left as it is, the release line of this round
        // would satisfy the check in the next.
        events.clear();
    }
}

TEST_F(Worklist, ScanDialogIsToldWhenNothingListensAndASilentPeerEndsByTime) {
    settings.timeout = 1;
    {
        // The block ends the first owner and its job before the silent peer's part begins.
        ResultOwner owner;
        auto job = Job(dicomnet::kJobWorklistQuery, &owner, "WLMSCP");
        job->SetWorklistKeys(AccessionKeys("ACC001"));
        job->SendConnect("", 0, "127.0.0.1", dicom_peers::FreeLoopbackPort());
        // Waits for the result itself and not for a message, because the dialog has to be told
        // through OnMWLQueryResult that the server is out of reach.
        ASSERT_TRUE(RunEventsUntil([&] { return owner.results > 0; }));
        EXPECT_EQ(owner.stringId, strings::id::kDicomServerUnreachable);
        EXPECT_FALSE(owner.matched);
    }
    dicom_peers::SilentPeer silent;
    ResultOwner owner;
    auto job = Job(dicomnet::kJobWorklistQuery, &owner, "WLMSCP");
    job->SetWorklistKeys(AccessionKeys("ACC001"));
    job->SendConnect("", 0, "127.0.0.1", silent.Port());
    ASSERT_TRUE(RunEventsUntil([&] { return !owner.messages.empty(); }));
    EXPECT_EQ(owner.messages, std::vector<int>{dicomnet::kMessageTimeout});
    // After a timeout the owner gets the message code alone. OnMWLQueryResult is not called,
    // unlike when the connect fails, so an owner has to handle both ways of ending.
    EXPECT_EQ(owner.results, 0);
}

namespace {

// Stands for an exam picked from the worklist. The start report takes its patient, step and
// procedure values from here, and the tests look for these same texts in the peer's dump.
MWLITEMDATA ExamItem() {
    MWLITEMDATA item;
    item[dicomnet::kMwlPatientName] = "Hansen^Rex";
    item[dicomnet::kMwlPatientId] = "VET-0042";
    item[dicomnet::kMwlBirthDate] = "20100102";
    item[dicomnet::kMwlSex] = "M";
    item[dicomnet::kMwlAccession] = "ACC001";
    item[dicomnet::kMwlStepId] = "SPS-1";
    item[dicomnet::kMwlStepDescription] = "Thorax two views";
    item[dicomnet::kMwlProcedureId] = "RP-1";
    item[dicomnet::kMwlProcedureDescription] = "Thorax";
    item[dicomnet::kMwlStudyUid] = "1.2.826.0.1.3680043.10.543.77.1";
    item[dicomnet::kMwlPerformedStationAE] = "TESSARO";
    return item;
}

// Builds on the worklist fixture for its job factory and settings. The list owner serves here for
// the messages it collects, as no worklist query is made.
struct ProcedureStep : Worklist {
    std::vector<int> messages;
    ListOwner owner;

    // Runs one report on the long-lived job; true when the job released.
    bool Report(CLTDicomNet& job, int kind, int port) {
        // The kind changes while the job stays the same, so the instance UID learned from the
        // start report is still there for the later ones.
        job.SetKind(kind);
        // The owner's messages pile up over several reports. Comparing with the count taken before
        // the connect keeps an earlier release from passing as the end of this one. Any new
        // message ends the wait, but a code other than released gives false.
        const std::size_t before = owner.messages.size();
        job.SendConnect("", 0, "127.0.0.1", port);
        return RunEventsUntil([&] { return owner.messages.size() > before; }) &&
               owner.messages.back() == dicomnet::kMessageReleased;
    }
};

}  // namespace

TEST_F(ProcedureStep, StartAndCompletionReachTheNodeWithWhatPs34Allows) {
    // The second argument is the instance UID that the peer puts in its answer to the N-CREATE.
    // The job has to take it over in place of the one it proposed.
    dicom_peers::MppsScp peer("MPPSSCP", "1.2.826.0.1.3680043.10.543.99.5");
    ASSERT_TRUE(peer.Start());
    auto job = Job(dicomnet::kJobStepStart, &owner, "MPPSSCP");
    job->SetWorklistItem(ExamItem());
    ASSERT_TRUE(Report(*job, dicomnet::kJobStepStart, peer.Port()));
    // The instance the node answered is the one later changes name.
    EXPECT_EQ(job->GetProcedureStepUid(), "1.2.826.0.1.3680043.10.543.99.5");
    ASSERT_TRUE(Report(*job, dicomnet::kJobStepInProgress, peer.Port()));
    job->SetPerformedSeries({{"1.2.3.10", "1.2.840.10008.5.1.4.1.1.1", "1.2.3.10.1", "Thorax"},
                             {"1.2.3.10", "1.2.840.10008.5.1.4.1.1.1", "1.2.3.10.2", "Thorax"},
                             {"1.2.3.11", "1.2.840.10008.5.1.4.1.1.1", "1.2.3.11.1", "Abdomen"}});
    ASSERT_TRUE(Report(*job, dicomnet::kJobStepCompleted, peer.Port()));

    const auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), 3u);
    const auto& start = requests[0];
    EXPECT_EQ(start.command, "N-CREATE");
    EXPECT_EQ(start.status, "IN PROGRESS");
    // ExamItem fills no field with CR, so the modality in the start report comes from the job and
    // not from the worklist item.
    for (const char* text : {"(0008,0060) CS [CR]", "(0010,0010) PN [Hansen^Rex]", "(0010,0020) LO [VET-0042]",
                             "(0010,0030) DA [20100102]", "(0040,0241) AE [TESSARO]", "(0040,0253) SH [RP-1]"})
        EXPECT_NE(start.dump.find(text), std::string::npos) << text << "\n" << start.dump;
    // The scheduled step's references stand inside (0040,0270).
    const std::size_t scheduled = start.dump.find("(0040,0270)");
    ASSERT_NE(scheduled, std::string::npos) << start.dump;
    // The search starts at the sequence because a value may also stand elsewhere: RP-1 is expected
    // at the top level as (0040,0253) and in here as (0040,1001).
    for (const char* text : {"(0020,000d) UI [1.2.826.0.1.3680043.10.543.77.1]", "(0008,0050) SH [ACC001]",
                             "(0040,1001) SH [RP-1]", "(0040,0009) SH [SPS-1]"})
        EXPECT_NE(start.dump.find(text, scheduled), std::string::npos) << text << "\n" << start.dump;

    // The N-SETs name the created instance and carry only what may change.
    const auto& progress = requests[1];
    EXPECT_EQ(progress.command, "N-SET");
    EXPECT_EQ(progress.instanceUid, "1.2.826.0.1.3680043.10.543.99.5");
    EXPECT_EQ(progress.status, "IN PROGRESS");
    EXPECT_EQ(progress.dump.find("(0010,0010)"), std::string::npos) << progress.dump;
    const auto& done = requests[2];
    EXPECT_EQ(done.status, "COMPLETED");
    // The end is taken when the report is made, so only the lengths can be checked: 8 digits for a
    // date as YYYYMMDD and 6 for a time as HHMMSS.
    EXPECT_EQ(done.endDate.size(), 8u);
    EXPECT_EQ(done.endTime.size(), 6u);
    // Each image gets a series entry of its own: three entries with one image each, although the
    // first two images name the same series.
    EXPECT_EQ(done.seriesImages, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(done.referencedImages, (std::vector<std::string>{"1.2.3.10.1", "1.2.3.10.2", "1.2.3.11.1"}));
    EXPECT_EQ(done.dump.find("(0010,0010)"), std::string::npos) << done.dump;
    EXPECT_EQ(done.dump.find("(0040,0270)"), std::string::npos) << done.dump;
}

TEST_F(ProcedureStep, EmptyCloseDiscontinuesAndACompletionWithoutStartSendsNothing) {
    // Without the second argument the peer's answer names no instance, so the UID proposed in the
    // N-CREATE stays in use.
    dicom_peers::MppsScp peer("MPPSSCP");
    ASSERT_TRUE(peer.Start());
    auto job = Job(dicomnet::kJobStepStart, &owner, "MPPSSCP");
    job->SetWorklistItem(ExamItem());
    ASSERT_TRUE(Report(*job, dicomnet::kJobStepStart, peer.Port()));
    // Comes from the same job as the start, which is how the N-SET knows the instance to close.
    ASSERT_TRUE(Report(*job, dicomnet::kJobStepDiscontinued, peer.Port()));
    auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The node keeps the instance we proposed when its answer names none of its own.
    EXPECT_EQ(requests[1].instanceUid, requests[0].instanceUid);
    EXPECT_EQ(requests[1].status, "DISCONTINUED");
    EXPECT_EQ(requests[1].endDate.size(), 8u);
    EXPECT_EQ(requests[1].dump.find("(0010,0020)"), std::string::npos) << requests[1].dump;

    // Set only now, after the two reports that should succeed. With ticks of 100 ms the job gives
    // up soon after its idle count passes 1.
    settings.timeout = 1;
    // A new job has had no start report and so knows no instance that an N-SET could name. It
    // connects but sends no request, and the timeout ends it.
    auto fresh = Job(dicomnet::kJobStepCompleted, &owner, "MPPSSCP");
    const std::size_t before = owner.messages.size();
    fresh->SendConnect("", 0, "127.0.0.1", peer.Port());
    ASSERT_TRUE(RunEventsUntil([&] { return owner.messages.size() > before; }));
    EXPECT_EQ(owner.messages.back(), dicomnet::kMessageTimeout);
    // Still the two requests from before: the completion without a start never reached the node.
    EXPECT_EQ(peer.Requests().size(), 2u);
}
