// The engine against real archives (DCMTK's dcmqrscp, Orthanc) and a real
// storage peer (storescp): the level walk, the levels a search runs at,
// retrieves now and as tasks, moves, and the question about local copies.

#include "ws/qrtasks/DQR.h"

#include "ArchiveFixture.h"
#include "TestObjects.h"
#include "dicom_peers/OrthancPeer.h"
#include "dicom_peers/QrScp.h"
#include "dicom_peers/StoreScp.h"
#include "ws/studydb/DICOMDatabase.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace ws;
using namespace archive_test;
using namespace std::chrono_literals;

namespace {

int CountByWalking(DQR& engine) {
    if (engine.IsAtBottomLevel()) return engine.ResultCount();
    int images = 0;
    const int answers = engine.ResultCount();
    for (int i = 0; i < answers; ++i) {
        EXPECT_TRUE(engine.GoDown(i));
        images += CountByWalking(engine);
        EXPECT_TRUE(engine.GoUp());
    }
    return images;
}

class Answering : public IArchivePrompt {
public:
    explicit Answering(Answer answer) : answer_(answer) {}
    Answer Ask(const std::string& question) override {
        questions.push_back(question);
        return answer_;
    }
    std::vector<std::string> questions;

private:
    Answer answer_;
};

DICOMRecord StudyRecord(int study) {
    DICOMRecord r;
    r.SetField(rec::PatID, study == 3 ? "P2" : "P1");
    r.SetField(rec::StInstUID, StudyUID(study));
    r.SetLevelValue(kLevelStudy);
    return r;
}

class Archives : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"dcmqrscp", "storescu", "storescp", "dump2dcm"})
            if (!dicom_peers::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
        ASSERT_TRUE(db.Open((temp / "db").c_str(), nullptr, nullptr));
        files = WriteCorpus(temp / "corpus");
        ASSERT_TRUE(storescp.Start(temp / "received", "STORESCP"));
        ASSERT_TRUE(qr.Start(temp / "qr", "QRSCP", {{"STORESCP", storescp.Port()}}));
        ASSERT_TRUE(qr.Store(files));
        SetNodes(db, {Node("QRSCP", qr.Port()), Node("STORESCP", storescp.Port())});
    }
    int LocalImages() {
        DICOMRecord all;
        all.SetLevelValue(kLevelImage);
        Array<DICOMRecord> rows;
        db.FindRecords(all, rows, kQueryAll, 0);
        return static_cast<int>(rows.Count());
    }

    testing_support::TempFolder temp{"archives"};
    DICOMDatabase db;
    std::vector<std::string> files;
    dicom_peers::StoreScp storescp;
    dicom_peers::QrScp qr;
};

}  // namespace

// Walking dcmqrscp and Orthanc level by level finds every object of the
// fixture once.
TEST_F(Archives, WalkCountsTheObjects) {
    DQR engine(&db);
    ASSERT_TRUE(engine.SelectArchive(1, true));
    EXPECT_EQ(engine.LinkState(), DQR::kLinkConnected);
    ASSERT_TRUE(engine.FindFromTop(DICOMRecord()));
    EXPECT_EQ(CountByWalking(engine), 7);

    if (!dicom_peers::HaveTool("Orthanc")) GTEST_SKIP() << "Orthanc missing";
    dicom_peers::OrthancPeer orthanc;
    ASSERT_TRUE(orthanc.Start(temp / "orthanc", "ORTHANC", dicom_peers::OrthancModality{kLocalTitle, "127.0.0.1", 104}));
    std::vector<std::string> store = {"storescu", "-aet", "STORESCU", "-aec", "ORTHANC", "127.0.0.1",
                                      std::to_string(orthanc.DicomPort())};
    store.insert(store.end(), files.begin(), files.end());
    ASSERT_EQ(dicom_peers::RunTool(store).status, 0);
    db.Archives().AddOrUpdate(Node("ORTHANC", orthanc.DicomPort(), kPatientRoot));
    DQR other(&db);
    ASSERT_TRUE(other.SelectArchive(3, true));
    ASSERT_TRUE(other.FindFromTop(DICOMRecord()));
    EXPECT_EQ(other.ResultCount(), 2);  // patient root: two patients
    EXPECT_EQ(CountByWalking(other), 7);
}

// On a study-root archive a series record with a definite study runs one
// series-level C-FIND, a patient record a study-level one; an empty
// image-level search goes up to the series level, then to the study level
// with the top query.
TEST_F(Archives, SearchesRunAtTheLevelsTheRootAllows) {
    DQR engine(&db);
    ASSERT_TRUE(engine.SelectArchive(1, false));
    DICOMRecord series = StudyRecord(1);
    series.SetLevelValue(kLevelSeries);
    ASSERT_TRUE(engine.Find(series, nullptr));
    EXPECT_EQ(engine.ResultCount(), 2);
    DICOMRecord patient;
    patient.SetField(rec::PatID, "P1");
    patient.SetLevelValue(kLevelPatient);
    Array<DICOMRecord> studies;
    ASSERT_TRUE(engine.Find(patient, &studies));
    EXPECT_EQ(studies.Count(), 2u);
    EXPECT_EQ(qr.FindLevels(), (std::vector<std::string>{"SERIES", "STUDY"}));

    engine.topQuery = DICOMRecord();
    engine.topQuery.SetLevelValue(kLevelStudy);
    engine.query = StudyRecord(1);
    engine.query.SetField(rec::StInstUID, "1.2.826.0.1.3680043.9.7100.99");  // no such study
    engine.query.SetField(rec::SerInstUID, "1.2.826.0.1.3680043.9.7100.99.1");
    engine.query.SetLevelValue(kLevelImage);
    ASSERT_TRUE(engine.RunFind(true));
    EXPECT_EQ(engine.ResultCount(), 3);
    EXPECT_EQ(qr.FindLevels(), (std::vector<std::string>{"SERIES", "STUDY", "IMAGE", "SERIES", "STUDY"}));
}

// A retrieve now stores every object of the study; one as a task (no
// schedule dialog: from now for 20 minutes) stores them within its window,
// on the task thread.
TEST_F(Archives, RetrievesNowAndAsTasks) {
    DQR engine(&db);
    ASSERT_TRUE(engine.SelectArchive(1, false));
    ASSERT_TRUE(engine.RetrieveRecord(StudyRecord(1), false));
    EXPECT_EQ(engine.LastResult().completed, 3);
    EXPECT_EQ(LocalImages(), 3);

    engine.stepInterval = 50ms;
    ASSERT_TRUE(engine.RetrieveRecord(StudyRecord(3), true));
    DQRTask task;
    ASSERT_TRUE(engine.GetTask(0, task));
    EXPECT_EQ(task.kind, kTaskRetrieve);
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (LocalImages() < 5 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(LocalImages(), 5);
    EXPECT_TRUE(task.window.Contains([] {
        DateTime now;
        now.SetNow();
        return now;
    }()));
    const auto removed = std::chrono::steady_clock::now() + 10s;
    while (engine.TaskCount() > 0 && std::chrono::steady_clock::now() < removed) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(engine.TaskCount(), 0);
}

// A synchronisation retrieves the archive's studies the workstation does
// not hold yet, and keeps going (its one attempt stays).
TEST_F(Archives, SynchronisationFetchesWhatIsMissing) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(db.AddFile(files[static_cast<std::size_t>(i)].c_str(), true));  // study 1
    DQRTask sync;
    sync.kind = kTaskSynchronise;
    sync.archive = 1;
    sync.root = kStudyRoot;
    sync.query.SetLevelValue(kLevelStudy);
    EXPECT_EQ(sync.Execute(&db), 1);
    EXPECT_EQ(LocalImages(), 7);
    EXPECT_EQ(sync.attempts, 1);
    EXPECT_TRUE(sync.IsPending());
}

// A move of every answer to storescp delivers every object.
TEST_F(Archives, MoveToStorescpDeliversAll) {
    DQR engine(&db);
    ASSERT_TRUE(engine.SelectArchive(1, false));
    ASSERT_TRUE(engine.FindFromTop(DICOMRecord()));
    ASSERT_EQ(engine.ResultCount(), 3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(engine.FindFromTop(DICOMRecord()));
        EXPECT_TRUE(engine.MoveResultTo(i, "STORESCP", false)) << i;
    }
    EXPECT_EQ(storescp.ReceivedFiles().size(), 7u);
    EXPECT_FALSE(engine.MoveTo(false, "NOWHERE"));
}

// With more than ten local objects of the study the user is asked whether
// to open them instead; with ten the study is retrieved without a question.
TEST_F(Archives, ElevenLocalCopiesAskTenDoNot) {
    for (int n = 1; n <= 11; ++n) {
        studydb_test::Identity id;
        id.patientID = "P1";
        id.patientName = "SMITH^ANNA";
        id.studyUID = StudyUID(1);
        id.seriesUID = SeriesUID(1, 7);
        id.instanceUID = SeriesUID(1, 7) + "." + std::to_string(n);
        DICOMDataObject object;
        studydb_test::MakeObject(object, id);
        ASSERT_TRUE(db.AddObject(object, nullptr, false));
    }
    DQR engine(&db);
    Answering cancel(IArchivePrompt::Answer::Cancel);
    engine.prompt = &cancel;
    ASSERT_TRUE(engine.SelectArchive(1, false));
    DICOMRecord p1;
    p1.SetField(rec::PatID, "P1");
    p1.SetLevelValue(kLevelStudy);
    ASSERT_TRUE(engine.FindFromTop(p1));
    int study1 = -1;
    for (int i = 0; i < engine.ResultCount(); ++i) {
        DICOMRecord r;
        char mark;
        engine.GetResult(i, r, mark);
        if (StudyUID(1) == r.GetField(rec::StInstUID)) study1 = i;
    }
    ASSERT_GE(study1, 0);
    EXPECT_TRUE(engine.RetrieveResult(study1, false, true));
    ASSERT_EQ(cancel.questions.size(), 1u);
    EXPECT_NE(cancel.questions[0].find("You have 11 matching images, already"), std::string::npos);
    EXPECT_EQ(LocalImages(), 11);  // cancelled: nothing retrieved

    DICOMRecord one;
    one.SetField(rec::PatID, "P1");
    one.SetField(rec::StInstUID, StudyUID(1));
    one.SetField(rec::SerInstUID, SeriesUID(1, 7));
    one.SetField(rec::ImgSOPInstUID, SeriesUID(1, 7) + ".11");
    ASSERT_EQ(db.Delete(one), 1);
    ASSERT_TRUE(engine.FindFromTop(p1));
    EXPECT_TRUE(engine.RetrieveResult(study1, false, true));
    EXPECT_EQ(cancel.questions.size(), 1u);
    EXPECT_EQ(LocalImages(), 13);  // ten of ours and the study's three
}
