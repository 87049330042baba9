/*
 * Tests the icon button and the command menu by drawing them and reading pixels back. The button
 * tests share a window of three buttons and a static icon source that serves plain coloured
 * squares, so a pixel's colour tells which slot was painted. The menu tests build image strips
 * whose tiles differ in colour and look up, draw and trigger items by command id. Mouse input is
 * mostly sent as made-up events straight to the widget, so the real cursor plays no part.
 */
#include "acq/widgets/CButtonST.h"
#include "acq/widgets/CCommandMenu.h"

#include "screenshots/Screenshot.h"

#include <QAction>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace widgets {
namespace {

QImage Solid(QColor colour, int size = 16) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Icon ids of the tests: 1 red, 2 blue, 3 green.
QImage TestIcons(int id) {
    switch (id) {
        case 1: return Solid(Qt::red);
        case 2: return Solid(Qt::blue);
        case 3: return Solid(Qt::green);
        // An unknown id gives a null image, which the loading calls of the button report as 1.
        default: return {};
    }
}

// Gives each test a shown window with three 40 × 40 buttons; the window owns them, so the raw
// pointers hold as long as it does.
class ButtonST : public ::testing::Test {
protected:
    void SetUp() override {
        screenshots::EnsureApplication();
        // The source is static and serves every button, so it has to be set before a test loads
        // icons, and TearDown empties it again.
        CButtonST::SetIconSource(TestIcons);
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        for (auto*& b : buttons) {
            b = new CButtonST(window.get());
            b->setFixedSize(40, 40);
            layout->addWidget(b);
        }
        window->show();
        // A widget has the keyboard focus only in the active window; without this the focus checks
        // would fail.
        QApplication::setActiveWindow(window.get());
    }
    void TearDown() override { CButtonST::SetIconSource({}); }

    // Sends a move straight to the widget, so a point outside its rectangle reaches it too. The
    // last argument is the set of buttons held down during the move.
    static void Move(QWidget& w, QPoint p, Qt::MouseButtons buttons = Qt::NoButton) {
        QMouseEvent move(QEvent::MouseMove, p, w.mapToGlobal(p), Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&w, &move);
    }
    // Draws the widget afresh and reads one pixel in the widget's own coordinates.
    static QColor At(QWidget& w, QPoint p) { return w.grab().toImage().pixelColor(p); }

    std::unique_ptr<QWidget> window;
    std::array<CButtonST*, 3> buttons{};
};

// Which slot shows in each state, and where: a slot-0 icon alone shows at
// rest, under the mouse and pressed; pressed it moves (1, 1) in a sunken frame.
TEST_F(ButtonST, IconsByState) {
    CButtonST& b = *buttons[0];
    ASSERT_EQ(b.LoadButtonIcons(1), 0);
    // Each row sets up one state and names the slot expected in it. Only slot 0 is loaded, so it
    // has to serve all four.
    const struct {
        const char* state;
        bool hover, down, enabled;
        int slot;
    } states[] = {{"rest", false, false, true, 0}, {"hover", true, false, true, 0}, {"pressed", true, true, true, 0},
                  {"disabled", false, false, false, 0}};
    for (const auto& s : states) {
        SCOPED_TRACE(s.state);
        b.setEnabled(s.enabled);
        // The middle of the button; this move is what turns the hover state on.
        if (s.hover) Move(b, {20, 20});
        b.setDown(s.down);
        EXPECT_EQ(b.PaintedSlot(), s.slot);
        EXPECT_EQ(b.IsHovering(), s.hover);
        const QImage shot = b.grab().toImage();
        const int shift = s.down ? 1 : 0;
        // The icon: 16 × 16 centred in 40 × 40, from (12, 12).
        EXPECT_EQ(shot.pixelColor(12 + shift, 12 + shift), QColor(Qt::red));
        // The icon covers columns 12 to 27, so 28 is the first column to its right; pressed, both
        // numbers grow by one.
        EXPECT_NE(shot.pixelColor(28 + shift, 12), QColor(Qt::red));
        if (s.down) {
            // Pressed, the icon starts at (13, 13), so its old corner must show the background
            // again.
            EXPECT_NE(shot.pixelColor(12, 12), QColor(Qt::red));
        }
        // The frame: sunken (dark top-left) pressed, raised (light) under the mouse, none at rest.
        const QRgb corner = shot.pixel(0, 5);
        if (s.down) EXPECT_EQ(corner, b.palette().color(QPalette::Dark).rgb());
        else if (s.hover) EXPECT_EQ(corner, b.palette().color(QPalette::Light).rgb());
        else EXPECT_EQ(corner, b.palette().color(QPalette::Button).rgb());
        // Back to rest before the next row: without the Leave event the hover of "pressed" would
        // still be on in "disabled", which expects none.
        b.setDown(false);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&b, &leave);
    }
    screenshots::Save(*window, QStringLiteral("tessaro_button_st"));
}

// Follows the disabled slot, number 2, through loading, fallback and failure. Both buttons get the
// same two icons, and one of them a disabled icon as well.
TEST_F(ButtonST, DisabledIconsAndTheirOrder) {
    CButtonST& with = *buttons[0];
    CButtonST& without = *buttons[1];
    with.LoadButtonIcons(1, 2);
    // This has to come after LoadButtonIcons, which empties the disabled slot.
    EXPECT_EQ(with.LoadDisabledIcon(3), 0);
    without.LoadButtonIcons(1, 2);
    for (CButtonST* b : {&with, &without}) b->setEnabled(false);
    EXPECT_EQ(At(with, {20, 20}), QColor(Qt::green));
    // Without a disabled icon the picture comes from slot 1, blue, and is not greyed.
    EXPECT_EQ(At(without, {20, 20}), QColor(Qt::blue));  // the normal icon, unchanged
    // Loading the two icons again empties the disabled slot.
    with.LoadButtonIcons(1, 2);
    EXPECT_TRUE(with.Icon(2).isNull());
    EXPECT_EQ(At(with, {20, 20}), QColor(Qt::blue));
    // A missing icon leaves its slot empty and says so.
    EXPECT_EQ(with.LoadDisabledIcon(99), 1);
    // With the first icon missing nothing is left to paint, although id 2 exists, and the painted
    // slot becomes -1.
    EXPECT_EQ(with.LoadButtonIcons(99, 2), 1);
    EXPECT_EQ(with.PaintedSlot(), -1);
    // The grey and the darker copy of the first icon.
    EXPECT_EQ(with.LoadButtonIcons(1, CButtonST::kGrayIcon), 0);
    // Pure red becomes 76, about three tenths of 255: the grey is weighted by channel, as a plain
    // average would give 85.
    EXPECT_EQ(with.Icon(1).pixelColor(0, 0), QColor(76, 76, 76));
}

// Runs through the button's input handling in one sequence. The steps build on each other: the
// second button has the focus and no hover left when the clicks begin.
TEST_F(ButtonST, FocusHoverClicksAndChecks) {
    CButtonST& first = *buttons[0];
    CButtonST& second = *buttons[1];
    for (CButtonST* b : buttons) b->LoadButtonIcons(1);
    first.setFocus();
    ASSERT_TRUE(first.hasFocus());
    first.setEnabled(false);
    // Disabling the focused button passes the focus on to the next one.
    EXPECT_TRUE(second.hasFocus());

    // Onto the button with the left button already held: it stays dark.
    Move(second, {20, 20}, Qt::LeftButton);
    EXPECT_FALSE(second.IsHovering());
    // The same move with no button held does light it up.
    Move(second, {20, 20});
    EXPECT_TRUE(second.IsHovering());
    // x = 60 lies outside the 40 pixel width. No Leave event is sent, so the position alone has to
    // end the hover.
    Move(second, {60, 20});
    EXPECT_FALSE(second.IsHovering());

    // Down, up, double click, up: the double click is the second press.
    QSignalSpy pressed(&second, &QAbstractButton::pressed);
    QSignalSpy clicked(&second, &QAbstractButton::clicked);
    // Qt reports the second press of a quick pair as a double click and sends no extra press for
    // it. The button must count it as a press, or the second click would be lost.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
        // On release the event still names the left button as its cause, but the set of buttons
        // held is empty.
        const bool up = type == QEvent::MouseButtonRelease;
        QMouseEvent event(type, QPointF(20, 20), second.mapToGlobal(QPointF(20, 20)), Qt::LeftButton,
                          up ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&second, &event);
    }
    EXPECT_EQ(pressed.count(), 2);
    EXPECT_EQ(clicked.count(), 2);

    // The indeterminate state checks a check-box-mode button only.
    CButtonST& check = *buttons[2];
    // Without check-box mode the call leaves the state at 0.
    second.SetCheck(Qt::PartiallyChecked);
    EXPECT_EQ(second.GetCheckState(), 0);
    check.SetCheckBoxMode(true);
    check.SetCheck(Qt::PartiallyChecked);
    // Qt::PartiallyChecked has the value 1, so the state is stored as it was given.
    EXPECT_EQ(check.GetCheckState(), 1);
    EXPECT_EQ(check.PaintedSlot(), 0);  // checked looks pressed
    // A single click takes the indeterminate state to unchecked.
    QTest::mouseClick(&check, Qt::LeftButton, {}, {20, 20});
    EXPECT_EQ(check.GetCheckState(), 0);
    EXPECT_EQ(check.SetPressOffsetStyle(1), 0);
    EXPECT_EQ(check.PressOffset(), QPoint(0, 2));
    // Style 2 is refused with 6 and the offset of style 1 stays in force.
    EXPECT_EQ(check.SetPressOffsetStyle(2), 6);
    EXPECT_EQ(check.PressOffset(), QPoint(0, 2));

    check.SetTipText(QStringLiteral("Study List"), false);
    EXPECT_EQ(check.toolTip(), QStringLiteral("Study List"));
    // The text is kept even when the tip is set inactive.
    EXPECT_FALSE(check.IsTipActive());
}

// Checks both colour conversions on one coloured and one black pixel; black must come out
// unchanged.
TEST(ButtonIcons, GreyAndDarkCopies) {
    QImage icon(2, 1, QImage::Format_ARGB32);
    icon.setPixel(0, 0, qRgb(200, 100, 50));
    icon.setPixel(1, 0, qRgb(0, 0, 0));
    const QImage grey = CButtonST::MakeGrayIcon(icon), dark = CButtonST::MakeDarkIcon(icon);
    // The weighted grey of (200, 100, 50); the plain average would be 116.
    EXPECT_EQ(grey.pixelColor(0, 0), QColor(124, 124, 124));
    // Three quarters of each channel, rounded down: 200 gives 150, 100 gives 75 and 50 gives 37,
    // from 37.5.
    EXPECT_EQ(dark.pixelColor(0, 0), QColor(150, 75, 37));
    EXPECT_EQ(grey.pixelColor(1, 0), QColor(0, 0, 0));
    EXPECT_EQ(dark.pixelColor(1, 0), QColor(0, 0, 0));
}

// ---- menus ------------------------------------------------------------------

// A strip of n 32 × 30 images: image i a tile of grey 20 · i with a white bar.
QImage Strip(int n) {
    QImage strip(32 * n, 30, QImage::Format_ARGB32);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    for (int i = 0; i < n; ++i) {
        // The tile leaves a transparent margin of 2 pixels, which the tests probe at (0, 0). Only
        // the red channel differs from tile to tile, so image 1 has the colour (20, 60, 120).
        p.fillRect(32 * i + 2, 2, 28, 26, QColor(20 * i, 60, 120));
        // The bar covers columns 8 to 23 and rows 12 to 15 of its image.
        p.fillRect(32 * i + 8, 12, 16, 4, Qt::white);
    }
    return strip;
}

class CommandMenu : public ::testing::Test {
protected:
    void SetUp() override { screenshots::EnsureApplication(); }

    // The command id travels in the action's data, where the menu finds the link to a toolbar
    // image.
    QAction* Item(const QString& text, int id) {
        auto* action = new QAction(text, &owner);
        action->setData(id);
        return action;
    }
    // Owns the actions. It lives in the fixture, so it outlasts the menus that the tests keep as
    // locals.
    QObject owner;
};

// Checks that a toolbar's image index counts commands only, and that submenus share the toolbars
// of their root.
TEST_F(CommandMenu, SeparatorsTakeNoImageSlot) {
    CCommandMenu menu;
    // The 0 is a separator: seven entries, but only six images.
    const int ids[] = {32819, 32820, 32821, 32822, 0, 32823, 32824};
    ASSERT_TRUE(menu.LoadToolBar(ids, Strip(6), QSize(32, 30)));
    const CCommandMenu::ToolBarInfo* toolbar = menu.FindToolBar(32823);
    ASSERT_NE(toolbar, nullptr);
    // 32823 stands at index 5 of the list; less the one separator before it, its image is 4.
    EXPECT_EQ(CCommandMenu::FindImage(*toolbar, 32823), 4);
    EXPECT_EQ(CCommandMenu::FindImage(*toolbar, 32819), 0);
    EXPECT_EQ(menu.FindToolBar(32999), nullptr);
    EXPECT_EQ(menu.GetImageSize(), QSize(32, 30));
    // A strip too short for its commands, or none, is refused.
    EXPECT_FALSE(menu.LoadToolBar(ids, Strip(5), QSize(32, 30)));
    EXPECT_FALSE(menu.LoadToolBar(ids, QImage(), QSize(32, 30)));
    // Submenus find the root's toolbars.
    CCommandMenu* sub = menu.AddSubMenu(QStringLiteral("&More"));
    // The pointer is still the one found before the two refused loads, so a refusal leaves the
    // earlier toolbar in place.
    EXPECT_EQ(sub->FindToolBar(32823), toolbar);
    QAction* item = Item(QStringLiteral("Item"), 32823);
    sub->addAction(item);
    // Image 4 begins at column 4 · 32 = 128 of the strip.
    EXPECT_EQ(sub->ItemImage(item, false), Strip(6).copy(4 * 32, 0, 32, 30).convertToFormat(QImage::Format_ARGB32));
}

// Draws the same kind of image for normal, checked, selected and disabled items, then measures the
// menu with texts of different widths.
TEST_F(CommandMenu, ItemImagesFollowTheItemsState) {
    CCommandMenu menu;
    const int ids[] = {1, 2, 3};
    menu.LoadToolBar(ids, Strip(3), QSize(32, 30));
    QAction* normal = Item(QStringLiteral("1 x 1"), 1);
    QAction* checked = Item(QStringLiteral("1 x 2"), 2);
    QAction* disabled = Item(QStringLiteral("2 x 1"), 3);
    checked->setCheckable(true);
    checked->setChecked(true);
    disabled->setEnabled(false);
    // A null entry becomes a separator, so the menu ends up with four actions.
    QAction* const items[] = {normal, checked, nullptr, disabled};
    menu.LoadMenu(items);
    ASSERT_EQ(menu.actions().size(), 4);
    EXPECT_TRUE(menu.actions()[2]->isSeparator());
    const QImage plain = menu.ItemImage(normal, false);
    // A normal item keeps the transparent margin of its image.
    EXPECT_EQ(plain.pixelColor(0, 0).alpha(), 0);
    // Checked: the face shows the dither; selected, the normal image.
    const QImage check = menu.ItemImage(checked, false);
    // Both pixels lie in the margin, where neighbours of the dither differ.
    EXPECT_NE(check.pixelColor(0, 0), check.pixelColor(1, 0));
    // (10, 10) lies in the tile above the bar, so the image itself is drawn over the dither
    // unchanged.
    EXPECT_EQ(check.pixelColor(10, 10), QColor(20, 60, 120));
    EXPECT_EQ(menu.ItemImage(checked, true).pixelColor(0, 0).alpha(), 0);
    // Disabled: grey, the dark tile in the shadow colour, the white bar the face.
    const QImage grey = menu.ItemImage(disabled, false);
    const QPalette palette = QApplication::palette();
    // (4, 4) is a point of the dark tile, (12, 13) one of the white bar.
    EXPECT_EQ(grey.pixel(4, 4), palette.color(QPalette::Dark).rgb());
    EXPECT_EQ(grey.pixel(12, 13), palette.color(QPalette::Button).rgb());

    // The default item in bold makes its row the widest; an accelerator
    // stands after a tab; items on no toolbar keep the base style's look.
    const int plainWidth = menu.sizeHint().width();
    normal->setText(QStringLiteral("&Fit the whole image"));
    menu.setDefaultAction(normal);
    checked->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
    QAction* loose = Item(QStringLiteral("No image"), 99);
    menu.addAction(loose);
    EXPECT_TRUE(menu.ItemImage(loose, false).isNull());
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    EXPECT_GT(menu.sizeHint().width(), plainWidth);
    // A row must hold the 30 pixel image and at least 4 pixels more.
    for (QAction* action : {normal, checked, disabled})
        EXPECT_GE(menu.actionGeometry(action).height(), 34) << action->text().toStdString();
    menu.setActiveAction(normal);
    screenshots::Save(menu, QStringLiteral("tessaro_command_menu"));
}

// Checks the search for the marked letter on texts alone, then with a real key in an open menu.
TEST_F(CommandMenu, MnemonicsAndTheTypedLetter) {
    const struct {
        const char* text;
        char letter;
        bool match;
    } cases[] = {{"&Show", 's', true},      {"&show", 'S', true},    {"&&Save", 's', false},
                 {"Sa&&ve &Set", 's', true}, {"Re&set\tCtrl+R", 's', true}, {"Set", 's', false}};
    for (const auto& c : cases)
        EXPECT_EQ(CCommandMenu::MatchMnemonic(QString::fromLatin1(c.text), QLatin1Char(c.letter)), c.match) << c.text;

    CCommandMenu menu;
    QAction* literal = Item(QStringLiteral("&&Save"), 1);
    QAction* marked = Item(QStringLiteral("&Show"), 2);
    // The literal item comes first, so a search that took "&&S" for a mark would trigger it
    // instead.
    QAction* const items[] = {literal, marked};
    menu.LoadMenu(items);
    QSignalSpy triggered(&menu, &QMenu::triggered);
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    QTest::keyClick(&menu, Qt::Key_S);
    ASSERT_EQ(triggered.count(), 1);
    // The signal's argument is the triggered action, which tells the two items apart.
    EXPECT_EQ(triggered[0][0].value<QAction*>(), marked);
}

}  // namespace
}  // namespace widgets
