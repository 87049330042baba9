// Under the tsan preset: a thread that started a QProcess still has its locks
// seen, so a queue it fills under a lock for another thread is no race
// (tsan-clone-as-fork.c; without it TSan reports one and fails the test).

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

TEST(ThreadsAfterAProcess, TheStartingThreadsLocksStillCount) {
    int argc = 1;
    char name[] = "threads_after_a_process_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QProcess process;
    process.start(QStringLiteral("/bin/true"), {});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0);

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<int> queue;
    bool done = false;
    int taken = 0;
    std::thread consumer([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return done || !queue.empty(); });
            if (queue.empty()) return;
            taken += queue.front();
            queue.pop_front();
        }
    });
    for (int i = 1; i <= 100; ++i) {
        {
            std::lock_guard lock(mutex);
            queue.push_back(i);
        }
        changed.notify_one();
    }
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    changed.notify_one();
    consumer.join();
    EXPECT_EQ(taken, 5050);
}

}  // namespace
