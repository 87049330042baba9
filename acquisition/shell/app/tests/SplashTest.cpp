/*
 * Checks how the splash hands over to the main window, which it gets through a callback, and when
 * it emits the login request counted here. A pump whose predicate is always false just lets 400 ms
 * of events pass, which is how the tests show that something did not happen.
 */
#include "AppTestSupport.h"

#include "acq/app/CSplash.h"

#include <QMainWindow>
#include <QPointer>
#include <QTest>

namespace app {
namespace {

class SplashTest : public test::AppTest {};

TEST_F(SplashTest, StaysUntilTheMainWindowIsVisibleThenAsksForTheLoginOnce) {
    QMainWindow main;
    int logins = 0;
    // On the heap because this splash deletes itself on closing; the QPointer then turns null,
    // which the last wait looks for.
    QPointer<CSplash> splash = new CSplash(QStringLiteral("0.1.0"), 50, 0, [&]() -> QWidget* { return &main; });
    QObject::connect(splash, &CSplash::loginRequested, [&] { ++logins; });
    splash->show();
    screenshots::Save(*splash, "CSplash");
    test::PumpUntil([] { return false; }, std::chrono::milliseconds(400));
    EXPECT_TRUE(splash && splash->isVisible());  // the main window is not shown yet
    EXPECT_EQ(logins, 0);
    main.show();
    EXPECT_TRUE(test::PumpUntil([&] { return logins == 1; }, std::chrono::seconds(5)));
    test::PumpUntil([&] { return splash.isNull(); }, std::chrono::seconds(5));
    EXPECT_TRUE(splash.isNull());  // closed and deleted
    EXPECT_EQ(logins, 1);
}

TEST_F(SplashTest, ClicksDoNothingWithoutTheCloseOnInputFlag) {
    QMainWindow main;
    main.show();
    CSplash splash(QStringLiteral("0.1.0"), -1, 0, [&]() -> QWidget* { return &main; });
    // This splash is on the stack, so a close must not delete it.
    splash.setAttribute(Qt::WA_DeleteOnClose, false);
    int logins = 0;
    QObject::connect(&splash, &CSplash::loginRequested, [&] { ++logins; });
    splash.show();
    QTest::mouseClick(&splash, Qt::LeftButton);
    test::PumpUntil([] { return false; }, std::chrono::milliseconds(400));
    EXPECT_TRUE(splash.isVisible());
    EXPECT_EQ(logins, 0);
}

}  // namespace
}  // namespace app
