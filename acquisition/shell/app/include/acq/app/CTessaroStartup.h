#pragma once
// Start-up and shutdown of the acquisition program, in the order the
// program has always kept: the single-instance guard, the language texts,
// the log banner, the program's folder, the settings, the acquisition
// database, the splash, the main window with its document and view, the
// automatic-deletion timer, the locale's date order, the version texts and
// the log line "Tessaro application started (App:%s,  Com:%s)". What the
// program writes lies in its data folder and the log folder, never beside
// the program (its folder holds the texts, the exam file and the help). The
// application's logger and the prompt form exist before anything may ask the
// operator; nothing is built by a static initialiser.
//
// Command line: "/nologo" starts without the splash, and so without the
// first login (the Login command still works).

#include "acq/app/CAutoDelete.h"
#include "acq/app/CLoginFlow.h"
#include "acq/app/CMainFrame.h"
#include "acq/app/CSingleInstance.h"
#include "acq/app/CSplash.h"
#include "acq/app/CTessaroDoc.h"
#include "acq/app/CTessaroView.h"

#include "acq/appcore/CCommandLineInfoEx.h"
#include "acq/appcore/CTessaroApp.h"
#include "platform/com/Unknown.h"
#include "acq/widgets/CGuiPrompt.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <filesystem>
#include <memory>

class QSocketNotifier;

namespace platform::registry {
class Registry;
}

namespace app {

inline constexpr char kApplicationStarted[] = "Tessaro application started (App:%s,  Com:%s)";
inline constexpr char kApplicationEnded[] = "Tessaro application ended\n\n";
inline constexpr int kBannerLength = 74;

struct StartupOptions {
    QString runtimeFolder;                        // empty: the user's runtime folder
    std::filesystem::path appFolder;              // empty: the program's folder
    int splashMs = CSplash::kDefaultDisplayMs;
    platform::IPrompt* prompt = nullptr;          // tests: answers instead of the GUI form
    platform::com::IUnknown* controller = nullptr;  // the desk and tests: a controller made elsewhere
};

class CTessaroStartup : public QObject {
    Q_OBJECT
public:
    explicit CTessaroStartup(const QStringList& arguments, StartupOptions options = {});
    ~CTessaroStartup() override;

    // False ends the program with ExitCode() before its event loop runs
    // (a second instance ends with 0, a failed start-up with 1).
    bool InitInstance();
    // After the event loop: closes the database, logs the end.
    int ExitInstance(int code);
    int ExitCode() const { return exitCode_; }

    appcore::CTessaroApp& App() { return app_; }
    CMainFrame* Frame() const { return frame_.get(); }
    CTessaroView* View() const { return view_; }
    CSplash* Splash() const { return splash_; }
    CLoginFlow* LoginFlow() const { return loginFlow_.get(); }
    CAutoDelete* AutoDelete() const { return autoDelete_.get(); }
    widgets::CGuiPrompt& Prompt() { return *prompt_; }
    const appcore::CCommandLineInfoEx& CommandLine() const { return commandLine_; }

    // The version the build gave the program.
    static std::string ApplicationVersion();
    // The loaded controller's version ("1.0.0" while it is not loaded).
    static std::string ControllerVersion(const std::filesystem::path& appFolder);
    // Where the database, the image storage, the spool and the backups go:
    // the "DataFolder" setting under SOFTWARE\Norvik\Tessaro, else the
    // account's default (platform/Folders.h).
    static std::filesystem::path DataFolder(const platform::registry::Registry& machine);

private:
    // The steps of InitInstance.
    bool ClaimInstance();
    void InstallServices();
    bool LoadSettingsAndDatabase();
    void ShowMainWindow();
    void LogVersions(const std::filesystem::path& appFolder);
    bool CheckDatabase(const std::filesystem::path& dataFolder);
    void CreateMainWindow();
    void PlaceMainWindow();
    void StartAutoDeleteTimer();
    void OnAutoDeleteTimer();
    void SetCommands();
    void WatchTerminationSignals();

    StartupOptions options_;
    appcore::CCommandLineInfoEx commandLine_;
    std::unique_ptr<CSingleInstance> instance_;
    std::unique_ptr<widgets::CGuiPrompt> prompt_;
    appcore::CTessaroApp app_;
    std::unique_ptr<CTessaroDoc> document_;
    std::unique_ptr<CMainFrame> frame_;
    CTessaroView* view_ = nullptr;
    std::unique_ptr<CLoginFlow> loginFlow_;
    std::unique_ptr<CAutoDelete> autoDelete_;
    QPointer<CSplash> splash_;
    QSocketNotifier* termination_ = nullptr;
    int exitCode_ = 0;
};

}  // namespace app
