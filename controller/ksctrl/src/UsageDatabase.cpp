#include "UsageDatabase.h"

#include "datasource/CDataSource.h"
#include "platform/Registry.h"
#include "secrets/StationSecrets.h"

#include <filesystem>
#include <system_error>

namespace ksctrl {

namespace reg = platform::registry;

namespace {
// The server name setting holds 64 bytes with its terminator.
constexpr std::size_t kServerNameLimit = 64;
}  // namespace

std::string UsageConnectionString() {
    datasource::CDataSource source;
    if (source.Load(reg::Registry::Open(reg::Hive::LocalMachine)) != reg::kSuccess) return {};
    if (!source.UsesServer()) {
        std::error_code ec;
        // A relative or missing file would make the driver create an empty database somewhere.
        if (source.file.empty() || !source.file.is_absolute() || !std::filesystem::is_regular_file(source.file, ec))
            return {};
    } else if (source.server.size() >= kServerNameLimit) {
        source.server.resize(kServerNameLimit - 1);
    }
    return source.ConnectionString({});
}

}  // namespace ksctrl
