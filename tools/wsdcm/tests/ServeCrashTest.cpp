// wsdcm serve killed (SIGKILL) at a random moment while four associations
// store into it, ten times on each kind of index: after the restart every
// object that was acknowledged is there, with its row, whole and readable,
// and no file under a final name is cut short (pending files are gone).
// The senders re-send some objects they stored, so that a kill can also
// meet an arrival that replaces a stored copy.

#include "ServeFixture.h"

#include "ws/dicomdata/DICOMObject.h"
#include "ws/dicomnet/PDU_Service.h"
#include "ws/dicomnet/SCUser.h"
#include "ws/odbcdb/ODBCDatabase.h"
#include "ws/studydb/DICOMDatabase.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <set>
#include <thread>

using namespace serve_test;

namespace {

constexpr int kSenders = 4;
constexpr int kRuns = 10;
constexpr int kPixelBytes = 64 * 64 * 2;
constexpr const char* kCT = "1.2.840.10008.5.1.4.1.1.2";

ws::VR* Text(std::uint16_t g, std::uint16_t e, std::uint16_t vr, const std::string& text) {
    auto* v = new ws::VR(g, e, 0, false);
    v->SetString(text.c_str());
    v->vr = vr;
    return v;
}

// The pixels of an object follow from its number, so that a stored file
// can be told whole from cut short or mixed up.
std::uint8_t PixelByte(int object, int at) { return static_cast<std::uint8_t>((at * 13 + object * 7) & 0xFF); }

std::string InstanceOf(int run, int sender, int object) {
    return kRoot + "90." + std::to_string(run) + "." + std::to_string(sender % 2) + ".1." +
           std::to_string(sender * 100000 + object);
}

// Two senders share each study, so that their files meet in one folder.
void MakeObject(ws::DICOMDataObject& set, int run, int sender, int object) {
    const std::string study = kRoot + "90." + std::to_string(run) + "." + std::to_string(sender % 2);
    set.Push(Text(0x0008, 0x0016, ws::vr::UI, kCT));
    set.Push(Text(0x0008, 0x0018, ws::vr::UI, InstanceOf(run, sender, object)));
    set.Push(Text(0x0008, 0x0060, ws::vr::CS, "CT"));
    set.Push(Text(0x0010, 0x0010, ws::vr::PN, "CRASH^" + std::to_string(sender % 2)));
    set.Push(Text(0x0010, 0x0020, ws::vr::LO, "K" + std::to_string(sender % 2)));
    set.Push(Text(0x0020, 0x000D, ws::vr::UI, study));
    set.Push(Text(0x0020, 0x000E, ws::vr::UI, study + ".1"));
    set.Push(Text(0x0020, 0x0013, ws::vr::IS, std::to_string(object)));
    auto* pixels = new ws::VR(0x7FE0, 0x0010, kPixelBytes, true);
    pixels->vr = ws::vr::OW;
    for (int p = 0; p < kPixelBytes; ++p) pixels->data[p] = PixelByte(sender * 100000 + object, p);
    set.Push(pixels);
}

// Why a stored file is not the whole object it should be (empty: it is).
std::string Defect(const std::string& path, const std::string& instance) {
    ws::DICOMDataObject set;
    if (!set.LoadFile(path.c_str(), false)) return "does not load";
    char uid[65] = {};
    set.GetSOPInstanceUID(uid);
    if (!instance.empty() && instance != uid) return std::string("holds ") + uid;
    ws::VR* pixels = set.Find(0x7FE0, 0x0010);
    if (!pixels || !pixels->data || pixels->length != static_cast<std::uint32_t>(kPixelBytes)) return "pixels cut short";
    const std::string number = std::string(uid).substr(std::string(uid).rfind('.') + 1);
    for (int p = 0; p < kPixelBytes; ++p)
        if (pixels->data[p] != PixelByte(std::stoi(number), p)) return "pixels differ";
    return {};
}

class ServeCrash : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (!dicom_peers::HaveTool("echoscu")) GTEST_SKIP() << "echoscu is missing";
    }

    bool StartServer(const fs::path& db, dicom_peers::PeerProcess& server, int& port) {
        port = dicom_peers::FreeLoopbackPort();
        return server.Start({kWsdcm, "serve", "--aet", "WS", "--port", std::to_string(port), "--db", db.string(),
                             "--kind", GetParam(), "--peer", "STORESCU"},
                            dir_ / "serve.log") &&
               dicom_peers::WaitForPort(port, std::chrono::seconds(20));
    }

    // Objects sent one after the other over one association until it
    // breaks; every fourth sends the one before again.
    void Send(int run, int sender, int port) {
        ws::PDU_Service association;
        association.AddAbstractSyntax(kCT);
        if (!association.ConnectNode(ws::RemoteNode{"WS", "127.0.0.1", port, "STORESCU", 10})) return;
        ws::SCUser user;
        for (int n = 1;; ++n) {
            const int object = n % 4 == 0 ? n - 1 : n;
            ws::DICOMDataObject set;
            MakeObject(set, run, sender, object);
            if (!user.Store(association, set).Succeeded()) return;
            std::lock_guard lock(ackedLock_);
            acked_.insert(InstanceOf(run, sender, object));
        }
    }

    TempFolder dir_{"wscrash"};
    std::mutex ackedLock_;
    std::set<std::string> acked_;
};

}  // namespace

TEST_P(ServeCrash, EveryAcknowledgedObjectOutlivesAKill) {
    std::random_device seeds;
    const unsigned seed = seeds();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment(20, 700);  // milliseconds after the first acknowledgement
    int acknowledged = 0;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const fs::path db = dir_ / ("db" + std::to_string(run));
        acked_.clear();
        {
            dicom_peers::PeerProcess server;
            int port = 0;
            ASSERT_TRUE(StartServer(db, server, port)) << server.Log();
            std::vector<std::thread> senders;
            for (int s = 0; s < kSenders; ++s) senders.emplace_back([this, run, s, port] { Send(run, s, port); });
            for (int i = 0; i < 2000; ++i) {
                {
                    std::lock_guard lock(ackedLock_);
                    if (!acked_.empty()) break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
            server.Kill();
            for (std::thread& s : senders) s.join();
        }
        ASSERT_FALSE(acked_.empty()) << "nothing was acknowledged before the kill";
        acknowledged += static_cast<int>(acked_.size());

        // The restart: the server opens the database (and mends what the
        // kill left), then ends as it is told to.
        {
            dicom_peers::PeerProcess server;
            int port = 0;
            ASSERT_TRUE(StartServer(db, server, port)) << server.Log();
            auto echo = RunTool({"echoscu", "-aet", "STORESCU", "-aec", "WS", "127.0.0.1", std::to_string(port)});
            EXPECT_EQ(echo.status, 0) << echo.output;
            server.Stop();
        }

        std::unique_ptr<ws::DICOMDatabase> opened;
        if (std::string(GetParam()) == "file") opened = std::make_unique<ws::DICOMDatabase>();
        else opened = std::make_unique<ws::ODBCDatabase>();
        ASSERT_TRUE(opened->Open(db.c_str(), nullptr, nullptr));
        std::map<std::string, std::string> rows;
        ws::DICOMRecord everything;
        ws::QueryCursor* cursor = opened->BeginQuery(everything, ws::kQueryAll);
        ws::DICOMRecord row;
        while (cursor && opened->Next(cursor, row) == ws::kNextMatch)
            rows[row.GetField(ws::rec::ImgSOPInstUID)] = row.GetField(ws::rec::Filename);
        if (cursor) opened->EndQuery(cursor);
        opened.reset();

        for (const std::string& instance : acked_) {
            auto found = rows.find(instance);
            ASSERT_NE(found, rows.end()) << "acknowledged, without a row: " << instance;
            EXPECT_EQ(Defect(found->second, instance), "") << found->second;
        }
        for (const auto& [instance, file] : rows) EXPECT_EQ(Defect(file, instance), "") << file;
        // Every file under a final name in the study folders is whole.
        for (const auto& entry : fs::recursive_directory_iterator(db)) {
            if (!entry.is_regular_file() || entry.path().parent_path() == db) continue;
            EXPECT_FALSE(ws::IsPendingFileName(entry.path().string())) << entry.path();
            EXPECT_EQ(Defect(entry.path().string(), ""), "") << entry.path();
        }
        std::error_code ec;
        fs::remove_all(db, ec);
    }
    RecordProperty("acknowledged", acknowledged);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ServeCrash, ::testing::Values("file", "sqlite"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
