/*
 * Brings the program up and down in a fixed order: one-instance claim, log and prompt services,
 * settings, database, main window, versions. InitInstance drives the steps, and a false result
 * means the start ends with the code left in exitCode_. Each step relies on what the earlier ones
 * put in place: the prompt form must exist before a database error can be shown, and the settings
 * must be loaded before the view reads them. CreateMainWindow then ties the frame, view, login
 * flow and automatic deletion together with callbacks. ExitInstance stops the work in progress,
 * and the destructor withdraws the global pointers set on the way up.
 */
#include "acq/app/CTessaroStartup.h"

#include "acq/app/CAboutDlgKSVet.h"
#include "acq/app/Commands.h"

#include "acq/acqdata/CAcquisitionSchema.h"
#include "acq/strings/StringIds.h"
#include "ado/CADODatabase.h"
#include "ado/CADOEnvironment.h"
#include "acq/appcore/AppLog.h"
#include "acq/appcore/cComm.h"
#include "acq/appcore/GetResString.h"
#include "acq/dataaccess/CDataAccess.h"
#include "datasource/CDataSource.h"
#include "platform/Folders.h"
#include "platform/Registry.h"
#include "acq/records/CImageRecord.h"
#include "acq/imageobject/CAImage.h"
#include "acq/imageobject/ImageEnvironment.h"
#include "acq/records/DateStyle.h"
#include "acq/widgets/COpenDialogList.h"
#include "acq/widgets/MessageBox.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>

#include <dlfcn.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#ifndef TESSARO_VERSION
#define TESSARO_VERSION "1.0.0"
#endif

namespace app {

namespace fs = std::filesystem;
namespace reg = platform::registry;

namespace {

namespace ids = strings::id;
constexpr char kUnknownVersion[] = "1.0.0";

// SIGTERM and SIGINT end the program as a close without the question; the
// handler only writes to this socket pair, the event loop does the rest.
int g_signalSockets[2] = {-1, -1};

// Runs at an arbitrary point of the program, so it may only make async-signal-safe calls such as
// write(); logging or touching a widget here could deadlock. The byte's value carries no meaning,
// its arrival wakes the notifier set up in WatchTerminationSignals.
void OnTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalSockets[0], &byte, 1);
}

// The string with this id is the printf format, so it may take no argument other than one %s. A
// result of more than 1023 characters is cut off, not overrun.
std::string Formatted(int id, const std::string& value) {
    char text[1024];
    std::snprintf(text, sizeof text, appcore::GetResString(id), value.c_str());
    return text;
}

// Starts at index 1 because the first argument is the program's own name. {"tessaro", "-x"} gives
// {"-x"}, and an empty list gives an empty one.
std::vector<std::string> ToStrings(const QStringList& list) {
    std::vector<std::string> out;
    for (qsizetype i = 1; i < list.size(); ++i) out.push_back(list[i].toStdString());
    return out;
}

}  // namespace

CTessaroStartup::CTessaroStartup(const QStringList& arguments, StartupOptions options)
    : options_(std::move(options)) {
    commandLine_.Parse(ToStrings(arguments));
}

// The prompt, log sink and application pointers are globals that refer to members of this object,
// so they are cleared here, before the members themselves go. The prompt is shut down first, while
// it still exists.
CTessaroStartup::~CTessaroStartup() {
    if (prompt_) prompt_->Shutdown();
    platform::SetCurrentPrompt(nullptr);
    ado::SetLogSink(nullptr);
    appcore::SetTheApp(nullptr);
    if (splash_) delete splash_.data();
}

std::string CTessaroStartup::ApplicationVersion() { return TESSARO_VERSION; }

// Falls back to kUnknownVersion in three cases: the library is not loaded, it does not export
// KSControllerVersion, or that function returns null. RTLD_NOLOAD makes dlopen return a handle
// without ever loading the library itself.
std::string CTessaroStartup::ControllerVersion(const fs::path& appFolder) {
    // Only a controller this process has already loaded counts.
    void* module = dlopen((appFolder / "libKSController.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!module) return kUnknownVersion;
    using VersionFn = const char* (*)();
    auto version = reinterpret_cast<VersionFn>(dlsym(module, "KSControllerVersion"));
    // Copied into a string before dlclose, since the returned text lives in the library. The
    // dlclose only gives back the reference that the dlopen above added.
    std::string text = version && version() ? version() : kUnknownVersion;
    dlclose(module);
    return text;
}

bool CTessaroStartup::InitInstance() {
    // Comes before everything else, so that a second start neither writes to the log nor opens the
    // database.
    if (!ClaimInstance()) return false;
    const fs::path appFolder =
        options_.appFolder.empty() ? fs::path(QCoreApplication::applicationDirPath().toStdString()) : options_.appFolder;
    InstallServices();
    // 2.-4. Texts, banner, folder.
    appcore::LoadLanguageModule(appFolder);
    appcore::Log(std::string(kBannerLength, '-'), true);
    app_.SetAppFolder(appFolder);
    if (!LoadSettingsAndDatabase()) return false;
    ShowMainWindow();
    // 19. The locale's date order and separator for every date shown.
    records::SetDateStyle(records::DateStyleFromLocale());
    LogVersions(appFolder);
    return true;
}

// 1. One instance: a second start shows the first's window and ends.
bool CTessaroStartup::ClaimInstance() {
    instance_ = std::make_unique<CSingleInstance>(options_.runtimeFolder);
    // The claim object stays a member: CreateMainWindow connects its activationRequested signal to
    // the frame, which is how a later start brings this window forward. Being second is not an
    // error, hence exit code 0.
    if (instance_->Claim()) return true;
    instance_->ActivateFirst();
    exitCode_ = 0;
    return false;
}

// The application object, the data layer's log, the prompt form and the
// termination signals, before anything may log or ask.
void CTessaroStartup::InstallServices() {
    appcore::SetTheApp(&app_);
    // The data layer's lines (its database errors, the rows it changed) go
    // to the program's log, with its switch.
    ado::SetLogSink([](const std::string& text, bool forced) { appcore::Log(text, forced); },
                    [] { return appcore::AppLogger().Enabled(); });
    prompt_ = std::make_unique<widgets::CGuiPrompt>();
    // A prompt passed in the options takes the place of the program's own for messages. prompt_ is
    // made in either case, because later steps use it without a check, for CloseRequested and
    // SetParentWindow.
    platform::SetCurrentPrompt(options_.prompt ? options_.prompt : prompt_.get());
    WatchTerminationSignals();
}

// Settings, then the database they may need, all in the data folder:
// never beside the program, which an installation keeps read-only.
bool CTessaroStartup::LoadSettingsAndDatabase() {
    const reg::Registry machine = reg::Registry::Open(reg::Hive::LocalMachine);
    const fs::path dataFolder = DataFolder(machine);
    // With no data folder there is nowhere for the settings or the database, so the start ends
    // here with exit code 1. The error code form of the call lets the reason appear in the
    // message.
    if (std::error_code ec; !platform::MakePrivateFolder(dataFolder, ec)) {
        const std::string text = "The data folder " + dataFolder.string() + " cannot be made: " + ec.message() + ".";
        appcore::Log(text, true);
        widgets::MessageBox(text, platform::PromptButtons::Ok, platform::PromptIcon::Stop);
        exitCode_ = 1;
        return false;
    }
    app_.Config().Load(machine, dataFolder);
    // A close requested while a message was on screen also ends the start, even when the database
    // itself is fine.
    if (!CheckDatabase(dataFolder) || prompt_->CloseRequested()) {
        exitCode_ = 1;
        return false;
    }
    if (ado::CADODatabase* database = app_.OpenDatabase()) {
        // A facility that cannot be read is reported but does not stop the start, unlike a
        // database that cannot be opened in CheckDatabase.
        if (!app_.Config().LoadFacility(*database))
            widgets::MessageBox(database->GetLastErrorString(), platform::PromptButtons::Ok, platform::PromptIcon::Stop);
        database->Close();
    }
    return true;
}

// 8.-11. Version, splash, main window.
void CTessaroStartup::ShowMainWindow() {
    app_.Config().versions.application = ApplicationVersion();
    if (!commandLine_.GetOption("nologo")) {
        // The frame does not exist yet, so the splash gets a function that looks it up when
        // called. Until CreateMainWindow has run, that function returns null.
        splash_ = new CSplash(QString::fromStdString(ApplicationVersion()), options_.splashMs, 0,
                              [this]() -> QWidget* { return frame_.get(); });
        splash_->show();
    }
    CreateMainWindow();
    if (splash_) {
        // Queued, so that the login starts from the event loop after the splash's own handler has
        // returned. The frame passes the signal on to CLoginFlow::Login through the connection
        // made in CreateMainWindow.
        connect(splash_, &CSplash::loginRequested, frame_.get(), &CMainFrame::loginRequested, Qt::QueuedConnection);
        splash_->raise();
    }
    PlaceMainWindow();
    StartAutoDeleteTimer();
}

// 20.-21. Versions into the log.
void CTessaroStartup::LogVersions(const fs::path& appFolder) {
    // Asked for only now because ControllerVersion counts just a library that is already loaded,
    // and the view's InitialUpdate, which starts the scanning part, has run by this point.
    app_.Config().versions.controller = ControllerVersion(appFolder);
    char started[256];
    std::snprintf(started, sizeof started, kApplicationStarted, app_.Config().versions.application.c_str(),
                  app_.Config().versions.controller.c_str());
    appcore::Log(started, true);
}

fs::path CTessaroStartup::DataFolder(const reg::Registry& machine) {
    reg::Value value;
    // The recorded folder is used only if the value exists, is a string and is not empty; in all
    // other cases the platform's default folder for the program applies.
    if (machine.GetValue(appcore::kTessaroKey, platform::kDataFolderValue, value) == reg::kSuccess &&
        value.type == reg::ValueType::String && !value.AsString().empty())
        return value.AsString();
    return platform::DefaultDataFolder("Tessaro");
}

// Settles which database the program uses and proves that it opens. Only a source that is not
// recorded at all counts as a first start; any other load result goes through the missing-file
// check, so a recorded file that has vanished ends the start with a message. A source on a server
// has no local file and skips that check.
bool CTessaroStartup::CheckDatabase(const fs::path& dataFolder) {
    datasource::UsePrivateOdbcInst(dataFolder);
    reg::Registry machine = reg::Registry::Open(reg::Hive::LocalMachine);
    datasource::CDataSource source;
    const bool firstStart = source.Load(machine) == reg::kNotFound;
    std::error_code ec;
    if (!firstStart && !source.UsesServer() && !fs::is_regular_file(source.DatabaseFile(dataFolder), ec)) {
        // Never a new, empty database in place of one that went missing.
        const std::string text = Formatted(ids::kDatabaseMissing, source.DatabaseFile(dataFolder).string());
        appcore::Log(text, true);
        widgets::MessageBox(text, platform::PromptButtons::Ok, platform::PromptIcon::Stop);
        return false;
    }
    std::string error;
    if (!acqdata::CreateOnFirstStart(source, dataFolder, error)) {
        const std::string text = Formatted(ids::kCannotCreateDatabase, error);
        appcore::Log(text, true);
        widgets::MessageBox(text, platform::PromptButtons::Ok, platform::PromptIcon::Stop);
        return false;
    }
    if (firstStart) {
        // Recorded, so that the controller records usage in the same database.
        if (source.Save(machine, dataFolder) != reg::kSuccess)
            appcore::Log("Cannot record the data source \"Tessaro Database\" in " + machine.File().string(), true);
        appcore::Log("Created the acquisition database: " + source.Describe(dataFolder), true);
    }
    // The source and the connection string are set before the trial opening below, which goes
    // through app_ and so needs them.
    app_.SetDataSource(source, dataFolder);
    dataaccess::CDataAccess::SetDefaultConnectionString(source.ConnectionString(dataFolder));
    // Stored images become the program's image objects (in the storage folder).
    records::SetImageFactory([](const std::string& fileName) -> std::unique_ptr<records::CImageRecord> {
        return std::make_unique<imageobject::CAImage>(fileName);
    });
    // A trial opening only: it is closed at once, and LoadSettingsAndDatabase opens the database
    // again for the facility.
    ado::CADODatabase* database = app_.OpenDatabase();
    if (!database) return false;
    database->Close();
    return true;
}

// Order matters here: the view is made before the frame that receives it, and the frame before the
// login flow and the callbacks that use it. InitialUpdate comes late because it needs the finished
// frame and registers the view's own commands there.
void CTessaroStartup::CreateMainWindow() {
    document_ = std::make_unique<CTessaroDoc>();
    document_->OnNewDocument();
    view_ = new CTessaroView(app_);
    frame_ = std::make_unique<CMainFrame>(view_);
    // Closing the program ends the acquisition as a logout does.
    frame_->SetBeforeClose([this] { view_->CloseStudy(); });
    prompt_->SetParentWindow(frame_.get());
    prompt_->SetCloseHandler([this] { frame_->CloseWithoutQuestion(); });
    connect(instance_.get(), &CSingleInstance::activationRequested, frame_.get(), &CMainFrame::Activate);
    loginFlow_ = std::make_unique<CLoginFlow>(app_, *frame_);
    // A logout closes an open acquisition properly: the scan session ends, the images stay.
    loginFlow_->SetBeforeLogout([this] { view_->CloseStudy(); });
    loginFlow_->SetAfterLogin([this] { view_->ConnectReader(); });
    loginFlow_->SetScanRunning([this] { return view_->IsScanning(); });
    // A logout while a plate is being scanned waits for its image.
    loginFlow_->SetLogoutGuard([this] {
        // The guard hands over Logout itself as the action to carry out once the scan has ended,
        // so the logout is asked for again then.
        return view_->LeaveAfterScan(CTessaroView::Leaving::Logout, true, [this] { loginFlow_->Logout(); });
    });
    connect(frame_.get(), &CMainFrame::loginRequested, loginFlow_.get(), &CLoginFlow::Login);
    autoDelete_ = std::make_unique<CAutoDelete>(app_);
    connect(&frame_->AutoDeleteTimer(), &QTimer::timeout, this, &CTessaroStartup::OnAutoDeleteTimer);
    app_.SetAutoDeleteTimerControl([this] {
        // Queued, because a QTimer may only be stopped and started in its own thread, and the
        // caller may be inside the timer's own handler. Stopping first means the timer stays off
        // if the changed settings no longer allow automatic deletion.
        QMetaObject::invokeMethod(this, [this] {
            frame_->AutoDeleteTimer().stop();
            StartAutoDeleteTimer();
        }, Qt::QueuedConnection);
    });
    SetCommands();
    PublishImageEnvironment(app_.Config());
    view_->InitialUpdate(*frame_, options_.controller);
    view_->SetAutoDeleteRunning([this] { return autoDelete_->Running(); });
    connect(autoDelete_.get(), &CAutoDelete::studyDeleted, view_,
            [this](const QString& patientId, const QString& studyUid, bool) {
                view_->ForgetStudy(patientId.toStdString(), studyUid.toStdString());
            });
}

// Fills the frame's command table for the commands that belong to the program and not to the view.
// The last function given to SetCommand decides whether the command is enabled, and
// SetDisabledReason supplies the text for when it is not. Login is off both with a user logged in
// and during a login, so its reason tells the two apart.
void CTessaroStartup::SetCommands() {
    frame_->SetCommand(cmd::kAbout, [this] {
        CAboutDlgKSVet about(app_.Config().versions, frame_.get());
        widgets::OpenDialogs().Add(&about);
        about.exec();
    });
    frame_->SetCommand(cmd::kLogin, [this] { loginFlow_->Login(); },
                       [this] { return !app_.IsLoggedIn() && !loginFlow_->InLogin(); });
    frame_->SetCommand(cmd::kLogout, [this] { loginFlow_->Logout(); }, [this] { return app_.IsLoggedIn(); });
    frame_->SetDisabledReason(cmd::kLogin, [this] {
        return std::string(app_.IsLoggedIn() ? "A user is logged in: log out first." : "The login is under way.");
    });
    frame_->SetDisabledReason(cmd::kLogout, [] { return std::string("Nobody is logged in."); });
}

void CTessaroStartup::OnAutoDeleteTimer() {
    // A tick during a deletion run or a scan is dropped, not remembered; the next tick checks
    // again.
    if (!view_ || autoDelete_->Running() || view_->IsScanning()) return;
    switch (autoDelete_->CheckTimer()) {
    case CAutoDelete::Check::StopTimer: frame_->AutoDeleteTimer().stop(); break;
    case CAutoDelete::Check::Start:
        // As for the automatic logout: the open dialogs close before the run.
        widgets::OpenDialogs().CloseAll();
        autoDelete_->StartWhenNothingModal();
        break;
    case CAutoDelete::Check::Nothing: break;
    }
}

void CTessaroStartup::PlaceMainWindow() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Fills the screen apart from panels and docks; the fixed size serves only when no primary
    // screen is reported.
    frame_->setGeometry(screen ? screen->availableGeometry() : QRect(0, 0, 1280, 994));
    frame_->show();
}

void CTessaroStartup::StartAutoDeleteTimer() {
    const appcore::CSystemConfiguration& config = app_.Config();
    if (config.autoDelete && config.autoDeleteWaterMark > 0 && appcore::cComm::FolderExists("")) {
        frame_->AutoDeleteTimer().start(config.autoDeletePeriod);
    }
}

void CTessaroStartup::WatchTerminationSignals() {
    // The socket pair belongs to the process, so a second object reuses it. If it cannot be made,
    // the function returns before any handler is installed, and the signals keep their default
    // effect of ending the process.
    if (g_signalSockets[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalSockets) != 0) return;
    termination_ = new QSocketNotifier(g_signalSockets[1], QSocketNotifier::Read, this);
    connect(termination_, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(g_signalSockets[1], &byte, 1);
        // A signal that arrives before CreateMainWindow has no frame to close, so the event loop
        // is told to quit instead.
        if (frame_) frame_->CloseWithoutQuestion();
        else QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls that the signal interrupted continue, so that other code does
    // not see them fail with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// Automatic deletion is stopped before the database is released, since its run works on that
// database. The exit code is passed through unchanged.
int CTessaroStartup::ExitInstance(int code) {
    if (prompt_) prompt_->Shutdown();
    if (autoDelete_) autoDelete_->Stop();
    app_.ReleaseDatabase();
    appcore::Log(kApplicationEnded, true);
    return code;
}

}  // namespace app
