// The image tools through the real study view, offscreen, over DICOM files
// DCMTK's dump2dcm makes (a CT series with rescale -1024 and a CR): scripted
// mouse and key sequences through the view's own event handlers give what
// the tools give on their own; the missing-Hounsfield note; the tool
// commands' rules; the cine's thread ends with playback and with the
// document; screenshots of each tool's overlay and menu.
#include "ws/display/DCMView.h"

#include "dicom_files/DicomFixtures.h"
#include "platform/Prompt.h"
#include "screenshots/Screenshot.h"
#include "ws/doc/DCMDoc.h"
#include "ws/image/Image.h"
#include "ws/series/MonitorAreas.h"
#include "ws/series/Series.h"
#include "ws/tools/ToolCine.h"
#include "ws/tools/ToolLupa.h"
#include "ws/tools/ToolMenus.h"
#include "ws/tools/ToolROI.h"
#include "ws/tools/ToolWindowLevel.h"

#include <QAction>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace ws {
namespace {

constexpr int kSide = 32;

class Host : public IDocumentHost {
public:
    void UpdateControls(int, int, int, const DICOMRecord*, const std::string&) override {}
    void DocumentCountChanged(bool) override {}
    void SetStatusText(const std::string& text) override { status = text; }
    CDCMDoc* ActiveDocument() override { return nullptr; }
    void UpdateMainWindowTitle() override {}
    void BringToForeground() override {}
    void CloseDocument(CDCMDoc&) override {}
    std::string status;
};

std::string Pixels(int value) {
    std::string pixels;
    for (int i = 0; i < kSide * kSide; ++i) pixels += (i ? "\\" : "") + std::to_string(value);
    return pixels;
}

// A flat 32 x 32 CT slice of stored value `value` (rescale -1024 / 1 unless
// `rescale` is false).
std::string CtDump(int number, int value, bool rescale) {
    std::string dump = fixtures::CtSliceDump("1.2.826.0.1.3680043.9.71", "1.2.826.0.1.3680043.9.71.2", number);
    const auto replace = [&dump](const std::string& from, const std::string& to) {
        const std::size_t at = dump.find(from);
        if (at != std::string::npos) dump.replace(at, from.size(), to);
    };
    replace("(0028,0010) US 4\n(0028,0011) US 4\n",
            "(0028,0010) US " + std::to_string(kSide) + "\n(0028,0011) US " + std::to_string(kSide) + "\n");
    replace(dump.substr(dump.find("(7fe0,0010)")), "(7fe0,0010) US " + Pixels(value) + "\n");
    if (!rescale) replace("(0028,1052) DS [-1024]\n(0028,1053) DS [1]\n", "");
    return dump;
}

// A flat 32 x 32 CR of stored value `value`, no real units, no pixel spacing.
std::string CrDump(int value) {
    return "(0002,0001) OB 00\\01\n(0002,0002) UI =ComputedRadiographyImageStorage\n"
           "(0002,0003) UI [1.2.826.0.1.3680043.9.72.1]\n(0002,0010) UI =LittleEndianExplicit\n"
           "(0008,0016) UI =ComputedRadiographyImageStorage\n(0008,0018) UI [1.2.826.0.1.3680043.9.72.1]\n"
           "(0008,0020) DA [20240506]\n(0008,0060) CS [CR]\n(0010,0010) PN [Doe^Rex]\n(0010,0020) LO [P1]\n"
           "(0020,000d) UI [1.2.826.0.1.3680043.9.72]\n(0020,000e) UI [1.2.826.0.1.3680043.9.72.2]\n"
           "(0020,0011) IS [1]\n(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 32\n"
           "(0028,0011) US 32\n(0028,0100) US 16\n(0028,0101) US 12\n(0028,0102) US 11\n(0028,0103) US 0\n"
           "(7fe0,0010) US " + Pixels(value) + "\n";
}

enum class Files { Ct, CtWithoutRescale, Cr };

// A study view over files of one kind: five CT slices (stored 1124 =
// 100 HU) or one CR (stored 1124), one image shown, at a display range of
// 100..200 as the tools' own tests start from.
class ViewTools : public ::testing::Test {
protected:
    // Each call opens a fresh view over a fresh document.
    void Open(Files kind) {
        view_.reset();
        doc_ = std::make_unique<CDCMDoc>();
        screenshots::EnsureApplication();
        SetDocumentHost(&host_);
        platform::SetCurrentPrompt(&prompt_);
        SetMonitorAreaProvider([] { return std::vector<Rect>{{0, 0, 400, 400}}; });
        const int count = kind == Files::Cr ? 1 : 5;
        for (int n = 1; n <= count; ++n) {
            const std::filesystem::path path = std::filesystem::path(folder_.path().toStdString()) /
                                               ("IM" + std::to_string(n) + ".dcm");
            std::string error;
            ASSERT_TRUE(fixtures::WriteFromDump(path, kind == Files::Cr ? CrDump(1124)
                                                                        : CtDump(n, 1124, kind == Files::Ct),
                                                &error))
                << error;
            ASSERT_TRUE(doc_->LoadFile(path.c_str())) << path;
        }
        doc_->SetCurrentSeries(0);
        doc_->SetSeriesLayouts(kOneSeriesLayout);
        for (auto* s = doc_->First(); s; s = s->next)
            for (auto* i = s->element.First(); i; i = i->next) i->element.SetDisplayRange(100, 200);
        view_ = std::make_unique<CDCMView>();
        view_->resize(400, 400);
        view_->AttachDocument(doc_.get());
        view_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
        view_->viewport()->repaint();
        ASSERT_NE(doc_->GetCurrentImage(), nullptr);
    }
    ~ViewTools() override {
        view_.reset();
        doc_.reset();
        SetDocumentHost(nullptr);
        SetMonitorAreaProvider(nullptr);
        platform::SetCurrentPrompt(nullptr);
        CDCMDoc::ForgetShownImage();
    }

    Image& Current() { return *doc_->GetCurrentImage(); }
    QWidget* Port() { return view_->viewport(); }

    void Send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(at), Port()->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(Port(), &event);
    }
    // Press, moves in `steps` even steps (the first only records where the
    // pointer is, as the view's first move does), release.
    void Drag(QPoint from, QPoint to, int steps = 4, bool release = true) {
        Send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        Send(QEvent::MouseMove, from, Qt::NoButton, Qt::LeftButton);
        for (int i = 1; i <= steps; ++i)
            Send(QEvent::MouseMove, from + (to - from) * i / steps, Qt::NoButton, Qt::LeftButton);
        if (release) Send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }
    void Command(int id) { view_->OnCommand(id); }
    QAction* MenuItem(int id) {
        auto item = std::make_unique<QAction>();
        item->setData(id);
        view_->UpdateMenuItem(*item);
        items_.push_back(std::move(item));
        return items_.back().get();
    }
    // The current tool's menu as it would be shown.
    std::unique_ptr<QMenu> ToolMenu(QMenu*& popup) {
        ToolBase* tool = view_->CurrentTool();
        std::unique_ptr<QMenu> menu = LoadToolMenu(tool->menuId);
        popup = menu->actions().first()->menu();
        tool->PreparePopupMenu(*popup);
        popup->adjustSize();
        return menu;
    }
    QImage Grab() {
        view_->viewport()->repaint();
        return view_->viewport()->grab().toImage();
    }

    QTemporaryDir folder_;
    Host host_;
    platform::AnsweringPrompt prompt_;
    std::unique_ptr<CDCMDoc> doc_;
    std::unique_ptr<CDCMView> view_;
    std::vector<std::unique_ptr<QAction>> items_;
};

}  // namespace

TEST_F(ViewTools, ADragThroughTheViewGivesWhatTheToolGives) {
    const struct {
        const char* what;
        Files files;
        int tool;
        QPoint from, to;
        int low, high;               // the current image's range after the drag
        const char* statusStart;     // the status text begins with this
    } cases[] = {
        // 10 pixels right: both bounds move 7 apart.
        {"W/L right", Files::Ct, 32838, {100, 200}, {110, 200}, 93, 207, "Color range: [93 207], win=114 HU, lev=-875 HU"},
        // The dominant axis only: 10 down and 4 right lowers both.
        {"W/L down", Files::Ct, 32838, {100, 200}, {104, 210}, 93, 193, "Color range: [93 193], win=100 HU, lev=-882 HU"},
        // Without real units the same drag reads in stored values.
        {"W/L CR", Files::Cr, 32838, {100, 200}, {110, 200}, 93, 207, "Color range: [93 207], win=114, lev=150"},
        // An exact diagonal changes nothing and says nothing.
        {"W/L diagonal", Files::Ct, 32838, {100, 200}, {110, 210}, 100, 200, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Open(c.files);
        host_.status.clear();
        view_->ToggleTool(c.tool);
        ASSERT_EQ(view_->CurrentTool(), view_->Tool(c.tool));
        // One move: the tool re-anchors at every move it takes, so a drag
        // in short moves sums their truncated steps.
        Drag(c.from, c.to, 1);
        EXPECT_EQ(Current().displayLow, c.low);
        EXPECT_EQ(Current().displayHigh, c.high);
        EXPECT_EQ(host_.status.rfind(c.statusStart, 0), 0u) << host_.status;
        if (!*c.statusStart) {
            EXPECT_EQ(host_.status, "");
        }
    }
}

TEST_F(ViewTools, ARegionDrawnOnTheCtReadsItsHounsfieldUnitsAndTheCrItsPoints) {
    const struct {
        Files files;
        const char* average;
        const char* deviation;
    } cases[] = {{Files::Ct, "Avg: 100.00 HU", "Dev: 0.00 HU"}, {Files::Cr, "Avg: 1124.00 pt", "Dev: 0.00 pt"}};
    for (const auto& c : cases) {
        Open(c.files);
        view_->ToggleTool(32831);
        auto* roi = dynamic_cast<ToolROI*>(view_->CurrentTool());
        ASSERT_NE(roi, nullptr);
        const Rect& screen = Current().map.screen;
        const QPoint middle((screen.left + screen.right) / 2, (screen.top + screen.bottom) / 2);
        Drag(middle - QPoint(60, 60), middle + QPoint(60, 60));
        EXPECT_GT(roi->shapeState, 0);
        EXPECT_NE(host_.status.find(c.average), std::string::npos) << host_.status;
        QMenu* popup = nullptr;
        std::unique_ptr<QMenu> menu = ToolMenu(popup);
        EXPECT_EQ(FindCommand(*popup, 32973)->text(), c.average);
        EXPECT_EQ(FindCommand(*popup, 32974)->text(), c.deviation);
        // Without pixel spacing the CR offers no physical units.
        EXPECT_EQ(FindCommand(*popup, 32965)->isEnabled(), c.files == Files::Ct);
    }
}

TEST_F(ViewTools, ScrollingTheViewMovesTheRegionWithTheImage) {
    Open(Files::Ct);
    // Panes twice the view's size: the view scrolls.
    doc_->paneScale = 2.0;
    view_->UpdateScrollRange();
    view_->viewport()->repaint();
    ASSERT_GT(view_->horizontalScrollBar()->maximum(), 60);
    view_->ToggleTool(32831);
    auto* roi = dynamic_cast<ToolROI*>(view_->CurrentTool());
    Drag({100, 100}, {200, 180});
    ASSERT_GT(roi->shapeState, 0);
    const Rect before = roi->shapeRect, work = roi->workRect;
    const std::string stats = host_.status;
    view_->horizontalScrollBar()->setValue(60);
    EXPECT_EQ(roi->shapeRect.left, before.left - 60);
    EXPECT_EQ(roi->shapeRect.right, before.right - 60);
    EXPECT_EQ(roi->shapeRect.top, before.top);
    EXPECT_EQ(roi->workRect.left, work.left - 60);
    // The region covers the same pixels: the same statistics.
    EXPECT_EQ(roi->ComputeTexts().status, stats);
}

TEST_F(ViewTools, ZoomStepsAndTheToolsEndingCommandsGoThroughTheViewsCommands) {
    Open(Files::Ct);
    view_->ToggleTool(32830);
    ASSERT_NE(view_->CurrentTool(), nullptr);
    // The whole 32-pixel image fills the 400-pixel pane; "+ 50 %" shows
    // 21 of its columns, the nearest whole count to 32 / 1.5.
    const double whole = doc_->GetCurrentZoom();
    EXPECT_GT(whole, 10.0);
    Command(32952);  // "+ 50 %"
    EXPECT_NEAR(doc_->GetCurrentZoom() / whole, 1.5, 0.03);
    EXPECT_EQ(Current().map.image.Width(), 21);
    Command(32954);  // "Reset (full view)"
    EXPECT_DOUBLE_EQ(doc_->GetCurrentZoom(), whole);
    // A zoom drag down from the middle zooms in.
    Drag({200, 200}, {200, 300});
    EXPECT_GT(doc_->GetCurrentZoom(), whole * 1.2);
    EXPECT_EQ(host_.status.rfind("Image zoom:  ", 0), 0u) << host_.status;
    // "Exit" forgets the tool first, then the tool goes off.
    Command(32960);
    EXPECT_EQ(view_->CurrentTool(), nullptr);
    EXPECT_FALSE(view_->Tool(32830)->active);
    // A tool's command goes to its own tool, current or not.
    view_->ToggleTool(32838);
    Command(33332);  // "Lung": 750 / -600 as stored, -1350 .. 150 HU
    double intercept = 0, slope = 0;
    ASSERT_TRUE(Current().GetRescale(intercept, slope));
    EXPECT_EQ(Current().displayLow + intercept, -1350);
    EXPECT_EQ(Current().displayHigh + intercept, 150);
}

TEST_F(ViewTools, TheKeysReachTheCurrentToolBeforeTheViewButEscapeNever) {
    Open(Files::Ct);
    view_->ToggleTool(32838);
    QTest::keyClick(view_.get(), Qt::Key_1);  // "Bone" by its digit
    auto* windowLevel = dynamic_cast<ToolWindowLevel*>(view_->CurrentTool());
    ASSERT_NE(windowLevel, nullptr);
    EXPECT_EQ(windowLevel->mode, 33333);
    // Right is no key of the tool: the view steps the image.
    const int before = doc_->CurrentSeries()->currentImage;
    QTest::keyClick(view_.get(), Qt::Key_Right);
    EXPECT_EQ(doc_->CurrentSeries()->currentImage, before + 1);
    QTest::keyClick(view_.get(), Qt::Key_Escape);
    EXPECT_EQ(view_->CurrentTool(), windowLevel);  // re-selected, not ended
    // F1 runs the tool bar's first button: window/level off again.
    SetToolButtonSource([](int position) { return position == 0 ? 32838 : 0; });
    QTest::keyClick(view_.get(), Qt::Key_F1);
    SetToolButtonSource(nullptr);
    EXPECT_FALSE(windowLevel->active);
    EXPECT_EQ(view_->CurrentTool(), nullptr);
}

TEST_F(ViewTools, TheMiddleButtonSwitchesToWindowLevelAndBack) {
    Open(Files::Ct);
    view_->ToggleTool(32831);
    ToolBase* roi = view_->CurrentTool();
    Send(QEvent::MouseButtonPress, {200, 200}, Qt::MiddleButton, Qt::MiddleButton);
    EXPECT_EQ(view_->CurrentTool(), view_->Tool(32838));
    EXPECT_FALSE(roi->active);
    Send(QEvent::MouseButtonPress, {200, 200}, Qt::MiddleButton, Qt::MiddleButton);
    EXPECT_EQ(view_->CurrentTool(), roi);
    EXPECT_FALSE(view_->Tool(32838)->active);
}

TEST_F(ViewTools, WindowLevelOnACtWithoutRescaleShowsTheHounsfieldNoteOnce) {
    const struct {
        Files files;
        bool note;
    } cases[] = {{Files::CtWithoutRescale, true}, {Files::Ct, false}, {Files::Cr, false}};
    for (const auto& c : cases) {
        Open(c.files);
        const std::size_t asked = prompt_.Asked().size();
        view_->ToggleTool(32838);
        ASSERT_EQ(prompt_.Asked().size(), asked + (c.note ? 1 : 0)) << static_cast<int>(c.files);
        if (c.note) {
            EXPECT_EQ(prompt_.Asked().back().text, kHounsfieldNote);
        }
        view_->ToggleTool(32838);  // off: no note
        EXPECT_EQ(prompt_.Asked().size(), asked + (c.note ? 1 : 0));
    }
}

TEST_F(ViewTools, TheToolCommandsAreTickedByTheirToolAndCineNeedsTwoImages) {
    const struct {
        Files files;
        bool cine;
    } cases[] = {{Files::Ct, true}, {Files::Cr, false}};
    for (const auto& c : cases) {
        Open(c.files);
        EXPECT_EQ(MenuItem(32833)->isEnabled(), c.cine);
        for (int id : {32829, 32830, 32831, 32838}) {
            view_->ToggleTool(id);
            for (int other : {32829, 32830, 32831, 32833, 32838}) {
                QAction* item = MenuItem(other);
                EXPECT_TRUE(item->isCheckable());
                EXPECT_EQ(item->isChecked(), other == id) << id << " " << other;
            }
        }
    }
}

TEST_F(ViewTools, TheLensFollowsTheDragAndIsDrawnOverThePanes) {
    Open(Files::Ct);
    view_->ToggleTool(32829);
    auto* lens = dynamic_cast<ToolLupa*>(view_->CurrentTool());
    ASSERT_NE(lens, nullptr);
    Drag({150, 150}, {220, 200}, 4, false);
    EXPECT_GT(lens->shapeState, 0);
    const Rect& r = lens->shapeRect;
    EXPECT_TRUE(r.Contains({220, 200})) << r.left << "," << r.top << " " << r.right << "," << r.bottom;
    EXPECT_GE(r.Width(), ToolLupa::kMinLensSide);
    // The lens's yellow edge is on the picture where the view paints it.
    const QImage picture = Grab();
    int yellow = 0;
    for (int y = r.top - 3; y <= r.bottom + 3; ++y)
        for (int x = r.left - 3; x <= r.right + 3; ++x)
            if (picture.rect().contains(x, y) && picture.pixelColor(x, y) == QColor(255, 255, 0)) ++yellow;
    EXPECT_GT(yellow, 20);
    Send(QEvent::MouseButtonRelease, {220, 200}, Qt::LeftButton, Qt::NoButton);
}

TEST_F(ViewTools, CinePlaysThroughTheViewAndStopsWithManualAndWithTheDocument) {
    Open(Files::Ct);
    view_->ToggleTool(32833);
    auto* cine = dynamic_cast<ToolCine*>(view_->CurrentTool());
    ASSERT_NE(cine, nullptr);
    Command(33006);  // "Play Loop"
    ASSERT_TRUE(cine->ThreadRunning());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (cine->StepsShown() < 6 && std::chrono::steady_clock::now() < until) QTest::qWait(10);
    EXPECT_GE(cine->StepsShown(), 6);  // 5 images: the loop wrapped
    Command(33005);  // "Manual": returns once the thread has ended
    EXPECT_FALSE(cine->ThreadRunning());
    // Playing again, then the document goes from the view: the thread ends first.
    Command(33007);  // "Play Sweep"
    ASSERT_TRUE(cine->ThreadRunning());
    view_->AttachDocument(nullptr);
    EXPECT_FALSE(cine->ThreadRunning());
    EXPECT_FALSE(cine->active);
    QTest::qWait(50);  // no step is shown after that
    const int shown = cine->StepsShown();
    QTest::qWait(100);
    EXPECT_EQ(cine->StepsShown(), shown);
}

TEST_F(ViewTools, ClosingTheViewWhilePlayingEndsThePlayback) {
    Open(Files::Ct);
    view_->ToggleTool(32833);
    Command(33006);
    ASSERT_TRUE(dynamic_cast<ToolCine*>(view_->CurrentTool())->ThreadRunning());
    view_.reset();  // joins; nothing is left to step the study
    QTest::qWait(100);
    SUCCEED();
}

TEST_F(ViewTools, EachToolsOverlayAndMenuAreSaved) {
    const struct {
        int tool;
        const char* name;
        QPoint from, to;
    } cases[] = {
        {32838, "view-tool-wl", {100, 200}, {140, 200}},
        {32831, "view-tool-roi", {120, 120}, {280, 260}},
        {32829, "view-tool-lens", {150, 150}, {200, 200}},
        {32830, "view-tool-zoom", {200, 150}, {200, 220}},
        {32833, "view-tool-cine", {200, 100}, {200, 300}},
    };
    for (const auto& c : cases) {
        Open(Files::Ct);
        // Rings about the middle, so that the lens and the range show.
        for (auto* i = doc_->CurrentSeries()->First(); i; i = i->next) {
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x)
                    i->element.SetPixel(y, x, 1000 + ((x - 16) * (x - 16) + (y - 16) * (y - 16)) % 64 * 4);
            i->element.SetDisplayRange(1000, 1256);
        }
        doc_->CurrentSeries()->repaint = true;
        view_->ToggleTool(c.tool);
        Drag(c.from, c.to, 4, c.tool != 32829);
        Grab();
        EXPECT_FALSE(screenshots::Save(*view_->viewport(), c.name).isEmpty());
        QMenu* popup = nullptr;
        std::unique_ptr<QMenu> menu = ToolMenu(popup);
        EXPECT_FALSE(screenshots::Save(*popup, QString::fromUtf8(c.name) + "-menu").isEmpty());
        if (c.tool == 32829) Send(QEvent::MouseButtonRelease, c.to, Qt::LeftButton, Qt::NoButton);
    }
}

}  // namespace ws

// --- the frame's tool bar bound to the view ---

#include "ws/controlstest/ControlsTest.h"
#include "ws/display/ToolBarBinding.h"
#include "ws/toolbar/IEToolBar.h"

namespace ws {
namespace {

class ViewToolBar : public test::ControlsTest {
protected:
    void SetUp() override {
        test::ControlsTest::SetUp();
        SetDocumentHost(&host_);
        SetMonitorAreaProvider([] { return std::vector<Rect>{{0, 0, 400, 400}}; });
        Series& series = doc_.AddNew()->element;
        for (int k = 0; k < 3; ++k) {
            Image& image = series.AddNew()->element;
            image.Allocate(32, 32, 12);
            image.slope = 1.0;
            image.intercept = -1024.0;
            image.map.image = Rect{0, 0, 32, 32};
            image.SetDisplayRange(1000, 1200);
        }
        series.currentImage = 0;
        doc_.NumberSeries();
        doc_.currentSeries = 0;
        doc_.layoutDirty = true;
        doc_.SetSeriesLayouts(kOneSeriesLayout);
        view_ = std::make_unique<CDCMView>();
        view_->resize(400, 400);
        view_->AttachDocument(&doc_);
        view_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
        bar_ = std::make_unique<IEToolBar>();
        ASSERT_TRUE(bar_->CreateToolBar(&frame_, 32, 32, test::kToolBarResource, false, test::kToolBarKey,
                                        test::kToolBarValue, true));
    }
    void TearDown() override {
        bar_.reset();
        view_.reset();
        SetMonitorAreaProvider(nullptr);
        SetDocumentHost(nullptr);
        CDCMDoc::ForgetShownImage();
        test::ControlsTest::TearDown();
    }

    Host host_;
    CDCMDoc doc_;
    QWidget frame_;
    std::unique_ptr<CDCMView> view_;
    std::unique_ptr<IEToolBar> bar_;
};

}  // namespace

TEST_F(ViewToolBar, TheButtonsRunInTheActiveViewAndShowItsToolsStates) {
    CDCMView* active = view_.get();
    BindToolBar(*bar_, [&active] { return active; });
    QAction* windowLevel = bar_->CommandAction(32838);
    QAction* zoom = bar_->CommandAction(32830);
    ASSERT_NE(windowLevel, nullptr);
    ASSERT_NE(zoom, nullptr);
    EXPECT_FALSE(windowLevel->isChecked());
    emit bar_->commandTriggered(32838);
    EXPECT_EQ(view_->CurrentTool(), view_->Tool(32838));
    EXPECT_TRUE(windowLevel->isChecked());
    // A change made in the view itself shows on the bar too.
    view_->ToggleTool(32830);
    EXPECT_TRUE(zoom->isChecked());
    EXPECT_FALSE(windowLevel->isChecked());
    // F6 is the sixth button (the separator not counted): the magnifier.
    QTest::keyClick(view_.get(), Qt::Key_F6);
    EXPECT_EQ(view_->CurrentTool(), view_->Tool(32829));
    EXPECT_TRUE(bar_->CommandAction(32829)->isChecked());
    // Without an active view every button is greyed.
    active = nullptr;
    NotifyToolStateChanged();
    EXPECT_FALSE(windowLevel->isEnabled());
    EXPECT_FALSE(bar_->CommandAction(32833)->isEnabled());
    // "Flip" repeats the current image's last kind: top - bottom here.
    Image& image = *doc_.GetCurrentImage();
    image.SetPixel(0, 0, 77);
    image.lastTransform = 0;
    active = view_.get();
    emit bar_->commandTriggered(32785);
    EXPECT_EQ(doc_.GetCurrentImage()->GetPixel(31, 0), 77);
    EXPECT_EQ(doc_.GetCurrentImage()->lastTransform, 0);
    bar_.reset();  // the binding ends with the bar
    QTest::keyClick(view_.get(), Qt::Key_F1);
    EXPECT_EQ(view_->CurrentTool(), view_->Tool(32829));
}

}  // namespace ws
