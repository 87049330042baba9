// acqdb: creates the acquisition database from its schema and records it as
// the data source "Tessaro Database" (HKLM), which the application and the
// controller read.
//
//   acqdb create-sqlite FILE
//       creates (or completes) a SQLite database file.
//   acqdb create-server HOST PORT APP_LOGIN ADMIN_LOGIN
//       on the PostgreSQL server at HOST:PORT, as ADMIN_LOGIN: creates the
//       database "TessaroDB", its schema and the application role APP_LOGIN.
//       Standard input gives the administrator's password on its first line
//       and the application role's password on its second, never the
//       command line.
//   acqdb show
//       prints the data source (never its password).
//
// Exit status 0 on success, 1 on failure, 2 on wrong usage.

#include "acqdata/CAcquisitionSchema.h"
#include "ado/CADOSecrets.h"
#include "datasource/CDataSource.h"
#include "platform/Registry.h"
#include "toolcli/CommandLine.h"

#include <iostream>
#include <string>

namespace reg = platform::registry;

namespace {

const toolcli::Program kProgram{
    "acqdb",
    "acqdb create-sqlite FILE\n"
    "       acqdb create-server HOST PORT APP_LOGIN ADMIN_LOGIN   (passwords on stdin: admin, then app)\n"
    "       acqdb show\n"
    "  create-sqlite: creates (or completes) a SQLite acquisition database and records it\n"
    "  as the data source \"Tessaro Database\" (machine hive); create-server: the same on a\n"
    "  PostgreSQL server; show: the data source, never its password."};

std::filesystem::path ToolFolder() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
}

int Record(const datasource::CDataSource& source, const std::filesystem::path& dataFolder) {
    reg::Registry machine = reg::Registry::Open(reg::Hive::LocalMachine);
    if (long rc = source.Save(machine, dataFolder); rc != reg::kSuccess) {
        std::cerr << "acqdb: cannot record the data source in " << machine.File().string() << " (error " << rc
                  << ")\n";
        return 1;
    }
    std::cout << "data source \"Tessaro Database\": " << source.Describe(dataFolder) << "\n";
    return 0;
}

int CreateSqlite(const std::filesystem::path& file) {
    datasource::UsePrivateOdbcInst(ToolFolder());
    datasource::CDataSource source;
    source.file = std::filesystem::absolute(file);
    std::string error;
    if (!acqdata::CreateOnFirstStart(source, source.file.parent_path(), error)) {
        std::cerr << "acqdb: " << error << "\n";
        return 1;
    }
    std::cout << "created " << source.file.string() << "\n";
    return Record(source, source.file.parent_path());
}

int CreateServer(const std::string& host, const std::string& port, const std::string& appLogin,
                 const std::string& adminLogin) {
    datasource::UsePrivateOdbcInst(ToolFolder());
    datasource::CDataSource source;
    source.server = host;
    source.port = std::atoi(port.c_str());
    source.login = appLogin;
    std::string adminPassword;
    std::getline(std::cin, adminPassword);
    std::getline(std::cin, source.password);
    if (source.port <= 0 || source.port > 65535 || !toolcli::ParseInteger(port, 1, 65535))
        return toolcli::BadArgument(kProgram, port, "PORT is a whole number from 1 to 65535");
    if (source.password.empty())
        return toolcli::Fail(kProgram, "no application role password on the second line of standard input");
    const std::string admin = "Driver={PostgreSQL Unicode};Server=" + ado::QuoteConnectionValue(host) +
                              ";Port=" + std::to_string(source.port) + ";UID=" + ado::QuoteConnectionValue(adminLogin) +
                              ";PWD=" + ado::QuoteConnectionValue(adminPassword) + ";";
    std::string error;
    if (!acqdata::CreateOnServer(admin, source, error)) {
        std::cerr << "acqdb: " << ado::ScrubSecrets(error, {adminPassword, source.password}) << "\n";
        return 1;
    }
    std::cout << "created database " << source.database << " with role " << source.login << "\n";
    return Record(source, {});
}

int Show() {
    datasource::CDataSource source;
    if (source.Load(reg::Registry::Open(reg::Hive::LocalMachine)) != reg::kSuccess) {
        std::cout << "no data source \"Tessaro Database\" configured\n";
        return 1;
    }
    std::cout << source.Describe({}) << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return toolcli::Run(kProgram, argc, argv, [&] {
        const std::string command = argv[1];
        if (command == "create-sqlite" && argc == 3) return CreateSqlite(argv[2]);
        if (command == "create-server" && argc == 6) return CreateServer(argv[2], argv[3], argv[4], argv[5]);
        if (command == "show" && argc == 2) return Show();
        if (command != "create-sqlite" && command != "create-server" && command != "show")
            return toolcli::BadArgument(kProgram, command, "unknown command (create-sqlite, create-server, show)");
        return toolcli::BadArgument(kProgram, command, "wrong number of arguments");
    });
}
