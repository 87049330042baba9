/*
 * Drives the auto-repeat button, the icon button and the stopwatch, the buttons with simulated
 * mouse events. The auto-repeat tests put an Owner behind the button's two callbacks: the button
 * asks it for value and bound, and it logs the changes it hears, in order, for the test to
 * compare. The icon-button tests check hover and check state and look at grabbed pixels. Tests
 * that need time to pass wait for a condition or check a lower bound instead of an exact time.
 */
#include "ws/controls/AutoButton.h"
#include "ws/controls/CButtonST.h"
#include "ws/controls/MilliTimer.h"

#include "ws/controlstest/ControlsTest.h"
#include "ws/controlstest/UrlRecorder.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <thread>

namespace ws {
namespace {

// The owner of an auto-repeat button: the value and bound it answers, and
// every change it hears of.
struct Owner {
    int value = 1;
    int upper = 100;
    AutoButton* button = nullptr;
    struct Change {
        int kind, value, delay;
        bool repeating;
    };
    std::vector<Change> changes;

    // The callbacks are plain functions, so the owner comes back as the void pointer that was
    // given to CreateButton.
    static int Query(int kind, void* self) {
        auto* owner = static_cast<Owner*>(self);
        return kind == AutoButton::kValueKind ? owner->value : owner->upper;
    }
    // Delay and repeat state are read during the call, because they may have moved on by the time
    // a test looks. A value change is stored so that the next Query answers with it; a bound
    // report only goes into the log.
    static void Changed(int kind, int value, void* self) {
        auto* owner = static_cast<Owner*>(self);
        owner->changes.push_back({kind, value, owner->button->RepeatDelay(), owner->button->Repeating()});
        if (kind == AutoButton::kValueKind) owner->value = value;
    }
    int Count(int kind) const {
        return static_cast<int>(std::count_if(changes.begin(), changes.end(), [kind](const Change& c) { return c.kind == kind; }));
    }
};

class ButtonsTest : public test::ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        // Keeps the desktop's own double-click setting out of the tests. The held-button test
        // expects the same 500 as its first delay.
        QApplication::setDoubleClickInterval(500);
        panel.resize(200, 100);
        panel.show();
    }
    AutoButton* MakeAutoButton(Owner& owner, int step, int repeatMode = 0) {
        auto* button = new AutoButton(&panel);
        // Set before CreateButton, because Changed reads the button through this pointer. The
        // panel, as parent, deletes the button.
        owner.button = button;
        button->CreateButton(QRect(10, 10, 48, 30), step, &owner, &Owner::Query, &Owner::Changed, 513,
                             test::kNextActive, test::kNextNormal, repeatMode);
        return button;
    }
    static QImage Red() {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(qRgb(255, 0, 0));
        return image;
    }
    QWidget panel;
};

TEST_F(ButtonsTest, HeldButtonRepeatsFasterEachTime) {
    Owner owner;
    AutoButton* button = MakeAutoButton(owner, +1);
    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_EQ(button->RepeatDelay(), 500);
    // More steps may arrive between the fourth and the release, so the comparisons below look at
    // the start of the lists only.
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner.Count(AutoButton::kValueKind) >= 4; }, 5000));
    QTest::mouseRelease(button, Qt::LeftButton);
    std::vector<int> delays, values;
    for (const Owner::Change& c : owner.changes) {
        if (c.kind != AutoButton::kValueKind) continue;
        values.push_back(c.value);
        // A change reported while the button is not repeating has no repeat delay to compare.
        if (c.repeating) delays.push_back(c.delay);
    }
    EXPECT_EQ(std::vector<int>(values.begin(), values.begin() + 4), (std::vector<int>{2, 3, 4, 5}));
    // After the initial 500, each delay is about four fifths of the one before: 401, then 321,
    // then 257.
    EXPECT_EQ(std::vector<int>(delays.begin(), delays.begin() + 3), (std::vector<int>{401, 321, 257}));
    // The release is the last thing the owner hears, as a bound report that carries the final
    // value.
    ASSERT_EQ(owner.changes.back().kind, AutoButton::kBoundKind);
    EXPECT_EQ(owner.changes.back().value, owner.value);
    EXPECT_FALSE(button->Repeating());
}

TEST_F(ButtonsTest, RepeatStopsAtTheBoundAndReportsTheReleaseOnce) {
    Owner owner;
    owner.value = 9;
    owner.upper = 10;
    AutoButton* button = MakeAutoButton(owner, +1);
    QTest::mousePress(button, Qt::LeftButton);
    // One step takes 9 to the bound 10, and the button then ends the press itself: it is up again
    // although the mouse has not been released.
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner.Count(AutoButton::kBoundKind) == 1; }, 3000));
    EXPECT_FALSE(button->isDown());
    QTest::mouseRelease(button, Qt::LeftButton);
    // One value change and one bound report; a second report on the late release would make this
    // 3.
    ASSERT_EQ(owner.changes.size(), 2u);
    EXPECT_EQ(owner.changes[0].kind, AutoButton::kValueKind);
    EXPECT_EQ(owner.changes[0].value, 10);
    EXPECT_EQ(owner.changes[1].kind, AutoButton::kBoundKind);
    EXPECT_EQ(owner.changes[1].value, 10);
}

TEST_F(ButtonsTest, SingleStepModeStepsOncePerPress) {
    Owner owner;
    owner.value = 3;
    AutoButton* button = MakeAutoButton(owner, -1, AutoButton::kSingleStep);
    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_FALSE(button->Repeating());
    QTest::mouseRelease(button, Qt::LeftButton);
    // A double click is a second press.
    const QPointF at(10, 10);
    // Sent alone, without the single-click events that QTest::mouseDClick adds, so the button sees
    // exactly two presses: 3 to 2, then 2 to 1.
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(button, &twice);
    QTest::mouseRelease(button, Qt::LeftButton);
    // A value change and a bound report for each of the two presses.
    ASSERT_EQ(owner.changes.size(), 4u);
    EXPECT_EQ(owner.value, 1);
    EXPECT_EQ(owner.changes.back().kind, AutoButton::kBoundKind);
    // Below the lower bound of 1 nothing steps.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(owner.value, 1);
    EXPECT_EQ(owner.Count(AutoButton::kValueKind), 2);
}

TEST_F(ButtonsTest, PushOffsetKinds) {
    CButtonST button;
    struct Case {
        int kind;
        bool accepted;
        QPoint offset;
    } cases[] = {{1, true, {0, 2}}, {2, false, {0, 2}}, {-1, false, {0, 2}}, {0, true, {1, 1}}};
    // The cases share one button, so their order matters: kinds 2 and -1 are refused and must
    // leave the (0, 2) set by kind 1, until kind 0 changes it to (1, 1).
    for (const Case& c : cases) {
        EXPECT_EQ(button.SetPushOffset(c.kind), c.accepted) << c.kind;
        EXPECT_EQ(button.PushOffset(), c.offset) << c.kind;
    }
}

TEST_F(ButtonsTest, GreyNormalIconShowsUntilTheMouseIsOver) {
    auto* button = new CButtonST(&panel);
    button->setGeometry(60, 20, 40, 40);
    button->AssignIcons(Red(), CButtonST::kGreyIcon);
    button->show();
    // Pixel (20, 20) is the middle of the 40 by 40 button, where the plain red 16 by 16 icon is
    // expected.
    const auto centre = [&] { return button->grab().toImage().pixel(20, 20); };
    // Red weighs 0.299 in the grey: 0.299 * 255 = 76.2, so 76 in each channel.
    EXPECT_EQ(centre(), qRgb(76, 76, 76));
    QTest::mouseMove(button, QPoint(20, 20));
    ASSERT_TRUE(button->IsHovered());
    EXPECT_EQ(centre(), qRgb(255, 0, 0));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_FALSE(button->IsHovered());
    EXPECT_EQ(centre(), qRgb(76, 76, 76));
}

TEST_F(ButtonsTest, HoverNeedsAFlatButtonAndNoPressFromElsewhere) {
    CButtonST button;
    button.resize(40, 40);
    // The event is built by hand to choose which mouse buttons count as held during the move.
    const auto move = [&](Qt::MouseButtons buttons) {
        const QPointF local(20, 20);
        QMouseEvent event(QEvent::MouseMove, local, button.mapToGlobal(local), Qt::NoButton, buttons, {});
        QApplication::sendEvent(&button, &event);
        return button.IsHovered();
    };
    EXPECT_FALSE(move(Qt::LeftButton));  // dragged in from elsewhere
    EXPECT_TRUE(move(Qt::NoButton));
    EXPECT_TRUE(move(Qt::LeftButton));  // pressed on the button itself
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.IsHovered());
    // The leave has just cleared the hover, so a move with no button held would set it again if
    // the button were still flat.
    button.SetFlat(false);
    EXPECT_FALSE(move(Qt::NoButton));
}

TEST_F(ButtonsTest, DerivedIconsAndCheckStates) {
    QImage icon(2, 1, QImage::Format_ARGB32);
    icon.setPixel(0, 0, qRgb(200, 100, 50));
    icon.setPixel(1, 0, qRgb(0, 0, 0));
    // 0.299 * 200 + 0.587 * 100 + 0.114 * 50 = 124.2, cut to 124.
    EXPECT_EQ(CButtonST::GreyCopy(icon).pixel(0, 0), qRgb(124, 124, 124));
    // Three quarters of each channel, with the fraction cut off: 50 gives 37.5 and so 37.
    EXPECT_EQ(CButtonST::DarkerCopy(icon).pixel(0, 0), qRgb(150, 75, 37));
    EXPECT_EQ(CButtonST::GreyCopy(icon).pixel(1, 0), qRgb(0, 0, 0));

    auto* button = new CButtonST(&panel);
    button->setGeometry(60, 20, 40, 40);
    button->show();
    EXPECT_FALSE(button->SetChecked(true));  // not a check box
    button->SetCheckBoxMode(true);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(button->IsChecked());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(button->IsChecked());
    // State 2 reads back as 1. State 3 follows it, so the 0 shows that an unknown state clears the
    // check instead of keeping the last one.
    for (auto [state, check] : {std::pair{0, 0}, {1, 1}, {2, 1}, {3, 0}}) {
        button->SetCheck(state);
        EXPECT_EQ(button->GetCheck(), check) << state;
    }
}

TEST_F(ButtonsTest, LinkTargetOpensOnClick) {
    test::UrlRecorder recorder(QStringLiteral("kestrum-test"));
    auto* button = new CButtonST(&panel);
    button->setGeometry(60, 20, 40, 40);
    button->show();
    // The text has 317 characters. The button holds kLinkTargetLength of them, and the scheme at
    // the front survives, so the click still reaches the recorder.
    button->SetLinkTarget(QStringLiteral("kestrum-test:help") + QString(300, u'x'));
    EXPECT_EQ(button->LinkTarget().size(), CButtonST::kLinkTargetLength);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(recorder.opened.size(), 1);
    EXPECT_EQ(recorder.opened[0].scheme(), QStringLiteral("kestrum-test"));
}

TEST_F(ButtonsTest, StopwatchCountsOnlyWhileRunning) {
    MilliTimer watch;
    EXPECT_EQ(watch.Elapsed(), 0);
    EXPECT_EQ(watch.Stop(), 0);
    watch.Start();
    // The sleep lasts at least 5 ms but may take longer, so only the lower bound is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const long first = watch.Elapsed();
    EXPECT_GE(first, 5);
    watch.Start();  // running: the start stays
    EXPECT_GE(watch.Elapsed(), first);
    EXPECT_GE(watch.Stop(), first);
    EXPECT_FALSE(watch.Running());
    // A stopped watch answers 0, not the span it last measured; that span is what Stop returned.
    EXPECT_EQ(watch.Elapsed(), 0);
}

TEST_F(ButtonsTest, Screenshot) { EXPECT_FALSE(SaveSnap("buttons").isEmpty()); }

}  // namespace
}  // namespace ws
