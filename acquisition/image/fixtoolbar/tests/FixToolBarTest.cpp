// The toolbar's own layout (offscreen): docked as one column or one row,
// floating at its most-recently-used width, lengths and heights it is given,
// controls on place holders, drop-down and hidden buttons, and buttons left
// alone when nothing changed.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QToolButton>

#include "acq/fixtoolbar/CFixToolBar.h"
#include "screenshots/Screenshot.h"

namespace fixtoolbar {
namespace {

// Buttons of 16 × 15 pixel images are 23 × 22, as on the classic toolbar.
constexpr QSize kImage(16, 15);
constexpr int kW = 23, kH = 22, kB = 2 * CFixToolBar::kBorder;

QIcon NumberIcon(int n) {
    QPixmap pixmap(kImage);
    pixmap.fill(QColor::fromHsv((n * 47) % 360, 120, 220));
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    painter.drawRect(0, 0, kImage.width() - 1, kImage.height() - 1);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QString::number(n % 10));
    return QIcon(pixmap);
}

class FixToolBar : public ::testing::Test {
protected:
    void SetUp() override { screenshots::EnsureApplication(); }

    static std::vector<QAction*> Fill(CFixToolBar& bar, int count = 10) {
        bar.setIconSize(kImage);
        std::vector<QAction*> actions;
        for (int i = 0; i < count; ++i) {
            actions.push_back(new QAction(NumberIcon(i), QString("Command %1").arg(i), &bar));
            bar.addAction(actions.back());
        }
        return actions;
    }
    static int Column(const CFixToolBar& bar, int index) { return bar.ItemRect(index).x(); }
};

TEST_F(FixToolBar, AnEmptyBarMeasuresItsBorders) {
    CFixToolBar bar;
    EXPECT_EQ(bar.CalcFixedLayout(false, true), QSize(kB, kB));
    // Raised to the fixed layout: a stretched bar takes its side's length.
    EXPECT_EQ(bar.CalcFixedLayout(true, true), QSize(CFixToolBar::kUnlimited, kB));
    EXPECT_EQ(bar.CalcFixedLayout(true, false), QSize(kB, CFixToolBar::kUnlimited));
}

TEST_F(FixToolBar, DockedItIsOneColumnOrOneRow) {
    QMainWindow window;
    window.setCentralWidget(new QLabel("image"));
    auto* bar = new CFixToolBar("Main", &window);
    window.addToolBar(Qt::LeftToolBarArea, bar);
    Fill(*bar, 6);
    bar->insertSeparator(bar->actions()[4]);  // after the third button
    window.resize(500, 400);
    window.show();
    ASSERT_EQ(bar->orientation(), Qt::Vertical);
    EXPECT_EQ(bar->RowCount(), 6);
    for (int i = 0; i < bar->ItemCount(); ++i) {
        if (bar->Record(i).IsSeparator()) continue;
        EXPECT_EQ(Column(*bar, i), CFixToolBar::kBorder) << i;
    }
    // The separator is a gap of its width below the third button.
    EXPECT_EQ(bar->ItemRect(4).top(), bar->ItemRect(2).bottom() + 1 + CFixToolBar::kSeparatorWidth);
    EXPECT_EQ(bar->Panel()->sizeHint(), QSize(kW + kB, 6 * kH + CFixToolBar::kSeparatorWidth + kB));
    // A window shorter than the bar is not made taller: the bar is clipped.
    window.resize(500, 100);
    EXPECT_EQ(window.height(), 100);

    window.addToolBar(Qt::TopToolBarArea, bar);
    ASSERT_EQ(bar->orientation(), Qt::Horizontal);
    EXPECT_EQ(bar->RowCount(), 1);
    EXPECT_EQ(bar->Panel()->sizeHint(), QSize(6 * kW + CFixToolBar::kSeparatorWidth + kB, kH + kB));
}

TEST_F(FixToolBar, FloatingItWrapsAtItsMostRecentlyUsedWidth) {
    CFixToolBar bar;  // a bar of its own is a floating one
    ASSERT_TRUE(bar.isFloating());
    Fill(bar);
    // Never resized: one row; adding buttons keeps the width unknown.
    EXPECT_EQ(bar.RowCount(), 1);
    EXPECT_EQ(bar.MruWidth(), CFixToolBar::kUnlimited);
    // Laid out floating, the width is remembered.
    bar.Relayout();
    EXPECT_EQ(bar.MruWidth(), 10 * kW);
    bar.SetMruWidth(100);  // room for four
    bar.Relayout();
    EXPECT_EQ(bar.RowCount(), 3);
    // A committed layout of a floating bar stores its new width.
    EXPECT_EQ(bar.MruWidth(), 4 * kW);
    // Asked for length -1 it wraps at that width, nothing committed.
    EXPECT_EQ(bar.CalcDynamicLayout(-1, kLayoutHorizontal), QSize(4 * kW + kB, 3 * kH + kB));
    EXPECT_EQ(bar.Panel()->sizeHint(), QSize(4 * kW + kB, 3 * kH + kB));

    // Dragging the corner grip two buttons narrower re-wraps the bar there.
    bar.show();
    QWidget* grip = bar.Panel()->childAt(4 * kW + kB - 2, 3 * kH + kB - 2);
    ASSERT_NE(grip, nullptr);
    ASSERT_EQ(qobject_cast<QToolButton*>(grip), nullptr);
    QTest::mousePress(grip, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(grip, QPoint(5 - 2 * kW, 5));
    QTest::mouseRelease(grip, Qt::LeftButton, {}, QPoint(5 - 2 * kW, 5));
    EXPECT_EQ(bar.RowCount(), 5);
    EXPECT_EQ(bar.MruWidth(), 2 * kW);
    EXPECT_EQ(bar.Panel()->sizeHint(), QSize(2 * kW + kB, 5 * kH + kB));
}

TEST_F(FixToolBar, AGivenLengthIsTheWholeBarBordersIncluded) {
    CFixToolBar bar;
    Fill(bar);
    for (int length = 3 * kW + kB; length < 10 * kW + kB; ++length) {
        SCOPED_TRACE(length);
        const QSize size = bar.CalcDynamicLayout(length, kLayoutHorizontal);
        EXPECT_LE(size.width(), length);
        // The narrowest width that keeps the row count.
        const int perRow = (length - kB) / kW;
        const int rows = (10 + perRow - 1) / perRow;
        EXPECT_EQ(size.height(), rows * kH + kB);
        EXPECT_EQ(size.width(), ((10 + rows - 1) / rows) * kW + kB);
    }
}

TEST_F(FixToolBar, AHeightIsMetExactlyOrByTheWiderWrapBelowIt) {
    CFixToolBar bar;
    Fill(bar);
    // Five rows of two.
    EXPECT_EQ(bar.CalcDynamicLayout(5 * kH + kB, kLayoutLengthY), QSize(2 * kW + kB, 5 * kH + kB));
    // Between three rows (70) and four (92): the wider wrap, three rows.
    const QSize size = bar.CalcDynamicLayout(80 + kB, kLayoutLengthY | kLayoutCommit);
    EXPECT_EQ(size, QSize(4 * kW + kB, 3 * kH + kB));
    EXPECT_EQ(bar.RowCount(), 3);
}

TEST_F(FixToolBar, AControlFollowsItsPlaceHolder) {
    CFixToolBar bar;
    Fill(bar, 3);
    bar.AddSeparator(80, 7);
    Fill(bar, 3);
    auto* combo = new QComboBox;
    combo->resize(76, 20);
    bar.SetControl(7, combo);
    EXPECT_EQ(combo->parentWidget(), bar.Panel());
    bar.CalcDynamicLayout(CFixToolBar::kUnlimited, kLayoutHorizontal | kLayoutCommit);
    EXPECT_EQ(combo->pos(), bar.ItemRect(3).topLeft() + QPoint(0, 1));
    combo->move(combo->pos() + QPoint(2, 1));
    // Wrapped to two buttons a row the place holder moves down: the control too.
    bar.CalcDynamicLayout(2 * kW + kB, kLayoutHorizontal | kLayoutCommit);
    EXPECT_GT(bar.ItemRect(3).top(), kH);
    EXPECT_EQ(combo->pos(), bar.ItemRect(3).topLeft() + QPoint(2, 2));

    // addWidget: a place holder as wide as the widget.
    auto* edit = new QComboBox;
    edit->setMinimumWidth(90);
    bar.addWidget(edit);
    const ToolButtonRecord holder = bar.Record(bar.ItemCount() - 1);
    EXPECT_TRUE(holder.IsPlaceHolder());
    EXPECT_EQ(holder.image, edit->width());
    EXPECT_EQ(edit->parentWidget(), bar.Panel());
}

TEST_F(FixToolBar, DropDownAndHiddenButtons) {
    CFixToolBar bar;
    std::vector<QAction*> actions = Fill(bar, 4);
    auto* menu = new QMenu(&bar);
    menu->addAction("One");
    auto* layout = new QAction(NumberIcon(7), "Layout", &bar);
    layout->setMenu(menu);
    bar.insertAction(actions[1], layout);
    QToolButton* button = bar.ButtonForAction(layout);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->popupMode(), QToolButton::MenuButtonPopup);
    EXPECT_EQ(bar.Record(1).style, kStyleDropDown);
    EXPECT_EQ(bar.ItemRect(1).width(), kW + bar.Metrics().dropDownWidth);
    EXPECT_EQ(bar.ItemRect(2).left(), bar.ItemRect(1).right() + 1);

    // A hidden action's button goes and the next one takes its place.
    const QRect place = bar.ItemRect(2);
    actions[1]->setVisible(false);
    EXPECT_TRUE(bar.Record(2).IsHidden());
    EXPECT_FALSE(bar.ButtonForAction(actions[1])->isVisibleTo(&bar));
    EXPECT_EQ(bar.ItemRect(3).topLeft(), place.topLeft());
    bar.removeAction(actions[2]);
    EXPECT_EQ(bar.ItemCount(), 4);
    EXPECT_EQ(bar.ButtonForAction(actions[2]), nullptr);
}

TEST_F(FixToolBar, AnUnchangedLayoutLeavesEveryButtonAlone) {
    CFixToolBar bar;
    Fill(bar);
    bar.show();
    bar.Relayout();
    struct MoveCounter : QObject {
        int moves = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            moves += event->type() == QEvent::Move ? 1 : 0;
            return false;
        }
    } counter;
    for (QAction* action : bar.actions())
        if (QToolButton* button = bar.ButtonForAction(action)) button->installEventFilter(&counter);
    bar.Relayout();
    EXPECT_EQ(counter.moves, 0);
    bar.SetMruWidth(5 * kW);
    bar.Relayout();
    EXPECT_EQ(counter.moves, 5);  // the second row
}

TEST_F(FixToolBar, Screenshots) {
    QMainWindow window;
    auto* view = new QLabel("main view");
    view->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(view);
    auto* bar = new CFixToolBar("Main", &window);
    window.addToolBar(Qt::LeftToolBarArea, bar);
    std::vector<QAction*> actions = Fill(*bar, 8);
    bar->insertSeparator(actions[4]);
    auto* menu = new QMenu(bar);
    menu->addAction("1 x 1");
    auto* layout = new QAction(NumberIcon(9), "Layout", bar);
    layout->setMenu(menu);
    bar->addAction(layout);
    screenshots::Save(window, "toolbar_docked_left", QSize(360, 300));

    CFixToolBar floating("Main");
    std::vector<QAction*> more = Fill(floating, 10);
    floating.insertSeparator(more[6]);
    floating.SetMruWidth(4 * kW + 4);
    floating.Relayout();
    floating.show();
    EXPECT_EQ(floating.RowCount(), 3);
    screenshots::Save(floating, "toolbar_floating_wrapped");
}

}  // namespace
}  // namespace fixtoolbar
