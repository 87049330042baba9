// Annotations and their periphery in the running view: measurements picked
// from the drop-down menus land in the selected cell, the annotation-mode
// button shows the cell's mode, the marker's Delete question, the drop-down
// menus with their images and the thumbnail bar's buttons.
#include "AppTestSupport.h"
#include "ViewFixture.h"

#include "acq/app/CMainFrame.h"
#include "acq/app/CThumbnailDlgBar.h"
#include "acq/app/CTessaroView.h"
#include "acq/app/CommandIcons.h"
#include "acq/app/Commands.h"
#include "acq/appcore/GetResString.h"
#include "acq/imagebox/ToolCodes.h"
#include "acq/models/AnnModels.h"
#include "acq/widgets/CButtonST.h"
#include "acq/widgets/CCommandMenu.h"

#include <QAction>
#include <QMenu>
#include <QTest>

#include <fstream>

namespace app {
namespace {

using imageobject::CAImage;

class AnnotationViewTest : public test::ViewFixture {
protected:
    // One 12-bit CR of 1000 × 800 with a landscape, shown in the view.
    CAImage& ShowCr() {
        imageobject::test::ImageSpec spec;
        spec.columns = 1000;
        spec.rows = 800;
        spec.windowCentre = 2048;
        spec.windowWidth = 4096;
        spec.pixels = imageobject::test::Hills(spec.columns, spec.rows);
        spec.sopUid = "1.2.826.0.1.3680043.10.543.11";
        const std::string name = spec.sopUid + ".dcm";
        EXPECT_TRUE(imageobject::test::WriteCrImage(folder / "storage" / name, spec));
        images.push_back(std::make_unique<CAImage>(name));
        EXPECT_EQ(view->ShowImage(images.back().get(), true), 1);
        return *images.back();
    }

    // The drop-down menu of `button` opened under it, as the toolbar does.
    QMenu& Open(int button) {
        frame->UpdateCommandUI();
        QMenu* menu = frame->DropDownMenu(button);
        EXPECT_NE(menu, nullptr);
        menu->popup(QPoint(40, 40));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(menu));
        return *menu;
    }
    static QAction* ItemOf(QMenu& menu, int command) {
        for (QAction* action : menu.actions())
            if (action->data().toInt() == command) return action;
        ADD_FAILURE() << command;
        return nullptr;
    }
    // A click on the item, as the operator picks it.
    static void Pick(QMenu& menu, int command) {
        QAction* action = ItemOf(menu, command);
        ASSERT_NE(action, nullptr);
        QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(action).center());
    }
    static void Click(QWidget& w, QPoint p) {
        QMouseEvent move(QEvent::MouseMove, p, w.mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &move);
        QTest::mouseClick(&w, Qt::LeftButton, {}, p);
    }
};

TEST_P(AnnotationViewTest, ACobbFromTheMeasurementMenuLandsInTheSelectedCell) {
    CAImage& image = ShowCr();
    view->SetLayout(1, 1);
    imagebox::CImageBox& cell = *view->Cell(0);
    ASSERT_TRUE(cell.Select());
    QMenu& menu = Open(cmd::kAnalyses);
    Pick(menu, cmd::kCobb);
    EXPECT_FALSE(menu.isVisible());
    EXPECT_EQ(view->Tool(), imagebox::kToolCobb);
    ASSERT_EQ(image.CurrentAttributes.Annotations.size(), 1u);
    EXPECT_EQ(image.CurrentAttributes.Annotations[0]->m_nType, annotation::kAnnCobb);
    // The cell is in annotation mode, and the toolbar's button says so.
    EXPECT_TRUE(cell.IsAnnotationMode());
    EXPECT_TRUE(frame->EditAnnotationIconOn());
    EXPECT_EQ(frame->Action(cmd::kAnnotationMode)->icon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32),
              IconResource(kIconAnnotationModeOn));
    frame->UpdateCommandUI();
    EXPECT_TRUE(frame->Action(cmd::kCobb)->isChecked());
    cell.SetAnnotationMode(false);
    EXPECT_FALSE(frame->EditAnnotationIconOn());
    EXPECT_EQ(frame->Action(cmd::kAnnotationMode)->icon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32),
              IconResource(kIconAnnotationModeOff));
}

// Every kind in one cell, seen as the operator sees it; No to the marker's
// Delete question keeps every annotation.
TEST_P(AnnotationViewTest, ACellWithEveryKindAndTheDeleteQuestion) {
    CAImage& image = ShowCr();
    view->SetLayout(1, 1);
    imagebox::CImageBox& cell = *view->Cell(0);
    cell.Select();
    auto trigger = [this](int id) {
        frame->UpdateCommandUI();
        QAction* action = frame->Action(id);
        ASSERT_TRUE(action && action->isEnabled()) << id;
        action->trigger();
    };
    // Clicks inside the displayed image, near three of its corners.
    const QPoint topLeft(cell.GetOrigin().x, cell.GetOrigin().y);
    const QSize shown = cell.GetDisplayedSize();
    trigger(cmd::kLeftMarker);
    Click(cell, topLeft + QPoint(20, 20));
    trigger(cmd::kRightMarker);
    Click(cell, topLeft + QPoint(shown.width() - 90, 20));
    trigger(cmd::kFreeText);
    Click(cell, topLeft + QPoint(20, shown.height() - 40));
    cell.TextEdit()->selectAll();
    QTest::keyClicks(cell.TextEdit(), "hip");
    QTest::keyClick(cell.TextEdit(), Qt::Key_Return);
    for (int id : {cmd::kLineMeasurement, cmd::kAngle, cmd::kCobb, cmd::kNorberg, cmd::kVhs, cmd::kTplo, cmd::kTta})
        trigger(id);
    ASSERT_EQ(image.CurrentAttributes.Annotations.size(), 10u);
    screenshots::Save(*frame, "tessaro_cell_every_annotation", {1000, 700});

    prompt.Queue(platform::PromptAnswer::No);
    trigger(cmd::kDeleteMarker);
    ASSERT_FALSE(prompt.Asked().empty());
    EXPECT_EQ(prompt.Asked().back().text, "Are you sure you want to delete the marker for this image?");
    EXPECT_EQ(view->Tool(), imagebox::kToolTTA);
    EXPECT_EQ(image.CurrentAttributes.Annotations.size(), 10u);
    EXPECT_EQ(cell.Annotations().Objects().size(), 10u);
}

// The four drop-down menus with their images: the current layout checked
// in a sunken box, the current tool checked, disabled items grey.
TEST_P(AnnotationViewTest, TheDropDownMenusShowTheirImages) {
    ShowCr();
    view->SetLayout(1, 2);
    QMenu& layout = Open(cmd::kLayout);
    auto* images = dynamic_cast<widgets::CCommandMenu*>(&layout);
    ASSERT_NE(images, nullptr);
    QAction* current = ItemOf(layout, cmd::kLayout1x2);
    EXPECT_TRUE(current->isChecked());
    EXPECT_FALSE(images->ItemImage(current, false).isNull());
    layout.setActiveAction(ItemOf(layout, cmd::kLayout2x2));
    screenshots::Save(layout, "tessaro_menu_layout");
    layout.hide();

    QMenu& disabled = Open(cmd::kAnalyses);  // measurements need one image in view
    EXPECT_FALSE(ItemOf(disabled, cmd::kCobb)->isEnabled());
    screenshots::Save(disabled, "tessaro_menu_analyses_disabled");
    disabled.hide();

    view->SetLayout(1, 1);
    view->Cell(0)->Select();
    view->SetTool(imagebox::kToolVHS);
    QMenu& analyses = Open(cmd::kAnalyses);
    EXPECT_TRUE(ItemOf(analyses, cmd::kVhs)->isChecked());
    analyses.setActiveAction(ItemOf(analyses, cmd::kCobb));
    screenshots::Save(analyses, "tessaro_menu_analyses");
    analyses.hide();

    for (auto [button, name] : {std::pair{cmd::kShutter, "tessaro_menu_shutter"},
                                std::pair{cmd::kAnnotation, "tessaro_menu_annotation"}}) {
        QMenu& menu = Open(button);
        for (QAction* action : menu.actions())
            EXPECT_FALSE(static_cast<widgets::CCommandMenu&>(menu).ItemImage(action, false).isNull())
                << action->text().toStdString();
        screenshots::Save(menu, QString::fromLatin1(name));
        menu.hide();
    }
}

TEST_P(AnnotationViewTest, TheThumbnailBarLoggedOutAndInAnotherLanguage) {
    app.SetSession(false, false, 0, "");
    frame->UpdateCommandUI();
    CThumbnailDlgBar& bar = *frame->ThumbnailBar();
    for (int id : CThumbnailDlgBar::kButtons) {
        SCOPED_TRACE(id);
        widgets::CButtonST* button = bar.Button(id);
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(button->isEnabled());
        EXPECT_EQ(button->PaintedSlot(), 2);  // its disabled icon
        EXPECT_TRUE(button->IsTipActive());
    }
    EXPECT_EQ(bar.Button(cmd::kStudyList)->toolTip(), QStringLiteral("Study List"));
    EXPECT_EQ(bar.Button(cmd::kDeleteImage)->toolTip(), QStringLiteral("Delete Image"));
    screenshots::Save(bar, "tessaro_thumbnail_bar_logged_out", {1000, bar.sizeHint().height()});

    std::ofstream(folder / "TessaroRes_DEU.txt") << "5423=Studienliste\n";
    ASSERT_TRUE(appcore::LoadLanguageModule(folder.Path(), "DEU"));
    CThumbnailDlgBar german;
    appcore::UnloadLanguageModule();
    EXPECT_EQ(german.Button(cmd::kStudyList)->toolTip(), QStringLiteral("Studienliste"));
}

INSTANTIATE_TEST_SUITE_P(SQLite, AnnotationViewTest, ::testing::Values(testing_db::Engine::SQLite));

}  // namespace
}  // namespace app
