#include "UsageDatabase.h"

#include "CControllerSettings.h"

#include "ado/CADOSecrets.h"
#include "platform/Registry.h"
#include "secrets/StationSecrets.h"

#include <filesystem>
#include <system_error>

namespace ksctrl {

namespace reg = platform::registry;

namespace {

std::string Read(const char* key, const char* name, const char* fallback) {
    reg::Value value;
    const reg::Registry machine = reg::Registry::Open(reg::Hive::LocalMachine);
    if (machine.GetValue(key, name, value) != reg::kSuccess || value.type != reg::ValueType::String) return fallback;
    return value.AsString();
}

}  // namespace

std::string UsageConnectionString(const std::string& server) {
    using ado::QuoteConnectionValue;
    if (server.empty()) return {};
    if (Read(kDatabaseKey, kDatabaseDriverValue, "") == kSqliteDriverName) {
        const std::string file = Read(kDatabaseKey, kDatabaseFileValue, "");
        std::error_code ec;
        if (file.empty() || !std::filesystem::is_regular_file(file, ec)) return {};
        // Timeout waits for the application's writers (ms); WAL lets both work side by side.
        return "Driver={SQLite3};Database=" + QuoteConnectionValue(file) + ";Timeout=30000;JournalMode=WAL;SyncPragma=FULL;";
    }
    return "Driver={PostgreSQL Unicode};Server=" + QuoteConnectionValue(server) +
           ";Port=" + QuoteConnectionValue(Read(kDatabaseKey, kDatabasePortValue, "5432")) +
           ";Database=" + QuoteConnectionValue(Read(kDatabaseKey, kDatabaseFileValue, "TessaroDB")) +
           ";UID=" + QuoteConnectionValue(Read(kDatabaseKey, kDatabaseLoginValue, "")) +
           ";PWD=" + QuoteConnectionValue(secrets::ReadSecret(secrets::kControllerKey, secrets::kDatabasePasswordValue).value_or("")) + ";BoolsAsChar=0;";
}

}  // namespace ksctrl
