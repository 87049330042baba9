// wsdcm serve (the study database behind the acceptor) against DCMTK's
// echoscu, storescu, findscu, movescu and getscu, and wsdcm get against
// dcmqrscp and Orthanc, on 127.0.0.1.

#include "ServeFixture.h"

#include "dicom_files/DicomFixtures.h"
#include "dicom_peers/OrthancPeer.h"
#include "dicom_peers/PeerProcess.h"
#include "dicom_peers/StoreScp.h"
#include "testing/BuildPaths.h"
#include "testing/TempFolder.h"

#include "ws/dbservices/DatabaseServices.h"
#include "ws/dicomdata/DICOMCoder.h"
#include "ws/dicomnet/DicomServer.h"
#include "ws/entities/ApplicationEntityList.h"
#include "ws/odbcdb/ODBCDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace serve_test;

TEST_F(Serve, StoreEveryFileAndFindMoveGetThem) {
    StartServer();
    EXPECT_EQ(RunTool(At(Peer("echoscu", "ECHOSCU"))).status, 0);
    auto refused = RunTool(At(Peer("echoscu", "STRANGER")));
    EXPECT_NE(refused.output.find("Calling AE Title Not Recognized"), std::string::npos) << refused.output;

    auto store = Peer("storescu", "STORESCU");
    store.push_back("+sd");
    store = At(store);
    store.push_back((dir_ / "corpus").string());
    auto stored = RunTool(store);
    ASSERT_EQ(stored.status, 0) << stored.output;
    auto count = RunTool({kWsdcm, "db", "count", "--folder", (dir_ / "db").string(), "--level", "IMAGE"});
    EXPECT_NE(count.output.find(std::to_string(files_.size())), std::string::npos) << count.output;
    auto inDatabase = FilesByInstance(dir_ / "db");
    ASSERT_EQ(inDatabase.size(), files_.size());
    for (const std::string& file : files_) {
        auto it = inDatabase.find(SOPInstance(file));
        ASSERT_NE(it, inDatabase.end()) << file;
        EXPECT_EQ(DataSetLines(it->second), DataSetLines(file)) << file;
    }

    auto find = Peer("findscu", "FINDSCU");
    find.insert(find.end(), {"-S", "-k", "QueryRetrieveLevel=STUDY", "-k", "PatientName=SMITH*", "-k",
                             "StudyInstanceUID"});
    auto found = RunTool(At(find));
    EXPECT_EQ(found.status, 0) << found.output;
    // findscu prints each value raw, a UID's zero padding included.
    for (int study : {1, 2, 3}) EXPECT_EQ(Count(found.output, Corpus::StudyUID(study)), 1) << found.output;
    EXPECT_EQ(Count(found.output, Corpus::StudyUID(4)), 0) << found.output;

    auto move = Peer("movescu", "MOVESCU");
    move.insert(move.end(), {"-S", "-aem", "DEST", "-k", "QueryRetrieveLevel=STUDY", "-k",
                             "StudyInstanceUID=" + Corpus::StudyUID(3)});
    auto moved = RunTool(At(move));
    EXPECT_EQ(moved.status, 0) << moved.output;
    EXPECT_EQ(dest_.ReceivedFiles().size(), 2u) << dest_.Log();

    fs::create_directories(dir_ / "got");
    auto get = Peer("getscu", "GETSCU");
    get.insert(get.end(), {"-S", "-od", (dir_ / "got").string(), "-k", "QueryRetrieveLevel=STUDY", "-k",
                           "StudyInstanceUID=" + Corpus::StudyUID(1)});
    auto got = RunTool(At(get));
    EXPECT_EQ(got.status, 0) << got.output;
    EXPECT_EQ(FilesByInstance(dir_ / "got").size(), 2u) << got.output;
}

// Deflated explicit VR little endian, when the accept level allows it, is
// inflated and stored as the data set that was sent.
TEST_F(Serve, DeflatedStoreIsAcceptedAndStoredWhole) {
    StartServer({"--ts-level", "26"});
    auto store = Peer("storescu", "STORESCU");
    store.insert(store.end(), {"-v", "-xd"});
    store = At(store);
    store.push_back(files_[0]);
    auto stored = RunTool(store);
    ASSERT_EQ(stored.status, 0) << stored.output;
    EXPECT_NE(stored.output.find("-> Deflated Explicit VR Little Endian"), std::string::npos) << stored.output;
    auto inDatabase = FilesByInstance(dir_ / "db");
    ASSERT_EQ(inDatabase.size(), 1u);
    EXPECT_EQ(DataSetLines(inDatabase.begin()->second), DataSetLines(files_[0]));
}

// Objects reach each peer in the transfer syntax it accepted, whatever the
// syntax they are stored in: decoded for a peer that takes only implicit VR
// little endian (storescp +xi), as C-MOVE destination and from wsdcm store;
// decoded for getscu's uncompressed contexts; coded into JPEG-LS for a
// getscu that asks for it (+xt). The pixels arrive unchanged.
TEST_F(Serve, ObjectsAreRecodedForTheSyntaxThePeerAccepted) {
    for (const char* tool : {"dcmcjpls", "dcmdjpls"})
        if (!dicom_peers::HaveTool(tool)) GTEST_SKIP() << tool << " is missing";
    // Study 3 arrives as JPEG-LS, coded by DCMTK.
    fs::create_directories(dir_ / "jls");
    std::vector<std::string> native, jls;
    for (const std::string& file : files_) {
        if (file.find(Corpus::StudyUID(3) + ".") == std::string::npos) {
            native.push_back(file);
            continue;
        }
        jls.push_back((dir_ / "jls" / fs::path(file).filename()).string());
        ASSERT_EQ(RunTool({"dcmcjpls", file, jls.back()}).status, 0);
    }
    dicom_peers::StoreScp implicitOnly;
    ASSERT_TRUE(implicitOnly.Start(dir_ / "implicit", "IMPLICIT", {"+xi"}));
    StartServer({"--ts-level", "30", "--peer", "IMPLICIT@127.0.0.1:" + std::to_string(implicitOnly.Port())});
    dicom_peers::ToolResult stored;
    for (const auto& [files, option] : {std::pair{native, "-x="}, std::pair{jls, "-xt"}}) {
        auto store = At(Peer("storescu", "STORESCU"));
        store.push_back(option);
        store.insert(store.end(), files.begin(), files.end());
        stored = RunTool(store);
        ASSERT_EQ(stored.status, 0) << stored.output;
    }
    auto inDatabase = FilesByInstance(dir_ / "db");
    const std::string jlsInstance = Corpus::StudyUID(3) + ".1.1";
    ASSERT_EQ(inDatabase.count(jlsInstance), 1u);
    ASSERT_NE(RunTool({"dcmdump", "-q", inDatabase[jlsInstance]}).output.find("JPEGLSLossless"), std::string::npos);

    auto samePixels = [&](const fs::path& received, const char* syntax) {
        SCOPED_TRACE(received.string());
        EXPECT_NE(RunTool({"dcmdump", "-q", received.string()}).output.find(syntax), std::string::npos);
        const std::string original = files_[std::distance(
            files_.begin(), std::find_if(files_.begin(), files_.end(), [&](const std::string& f) {
                return SOPInstance(f) == SOPInstance(received);
            }))];
        auto same = RunTool({kWsdcm, "pixeq", original, received.string()});
        EXPECT_EQ(same.status, 0) << same.output;
    };

    auto move = Peer("movescu", "MOVESCU");
    move.insert(move.end(), {"-S", "-aem", "IMPLICIT", "-k", "QueryRetrieveLevel=STUDY", "-k",
                             "StudyInstanceUID=" + Corpus::StudyUID(3)});
    ASSERT_EQ(RunTool(At(move)).status, 0);
    ASSERT_EQ(implicitOnly.ReceivedFiles().size(), 2u) << implicitOnly.Log();
    for (const fs::path& file : implicitOnly.ReceivedFiles()) samePixels(file, "=LittleEndianImplicit");

    auto get = [&](const char* folder, const std::string& study, std::vector<std::string> options) {
        fs::create_directories(dir_ / folder);
        auto args = Peer("getscu", "GETSCU");
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"-S", "-od", (dir_ / folder).string(), "-k", "QueryRetrieveLevel=STUDY", "-k",
                                 "StudyInstanceUID=" + study});
        auto got = RunTool(At(args));
        EXPECT_EQ(got.status, 0) << got.output;
        auto files = FilesByInstance(dir_ / folder);
        EXPECT_EQ(files.size(), 2u) << got.output;
        return files;
    };
    for (const auto& [uid, file] : get("uncompressed", Corpus::StudyUID(3), {})) samePixels(file, "=LittleEndian");
    for (const auto& [uid, file] : get("jpegls", Corpus::StudyUID(1), {"+xt"})) samePixels(file, "=JPEGLSLossless");
    // getscu +xy proposes baseline JPEG first, then the native syntaxes: this
    // side codes nothing lossy, so native and JPEG-LS objects come native.
    for (const std::string& study : {Corpus::StudyUID(1), Corpus::StudyUID(3)})
        for (const auto& [uid, file] : get(("jpeg8-" + study).c_str(), study, {"+xy"})) samePixels(file, "=LittleEndian");

    stored = RunTool({kWsdcm, "store", "--to", "IMPLICIT@127.0.0.1:" + std::to_string(implicitOnly.Port()), jls[0]});
    EXPECT_EQ(stored.status, 0) << stored.output;
    EXPECT_EQ(implicitOnly.ReceivedFiles().size(), 2u);  // the same instance again
    for (const fs::path& file : implicitOnly.ReceivedFiles()) samePixels(file, "=LittleEndianImplicit");
}

// A baseline JPEG object (dcmcjpeg +eb) moved to a peer that takes no JPEG
// arrives decoded, with the samples dcmdjpeg gives.
TEST_F(Serve, BaselineJpegIsDecodedForAPeerThatTakesNoJpeg) {
    for (const char* tool : {"dcmcjpeg", "dcmdjpeg", "dump2dcm"})
        if (!dicom_peers::HaveTool(tool)) GTEST_SKIP() << tool << " is missing";
    const std::string study = kRoot + "60";
    std::ostringstream dump;
    dump << "(0008,0016) UI =SecondaryCaptureImageStorage\n(0008,0018) UI [" << study << ".1.1]\n"
         << "(0008,0020) DA [20240301]\n(0008,0060) CS [OT]\n(0010,0010) PN [JPEG^EIGHT]\n(0010,0020) LO [J8]\n"
         << "(0020,000d) UI [" << study << "]\n(0020,000e) UI [" << study << ".1]\n"
         << "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 16\n(0028,0011) US 16\n"
         << "(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n(7fe0,0010) OB ";
    for (int i = 0; i < 256; ++i) dump << (i ? "\\" : "") << std::hex << ((i * 37 + (i / 16) * 11) & 0xFF) << std::dec;
    dump << "\n";
    std::ofstream(dir_ / "eight.dump") << dump.str();
    const std::string native = (dir_ / "eight.dcm").string(), jpeg = (dir_ / "eight-jpeg.dcm").string(),
                      decoded = (dir_ / "eight-dcmdjpeg.dcm").string();
    ASSERT_EQ(RunTool({"dump2dcm", "+te", (dir_ / "eight.dump").string(), native}).status, 0);
    ASSERT_EQ(RunTool({"dcmcjpeg", "+eb", native, jpeg}).status, 0);
    ASSERT_EQ(RunTool({"dcmdjpeg", jpeg, decoded}).status, 0);

    dicom_peers::StoreScp implicitOnly;
    ASSERT_TRUE(implicitOnly.Start(dir_ / "implicit", "IMPLICIT", {"+xi"}));
    StartServer({"--ts-level", "34", "--peer", "IMPLICIT@127.0.0.1:" + std::to_string(implicitOnly.Port())});
    auto store = At(Peer("storescu", "STORESCU"));
    store.insert(store.end(), {"-xy", jpeg});
    auto stored = RunTool(store);
    ASSERT_EQ(stored.status, 0) << stored.output;
    auto move = Peer("movescu", "MOVESCU");
    move.insert(move.end(), {"-S", "-aem", "IMPLICIT", "-k", "QueryRetrieveLevel=STUDY", "-k", "StudyInstanceUID=" + study});
    ASSERT_EQ(RunTool(At(move)).status, 0);
    ASSERT_EQ(implicitOnly.ReceivedFiles().size(), 1u) << implicitOnly.Log();
    const std::string received = implicitOnly.ReceivedFiles()[0].string();
    EXPECT_NE(RunTool({"dcmdump", "-q", received}).output.find("=LittleEndianImplicit"), std::string::npos);
    auto same = RunTool({kWsdcm, "pixeq", decoded, received});
    EXPECT_EQ(same.status, 0) << same.output;
}

// A C-MOVE or C-GET whose unique key is empty or a wildcard would send
// every patient's objects: it is refused (0xA900) and nothing is sent. A
// list of study UIDs retrieves just those studies.
TEST_F(Serve, RetrieveWithoutADefiniteUniqueKeyIsRefused) {
    StartServer();
    auto store = At(Peer("storescu", "STORESCU"));
    store.insert(store.end(), files_.begin(), files_.end());
    ASSERT_EQ(RunTool(store).status, 0);
    fs::create_directories(dir_ / "got");
    for (const char* key : {"StudyInstanceUID=", "StudyInstanceUID=*", "StudyInstanceUID=1.2.826*"}) {
        SCOPED_TRACE(key);
        auto move = Peer("movescu", "MOVESCU");
        move.insert(move.end(), {"-v", "-S", "-aem", "DEST", "-k", "QueryRetrieveLevel=STUDY", "-k", key});
        auto moved = RunTool(At(move));
        // DCMTK names 0xA900 "DataSetDoesNotMatchSOPClass".
        EXPECT_NE(moved.output.find("Received Final Move Response (Error: DataSetDoesNotMatchSOPClass)"),
                  std::string::npos)
            << moved.output;
        auto get = Peer("getscu", "GETSCU");
        get.insert(get.end(), {"-v", "-S", "-od", (dir_ / "got").string(), "-k", "QueryRetrieveLevel=STUDY", "-k", key});
        auto got = RunTool(At(get));
        EXPECT_NE(got.output.find("Received C-GET Response (Error: DataSetDoesNotMatchSOPClass)"), std::string::npos)
            << got.output;
    }
    EXPECT_TRUE(dest_.ReceivedFiles().empty()) << dest_.Log();
    EXPECT_TRUE(FilesByInstance(dir_ / "got").empty());

    auto move = Peer("movescu", "MOVESCU");
    move.insert(move.end(), {"-S", "-aem", "DEST", "-k", "QueryRetrieveLevel=STUDY", "-k",
                             "StudyInstanceUID=" + Corpus::StudyUID(3) + "\\" + Corpus::StudyUID(4)});
    auto moved = RunTool(At(move));
    EXPECT_EQ(moved.status, 0) << moved.output;
    EXPECT_EQ(dest_.ReceivedFiles().size(), 3u) << dest_.Log();
}

// A matching object whose file is damaged or gone is a failed
// sub-operation: some sent answers 0xB000, none sent 0xA702, with the
// failures counted; never "success" for a study with a hole in it.
TEST_F(Serve, UnreadableObjectsAreFailedSubOperations) {
    StartServer();
    auto store = At(Peer("storescu", "STORESCU"));
    store.insert(store.end(), files_.begin(), files_.end());
    ASSERT_EQ(RunTool(store).status, 0);
    auto inDatabase = FilesByInstance(dir_ / "db");
    const std::string damaged = inDatabase.at(Corpus::StudyUID(1) + ".1.1");
    fs::resize_file(damaged, fs::file_size(damaged) / 2);
    fs::remove(inDatabase.at(Corpus::StudyUID(4) + ".1.1"));

    const struct {
        int study;
        const char* status;
        std::size_t sent, failed;
    } cases[] = {{1, "0xb000: Warning", 1, 1}, {4, "0xa702: Refused", 0, 1}};
    std::size_t moved = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.study);
        const std::string key = "StudyInstanceUID=" + Corpus::StudyUID(c.study);
        auto move = Peer("movescu", "MOVESCU");
        move.insert(move.end(), {"-d", "-S", "-aem", "DEST", "-k", "QueryRetrieveLevel=STUDY", "-k", key});
        auto result = RunTool(At(move));
        const std::size_t final = result.output.find("Received Final Move Response");
        ASSERT_NE(final, std::string::npos) << result.output;
        EXPECT_NE(result.output.find(std::string("DIMSE Status                  : ") + c.status, final), std::string::npos)
            << result.output;
        // The final response names the object that did not arrive.
        EXPECT_NE(result.output.find("(0008,0058) UI [" + Corpus::StudyUID(c.study) + ".1.1]"), std::string::npos)
            << result.output;
        moved += c.sent;
        EXPECT_EQ(dest_.ReceivedFiles().size(), moved) << dest_.Log();

        const fs::path folder = dir_ / ("got" + std::to_string(c.study));
        fs::create_directories(folder);
        auto get = Peer("getscu", "GETSCU");
        get.insert(get.end(), {"-v", "-S", "-od", folder.string(), "-k", "QueryRetrieveLevel=STUDY", "-k", key});
        result = RunTool(At(get));
        const std::string counts = "Completed Suboperations : " + std::to_string(c.sent) +
                                   "\nI:   Number of Failed Suboperations    : " + std::to_string(c.failed);
        EXPECT_NE(result.output.find(counts), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("Received Final Get Response (Success"), std::string::npos) << result.output;
        EXPECT_EQ(FilesByInstance(folder).size(), c.sent);
    }
}

// A CR study with a saved presentation state (a series of modality PR) is
// found by either modality, and its answer names both as one multi-valued
// ModalitiesInStudy.
TEST_F(Serve, StudiesAreFoundByAnyOfTheirModalities) {
    if (!dicom_peers::HaveTool("dcmodify")) GTEST_SKIP() << "dcmodify is missing";
    const fs::path state = dir_ / "state.dcm";
    fs::copy_file(files_[0], state);
    auto modified = RunTool({"dcmodify", "-nb", "-m", "(0008,0060)=PR", "-m",
                             "(0020,000e)=" + Corpus::StudyUID(1) + ".2", "-m",
                             "(0008,0018)=" + Corpus::StudyUID(1) + ".2.1", state.string()});
    ASSERT_EQ(modified.status, 0) << modified.output;
    StartServer();
    auto store = At(Peer("storescu", "STORESCU"));
    store.insert(store.end(), files_.begin(), files_.end());
    store.push_back(state.string());
    ASSERT_EQ(RunTool(store).status, 0);

    const struct {
        const char* key;
        std::vector<int> studies;
    } cases[] = {{"ModalitiesInStudy=PR", {1}},
                 {"ModalitiesInStudy=DX\\PR", {1}},
                 {"ModalitiesInStudy=CR", {1, 2, 3, 4}},
                 {"ModalitiesInStudy=MR", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        auto find = Peer("findscu", "FINDSCU");
        find.insert(find.end(), {"-S", "-k", "QueryRetrieveLevel=STUDY", "-k", "StudyInstanceUID", "-k", c.key});
        auto found = RunTool(At(find));
        EXPECT_EQ(found.status, 0) << found.output;
        for (int study : {1, 2, 3, 4}) {
            bool wanted = std::find(c.studies.begin(), c.studies.end(), study) != c.studies.end();
            EXPECT_EQ(Count(found.output, Corpus::StudyUID(study)), wanted ? 1 : 0) << study << found.output;
        }
    }
    auto find = Peer("findscu", "FINDSCU");
    find.insert(find.end(), {"-S", "-k", "QueryRetrieveLevel=STUDY", "-k", "StudyInstanceUID", "-k", "ModalitiesInStudy"});
    auto found = RunTool(At(find));
    EXPECT_EQ(found.status, 0) << found.output;
    // Two values, padded to an even length.
    EXPECT_EQ(Count(found.output, "(0008,0061) CS [CR\\PR ]"), 1) << found.output;
    EXPECT_EQ(Count(found.output, "#   6, 2 ModalitiesInStudy"), 1) << found.output;
    EXPECT_EQ(Count(found.output, "(0008,0061) CS [CR]"), 3) << found.output;
}

// wsdcm find, move and get against wsdcm serve.
TEST_F(Serve, WsdcmVerbsReportStatusesAndCounts) {
    StartServer({"--peer", "WSDCM"});
    auto store = Peer("storescu", "STORESCU");
    store = At(store);
    store.insert(store.end(), files_.begin(), files_.end());
    ASSERT_EQ(RunTool(store).status, 0);
    const std::string to = "WS@127.0.0.1:" + std::to_string(port_);
    EXPECT_EQ(RunTool({kWsdcm, "echo", "--to", to}).status, 0);
    auto find = RunTool({kWsdcm, "find", "--to", to, "--level", "STUDY", "PatientName=SMITH*"});
    EXPECT_EQ(find.status, 0) << find.output;
    EXPECT_EQ(Count(find.output, "# match"), 3) << find.output;
    auto move = RunTool({kWsdcm, "move", "--to", to, "--dest", "DEST", "--level", "STUDY",
                         "StudyInstanceUID=" + Corpus::StudyUID(4)});
    EXPECT_NE(move.output.find("status 0x0000 (success), 1 completed, 0 failed"), std::string::npos) << move.output;
    auto unknown = RunTool({kWsdcm, "move", "--to", to, "--dest", "NOWHERE", "--level", "STUDY",
                            "StudyInstanceUID=" + Corpus::StudyUID(4)});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.output.find("status 0xA801 (failure)"), std::string::npos) << unknown.output;
    auto get = RunTool({kWsdcm, "get", "--to", to, "--out", (dir_ / "got").string(), "--level", "STUDY",
                        "StudyInstanceUID=" + Corpus::StudyUID(2)});
    EXPECT_NE(get.output.find("1 completed, 0 failed"), std::string::npos) << get.output;
    EXPECT_EQ(FilesByInstance(dir_ / "got").size(), 1u);
}

// serve says, per association, whom it refused and why; wsdcm echo tells a
// refusal (by title, or past the cap) from a closed port.
TEST_F(Serve, RefusalsAreSaidAndEchoTellsThemFromAClosedPort) {
    StartServer({"--peer", "WSDCM", "--max-associations", "1"});
    const std::string to = "WS@127.0.0.1:" + std::to_string(port_);
    auto stranger = RunTool({kWsdcm, "echo", "--to", to, "--aet", "STRANGER"});
    EXPECT_EQ(stranger.status, 1);
    EXPECT_NE(stranger.output.find("C-ECHO: association rejected by " + to +
                                   ": result 1 (permanent), source 1, reason 3 (calling-AE-title-not-recognized)"),
              std::string::npos)
        << stranger.output;
    const int closed = dicom_peers::FreeLoopbackPort();
    auto nobody = RunTool({kWsdcm, "echo", "--to", "WS@127.0.0.1:" + std::to_string(closed)});
    EXPECT_EQ(nobody.status, 1);
    EXPECT_NE(nobody.output.find("C-ECHO: no connection to 127.0.0.1:" + std::to_string(closed) +
                                 " (Connection refused)"),
              std::string::npos)
        << nobody.output;

    // The refused association counts until the server has closed it.
    ws::PDU_Service held(2);
    bool holding = false;
    for (int i = 0; i < 20 && !holding; ++i) {
        holding = held.ConnectNode(ws::RemoteNode{"WS", "127.0.0.1", port_, "ECHOSCU", 10}, "1.2.840.10008.1.1");
        if (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(holding);
    auto busy = RunTool({kWsdcm, "echo", "--to", to});
    EXPECT_EQ(busy.status, 1);
    EXPECT_NE(busy.output.find("result 2 (transient), source 3, reason 2 (local-limit-exceeded)"), std::string::npos)
        << busy.output;
    held.Release();
    int served = 1;
    for (int i = 0; i < 20 && served != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        served = RunTool({kWsdcm, "echo", "--to", to}).status;
    }
    EXPECT_EQ(served, 0);

    std::string log;
    for (int i = 0; i < 20 && Count(log, "refused ") < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        log = server_.Log();
    }
    EXPECT_NE(log.find("refused \"STRANGER\" (called \"WS\") from 127.0.0.1: calling-AE-title-not-recognized\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("refused \"WSDCM\" (called \"WS\") from 127.0.0.1: local-limit-exceeded (at most 1 at once)\n"),
              std::string::npos)
        << log;
}

// Images that carry no study UID and nothing of their study to make one
// from (no date, time, accession number, study ID or description) still
// come to one study by their series: every image is kept, and each answer
// warns that the object was stored with a value it lacked (0xB000).
TEST_F(Serve, ASeriesWithoutStudyKeysIsKeptWhole) {
    std::vector<std::string> files;
    for (int image = 1; image <= 3; ++image) {
        const std::string sop = kRoot + "50.1." + std::to_string(image);
        const fs::path dump = dir_ / ("bare" + std::to_string(image) + ".dump");
        std::ofstream(dump) << "(0008,0016) UI =CTImageStorage\n"
                            << "(0008,0018) UI [" << sop << "]\n"
                            << "(0008,0060) CS [CT]\n"
                            << "(0010,0010) PN [BARE^SERIES]\n"
                            << "(0010,0020) LO [B1]\n"
                            << "(0020,000e) UI [" << kRoot << "50.1]\n"
                            << "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 2\n"
                            << "(0028,0011) US 2\n(0028,0100) US 16\n(0028,0101) US 12\n(0028,0102) US 11\n"
                            << "(0028,0103) US 0\n(7fe0,0010) OW 0001\\0002\\0003\\0004\n";
        files.push_back((dir_ / ("bare" + std::to_string(image) + ".dcm")).string());
        ASSERT_EQ(RunTool({"dump2dcm", "+te", dump.string(), files.back()}).status, 0);
    }
    StartServer({"--peer", "WSDCM"});
    auto store = At(Peer("storescu", "STORESCU"));
    store.insert(store.begin() + 1, "-v");
    store.insert(store.end(), files.begin(), files.end());
    auto stored = RunTool(store);
    EXPECT_EQ(stored.status, 0) << stored.output;
    EXPECT_EQ(Count(stored.output, "Received Store Response (Warning: CoercionOfDataElements)"), 3) << stored.output;
    EXPECT_EQ(FilesByInstance(dir_ / "db").size(), 3u);
    auto find = RunTool({kWsdcm, "find", "--to", "WS@127.0.0.1:" + std::to_string(port_), "--level", "STUDY",
                         "PatientName=BARE*"});
    EXPECT_EQ(Count(find.output, "# match"), 1) << find.output;
}

// Objects pass through the workstation as they came: sent on by wsdcm store
// (read from a file), stored by wsdcm serve, moved on from its database and
// written out from there in explicit VR, each lists in dcmdump as the
// sender's file does, bar the values the object lacked (filled in) and the
// single-byte texts whose wildcards are made harmless. Each case is an
// object that the arrival clean-up or the coder once changed.
TEST_F(Serve, ObjectsPassThroughAsTheyCame) {
    if (!dicom_peers::HaveTool("dump2dcm")) GTEST_SKIP() << "dump2dcm is missing";
    const std::string uid64 = "1.2.826.0.1.3680043.8.498.123456789012345678901234567890123456";
    const struct {
        const char* what;
        std::string study, instance;
        std::string elements;  // dump lines besides the study and instance UIDs
        std::vector<std::string> changed;  // tags whose lines may differ
    } cases[] = {
        {"64-character UIDs and no patient's name", uid64 + ".1", uid64 + ".7",
         "(0008,0016) UI =ComputedRadiographyImageStorage\n(0008,0060) CS [CR]\n(0010,0010) PN []\n"
         "(0010,0020) LO [" + std::string(64, '4') + "]\n(0020,000e) UI [" + uid64 + ".2]\n",
         {"(0010,0010)"}},
        // 森 is JIS 0x3F39 ("?9"); 0x5C is a GBK trail byte.
        {"an ISO 2022 name", kRoot + "70", kRoot + "70.1.1",
         "(0008,0005) CS [\\ISO 2022 IR 87]\n(0008,0016) UI =ComputedRadiographyImageStorage\n"
         "(0008,1030) LO [Chest*PA?]\n(0010,0010) PN [Mori^Taro=\x1b$B?9\x1b(B^\x1b$BB@O:\x1b(B]\n"
         "(0010,0020) LO [J1]\n(0020,000e) UI [" + kRoot + "70.1]\n",
         {"(0008,1030)"}},
        {"a GBK name", kRoot + "71", kRoot + "71.1.1",
         "(0008,0005) CS [GBK]\n(0008,0016) UI =ComputedRadiographyImageStorage\n"
         "(0010,0010) PN [Wang^Hui=\xcd\xf5^\xbb\x5c]\n(0010,0020) LO [G1]\n(0020,000e) UI [" + kRoot + "71.1]\n",
         {}},
        // Stored in implicit VR, where only Pixel Representation tells SS from US.
        {"signed pixel values", kRoot + "72", kRoot + "72.1.1",
         "(0008,0016) UI =CTImageStorage\n(0008,0060) CS [CT]\n(0010,0010) PN [SIGNED^PIXELS]\n"
         "(0010,0020) LO [S1]\n(0020,000e) UI [" + kRoot + "72.1]\n(0028,0103) US 1\n(0028,0106) SS -1000\n"
         "(0028,0107) SS 2000\n(0028,0120) SS -2000\n",
         {}},
        // Odd groups in the curve, overlay and pixel ranges are vendors' own.
        {"private groups among the repeating groups", kRoot + "73", kRoot + "73.1.1",
         "(0008,0016) UI =UltrasoundImageStorage\n(0008,0060) CS [US]\n(0010,0010) PN [PRIVATE^GROUPS]\n"
         "(0010,0020) LO [V1]\n(0020,000e) UI [" + kRoot + "73.1]\n(5001,0010) LO [ACME CURVES]\n"
         "(6003,0010) LO [GEMS_Ultrasound_ImageGroup_001]\n(7fd1,0010) LO [GEIIS]\n"
         "(7fdf,0010) LO [SIEMENS CSA NON-IMAGE]\n",
         {}},
        // A veterinary photograph: its class UID starts with the digits of
        // secondary capture's, its modality is its own.
        {"a VL photograph", kRoot + "74", kRoot + "74.1.1",
         "(0008,0016) UI =VLPhotographicImageStorage\n(0008,0060) CS [XC]\n(0010,0010) PN [PHOTO^REX]\n"
         "(0010,0020) LO [X1]\n(0020,000e) UI [" + kRoot + "74.1]\n",
         {}},
    };
    dicom_peers::StoreScp sent;
    ASSERT_TRUE(sent.Start(dir_ / "sent", "SENT"));
    StartServer();
    auto comparable = [](const std::string& file, const std::vector<std::string>& changed) {
        std::vector<std::string> lines;
        for (const std::string& line : DataSetLines(file))
            if (std::find(changed.begin(), changed.end(), line.substr(0, 11)) == changed.end()) lines.push_back(line);
        return lines;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dump = dir_ / (c.instance + ".dump"), file = dir_ / (c.instance + ".dcm");
        std::ofstream(dump, std::ios::binary) << "(0008,0018) UI [" << c.instance << "]\n(0020,000d) UI [" << c.study
                                              << "]\n" << c.elements;
        ASSERT_EQ(RunTool({"dump2dcm", "+te", dump.string(), file.string()}).status, 0);
        const std::vector<std::string> original = comparable(file, c.changed);

        auto stored = RunTool({kWsdcm, "store", "--to", "SENT@127.0.0.1:" + std::to_string(sent.Port()), file.string()});
        ASSERT_EQ(stored.status, 0) << stored.output;
        auto sentFiles = FilesByInstance(dir_ / "sent");
        ASSERT_EQ(sentFiles.count(c.instance), 1u) << sent.Log();
        EXPECT_EQ(comparable(sentFiles[c.instance], c.changed), original) << "sent by wsdcm store";

        auto store = At(Peer("storescu", "STORESCU"));
        store.push_back(file.string());
        stored = RunTool(store);
        ASSERT_EQ(stored.status, 0) << stored.output;
        auto inDatabase = FilesByInstance(dir_ / "db");
        ASSERT_EQ(inDatabase.count(c.instance), 1u) << server_.Log();
        EXPECT_EQ(comparable(inDatabase[c.instance], c.changed), original) << "stored by wsdcm serve";

        auto move = Peer("movescu", "MOVESCU");
        move.insert(move.end(), {"-S", "-aem", "DEST", "-k", "QueryRetrieveLevel=STUDY", "-k", "StudyInstanceUID=" + c.study});
        auto moved = RunTool(At(move));
        ASSERT_EQ(moved.status, 0) << moved.output;
        auto movedFiles = FilesByInstance(dir_ / "dest");
        ASSERT_EQ(movedFiles.count(c.instance), 1u) << dest_.Log();
        // What the database knows of the study goes out with the object.
        std::vector<std::string> summary = c.changed;
        summary.insert(summary.end(), {"(0008,0061)", "(0020,1208)", "(0020,1209)"});
        EXPECT_EQ(comparable(movedFiles[c.instance], summary), original) << "moved on by wsdcm serve";

        // Written out again in explicit VR, the stored object still names
        // the VRs the sender gave.
        const std::string exported = (dir_ / (c.instance + "-explicit.dcm")).string();
        auto converted = RunTool({kWsdcm, "convert", "--explicit", inDatabase[c.instance], exported});
        ASSERT_EQ(converted.status, 0) << converted.output;
        EXPECT_EQ(comparable(exported, c.changed), original) << "stored, then written in explicit VR";
    }
}

// A C-STORE whose database insert fails is answered with a failure status,
// and no file of it stays in the database folder.
TEST(ServeInProcess, FailedInsertIsAFailureAndLeavesNoFile) {
    if (!dicom_peers::HaveTool("storescu")) GTEST_SKIP() << "storescu is missing";
    TempFolder dir("wsserve");
    auto files = Corpus::Write(dir / "corpus");
    ws::ODBCDatabase database;
    ASSERT_TRUE(database.Open((dir / "db").c_str(), nullptr, nullptr));
    database.Archives().RemoveAll();
    database.Archives().AddOrUpdate(
        ws::ApplicationEntity("WS", "127.0.0.1", 104, 104, 30, "here", "", false, ws::kArchiveNode));
    database.Archives().AddOrUpdate(
        ws::ApplicationEntity("STORESCU", "127.0.0.1", 104, 104, 30, "modality", "", false, ws::kArchiveNode));
    // A full disk: the arrival is refused before anything is written.
    database.SetFreeSpaceSource([](double& percent) {
        percent = 0;
        return 0LL;
    });
    ws::DatabaseServices services(database);
    ws::DicomServer server(services.Handlers(), 2);
    ASSERT_TRUE(server.Start(0, "127.0.0.1"));
    auto stored = RunTool({"storescu", "-v", "-aet", "STORESCU", "-aec", "WS", "127.0.0.1",
                           std::to_string(server.Port()), files[0]});
    server.Stop();
    EXPECT_NE(stored.output.find("Received Store Response ("), std::string::npos) << stored.output;
    EXPECT_EQ(stored.output.find("Received Store Response (Success"), std::string::npos) << stored.output;
    EXPECT_TRUE(FilesByInstance(dir / "db").empty());
}

// A query the database cannot run is a
// failure to findscu and movescu, never a success without matches: a
// clinician must not read "no prior studies" when nobody could look. Here
// its study and image tables are gone.
TEST(ServeInProcess, QueriesThatCannotRunFailInsteadOfFindingNothing) {
    for (const char* tool : {"findscu", "movescu"})
        if (!dicom_peers::HaveTool(tool)) GTEST_SKIP() << tool << " is missing";
    TempFolder dir("wsserve");
    ws::ODBCDatabase database;
    ASSERT_TRUE(database.Open((dir / "db").c_str(), nullptr, nullptr));
    database.Archives().RemoveAll();
    for (const char* title : {"WS", "FINDSCU", "MOVESCU", "DEST"})
        database.Archives().AddOrUpdate(
            ws::ApplicationEntity(title, "127.0.0.1", 104, 104, 30, title, "", false, ws::kArchiveNode));
    ASSERT_TRUE(database.ExecuteSQL("DROP TABLE Img"));
    ASSERT_TRUE(database.ExecuteSQL("DROP TABLE St"));
    ws::DatabaseServices services(database);
    ws::DicomServer server(services.Handlers(), 2);
    ASSERT_TRUE(server.Start(0, "127.0.0.1"));
    const std::string port = std::to_string(server.Port());
    auto find = RunTool({"findscu", "-v", "-S", "-aet", "FINDSCU", "-aec", "WS", "-k", "QueryRetrieveLevel=STUDY",
                         "-k", "PatientName=*", "127.0.0.1", port});
    auto move = RunTool({"movescu", "-v", "-S", "-aet", "MOVESCU", "-aec", "WS", "-aem", "DEST", "-k",
                         "QueryRetrieveLevel=STUDY", "-k", "StudyInstanceUID=1.2.3", "127.0.0.1", port});
    server.Stop();
    EXPECT_NE(find.output.find("Received Final Find Response ("), std::string::npos) << find.output;
    EXPECT_EQ(find.output.find("Received Final Find Response (Success"), std::string::npos) << find.output;
    EXPECT_NE(move.output.find("Received Final Move Response ("), std::string::npos) << move.output;
    EXPECT_EQ(move.output.find("Received Final Move Response (Success"), std::string::npos) << move.output;
}

// wsdcm get retrieves every object of a study from dcmqrscp and from
// Orthanc (both populated by storescu).
TEST(GetFromOtherArchives, DcmqrscpAndOrthanc) {
    for (const char* tool : {"dcmqrscp", "storescu", "Orthanc"})
        if (!dicom_peers::HaveTool(tool)) GTEST_SKIP() << tool << " is missing";
    TempFolder dir("wsget");
    auto files = Corpus::Write(dir / "corpus");
    auto storeAndGet = [&](int port, const std::string& title, const char* name) {
        std::vector<std::string> store = {"storescu", "-aet", "WSDCM", "-aec", title, "127.0.0.1", std::to_string(port)};
        store.insert(store.end(), files.begin(), files.end());
        auto stored = RunTool(store);
        ASSERT_EQ(stored.status, 0) << name << stored.output;
        fs::path out = dir / name;
        auto got = RunTool({kWsdcm, "get", "--to", title + "@127.0.0.1:" + std::to_string(port), "--out", out.string(),
                            "--level", "STUDY", "StudyInstanceUID=" + Corpus::StudyUID(1)});
        EXPECT_EQ(got.status, 0) << name << got.output;
        EXPECT_NE(got.output.find("2 completed, 0 failed"), std::string::npos) << name << got.output;
        EXPECT_EQ(FilesByInstance(out).size(), 2u) << name;
    };

    int qrPort = dicom_peers::FreeLoopbackPort();
    fs::create_directories(dir / "qr" / "db");
    std::ofstream(dir / "qr" / "dcmqrscp.cfg")
        << "NetworkTCPPort = " << qrPort << "\nMaxPDUSize = 16384\nMaxAssociations = 16\n"
        << "HostTable BEGIN\nwsdcm = (WSDCM, 127.0.0.1, 0)\nHostTable END\n"
        << "VendorTable BEGIN\nVendorTable END\n"
        << "AETable BEGIN\nQRSCP " << (dir / "qr" / "db").string() << " RW (200, 1024mb) ANY\nAETable END\n";
    dicom_peers::PeerProcess qrscp;
    ASSERT_TRUE(qrscp.Start({"dcmqrscp", "-c", (dir / "qr" / "dcmqrscp.cfg").string()}, dir / "qr" / "log"));
    ASSERT_TRUE(dicom_peers::WaitForPort(qrPort, std::chrono::seconds(10))) << qrscp.Log();
    storeAndGet(qrPort, "QRSCP", "from-dcmqrscp");

    dicom_peers::OrthancPeer orthanc;
    ASSERT_TRUE(orthanc.Start(dir / "orthanc", "ORTHANC", dicom_peers::OrthancModality{"WSDCM", "127.0.0.1", 104}))
        << orthanc.Log();
    storeAndGet(orthanc.DicomPort(), "ORTHANC", "from-orthanc");
}

// wsdcm serve as a DCMTK or Orthanc user meets it: titles the standard
// does not allow are refused, a mistyped database path leaves no folders
// behind, the database's stored nodes are served and stay stored, the port
// is reachable from this machine only unless asked, and the log holds the
// stores at the level chosen, without patient names unless asked.
namespace {

// The local address (as /proc/net/tcp writes it) a port is listened on.
std::string ListeningAddress(int port) {
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, "%04X", port);
    std::ifstream table("/proc/net/tcp");
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (state == "0A" && local.size() == 13 && local.substr(9) == wanted) return local.substr(0, 8);
    }
    return {};
}

std::string Slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// The refusals come before the port is opened: the address given is one no
// server can listen on, so that a server that took what it should refuse
// ends at once instead of serving.
const char* const kUnlistenable = "256.0.0.1";

TEST_F(Serve, TitlesBeyondSixteenCharactersAreRefused) {
    const std::string db = (dir_ / "db").string();
    const std::vector<std::vector<std::string>> refused = {
        {"--aet", "SEVENTEEN_CHARS_X", "--port", "0", "--db", db},
        {"--aet", "WS", "--port", "0", "--db", db, "--peer", "SEVENTEEN_CHARS_X"},
        {"--aet", "WS", "--port", "0", "--db", db, "--peer", "SEVENTEEN_CHARS_X@127.0.0.1:104"},
        {"--aet", "BACK\\SLASH", "--port", "0", "--db", db},
    };
    for (const auto& args : refused) {
        std::vector<std::string> command = {kWsdcm, "serve", "--bind", kUnlistenable};
        command.insert(command.end(), args.begin(), args.end());
        auto r = RunTool(command);
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_NE(r.output.find("an AE title has"), std::string::npos) << r.output;
    }
    EXPECT_FALSE(fs::exists(dir_ / "db"));  // refused before the database is opened
    auto echo = RunTool({kWsdcm, "echo", "--to", "SEVENTEEN_CHARS_X@127.0.0.1:104"});
    EXPECT_EQ(echo.status, 2) << echo.output;
    EXPECT_NE(echo.output.find("at most 16 characters"), std::string::npos) << echo.output;

    // Sixteen are a title like any other.
    port_ = dicom_peers::FreeLoopbackPort();
    ASSERT_TRUE(server_.Start({kWsdcm, "serve", "--aet", "SIXTEEN_CHARS_OK", "--port", std::to_string(port_), "--db",
                               db, "--peer", "ECHOSCU"},
                              dir_ / "serve.log"));
    ASSERT_TRUE(dicom_peers::WaitForPort(port_, std::chrono::seconds(10))) << server_.Log();
    EXPECT_EQ(RunTool({"echoscu", "-aet", "ECHOSCU", "-aec", "SIXTEEN_CHARS_OK", "127.0.0.1", std::to_string(port_)})
                  .status,
              0);
}

TEST_F(Serve, AMissingDatabaseFolderIsMadeButNotItsParents) {
    auto r = RunTool({kWsdcm, "serve", "--bind", kUnlistenable, "--aet", "WS", "--port", "0", "--db",
                      (dir_ / "typo" / "db").string()});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("does not exist"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(dir_ / "typo"));
    auto count = RunTool({kWsdcm, "db", "count", "--folder", (dir_ / "typo" / "db").string()});
    EXPECT_EQ(count.status, 1) << count.output;
    EXPECT_FALSE(fs::exists(dir_ / "typo"));

    StartServer();  // dir_/db: its parent is there
    EXPECT_TRUE(fs::is_directory(dir_ / "db"));
}

TEST_F(Serve, TheStoredNodeListIsServedAndKept) {
    fs::create_directories(dir_ / "db");
    const fs::path list = dir_ / "db" / "aelist.dat";
    {
        ws::ApplicationEntityList nodes;
        nodes.LoadFile(list.c_str());
        nodes.RemoveAll();
        nodes.AddOrUpdate(ws::ApplicationEntity("MAIN", "127.0.0.1", 104, 104, 30, "this workstation", "", false,
                                                ws::kArchiveNode));
        nodes.AddOrUpdate(ws::ApplicationEntity("ARCHIVE", "127.0.0.1", 104, 104, 30, "the archive", "", false,
                                                ws::kArchiveNode));
    }  // saved
    const std::string stored = Slurp(list);
    ASSERT_NE(stored.find("ARCHIVE"), std::string::npos);
    StartServer();
    EXPECT_EQ(RunTool(At(Peer("echoscu", "ARCHIVE"))).status, 0) << server_.Log();  // from the stored list
    EXPECT_EQ(RunTool(At(Peer("echoscu", "ECHOSCU"))).status, 0) << server_.Log();  // from the command line
    auto stranger = RunTool(At(Peer("echoscu", "STRANGER")));
    EXPECT_NE(stranger.output.find("Calling AE Title Not Recognized"), std::string::npos) << stranger.output;
    server_.Stop();
    EXPECT_EQ(Slurp(list), stored);  // neither this run's title nor its peers were written
}

TEST_F(Serve, ListensOnLoopbackUnlessAnAddressIsGiven) {
    StartServer();
    EXPECT_EQ(ListeningAddress(port_), "0100007F");  // 127.0.0.1
    server_.Stop();
    StartServer({"--bind", "0.0.0.0"});
    EXPECT_EQ(ListeningAddress(port_), "00000000");

    // accept, which takes every calling title without --peer, likewise.
    dicom_peers::PeerProcess accept;
    const int port = dicom_peers::FreeLoopbackPort();
    ASSERT_TRUE(accept.Start({kWsdcm, "accept", "--port", std::to_string(port)}, dir_ / "accept.log"));
    ASSERT_TRUE(dicom_peers::WaitForPort(port, std::chrono::seconds(10))) << accept.Log();
    EXPECT_EQ(ListeningAddress(port), "0100007F");
}

TEST_F(Serve, StoresAreLoggedAtTheLevelChosenWithoutPatientNames) {
    const struct {
        std::vector<std::string> options;
        bool stores, elements, names;
    } cases[] = {
        {{}, true, false, false},
        {{"--log-level", "everything"}, true, true, false},
        {{"--log-names"}, true, false, true},
        {{"--log-level", "errors"}, false, false, false},
    };
    int run = 0;
    for (const auto& c : cases) {
        const fs::path log = dir_ / ("store" + std::to_string(++run) + ".log");
        SCOPED_TRACE(log.filename().string());
        std::vector<std::string> extra = {"--log", log.string()};
        extra.insert(extra.end(), c.options.begin(), c.options.end());
        StartServer(extra);
        auto store = At(Peer("storescu", "STORESCU"));
        store.push_back(files_[0]);
        ASSERT_EQ(RunTool(store).status, 0);
        server_.Stop();
        const std::string text = Slurp(log);
        EXPECT_EQ(text.find("C-Store") != std::string::npos, c.stores) << text;
        // Commands: a summary, or every element (Command Field among them).
        EXPECT_EQ(text.find("(0000, 0x0100)") != std::string::npos, c.elements) << text;
        EXPECT_EQ(text.find("SMITH") != std::string::npos, c.names) << text;
    }
    // What was stored is what came, names and all.
    auto inDatabase = FilesByInstance(dir_ / "db");
    ASSERT_EQ(inDatabase.size(), 1u);
    EXPECT_EQ(DataSetLines(inDatabase.begin()->second), DataSetLines(files_[0]));
}
