#include "ws/odbcdb/ODBCDatabase.h"

#include "SQLIndex.h"
#include "platform/odbc/Secrets.h"
#include "ws/dicomdata/DICOMView.h"
#include "platform/Prompt.h"

#include <filesystem>
#include <memory>

namespace ws {

namespace odbc = platform::odbc;
namespace {

// Seconds a connection may take to open.
constexpr int kLoginTimeout = 10;

}  // namespace

ODBCDatabase::ODBCDatabase() = default;

// The index goes before the facade's members it reports to.
ODBCDatabase::~ODBCDatabase() { UseIndex(nullptr); }

SQLIndex* ODBCDatabase::Tables() const { return dynamic_cast<SQLIndex*>(&const_cast<ODBCDatabase*>(this)->Index()); }

odbc::Engine ODBCDatabase::Engine() const {
    SQLIndex* tables = Tables();
    return tables ? tables->Engine() : odbc::Engine::Unknown;
}

bool ODBCDatabase::UpdateStudySummary(const std::string& studyUID) {
    SQLIndex* tables = Tables();
    return tables && tables->UpdateStudySummary(studyUID);
}

// --- connecting ---

bool ODBCDatabase::Open(const char* folder, OpenedCallback opened, ProgressCallback progress) {
    if (!OpenFolder(folder, std::move(opened), std::move(progress))) return false;
    Connect();
    RecoverInterruptedArrivals();
    return true;
}

bool ODBCDatabase::Connect() {
    std::string connection = connectionString_;
    const std::filesystem::path file = Folder() / kDatabaseFileName;
    if (connection.empty()) {
        // Write-ahead logging with full syncs: each commit is still durable
        // before a store is answered, at one sync instead of the rollback
        // journal's four and an unlink.
        connection = "Driver={SQLite3};Database=" + odbc::QuoteConnectionValue(file.string()) +
                     ";Timeout=30000;SyncPragma=FULL;JournalMode=WAL;";
    }
    auto tables = std::make_unique<SQLIndex>(*this);
    if (!tables->Connect(connection, kLoginTimeout)) {
        Settings().useDICOMForLocalAccess = false;
        UseIndex(nullptr);
        return false;
    }
    std::error_code ec;
    if (std::filesystem::exists(file, ec))
        std::filesystem::permissions(file, std::filesystem::perms::group_write | std::filesystem::perms::others_write,
                                     std::filesystem::perm_options::remove, ec);
    UseIndex(std::move(tables));
    return true;
}

// --- deleting ---

// Every study goes, files included: only an operator's yes does it, and
// without an operator nobody says yes.
int ODBCDatabase::DeleteAll() {
    platform::IPrompt& prompt = platform::CurrentPrompt();
    const platform::PromptAnswer answer =
        prompt.Ask({"Study database", "Are you sure you want to remove all database records ?",
                    platform::PromptButtons::YesNo, platform::PromptIcon::Question});
    if (answer != platform::PromptAnswer::Yes) return 0;
    const int removed = DICOMDatabase::DeleteAll();
    const std::string result = removed < 1    ? std::string("No records found")
                               : removed == 1 ? std::string("One image was removed")
                                              : std::to_string(removed) + " images were removed";
    prompt.Ask({"Study database", result, platform::PromptButtons::Ok, platform::PromptIcon::Information});
    return removed;
}

// --- free space ---

// The drive is measured whichever kind holds the rows: the files are there.
long long ODBCDatabase::GetFreeDiskSpace(double* percent) {
    bool measured = false;
    long long megabytes = MeasureFreeSpace(percent, measured);
    if (measured) return megabytes;
    std::error_code ec;
    std::filesystem::space_info space = std::filesystem::space(Folder(), ec);
    if (ec || space.capacity == 0) {
        if (DICOMViewLog* log = ServerLog()) log->ShowLine("ERROR: Cannot determine free disk space");
        return static_cast<long long>(Settings().diskQuotaLimit) * 11 / 10 + 2;
    }
    if (percent) *percent = static_cast<double>(space.available) * 100.0 / static_cast<double>(space.capacity);
    return static_cast<long long>((space.available + 524288) / 1048576);
}

int ODBCDatabase::AutoDelete(bool check) {
    int result = DICOMDatabase::AutoDelete(check);
    if (Kind() == kKindFlatFile || result != 0) {
        lowSpaceMessages_ = 0;
        return result;
    }
    if (lowSpaceMessages_++ < 2) {
        if (DICOMViewLog* log = ServerLog())
            log->ShowLine("Database ERROR: Low disk space.\nPlease delete unused studies from the worklist.");
    }
    return 0;
}

}  // namespace ws
