// The database folder: opening, the flat record file, the settings file,
// the free-space guard with automatic deletion, rebuild, compaction and
// sizes.

#include "ws/studydb/DICOMDatabase.h"

#include "FileAccess.h"
#include "FlatIndex.h"
#include "ws/dicomdata/DICOMCoder.h"
#include "ws/dicomdata/DICOMView.h"
#include "ws/foundation/FileHelpers.h"
#include "ws/foundation/TextHelpers.h"
#include "platform/AtomicFile.h"
#include "ws/studydb/FileList.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace ws {
namespace {

constexpr const char* kRecordFileName = "dbaseRec.dat";
constexpr const char* kSettingsFileName = "dbaseInf.dat";
constexpr const char* kUserListFileName = "UserList.txt";
constexpr const char* kEntityListFileName = "aelist.dat";
constexpr const char* kRewriteFileName = "db_tmp";
// Free megabytes above the limit that let the next arrivals skip the
// measurement, and how many they are.
constexpr long long kComfortableMargin = 2 * 200 * 10;
constexpr int kSkippedMeasurements = 10;
constexpr double kSecondsPerDay = 86400.0;

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The folder as the database keeps it: trailing separators dropped, "*" and
// "?" in its last part turned into blanks.
std::filesystem::path CleanFolder(const char* folder) {
    std::string p(folder);
    while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
    std::size_t last = p.find_last_of('/');
    for (std::size_t i = last == std::string::npos ? 0 : last + 1; i < p.size(); ++i)
        if (p[i] == '*' || p[i] == '?') p[i] = ' ';
    return p;
}

// The limit from the free space: a tenth of it, at least 50 MB, rounded down
// to one significant digit.
long long LimitFromFreeSpace(long long freeMegabytes) {
    long long b = freeMegabytes / 10;
    if (b < 50) return 50;
    for (long long unit : {100000LL, 10000LL, 1000LL, 100LL, 10LL})
        if (b > unit) return b / unit * unit;
    return b;
}



}  // namespace

// --- opening ---

bool DICOMDatabase::Open(const char* folder, OpenedCallback opened, ProgressCallback progress) {
    if (!OpenFolder(folder, std::move(opened), std::move(progress))) return false;
    RecoverInterruptedArrivals();
    return true;
}

bool DICOMDatabase::OpenFolder(const char* folder, OpenedCallback opened, ProgressCallback progress) {
    if (folder_.empty()) {
        if (!folder || !*folder) return false;
        folder_ = CleanFolder(folder);
    }
    if (!MakePrivateFolder(folder_)) return false;
    recordFilePath_ = folder_ / kRecordFileName;
    settingsPath_ = folder_ / kSettingsFileName;
    userListPath_ = folder_ / kUserListFileName;
    if (!OpenRecordFile('t')) return false;
    archives_.LoadFile((CleanFolder(folder ? folder : folder_.c_str()) / kEntityListFileName).c_str());
    opened_ = std::move(opened);
    progress_ = std::move(progress);
    GetDiskQuotaLimit(true);
    SerializeSettings(true);
    return true;
}

// --- the flat record file ---

bool DICOMDatabase::OpenRecordFile(char mode) {
    if (recordFilePath_.empty()) return false;
    recordFileLock_.lock();
    if (recordFile_) {
        recordFileLock_.unlock();
        return false;
    }
    const char* how = mode == 'a' ? "ab" : mode == 'r' ? "rb" : mode == 'w' ? "wb" : nullptr;
    if (mode == 't') {
        recordFile_ = std::fopen(recordFilePath_.c_str(), "rb");
        if (!recordFile_) recordFile_ = std::fopen(recordFilePath_.c_str(), "wb");
        bool ok = recordFile_ != nullptr;
        if (ok) RestrictFileAccess(recordFilePath_);
        CloseRecordFile(nullptr);
        return ok;
    }
    if (how) recordFile_ = std::fopen(recordFilePath_.c_str(), how);
    if (recordFile_) return true;
    recordFileLock_.unlock();
    return false;
}

bool DICOMDatabase::CloseRecordFile(const char* replacement) {
    if (recordFile_) std::fclose(recordFile_);
    recordFile_ = nullptr;
    bool replaced = true;
    if (replacement) {
        replaced = ReplaceFile(replacement, recordFilePath_);
        RestrictFileAccess(recordFilePath_);
    }
    recordFileLock_.unlock();
    return replaced;
}

void DICOMDatabase::ClearRecords() {
    std::lock_guard lock(recordFileLock_);
    if (recordFilePath_.empty()) return;
    FilePtr emptied(std::fopen(recordFilePath_.c_str(), "wb"));
    if (emptied) SyncFile(emptied.get());
    emptied.reset();
    flatIndex_->Replace({}, recordFilePath_);
    recordFileSummarized_.store(false);
    ClearAliasCache();
}

int DICOMDatabase::RewriteRecordFile(DICOMRecord& query, const DICOMRecord* values, bool byFile, bool withFile,
                                     std::vector<std::string>* keptFiles, const std::vector<DICOMRecord>* appended,
                                     const RowEdit* edit) {
    if (!OpenRecordFile('r')) return -1;
    recordFileSummarized_.store(false);
    ClearAliasCache();
    std::filesystem::path copyPath = folder_ / kRewriteFileName;
    std::error_code ec;
    std::filesystem::remove(copyPath, ec);
    FilePtr copy(std::fopen(copyPath.c_str(), "wb"));
    if (!copy) {
        CloseRecordFile(nullptr);
        return -1;
    }
    int matches = 0;
    bool written = true;
    FlatIndex::Rows rows;
    // A row is written where the copy stands, which the new index notes.
    auto keep = [&rows, &copy](DICOMRecord& row) {
        FlatIndex::Note(rows, row.GetField(rec::ImgSOPInstUID), std::ftell(copy.get()));
        return row.Serialize(copy.get(), false);
    };
    DICOMRecord stored;
    while (written && stored.Serialize(recordFile_, true)) {
        bool match = byFile ? std::strcmp(stored.GetField(rec::Filename), query.GetField(rec::Filename)) == 0
                            : stored.Compare(query, false) == 0;
        if (match) ++matches;
        if (match && values) stored.UpdateFrom(*values, withFile);
        if (match && edit) (*edit)(stored);
        if (match && !values && !edit) {
            if (keptFiles) keptFiles->push_back(stored.GetField(rec::Filename));
            else if (DeletionRemovesFiles()) RemoveStoredFile(stored.GetField(rec::Filename));
            NotifyStudyChange(false, stored);
            continue;
        }
        written = keep(stored);
    }
    if (appended) {
        for (const DICOMRecord& row : *appended) {
            DICOMRecord added(row);
            written = written && keep(added);
        }
    }
    written = written && SyncFile(copy.get());
    copy.reset();
    if (!written) {
        std::filesystem::remove(copyPath, ec);
        CloseRecordFile(nullptr);
        return -1;
    }
    std::lock_guard lock(recordFileLock_);  // the index changes with the file
    if (CloseRecordFile(copyPath.c_str())) flatIndex_->Replace(std::move(rows), recordFilePath_);
    else flatIndex_->Invalidate();
    return matches;
}

void DICOMDatabase::SummarizeRecordFile() {
    if (Kind() != kKindFlatFile) return;
    std::lock_guard lock(recordFileLock_);
    std::vector<DICOMRecord> records;
    if (!OpenRecordFile('r')) return;
    DICOMRecord stored;
    while (stored.Serialize(recordFile_, true)) records.push_back(stored);
    CloseRecordFile(nullptr);
    if (records.empty()) {
        recordFileSummarized_.store(true);
        return;
    }
    std::stable_sort(records.begin(), records.end(), [](const DICOMRecord& a, const DICOMRecord& b) {
        int c = std::strcmp(a.GetField(rec::StInstUID), b.GetField(rec::StInstUID));
        return c != 0 ? c < 0 : std::strcmp(a.GetField(rec::SerInstUID), b.GetField(rec::SerInstUID)) < 0;
    });
    auto joinDistinct = [](std::string& list, const char* value, const char* separator) {
        if (!IsDefinite(value)) return;
        for (std::size_t at = 0; (at = list.find(value, at)) != std::string::npos; ++at) {
            std::size_t end = at + std::strlen(value);
            bool startsEntry = at == 0 || list.compare(at - std::strlen(separator), std::strlen(separator), separator) == 0;
            if (startsEntry && (end == list.size() || list.compare(end, std::strlen(separator), separator) == 0)) return;
        }
        if (!list.empty()) list += separator;
        list += value;
    };
    for (std::size_t study = 0; study < records.size();) {
        std::size_t studyEnd = study;
        while (studyEnd < records.size() &&
               std::strcmp(records[studyEnd].GetField(rec::StInstUID), records[study].GetField(rec::StInstUID)) == 0)
            ++studyEnd;
        std::string modalities, bodyParts, descriptions;
        DateTimeSegment studyDate;
        for (std::size_t series = study; series < studyEnd;) {
            std::size_t seriesEnd = series;
            while (seriesEnd < studyEnd && std::strcmp(records[seriesEnd].GetField(rec::SerInstUID),
                                                       records[series].GetField(rec::SerInstUID)) == 0)
                ++seriesEnd;
            for (std::size_t i = series; i < seriesEnd; ++i)
                records[i].SetField(rec::SerNumImages, std::to_string(seriesEnd - series));
            series = seriesEnd;
        }
        for (std::size_t i = study; i < studyEnd; ++i) {
            joinDistinct(modalities, records[i].GetField(rec::SerModality), ",");
            joinDistinct(bodyParts, records[i].GetField(rec::SerBodyPart), ",");
            std::string description = records[i].GetField(rec::StDescr);
            if (description.size() + descriptions.size() + 1 < 2045)
                joinDistinct(descriptions, description.c_str(), "\n");
            if (studyDate.IsEmpty() && !records[i].studyDate.IsEmpty()) studyDate = records[i].studyDate;
        }
        for (std::size_t i = study; i < studyEnd; ++i) {
            records[i].SetField(rec::StNumImages, std::to_string(studyEnd - study));
            records[i].SetField(rec::StModalities, modalities);
            records[i].SetField(rec::StBodyParts, bodyParts);
            records[i].SetField(rec::StDescr, descriptions);
            records[i].studyDate = studyDate;
        }
        study = studyEnd;
    }
    std::filesystem::path copyPath = folder_ / kRewriteFileName;
    FilePtr copy(std::fopen(copyPath.c_str(), "wb"));
    if (!copy) return;
    bool written = true;
    FlatIndex::Rows rows;
    for (DICOMRecord& r : records) {
        FlatIndex::Note(rows, r.GetField(rec::ImgSOPInstUID), std::ftell(copy.get()));
        written = written && r.Serialize(copy.get(), false);
    }
    written = written && SyncFile(copy.get());
    copy.reset();
    std::error_code ec;
    if (!written || !OpenRecordFile('r')) {
        std::filesystem::remove(copyPath, ec);
        return;
    }
    if (CloseRecordFile(copyPath.c_str())) flatIndex_->Replace(std::move(rows), recordFilePath_);
    else flatIndex_->Invalidate();
    recordFileSummarized_.store(true);
}

// --- the settings file ---

bool DICOMDatabase::SerializeSettings(bool load, const char* path) {
    std::filesystem::path file = path ? std::filesystem::path(path) : settingsPath_;
    if (file.empty()) return false;
    std::lock_guard settingsLock(settingsLock_);
    bool ok = false;
    XML xml;
    if (load) {
        ok = xml.SerializeFile(file, true) && settings_.SerializeXML(xml, true);
        if (!ok) {
            FilePtr stream(std::fopen(file.c_str(), "rb"));
            ok = stream && settings_.Serialize(stream.get(), true);
        }
    } else {
        settings_.SerializeXML(xml, false);
        const std::string* text = xml.Serialise();
        // The file holds password hashes and the site's key: owner only.
        ok = text && platform::WriteFileAtomically(file, *text, platform::kOwnerOnlyWrite);
        if (!ok) {
            FilePtr stream(std::fopen(file.c_str(), "wb"));
            ok = stream && settings_.Serialize(stream.get(), false) && SyncFile(stream.get());
            if (stream) ::chmod(file.c_str(), 0600);
        }
    }
    int users = settings_.UserCount();
    settings_.loggedUser = users == 0 ? -1 : std::clamp(settings_.loggedUser, 0, users - 1);
    GetDiskQuotaLimit(false);
    if (!load && ok && archives_.SaveFile()) RestrictFileAccess(archives_.Path());
    // Passwords found in the clear are in the file only as hashes from now.
    if (load && ok && settings_.passwordsUpgraded) {
        settings_.passwordsUpgraded = false;
        SerializeSettings(false, path);
    }
    return ok;
}

// --- free space, quota and automatic deletion ---

long long DICOMDatabase::MeasureFreeSpace(double* percent, bool& measured) {
    FreeSpaceSource source;
    {
        std::lock_guard lock(quotaLock_);
        source = freeSpace_;
    }
    double p = 100.0;
    measured = static_cast<bool>(source);
    long long megabytes = measured ? source(p) : 0;
    if (percent) *percent = p;
    return megabytes;
}

long long DICOMDatabase::GetFreeDiskSpace(double* percent) {
    bool measured = false;
    long long megabytes = MeasureFreeSpace(percent, measured);
    if (measured) return megabytes;
    // The flat file measures nothing: exactly enough that nothing is deleted.
    return static_cast<long long>(settings_.diskQuotaLimit) * 11 / 10 + 2;
}

long long DICOMDatabase::GetDiskQuotaLimit(bool reset) {
    if (reset) {
        settings_.diskQuotaDays = 120;
        settings_.diskQuotaLimit = -1;
    } else if (settings_.diskQuotaLimit > 0) {
        return static_cast<long long>(settings_.diskQuotaLimit) * 11 / 10;
    }
    bool measured = false;
    long long freeMegabytes = MeasureFreeSpace(nullptr, measured);
    if (!measured) freeMegabytes = GetFreeDiskSpace(nullptr);
    settings_.diskQuotaLimit = static_cast<int>(std::min<long long>(LimitFromFreeSpace(freeMegabytes), 1 << 30));
    return static_cast<long long>(settings_.diskQuotaLimit) * 11 / 10;
}

// Whether every object of a study is held by an archive by this station's
// own record (RecordArchived): an object that came after the store to the
// archive is held nowhere else.
bool DICOMDatabase::IsStudyArchived(const DICOMRecord& study) {
    DICOMRecord query;
    query.SetField(rec::PatID, study.GetField(rec::PatID));
    query.SetField(rec::StInstUID, study.GetField(rec::StInstUID));
    Array<DICOMRecord> rows;
    FindRecords(query, rows, kQueryAll, 0);
    if (rows.Count() == 0 || QueryFailed()) return false;
    for (auto* node = rows.First(); node; node = node->next)
        if (!HasNonWildcard(node->element.GetField(rec::StArchivedTo))) return false;
    return true;
}

// Deletes the archived studies dated on or before a moment: a study with no
// date, or one that this station never stored to an archive, is never
// deleted.
int DICOMDatabase::DeletionPass(const DateTime& before) {
    DICOMRecord query;
    query.studyDate.End() = before;
    query.SetLevelValue(kLevelStudy);
    Array<DICOMRecord> studies;
    FindRecords(query, studies, kQueryDistinct, 0);
    int deleted = 0;
    for (auto* node = studies.First(); node; node = node->next) {
        const DICOMRecord& study = node->element;
        if (study.studyDate.GetStart().IsEmpty() || !IsStudyArchived(study)) continue;
        DICOMRecord target;
        target.SetField(rec::PatID, study.GetField(rec::PatID));
        target.SetField(rec::StInstUID, study.GetField(rec::StInstUID));
        int n = Delete(target);
        if (n > 0) deleted += n;
    }
    return deleted;
}

int DICOMDatabase::AutoDelete(bool check) {
    long long limitWithMargin = GetDiskQuotaLimit(false);
    {
        std::lock_guard lock(quotaLock_);
        --autoDeleteSkip_;
        if (check && autoDeleteSkip_ > 0) return 2;
    }
    long long freeMegabytes = GetFreeDiskSpace(nullptr);
    auto setSkip = [this](int n) {
        std::lock_guard lock(quotaLock_);
        autoDeleteSkip_ = n;
    };
    if (freeMegabytes > limitWithMargin + kComfortableMargin) {
        setSkip(kSkippedMeasurements);
        return 2;
    }
    setSkip(0);
    int days = settings_.diskQuotaDays > 0 ? settings_.diskQuotaDays : 7;
    long long before = freeMegabytes;
    if (freeMegabytes <= limitWithMargin + 1 && settings_.autoDelete) {
        for (int n = 3; n >= 0 && freeMegabytes <= limitWithMargin + 1; --n) {
            if (n == 0 && settings_.diskQuotaDays >= 1) break;
            DateTime cutoff;
            cutoff.SetNow();
            cutoff.AddSeconds(n > 0 ? -n * days * kSecondsPerDay : -4 * 3600.0);
            DeletionPass(cutoff);
            freeMegabytes = GetFreeDiskSpace(nullptr);
        }
        if (freeMegabytes > before) {
            if (DICOMViewLog* log = ServerLog()) {
                log->ShowTimeStamp();
                std::string line = "WARNING: Autodeleted " + std::to_string(freeMegabytes - before) + " MB\n";
                log->ShowLine(line.c_str());
            }
        }
    }
    if (freeMegabytes > limitWithMargin) {
        if (freeMegabytes > limitWithMargin + kComfortableMargin) setSkip(kSkippedMeasurements);
        return 2;
    }
    return freeMegabytes > settings_.diskQuotaLimit ? 1 : 0;
}

// --- rebuild, compaction, sizes ---

int DICOMDatabase::Rebuild() {
    DICOMRecord everything;
    QueryCursor* cursor = BeginQuery(everything, kQueryAll);
    if (!cursor) return 0;
    ReportProgress(10, "Locating data files...", 0);
    std::vector<std::string> attached;
    DICOMRecord row;
    while (Next(cursor, row) == kNextMatch)
        if (!IsInDatabaseFolder(row.GetField(rec::Filename))) attached.emplace_back(row.GetField(rec::Filename));
    EndQuery(cursor);
    ReportProgress(20, "Clearing data tables...", 0);
    ClearRecords();
    RemovePendingFiles();
    ReportProgress(30, "Reinserting imported files...", 0);
    ImportFolder(folder_.c_str(), 0, true);
    ReportProgress(60, "Reinserting attached files...", 0);
    for (const std::string& path : attached) AddFile(path.c_str(), false);
    double megabytes = 0;
    DICOMRecord all;
    return ComputeSize(all, megabytes);
}

// Files a crash or a failed store left under a pending name were never
// acknowledged to anyone and may be cut short: they go. The final names
// they were meant for that hold no file are listed.
std::vector<std::string> DICOMDatabase::RemovePendingFiles() {
    std::error_code ec;
    std::vector<std::filesystem::path> pending;
    for (auto it = std::filesystem::recursive_directory_iterator(folder_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec) && IsPendingFileName(it->path().string())) pending.push_back(it->path());
    }
    std::vector<std::string> neverPlaced;
    for (const std::filesystem::path& path : pending) {
        const std::string name = PendingFileTarget(path.string());
        if (!std::filesystem::exists(std::filesystem::symlink_status(name, ec))) neverPlaced.push_back(name);
        std::filesystem::remove(path, ec);
    }
    return neverPlaced;
}

// A power cut can lose a file's new name while the row that names it is
// already on disk: the row goes with the pending file (nobody heard of the
// object). Everything else a crash leaves is consistent.
void DICOMDatabase::RecoverInterruptedArrivals() {
    for (const std::string& name : RemovePendingFiles()) {
        DICOMRecord query;
        query.SetField(rec::Filename, name);
        if (Delete(query) > 0) {
            const std::string line = "WARNING: study database: the row of " + name +
                                     ", whose file never took its name, was removed";
            if (DICOMViewLog* log = ServerLog()) log->ShowLine(line.c_str());
        }
    }
}

int DICOMDatabase::Compact() {
    SerializeSettings(false);
    WriteUserList(nullptr);
    std::error_code ec;
    for (const std::filesystem::path& file : {settingsPath_, userListPath_, folder_ / kEntityListFileName}) {
        if (!std::filesystem::exists(file, ec)) continue;
        std::filesystem::path backup = file;
        backup += ".backup";
        std::filesystem::copy_file(file, backup, std::filesystem::copy_options::overwrite_existing, ec);
        RestrictFileAccess(backup);
    }
    if (Kind() == kKindODBC) {
        ExecuteSQL("DELETE FROM Ser WHERE SerInstUID NOT IN (SELECT SerInstUID FROM Img)");
        ExecuteSQL("DELETE FROM St WHERE StInstUID NOT IN (SELECT StInstUID FROM Ser)");
        ExecuteSQL("DELETE FROM Pat WHERE PatID NOT IN (SELECT PatID FROM St)");
    }
    AutoDelete(false);
    PurgeUsers();
    int users = WriteUserList(nullptr);
    // The engine gives the space of deleted rows back itself.
    if (Kind() == kKindODBC) ExecuteSQL("VACUUM");
    return users;
}

int DICOMDatabase::ComputeSize(DICOMRecord& query, double& megabytes) {
    megabytes = 0;
    QueryCursor* cursor = BeginQuery(query, kQueryAll);
    if (!cursor) return 0;
    long long bytes = 0;
    int count = 0;
    DICOMRecord row;
    while (Next(cursor, row) == kNextMatch) {
        long long size = GetFileLength(row.GetField(rec::Filename));
        if (size > 0) bytes += size;
        if (++count % 53 == 0) {
            std::string text = "Computing DB size: " + std::to_string(count) + "  ...";
            ReportProgress(count % 90 + 5, text.c_str(), 0);
        }
    }
    EndQuery(cursor);
    ReportProgress(0, "Ready", 0);
    megabytes = static_cast<double>(bytes) / 1048576.0;
    return count;
}

std::string DICOMDatabase::GetStatisticsText() {
    double megabytes = 0;
    DICOMRecord everything;
    int records = ComputeSize(everything, megabytes);
    UpdateUserSizes(nullptr);
    int users = 0, active = 0;
    for (int i = 0; std::optional<User> user = GetUser(i); ++i) {
        ++users;
        if (user->Files() > 0) ++active;
    }
    char text[256];
    std::snprintf(text, sizeof text, "%s:\n%d %s %6.2fMB\n%d %s, %d %s", "Database info", records, "records in",
                  megabytes, users, "users", active, "active");
    return text;
}

std::string DICOMDatabase::GetDatabaseKindName(bool shortName) {
    if (Kind() != kKindODBC && Kind() != kKindFlatFile) SetKind(kKindFlatFile);
    if (Kind() == kKindFlatFile) return "FileDB";
    return shortName ? "ODBC" : "DCMDBase";
}

}  // namespace ws
