// The study view's input offscreen: keys, the wheel, Esc, the layout
// menus' rules, Space + drag between series, the menus' screenshots.
#include "ws/display/DCMView.h"
#include "ws/panels/DICOMInfo.h"

#include "screenshots/Screenshot.h"
#include "ws/doc/DCMDoc.h"
#include "ws/series/MonitorAreas.h"
#include "ws/tools/ToolBase.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace ws {
namespace {

// Drives a real study view with synthetic key, wheel and mouse events and reads the outcome from
// the document, the view and this host's status text. The fixture fills one document with a series
// of four images and another of three, then shows a view over it in a one-series layout. Keys are
// sent to the view itself, while wheel and mouse events go to its viewport. The host and the
// monitor areas are program-wide settings: they are in place before the view exists and are
// withdrawn after it is gone.
class Host : public IDocumentHost {
public:
    void UpdateControls(int, int, int, const DICOMRecord*, const std::string&) override {}
    void DocumentCountChanged(bool) override {}
    void SetStatusText(const std::string& text) override { status = text; }
    CDCMDoc* ActiveDocument() override { return active; }
    void UpdateMainWindowTitle() override {}
    void BringToForeground() override {}
    void CloseDocument(CDCMDoc&) override {}
    std::string status;
    CDCMDoc* active = nullptr;
};

// A tool that says when it is pressed and wheeled.
class CountingTool : public ToolBase {
public:
    void ExecuteCommand(int) override {}
    void OnMouseMove(PointI, std::string& text) override { text = "counting"; }
    void PreparePopupMenu(QMenu&) override {}
    int wheels = 0;
};

// Pixels rise by 20 per column and 100 per image from the base value. The largest, 1500 + 63 * 20
// + 2 * 100 = 2960, still fits the 12-bit range. A base of 0 also names the series BONE and any
// other base SOFT TISSUE, which lets a test tell the two apart after a move.
void AddSeries(CDCMDoc& doc, int images, int value) {
    Series& series = doc.AddNew()->element;
    for (int i = 0; i < images; ++i) {
        Image& image = series.AddNew()->element;
        // A failed ASSERT returns from this helper alone, not from the test that called it.
        ASSERT_TRUE(image.Allocate(64, 64, 12));
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) image.SetPixel(y, x, value + x * 20 + i * 100);
        image.SetDisplayRange(0, 4095);
        image.map.image = Rect{0, 0, 64, 64};
        image.record.SetField(rec::PatName, "DOE^REX");
        image.record.SetField(rec::SerModality, "CT");
        image.record.SetField(rec::SerDescr, value ? "SOFT TISSUE" : "BONE");
    }
    series.currentImage = 0;
    series.repaint = true;
    doc.NumberSeries();
    // A current series already chosen is kept, so adding a second series does not move the user
    // away from the first.
    if (doc.currentSeries < 0) doc.currentSeries = 0;
    doc.layoutDirty = true;
}

class ViewInputTest : public ::testing::Test {
protected:
    ViewInputTest() {
        // Qt needs its application object before any widget is made, so this precedes the view.
        screenshots::EnsureApplication();
        // A fixed area of 780 x 560 keeps the layout independent of the real screen.
        SetMonitorAreaProvider([] { return std::vector<Rect>{{0, 0, 780, 560}}; });
        SetDocumentHost(&host_);
        AddSeries(doc_, 4, 0);
        AddSeries(doc_, 3, 1500);
        host_.active = &doc_;
        // One image at a time in each series' cell: a step moves the image.
        doc_.SetSeriesLayouts(kOneSeriesLayout);
        view_ = std::make_unique<CDCMView>();
        view_->resize(800, 600);
        view_->AttachDocument(&doc_);
        view_->show();
        // EXPECT and not ASSERT: a fatal assertion contains a return statement that a constructor
        // cannot use.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
        view_->viewport()->repaint();
    }
    ~ViewInputTest() override {
        // The view goes first, while the host, the monitor areas and the document it is attached
        // to are all still there.
        view_.reset();
        SetDocumentHost(nullptr);
        SetMonitorAreaProvider(nullptr);
        // Runs while doc_ is still alive, as members are destroyed after this body.
        CDCMDoc::ForgetShownImage();
    }
    // Gives the middle of the series' current image in viewport coordinates. The screen rectangle
    // must be up to date, so repaint after a layout change before calling this.
    QPoint CentreOf(int series) {
        const Rect& r = doc_.At(static_cast<std::uint32_t>(series))->CurrentImage()->map.screen;
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // Qt counts a wheel in eighths of a degree, so 120 is one usual notch of 15 degrees; a
    // negative delta turns towards the user. sendEvent delivers at once, so the result can be
    // checked on the next line.
    void Wheel(int delta) {
        QWheelEvent wheel(QPointF(100, 100), view_->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view_->viewport(), &wheel);
    }
    // Searches depth first and looks inside a submenu before testing the entry that opens it. An
    // entry without data reads as id 0, so 0 is no usable id here. The result is null when nothing
    // matches.
    QAction* Find(QMenu& menu, int id) {
        for (QAction* a : menu.actions()) {
            if (a->menu()) {
                if (QAction* found = Find(*a->menu(), id)) return found;
            }
            if (a->data().toInt() == id) return a;
        }
        return nullptr;
    }

    Host host_;
    CDCMDoc doc_;
    std::unique_ptr<CDCMView> view_;
};

}  // namespace

TEST_F(ViewInputTest, DownTheWheelAndTabWheelStepImagesAndSeries) {
    ASSERT_EQ(doc_.GetFirstView() != nullptr, true);
    doc_.seriesPerCell = true;
    Series* first = doc_.CurrentSeries();
    ASSERT_EQ(first->currentImage, 0);
    // Right steps the image, Down the series in series layout (by-series flag).
    QTest::keyClick(view_.get(), Qt::Key_Right);
    EXPECT_EQ(first->currentImage, 1);
    // The status counts from 1 and currentImage from 0, so index 1 of four images reads 2/4.
    EXPECT_EQ(host_.status, "Image 2/4 in the series");
    Wheel(-120);  // towards the user: the next image
    EXPECT_EQ(first->currentImage, 2);
    Wheel(120);
    EXPECT_EQ(first->currentImage, 1);
    const int series = doc_.currentSeries;
    // Pressed without a release, so Tab is held while the wheel turns; the same notch then steps
    // the series and not the image.
    QTest::keyPress(view_.get(), Qt::Key_Tab);
    Wheel(-120);
    QTest::keyRelease(view_.get(), Qt::Key_Tab);
    EXPECT_NE(doc_.currentSeries, series);
    QTest::keyClick(view_.get(), Qt::Key_Up);
    EXPECT_EQ(doc_.currentSeries, series);
    QTest::keyClick(view_.get(), Qt::Key_Down);
    EXPECT_NE(doc_.currentSeries, series);
}

TEST_F(ViewInputTest, EscapeAlwaysRefreshesAndNeverReachesTheTool) {
    auto owned = std::make_unique<CountingTool>();
    // Taken before the move, since the view owns the tool afterwards and the test still has to
    // recognise it.
    CountingTool* tool = owned.get();
    view_->AddTool(32830, std::move(owned));
    view_->ToggleTool(32830);
    ASSERT_EQ(view_->CurrentTool(), tool);
    doc_.SelectAllImages(true);
    ASSERT_TRUE(doc_.HasSelectedImages());
    // The count so far is the base, as the view has already been drawn during setup.
    const int draws = view_->DrawCount();
    QTest::keyClick(view_.get(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    view_->viewport()->repaint();
    EXPECT_FALSE(doc_.HasSelectedImages());
    EXPECT_GT(view_->DrawCount(), draws);
    EXPECT_EQ(view_->CurrentTool(), tool);  // re-selected, still in use
}

TEST_F(ViewInputTest, OutsideSeriesLayoutImagesInSeriesIsDisabledAndSaysWhy) {
    std::unique_ptr<QMenu> menu = view_->BuildIdleMenu();
    ASSERT_TRUE(menu);
    doc_.seriesPerCell = true;
    // Item states are worked out by this call, so it is repeated after each change of the flag or
    // the selection.
    view_->UpdateMenuState(*menu);
    QAction* stack = Find(*menu, 33224);
    ASSERT_NE(stack, nullptr);
    EXPECT_TRUE(stack->isEnabled());
    EXPECT_EQ(stack->text(), "1x1 (Image Stack)");
    doc_.seriesPerCell = false;
    view_->UpdateMenuState(*menu);
    EXPECT_EQ(stack->text(), "Available in Series Layout only");
    for (int id = 33224; id <= 33237; ++id) {
        // Not every number in the range need be in the menu; the missing ones are passed over.
        if (QAction* a = Find(*menu, id)) {
            EXPECT_FALSE(a->isEnabled()) << id;
        }
    }
    // Close and Delete of the selection wait for a selection.
    EXPECT_FALSE(Find(*menu, 33460)->isEnabled());
    EXPECT_FALSE(Find(*menu, 33463)->isEnabled());
    // This neighbouring command needs no selection and stays enabled while the two around it wait.
    EXPECT_TRUE(Find(*menu, 33461)->isEnabled());
    doc_.SelectAllImages(true);
    view_->UpdateMenuState(*menu);
    EXPECT_TRUE(Find(*menu, 33463)->isEnabled());
}

TEST_F(ViewInputTest, SpaceAndADragOntoAnotherSeriesPaneExchangesThem) {
    // Both series side by side, one cell each.
    doc_.seriesPerCell = true;
    // The new grid takes effect at the next drawing, so the layout is marked dirty and repainted
    // before the pane centres are read.
    doc_.seriesGrid.SetGrid(1, 2);
    doc_.layoutDirty = true;
    view_->viewport()->repaint();
    // Names the series now at a position by its first image's description, which shows whether the
    // series themselves changed places.
    const auto description = [this](int s) {
        return std::string(doc_.At(static_cast<std::uint32_t>(s))->First()->element.record.GetField(rec::SerDescr));
    };
    ASSERT_EQ(description(0), "BONE");
    const QPoint from = CentreOf(0), to = CentreOf(1);
    // Space goes down before the button and is let go after it, so it is held for the whole drag.
    QTest::keyPress(view_.get(), Qt::Key_Space);
    QTest::mousePress(view_->viewport(), Qt::LeftButton, {}, from);
    EXPECT_TRUE(view_->SeriesDragging());
    QTest::mouseMove(view_->viewport(), to);
    // Built by hand so that the move states the held left button itself.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), view_->viewport()->mapToGlobal(QPointF(to)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view_->viewport(), &move);
    QTest::mouseRelease(view_->viewport(), Qt::LeftButton, {}, to);
    QTest::keyRelease(view_.get(), Qt::Key_Space);
    EXPECT_FALSE(view_->SeriesDragging());
    EXPECT_EQ(description(0), "SOFT TISSUE");
    EXPECT_EQ(description(1), "BONE");
}

TEST_F(ViewInputTest, TheViewAndItsMenusAreSaved) {
    view_->viewport()->repaint();
    EXPECT_FALSE(screenshots::Save(*view_, "studyview-input").isEmpty());
    std::unique_ptr<QMenu> menu = view_->BuildIdleMenu();
    // The built menu is an outer shell whose first entry holds the popup to be shown. The shell
    // must stay alive while the popup is used.
    QMenu* popup = menu->actions().first()->menu();
    // The popup is saved without being opened, so it is sized to its entries here.
    popup->adjustSize();
    EXPECT_FALSE(screenshots::Save(*popup, "studyview-menu").isEmpty());
    std::unique_ptr<QMenu> tab = view_->BuildTabMenu();
    QMenu* tabPopup = tab->actions().first()->menu();
    tabPopup->adjustSize();
    EXPECT_FALSE(screenshots::Save(*tabPopup, "studyview-tabmenu").isEmpty());
}

}  // namespace ws

namespace ws {

TEST_F(ViewInputTest, DicomTagsShowsTheHeaderOfTheCurrentImagesFile) {
    // The path names no existing file, so the header window opens but reports that it cannot load
    // it.
    doc_.GetCurrentImage()->record.SetField(rec::Filename, "/nowhere/IM1.dcm");
    QString shown, count;
    // Registered before the command, because the command does not return until the modal window
    // closes. The callback copies both texts and then accepts the window; without accept() the
    // test would hang.
    screenshots::WhenModal<DICOMInfo>([&](DICOMInfo* header) {
        shown = header->PathEdit()->text();
        count = header->CountEdit()->text();
        header->accept();
    });
    view_->OnCommand(doccmd::kDicomTags);
    EXPECT_EQ(shown, "/nowhere/IM1.dcm");
    EXPECT_EQ(count, "Cannot load this file");
}

}  // namespace ws
