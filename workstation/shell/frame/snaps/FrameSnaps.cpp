#include "FrameSnaps.h"

#include "ws/frame/CMainFrame.h"

#include <QLabel>
#include <QMdiSubWindow>

namespace ws::framesnap {
namespace {

constexpr char kTwoScreens[] =
    R"({"screens":[{"name":"left","x":0,"y":0,"width":1920,"height":1080,"logicalDpi":96},)"
    R"({"name":"right","x":1920,"y":0,"width":1920,"height":1080,"logicalDpi":96}]})";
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

}  // namespace

std::unique_ptr<CMainFrame> MakeShownFrame(int allMonitorDisplay) {
    auto frame = std::make_unique<CMainFrame>();
    frame->setWindowTitle(QStringLiteral("VUDAZ Ozorad"));
    SavedRect() = {40, 40, 1240, 840};
    if (!frame->OnCreate(allMonitorDisplay)) return frame;
    if (!frame->Spanning() && frame->StartupShowCommand() == 1) {
        const SavedFrameRect& r = SavedRect();
        frame->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    frame->SetStatusPanes(true, "ODBC", "");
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
    static const std::vector<FrameSnap> snaps = {
        {"mainframe", QSize(1200, 800), nullptr, [] { return Scene(kMonitorsSingle); }},
        {"mainframe-all", QSize(), kTwoScreens, [] { return Scene(kMonitorsAll); }},
        {"mainframe-best", QSize(), kThreeScreens, [] { return Scene(kMonitorsBest); }},
    };
    return snaps;
}

const FrameSnap* FindSnap(std::string_view name) {
    for (const FrameSnap& snap : FrameSnaps())
        if (name == snap.name) return &snap;
    return nullptr;
}

}  // namespace ws::framesnap
