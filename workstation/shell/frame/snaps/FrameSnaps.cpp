/*
 * Builds ready-filled main frames to be shown as named pictures. A table ties each name to a size,
 * an optional screen layout and a function that makes the scene, so nothing is built until that
 * function runs. A scene hands out its widget as a bare pointer, and its keep list holds the owner
 * that must outlive that pointer. OnCreate has to succeed before studies are added, because it
 * builds the control bars and sets the process-wide MonitorCount() that the child frames are
 * created with.
 */
#include "FrameSnaps.h"

#include "ws/frame/CMainFrame.h"
#include "ws/frame/CMDITabs.h"
#include "ws/frame/MultiControlBar.h"
#include "ws/display/DCMView.h"
#include "ws/doc/DCMDoc.h"

#include <cmath>

#include <QLabel>
#include <QMdiSubWindow>
#include <QPainter>

namespace ws::framesnap {
namespace {

constexpr char kTwoScreens[] =
    R"({"screens":[{"name":"left","x":0,"y":0,"width":1920,"height":1080,"logicalDpi":96},)"
    R"({"name":"right","x":1920,"y":0,"width":1920,"height":1080,"logicalDpi":96}]})";
// With "Best" the widest monitors are b and c, which adjoin, so the frame spans two monitors from
// x = 1280 to the right edge of c and leaves out a.
constexpr char kThreeScreens[] =
    R"({"screens":[{"name":"a","x":0,"y":0,"width":1280,"height":1024,"logicalDpi":96},)"
    R"({"name":"b","x":1280,"y":0,"width":1920,"height":1024,"logicalDpi":96},)"
    R"({"name":"c","x":3200,"y":0,"width":1920,"height":1024,"logicalDpi":96}]})";

SnapScene Scene(int allMonitorDisplay) {
    SnapScene scene;
    std::shared_ptr<CMainFrame> frame = MakeShownFrame(allMonitorDisplay);
    scene.widget = frame.get();
    scene.keep.push_back(frame);
    return scene;
}

constexpr const char* kStudies[] = {"Doe^Jane CT Chest", "Roe^Max MR Knee", "Rex CR Thorax"};

// Three studies in their tabs, the first in front, as the template opens them.
void OpenStudies(CMainFrame& frame) {
    int open = 0;
    for (const char* title : kStudies) {
        auto* view = new QLabel(QString::fromUtf8(title));
        view->setAlignment(Qt::AlignCenter);
        view->setWindowTitle(QString::fromUtf8(title));
        view->setStyleSheet(QStringLiteral("background: rgb(20, 25, 20); color: rgb(200, 200, 200);"));
        auto* child = new CChildFrame;
        child->Create(frame.MdiArea(), view, MonitorCount());
        // The count includes the study being opened: 1 shows the first maximised, 2 and 3 open
        // minimised without taking the activation, which keeps the first in front.
        child->ActivateFrame(++open);
        frame.ControlBars().OnDocumentCountChanged(true);
    }
    frame.ControlBars().UpdateTabs();
    // Series 1 of 3, then image 12 of 140. Both numbers are above 0, as a field with 0 or less is
    // hidden.
    frame.ControlBars().UpdateControls(1, 3, 2, nullptr, {});
    frame.ControlBars().UpdateControls(12, 140, 0, nullptr, {});
}

// The frame and its floating control dialogs as the screens show them,
// drawn into one picture (each dialog is a window of its own).
struct DialogsScene {
    std::unique_ptr<CMainFrame> frame;
    std::unique_ptr<QLabel> picture;
};

// A CT series of twelve slices of a round phantom, as a study document.
void FillCtStudy(CDCMDoc& doc) {
    Series& series = doc.AddNew()->element;
    constexpr int kSize = 256;
    for (int i = 0; i < 12; ++i) {
        Image& image = series.AddNew()->element;
        if (!image.Allocate(kSize, kSize, 12)) return;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const double r = std::hypot(x - 128.0, y - 128.0);
                const double spot = std::hypot(x - 90.0 - 4 * i, y - 110.0);
                int v = r < 110 ? 1040 : 24;
                // Later tests override earlier ones: the disc is 1040 on 24, its rim between
                // radius 100 and 110 becomes 1800, and the spot is written last at 1300. The
                // spot's centre moves 4 pixels right per slice, from x = 90 in the first to x =
                // 134 in the twelfth, and stays clear of the rim, so slices can be told apart.
                if (r < 110 && r > 100) v = 1800;
                if (spot < 14) v = 1300;
                image.SetPixel(y, x, v);
            }
        image.map.image = Rect{0, 0, kSize, kSize};
        // The disc (1040) and the spot (1300) fall inside this range and stay distinct, while the
        // background (24) and the rim (1800) lie outside it.
        image.SetDisplayRange(900, 1400);
        image.record.SetField(rec::PatName, "DOE^JANE");
        image.record.SetField(rec::PatID, "P1");
        image.record.SetField(rec::SerModality, "CT");
        image.record.SetField(rec::SerDescr, "CHEST 5MM");
    }
    series.currentImage = 0;
    series.repaint = true;
    doc.NumberSeries();
    doc.currentSeries = 0;
    doc.seriesPerCell = false;
    doc.layoutDirty = true;
}

// The order of the members matters: they are destroyed in reverse, so the frame and the view
// inside it go before the document the view was given as a bare pointer.
struct StudyTabScene {
    std::unique_ptr<CDCMDoc> doc;
    std::unique_ptr<CMainFrame> frame;
};

SnapScene CtStudyScene() {
    auto kept = std::make_shared<StudyTabScene>();
    kept->doc = std::make_unique<CDCMDoc>();
    kept->frame = std::make_unique<CMainFrame>();
    CMainFrame& frame = *kept->frame;
    frame.setWindowTitle(QStringLiteral("VUDAZ Ozorad"));
    SnapScene scene;
    scene.widget = &frame;
    scene.keep.push_back(kept);
    // The scene already has its widget and owner here, so a failed creation still returns a valid,
    // though empty, frame.
    if (!frame.OnCreate(kMonitorsSingle)) return scene;
    frame.setGeometry(40, 40, 1200, 800);
    frame.SetStatusPanes(true, "ODBC", "");
    frame.show();
    FillCtStudy(*kept->doc);
    auto* view = new CDCMView;
    auto* child = new CChildFrame;
    child->Create(frame.MdiArea(), view, MonitorCount());
    child->ActivateFrame(1);
    view->AttachDocument(kept->doc.get());
    // The strip takes its tab text from the view's title, so the title is set before UpdateTabs
    // rebuilds the tabs.
    view->UpdateTitle();
    frame.ControlBars().OnDocumentCountChanged(true);
    frame.ControlBars().UpdateTabs();
    frame.ControlBars().UpdateControls(1, 1, 2, nullptr, {});
    frame.ControlBars().UpdateControls(1, 12, 0, nullptr, {});
    return scene;
}

SnapScene TabsScene() {
    SnapScene scene;
    std::shared_ptr<CMainFrame> frame(MakeStudyFrame(kMonitorsSingle).release());
    scene.widget = frame.get();
    scene.keep.push_back(frame);
    return scene;
}

SnapScene ControlDialogsScene() {
    auto kept = std::make_shared<DialogsScene>();
    kept->frame = MakeStudyFrame(kMonitorsAll);
    CMainFrame& frame = *kept->frame;
    std::vector<QRect> areas;
    frame.ControlBars().GetViewAreas(areas);
    const QRect span = frame.geometry();
    QImage image(span.size(), QImage::Format_RGB32);
    image.fill(Qt::darkGray);
    QPainter painter(&image);
    painter.drawPixmap(frame.geometry().topLeft() - span.topLeft(), frame.grab());
    // Grabbing the frame does not include the dialogs, which are separate windows, so they are
    // drawn over it afterwards. Subtracting the span's corner turns screen positions into picture
    // positions: with the span starting at x = 0, a dialog at x = 1920 is drawn at 1920.
    for (const auto& dialog : frame.ControlBars().dialogs)
        painter.drawPixmap(dialog->geometry().topLeft() - span.topLeft(), dialog->grab());
    painter.end();
    kept->picture = std::make_unique<QLabel>();
    kept->picture->setPixmap(QPixmap::fromImage(image));
    kept->picture->resize(image.size());
    SnapScene scene;
    scene.widget = kept->picture.get();
    scene.keep.push_back(kept);
    return scene;
}

}  // namespace

std::unique_ptr<CMainFrame> MakeStudyFrame(int allMonitorDisplay) {
    auto frame = std::make_unique<CMainFrame>();
    frame->setWindowTitle(QStringLiteral("VUDAZ Ozorad"));
    // SavedRect() is shared by the whole process, so it is set before OnCreate to keep an earlier
    // frame's rectangle from influencing this one.
    SavedRect() = {40, 40, 1240, 840};
    if (!frame->OnCreate(allMonitorDisplay)) return frame;
    if (!frame->Spanning()) frame->setGeometry(40, 40, 1200, 800);
    frame->SetStatusPanes(true, "ODBC", "");
    frame->show();
    OpenStudies(*frame);
    return frame;
}

// Unlike MakeStudyFrame, this puts plain subwindows straight into the MDI area and tiles them,
// without child frames or calls to the control bars. If OnCreate fails, the frame comes back
// unfilled and not shown, never null.
std::unique_ptr<CMainFrame> MakeShownFrame(int allMonitorDisplay) {
    auto frame = std::make_unique<CMainFrame>();
    frame->setWindowTitle(QStringLiteral("VUDAZ Ozorad"));
    SavedRect() = {40, 40, 1240, 840};
    if (!frame->OnCreate(allMonitorDisplay)) return frame;
    if (!frame->Spanning() && frame->StartupShowCommand() == 1) {
        const SavedFrameRect& r = SavedRect();
        // The saved rectangle holds edges, not a size: 1240 - 40 and 840 - 40 give 1200 by 800.
        frame->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    frame->SetStatusPanes(true, "ODBC", "");
    // An incoming store begins and is never ended, so the status bar is pictured with one under
    // way.
    frame->OnStoreActivity(3);
    frame->ReportProgress(40, "Reading /srv/studies/CT/IM0002.dcm");
    for (const char* title : {"Doe^Jane CT Chest", "Roe^Max MR Knee", "Rex CR Thorax"}) {
        auto* label = new QLabel(QString::fromUtf8(title));
        label->setAlignment(Qt::AlignCenter);
        QMdiSubWindow* child = frame->MdiArea().addSubWindow(label);
        child->setWindowTitle(QString::fromUtf8(title));
        child->resize(360, 240);
    }
    frame->MdiArea().tileSubWindows();
    frame->show();
    return frame;
}

const std::vector<FrameSnap>& FrameSnaps() {
    // Built once on first use and never changed, so the pointers FindSnap returns into it stay
    // valid.
    static const std::vector<FrameSnap> snaps = {
        {"mainframe", QSize(1200, 800), nullptr, [] { return Scene(kMonitorsSingle); }},
        {"mainframe-all", QSize(), kTwoScreens, [] { return Scene(kMonitorsAll); }},
        {"mainframe-best", QSize(), kThreeScreens, [] { return Scene(kMonitorsBest); }},
        {"tabs-three", QSize(1200, 800), nullptr, [] { return TabsScene(); }},
        {"controldialogs-two", QSize(), kTwoScreens, [] { return ControlDialogsScene(); }},
        {"study-ct-tab", QSize(1200, 800), nullptr, [] { return CtStudyScene(); }},
    };
    return snaps;
}

// Compares the whole name, case included, and answers null when no entry matches.
const FrameSnap* FindSnap(std::string_view name) {
    for (const FrameSnap& snap : FrameSnaps())
        if (name == snap.name) return &snap;
    return nullptr;
}

}  // namespace ws::framesnap
