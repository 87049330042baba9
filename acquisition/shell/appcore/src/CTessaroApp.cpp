/*
 * Keeps the state the whole application shares (folders, data source, session, timer callback) and
 * gives each thread its own database connection. Connections sit in thread-local slots stamped
 * with a generation number. Changing the data source or releasing the database draws a new number,
 * so a thread finds its slot outdated at its next OpenDatabase and builds a fresh connection.
 * Strings, paths and the callback are guarded by one mutex, which is not held while a database is
 * opened or the callback runs. Free functions reach the current application object through an
 * atomic pointer, with a static fallback when none is set.
 */
#include "acq/appcore/CTessaroApp.h"

#include "acq/appcore/AppLog.h"

#include "ado/CADODatabase.h"
#include "ado/CADORecordset.h"

#include <chrono>
#include <memory>

namespace appcore {

namespace {

std::atomic<CTessaroApp*> g_app{nullptr};

// Generations are unique across application objects, so a thread's
// connection is never taken for another object's or an older data source's.
std::atomic<std::uint64_t> g_generations{0};

std::uint64_t NextGeneration() { return ++g_generations; }

// The calling thread's connection and the generation it was made for.
struct ThreadDatabase {
    // NextGeneration starts at 1, so a slot still at 0 matches no application object.
    std::uint64_t generation = 0;
    std::unique_ptr<ado::CADODatabase> database;
};

ThreadDatabase& ThisThreadsDatabase() {
    thread_local ThreadDatabase slot;
    return slot;
}

// Text goes as adVarChar and every other type as adInteger, so a date must not be passed through
// here.
ado::CADOParameter Input(const char* name, const ado::CADOValue& value) {
    return {name, value.Type() == ado::FieldType::Text ? ado::adVarChar : ado::adInteger, ado::adParamInput,
            static_cast<long>(value.String().size()), value};
}

// Counts back in steps of 24 hours, not calendar days, so the local hour can shift across a clock
// change.
ado::CADODateTime DaysAgo(int days) {
    const std::time_t then =
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - std::chrono::hours(24 * days));
    std::tm local{};
    localtime_r(&then, &local);
    return ado::CADODateTime::Make(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                   local.tm_sec);
}

}  // namespace

CTessaroApp::CTessaroApp() : databaseGeneration_(NextGeneration()) {}

CTessaroApp::~CTessaroApp() {
    // compare_exchange_strong overwrites its first argument when it fails, hence the local copy of
    // this. The global pointer is cleared only if it still names this object.
    CTessaroApp* self = this;
    g_app.compare_exchange_strong(self, nullptr);
    ThreadDatabase& slot = ThisThreadsDatabase();
    if (slot.generation == databaseGeneration_.load()) slot = ThreadDatabase{};
}

void CTessaroApp::SetAppFolder(const std::filesystem::path& folder) {
    std::lock_guard lock(mutex_);
    appFolder_ = folder;
    // A path that ends in a file name gets a slash: "/opt/app" becomes "/opt/app/", while
    // "/opt/app/" and an empty path stay as they are.
    if (!appFolder_.empty() && appFolder_.has_filename()) appFolder_ += "/";
}

void CTessaroApp::SetDataSource(const datasource::CDataSource& source, const std::filesystem::path& dataFolder) {
    {
        std::lock_guard lock(mutex_);
        dataSource_ = source;
        dataFolder_ = dataFolder;
    }
    // Drawn only after the new source is stored: a thread that sees the new generation then also
    // reads the new connection string.
    databaseGeneration_ = NextGeneration();
}

std::string CTessaroApp::ConnectionString() const {
    std::lock_guard lock(mutex_);
    return dataSource_.ConnectionString(dataFolder_);
}

// The slot owns the returned object. The pointer is for the calling thread only and ends with a
// release, a change of generation or the thread. A closed connection is reopened in the same
// object, and after a failed open the next call tries again.
ado::CADODatabase* CTessaroApp::OpenDatabase() {
    ThreadDatabase& slot = ThisThreadsDatabase();
    const std::uint64_t generation = databaseGeneration_.load();
    if (slot.generation != generation || !slot.database) {
        slot.database = std::make_unique<ado::CADODatabase>();
        slot.generation = generation;
    }
    if (slot.database->IsOpen() || slot.database->Open(ConnectionString())) return slot.database.get();
    Log("Failed to open Tessaro Database", true);
    return nullptr;
}

// Destroys the calling thread's connection at once; other threads keep theirs until their next
// OpenDatabase.
void CTessaroApp::ReleaseDatabase() {
    ThisThreadsDatabase() = ThreadDatabase{};
    databaseGeneration_ = NextGeneration();
}

// Marks the newest matching scan of the logged-in user within the last kRejectSpanDays days. The
// descending order makes the first row the newest, and only that row is edited. No connection, a
// failed query, no match or a database exception gives false.
bool CTessaroApp::RejectScanRecord(const std::string& cassetteId, const std::string& protocol) {
    ado::CADODatabase* database = OpenDatabase();
    if (!database) return false;
    ado::CADORecordset scans(database);
    scans.Parameters() = {Input("Cassette_ID", ado::CADOValue::Text(cassetteId)),
                          Input("Operator_ID", ado::CADOValue::Text(GetUserName())),
                          Input("Body_Part_View_Position", ado::CADOValue::Text(protocol)),
                          {"Date_Time_Scanned", ado::adVarChar, ado::adParamInput, 0,
                           ado::CADOValue::Date(DaysAgo(kRejectSpanDays))}};
    if (!scans.Open("SELECT * FROM Scans WHERE Cassette_ID = ? AND Operator_ID = ? AND Body_Part_View_Position = ? "
                    "AND Date_Time_Scanned > ? ORDER BY Date_Time_Scanned DESC",
                    ado::CADORecordset::openQuery))
        return false;
    try {
        if (scans.IsEOF()) return false;
        scans.Edit();
        scans.SetFieldValue("Reject", 1);
        return scans.Update();
    } catch (const ado::CADOException&) {
        return false;
    }
}

void CTessaroApp::RestartAutoDeleteTimer() const {
    std::function<void()> restart;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock but called outside it, so the callback can use this object's
        // locking methods without a deadlock.
        restart = restartAutoDelete_;
    }
    if (restart) restart();
}

void CTessaroApp::SetAutoDeleteTimerControl(std::function<void()> restart) {
    std::lock_guard lock(mutex_);
    restartAutoDelete_ = std::move(restart);
}

std::string CTessaroApp::GetAppFolder() const {
    std::lock_guard lock(mutex_);
    return appFolder_.string();
}

std::string CTessaroApp::GetUserName() const {
    std::lock_guard lock(mutex_);
    return userName_;
}

void CTessaroApp::SetSession(bool loggedIn, bool administrator, int userId, const std::string& userName) {
    {
        std::lock_guard lock(mutex_);
        userName_ = userName;
    }
    userId_ = userId;
    administrator_ = administrator;
    loggedIn_ = loggedIn;
}

void CTessaroApp::ClearSession() { SetSession(false, false, 0, {}); }

CTessaroApp& theApp() {
    // Handed out while no application object is set, so callers always get a valid reference.
    static CTessaroApp fallback;
    CTessaroApp* app = g_app.load();
    return app ? *app : fallback;
}

void SetTheApp(CTessaroApp* app) { g_app.store(app); }

CSystemConfiguration& Config() { return theApp().Config(); }

}  // namespace appcore
