#pragma once
// The main window: the vertical main toolbar, the thumbnail bar with the
// patient summary, the view in the middle and the status bar with its five
// panes (messages, scan status, progress, percentage, scanner connection).
// It asks before quitting (unless told to close without the question), runs
// the two timers (automatic logout, automatic deletion), opens the help and
// shows itself when a second start asks it to.
//
// Commands: one action per command of the program (Commands.h). Whoever
// carries a command out hands the frame a handler and a state rule; the
// frame refreshes the states as the framework's idle pass did.

#include <QMainWindow>
#include <QTimer>

#include <atomic>
#include <functional>
#include <map>
#include <optional>

class QLabel;
class QListWidget;
class QProgressBar;
class QToolBar;
class QToolButton;

namespace imageobject {
class CAImage;
}

namespace app {

class CThumbnailDlgBar;

// What the patient summary shows (texts already formatted); null: nothing.
struct PatientSummary {
    std::string displayName;  // "Last, First"
    std::string sex;          // "M", "F", "O" or other
    std::string birthDate;    // in the locale's order
    std::string age;
    std::string patientId;
};

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    // Timer periods: automatic logout every second; automatic deletion as configured.
    static constexpr int kAutoLogoutPeriodMs = 1000;

    explicit CMainFrame(QWidget* view);
    ~CMainFrame() override;

    // ---- status bar ----
    void ShowLoadingProgress(int current, int total);
    void SetMessageText(const QString& text);
    QString MessageText() const;
    QString ScanStatusText() const;
    QString PercentageText() const;
    QString ConnectionText() const;
    // percent < 0: clears the progress, the message, the scan status and the percentage.
    void ShowProgress(int percent, const QString& text);
    void SetProgress(int percent);
    int Progress() const;
    void SetScannerConnected(bool connected);
    void UpdatePatientInfo(const PatientSummary* patient);
    QListWidget* GetThumbnailList() const;
    // The image's 48 × 48 thumbnail joins the list (the first item is
    // selected); the item refers to the image, which stays the view's.
    void AddThumbnail(imageobject::CAImage* image);
    void RemoveThumbnail(const imageobject::CAImage* image);
    void UpdateThumbnail(const imageobject::CAImage* image);
    void ClearThumbnails();
    CThumbnailDlgBar* ThumbnailBar() const { return thumbnailBar_; }
    QToolBar* MainToolBar() const { return toolBar_; }

    // ---- commands ----
    QAction* Action(int commandId) const;
    void SetCommand(int commandId, std::function<void()> run, std::function<bool()> enabled = {},
                    std::function<bool()> checked = {});
    // Why the command is off while its rule disables it: shown in the status
    // bar when its menu item is pointed at, and as its tip.
    void SetDisabledReason(int commandId, std::function<std::string()> reason);
    bool HasHandler(int commandId) const;
    // The reason while the command is disabled; empty while it is enabled.
    std::string DisabledReason(int commandId) const;
    // Applies every state rule now (also done every 200 ms and before a menu opens).
    void UpdateCommandUI();
    // A drop-down button's menu (Layout, Shutter, Marker, Analyses,
    // Annotation): its items show their toolbar images.
    QMenu* DropDownMenu(int commandId) const;
    // The annotation-mode button shows whether the active cell is in
    // annotation mode (icon 262) or not (261); Edit Annotation is checked so.
    void SetEditAnnotationIcon(bool on);
    bool EditAnnotationIconOn() const { return editAnnotationOn_; }

    // ---- closing ----
    void SetQuitWithoutQuestion(bool on) { quitWithoutQuestion_ = on; }
    bool QuitWithoutQuestion() const { return quitWithoutQuestion_; }
    // Sets the flag and closes from the event loop (safe from any handler).
    void CloseWithoutQuestion();
    // Runs before the window closes (the view unloads its study).
    void SetBeforeClose(std::function<void()> handler) { beforeClose_ = std::move(handler); }
    // Asked first on every close (`ask`: the operator may be asked): nothing
    // lets the close go on as usual, true closes at once without the quit
    // question (it has been asked), false keeps the window (the guard may
    // close it later).
    void SetCloseGuard(std::function<std::optional<bool>(bool ask)> guard) { closeGuard_ = std::move(guard); }

    // ---- the two timers ----
    QTimer& AutoLogoutTimer() { return autoLogout_; }
    QTimer& AutoDeleteTimer() { return autoDelete_; }

    // "Show image with maximum view": hides or shows the bars and the menu.
    void ToggleMaximumView();
    bool InMaximumView() const { return maximumView_; }
    // A second start asked for this window.
    void Activate();
    // Opens the help file (string 5497, as HTML beside the program); false,
    // after saying why, when it is missing or nothing can show it.
    bool OpenHelp();

signals:
    // The first login (after the splash) and the Login command run through here.
    void loginRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void CreateStatusBar();
    void CreateThumbnailBar();

    struct Command {
        QAction* action = nullptr;
        std::function<void()> run;
        std::function<bool()> enabled;
        std::function<bool()> checked;
        std::function<std::string()> reason;
        QString tip;  // the status tip while enabled
    };
    std::map<int, Command> commands_;
    void ShowReason(Command& command);
    std::map<int, QMenu*> dropDowns_;
    bool editAnnotationOn_ = false;

    QToolBar* toolBar_ = nullptr;
    QToolBar* thumbnailDock_ = nullptr;
    CThumbnailDlgBar* thumbnailBar_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* scanStatus_ = nullptr;
    QWidget* progressPane_ = nullptr;
    QProgressBar* progress_ = nullptr;  // made on first use
    QLabel* percentage_ = nullptr;
    QLabel* connectionIcon_ = nullptr;
    QLabel* connection_ = nullptr;

    QTimer uiUpdate_;
    QTimer autoLogout_;
    QTimer autoDelete_;
    std::atomic<bool> quitWithoutQuestion_{false};
    bool maximumView_ = false;
    std::function<void()> beforeClose_;
    std::function<std::optional<bool>(bool ask)> closeGuard_;
};

}  // namespace app
