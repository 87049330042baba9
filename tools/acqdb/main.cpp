// acqdb: creates the acquisition database from its schema.
//
//   acqdb create-sqlite FILE
//       creates (or completes) a SQLite database file.
//   acqdb create-server SETTINGS_FILE ADMIN_LOGIN
//       on the PostgreSQL server the settings file names, as ADMIN_LOGIN:
//       creates the database, its schema and the application role (the
//       settings' Login and Password). The administrator's password is read
//       from the first line of standard input, never from the command line.
//
// Exit status 0 on success, 1 on failure, 2 on wrong usage.

#include "acqdata/CAcquisitionSchema.h"
#include "acqdata/CDatabaseSettings.h"
#include "ado/CADOSecrets.h"

#include <iostream>
#include <string>

namespace {

int Usage() {
    std::cerr << "usage: acqdb create-sqlite FILE\n"
                 "       acqdb create-server SETTINGS_FILE ADMIN_LOGIN   (admin password on stdin)\n";
    return 2;
}

std::filesystem::path ToolFolder() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
}

int CreateSqlite(const std::filesystem::path& file) {
    acqdata::UsePrivateOdbcInst(ToolFolder());
    acqdata::CDatabaseSettings settings;
    settings.file = std::filesystem::absolute(file);
    std::string error;
    if (!acqdata::CreateOnFirstStart(settings, settings.file.parent_path(), error)) {
        std::cerr << "acqdb: " << error << "\n";
        return 1;
    }
    std::cout << "created " << settings.file.string() << "\n";
    return 0;
}

int CreateServer(const std::filesystem::path& settingsFile, const std::string& adminLogin) {
    acqdata::UsePrivateOdbcInst(ToolFolder());
    acqdata::CDatabaseSettings settings;
    if (!settings.Load(settingsFile) || !settings.UsesServer()) {
        std::cerr << "acqdb: " << settingsFile.string() << " names no server\n";
        return 1;
    }
    std::string adminPassword;
    std::getline(std::cin, adminPassword);
    std::string admin = "Driver={PostgreSQL Unicode};Server=" + ado::QuoteConnectionValue(settings.server) +
                        ";Port=" + std::to_string(settings.port) + ";UID=" + ado::QuoteConnectionValue(adminLogin) +
                        ";PWD=" + ado::QuoteConnectionValue(adminPassword) + ";";
    std::string error;
    if (!acqdata::CreateOnServer(admin, settings, error)) {
        std::cerr << "acqdb: " << ado::ScrubSecrets(error, {adminPassword, settings.password}) << "\n";
        return 1;
    }
    std::cout << "created database " << settings.database << " with role " << settings.login << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "create-sqlite" && argc == 3)
        return CreateSqlite(argv[2]);
    if (command == "create-server" && argc == 4)
        return CreateServer(argv[2], argv[3]);
    return Usage();
}
