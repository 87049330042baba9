#pragma once
// The workstation application: start-up (settings, the study database, the
// main frame, the command line), opening files and folders, handing
// received records to the open documents, the database and file commands,
// the recent studies, the title, and the settings saved at exit. GUI
// thread only; the record queue is filled by other threads, which ask for
// ProcessReceivedRecords through PostReceivedRecords (a queued call).
//
// The documents sit behind IDocumentTemplate and the study list behind
// IStudyList; until their modules come, nothing opens as a document and
// no scan runs.

#include "ws/app/BasicApp.h"
#include "ws/app/DocumentTemplate.h"
#include "ws/app/ORecentFileList.h"
#include "ws/servers/LogFile.h"
#include "ws/studydb/FileList.h"

#include <QObject>

#include <memory>
#include <string>
#include <vector>

namespace ws {

class CMainFrame;
class SourceLists;
namespace browser {
class WorkList;
}

inline constexpr char kPreviewSwitch[] = "/preview";
inline constexpr char kRunServerSwitch[] = "/run_serv";
inline constexpr char kReadingStatus[] = "Reading %s";
inline constexpr char kCannotLoadStatus[] = "Cannot load some study files !";
inline constexpr char kReadyStatus[] = "Ready";
inline constexpr char kManyFilesQuestion[] = "You are trying to open %d files.\nContinue anyway?";
inline constexpr int kManyFilesLimit = 1000;
inline constexpr char kScanRunningMessage[] =
    "File scanning is already in progress. Please wait for the previous scan to complete.";
inline constexpr char kApplicationTitle[] = "VUDAZ Ozorad";  // string 127
inline constexpr char kTitleWithUser[] = "%s, user:%s";
// The log files in the log folder of "Where files go".
inline constexpr char kLocalLogFileName[] = "Kestrum-local.log";
inline constexpr char kServerLogFileName[] = "Kestrum-server.log";
// Installation setting (machine hive): the size at which a log file moves
// to its numbered files, in bytes.
inline constexpr char kLogRotateSizeValue[] = "LogRotateSize";

// Import modes of DICOMDatabase::ImportFiles.
namespace importmode {
inline constexpr int kAttach = 0, kCopy = 1, kOpenAdd = 3, kExportImages = 4, kAnonymised = 5, kText = 6,
                     kRemove = 7;
}

// The study list's scan (the study list dialog's module fills it).
class IStudyList {
public:
    virtual ~IStudyList() = default;
    virtual bool Scanning() = 0;
    // Takes the list as its own: the caller's list may go at once.
    virtual void Scan(std::unique_ptr<FileList> files) = 0;
    virtual void Show() = 0;
    // At exit: until a running scan has ended.
    virtual void WaitForScan() = 0;
};

class CDCMApp : public BasicApp {
public:
    explicit CDCMApp(ISystemStandIns* system = nullptr);
    ~CDCMApp() override;

    // The documents and the study list; null: none yet. Kept by the caller.
    void SetDocumentTemplate(IDocumentTemplate* documents);
    void SetStudyList(IStudyList* studyList) { studyList_ = studyList; }
    // The log folder (default: platform::LogFolder()).
    void SetLogFolder(const std::string& folder) { logFolder_ = folder; }

    // Start-up; false ends the program. arguments[0] is the program.
    bool InitInstance(const std::vector<std::string>& arguments);
    int ExitInstance();
    // Steps 8 to 10 of the start-up: switches, then files and folders.
    void ProcessCommandLine(const std::vector<std::string>& arguments);

    DocumentHandle* OpenDocumentFile(const std::string& path) { return OpenFile(path.c_str(), false); }
    DocumentHandle* OpenFile(const char* path, bool attach);
    DocumentHandle* OpenFileList(FileList& files, bool attach);
    void ProcessReceivedRecords() override;
    // From any thread: ProcessReceivedRecords on the GUI thread, later;
    // false when no event loop can take the call.
    bool PostReceivedRecords();
    // The study database's opened records (arrivals over the network,
    // opened imports), from any thread: into the pending queue (a full
    // queue takes no more; a server-log line says so, the objects stay
    // stored) and one call of ProcessReceivedRecords asked for, while none
    // is waiting.
    void ReceiveRecords(Array<DICOMRecord>& records);
    void LoadProfile(int recentFiles) override;
    void LoadRecentFileList(int size);
    void ImportFiles(FileList& files, int mode);
    void ShowFileList(FileList& files);
    void OnDatabaseCommand(int id);
    // False for a command that is greyed (32930, 32935 without an administrator).
    bool OnUpdateDatabaseCommand(int id);
    void OnCommand(int id);
    void OnOpenRecentFile(int id);
    void OnCloseDocuments(int id);
    // 33108 "Display worklist": the study browser shown (made the first
    // time; a node list without entries makes none) or hidden again. Its
    // check mark: the window exists, is visible and is not minimised.
    void OnDisplayWorklist();
    bool OnUpdateDisplayWorklist() const;
    browser::WorkList* Browser() const { return workList_.get(); }
    void UpdateMainWindowTitle();
    void SerializeSettings(bool load);

    CMainFrame* MainFrame() const { return frame_.get(); }
    ORecentFileList* RecentFiles() const { return recentFiles_.get(); }
    LogFile& LocalLogFile() { return localLog_; }
    LogFile& ServerLogFile() { return serverLog_; }
    XMLLog& LocalAccessLog() { return localAccessLog_; }
    XMLLog& WebAccessLog() { return webAccessLog_; }
    const std::string& MainWindowTitle() const { return title_; }
    // The connection text the study database was given ("" the SQLite file).
    const std::string& ConnectionText() const { return connection_; }
    void SetConnectionText(const std::string& text) { connection_ = text; }

    bool Exiting = false;
    bool OpeningRecentFile = false;
    int ImageExportCode = -4;
    bool askBeforeManyFiles = true;
    int previewPages = 0;
    bool previewSwitch = false;

private:
    void SetUpLogs();
    void RunFileDialogCommand(int id);
    bool OpenAndAdd(const char* path);

    IDocumentTemplate* documents_;
    // What queued calls are posted to: lives on the GUI thread as long as
    // the application (the listeners are stopped before it goes).
    std::unique_ptr<QObject> postTarget_;
    IStudyList* studyList_ = nullptr;
    NoDocuments noDocuments_;
    std::unique_ptr<CMainFrame> frame_;
    // After the frame, so it goes first (the frame is its parent window).
    std::unique_ptr<SourceLists> browserSources_;
    std::unique_ptr<browser::WorkList> workList_;
    std::unique_ptr<ORecentFileList> recentFiles_;
    LogFile localLog_, serverLog_;
    XMLLog localAccessLog_, webAccessLog_;
    std::string logFolder_;
    std::string title_ = "_";
    std::string connection_;
};

}  // namespace ws
