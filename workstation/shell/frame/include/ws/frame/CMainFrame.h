#pragma once
// The workstation's main window: a QMainWindow around the MDI area in which
// every open study is a child window, over one monitor or stretched over
// several ("Single", "All", "Best" of "HangingProtocol.AllMonitorDisplay").
// Spanning monitors, it keeps one status pane group per monitor, has no
// maximise button, cannot be resized, and its own menus are greyed (they
// live in the control dialogs then).
//
// It decides nothing about documents or the database: dropped files, the
// commands of its menus and the function keys are signalled to the
// application, which installs itself once. GUI thread only; worker
// threads report store activity with PostStoreActivity (a queued call).

#include "ws/frame/CMultiStatusBar.h"
#include "ws/frame/MonitorLayout.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QStringList>

#include <memory>
#include <string>

class QMenu;

namespace ws {

class CMDITabs;
class MultiControlBar;
class XML;

inline constexpr char kMainFrameClassName[] = "CMainFrame";
// The frame is this much shorter than the maximised height when spanning.
inline constexpr int kSpanHeightReserve = 26;
inline constexpr char kNoRecentStudies[] = "No recent studies";

// Command ids of the frame's menus (the application's commands).
namespace cmd {
inline constexpr int kOpen = 32931;
inline constexpr int kBatchExport = 32932;
inline constexpr int kStudyList = 33107;
// Shows or hides the study browser; its check mark follows the window.
inline constexpr int kDisplayWorklist = 33108;
inline constexpr int kPrintSetup = 57606;
inline constexpr int kFirstRecentFile = 57616;
inline constexpr int kLastRecentFile = 57631;
inline constexpr int kOptions = 33269;
inline constexpr int kCheckForUpdates = 33470;
inline constexpr int kAbout = 57664;
}  // namespace cmd

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    explicit CMainFrame(QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Creation over the monitors as the setting says (0 Single, 1 All,
    // 2 Best); false (the program then does not start) when no monitor is
    // found. Sets MonitorCount(), the pane groups and the show command.
    // The control bars take the program's resources (FrameResources); false
    // when they cannot be made.
    bool OnCreate(int allMonitorDisplay);
    // 1 normal, 3 maximised: how the application first shows the frame.
    int StartupShowCommand() const { return showCommand_; }
    bool Spanning() const { return MonitorCount() > 1; }

    // The frame the progress reports and store activity go to; null until
    // the application makes its frame the main window.
    static CMainFrame* MainWindow();
    void MakeMainWindow();

    // "CMainFrame.left", ".right", ".top", ".bottom"; loading validates.
    static bool SerializePlacement(XML& settings, bool load);

    // Pane 102 the dictionary state, pane 103 the database's short kind
    // name, with "f" when the connection text names no "DSN".
    void SetStatusPanes(bool dictionaryEnabled, const std::string& kindShortName, const std::string& connection);
    CMultiStatusBar& StatusBar() { return *statusBar_; }
    QMdiArea& MdiArea() { return *mdiArea_; }
    // The tool bar, page row, patient button and tab strip (the single set
    // or one control dialog per monitor), built by OnCreate.
    MultiControlBar& ControlBars() { return *controlBars_; }
    // The single set's strip, laid out above the studies.
    void SetTabStrip(CMDITabs* strip);
    // The strip and the studies placed again in the client area.
    void RecalcLayout();
    QMenu* FileMenu() const { return fileMenu_; }
    // The placeholder of the recent-file entries.
    QAction* RecentFilePlaceholder() const { return recentPlaceholder_; }

    // Progress and a text on every pane group.
    void ReportProgress(int percent, const char* text);
    // The workstation's one progress report, installed by the application
    // as the ShowStatusProgress sink: nothing until a frame is the main
    // window; from another thread the report is queued to the GUI thread.
    static void ShowStatusProgress(int percent, const std::string& text);
    // 1 an outgoing store begins, 2 it ends, 3 and 4 the same incoming.
    void OnStoreActivity(int kind);
    // From any thread: OnStoreActivity on the GUI thread, later.
    static void PostStoreActivity(int kind);
    int OutgoingStores() const { return outgoing_; }
    int IncomingStores() const { return incoming_; }

signals:
    // Dropped files and folders, whole paths in drop order.
    void filesDropped(const QStringList& paths);
    // A command of the frame's menus.
    void command(int id);
    // F1 to F12 (1 to 12), never help: for the active view.
    void functionKey(int number);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenus();
    // Before the window goes: the rectangle to remember.
    void StorePlacement();

    QWidget* client_;
    QMdiArea* mdiArea_;
    CMultiStatusBar* statusBar_;
    std::unique_ptr<MultiControlBar> controlBars_;
    CMDITabs* tabStrip_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QAction* recentPlaceholder_ = nullptr;
    int showCommand_ = 1;
    int outgoing_ = 0, incoming_ = 0;
    bool placementStored_ = false;
};

}  // namespace ws
