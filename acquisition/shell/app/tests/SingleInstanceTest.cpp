/*
 * Checks that one program instance holds the claim on a runtime folder, with both contenders
 * living in this process as two objects over the same folder. The first claims it; the second
 * fails to and then asks the first to come forward. The first answers from its event loop, so
 * whether a test pumps events decides whether that request succeeds.
 */
#include "AppTestSupport.h"

#include "acq/app/CSingleInstance.h"

#include <QMainWindow>
#include <QSysInfo>

#include <atomic>
#include <filesystem>
#include <thread>

namespace app {
namespace {

namespace fs = std::filesystem;

class SingleInstanceTest : public test::AppTest {
protected:
    QString Runtime() const { return QString::fromStdString((folder / "runtime").string()); }
};

TEST_F(SingleInstanceTest, ASecondStartShowsTheFirstWindowAndEnds) {
    CSingleInstance first(Runtime());
    ASSERT_TRUE(first.Claim());
    QMainWindow window;
    window.showMinimized();
    QObject::connect(&first, &CSingleInstance::activationRequested, &window, [&] { window.showNormal(); });

    CSingleInstance second(Runtime());
    EXPECT_FALSE(second.Claim());
    std::atomic<bool> done{false}, answered{false};
    // ActivateFirst blocks its caller until an answer or the 5000 ms limit, so it runs on its own
    // thread while this one pumps the events the first needs.
    std::thread probe([&] {
        answered = second.ActivateFirst(5000);
        done = true;
    });
    test::PumpUntil([&] { return done.load(); });
    probe.join();
    EXPECT_TRUE(answered);
    EXPECT_FALSE(window.isMinimized());
    const auto socket = fs::path(Runtime().toStdString()) / (std::string(kInstanceName) + ".socket");
    // Owner bits are masked out: a socket of mode 0600 or 0700 passes, 0640 does not.
    EXPECT_EQ(fs::status(socket).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

TEST_F(SingleInstanceTest, AFirstInstanceThatDoesNotAnswerIsPassedOver) {
    CSingleInstance first(Runtime());
    ASSERT_TRUE(first.Claim());
    CSingleInstance second(Runtime());
    ASSERT_FALSE(second.Claim());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(second.ActivateFirst());  // the first pumps no events here
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(SingleInstanceTest, TheLockOfADeadInstanceIsTakenOver) {
    fs::create_directories(Runtime().toStdString());
    std::ofstream(fs::path(Runtime().toStdString()) / (std::string(kInstanceName) + ".lock"))
        << "2147483000\nTessaro\n" << QSysInfo::machineHostName().toStdString() << "\n";
    CSingleInstance instance(Runtime());
    EXPECT_TRUE(instance.Claim());
}

}  // namespace
}  // namespace app
