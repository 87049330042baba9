// The engine on the workstation's own database: the level walk answered
// locally, arrival tasks for the nodes that take forwarded studies, and a
// stop in the middle of a task.

#include "ws/qrtasks/DQR.h"

#include "ArchiveFixture.h"
#include "dicom_peers/PeerProcess.h"
#include "ws/studydb/DICOMDatabase.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <algorithm>
#include <thread>

using namespace ws;
using namespace archive_test;
using namespace std::chrono_literals;

namespace {

// Counts the images below every answer, walking down level by level.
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

double MinutesFromNow(const DateTime& t) {
    DateTime now;
    now.SetNow();
    DateTime copy = t;
    return (copy.GetSeconds() - now.GetSeconds()) / 60.0;
}

class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db.Open((temp / "db").c_str(), nullptr, nullptr));
        files = WriteCorpus(temp / "corpus");
    }
    testing_support::TempFolder temp{"engine"};
    DICOMDatabase db;
    std::vector<std::string> files;
};

}  // namespace

// The walk of the workstation's own archive goes through the database (no
// association) and finds every object once.
TEST_F(Engine, LocalWalkCountsEveryObject) {
    for (const std::string& f : files) ASSERT_TRUE(db.AddFile(f.c_str(), true));
    SetNodes(db, {});
    DQR engine(&db);
    ASSERT_TRUE(engine.SelectArchive(0, false));
    DICOMRecord everything;
    ASSERT_TRUE(engine.FindFromTop(everything));
    EXPECT_EQ(engine.ResultCount(), 3);  // the local node is study root: three studies
    EXPECT_EQ(CountByWalking(engine), 7);
}

// An arrival is forwarded to each node marked for it: a move from the
// workstation itself, starting 10 minutes from now for the first node and
// 5 minutes later for each next, 55 minutes long, three attempts. The
// engine watching the database does this for every study that arrives,
// although it works on the workstation's own archive.
TEST_F(Engine, ArrivalsAreForwardedToTheMarkedNodes) {
    ApplicationEntity first = Node("PACS1", 2104), unmarked = Node("VIEWER", 2105), second = Node("PACS2", 2106, 0);
    first.properties = second.properties = kForwardArrivals;
    SetNodes(db, {first, unmarked, second});
    DQR engine(&db);
    engine.stepInterval = 1h;
    DICOMRecord arrived;
    arrived.SetField(rec::PatID, "P1");
    arrived.SetField(rec::StInstUID, StudyUID(1));
    arrived.SetField(rec::SerInstUID, SeriesUID(1, 1));
    EXPECT_EQ(engine.ScheduleArrivalTasks(arrived), 2);
    ASSERT_EQ(engine.TaskCount(), 2);
    struct Expected {
        std::uint32_t destination;
        std::uint8_t root;
        double start;
    } expected[] = {{1, kStudyRoot, 10}, {3, 0, 15}};
    for (int i = 0; i < 2; ++i) {
        DQRTask task;
        ASSERT_TRUE(engine.GetTask(i, task));
        EXPECT_EQ(task.kind, kTaskMove);
        EXPECT_EQ(task.archive, 0u);
        EXPECT_EQ(task.destination, expected[i].destination);
        EXPECT_EQ(task.root, expected[i].root);
        EXPECT_EQ(task.attempts, 3);
        EXPECT_EQ(task.query.Level(), kLevelStudy);
        EXPECT_STREQ(task.query.GetField(rec::SerInstUID), "*");
        EXPECT_NEAR(MinutesFromNow(task.window.GetStart()), expected[i].start, 0.1);
        EXPECT_NEAR(MinutesFromNow(task.window.GetEnd()), expected[i].start + 55, 0.1);
    }
    DICOMRecord nothing;
    EXPECT_EQ(engine.ScheduleArrivalTasks(nothing), -1);

    // The engine that watches the database: one forwarding task per node
    // and arriving study, and a notification when the peer is on.
    DQR watching(&db);
    watching.stepInterval = 1h;
    ASSERT_TRUE(watching.IsLocal());
    ASSERT_TRUE(watching.WatchStudyChanges());
    db.Settings().addRemoveServerOn = true;
    ASSERT_TRUE(db.AddFile(files[0].c_str(), true));
    ASSERT_TRUE(db.AddFile(files[1].c_str(), true));  // the same study: notified once
    EXPECT_EQ(watching.TaskCount(), 3);
    DQRTask notification;
    ASSERT_TRUE(watching.GetTask(0, notification));
    EXPECT_EQ(notification.kind, kTaskNotify);
}

// The task thread runs at the lowest priority (nice 10, "lowest" of the
// Windows classes): scheduled work never competes with the user's.
TEST_F(Engine, TheTaskThreadRunsLowest) {
    SetNodes(db, {});
    auto niceValues = [] {
        std::vector<int> values;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream stat(task.path() / "stat");
            std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            std::istringstream fields(text.substr(text.rfind(')') + 2));
            std::string field;
            for (int i = 0; i < 17 && fields >> field; ++i) {
            }
            values.push_back(std::stoi(field));  // field 19 of the line: the nice value
        }
        return values;
    };
    const auto before = niceValues();
    DQR engine(&db);
    engine.stepInterval = 1h;
    DQRTask later;
    later.kind = kTaskTest;
    later.SetWindowFromNow(30, 10);
    ASSERT_TRUE(engine.AddTask(later));
    ASSERT_EQ(engine.ThreadState(), DQR::kRunning);
    const auto lowest = std::count(before.begin(), before.end(), 10);
    const auto until = std::chrono::steady_clock::now() + 5s;  // the thread lowers itself first thing
    auto during = niceValues();
    while (std::count(during.begin(), during.end(), 10) == lowest && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
        during = niceValues();
    }
    EXPECT_EQ(std::count(during.begin(), during.end(), 10), lowest + 1);
}

// Stopping the engine while its thread is in the middle of a retrieve (from
// a node that accepts the connection and never answers) ends the retrieve,
// joins the thread and saves the task that is still pending.
TEST_F(Engine, AStopMidTaskJoinsTheThreadAndSavesTheTasks) {
    dicom_peers::SilentPeer silent;
    ApplicationEntity node = Node("SILENT", silent.Port());
    node.timeout = 3;
    SetNodes(db, {node});
    const std::string path = (temp / "tasks.dat").string();
    auto engine = std::make_unique<DQR>(&db);
    engine->tasksFile = path;
    std::atomic<bool> stepped{false};
    engine->progress = [&stepped](int) { stepped = true; };
    DQRTask task;
    task.kind = kTaskRetrieve;
    task.archive = 1;
    task.attempts = 3;
    task.query.SetField(rec::StInstUID, StudyUID(1));
    task.query.SetLevelValue(kLevelStudy);
    task.SetWindowFromNow(0, 60);
    ASSERT_TRUE(engine->AddTask(task));
    std::this_thread::sleep_for(300ms);  // the retrieve is waiting for the silent node
    EXPECT_FALSE(stepped.load());
    const auto asked = std::chrono::steady_clock::now();
    engine.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
    std::ifstream saved(path);
    const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("<TasksSize=\"1\">"), std::string::npos) << text;
    EXPECT_NE(text.find(StudyUID(1)), std::string::npos);
}
