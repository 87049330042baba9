/*
 * Checks the toolbar together with its saved state, its drop-downs, its customise dialog and its
 * image lists. The fixture builds bars on a frame widget against a test registry hive, and the
 * tests prepare that hive beforehand or read it back afterwards. Two values decide what a new bar
 * shows: the saved layout, and a marker that says whether the layout may be restored. A bar writes
 * its layout when it is destroyed, so tests that imitate a restart must destroy one bar before
 * making the next, and loops must clear the registry between cases.
 */
#include "ws/toolbar/CustomizeToolBarDialog.h"
#include "ws/toolbar/IEToolBar.h"
#include "ws/toolbar/ToolBarLayout.h"

#include "ws/controlstest/ControlsTest.h"

#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <fstream>

namespace ws {
namespace {

using test::kResource133;
using test::kToolBarKey;
using test::kToolBarValue;
namespace reg = platform::registry;

// Resource 133 without its separators: buttons 111 to 121.
const std::vector<int> kButtons = {32838, 32833, 32828, 32839, 32830, 32829, 32785, 32836, 32834, 32837, 32841};
// Counts separators too: 11 buttons and 2 separators. The bar writes this number as its marker,
// and the drop-down table starts with this many slots.
constexpr int kResourceEntries = 13;

// Bars are locals of the test bodies, so they are destroyed, and save their layout, while the
// fixture's frame still exists.
class ToolBarTest : public test::ControlsTest {
protected:
    // The bar is returned even when creation fails; the outcome goes to `created`, which the next
    // call overwrites. The defaults are the frame's own way of creating its bar, with the reset
    // flag on.
    std::unique_ptr<IEToolBar> MakeBar(bool reset = true, bool alpha = true) {
        auto bar = std::make_unique<IEToolBar>();
        created = bar->CreateToolBar(&frame, 32, 32, test::kToolBarResource, alpha, kToolBarKey, kToolBarValue, reset);
        return bar;
    }
    // The registry as a bar that saved `layout` with this marker left it.
    void Saved(std::optional<int> marker, const std::vector<int>& layout) {
        // An ASSERT in this helper leaves the helper alone, not the calling test, although the
        // failure is still recorded. Without a marker the value is left unwritten, which differs
        // from writing 0.
        reg::Registry hive = UserHive();
        ASSERT_EQ(hive.CreateKey(kToolBarKey), reg::kSuccess);
        if (marker) {
            ASSERT_EQ(hive.SetDword(kToolBarKey, IEToolBar::kButtonNumberValue, *marker), reg::kSuccess);
        }
        ASSERT_EQ(hive.SetBinary(kToolBarKey, kToolBarValue, EncodeToolBarLayout(layout)), reg::kSuccess);
    }
    // Gives -1 when the value is missing, so an absent marker cannot be confused with a count or
    // with 1000.
    int Marker() const {
        reg::Value value;
        return UserHive().GetValue(kToolBarKey, IEToolBar::kButtonNumberValue, value) == reg::kSuccess
                   ? static_cast<int>(value.AsDword())
                   : -1;
    }
    // Tests for presence alone; the content is not decoded.
    bool LayoutSaved() const {
        reg::Value value;
        return UserHive().GetValue(kToolBarKey, kToolBarValue, value) == reg::kSuccess;
    }
    // Index 5 is Zoom because four buttons and a separator come before it. The erase runs first,
    // while that index still holds; the result keeps all 13 entries.
    static std::vector<int> ZoomFirst() {
        std::vector<int> layout = kResource133;
        layout.erase(layout.begin() + 5);
        layout.insert(layout.begin(), test::kZoom);
        return layout;
    }

    QWidget frame;
    // Result of the latest CreateToolBar call made through MakeBar.
    bool created = false;
};

TEST_F(ToolBarTest, ButtonsOfResource133AreNumberedFrom111WithoutSeparators) {
    auto bar = MakeBar();
    ASSERT_TRUE(created);
    EXPECT_EQ(bar->Layout(), kResource133);
    EXPECT_EQ(bar->CountButtons(), 11);
    // Numbers skip separators: 115 is the fifth button, 32830, although it sits at index 5 of the
    // layout. Numbers outside 111 to 121 give 0, as the next two checks show.
    for (int i = 0; i < 11; ++i) EXPECT_EQ(bar->GetButtonCommand(111 + i), kButtons[i]) << "button " << 111 + i;
    EXPECT_EQ(bar->GetButtonCommand(110), 0);
    EXPECT_EQ(bar->GetButtonCommand(122), 0);  // F12 with eleven buttons
    EXPECT_EQ(bar->CommandAction(32838)->iconText(), QStringLiteral("W/L"));
    EXPECT_EQ(bar->CommandAction(32841)->iconText(), QStringLiteral("3Dcur"));
    EXPECT_EQ(bar->CommandAction(32785)->toolTip(), QStringLiteral("Flip and rotate"));
    EXPECT_EQ(bar->iconSize(), QSize(32, 32));
    EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
}

TEST_F(ToolBarTest, LabelsKeepFiveCharactersAndTipsSeventyNine) {
    const QString tip85 = QString(85, u'T');
    const QString tipUtf8 = QString(78, u'a') + QStringLiteral("äöü");  // 81 characters
    // The tip is the text before the last line break and the label the text after the first, so
    // "Zoom\nZo\nom" gives the tip "Zoom\nZo" and the label "Zo\nom". Both are then cut by
    // characters, not by UTF-8 bytes: 78 letters and "äöü" make 81 characters, of which 79 stay,
    // so "ä" survives whole. Without a line break both are empty.
    struct Case {
        QString text;
        QString label;
        QString tip;
    } cases[] = {
        {tip85 + QStringLiteral("\nABCDEFGHIJKL"), QStringLiteral("ABCDE"), QString(79, u'T')},
        {tipUtf8 + QStringLiteral("\nÄrzte"), QStringLiteral("Ärzte"), QString(78, u'a') + QStringLiteral("ä")},
        {QStringLiteral("Zoom\nZo\nom"), QStringLiteral("Zo\nom"), QStringLiteral("Zoom\nZo")},
        {QStringLiteral("no line break"), QString(), QString()},
    };
    for (const Case& c : cases) {
        // The text must be in place before the bar is made. Layouts saved by earlier rounds do no
        // harm here, since they hold the resource order and index 0 stays 32838.
        host.strings[32838] = c.text;
        auto bar = MakeBar();
        IEToolBar::ButtonInfo info;
        ASSERT_TRUE(bar->GetButtonInfo(0, info));
        EXPECT_EQ(info.label, c.label) << c.text.toStdString();
        EXPECT_EQ(info.tip, c.tip) << c.text.toStdString();
        EXPECT_EQ(bar->CommandAction(32838)->iconText(), c.label);
    }
    // A command with no string at all still gets its button, with an empty label and tip.
    host.strings.remove(32838);
    auto bar = MakeBar();
    IEToolBar::ButtonInfo info;
    ASSERT_TRUE(bar->GetButtonInfo(0, info));
    EXPECT_TRUE(info.label.isEmpty() && info.tip.isEmpty());
}

TEST_F(ToolBarTest, FirstStartWritesTheButtonNumberAndRestoresNothing) {
    auto bar = MakeBar();
    ASSERT_TRUE(created);
    // With nothing saved, even a bar made with the reset flag writes the count 13 rather than
    // 1000. The marker 1000 first appears at the following start.
    EXPECT_EQ(Marker(), kResourceEntries);
    EXPECT_FALSE(LayoutSaved());
    EXPECT_EQ(bar->Layout(), kResource133);
    bar.reset();
    EXPECT_TRUE(LayoutSaved());  // the bar keeps its layout as it goes
}

// With the reset flag (as the frame creates its bar) only a layout saved by
// such a bar (marker 1000) comes back; any other marker drops the layout.
TEST_F(ToolBarTest, ResetFlagRestoresOnlyUnderMarker1000) {
    struct Case {
        std::optional<int> marker;
        bool restored;
    } cases[] = {{1000, true}, {kResourceEntries, false}, {20, false}, {std::nullopt, false}};
    for (const Case& c : cases) {
        // The previous round's bar saved its layout and marker when it was destroyed; left there,
        // they would mix with this case.
        UserHive().DeleteTree("Software");
        Saved(c.marker, ZoomFirst());
        auto bar = MakeBar(true);
        EXPECT_TRUE(created);
        EXPECT_EQ(bar->GetButtonCommand(111), c.restored ? test::kZoom : 32838) << c.marker.value_or(-1);
        EXPECT_EQ(Marker(), 1000);
        // Read while the bar is alive, so this tells whether creation kept or deleted the old
        // layout. After the bar's destruction a layout would be there in either case.
        EXPECT_EQ(LayoutSaved(), c.restored);
    }
}

// A marker of 13 or more lets the layout back and is left as it was, so 14 stays 14. A lower one,
// a missing one and 1000, the mark of bars made with the reset flag, drop the layout and are
// replaced by 13.
TEST_F(ToolBarTest, WithoutResetFlagALayoutOfFewerButtonsIsDropped) {
    struct Case {
        std::optional<int> marker;
        bool restored;
    } cases[] = {{kResourceEntries, true}, {kResourceEntries + 1, true}, {kResourceEntries - 1, false},
                 {1000, false},            {std::nullopt, false}};
    for (const Case& c : cases) {
        UserHive().DeleteTree("Software");
        Saved(c.marker, ZoomFirst());
        auto bar = MakeBar(false);
        EXPECT_TRUE(created);
        EXPECT_EQ(bar->GetButtonCommand(111), c.restored ? test::kZoom : 32838) << c.marker.value_or(-1);
        EXPECT_EQ(Marker(), c.restored ? *c.marker : kResourceEntries);
        EXPECT_EQ(LayoutSaved(), c.restored);
    }
}

// The frame's bar over three starts: the first writes the count, the second
// (reset flag) drops that and marks 1000, what the user arranges then comes
// back at the third.
TEST_F(ToolBarTest, ZoomMovedFirstSurvivesARestart) {
    MakeBar(true).reset();
    auto second = MakeBar(true);
    EXPECT_EQ(Marker(), 1000);
    ASSERT_TRUE(second->MoveButton(second->ButtonIndex(test::kZoom), 0));
    EXPECT_EQ(second->GetButtonCommand(111), test::kZoom);
    // Destroying the bar writes the new order; the third bar must not be made before this.
    second.reset();
    auto third = MakeBar(true);
    EXPECT_EQ(third->GetButtonCommand(111), test::kZoom);
    // Zoom takes number 111 and pushes the four buttons before its old place up by one, so 32839
    // goes from 114 to 115. Later buttons keep their numbers.
    EXPECT_EQ(third->GetButtonCommand(115), 32839);
    EXPECT_EQ(third->Layout(), ZoomFirst());
}

// A marker check that finds no layout to delete is not a failure: the bar
// was simply never closed before.
TEST_F(ToolBarTest, ResetWithNoSavedLayoutStillCreatesTheBar) {
    ASSERT_EQ(UserHive().SetDword(kToolBarKey, IEToolBar::kButtonNumberValue, kResourceEntries), reg::kSuccess);
    auto bar = MakeBar(true);
    EXPECT_TRUE(created);
    EXPECT_EQ(Marker(), 1000);
    EXPECT_TRUE(host.messages.isEmpty());
}

// Bad entries inside a readable layout are dropped one by one: 99999, the second 32830 and -5 go,
// while 0 stays as a separator. A value of the wrong type or one that does not decode is ignored
// as a whole, and the resource layout is shown.
TEST_F(ToolBarTest, HandEditedLayoutsShowWhatTheBarHas) {
    struct Case {
        const char* what;
        reg::Value value;
        std::vector<int> expected;
    } cases[] = {
        {"unknown and repeated commands dropped",
         reg::Value::FromBinary(EncodeToolBarLayout({32830, 99999, 32830, 0, 32838, -5})), {32830, 0, 32838}},
        {"a string in place of the layout", reg::Value::FromString("32830,32838"), kResource133},
        {"a damaged layout", reg::Value::FromBinary({'I', 'E', 'T', 'B', 1, 0, 0, 0, 9, 0, 0, 0}), kResource133},
    };
    for (const Case& c : cases) {
        UserHive().DeleteTree("Software");
        // Marker 1000 is needed for the layout to be looked at; under another marker the reset
        // flag would drop it before its content mattered.
        ASSERT_EQ(UserHive().SetDword(kToolBarKey, IEToolBar::kButtonNumberValue, 1000), reg::kSuccess);
        ASSERT_EQ(UserHive().SetValue(kToolBarKey, kToolBarValue, c.value), reg::kSuccess);
        auto bar = MakeBar(true);
        EXPECT_EQ(bar->Layout(), c.expected) << c.what;
    }
}

TEST_F(ToolBarTest, LoadAndCreateFailuresAreReported) {
    IEToolBar orphan;
    EXPECT_FALSE(orphan.CreateToolBar(nullptr, 32, 32, test::kToolBarResource, true, kToolBarKey, kToolBarValue, true));
    EXPECT_EQ(host.messages, QStringList{QStringLiteral("Failed to create toolbar")});
    // Cleared so that the final check counts exactly the two load failures: an unknown resource
    // number and a missing bitmap.
    host.messages.clear();
    IEToolBar unknown;
    EXPECT_FALSE(unknown.CreateToolBar(&frame, 32, 32, 999, true, kToolBarKey, kToolBarValue, true));
    host.haveBitmap = false;
    auto noBitmap = MakeBar();
    EXPECT_FALSE(created);
    EXPECT_EQ(host.messages, QStringList(2, QStringLiteral("Failed to load toolbar")));
}

TEST_F(ToolBarTest, AnUnusableHiveKeepsTheResourceLayout) {
    // A hive others may write is refused: the marker cannot be checked.
    const std::filesystem::path hive = reg::HiveFile(reg::Hive::CurrentUser);
    std::filesystem::create_directories(hive.parent_path());
    // The file has to exist before its permissions can be changed; the temporary stream closes it
    // at the end of this statement.
    std::ofstream(hive) << "";
    std::filesystem::permissions(hive, std::filesystem::perms::group_write, std::filesystem::perm_options::add);
    auto bar = MakeBar(true);
    // Creation reports failure, yet the bar has its buttons and can be edited and reset without
    // the registry.
    EXPECT_FALSE(created);
    EXPECT_EQ(bar->CountButtons(), 11);
    ASSERT_TRUE(bar->DeleteButton(0));
    ASSERT_TRUE(bar->ResetButtons());
    EXPECT_EQ(bar->Layout(), kResource133);
}

TEST_F(ToolBarTest, HiddenCommandsTakeTheFiveSpareDropDownsAndNoMore) {
    auto bar = MakeBar();
    EXPECT_TRUE(bar->SetDropDown(test::kFlip, test::kViewMenu, test::kFlipSubmenuCommand));
    EXPECT_EQ(bar->CommandButton(test::kFlip)->popupMode(), QToolButton::MenuButtonPopup);
    const std::vector<int> hidden = {32838, 32833, 32828, 32839, 32830, 32829};
    // The index is looked up anew each time because a deletion shifts the entries behind it.
    for (int command : hidden) ASSERT_TRUE(bar->DeleteButton(bar->ButtonIndex(command)));
    // Six commands are off the bar but there are five spare slots, so the sixth, 32829, is
    // refused. The table ends at 13 + 5 = 18 entries, with the hidden commands in slots 13 to 17
    // in the order they were set.
    for (std::size_t i = 0; i < hidden.size(); ++i)
        EXPECT_EQ(bar->SetDropDown(hidden[i], test::kViewMenu, test::kLayoutSubmenuCommand), i < 5) << hidden[i];
    const std::vector<IEToolBar::DropDown>& table = bar->DropDowns();
    ASSERT_EQ(table.size(), static_cast<std::size_t>(kResourceEntries + 5));
    for (std::size_t slot = kResourceEntries; slot < table.size(); ++slot)
        EXPECT_EQ(table[slot].command, hidden[slot - kResourceEntries]);
    EXPECT_FALSE(bar->SetDropDown(99999, test::kViewMenu, test::kFlipSubmenuCommand));
    // Put back on the bar, a hidden command shows its drop-down arrow.
    ASSERT_TRUE(bar->InsertButton(0, 32838));
    EXPECT_EQ(bar->CommandButton(32838)->popupMode(), QToolButton::MenuButtonPopup);
    EXPECT_EQ(bar->CommandButton(32785)->popupMode(), QToolButton::MenuButtonPopup);
    EXPECT_EQ(bar->CommandButton(32836)->popupMode(), QToolButton::DelayedPopup);
}

TEST_F(ToolBarTest, DropDownArrowOpensTheSubmenuHoldingTheCommand) {
    auto bar = MakeBar();
    // The clicks below are placed by the button's width and height, so the frame is sized and
    // shown first to lay the bar out.
    frame.resize(760, 90);
    frame.show();
    ASSERT_TRUE(bar->SetDropDown(test::kFlip, test::kViewMenu, test::kFlipSubmenuCommand));
    QSignalSpy arrows(bar.get(), &IEToolBar::dropDownArrowPressed);
    QSignalSpy commands(bar.get(), &IEToolBar::commandTriggered);
    QToolButton* flip = bar->CommandButton(test::kFlip);
    // Three pixels from the right edge lies on the arrow part, which must not trigger the command;
    // a third of the width lies on the button proper, which must.
    QTest::mouseClick(flip, Qt::LeftButton, {}, QPoint(flip->width() - 3, flip->height() / 2));
    ASSERT_EQ(arrows.count(), 1);
    EXPECT_EQ(arrows.at(0).at(0).toInt(), test::kFlip);
    EXPECT_EQ(commands.count(), 0);
    QTest::mouseClick(flip, Qt::LeftButton, {}, QPoint(flip->width() / 3, flip->height() / 2));
    ASSERT_EQ(commands.count(), 1);
    EXPECT_EQ(commands.at(0).at(0).toInt(), test::kFlip);

    QStringList shown;
    // Queued before the menu opens, because TrackDropDownMenu does not return until the menu is
    // done; the timer fires inside that call and picks the second entry, hence the submenu command
    // + 1.
    QTimer::singleShot(0, [&] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(popup, nullptr);
        for (QAction* action : popup->actions()) shown << action->text();
        popup->setActiveAction(popup->actions().at(1));
        QTest::keyClick(popup, Qt::Key_Return);
    });
    int chosen = 0;
    EXPECT_TRUE(bar->TrackDropDownMenu(test::kFlip, [&](int command) { chosen = command; }));
    EXPECT_EQ(chosen, test::kFlipSubmenuCommand + 1);
    EXPECT_EQ(shown.size(), 3);
    // No drop-down recorded: nothing opens; no button on the bar: false.
    EXPECT_TRUE(bar->TrackDropDownMenu(32836, [&](int) { chosen = -1; }));
    ASSERT_TRUE(bar->DeleteButton(bar->ButtonIndex(test::kFlip)));
    EXPECT_FALSE(bar->TrackDropDownMenu(test::kFlip, [&](int) { chosen = -1; }));
    // Still the earlier choice, which proves that neither of the last two calls ran its callback.
    EXPECT_EQ(chosen, test::kFlipSubmenuCommand + 1);
}

TEST_F(ToolBarTest, CustomiseDialogChangesTheBarAndSavesWhenClosed) {
    auto bar = MakeBar();
    QStringList available;
    // Registered before Customize, which blocks while the dialog is open; the steps run inside
    // that call.
    screenshots::WhenModal<CustomizeToolBarDialog>([&](CustomizeToolBarDialog* dialog) {
        const auto click = [dialog](const QString& text) {
            for (QPushButton* button : dialog->findChildren<QPushButton*>())
                if (button->text() == text) button->click();
        };
        dialog->Current()->setCurrentRow(5);  // Zoom
        // The selection follows the moved entry, so five clicks carry it from row 5 to row 0.
        for (int i = 0; i < 5; ++i) click(QStringLiteral("Move &Up"));
        // The list has one more row after the last button, so the last command is at count - 2.
        dialog->Current()->setCurrentRow(dialog->Current()->count() - 2);  // 3Dcur
        click(QStringLiteral("<- &Remove"));
        for (int i = 0; i < dialog->Available()->count(); ++i) available << dialog->Available()->item(i)->text();
        click(QStringLiteral("&Close"));
    });
    EXPECT_TRUE(bar->Customize());
    EXPECT_EQ(available, (QStringList{CustomizeToolBarDialog::kSeparatorText, QStringLiteral("3-D cursor")}));
    std::vector<int> expected = ZoomFirst();
    expected.pop_back();
    EXPECT_EQ(bar->Layout(), expected);
    // The bar still exists here, so the layout found was written by closing the dialog and not by
    // the bar's destruction.
    reg::Value saved;
    ASSERT_EQ(UserHive().GetValue(kToolBarKey, kToolBarValue, saved), reg::kSuccess);
    std::vector<int> decoded;
    ASSERT_TRUE(DecodeToolBarLayout(saved.data.data(), saved.data.size(), decoded));
    EXPECT_EQ(decoded, expected);

    // Reset puts back every button the bar had when it was made.
    CustomizeToolBarDialog dialog(*bar);
    dialog.Reset();
    EXPECT_EQ(bar->Layout(), kResource133);
    // With all buttons back on the bar, one row is left on offer: the separator, which can be
    // added repeatedly.
    EXPECT_EQ(dialog.Available()->count(), 1);
}

TEST_F(ToolBarTest, QueriesOfTheCustomiseDialog) {
    auto bar = MakeBar();
    IEToolBar::ButtonInfo info;
    // Indexes here count separators, unlike button numbers: 0 to 12 are valid, and 12 is the last
    // button, 121.
    EXPECT_TRUE(bar->GetButtonInfo(12, info));
    EXPECT_EQ(info.command, 32841);
    EXPECT_FALSE(bar->GetButtonInfo(13, info));
    EXPECT_FALSE(bar->GetButtonInfo(-1, info));
    EXPECT_TRUE(bar->QueryInsert(0));
    EXPECT_TRUE(bar->QueryDelete(4));  // a separator
    bar->CommandAction(32838)->setVisible(false);
    EXPECT_FALSE(bar->QueryDelete(0));  // a button the program has hidden stays
    EXPECT_FALSE(bar->DeleteButton(0));
    EXPECT_FALSE(bar->InsertButton(0, 32833));  // already on the bar
    EXPECT_TRUE(bar->InsertButton(0, 0));       // separators may repeat
    EXPECT_EQ(bar->Layout().front(), 0);
}

// The last case matters most: grey 145 turns into 192 in the disabled look, the same as the mask
// colour, yet must stay opaque. Transparency therefore has to be decided from the source bitmap,
// not from the converted colours.
TEST_F(ToolBarTest, ImageListLooks) {
    struct Case {
        QRgb in;
        QRgb normal, hot, disabled;
    } cases[] = {
        {qRgb(192, 192, 192), qRgb(192, 192, 192), qRgb(192, 192, 192), qRgb(192, 192, 192)},  // mask
        {qRgb(255, 0, 0), qRgb(255, 0, 0), qRgb(255, 0, 0), qRgb(139, 139, 139)},
        {qRgb(128, 128, 128), qRgb(128, 128, 128), qRgb(97, 97, 97), qRgb(180, 180, 180)},
        {qRgb(145, 145, 145), qRgb(145, 145, 145), qRgb(115, 115, 115), qRgb(192, 192, 192)},
    };
    QImage bitmap(4, 2, QImage::Format_RGB888);  // two images of 2 x 2
    // The x position works out to i itself: case 3 gives 1 + 2 = 3, which is pixel 1 of image 1.
    // The loop below reads it back with image i / 2 and x i % 2.
    for (int i = 0; i < 4; ++i) bitmap.setPixel(i % 2 + 2 * (i / 2), 0, cases[i].in);
    // A new QImage holds uninitialised pixels, so the second row is filled as well.
    for (int x = 0; x < 4; ++x) bitmap.setPixel(x, 1, qRgb(0, 0, 0));
    CAlphaImageList lists;
    EXPECT_FALSE(lists.FillFromImage(bitmap));  // no lists yet
    ASSERT_TRUE(lists.CreateLists(2, 2, 2));
    ASSERT_TRUE(lists.FillFromImage(bitmap));
    ASSERT_EQ(lists.Count(), 2);
    for (int i = 0; i < 4; ++i) {
        const int image = i / 2;
        const QPoint at(i % 2, 0);
        EXPECT_EQ(lists.Image(CAlphaImageList::kNormal, image).pixel(at), cases[i].normal) << i;
        EXPECT_EQ(lists.Image(CAlphaImageList::kHot, image).pixel(at), cases[i].hot) << i;
        EXPECT_EQ(lists.Image(CAlphaImageList::kDisabled, image).pixel(at), cases[i].disabled) << i;
        // Only the drawn mask colour is transparent, in every look.
        const int alpha = qAlpha(lists.Pixmap(CAlphaImageList::kDisabled, image).toImage().pixel(at));
        EXPECT_EQ(alpha, i == 0 ? 0 : 255) << i;
    }
    EXPECT_TRUE(lists.Image(CAlphaImageList::kNormal, 2).isNull());
    EXPECT_FALSE(lists.FillFromImage(QImage()));
    EXPECT_FALSE(lists.CreateLists(0, 2, 1));
}

TEST_F(ToolBarTest, Screenshots) {
    for (const char* name : {"toolbar", "toolbar-customise"}) EXPECT_FALSE(SaveSnap(name).isEmpty()) << name;
}

}  // namespace
}  // namespace ws
