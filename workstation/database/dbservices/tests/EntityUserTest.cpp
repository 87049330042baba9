// The requestor addressed to the nodes of the database's list, against
// DCMTK's dcmqrscp and storescp: refusals without a connection, gateway
// destinations reached through their provider, moves as gets and gets as
// moves, a query's matches stored and counted, local answers.

#include "ws/dbservices/EntityUser.h"

#include "ArchiveFixture.h"
#include "ws/dbservices/DatabaseServices.h"
#include "dicom_peers/QrScp.h"
#include "dicom_peers/StoreScp.h"
#include "ws/dicomdata/DICOMView.h"
#include "ws/dicomnet/DicomServer.h"
#include "ws/dicomnet/PDU_Service.h"
#include "ws/dicomnet/SCProvider.h"
#include "ws/dicomnet/Socket.h"
#include "ws/records/DICOMRecord.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

using namespace ws;
using namespace archive_test;
namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The client log of a test, in a file of its folder.
class ClientLogFile {
public:
    explicit ClientLogFile(const fs::path& path) : path_(path) {
        log_.SetPath(path.string());
        SetClientLog(&log_);
    }
    ~ClientLogFile() { SetClientLog(nullptr); }
    std::string Text() const { return ReadText(path_); }

private:
    fs::path path_;
    DICOMViewLog log_;
};

DICOMDataObject StudyIdentifier(int study, int root = kStudyRoot) {
    DICOMRecord record;
    record.SetField(rec::PatID, study == 3 ? "P2" : "P1");
    record.SetField(rec::StInstUID, StudyUID(study));
    record.SetLevelValue(kLevelStudy);
    DICOMDataObject identifier;
    record.BuildQuery(identifier, false, root);
    return identifier;
}

class EntityOperations : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db.Open((temp / "db").c_str(), nullptr, nullptr));
        files = WriteCorpus(temp / "corpus");
    }
    void StoreCorpusLocally() {
        for (const std::string& f : files) ASSERT_TRUE(db.AddFile(f.c_str(), true)) << f;
    }
    int LocalImages() {
        DICOMRecord all;
        all.SetLevelValue(kLevelImage);
        Array<DICOMRecord> rows;
        db.FindRecords(all, rows, kQueryAll, 0);
        return static_cast<int>(rows.Count());
    }

    testing_support::TempFolder temp{"entityops"};
    DICOMDatabase db;
    std::vector<std::string> files;
};

}  // namespace

// Each refusal is logged with its line, and no connection is opened to the
// node it would have gone to.
TEST_F(EntityOperations, RefusalsAreLoggedWithoutConnecting) {
    Socket watched;
    ASSERT_TRUE(watched.Listen("0", "127.0.0.1"));
    const int port = watched.LocalPort();
    SetNodes(db, {Node("ARCHIVE", port)}, port);
    ClientLogFile log(temp / "client.log");
    EntityUser user(db);

    DICOMDataObject object;
    ASSERT_TRUE(object.LoadFile(files[0].c_str(), false));
    DICOMDataObject withoutInstance;
    withoutInstance.Copy(object);
    withoutInstance.WalkAndRestore([](VR* e) { return !(e->group == 0x0008 && e->element == 0x0018); });
    DICOMDataObject identifier = StudyIdentifier(1);

    struct Case {
        const char* what;
        std::function<DimseResult()> run;
        const char* line;
    } cases[] = {
        {"store to ourselves", [&] { return user.StoreAt(0, object, false); }, "ERROR: C-Store cannot store data to itself"},
        {"store without SOP instance", [&] { return user.StoreAt(1, withoutInstance, false); },
         "ERROR: C-Store Request missing SOP information"},
        {"move to an unlisted title", [&] { return user.MoveAt(1, identifier, "NOWHERE", kStudyRoot); },
         "ERROR: Unknown C-Move destination <NOWHERE>"},
        {"index outside the list", [&] { return user.EchoAt(7); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DimseResult result = c.run();
        EXPECT_FALSE(result.exchanged);
        EXPECT_FALSE(result.Succeeded());
        if (c.line) {
            EXPECT_NE(log.Text().find(c.line), std::string::npos) << log.Text();
        }
        EXPECT_FALSE(watched.Readable(100)) << "a connection was opened";
    }
}

// A node of type 2 (gateway destination) is reached through the gateway
// provider of the list, and the request names the destination in
// (0000,1234). The provider here is an acceptor of the toolkit that keeps
// the command it received.
TEST_F(EntityOperations, EchoToAGatewayDestinationReachesItsProvider) {
    Socket listener;
    ASSERT_TRUE(listener.Listen("0", "127.0.0.1"));
    SetNodes(db, {Node("PROVIDER", listener.LocalPort(), kStudyRoot, false, kGatewayProvider),
                  Node("FARAWAY", 1, kStudyRoot, false, kGatewayDestination)});
    std::string named;
    std::thread provider([&] {
        if (!listener.Accept()) return;
        PDU_Service association(2);
        association.GetSocket().SetTimeout(10);
        if (!association.Accept(listener.TakeConnectedHandle(), nullptr)) return;
        DICOMCommandObject command;
        if (!association.ReceiveObject(&command)) return;
        named = GetText(command, 0x0000, cmd::kGatewayDestination);
        SCProvider answer(2, RequestHandlers{});
        DICOMCommandObject response;
        PutUShort(response, 0x0000, cmd::kCommandField, command::kEcho | command::kResponseBit);
        PutUShort(response, 0x0000, cmd::kRespondedMessageID, command.GetUShort(0x0000, cmd::kMessageID));
        PutUShort(response, 0x0000, cmd::kDataSetType, command::kNoDataSet);
        PutUShort(response, 0x0000, cmd::kStatus, status::kSuccess);
        answer.SendMessage(association, &response, nullptr, "echo answer");
        association.Release();
    });
    EntityUser user(db);
    const DimseResult result = user.EchoAt(2);
    provider.join();
    EXPECT_EQ(named, "FARAWAY");
    EXPECT_TRUE(result.Succeeded());
}

// A move to the workstation from an archive whose useMoveAsGet is off runs
// a C-GET on one association; a get from one whose flag is on runs a
// C-MOVE to the workstation's listener. Either way the study arrives, and
// dcmqrscp's log says which service it served.
TEST_F(EntityOperations, MoveAsGetBothWays) {
    for (const char* tool : {"dcmqrscp", "storescu"})
        if (!dicom_peers::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
    DatabaseServices services(db);
    DicomServer listener(services.Handlers());
    ASSERT_TRUE(listener.Start(0, "127.0.0.1"));
    dicom_peers::QrScp archive;
    ASSERT_TRUE(archive.Start(temp / "qr", "QRSCP", {{kLocalTitle, listener.Port()}}, true));
    ASSERT_TRUE(archive.Store(files));
    SetNodes(db, {Node("QRSCP", archive.Port(), kStudyRoot, false)}, listener.Port());
    db.Archives().GetAt(1)->rights = kAllRights;
    EntityUser user(db);

    DICOMDataObject study1 = StudyIdentifier(1);
    const DimseResult got = user.MoveAt(1, study1, kLocalTitle, kStudyRoot);
    EXPECT_TRUE(got.Succeeded());
    EXPECT_EQ(got.completed, 3);
    EXPECT_EQ(LocalImages(), 3);
    EXPECT_NE(archive.Log().find("Received Get SCP"), std::string::npos);
    EXPECT_EQ(archive.Log().find("Received Move SCP"), std::string::npos);

    db.Archives().GetAt(1)->useMoveAsGet = true;
    DICOMDataObject study3 = StudyIdentifier(3);
    const DimseResult moved = user.GetAt(1, study3, kStudyRoot);
    EXPECT_TRUE(moved.Succeeded());
    EXPECT_EQ(moved.completed, 2);
    EXPECT_NE(archive.Log().find("Received Move SCP"), std::string::npos);
    EXPECT_EQ(LocalImages(), 5);
    listener.Stop();
}

// Storing the local matches of a query sends every one of them and counts
// each: a match whose file went missing is a failed one, and the result
// is a warning, not a success.
TEST_F(EntityOperations, AQuerysMatchesAllReachStorescpAndAreCounted) {
    if (!dicom_peers::HaveTool("storescp")) GTEST_SKIP() << "storescp missing";
    StoreCorpusLocally();
    dicom_peers::StoreScp storescp;
    ASSERT_TRUE(storescp.Start(temp / "received", "STORESCP"));
    SetNodes(db, {Node("STORESCP", storescp.Port())});
    EntityUser user(db);

    DICOMRecord patient;
    patient.SetField(rec::PatID, "P1");
    patient.SetLevelValue(kLevelPatient);
    DICOMDataObject identifier;
    patient.BuildQuery(identifier, false, kPatientRoot);
    DimseResult result = user.StoreAt(1, identifier, true);
    EXPECT_TRUE(result.exchanged);
    EXPECT_EQ(result.status, status::kSuccess);
    EXPECT_EQ(result.completed, 5);
    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(storescp.ReceivedFiles().size(), 5u);

    // One file of study 3 is gone from the database folder.
    DICOMRecord study3;
    study3.SetField(rec::PatID, "P2");
    study3.SetField(rec::StInstUID, StudyUID(3));
    study3.SetLevelValue(kLevelImage);
    Array<DICOMRecord> rows;
    db.FindRecords(study3, rows, kQueryAll, 0);
    ASSERT_EQ(rows.Count(), 2u);
    fs::remove(rows.First()->element.GetField(rec::Filename));
    study3.SetLevelValue(kLevelStudy);
    DICOMDataObject missing;
    study3.BuildQuery(missing, false, kPatientRoot);
    result = user.StoreAt(1, missing, true);
    EXPECT_EQ(result.status, status::kSubOperationsFailed);
    EXPECT_EQ(result.completed, 1);
    EXPECT_EQ(result.failed, 1);
    EXPECT_FALSE(result.Succeeded() && result.Class() == StatusClass::Success);
}

// While "UseDICOMForLocalAccess" is off the workstation's own entry is
// answered by the database: no association is opened.
TEST_F(EntityOperations, ALocalFindOpensNoAssociation) {
    StoreCorpusLocally();
    Socket watched;
    ASSERT_TRUE(watched.Listen("0", "127.0.0.1"));
    SetNodes(db, {}, watched.LocalPort());
    db.Settings().useDICOMForLocalAccess = false;
    EntityUser user(db);
    DICOMRecord studies;
    studies.SetLevelValue(kLevelStudy);
    DICOMDataObject identifier;
    studies.BuildQuery(identifier, true, kStudyRoot);
    EntityUser::Results results;
    const DimseResult found = user.FindAt(0, identifier, results, kStudyRoot);
    EXPECT_TRUE(found.Succeeded());
    EXPECT_EQ(results.size(), 3u);
    EXPECT_EQ(found.matches, 3u);
    EXPECT_FALSE(watched.Readable(200));
}
