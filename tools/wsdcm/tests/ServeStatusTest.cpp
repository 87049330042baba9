// What wsdcm serve answers, by cause, to DCMTK's storescu and movescu and to
// a scripted peer: stored, stored with values changed, an object it cannot
// take as it is, a destination it cannot reach; and what it keeps of what
// it was sent.

#include "ServeFixture.h"

#include "ws/dicomdata/TransferSyntaxUID.h"
#include "ws/dicomnet/PDU_Service.h"
#include "ws/dicomnet/SCUser.h"
#include "ws/records/DICOMRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace serve_test;

namespace {

// A small image of patient `id` written by dump2dcm from dump lines (the
// SOP class, instance and study UIDs and the Modality are the caller's).
std::string WriteObject(const fs::path& folder, const std::string& name, const std::string& lines,
                        const std::string& id = "C1") {
    const fs::path dump = folder / (name + ".dump"), file = folder / (name + ".dcm");
    std::ofstream(dump, std::ios::binary)
        << lines << "(0010,0010) PN [CAUSE^TEST]\n(0010,0020) LO [" << id << "]\n"
        << "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 2\n(0028,0011) US 2\n"
        << "(0028,0100) US 16\n(0028,0101) US 12\n(0028,0102) US 11\n(0028,0103) US 0\n"
        << "(7fe0,0010) OW 0001\\0002\\0003\\0004\n";
    auto written = RunTool({"dump2dcm", "+te", "-q", dump.string(), file.string()});
    EXPECT_EQ(written.status, 0) << written.output;
    return file.string();
}

std::string Identity(const std::string& sopClass, const std::string& study, const std::string& instance,
                     const char* modality) {
    return "(0008,0016) UI =" + sopClass + "\n(0008,0018) UI [" + instance + "]\n(0008,0060) CS [" + modality +
           "]\n(0020,000d) UI [" + study + "]\n(0020,000e) UI [" + study + ".1]\n";
}

}  // namespace

// Each store is answered by its cause: success; 0xB000 when the store
// changed a value (a secondary capture image's Modality becomes SC);
// 0xC000 for an object that cannot be taken as it is (a SOP Instance UID
// that is no UID, one stored under another patient). Nothing answers
// "out of resources" but a lack of resources.
TEST_F(Serve, StoresAreAnsweredByTheirCause) {
    if (!dicom_peers::HaveTool("dump2dcm")) GTEST_SKIP() << "dump2dcm is missing";
    const std::string study = kRoot + "80", uid64 = kRoot + "80.1." + std::string(64 - kRoot.size() - 5, '3');
    ASSERT_EQ(uid64.size(), 64u);
    const struct {
        const char* what;
        std::string file;
        std::vector<const char*> answers;  // as storescu names them (one of them)
        bool stored;
    } cases[] = {
        {"a CT image", WriteObject(dir_.Path(), "ct", Identity("CTImageStorage", study, study + ".1.1", "CT")), {"Success"},
         true},
        {"a secondary capture image of modality OT",
         WriteObject(dir_.Path(), "sc", Identity("SecondaryCaptureImageStorage", study, study + ".1.2", "OT")),
         {"Warning: CoercionOfDataElements"}, true},
        {"a SOP Instance UID with a letter in it",
         WriteObject(dir_.Path(), "letter", Identity("CTImageStorage", study, study + ".1.1.x", "CT")),
         {"Error: CannotUnderstand"}, false},
        {"a SOP Instance UID of 65 characters",
         WriteObject(dir_.Path(), "long", Identity("CTImageStorage", study, uid64 + "4", "CT")),
         // storescu names the instance by its first 64 characters: the
         // object is not the one its request names.
         {"Error: CannotUnderstand", "Error: DataSetDoesNotMatchSOPClass"}, false},
        {"an instance stored for another patient",
         WriteObject(dir_.Path(), "other", Identity("CTImageStorage", study, study + ".1.1", "CT"), "C2"),
         {"Error: CannotUnderstand"}, false},
    };
    StartServer();
    std::size_t stored = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto store = Peer("storescu", "STORESCU");
        store.insert(store.end(), {"-v", "-R"});
        store = At(store);
        store.push_back(c.file);
        auto result = RunTool(store);
        EXPECT_TRUE(std::any_of(c.answers.begin(), c.answers.end(), [&](const char* answer) {
            return result.output.find(std::string("Received Store Response (") + answer + ")") != std::string::npos;
        })) << result.output;
        if (c.stored) ++stored;
        EXPECT_EQ(FilesByInstance(dir_ / "db").size(), stored);
    }
    // The one copy of the CT image is the first patient's.
    auto count = RunTool({kWsdcm, "db", "count", "--folder", (dir_ / "db").string(), "--level", "PATIENT"});
    EXPECT_EQ(count.output, "1\n");
}

// A stored object keeps the VR its sender gave each element, private ones
// included: the database file lists as the sender's does.
TEST_F(Serve, PrivateElementsKeepTheirVR) {
    if (!dicom_peers::HaveTool("dump2dcm")) GTEST_SKIP() << "dump2dcm is missing";
    const std::string study = kRoot + "81";
    const std::string file =
        WriteObject(dir_.Path(), "private", Identity("CTImageStorage", study, study + ".1.1", "CT") +
                                         "(0009,0010) LO [ACME 1.0]\n(0009,1001) DS [1.5\\2.25]\n"
                                         "(0009,1002) US 7\n(0009,1003) LT [a note]\n");
    StartServer();
    auto store = At(Peer("storescu", "STORESCU"));
    store.push_back(file);
    ASSERT_EQ(RunTool(store).status, 0);
    auto inDatabase = FilesByInstance(dir_ / "db");
    ASSERT_EQ(inDatabase.count(study + ".1.1"), 1u);
    std::vector<std::string> privateLines;
    for (const std::string& line : DataSetLines(inDatabase[study + ".1.1"]))
        if (line.rfind("(0009,", 0) == 0) privateLines.push_back(line.substr(0, line.find('#')));
    const std::vector<std::string> expected = {"(0009,0010) LO [ACME 1.0]", "(0009,1001) DS [1.5\\2.25]",
                                               "(0009,1002) US 7", "(0009,1003) LT [a note]"};
    ASSERT_EQ(privateLines.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(privateLines[i].rfind(expected[i], 0), 0u) << privateLines[i];
}

// A data set cut short after its pixel data (the coder reads such old
// files) is refused when it comes over the network, and nothing is kept.
TEST_F(Serve, ADataSetCutShortIsRefused) {
    StartServer({"--peer", "SCRIPTED"});
    const std::string study = kRoot + "82", instance = study + ".1.1";
    ws::PDU_Service association(0);
    association.AddAbstractSyntax("1.2.840.10008.5.1.4.1.1.2");
    association.AddProposedTransferSyntax("1.2.840.10008.5.1.4.1.1.2", ws::uid::kImplicitLittle);
    ASSERT_TRUE(association.ConnectNode(ws::RemoteNode{"WS", "127.0.0.1", port_, "SCRIPTED", 10}));
    ws::DICOMDataObject set;
    for (const auto& [group, element, vr, text] :
         std::vector<std::tuple<std::uint16_t, std::uint16_t, std::uint16_t, std::string>>{
             {0x0008, 0x0016, ws::vr::UI, "1.2.840.10008.5.1.4.1.1.2"},
             {0x0008, 0x0018, ws::vr::UI, instance},
             {0x0010, 0x0010, ws::vr::PN, "CUT^SHORT"},
             {0x0010, 0x0020, ws::vr::LO, "C3"},
             {0x0020, 0x000D, ws::vr::UI, study},
             {0x0020, 0x000E, ws::vr::UI, study + ".1"}})
        ws::PutText(set, group, element, text.c_str(), vr);
    std::uint16_t pixels[4] = {1, 2, 3, 4};
    set.Push(new ws::VR(0x7FE0, 0x0010, 8, pixels, true, 'O', 'W'));
    // The data set as the context codes it, and after the pixel data an
    // element whose value is cut short.
    ws::LinkedBuffer coded;
    ws::DICOMCoder coder;
    ASSERT_TRUE(coder.WriteDataSet(&set, coded, ws::kCodingImplicitLittle));
    std::uint8_t* codedBytes = nullptr;
    const long codedLength = coded.TakeOutput(&codedBytes);
    ASSERT_GT(codedLength, 0);
    std::vector<std::uint8_t> bytes(codedBytes, codedBytes + codedLength);
    std::free(codedBytes);
    for (std::uint8_t b : {0xE1, 0x7F, 0x10, 0x00, 0x64, 0x00, 0x00, 0x00}) bytes.push_back(b);
    bytes.insert(bytes.end(), 10, 'x');

    ws::DICOMCommandObject command;
    ws::PutText(command, 0x0000, ws::cmd::kAffectedSOPClass, "1.2.840.10008.5.1.4.1.1.2", ws::vr::UI);
    ws::PutUShort(command, 0x0000, ws::cmd::kCommandField, ws::command::kStore);
    ws::PutUShort(command, 0x0000, ws::cmd::kMessageID, 5);
    ws::PutUShort(command, 0x0000, ws::cmd::kPriority, 0);
    ws::PutUShort(command, 0x0000, ws::cmd::kDataSetType, ws::command::kDataSetFollows);
    ws::PutText(command, 0x0000, ws::cmd::kAffectedSOPInstance, instance.c_str(), ws::vr::UI);
    ws::SCUser user(0);
    ASSERT_TRUE(user.SendMessage(association, &command, nullptr, "store"));
    // One P-DATA-TF: the last fragment of the data set on the CT context.
    const std::uint8_t context = association.Request().presentationContexts.First()->element.presentationContextID;
    std::vector<std::uint8_t> pdu = {0x04, 0x00};
    const std::uint32_t pdv = static_cast<std::uint32_t>(bytes.size()) + 2, length = pdv + 4;
    for (int shift : {24, 16, 8, 0}) pdu.push_back(static_cast<std::uint8_t>(length >> shift));
    for (int shift : {24, 16, 8, 0}) pdu.push_back(static_cast<std::uint8_t>(pdv >> shift));
    pdu.push_back(context);
    pdu.push_back(0x02);
    pdu.insert(pdu.end(), bytes.begin(), bytes.end());
    ASSERT_EQ(association.GetSocket().Send(pdu.data(), pdu.size()), 1);
    ws::DICOMCommandObject response;
    ws::DICOMDataObject none;
    ASSERT_NE(user.ReceiveResponse(association, response, none, ws::command::kStore | ws::command::kResponseBit, 5,
                                   "store"),
              0)
        << server_.Log();
    EXPECT_EQ(response.GetUShort(0x0000, ws::cmd::kStatus), ws::status::kCannotUnderstand);
    association.Release();
    EXPECT_TRUE(FilesByInstance(dir_ / "db").empty());
}

// A C-MOVE to a destination the node list names but that does not answer
// is no "move destination unknown": the sub-operations could not be
// performed (0xA702), and each is counted as failed.
TEST_F(Serve, AMoveToAnUnreachableDestinationCannotPerformItsSubOperations) {
    const int closed = dicom_peers::FreeLoopbackPort();
    StartServer({"--peer", "GONE@127.0.0.1:" + std::to_string(closed)});
    auto store = At(Peer("storescu", "STORESCU"));
    store.insert(store.end(), files_.begin(), files_.end());
    ASSERT_EQ(RunTool(store).status, 0);
    auto move = Peer("movescu", "MOVESCU");
    move.insert(move.end(), {"-d", "-S", "-aem", "GONE", "-k", "QueryRetrieveLevel=STUDY", "-k",
                             "StudyInstanceUID=" + Corpus::StudyUID(1)});
    auto moved = RunTool(At(move));
    const std::size_t final = moved.output.find("Received Final Move Response");
    ASSERT_NE(final, std::string::npos) << moved.output;
    EXPECT_NE(moved.output.find("DIMSE Status                  : 0xa702: Refused", final), std::string::npos)
        << moved.output;
    EXPECT_NE(moved.output.find("Failed Suboperations          : 2", final), std::string::npos) << moved.output;
}

// Keys are read whole: a list longer than the database holds (3 000
// patient IDs) is refused, by C-FIND with 0xA700 and by C-MOVE with 0xA701,
// and nothing is sent; a date key that is no date is refused (0xA900); a
// list with an empty value matches by its other values only.
TEST_F(Serve, KeysTheDatabaseCannotHoldAreRefused) {
    StartServer();
    auto store = At(Peer("storescu", "STORESCU"));
    store.insert(store.end(), files_.begin(), files_.end());
    ASSERT_EQ(RunTool(store).status, 0);
    std::string ids;
    for (int i = 0; i < 3000; ++i) ids += "P" + std::to_string(i) + "\\";
    ids += "P1";
    auto find = [&](std::vector<std::string> keys) {
        auto args = Peer("findscu", "FINDSCU");
        args.insert(args.end(), {"-v", "-P", "-k", "QueryRetrieveLevel=PATIENT", "-k", "PatientName"});
        for (const std::string& key : keys) args.insert(args.end(), {"-k", key});
        return RunTool(At(args));
    };
    auto refused = find({"PatientID=" + ids});
    EXPECT_NE(refused.output.find("Received Final Find Response (Refused: OutOfResources)"), std::string::npos)
        << refused.output.substr(0, 4000);
    EXPECT_EQ(Count(refused.output, "SMITH^ANNA"), 0);
    auto undated = find({"PatientBirthDate=abc"});
    EXPECT_NE(undated.output.find("Received Final Find Response (Error: DataSetDoesNotMatchSOPClass)"),
              std::string::npos)
        << undated.output;
    auto listed = find({"PatientID=P1\\"});
    EXPECT_NE(listed.output.find("Received Final Find Response (Success)"), std::string::npos) << listed.output;
    EXPECT_EQ(Count(listed.output, "Find Response: 1 (Pending)"), 1) << listed.output;
    EXPECT_EQ(Count(listed.output, "Pending"), 1) << listed.output;

    auto move = Peer("movescu", "MOVESCU");
    move.insert(move.end(), {"-v", "-P", "-aem", "DEST", "-k", "QueryRetrieveLevel=PATIENT", "-k", "PatientID=" + ids});
    auto moved = RunTool(At(move));
    EXPECT_NE(moved.output.find("Received Final Move Response (Refused: OutOfResourcesNumberOfMatches)"),
              std::string::npos)
        << moved.output.substr(0, 4000);
    EXPECT_TRUE(dest_.ReceivedFiles().empty()) << dest_.Log();
}

// A C-FIND answers up to 3 000 matches: exactly that many are all answered
// (success); one more, and the 3 000 answers end with 0xA700.
TEST_F(Serve, AFindIsAnsweredUpToItsLimit) {
    const fs::path db = dir_ / "db";
    for (int studies : {3000, 3001}) {
        SCOPED_TRACE(studies);
        server_.Stop();
        fs::remove_all(db);
        fs::create_directories(db);
        std::FILE* file = std::fopen((db / "dbaseRec.dat").c_str(), "wb");
        ASSERT_TRUE(file);
        for (int t = 0; t < studies; ++t) {
            ws::DICOMRecord row;
            row.SetField(ws::rec::PatID, "P1");
            row.SetField(ws::rec::PatName, "LIMIT^TEST");
            row.SetField(ws::rec::StInstUID, kRoot + "90." + std::to_string(t));
            row.SetField(ws::rec::SerInstUID, kRoot + "90." + std::to_string(t) + ".1");
            row.SetField(ws::rec::ImgSOPInstUID, kRoot + "90." + std::to_string(t) + ".1.1");
            row.SetField(ws::rec::Filename, (db / "none.dcm").string());
            ASSERT_TRUE(row.Serialize(file, false));
        }
        std::fclose(file);
        StartServer({"--kind", "file"});
        auto find = Peer("findscu", "FINDSCU");
        find.insert(find.end(), {"-v", "-S", "-k", "QueryRetrieveLevel=STUDY", "-k", "PatientID=P1", "-k",
                                 "StudyInstanceUID"});
        auto found = RunTool(At(find));
        EXPECT_EQ(Count(found.output, "(Pending)"), 3000);
        EXPECT_NE(found.output.find(studies == 3000 ? "Received Final Find Response (Success)"
                                                    : "Received Final Find Response (Refused: OutOfResources)"),
                  std::string::npos)
            << found.output.substr(found.output.size() > 2000 ? found.output.size() - 2000 : 0);
    }
}
