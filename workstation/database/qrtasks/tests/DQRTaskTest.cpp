// Query/retrieve tasks on a fake clock: attempts spread over the window,
// windows that are over, the task forms and file, notifications.

#include "ws/qrtasks/DQR.h"

#include "ArchiveFixture.h"
#include "ws/dicomnet/Socket.h"
#include "ws/foundation/XML.h"
#include "ws/studydb/DICOMDatabase.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

using namespace ws;
using namespace archive_test;
using namespace std::chrono_literals;

namespace {

// The clock the tasks read: a fixed moment the test moves on.
std::atomic<std::time_t> g_now{0};
std::time_t FakeNow() { return g_now.load(); }

class FakeClock {
public:
    FakeClock() : start_(std::time(nullptr)) {
        g_now = start_;
        DateTime::SetClock(&FakeNow);
    }
    ~FakeClock() { DateTime::SetClock(nullptr); }
    void SetMinutes(int minutes) { g_now = start_ + 60 * minutes; }

private:
    std::time_t start_;
};

// A port nobody listens at: every request to it fails at once.
int RefusedPort() {
    Socket probe;
    probe.Listen("0", "127.0.0.1");
    return probe.LocalPort();
}

template <typename Predicate>
bool WaitUntil(Predicate done, std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class Tasks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db.Open((temp / "db").c_str(), nullptr, nullptr));
        SetNodes(db, {Node("GONE", RefusedPort())});
    }
    DQRTask Retrieve(int attempts, int windowMinutes, int startMinutes = 0) {
        DQRTask task;
        task.kind = kTaskRetrieve;
        task.archive = 1;
        task.attempts = attempts;
        task.query.SetField(rec::PatID, "P1");
        task.query.SetField(rec::StInstUID, StudyUID(1));
        task.query.SetLevelValue(kLevelStudy);
        task.SetWindowFromNow(startMinutes, windowMinutes);
        return task;
    }

    // `task` written in one of its forms (0 XML, 1 binary) and read back.
    static bool Reload(const DQRTask& task, int form, DQRTask& loaded) {
        DQRTask copy = task;
        if (form == 0) {
            XML xml, again;
            return copy.SerializeXML(xml, false) && again.Parse(xml.Serialise()->c_str()) &&
                   loaded.SerializeXML(again, true);
        }
        std::FILE* stream = std::tmpfile();
        if (!stream) return false;
        const bool ok = copy.Serialize(stream, false) && (std::rewind(stream), loaded.Serialize(stream, true));
        std::fclose(stream);
        return ok;
    }

    testing_support::TempFolder temp{"tasks"};
    DICOMDatabase db;
};

}  // namespace

// A task with four attempts over 60 minutes that keeps failing is tried at
// 0, 15, 30 and 45 minutes (the start moves by a quarter, a third, a half of
// what remains), then the task thread removes it.
TEST_F(Tasks, AttemptsAreSpreadOverTheWindow) {
    FakeClock clock;
    DQR engine(&db);
    engine.stepInterval = 10ms;
    std::atomic<int> steps{0};
    engine.progress = [&steps](int) { ++steps; };
    const DQRTask task = Retrieve(4, 60);
    ASSERT_TRUE(engine.AddTask(task));
    std::vector<int> tried;
    int attempts = 4, goneAt = -1;
    for (int minute = 0; minute <= 70; minute += 5) {
        clock.SetMinutes(minute);
        const int seen = steps.load();
        ASSERT_TRUE(WaitUntil([&] { return steps.load() >= seen + 2; }));  // one whole step on this minute
        const auto now = engine.FindTaskById(task.id);
        const int left = now ? now->attempts : 0;
        if (left < attempts) tried.push_back(minute);
        attempts = left;
        if (!now) {
            goneAt = minute;
            break;
        }
    }
    EXPECT_EQ(tried, (std::vector<int>{0, 15, 30, 45}));
    EXPECT_EQ(goneAt, 45);
}

// A task whose window is over is not taken; one that starts later is, and
// waits for its window.
TEST_F(Tasks, WindowsThatAreOverAreIgnored) {
    FakeClock clock;
    DQR engine(&db);
    DQRTask over = Retrieve(2, 10);
    DQRTask later = Retrieve(2, 10, 30);
    clock.SetMinutes(11);
    EXPECT_FALSE(over.IsPending());
    EXPECT_FALSE(engine.AddTask(over));
    EXPECT_TRUE(later.IsPending());
    EXPECT_FALSE(later.IsDueNow());
    EXPECT_TRUE(engine.AddTask(later));
    EXPECT_EQ(engine.TaskCount(), 1);
    DQRTask synchronise = Retrieve(2, 10);
    synchronise.kind = kTaskSynchronise;
    synchronise.window.Reset();
    for (int i = 0; i < 3; ++i) synchronise.UseAttempt();
    EXPECT_EQ(synchronise.attempts, 1);  // a synchronisation keeps going
}

// A retrieve as a task is scheduled by the installed scheduler (the
// schedule dialog), asked only when the engine is set to ask; one the
// scheduler refuses is not added.
TEST_F(Tasks, TheSchedulerDecides) {
    std::vector<bool> asked;
    bool accept = false;
    DQRTask::SetScheduler([&](DQRTask& task, bool ask) {
        asked.push_back(ask);
        task.SetWindowFromNow(60, 30);
        return accept;
    });
    DQR engine(&db);
    engine.stepInterval = 1h;
    ASSERT_TRUE(engine.SelectArchive(1, false));
    engine.SetScheduleRetrieve(true);
    EXPECT_TRUE(engine.scheduleRetrieves);
    DICOMRecord study;
    study.SetField(rec::PatID, "P1");
    study.SetField(rec::StInstUID, StudyUID(1));
    study.SetLevelValue(kLevelStudy);
    ASSERT_TRUE(engine.RetrieveRecord(study, true));
    EXPECT_EQ(engine.TaskCount(), 0);
    accept = true;
    ASSERT_TRUE(engine.RetrieveRecord(study, true));
    ASSERT_EQ(engine.TaskCount(), 1);
    DQRTask task;
    engine.GetTask(0, task);
    EXPECT_FALSE(task.IsDueNow());  // the scheduler's window: an hour from now
    EXPECT_EQ(asked, (std::vector<bool>{true, true}));
    DQRTask::SetScheduler(nullptr);
}

// The kinds without a network: a test task and a compaction are done at
// once; a task of kind 6 (none) never runs; a task naming a node the list
// no longer has loses its attempts.
TEST_F(Tasks, KindsThatRunHere) {
    struct Case {
        std::uint8_t kind;
        std::uint32_t archive;
        int result;
        int attemptsAfter;
    } cases[] = {{kTaskTest, 0, 1, 1}, {kTaskCompact, 0, 1, 1}, {kTaskNone, 0, 0, 2}, {kTaskRetrieve, 9, 0, 0}};
    for (const Case& c : cases) {
        DQRTask task;
        task.kind = c.kind;
        task.archive = c.archive;
        EXPECT_EQ(task.Execute(&db), c.result) << int(c.kind);
        EXPECT_EQ(task.attempts, c.attemptsAfter) << int(c.kind);
    }
}

// The XML and binary forms keep what a task is and give it a new id; a
// notification is never written; a priority other than 1 or 2 is 0.
TEST_F(Tasks, FormsRoundTrip) {
    DQRTask task = Retrieve(3, 25, 5);
    task.kind = kTaskMove;
    task.destination = 1;
    task.root = 0;
    task.SetPriority(2);
    for (int form = 0; form < 2; ++form) {
        SCOPED_TRACE(form == 0 ? "XML" : "binary");
        DQRTask loaded;
        ASSERT_TRUE(Reload(task, form, loaded));
        EXPECT_EQ(loaded.kind, kTaskMove);
        EXPECT_EQ(loaded.destination, 1u);
        EXPECT_EQ(loaded.attempts, 3);
        EXPECT_EQ(loaded.priority, 2);
        EXPECT_EQ(loaded.root, 0);
        EXPECT_STREQ(loaded.query.GetField(rec::StInstUID), StudyUID(1).c_str());
        EXPECT_EQ(loaded.FormatWindow(), task.FormatWindow());
        EXPECT_NE(loaded.id, task.id);
    }
    task.SetPriority(7);
    EXPECT_EQ(task.priority, 0);
    DQRTask notification;
    notification.MakeNotification(task.query, true);
    XML xml;
    ASSERT_TRUE(notification.SerializeXML(xml, false));
    EXPECT_FALSE(xml.Root().HasContent());
}

// A night's window runs across midnight: both forms give it back as it
// was, not turned into the day between its two times.
TEST_F(Tasks, AWindowAcrossMidnightKeepsItsOrder) {
    DateTime start, end;
    ASSERT_TRUE(start.Set(2026, 11, 18, 22, 30, 0));  // month and day from 0
    ASSERT_TRUE(end.Set(2026, 11, 19, 1, 45, 0));
    DQRTask task = Retrieve(3, 25);
    task.SetWindow(start, end);
    for (int form = 0; form < 2; ++form) {
        SCOPED_TRACE(form == 0 ? "XML" : "binary");
        DQRTask loaded;
        ASSERT_TRUE(Reload(task, form, loaded));
        EXPECT_EQ(loaded.FormatWindow(), task.FormatWindow());
        EXPECT_TRUE(loaded.window.GetEnd().IsAfter(loaded.window.GetStart()));
    }
}

// The task file: written for its owner only, read back into the list and
// then removed; a damaged file leaves the list empty.
TEST_F(Tasks, TaskFileIsPrivateAndReadOnce) {
    const std::string path = (temp / "tasks.dat").string();
    {
        DQR engine(&db);
        engine.tasksFile = path;
        engine.stepInterval = 1h;  // the tasks wait: the first look is past
        ASSERT_TRUE(engine.AddTask(Retrieve(2, 60, 30)));
        ASSERT_TRUE(engine.AddTask(Retrieve(3, 60, 40)));
    }  // saved when the engine goes
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    DQR engine(&db);
    engine.tasksFile = path;
    engine.stepInterval = 1h;
    EXPECT_TRUE(engine.LoadTasks());
    EXPECT_EQ(engine.TaskCount(), 2);
    EXPECT_FALSE(std::filesystem::exists(path));
    engine.Stop();

    std::FILE* damaged = std::fopen(path.c_str(), "wb");
    std::fputs("<TasksSize=\"2\">\r\n<0>garbage", damaged);
    std::fclose(damaged);
    DQR other(&db);
    other.tasksFile = path;
    other.LoadTasks();
    EXPECT_EQ(other.TaskCount(), 0);
}

// A notification's values are escaped: a patient ID cannot add or change a
// tag; the text reaches the notification peer, and one the peer did not
// take stays pending for another try later in its window.
TEST_F(Tasks, NotificationsAreEscapedAndRetried) {
    FakeClock clock;
    DICOMRecord record;
    record.SetField(rec::PatID, "P1\"><Status=\"Removed");
    record.SetField(rec::StAccessionNum, "A<1>");
    record.studyDate.Parse("20240312", DateTime::kDate);
    DQRTask notification;
    notification.MakeNotification(record, true);
    const std::string text = notification.query.GetField(rec::ExtraKey);
    EXPECT_EQ(text.find("<Status=\"Added\"><MRN=\"P1&quot;&gt;&lt;Status=&quot;Removed\"><StudyDate=\"20240312\">"
                        "<Accession=\"A&lt;1&gt;\">"),
              0u)
        << text;
    EXPECT_EQ(text.back(), '\x1c');

    Socket peer;
    ASSERT_TRUE(peer.Listen("0", "127.0.0.1"));
    db.Settings().addRemoveServer = "127.0.0.1";
    db.Settings().addRemovePort = RefusedPort();
    EXPECT_EQ(notification.Execute(&db), 0);
    EXPECT_TRUE(notification.IsPending());
    db.Settings().addRemovePort = peer.LocalPort();
    std::string received;
    std::thread reader([&] {
        pollfd waiting{peer.ListenHandle(), POLLIN, 0};
        if (::poll(&waiting, 1, 10000) != 1 || !peer.Accept()) return;
        char buffer[512];
        for (long n; (n = peer.Receive(buffer, sizeof buffer)) > 0;) {
            received.append(buffer, static_cast<std::size_t>(n));
            if (received.find('\0') != std::string::npos) break;
        }
    });
    clock.SetMinutes(10);  // the second attempt's share of the window
    EXPECT_EQ(notification.Execute(&db), 1);
    reader.join();
    EXPECT_EQ(received.substr(0, text.size()), text);
}
