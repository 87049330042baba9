#pragma once
// The workstation's study database: every received, imported or opened
// DICOM object is recorded as a DICOMRecord row, and every local query walks
// the rows through a query cursor. It is a facade over two parts, as the
// rest of the workstation sees one object: the index (StudyIndex: the flat
// record file "dbaseRec.dat" of its folder, or four tables over ODBC when
// ODBCDatabase connects) and the storage over it (StudyStorage: the folder,
// the arrival road, quota, automatic deletion, imports). It keeps what is
// neither: settings, the node list, accounts, recent requests and the
// services that hear of study changes.
//
// Query cursors: BeginQuery(query, mode) gives a cursor or null, the "next"
// operations answer 2 for a match, 1 for a skipped row, 0 at the end, and
// EndQuery frees the cursor. Modes: 1 objects (NextObject), 2 every matching
// row, 3 distinct rows of the query's level.
//
// Threads: arrivals (association threads), queries (browser, providers,
// web) and maintenance run at once; the index and the storage keep their
// own locks.

#include "ws/entities/ApplicationEntityList.h"
#include "ws/foundation/Array.h"
#include "ws/foundation/XML.h"
#include "ws/records/DICOMRecord.h"
#include "ws/studydb/DatabaseSettings.h"
#include "ws/studydb/Import.h"
#include "ws/studydb/StudyIndex.h"
#include "ws/studydb/StudyStorage.h"
#include "ws/users/User.h"
#include "ws/users/WebAccess.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ws {

class DICOMCoder;
class FlatFileIndex;
class DICOMObject;
class DICOMDataObject;
class FileList;

// Answers of the web login.
inline constexpr int kLoginRefused = 7, kLoginLimited = 8, kLoginFull = 9;

// Making one installs the study report as what the toolkit's logs write for
// a data set (UseStudyReports).
class DICOMDatabase {
public:
    using OpenedCallback = std::function<void(Array<DICOMRecord>& records)>;
    using ProgressCallback = std::function<int(int percent, const char* text, int flag)>;
    using FreeSpaceSource = StudyStorage::FreeSpaceSource;

    DICOMDatabase();
    virtual ~DICOMDatabase();
    DICOMDatabase(const DICOMDatabase&) = delete;
    DICOMDatabase& operator=(const DICOMDatabase&) = delete;

    // The slots: each hands its call to the index or the storage.
    virtual QueryCursor* BeginQuery(DICOMRecord& query, int mode);
    // As BeginQuery, reading at most `limit` matches (0: all): a provider
    // that answers at most so many reads no more rows than it can send.
    virtual QueryCursor* BeginLimitedQuery(DICOMRecord& query, int mode, std::size_t limit);
    // How many rows BeginQuery(query, mode) would give, -1 when the query
    // cannot run; nothing of them is kept.
    virtual long long CountMatches(DICOMRecord& query, int mode);
    virtual void EndQuery(QueryCursor* cursor);
    // Whether the calling thread's last BeginQuery gave null because the
    // query could not run (an engine error), not because nothing matched:
    // a peer must not hear "no matches" when nobody could look.
    static bool QueryFailed();
    virtual void NotifyOpened(Array<DICOMRecord>& records, bool force);
    // The arrival road of a received or imported object. The association's
    // coder writes the file when one is given. LastArrival() tells the
    // calling thread what its last arrival came to.
    virtual bool AddObject(DICOMObject& dataSet, DICOMCoder* association, bool notify);
    static ArrivalResult LastArrival();
    virtual bool AddRecord(DICOMRecord& record, bool replace);
    virtual bool Open(const char* folder, OpenedCallback opened, ProgressCallback progress);
    virtual bool Find(DICOMRecord& query, Array<DICOMRecord>& list);
    virtual int NextObject(QueryCursor* cursor, DICOMObject& dataSet);
    virtual int Next(QueryCursor* cursor, DICOMRecord& record);
    virtual int NextIdentifier(QueryCursor* cursor, DICOMObject& response, DICOMObject* templateSet);
    virtual int Delete(DICOMRecord& query);
    virtual int ImportFiles(FileList* files, int mode, bool removeSource);
    virtual int DeleteAll();
    virtual int AutoDelete(bool check);
    virtual long long GetFreeDiskSpace(double* percent);
    virtual long long GetDiskQuotaLimit(bool reset);
    virtual void ClearRecords();
    virtual bool IsStudyAlias(DICOMRecord& record);
    virtual bool ExecuteSQL(const char* text);
    virtual bool HasPatientNameConflict(DICOMRecord& record);

    // Built on the slots.
    bool FindRecords(DICOMRecord& query, Array<DICOMRecord>& list, int mode, int limit);
    bool Exists(const DICOMRecord& record, int level);
    QueryCursor* QueryObject(DICOMObject& dataSet, int mode, const char* fileName, std::size_t limit = 0);
    bool OpenObject(DICOMObject& dataSet);
    void FindObjects(DICOMObject& dataSet, Array<DICOMDataObject>& list);
    // The same answers, each made in its own object: a caller that keeps
    // them takes them as they are, without a copy per answer.
    void FindObjects(DICOMObject& dataSet, std::vector<std::unique_ptr<DICOMDataObject>>& list);
    int UpdateRecords(DICOMRecord& query, const DICOMRecord& values, bool withFile);
    void SyncRecord(DICOMRecord& record, bool store, bool withFile);
    int ApplyRecord(DICOMRecord& record, int action);
    // The matching objects changed (de-identified when asked, then given
    // `values`), each row and file together: the number of rows found, or
    // -1 when one could not be changed (its row and file stay as they were;
    // a row whose file does not load any more is removed).
    int ModifyObjects(DICOMRecord& query, const DICOMRecord& values, bool anonymise);
    void SetStudyStatus(Array<DICOMRecord>& records, const char* statusWord);
    int SetStudyDescription(const char* studyUID, const char* text, bool withFile);
    // This station's record that it stored a study to an archive (or had
    // its storage committed there): what automatic deletion counts as held
    // elsewhere. A Retrieve AE Title a sender wrote into the objects is no
    // such record. An instance that arrives later unmarks its study. The
    // number of rows marked.
    int RecordArchived(const char* studyUID, const char* archiveTitle);
    bool IsInDatabaseFolder(const char* path) const;
    bool RemoveStoredFile(const char* path) const;
    int ReportProgress(int percent, const char* text, int flag);

    // Files and folders (import, export, file lists).
    bool AddFile(const char* path, bool storeCopy);
    int RemoveFile(const char* path);
    int ImportFolder(const char* path, int mode, bool recursive);
    int ExportRecords(DICOMRecord& query, const char* folder, bool move, FileList* createdFiles, int codec,
                      int quality);

    // Folder, settings, quota and maintenance. The record file operations
    // are the flat record file's, whichever index is in use.
    bool SerializeSettings(bool load, const char* path = nullptr);
    bool OpenRecordFile(char mode);
    // False when a replacement could not take the record file's place.
    bool CloseRecordFile(const char* replacement);
    // See FlatFileIndex::Rewrite.
    using RowEdit = std::function<void(DICOMRecord& row)>;
    int RewriteRecordFile(DICOMRecord& query, const DICOMRecord* values, bool byFile, bool withFile,
                          std::vector<std::string>* keptFiles = nullptr,
                          const std::vector<DICOMRecord>* appended = nullptr, const RowEdit* edit = nullptr);
    void SummarizeRecordFile();
    int Rebuild();
    int Compact();
    int ComputeSize(DICOMRecord& query, double& megabytes);
    std::string GetStatisticsText();
    std::string GetDatabaseKindName(bool shortName);

    // Recently requested studies (what remote archives were asked to send).
    void RememberRequest(const DICOMRecord& record, bool countUnknown);
    // The first entry describing the study, as a copy (the list changes on
    // other threads); none when there is none or it was removed.
    std::optional<DICOMRecord> FindRequest(const DICOMRecord& record, int& count, bool remove);
    bool IsRequestPending(const DICOMRecord& record);
    void ForgetRequest(const DICOMRecord& record);

    int Kind() const { return index_.load()->Kind(); }
    StudyIndex& Index() { return *index_.load(); }
    StudyStorage& Storage() { return storage_; }
    const std::filesystem::path& Folder() const { return storage_.Folder(); }
    DatabaseSettings& Settings() { return settings_; }
    ApplicationEntityList& Archives() { return archives_; }
    // What the application does for import modes 3 and 4.
    ImportHooks hooks;
    // Replaces the drive measurement (tests, and the ODBC kind's own).
    void SetFreeSpaceSource(FreeSpaceSource source);
    int ReceivedCount() const { return receivedCount_.load(); }
    DICOMRecord CurrentRecord();
    // Arrivals whose patient ID already names another patient: kept as they
    // came, flagged here (and in the server log) for someone to review.
    std::vector<DICOMRecord> NameConflicts();

    // Services above the database that hear of each study it notifies, once
    // per run of arrivals or deletions of that study: the query/retrieve
    // engine's notification and forwarding tasks, the order list's results.
    // A listener answers the tasks it made (or 0); the sum is the
    // notification's result. Removing one waits for a call in progress.
    using StudyChangeListener = std::function<int(bool added, const DICOMRecord& record)>;
    int AddStudyChangeListener(StudyChangeListener listener);
    void RemoveStudyChangeListener(int id);

    // --- users and web access (DICOMDatabaseUsers.cpp) ---
    // Accounts come out as copies: the list changes on other threads. The
    // list is locked per operation; adding, removing and purging also hold
    // the settings lock while they change the list and save the settings.
    std::optional<User> FindUser(std::string_view login);
    std::optional<User> GetUser(int index);
    std::optional<User> GetLoggedUser();
    bool IsLoggedUserAdministrator();
    int CountAdministrators();
    // The workstation's own login: a stored account must have this
    // password; an unknown valid account is added. It becomes the logged-in
    // user and its login is counted.
    std::optional<User> LoginLocalUser(const User& user, std::string_view password);
    bool AddUser(const User& user, bool replace);
    bool RemoveUser(const User& user);
    // Removes the inactive accounts (never the logged-in one, never the
    // last one), each told by alert 1 when it is on; the number removed.
    int PurgeUsers();
    int WriteUserList(const char* path);
    int ComputeUserSize(const User& user, double& megabytes);
    int UpdateUserSizes(const User* user);
    int SendAlertToAllUsers();
    // The web login: kLoginRefused, kLoginLimited or kLoginFull, and the
    // account in `user`. Repeated failures of one login pause its checks.
    int LoginUser(const char* login, const char* password, bool registerUser, User* user);
    // What a web page keeps after a login instead of a password; resuming
    // answers as the login would for the account as it is stored now.
    std::string OpenWebSession(const User& user);
    int ResumeWebSession(const std::string& token, User* user);
    void CloseWebSession(const std::string& token);
    // The number of studies changed, -1 when the request is refused.
    int ShareStudy(const char* studyUID, const User& grantor, bool add, const char* targetLogin);
    int ShareStudies(DICOMRecord& query, const User& target, bool add, const User* grantor);
    // An upload becomes the account's own objects: UIDs derived from its
    // login and the original UIDs, its entry in the study's access list.
    bool StoreUploadedObject(DICOMObject& dataSet, const User& user, const char* description,
                             const char* patientName);
    bool StoreUploadedObjects(Array<DICOMObject>& dataSets, const User& user, const char* description,
                              const char* patientName);
    // A study's access list as given (an empty one too), on all its rows.
    virtual bool SetStudyAccessList(const char* studyUID, const std::string& list);
    // The e-mail slot: true only for a message that left the station. This
    // class sends none.
    virtual bool SendEmail(const User& user, const char* text);
    bool SendAdministratorAlert(const char* message);
    // Alert and notification settings, cut to their lengths; null texts are
    // ignored.
    void SetServerURL(const char* text);
    void SetEmailFrom(const char* text);
    void SetEmailTitle(const char* text);
    void SetEmailSignature(const char* text);
    void SetEmailAlertText(int index, const char* text);
    void SetEmailAlertEnabled(int index, bool on);
    bool IsEmailAlertEnabled(int index);
    bool SetAddRemoveServer(const char* host);
    void EnableAddRemoveServer(bool on);
    bool IsAddRemoveServerEnabled();

    // Deletions on this thread remove the rows' files unless a
    // KeepFilesWhileDeleting is alive on it: a thread that rewrites rows for
    // files it keeps must not change what another thread's deletion does.
    static bool DeletionRemovesFiles();
    class KeepFilesWhileDeleting {
    public:
        KeepFilesWhileDeleting();
        ~KeepFilesWhileDeleting();
        KeepFilesWhileDeleting(const KeepFilesWhileDeleting&) = delete;
        KeepFilesWhileDeleting& operator=(const KeepFilesWhileDeleting&) = delete;

    private:
        bool before_;
    };

protected:
    // The folder, its files and lists (Open's first part, before any row is
    // read: the ODBC kind connects between the two parts).
    bool OpenFolder(const char* folder, OpenedCallback opened, ProgressCallback progress);
    // Open's last part: what a crash left of arrivals in flight.
    void RecoverInterruptedArrivals();
    // Called at each point of the arrival road.
    virtual void OnArrivalStep(ArrivalPoint) {}
    // The index from now on (null: the flat record file). Only while no
    // other thread uses the database (opening).
    void UseIndex(std::unique_ptr<StudyIndex> index);
    long long MeasureFreeSpace(double* percent, bool& measured);

private:
    friend class StudyIndex;
    friend class StudyStorage;

    void SetCurrentRecord(const DICOMRecord& record);
    void NoteNameConflict(const DICOMRecord& record);
    void ClearAliasCache();
    bool AliasCacheDecides(const DICOMRecord& record, bool& alias);
    void RememberAlias(const DICOMRecord& found);
    int NotifyStudyChange(bool added, const DICOMRecord& record);
    static void SetQueryFailed(bool failed);
    void ForgetRequestLocked(const DICOMRecord& record);
    int TellStudyListeners(bool added, const DICOMRecord& record);

    DatabaseSettings settings_;
    ApplicationEntityList archives_;
    // The flat record file is always there: the index when no other is
    // used, the fallback when a connection fails.
    std::unique_ptr<FlatFileIndex> flat_;
    std::unique_ptr<StudyIndex> other_;
    std::atomic<StudyIndex*> index_;
    StudyStorage storage_;
    std::filesystem::path settingsPath_;
    std::filesystem::path userListPath_;
    OpenedCallback opened_;
    ProgressCallback progress_;

    // State the threads share outside the record file's lock.
    std::mutex stateLock_;
    DICOMRecord currentRecord_;
    DICOMRecord aliasCache_[2];
    int aliasCacheCount_ = 0;
    int aliasCacheNext_ = 0;
    Array<DICOMRecord> recentRequests_;
    std::string lastAddedStudy_;
    std::string lastRemovedStudy_;
    std::vector<DICOMRecord> nameConflicts_;
    std::atomic<int> receivedCount_{0};
    // Re-entrant: a listener's work may store or delete (and so notify).
    std::recursive_mutex studyListenersLock_;
    std::vector<std::pair<int, StudyChangeListener>> studyListeners_;
    int nextStudyListener_ = 1;


    // Users and web access.
    std::recursive_mutex settingsLock_;
    LoginThrottle loginThrottle_;
    WebSessions webSessions_;
};

}  // namespace ws
