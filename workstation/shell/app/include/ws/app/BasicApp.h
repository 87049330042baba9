#pragma once
// The application base of the workstation: the program's folders (root,
// temp, data) with the registry value that names the root, the DICOM
// dictionary, the toolkit's log sinks, the study database, the queue of
// arrived records, the settings, the registry profile, and the exit
// sequence that stops the servers, empties the temp folder and hands over
// to the DICOM server service or to the updater. A plain class kept beside
// the QApplication; the workstation application derives from it.
//
// Everything here runs on the user-interface thread, except that worker
// threads read ServerShutdownFlag and add to PendingRecords.

#include "ws/dicomdata/DICOMView.h"
#include "ws/dicomdata/RTC.h"
#include "ws/odbcdb/ODBCDatabase.h"
#include "ws/app/AppSettings.h"
#include "ws/hanging/HangingProtocols.h"
#include "ws/series/SeriesHost.h"
#include "ws/study/Study.h"
#include "ws/app/PendingRecordQueue.h"
#include "ws/app/SystemStandIns.h"
#include "ws/servers/AEListeners.h"
#include "ws/stringservers/StringServers.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ws {

class IImageHost;

// The registry key of the root folder (under both hives) and its value; a
// value is taken when it is a string of at most 259 characters.
inline constexpr char kKestrumKey[] = "Software\\Kestrum";
inline constexpr char kRootFolderValue[] = "KestrumRoot";
inline constexpr std::size_t kMaxRootFolderLength = 259;
// The root beside the program when it runs from removable media.
inline constexpr char kPortableRootName[] = "Applic";
// The profile: the registry key name the application gives, and its own name.
inline constexpr char kRegistryKeyName[] = "Kestrum";
inline constexpr char kProfileName[] = "Kestrum";

// Installation settings, machine hive only (under kKestrumKey): the
// dictionary file (default: beside the program), the systemd unit of the
// DICOM server service, the update host.
inline constexpr char kDictionaryFileValue[] = "DictionaryFile";
inline constexpr char kServerUnitValue[] = "DICOMServerUnit";
inline constexpr char kUpdateServerValue[] = "UpdateServer";
inline constexpr char kDefaultServerUnit[] = "kestrum-dicom-server.service";
// Installation settings of the DICOM listeners (machine hive): where they
// listen ("" every local address), how many associations they serve at
// once, and the seconds a served peer may stay silent and a new connection
// has to ask for its association.
inline constexpr char kListenerBindValue[] = "DICOMBindAddress";
inline constexpr char kListenerMaxAssociationsValue[] = "DICOMMaxAssociations";
inline constexpr char kListenerTimeoutValue[] = "DICOMAssociationTimeout";
inline constexpr char kListenerRequestTimeoutValue[] = "DICOMRequestTimeout";

// The helper programs, always from the program's own folder.
inline constexpr char kServerProgramName[] = "KestrumServer";
inline constexpr char kViewerProgramName[] = "KestrumViewer";
inline constexpr char kUpdaterProgramName[] = "Updater";

inline constexpr char kServiceStartFailed[] =
    "Could not start DICOM Server service, please start it form Control Panel";
inline constexpr char kServiceStarted[] = "DICOM Server service started.";
inline constexpr char kNoFoldersMessage[] =
    "The workstation could not create its folders (%s) and cannot start.";

// Raised once by StopServers at exit, never lowered; the listeners and the
// web threads poll it.
std::atomic<bool>& ServerShutdownFlag();

// The data folder of "Where files go": /var/lib/norvik/Kestrum for root,
// else $XDG_DATA_HOME/norvik/Kestrum or ~/.local/share/norvik/Kestrum.
std::string DefaultDataFolder();
// The per-user one, whoever runs the program.
std::string UserDataFolder();

class BasicApp {
public:
    // How long StopServers waits for one woken listener to say it stopped.
    static constexpr int kListenerStopWaitMs = 5000;
    static constexpr int kListenerPollMs = 100;
    // How long the service manager may take to answer or start the unit.
    static constexpr int kServiceWaitMs = 30000;

    // system: the operating system's forms (null: the real ones); the
    // caller keeps it alive while the application lives.
    explicit BasicApp(ISystemStandIns* system = nullptr);
    virtual ~BasicApp();
    BasicApp(const BasicApp&) = delete;
    BasicApp& operator=(const BasicApp&) = delete;

    // Start-up: query names, program path and drive, profile, folders,
    // dictionary, early settings. False ends the program (no folder could
    // be made; the operator was told).
    bool Initialize(const std::vector<std::string>& arguments);
    void DetectProgramDrive();
    bool SetUpFolders(bool useDefault);
    // The "KestrumRoot" value: load takes the machine's, else the user's;
    // store writes the user's, then the machine's (true when one was
    // written). Nothing is read or written from removable media (true).
    bool ExchangeRootFolder(std::string& value, bool load);
    // The early read of the settings at the end of Initialize.
    bool LoadBaseSettings(bool load);

    // Hooks of the workstation application.
    virtual void ProcessReceivedRecords() {}
    virtual bool ExportFile(DICOMRecord& record, int flag);
    virtual void LoadProfile(int recentFiles);
    virtual bool OnStartUp1() { return true; }  // after the folder set-up
    virtual bool OnStartUp2() { return true; }
    virtual bool OnFoldersMade() { return true; }  // answers the folder set-up
    // Stops the DICOM listeners (every association ended, every thread
    // joined) and the string servers.
    virtual bool StopServers();

    // The DICOM listener of node entry n's server port (see AEListeners):
    // true when the port is listened on, at once when it was already.
    bool StartAEListener(unsigned n);
    // At start-up: every distinct server port of the node list, each tried
    // once (a port that cannot be listened on is logged, not waited for);
    // the number listened on.
    int StartAEListeners();
    AEListeners& Listeners() { return *listeners_; }
    // The listeners' settings from the machine hive.
    ListenerSettings ReadListenerSettings() const;

    // The string servers of the study database's list: index below 0 starts
    // every server whose state is running, an index in the list starts that
    // server unless it is active already (true in both cases), an index past
    // the end answers false.
    bool StartStringServer(int index);
    // A folder watch: its watch runs; a socket kind: it answers on its port
    // (the wake byte); any other kind: false.
    bool StringServerIsActive(int index);
    StringServers& StringServerList() { return *stringServers_; }

    // The exit sequence (the destructor runs it when nobody did): database
    // settings, servers, temp folder, the server service or the updater.
    void Exit();
    bool StartServerService();
    // A new empty file of the temp folder, owner-only, made by mkstemp: its
    // path, or "" when none could be made.
    std::string MakeTempFileName();

    std::string GetProgramPath() const { return programPath_; }
    std::string ProgramFolder() const;
    // The program's own file name, then the helper programs.
    void GetHelperProgramNames(std::vector<std::string>& names) const;

    const std::string& RootFolder() const { return rootFolder_; }
    const std::string& TempFolder() const { return tempFolder_; }
    const std::string& DataFolder() const { return dataFolder_; }
    // True when the root is shared by its installation's group.
    bool SharedInstallation() const { return shared_; }
    int ProgramDriveType() const { return driveType_; }
    const std::string& DictionaryPath() const { return dictionaryPath_; }

    RTC& Dictionary() { return dictionary_; }
    DICOMViewLog& ToolkitLog() { return toolkitLog_; }
    ODBCDatabase& Database() { return database_; }
    PendingRecordQueue& PendingRecords() { return pendingRecords_; }
    AppSettings& Settings() { return settings_; }
    // The hanging-protocol list, kept with the settings ("Study.Layout").
    HangingProtocols& Protocols() { return hangingProtocols_; }
    std::vector<std::string> UpdateServerList;

    // The registry profile: HKCU "Software\Kestrum\Kestrum\<section>".
    std::string ProfileKey(const std::string& section = {}) const;
    int GetProfileInt(const std::string& section, const std::string& entry, int defaultValue) const;
    bool WriteProfileInt(const std::string& section, const std::string& entry, int value);
    std::string GetProfileString(const std::string& section, const std::string& entry,
                                 const std::string& defaultValue = {}) const;
    bool WriteProfileString(const std::string& section, const std::string& entry, const std::string& value);
    bool GetProfileBinary(const std::string& section, const std::string& entry, std::vector<std::uint8_t>& bytes) const;
    bool WriteProfileBinary(const std::string& section, const std::string& entry, std::vector<std::uint8_t> bytes);

    // Lines the base has to say (a missing dictionary, a helper that did not
    // start); until the logs exist they go to standard error.
    using LogSink = std::function<void(const std::string& line)>;
    void SetLogSink(LogSink sink) { log_ = std::move(sink); }

    bool runServerAtExit = false;  // "/run_serv"
    bool updatePending = false;    // set by the online updater

protected:
    void Log(const std::string& line) const;
    std::string MachineSetting(const char* name, const std::string& defaultValue) const;

private:
    // The image code's form of the program: the temp folder above, the
    // status progress, the busy cursor (installed while the application
    // lives).
    std::unique_ptr<IImageHost> imageHost_;
    bool TryRoot(const std::string& root);
    void EmptyTempFolder();
    void StartUpdater();

    std::unique_ptr<ISystemStandIns> ownSystem_;
    ISystemStandIns* system_;
    std::string rootFolder_, tempFolder_, dataFolder_;
    std::string programPath_;
    std::string dictionaryPath_;
    std::string registryKey_;
    int driveType_ = kDriveFixed;
    bool shared_ = false;
    bool exited_ = false;
    DICOMViewLog toolkitLog_;
    DICOMViewLog clientLog_;  // the toolkit's channel 0 until the log files exist
    DICOMViewLog serverLog_;  // channel 1
    RTC dictionary_;
    ODBCDatabase database_;
    PendingRecordQueue pendingRecords_;
    AppSettings settings_;
    LogSink log_;
    // What the series code asks of the program (ws/series/SeriesHost.h).
    std::unique_ptr<ISeriesHost> seriesHost_;
    HangingProtocols hangingProtocols_;
    // What the studies ask of the program (ws/study/Study.h).
    std::unique_ptr<IStudyHost> studyHost_;
    // Over the database: gone before it.
    std::unique_ptr<StringServers> stringServers_;
    std::unique_ptr<AEListeners> listeners_;
};

}  // namespace ws
