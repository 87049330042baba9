/*
 * Builds and runs the station's main window: menus, status bar, control bars and a client area
 * with the tab strip over the studies. The constructor makes the widgets; OnCreate then fits the
 * frame to one or several monitors and fills the bars, so it has to run before panes hold text.
 * MakeMainWindow names the frame that the static ShowStatusProgress and PostStoreActivity report
 * to, and they do nothing without one. The placement travels through SavedRect, filled on load or
 * close and read by OnCreate.
 */
#include "ws/frame/CMainFrame.h"

#include "ws/foundation/XML.h"
#include "ws/frame/CMDITabs.h"
#include "ws/frame/FrameResources.h"
#include "ws/frame/MultiControlBar.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QUrl>

#include <cstdio>

namespace ws {
namespace {

// Becomes null by itself when the frame is destroyed, so the static functions find either a live
// frame or none.
QPointer<CMainFrame> g_mainWindow;
// The order must match the values array in SerializePlacement: left, right, top, bottom.
constexpr const char* kPlacementKeys[4] = {"CMainFrame.left", "CMainFrame.right", "CMainFrame.top",
                                           "CMainFrame.bottom"};

// The client area: the single set's tab strip over the studies.
class FrameClient : public QWidget {
public:
    explicit FrameClient(CMainFrame& frame) : QWidget(&frame), frame_(frame) {}

protected:
    // No QLayout manages the client area, so each change of size has to place the strip and the
    // studies again.
    void resizeEvent(QResizeEvent*) override { frame_.RecalcLayout(); }

private:
    CMainFrame& frame_;
};

struct MenuItem {
    const char* text;
    int id;
};

}  // namespace

// mdiArea_ takes client_ as its parent and so has to be initialised after it; the order in which
// the members are declared decides that, not the order of this list.
CMainFrame::CMainFrame(QWidget* parent)
    : QMainWindow(parent), client_(new FrameClient(*this)), mdiArea_(new QMdiArea(client_)),
      statusBar_(new CMultiStatusBar(this)), controlBars_(std::make_unique<MultiControlBar>()) {
    setObjectName(kMainFrameClassName);
    setCentralWidget(client_);
    setStatusBar(statusBar_);
    BuildMenus();
}

CMainFrame::~CMainFrame() {
    // Cleared only if this frame is the main one, so that destroying another frame leaves it in
    // place.
    if (g_mainWindow == this) g_mainWindow = nullptr;
    qApp->removeEventFilter(this);
    // The bars go while the frame is still whole, before the base classes destroy the child
    // widgets.
    controlBars_.reset();
}

void CMainFrame::SetTabStrip(CMDITabs* strip) {
    tabStrip_ = strip;
    // setParent hides a widget; the layout that follows shows the strip again if it is wanted.
    if (strip) strip->setParent(client_);
    RecalcLayout();
}

void CMainFrame::RecalcLayout() {
    QRect remaining = client_->rect();
    // LayoutInto cuts the strip's share out of `remaining`, and the studies get the rest. A hidden
    // strip takes nothing.
    if (tabStrip_) tabStrip_->LayoutInto(remaining);
    mdiArea_->setGeometry(remaining);
}

CMainFrame* CMainFrame::MainWindow() { return g_mainWindow.data(); }
void CMainFrame::MakeMainWindow() { g_mainWindow = this; }

void CMainFrame::BuildMenus() {
    // The frame's menu bar: the File and Help menus of the application's
    // commands; each item carries its command id.
    const MenuItem file[] = {{"Ope&n", cmd::kOpen},
                             {"Batch File Image &Export", cmd::kBatchExport},
                             {"Study list", cmd::kStudyList},
                             {"Display worklist", cmd::kDisplayWorklist},
                             {nullptr, 0},
                             {"P&rint Setup...", cmd::kPrintSetup},
                             {nullptr, 0},
                             {kNoRecentStudies, cmd::kFirstRecentFile},
                             {nullptr, 0},
                             {"Options ...", cmd::kOptions}};
    const MenuItem help[] = {{"Check for Updates", cmd::kCheckForUpdates}, {"&About...", cmd::kAbout}};
    const auto fill = [this](QMenu* menu, const MenuItem* items, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            // An entry without text stands for a separator.
            if (!items[i].text) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(QString::fromUtf8(items[i].text));
            // Copied because the lambda outlives the item arrays, which are local to BuildMenus.
            const int id = items[i].id;
            action->setData(id);
            if (id == cmd::kDisplayWorklist) action->setCheckable(true);
            if (id == cmd::kFirstRecentFile) {
                recentPlaceholder_ = action;
                action->setEnabled(false);
            }
            connect(action, &QAction::triggered, this, [this, id] { emit command(id); });
        }
    };
    fileMenu_ = menuBar()->addMenu(QStringLiteral("&File"));
    fill(fileMenu_, file, std::size(file));
    fill(menuBar()->addMenu(QStringLiteral("&Help")), help, std::size(help));
}

// Settles the monitor count first, since flags, geometry and status panes depend on it. Returns
// false without a monitor, or when the status bar or the control bars can't be created; the event
// filter is installed only after all of that has worked.
bool CMainFrame::OnCreate(int allMonitorDisplay) {
    const std::vector<QRect> monitors = MonitorRects();
    int count = static_cast<int>(monitors.size());
    if (count == 0) return false;
    // A valid saved rect gives 1, the normal window; anything else gives 3, maximised.
    const auto showNormalOrMaximised = [this] { showCommand_ = ValidateSavedRect() ? 1 : 3; };
    // Every value other than the two spanning modes means one monitor, however many are connected.
    if (allMonitorDisplay != kMonitorsAll && allMonitorDisplay != kMonitorsBest) {
        count = 1;
        showNormalOrMaximised();
    } else if (count == 1) {
        showNormalOrMaximised();
    } else {
        // The virtual screen's width at the height a maximised window has.
        const QScreen* primary = QGuiApplication::primaryScreen();
        QRect rect(0, 0, primary->virtualGeometry().width(), primary->availableGeometry().height());
        // The best span may cover fewer monitors, even just one. In that case the frame still
        // takes the rect but stays resizable and keeps its window flags.
        if (allMonitorDisplay == kMonitorsBest) count = GetSpannedMonitorRect(monitors, rect);
        if (count > 1) {
            Qt::WindowFlags flags = windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                    Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                    Qt::WindowCloseButtonHint;
            flags &= ~Qt::WindowMaximizeButtonHint;
            setWindowFlags(flags);
        }
        rect.setHeight(rect.height() - kSpanHeightReserve);
        setGeometry(rect);
        if (count > 1) setFixedSize(rect.size());
        // The spanning geometry has just been set, so an older placement must not compete with it.
        SavedRect().SetEmpty();
        showCommand_ = 1;
    }
    MonitorCount() = count;
    if (!statusBar_->Create(count)) return false;
    // The bars' resources: the program's host, or the frame's own when the
    // program installed none that holds them.
    ToolBarResource probe;
    if (!ControlHost().LoadToolBar(res::kToolBar, probe)) {
        // Static, because the installed host is used beyond this call and has to outlive it.
        static FrameResources resources;
        InstallControlHost(&resources);
    }
    if (!controlBars_->Create(this)) return false;
    setAcceptDrops(true);
    // Spanning, the menus live in the control dialogs.
    if (count > 1)
        for (QAction* menu : menuBar()->actions()) menu->setEnabled(false);
    qApp->installEventFilter(this);
    return true;
}

// Loading starts from an empty rect and ends with a check of what was read. Saving writes
// SavedRect as it stands, so StorePlacement has to have run before.
bool CMainFrame::SerializePlacement(XML& settings, bool load) {
    SavedFrameRect& r = SavedRect();
    int* values[4] = {&r.left, &r.right, &r.top, &r.bottom};
    if (load) r.SetEmpty();
    for (int i = 0; i < 4; ++i) settings.ExchangeInt(kPlacementKeys[i], *values[i], load);
    if (load) ValidateSavedRect();
    return true;
}

void CMainFrame::SetStatusPanes(bool dictionaryEnabled, const std::string& kindShortName,
                                const std::string& connection) {
    statusBar_->SetText(statusBar_->CommandToIndex(kPaneDictionary),
                        dictionaryEnabled ? kDictionaryEnabled : kDictionaryDisabled);
    // A connection text containing "DSN" shows the kind's name as it is; otherwise an "f" is
    // appended, so "ab" becomes "abf".
    const bool dataSource = connection.find("DSN") != std::string::npos;
    statusBar_->SetText(statusBar_->CommandToIndex(kPaneDatabaseKind), kindShortName + (dataSource ? "" : "f"));
}

void CMainFrame::ReportProgress(int percent, const char* text) {
    if (statusBar_->PaneCount() == 0) return;
    statusBar_->SetProgress(percent, text);
}

void CMainFrame::ShowStatusProgress(int percent, const std::string& text) {
    CMainFrame* frame = MainWindow();
    if (!frame) return;
    // In the frame's own thread the call is direct, so progress is painted even while the caller
    // keeps the event loop waiting.
    if (QThread::currentThread() == frame->thread()) {
        frame->ReportProgress(percent, text.empty() ? nullptr : text.c_str());
        return;
    }
    QPointer<CMainFrame> target(frame);
    QMetaObject::invokeMethod(
        frame, [target, percent, text] {
            if (target) target->ReportProgress(percent, text.empty() ? nullptr : text.c_str());
        },
        Qt::QueuedConnection);
}

// Kinds 1 and 2 start and end an outgoing store, 3 and 4 an incoming one. Nothing stops the
// counters at zero, so each start needs exactly one end. One outgoing and two incoming read "1/2",
// after the leading blanks.
void CMainFrame::OnStoreActivity(int kind) {
    switch (kind) {
        case 1: ++outgoing_; break;
        case 2: --outgoing_; break;
        case 3: ++incoming_; break;
        case 4: --incoming_; break;
        default: return;
    }
    char text[32];
    std::snprintf(text, sizeof text, "  %2d/%d", outgoing_, incoming_);
    statusBar_->SetText(statusBar_->CommandToIndex(kPaneStoreActivity), text);
}

void CMainFrame::PostStoreActivity(int kind) {
    CMainFrame* frame = MainWindow();
    if (!frame) return;
    QPointer<CMainFrame> target(frame);
    // Posted even from the frame's own thread, so the counters change there and never in the
    // middle of the caller's work.
    QMetaObject::invokeMethod(
        frame, [target, kind] {
            if (target) target->OnStoreActivity(kind);
        },
        Qt::QueuedConnection);
}

void CMainFrame::StorePlacement() {
    // Only the first call counts; a later close event can't overwrite the placement.
    if (placementStored_) return;
    placementStored_ = true;
    SavedFrameRect& r = SavedRect();
    // A maximised or spanning frame has no normal placement to keep, so the rect is left empty.
    if (isMaximized() || MonitorCount() > 1) {
        r.SetEmpty();
        return;
    }
    const QRect g = geometry();
    r.left = g.left();
    r.top = g.top();
    // Right and bottom lie one past the last pixel: left 100 and width 800 give 900, where
    // QRect::right() would give 899.
    r.right = g.left() + g.width();
    r.bottom = g.top() + g.height();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    StorePlacement();
    QMainWindow::closeEvent(event);
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    statusBar_->FitToWidth(width());
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
    QStringList paths;
    // Links to anything but local files are dropped, and a drop with no local file isn't accepted.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    if (paths.isEmpty()) return;
    event->acceptProposedAction();
    emit filesDropped(paths);
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // The filter sits on the application and sees every window's keys; dialogs and other top-level
    // windows keep theirs.
    if (!widget || widget->window() != this) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key < Qt::Key_F1 || key > Qt::Key_F12) return false;
    // Consumed whatever it would do: the view acts on it, help never opens.
    if (type == QEvent::KeyPress) emit functionKey(key - Qt::Key_F1 + 1);
    event->accept();
    return true;
}

}  // namespace ws
