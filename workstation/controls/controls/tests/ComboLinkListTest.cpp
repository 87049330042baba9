/*
 * Checks the flat and the auto combo box, the hyperlink label and the empty list on a shown,
 * active panel. Keys and clicks are sent as a user would make them, and the tests then read text,
 * selection, look, colour or painted pixels. The panel is also the host's main window, and it is
 * where the focus must return after a choice in the auto combo. Several tests run their cases on
 * one widget, so the order of those cases counts.
 */
#include "ws/controls/CCJFlatComboBox.h"
#include "ws/controls/CEmptyListCtrl.h"
#include "ws/controls/CStaticHyperLink.h"

#include "ws/controlstest/ControlsTest.h"
#include "ws/controlstest/UrlRecorder.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTest>

namespace ws {
namespace {

class ComboLinkListTest : public test::ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        panel.resize(300, 200);
        panel.show();
        panel.activateWindow();
        // Focus and typed keys need an active window. A failed wait ends the test here, before its
        // body runs.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
        host.mainWindow = &panel;
    }
    CCJFlatComboBox* MakeCombo() {
        auto* combo = new CCJFlatComboBox(&panel, true);
        combo->addItems({QStringLiteral("Series"), QStringLiteral("Study"), QStringLiteral("Patient")});
        // Adding items to an empty combo selects the first one; index -1 clears that, so typing
        // starts from an empty text.
        combo->setCurrentIndex(-1);
        combo->setGeometry(10, 10, 180, combo->sizeHint().height());
        combo->show();
        combo->setFocus();
        return combo;
    }
    QWidget panel;
};

TEST_F(ComboLinkListTest, TypingCompletesFromTheList) {
    struct Case {
        QString typed;
        QString text;
        QString selected;
    } cases[] = {
        {QStringLiteral("Ser"), QStringLiteral("Series"), QStringLiteral("ies")},
        {QStringLiteral("st"), QStringLiteral("Study"), QStringLiteral("udy")},
        {QStringLiteral("Xy"), QStringLiteral("Xy"), QString()},
        {QStringLiteral("Patient"), QStringLiteral("Patient"), QString()},
    };
    // The part that was not typed is left selected: "Ser" becomes "Series" with "ies" marked. "st"
    // shows that case is ignored and the list's spelling taken. A text without a match stays as
    // typed, and a full match leaves nothing selected. A new combo per case keeps earlier text
    // out.
    for (const Case& c : cases) {
        CCJFlatComboBox* combo = MakeCombo();
        QTest::keyClicks(combo->lineEdit(), c.typed);
        EXPECT_EQ(combo->lineEdit()->text(), c.text) << c.typed.toStdString();
        EXPECT_EQ(combo->lineEdit()->selectedText(), c.selected) << c.typed.toStdString();
        delete combo;
    }
}

// Backspace takes the completed part away and does not complete again, so
// that a completed text can be shortened.
TEST_F(ComboLinkListTest, BackspaceAfterACompletionLeavesWhatWasTyped) {
    CCJFlatComboBox* combo = MakeCombo();
    QTest::keyClicks(combo->lineEdit(), QStringLiteral("Ser"));
    ASSERT_EQ(combo->lineEdit()->text(), QStringLiteral("Series"));
    // The completed "ies" is still selected, so the first Backspace removes just that and the
    // second one the "r".
    QTest::keyClick(combo->lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(combo->lineEdit()->text(), QStringLiteral("Ser"));
    QTest::keyClick(combo->lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(combo->lineEdit()->text(), QStringLiteral("Se"));
    // "Se" was left alone after the deletion, but typing makes it "Ser" and completes again:
    // Backspace holds completion back for its own change only.
    QTest::keyClicks(combo->lineEdit(), QStringLiteral("r"));
    EXPECT_EQ(combo->lineEdit()->text(), QStringLiteral("Series"));
    combo->SetAutoComplete(false);
    combo->lineEdit()->clear();
    QTest::keyClicks(combo->lineEdit(), QStringLiteral("Ser"));
    EXPECT_EQ(combo->lineEdit()->text(), QStringLiteral("Ser"));
}

TEST_F(ComboLinkListTest, FlatComboRisesUnderTheMouseAndWithTheFocus) {
    auto* combo = new CCJFlatComboBox(&panel);
    combo->addItems({QStringLiteral("Img 1/3"), QStringLiteral("Ser 2/4")});
    combo->setGeometry(10, 60, 150, combo->sizeHint().height());
    combo->show();
    // The focus goes to the panel first, so that the combo starts out neither focused nor raised.
    panel.setFocus();
    EXPECT_EQ(combo->CurrentLook(), CCJFlatComboBox::Look::Normal);
    QTest::mouseMove(combo, QPoint(20, 5));
    EXPECT_EQ(combo->CurrentLook(), CCJFlatComboBox::Look::Raised);
    EXPECT_TRUE(combo->HoverTimerActive());
    QTest::mouseMove(&panel, QPoint(250, 180));
    // The look falls back through the hover timer and not at the moment the mouse moves away, so
    // the test waits until the timer has stopped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !combo->HoverTimerActive(); }, 2000));
    EXPECT_EQ(combo->CurrentLook(), CCJFlatComboBox::Look::Normal);
    // The mouse is elsewhere by now, so the raised look can only come from the focus.
    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(combo, &in);
    EXPECT_EQ(combo->CurrentLook(), CCJFlatComboBox::Look::Raised);
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(combo, &out);
    EXPECT_EQ(combo->CurrentLook(), CCJFlatComboBox::Look::Normal);
}

struct Selections {
    std::vector<int> seen;
    // Takes the form of a plain callback: the owner arrives as the void pointer given to
    // CreateList.
    static void Take(int selection, void* owner) { static_cast<Selections*>(owner)->seen.push_back(selection); }
};

TEST_F(ComboLinkListTest, AutoComboTellsItsOwnerAndGivesTheFocusBack) {
    Selections owner;
    // Destroyed at the end of the test, when it also takes itself out of the panel's children, so
    // the panel does not delete it again.
    AutoComboBox list(&panel);
    list.addItem(QStringLiteral("stale"));
    // CreateList empties the list: "stale" must be gone afterwards.
    ASSERT_TRUE(list.CreateList(QRect(10, 100, 150, 24), &owner, 514, &Selections::Take));
    EXPECT_EQ(list.count(), 0);
    EXPECT_TRUE(list.isVisible());
    EXPECT_FALSE(list.isEditable());
    list.addItems({QStringLiteral("Img 1/3"), QStringLiteral("Ser 2/4")});
    list.setCurrentIndex(0);
    EXPECT_TRUE(owner.seen.empty());  // the program's own changes are not the user's
    list.setFocus();
    // Moves the selection from 0 to 1 as a user would, which is reported once and sends the focus
    // back to the panel.
    QTest::keyClick(&list, Qt::Key_Down);
    EXPECT_EQ(owner.seen, std::vector<int>{1});
    EXPECT_TRUE(panel.hasFocus());
}

TEST_F(ComboLinkListTest, HyperlinkOpensItsTargetAndTurnsVisited) {
    test::UrlRecorder recorder(QStringLiteral("kestrum-test"));
    CStaticHyperLink link(&panel);
    link.setText(QStringLiteral("About Kestrum"));
    link.setGeometry(10, 150, 200, 20);
    link.show();
    EXPECT_EQ(link.cursor().shape(), Qt::UpArrowCursor);
    EXPECT_TRUE(link.font().underline());
    struct Case {
        QString target;
        int opened;
        QColor colour;
    } cases[] = {
        {QString(), 0, CStaticHyperLink::kLinkColour},                                    // nothing to open
        {QStringLiteral("nohandler-test:about"), 0, CStaticHyperLink::kLinkColour},      // the desktop fails
        {QStringLiteral("kestrum-test:about"), 1, CStaticHyperLink::kVisitedColour},
    };
    // One link goes through the cases in order. The two that open nothing come first, because the
    // visited colour is not taken back by a new target.
    for (const Case& c : cases) {
        link.SetTarget(c.target);
        QTest::mouseClick(&link, Qt::LeftButton);
        EXPECT_EQ(recorder.opened.size(), c.opened) << c.target.toStdString();
        EXPECT_EQ(link.LinkColour(), c.colour) << c.target.toStdString();
        EXPECT_EQ(link.palette().color(QPalette::WindowText), c.colour);
    }
}

TEST_F(ComboLinkListTest, EmptyListSaysSoBelowItsHeader) {
    CEmptyListCtrl list(&panel);
    QStandardItemModel model(0, 2);
    model.setHorizontalHeaderLabels({QStringLiteral("Patient name"), QStringLiteral("Date")});
    list.setModel(&model);
    list.setGeometry(0, 0, 300, 160);
    list.show();
    const QRect text = list.EmptyTextRect();
    // The viewport starts below the frame and the header: a header of 25 and a frame of 1 give 28.
    EXPECT_EQ(text.top(), list.header()->height() + list.frameWidth() + 2);
    // The message is the third line of the text area: look for ink there.
    const int line = QFontMetrics(list.font()).lineSpacing();
    const QRect third(text.left(), text.top() + 2 * line, text.width(), line);
    // Counts dark pixels in that strip. The grab covers the whole widget, so its coordinates match
    // those of EmptyTextRect without a shift.
    const auto ink = [&] {
        const QImage image = list.grab().toImage();
        int dark = 0;
        for (int y = third.top(); y <= third.bottom(); ++y)
            for (int x = third.left(); x <= third.right(); ++x) dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        return dark;
    };
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_GT(ink(), 20);
    model.appendRow({new QStandardItem(QStringLiteral("DOE^JANE")), new QStandardItem(QStringLiteral("20240102"))});
    EXPECT_FALSE(list.IsEmpty());
    // The single row ends above this strip, so one dark pixel here would mean that the message is
    // still painted.
    EXPECT_EQ(ink(), 0);
}

TEST_F(ComboLinkListTest, Screenshots) {
    for (const char* name : {"combo-flat", "combo-raised", "hyperlink", "empty-list"})
        EXPECT_FALSE(SaveSnap(name).isEmpty()) << name;
}

}  // namespace
}  // namespace ws
