#pragma once
// wsdcm serve on a fresh port and database, with the peers its tests call
// (DCMTK's echoscu, storescu, findscu, movescu, getscu and a storescp as the
// C-MOVE destination), and the corpus they send: four studies of three
// patients written by DCMTK's dump2dcm.

#include "dicom_files/DicomFixtures.h"
#include "dicom_peers/PeerProcess.h"
#include "dicom_peers/StoreScp.h"
#include "testing/BuildPaths.h"
#include "testing/TempFolder.h"

#include "ws/dicomdata/DICOMCoder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace serve_test {

using dicom_peers::RunTool;
using testing_support::TempFolder;
namespace fs = std::filesystem;


inline const std::string kWsdcm = testing_support::Program("wsdcm");
inline const std::string kRoot = "1.2.826.0.1.3680043.2.1125.77.";

struct Corpus {
    struct Object {
        std::string patient, id;
        int study, image;
    };
    // Four studies of three patients.
    static std::vector<Object> Objects() {
        return {{"SMITH^ANNA", "P1", 1, 1}, {"SMITH^ANNA", "P1", 1, 2}, {"SMITH^ANNA", "P1", 2, 1},
                {"SMITH^BOB", "P2", 3, 1},  {"SMITH^BOB", "P2", 3, 2},  {"JONES^CAROL", "P3", 4, 1}};
    }
    static std::string StudyUID(int study) { return kRoot + std::to_string(study); }

    // The objects as Part-10 files in a folder, written by DCMTK's dump2dcm.
    static std::vector<std::string> Write(const fs::path& folder) {
        fs::create_directories(folder);
        std::vector<std::string> files;
        for (const Object& o : Objects()) {
            fixtures::ImageFields fields;
            fields.patientName = o.patient;
            fields.patientId = o.id;
            fields.studyUid = StudyUID(o.study);
            fields.seriesUid = StudyUID(o.study) + ".1";
            fields.sopUid = StudyUID(o.study) + ".1." + std::to_string(o.image);
            files.push_back((folder / (fields.sopUid + ".dcm")).string());
            std::string error;
            EXPECT_TRUE(fixtures::WriteImage(files.back(), fields, &error)) << error;
        }
        return files;
    }
};

// The data set of a file as dcmdump lists it: element lines only, without
// the meta group and group lengths (a stored file is a new Part-10 file).
inline std::vector<std::string> DataSetLines(const std::string& file) {
    auto dump = RunTool({"dcmdump", "+L", "-q", file});
    std::vector<std::string> lines;
    std::istringstream in(dump.output);
    bool inDataSet = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("# Dicom-Data-Set", 0) == 0) inDataSet = true;
        if (!inDataSet || line.empty() || line[0] != '(' || line.compare(5, 5, ",0000") == 0) continue;
        lines.push_back(line);
    }
    return lines;
}

inline std::string SOPInstance(const std::string& file) {
    for (const std::string& line : DataSetLines(file))
        if (line.rfind("(0008,0018)", 0) == 0) return line.substr(line.find('[') + 1, line.find(']') - line.find('[') - 1);
    return {};
}

// The DICOM files under a folder, by SOP instance UID.
// The stored files only: an acknowledged arrival's file keeps its sealed
// (pending) name, and its name in the arrival pool, beside the final one
// for a moment.
inline std::map<std::string, std::string> FilesByInstance(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::error_code ec;
        if (!entry.is_regular_file(ec) || ws::IsPendingFileName(entry.path().string()) ||
            ws::IsArrivalPoolName(entry.path().string()) ||
            !ws::LooksLikeDICOMFile(entry.path().c_str()))
            continue;
        files[SOPInstance(entry.path())] = entry.path();
    }
    return files;
}

inline int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class Serve : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"echoscu", "storescu", "findscu", "movescu", "getscu", "storescp", "dcmdump"})
            if (!dicom_peers::HaveTool(tool)) GTEST_SKIP() << tool << " is missing";
        files_ = Corpus::Write(dir_ / "corpus");
        ASSERT_TRUE(dest_.Start(dir_ / "dest", "DEST"));
    }
    // wsdcm serve on a fresh port with the peers of these tests.
    void StartServer(std::vector<std::string> extra = {}) {
        port_ = dicom_peers::FreeLoopbackPort();
        std::vector<std::string> args = {kWsdcm, "serve", "--aet", "WS", "--port", std::to_string(port_), "--db",
                                         (dir_ / "db").string()};
        for (const char* peer : {"ECHOSCU", "STORESCU", "FINDSCU", "MOVESCU", "GETSCU"})
            args.insert(args.end(), {"--peer", peer});
        args.insert(args.end(), {"--peer", "DEST@127.0.0.1:" + std::to_string(dest_.Port())});
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(server_.Start(args, dir_ / "serve.log"));
        ASSERT_TRUE(dicom_peers::WaitForPort(port_, std::chrono::seconds(10))) << server_.Log();
    }
    std::vector<std::string> Peer(const char* tool, const char* title) {
        return {tool, "-aet", title, "-aec", "WS"};
    }
    std::vector<std::string> At(std::vector<std::string> args) {
        args.insert(args.end(), {"127.0.0.1", std::to_string(port_)});
        return args;
    }

    TempFolder dir_{"wsserve"};
    std::vector<std::string> files_;
    dicom_peers::StoreScp dest_;
    dicom_peers::PeerProcess server_;
    int port_ = 0;
};


}  // namespace serve_test
