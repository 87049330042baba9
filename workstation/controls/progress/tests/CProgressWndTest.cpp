/*
 * Checks cancelling, placement, closing, modality and layout of the progress window on real
 * widgets. The fixture makes a plain frame the main window, so a null parent means that frame.
 * Destroying a CProgressWnd also closes it and saves its place, so tests that care about placement
 * wipe the saved settings first. Events are either posted, to be delivered inside PumpWaiting, or
 * sent directly, to take effect before it.
 */
#include "ws/progress/CProgressWnd.h"

#include "ws/controlstest/ControlsTest.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>

namespace ws {
namespace {

class CProgressWndTest : public test::ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        host.mainWindow = &frame;
    }
    // Repeats the sum Place does for a parent that is not visible, which is the frame's state in
    // the placement test.
    static QPoint Centred(const QWidget& window) {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        return screen.center() - QPoint(window.width() / 2, window.height() / 2);
    }
    // Writes the same section and keys that Close uses and Place reads.
    void SavePosition(int x, int y) {
        WriteProfileInt("Settings", "X", x);
        WriteProfileInt("Settings", "Y", y);
    }
    QWidget frame;
};

TEST_F(CProgressWndTest, EscapeCancelsAndTheNextPumpSaysAborting) {
    for (bool onEscape : {true, false}) {
        CProgressWnd progress(nullptr, QStringLiteral("Searching"));
        progress.ShowStatusText(QStringLiteral("12 Records Found Now."));
        // Posted rather than sent, so the key waits in the queue until the pump has its event
        // filter installed.
        QCoreApplication::postEvent(progress.Window(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        progress.PumpWaiting(onEscape);
        EXPECT_EQ(progress.Cancelled(), onEscape);
        // The first pump looks at the flag before it runs the key event, so the old text is still
        // there; the second pump finds the flag set and changes it. With onEscape false the key
        // changes nothing.
        EXPECT_EQ(progress.StatusText(), QStringLiteral("12 Records Found Now."));
        progress.PumpWaiting(onEscape);
        EXPECT_EQ(progress.StatusText(), onEscape ? CProgressWnd::kAborting : QStringLiteral("12 Records Found Now."));
    }
}

TEST_F(CProgressWndTest, CancelButtonCancels) {
    CProgressWnd progress(nullptr, QStringLiteral("Searching"));
    EXPECT_EQ(progress.CancelButton()->text(), QStringLiteral(" Cancel "));
    // The click is delivered at once, so the flag is set before the pump and a single pump is
    // enough to change the text.
    QTest::mouseClick(progress.CancelButton(), Qt::LeftButton);
    progress.PumpWaiting();
    EXPECT_TRUE(progress.Cancelled());
    EXPECT_EQ(progress.StatusText(), CProgressWnd::kAborting);
}

TEST_F(CProgressWndTest, ComesBackWhereItWasWhenThatIsOnAScreen) {
    struct Case {
        std::optional<QPoint> saved;
        bool placed;
    } cases[] = {{QPoint(100, 50), true}, {QPoint(5000, 5000), false}, {QPoint(-20, 40), false}, {std::nullopt, false}};
    for (const Case& c : cases) {
        // The window of the round before saved its place when it was destroyed, so that has to go
        // before this round's place is written.
        UserHive().DeleteTree("Software");
        if (c.saved) SavePosition(c.saved->x(), c.saved->y());
        CProgressWnd progress(nullptr, QStringLiteral("Searching"));
        const QWidget& window = *progress.Window();
        // (5000, 5000) lies on no screen, (-20, 40) is refused for its negative x, and with
        // nothing saved both values read as -1; in these cases the window is centred.
        EXPECT_EQ(window.pos(), c.placed ? *c.saved : Centred(window)) << (c.saved ? c.saved->x() : -1);
    }
    UserHive().DeleteTree("Software");
    {
        CProgressWnd progress(nullptr, QStringLiteral("Searching"));
        progress.Window()->move(120, 80);
        progress.Close();
        // After Close there is no window, so the text is refused.
        EXPECT_FALSE(progress.ShowStatusText(QStringLiteral("gone")));
    }
    EXPECT_EQ(GetProfileInt("Settings", "X", -1), 120);
    EXPECT_EQ(GetProfileInt("Settings", "Y", -1), 80);
    CProgressWnd again(nullptr, QStringLiteral("Searching"));
    // The new window reads the 120 and 80 that Close wrote above.
    EXPECT_EQ(again.Window()->pos(), QPoint(120, 80));
}

// Notes how often the close callback ran and whether the window was still there and visible at
// that moment.
struct Closing {
    CProgressWnd* progress = nullptr;
    int calls = 0;
    bool windowThere = false;
    static void Callback(void* owner) {
        auto* self = static_cast<Closing*>(owner);
        ++self->calls;
        self->windowThere = self->progress->Window() != nullptr && self->progress->Window()->isVisible();
    }
};

TEST_F(CProgressWndTest, CaptionCloseRunsTheCloseCallbackFirst) {
    // Covers both ways into the window's close event: a direct close() and an event delivered by
    // the pump.
    for (bool pumped : {false, true}) {
        Closing closing;
        CProgressWnd progress(nullptr, QStringLiteral("Searching"), 0, false, false, &Closing::Callback, &closing);
        closing.progress = &progress;
        // A QPointer turns null when the window is deleted, which is how the last check can see
        // it.
        QPointer<QWidget> window = progress.Window();
        if (pumped) {
            QCoreApplication::postEvent(window, new QCloseEvent);
            progress.PumpWaiting();
        } else {
            window->close();
        }
        EXPECT_EQ(closing.calls, 1);
        EXPECT_TRUE(closing.windowThere);
        EXPECT_EQ(progress.Window(), nullptr);
        // Inside its own close event the window is just marked for later deletion, though Window()
        // is null at once. The deferred deletion has to be run by hand, as the test has no event
        // loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(window.isNull());
    }
}

TEST_F(CProgressWndTest, ModalFormGivesItsParentBack) {
    frame.show();
    {
        CProgressWnd progress(&frame, QStringLiteral("Searching"), 0, false, true);
        EXPECT_FALSE(frame.isEnabled());
        EXPECT_TRUE(progress.Window()->isEnabled());
        progress.Close();
        EXPECT_TRUE(frame.isEnabled());
    }
    {
        // Without a parent the main window is the parent; destroyed without Close.
        CProgressWnd progress(nullptr, QStringLiteral("Searching"));
        ASSERT_TRUE(progress.MakeModal());
        EXPECT_FALSE(frame.isEnabled());
    }
    EXPECT_TRUE(frame.isEnabled());
}

TEST_F(CProgressWndTest, WindowHoldsFourLinesTheBarAndCancel) {
    CProgressWnd progress(nullptr, QString());
    const QWidget& window = *progress.Window();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Progress"));
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    const QFontMetrics metrics(window.font());
    const QRect text = progress.Window()->findChild<QLabel*>(QStringLiteral("status"))->geometry();
    EXPECT_EQ(text, QRect(10, 10, 390, 4 * metrics.height()));
    const QRect cancel = progress.CancelButton()->geometry();
    EXPECT_EQ(cancel.right(), text.right());
    EXPECT_EQ(cancel.top(), text.bottom() + 1 + 10);
    EXPECT_EQ(window.size(), QSize(410, text.height() + cancel.height() + 40));
    EXPECT_FALSE(progress.Bar()->isVisible());
    progress.SetRange(0, 10);
    EXPECT_EQ(progress.SetPos(4), 0);
    EXPECT_EQ(progress.StepIt(), 4);
    EXPECT_TRUE(progress.Bar()->isVisible());
    EXPECT_EQ(progress.Bar()->value(), 5);
    EXPECT_EQ(progress.Bar()->geometry().right(), cancel.left() - 10 - 1);
    EXPECT_TRUE(progress.ShowStatusText(QString(600, u'x')));
    EXPECT_EQ(progress.StatusText().size(), 511);

    CProgressWnd animated(nullptr, QStringLiteral("Searching"), test::kSearchAnimation);
    const QRect animatedText = animated.Window()->findChild<QLabel*>(QStringLiteral("status"))->geometry();
    EXPECT_EQ(animatedText.top(), 10 + 32);
}

TEST_F(CProgressWndTest, Screenshots) {
    for (const char* name : {"progress", "progress-aborting"}) EXPECT_FALSE(SaveSnap(name).isEmpty()) << name;
}

}  // namespace
}  // namespace ws
