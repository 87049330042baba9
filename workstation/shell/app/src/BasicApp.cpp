/*
 * Carries the program from start-up to exit. The constructor hands its logs, dictionary and hosts
 * to process-wide setters, and the destructor withdraws them again. Initialize finds the program's
 * path first, because the drive it lies on decides which root folder SetUpFolders tries; the
 * dictionary and the settings follow once the folders stand. Machine-wide values and the user's
 * profile come from the registry, while the string servers and the listeners work on one shared
 * database. Exit does its work once, whether the owner or the destructor calls it.
 */
#include "ws/app/BasicApp.h"

#include "AppImageHost.h"

#include "ws/app/AppHelpers.h"
#include "ws/dicomnet/Socket.h"
#include "ws/display/VolumeSurface.h"
#ifdef WS_HAVE_VOLUME_WIDGET
#include "ws/display/VolumeWidget.h"
#endif
#include "ws/foundation/FileHelpers.h"
#include "ws/infotext/ImageInfoText.h"
#include "platform/Prompt.h"
#include "platform/Registry.h"
#include "ws/records/DICOMRecord.h"
#include "ws/app/AppTexts.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <iostream>
#include <thread>

namespace ws {
namespace {

namespace reg = platform::registry;

// The query names fit the 19 characters the database keeps; a longer
// translation is cut at a character boundary.
std::string FitQueryName(const char* text) {
    std::string name = text ? text : "";
    constexpr std::size_t kMax = 19;
    if (name.size() <= kMax) return name;
    // In UTF-8 a byte of the form 10xxxxxx continues a character, so the cut steps back until
    // name[cut] starts one. If bytes 18 and 19 hold one two-byte character, name[19] is a
    // continuation, the cut moves to 18 and the name ends before that character.
    std::size_t cut = kMax;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut);
}

std::string HomeFolder() {
    // HOME counts only when it is an absolute path; otherwise the password entry of the real user
    // is asked. An empty result means neither gave an absolute path, so a caller has to test for
    // it before appending anything.
    if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir == '/') return pw->pw_dir;
    return {};
}

// Makes one folder level with the given bits (not widened by the umask's
// absence, narrowed by nothing), or accepts an existing folder that is no link.
bool MakeFolder(const std::string& path, bool shared) {
    struct stat st {};
    // lstat does not follow links: a symbolic link at this path reports itself as a link, not a
    // folder, and is refused even when it points to one.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return false;
    } else if (::mkdir(path.c_str(), shared ? 02770 : 0700) != 0) {
        return false;
    }
    // An existing folder comes through here as well as a new one, since mkdir's bits are cut by
    // the umask and an old folder may have others. Making files in a folder takes both write and
    // search permission, hence the two tests.
    return SetPrivateAccess(path.c_str(), shared) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

// Makes the folder and, as a data folder of "Where files go" needs it, its
// missing parents (those the program's own, 0700).
bool MakeFolderPath(const std::string& path, bool shared) {
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty() && !std::filesystem::exists(parent, ec)) {
        // The recursion ends at the first ancestor that exists. For /a/b/c with only /a present,
        // the inner call makes /a/b and the outer one then makes c; only the last level gets the
        // caller's shared value.
        if (!MakeFolderPath(parent.string(), false)) return false;
    }
    return MakeFolder(path, shared);
}

// The size test keeps "/" itself, while "/data//" becomes "/data". TryRoot appends "/temp" and
// "/data" to the result.
std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// A registry value that may name the root: a string that fits.
bool ReadRootValue(const reg::Registry& hive, std::string& value) {
    reg::Value stored;
    if (hive.GetValue(kKestrumKey, kRootFolderValue, stored) != reg::kSuccess) return false;
    // value is written only when every test has passed, so after a refusal the caller's string is
    // unchanged and ExchangeRootFolder can go on to the next hive.
    if (stored.type != reg::ValueType::String || stored.data.size() > kMaxRootFolderLength) return false;
    value = stored.AsString();
    return true;
}

}  // namespace

std::atomic<bool>& ServerShutdownFlag() {
    // A function's static is made at the first call, once even when threads race for it, so the
    // flag is ready for whichever caller comes first.
    static std::atomic<bool> flag{false};
    return flag;
}

std::string UserDataFolder() {
    // A relative XDG_DATA_HOME is passed over in favour of the home folder. Without a home the
    // result is empty rather than a path starting at /.local.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        return std::string(xdg) + "/norvik/Kestrum";
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/.local/share/norvik/Kestrum";
}

// The effective user decides here, whereas HomeFolder looks up the real one.
std::string DefaultDataFolder() { return ::geteuid() == 0 ? "/var/lib/norvik/Kestrum" : UserDataFolder(); }

namespace {

// The series read the program's overlay templates and database and test
// its memory load; idle series are unloaded by the documents (none yet).
class AppSeriesHost : public ISeriesHost {
public:
    explicit AppSeriesHost(BasicApp& app) : app_(app) {}
    bool MemoryAvailable() override { return CheckSystemMemory(false); }
    XML* OverlayTemplates() override { return &app_.Settings().overlayTemplates; }
    DICOMDatabase* Database() override { return &app_.Database(); }

private:
    BasicApp& app_;
};

// The studies read the memory load, "Study.PreloadStudy" and the
// hanging-protocol list of the settings, and write the settings when a
// protocol is stored.
class AppStudyHost : public IStudyHost {
public:
    explicit AppStudyHost(BasicApp& app) : app_(app) {}
    int MemoryLoad() override {
        std::ifstream file("/proc/meminfo");
        std::stringstream text;
        text << file.rdbuf();
        // The file stream is tested, not the text: a file that could not be opened leaves the
        // stream failed, and the load is then given as 0.
        return file ? MemoryLoadFromMeminfo(text.str()) : 0;
    }
    bool PreloadStudy() override { return app_.Settings().values.preloadStudy; }
    HangingProtocols* Protocols() override { return &app_.Protocols(); }
    bool SaveSettings() override { return app_.Settings().Serialize(false); }

private:
    BasicApp& app_;
};

}  // namespace

// A system object passed in stays the caller's and has to outlive this one, because Exit, run by
// the destructor, may still use it. Without one the application makes and owns its own. Members
// are initialised in the order of their declaration, so ownSystem_ has to be declared ahead of
// system_.
BasicApp::BasicApp(ISystemStandIns* system)
    : ownSystem_(system ? nullptr : std::make_unique<SystemStandIns>()),
      system_(system ? system : ownSystem_.get()),
      dictionary_(true, nullptr) {
    if (std::string host = MachineSetting(kUpdateServerValue, ""); !host.empty()) UpdateServerList.push_back(host);
    // From here on process-wide pointers lead to members of this object, which must therefore
    // neither move nor go away before the destructor has withdrawn them.
    SetClientLog(&clientLog_);
    SetServerLog(&serverLog_);
    SetDictionary(&dictionary_);
    toolkitLog_.SetDictionary(&dictionary_);
    seriesHost_ = std::make_unique<AppSeriesHost>(*this);
    SetSeriesHost(seriesHost_.get());
    studyHost_ = std::make_unique<AppStudyHost>(*this);
    SetStudyHost(studyHost_.get());
#ifdef WS_HAVE_VOLUME_WIDGET
    InstallVolumeWidgetSurface();
#endif
    settings_.Bind(kStudyLayoutTree, SettingsPart::InChild("HProtocols", hangingProtocols_));
    imageHost_ = MakeAppImageHost(tempFolder_);
    SetImageHost(imageHost_.get());
    ServerServices services;
    // The string servers and the listeners get the same database_, whose list of archives
    // StopServers later walks for entries still marked as listening.
    services.database = &database_;
    stringServers_ = std::make_unique<StringServers>(services);
    listeners_ = std::make_unique<AEListeners>(database_);
}

BasicApp::~BasicApp() {
    // Exit comes first, while the logs, hosts and dictionary are still registered, so that the
    // servers being stopped do not lose them halfway.
    Exit();
    // Each pointer is cleared only while it still leads to this object's own member; one that was
    // set by somebody else in the meantime stays in place.
    if (&SeriesHost() == seriesHost_.get()) SetSeriesHost(nullptr);
    if (&StudyHost() == studyHost_.get()) SetStudyHost(nullptr);
    SetVolumeSurfaceFactory({});
    if (&ImageHost() == imageHost_.get()) SetImageHost(nullptr);
    if (GetDictionary() == &dictionary_) SetDictionary(nullptr);
    if (ClientLog() == &clientLog_) SetClientLog(nullptr);
    if (ServerLog() == &serverLog_) SetServerLog(nullptr);
}

void BasicApp::Log(const std::string& line) const {
    if (log_) log_(line);
    else std::cerr << line << '\n';
}

std::string BasicApp::MachineSetting(const char* name, const std::string& defaultValue) const {
    reg::Value value;
    const reg::Registry machine = reg::Registry::Open(reg::Hive::LocalMachine);
    // A value of another type counts as missing and gives the default. A stored empty string is
    // returned as it is.
    if (machine.GetValue(kKestrumKey, name, value) != reg::kSuccess || value.type != reg::ValueType::String)
        return defaultValue;
    return value.AsString();
}

bool BasicApp::ExportFile(DICOMRecord&, int) { return false; }

void BasicApp::LoadProfile(int) {}

// --- start-up ---

bool BasicApp::Initialize(const std::vector<std::string>& arguments) {
    // The strings made by FitQueryName live until the end of this statement, so the two pointers
    // are good only during the call.
    SetQueryPresetNames(FitQueryName(GetResourceText(ids::kSearchQueryName)).c_str(),
                        FitQueryName(GetResourceText(ids::kLastTwoDaysQueryName)).c_str());
    SetInfoTextLabels(&GetResourceText);

    programPath_.clear();
    if (!arguments.empty() && !arguments[0].empty()) {
        // The overloads taking an error code do not throw for a file-system error; they give an
        // empty path. programPath_ then stays empty and DetectProgramDrive takes the drive as
        // fixed.
        std::error_code ec;
        // A bare name was found on the search path: the running image says where.
        programPath_ = arguments[0].find('/') == std::string::npos
                           ? std::filesystem::read_symlink("/proc/self/exe", ec).string()
                           : std::filesystem::absolute(arguments[0], ec).lexically_normal().string();
    }
    // Has to precede SetUpFolders, where the drive type decides whether the root lies beside the
    // program and whether the registry is used at all.
    DetectProgramDrive();

    registryKey_ = kRegistryKeyName;
    LoadProfile(4);

    // Without folders the start ends here. A dictionary that cannot be read is only logged further
    // down, and the start goes on.
    if (!SetUpFolders(false) || !OnStartUp1()) return false;

    dictionaryPath_ = MachineSetting(kDictionaryFileValue, ProgramFolder() + "/" + kDictionaryFileName);
    if (!dictionary_.Load(dictionaryPath_.c_str()))
        Log("The DICOM dictionary " + dictionaryPath_ + " could not be read: element names and types are unknown.");

    // The settings learn their folder and whether the installation is shared before
    // LoadBaseSettings reads them.
    settings_.SetDataFolder(dataFolder_);
    settings_.SetSharedInstallation(shared_);
    LoadBaseSettings(true);
    return true;
}

void BasicApp::DetectProgramDrive() {
    driveType_ = programPath_.empty() ? kDriveFixed : system_->DriveType(ProgramFolder());
}

std::string BasicApp::ProgramFolder() const {
    const std::filesystem::path folder = std::filesystem::path(programPath_).parent_path();
    // A path without a folder part gives ".", so that a caller appending "/" and a name does not
    // end up at the root of the file system.
    return folder.empty() ? std::string(".") : folder.string();
}

bool BasicApp::LoadBaseSettings(bool load) { return !load || settings_.LoadBase(); }

// Reads or stores the path of the root folder. When reading, the machine's value goes before the
// user's. When storing, both hives are tried and one success is enough, since an ordinary user may
// not be allowed to write the machine's.
bool BasicApp::ExchangeRootFolder(std::string& value, bool load) {
    // On removable media the registry is left alone and the call succeeds with value unchanged.
    // SetUpFolders then finds its root still empty and takes the folder beside the program.
    if (driveType_ == kDriveRemovable) return true;
    reg::Registry machine = reg::Registry::Open(reg::Hive::LocalMachine);
    reg::Registry user = reg::Registry::Open(reg::Hive::CurrentUser);
    if (load) return ReadRootValue(machine, value) || ReadRootValue(user, value);
    if (value.size() > kMaxRootFolderLength) return false;
    // Both writes are made before their results are joined; with || directly between the calls, a
    // successful user write would skip the machine's.
    const bool userWritten = !user.File().empty() && user.SetString(kKestrumKey, kRootFolderValue, value) == reg::kSuccess;
    const bool machineWritten = machine.SetString(kKestrumKey, kRootFolderValue, value) == reg::kSuccess;
    return userWritten || machineWritten;
}

// The root and its temp and data folders, each made or checked private.
bool BasicApp::TryRoot(const std::string& candidate) {
    const std::string root = WithoutTrailingSlashes(candidate);
    // A relative root would change its meaning with the current folder, so only absolute ones are
    // taken.
    if (root.empty() || root[0] != '/') return false;
    shared_ = IsSharedFolder(root.c_str());
    if (!MakeFolderPath(root, shared_)) return false;
    const std::string temp = root + "/temp", data = root + "/data";
    if (!MakeFolder(temp, shared_) || !MakeFolder(data, shared_)) return false;
    // The three paths are taken over together, after all the folders have been made, so a
    // candidate that fails leaves none of its paths behind.
    rootFolder_ = root;
    tempFolder_ = temp;
    dataFolder_ = data;
    return true;
}

// Settles the root in up to three steps: the stored one, the default, and the user's own data
// folder. A failure of the first pass calls the function once more with useDefault true, which
// ignores the stored root; that second pass cannot recurse again.
bool BasicApp::SetUpFolders(bool useDefault) {
    tempFolder_.clear();
    dataFolder_.clear();
    std::string root;
    if (!useDefault) ExchangeRootFolder(root, true);
    if (root.empty() || useDefault) {
        // Only a program on removable media keeps its folders beside it.
        root = driveType_ == kDriveRemovable ? ProgramFolder() + "/" + kPortableRootName : system_->DefaultDataFolder();
        ExchangeRootFolder(root, false);
    }
    if (!TryRoot(root)) {
        if (!useDefault) return SetUpFolders(true);
        const std::string fallback = system_->UserDataFolder();
        // For an ordinary user the default may already be the user's data folder; the same path is
        // not tried twice.
        if (fallback == root || !TryRoot(fallback)) {
            rootFolder_.clear();
            // The 8 spare bytes leave room for the ", " put between the two paths, and snprintf
            // keeps to the buffer's size in any case.
            std::vector<char> text(sizeof kNoFoldersMessage + root.size() + fallback.size() + 8);
            std::snprintf(text.data(), text.size(), kNoFoldersMessage, (root + ", " + fallback).c_str());
            Log(text.data());
            platform::PromptRequest request;
            request.text = text.data();
            request.icon = platform::PromptIcon::Stop;
            platform::CurrentPrompt().Ask(request);
            return false;
        }
    }
    return OnFoldersMade();
}

// --- helpers ---

std::string BasicApp::MakeTempFileName() {
    if (tempFolder_.empty()) return {};
    std::string pattern = tempFolder_ + "/tXXXXXX.tmp";
    // mkstemps replaces the six X in place and creates the file, so the name is taken as soon as
    // it is known; the 4 is the length of ".tmp". The caller gets the name of an existing empty
    // file, and one left behind goes when EmptyTempFolder runs.
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0) return {};
    ::fchmod(fd, shared_ ? 0660 : 0600);
    ::close(fd);
    return pattern;
}

void BasicApp::GetHelperProgramNames(std::vector<std::string>& names) const {
    names.clear();
    names.push_back(std::filesystem::path(programPath_).filename().string());
    names.push_back(kServerProgramName);
    names.push_back(kViewerProgramName);
    names.push_back(kUpdaterProgramName);
}

// --- the profile ---

std::string BasicApp::ProfileKey(const std::string& section) const {
    std::string key = std::string("Software\\") + kRegistryKeyName + "\\" + kProfileName;
    // Section "View" adds "\View" to the key; an empty section gives the key itself, without a
    // backslash at its end.
    return section.empty() ? key : key + "\\" + section;
}

int BasicApp::GetProfileInt(const std::string& section, const std::string& entry, int defaultValue) const {
    reg::Value value;
    if (reg::Registry::Open(reg::Hive::CurrentUser).GetValue(ProfileKey(section), entry, value) != reg::kSuccess)
        return defaultValue;
    // Negative numbers survive the trip: WriteProfileInt stores -1 as 4294967295, and the cast
    // here turns that back into -1.
    return value.type == reg::ValueType::Dword ? static_cast<int>(value.AsDword()) : defaultValue;
}

bool BasicApp::WriteProfileInt(const std::string& section, const std::string& entry, int value) {
    return reg::Registry::Open(reg::Hive::CurrentUser)
               .SetDword(ProfileKey(section), entry, static_cast<std::uint32_t>(value)) == reg::kSuccess;
}

std::string BasicApp::GetProfileString(const std::string& section, const std::string& entry,
                                       const std::string& defaultValue) const {
    reg::Value value;
    if (reg::Registry::Open(reg::Hive::CurrentUser).GetValue(ProfileKey(section), entry, value) != reg::kSuccess ||
        value.type != reg::ValueType::String)
        return defaultValue;
    return value.AsString();
}

bool BasicApp::WriteProfileString(const std::string& section, const std::string& entry, const std::string& value) {
    return reg::Registry::Open(reg::Hive::CurrentUser).SetString(ProfileKey(section), entry, value) == reg::kSuccess;
}

bool BasicApp::GetProfileBinary(const std::string& section, const std::string& entry,
                                std::vector<std::uint8_t>& bytes) const {
    reg::Value value;
    if (reg::Registry::Open(reg::Hive::CurrentUser).GetValue(ProfileKey(section), entry, value) != reg::kSuccess ||
        value.type != reg::ValueType::Binary)
        return false;
    // bytes is replaced only on success; after a missing value or one of another type it keeps
    // what the caller had in it.
    bytes = value.data;
    return true;
}

bool BasicApp::WriteProfileBinary(const std::string& section, const std::string& entry,
                                  std::vector<std::uint8_t> bytes) {
    return reg::Registry::Open(reg::Hive::CurrentUser).SetBinary(ProfileKey(section), entry, std::move(bytes)) ==
           reg::kSuccess;
}

// --- exit ---

bool BasicApp::StopServers() {
    // The flag goes up before anything is stopped, so a server that wakes during the steps below
    // already sees it.
    ServerShutdownFlag().store(true);
    if (listeners_) listeners_->Stop();
    if (stringServers_) stringServers_->StopStringServers(-1, false);
    // An entry still shown listening has a listener this process did not
    // start through AEListeners, blocked in accept: a local connection
    // carrying the 32-bit integer 1 wakes it to see the flag.
    ApplicationEntityList& nodes = database_.Archives();
    for (std::uint32_t i = 0;; ++i) {
        // The lock covers only the look at one entry, whose port and mark are copied out.
        // Connecting or sleeping with it held would block every thread that needs the list. After
        // Unlock, node serves only as a test for null.
        nodes.Lock();
        ApplicationEntity* node = i < nodes.Count() ? nodes.At(i) : nullptr;
        const bool listening = node && node->listening != 0;
        const int port = node ? node->serverPort : 0;
        nodes.Unlock();
        if (!node) break;
        if (!listening) continue;
        Socket wake;
        if (wake.Open("127.0.0.1", port) != 1) continue;
        // The bytes are written out low byte first, so the integer 1 goes out the same whatever
        // the processor's own byte order.
        const std::uint8_t one[4] = {1, 0, 0, 0};
        wake.Send(one, sizeof one);
        std::this_thread::sleep_for(std::chrono::milliseconds(kListenerPollMs));
        // waited starts at one poll because one sleep has already passed. If the poll were 100 and
        // the limit 300, that sleep and two rounds here would add up to 300. The entry is looked
        // up by its number again each time, as the list may have changed.
        for (int waited = kListenerPollMs; waited < kListenerStopWaitMs; waited += kListenerPollMs) {
            nodes.Lock();
            node = i < nodes.Count() ? nodes.At(i) : nullptr;
            const bool still = node && node->listening != 0;
            nodes.Unlock();
            if (!still) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(kListenerPollMs));
        }
        wake.Close();
    }
    return true;
}

ListenerSettings BasicApp::ReadListenerSettings() const {
    ListenerSettings settings;
    settings.bindAddress = MachineSetting(kListenerBindValue, settings.bindAddress);
    auto number = [this](const char* name, int fallback) {
        const std::string text = MachineSetting(name, "");
        char* end = nullptr;
        const long value = std::strtol(text.c_str(), &end, 10);
        // The whole text has to be a number from 1 to 100000. "30s" stops at the s and gives the
        // fallback, as do "0" and "-5"; a number too long for strtol comes back as the largest
        // long and fails the upper bound.
        return !text.empty() && end && *end == '\0' && value > 0 && value <= 100000 ? static_cast<int>(value)
                                                                                  : fallback;
    };
    settings.maxAssociations = number(kListenerMaxAssociationsValue, settings.maxAssociations);
    settings.associationTimeout = number(kListenerTimeoutValue, settings.associationTimeout);
    settings.requestTimeout = number(kListenerRequestTimeoutValue, settings.requestTimeout);
    return settings;
}

bool BasicApp::StartAEListener(unsigned n) {
    // The settings are read anew at each start, so a changed registry value counts for the next
    // listener without restarting the program.
    listeners_->SetSettings(ReadListenerSettings());
    return listeners_->Start(n, AEListeners::kStartWaitMs);
}

int BasicApp::StartAEListeners() {
    listeners_->SetSettings(ReadListenerSettings());
    return listeners_->StartAll(0);
}

bool BasicApp::StartStringServer(int index) { return stringServers_->StartStringServer(index); }

bool BasicApp::StringServerIsActive(int index) {
    StringServer server;
    // The sign is tested before the cast, which would turn -1 into a huge index.
    if (index < 0 || !stringServers_->Get(static_cast<std::size_t>(index), server)) return false;
    // A folder watch is judged by whether it runs, the other kinds by whether they listen.
    if (server.kind == kFolderWatch) return stringServers_->IsRunning(static_cast<std::size_t>(index));
    return server.IsListening();
}

bool BasicApp::StartServerService() {
    const std::string unit = MachineSetting(kServerUnitValue, kDefaultServerUnit);
    // systemctl is-active ends with 0 when the unit is active, so a running service returns at
    // once and without a prompt. Only an attempted start, successful or not, tells the user.
    if (system_->Run("systemctl", {"is-active", "--quiet", unit}, kServiceWaitMs) == 0) return true;
    const bool started = system_->Run("systemctl", {"start", unit}, kServiceWaitMs) == 0;
    platform::PromptRequest request;
    request.text = started ? kServiceStarted : kServiceStartFailed;
    request.icon = started ? platform::PromptIcon::Information : platform::PromptIcon::Exclamation;
    platform::CurrentPrompt().Ask(request);
    return started;
}

void BasicApp::EmptyTempFolder() {
    if (tempFolder_.empty()) return;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(tempFolder_, ec)) {
        std::error_code removeError;
        // Only the contents go, the folder itself stays. remove_all deletes a symbolic link and
        // not what it points to, and an entry that cannot be removed is logged without ending the
        // loop.
        std::filesystem::remove_all(entry.path(), removeError);
        if (removeError) Log("Could not remove " + entry.path().string() + ": " + removeError.message());
    }
}

// The updater comes from the program's own folder, never from a folder a
// setting names.
void BasicApp::StartUpdater() {
    const std::string folder = ProgramFolder();
    const std::string updater = folder + "/" + kUpdaterProgramName;
    // The argument hands runServerAtExit on to the updater, because Exit does not start the
    // service itself while an update is pending.
    if (!system_->StartDetached(updater, {runServerAtExit ? "1" : "0"}, folder))
        Log("The updater " + updater + " could not be started.");
}

void BasicApp::Exit() {
    if (exited_) return;
    // Set before the work starts, so the destructor's call after an earlier Exit returns at once.
    exited_ = true;
    database_.SerializeSettings(false);
    StopServers();
    // The temp folder is emptied after the servers were told to stop. Starting the service or the
    // updater comes last, and updatePending lets only one of the two happen.
    EmptyTempFolder();
    if (runServerAtExit && !updatePending) StartServerService();
    if (updatePending) StartUpdater();
}

}  // namespace ws
