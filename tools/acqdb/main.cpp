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
//   acqdb reset-password USER
//       gives the active administrator USER of the recorded database a new
//       password: read twice without echo from a terminal, else the first
//       line of standard input; never the command line.
//
// Exit status 0 on success, 1 on failure, 2 on wrong usage.

#include "acq/acqdata/CAcquisitionSchema.h"
#include "acq/acqdata/CUserAccounts.h"
#include "acq/acqdata/CUserAdministration.h"
#include "ado/CADODatabase.h"
#include "ado/CADOSecrets.h"
#include "datasource/CDataSource.h"
#include "platform/Registry.h"
#include "toolcli/CommandLine.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <string>

namespace reg = platform::registry;

namespace {

// Passed to Run, Fail and BadArgument alike. A new command needs its usage here, a branch in main,
// and its name in main's test for unknown commands and in the message there.
const toolcli::Program kProgram{
    "acqdb",
    "acqdb create-sqlite FILE\n"
    "       acqdb create-server HOST PORT APP_LOGIN ADMIN_LOGIN   (passwords on stdin: admin, then app)\n"
    "       acqdb show\n"
    "       acqdb reset-password USER   (the new password on stdin, or typed twice)\n"
    "  create-sqlite: creates (or completes) a SQLite acquisition database and records it\n"
    "  as the data source \"Tessaro Database\" (machine hive); create-server: the same on a\n"
    "  PostgreSQL server; show: the data source, never its password; reset-password: a new\n"
    "  password for the active administrator USER of that database (a forgotten one)."};

// Last step of both create commands. The database exists by then, so a failure here returns 1 but
// leaves the new database in place, only without its record in the registry.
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

// Creates the file first and records it only when that worked, so a failed creation leaves the
// recorded data source as it was.
int CreateSqlite(const std::filesystem::path& file) {
    // Nothing reads this object; it is held for its lifetime, which has to cover the database work
    // below.
    const datasource::CPrivateOdbcInst drivers;
    datasource::CDataSource source;
    // Made absolute before anything is derived from it: "t.sqlite" given in /srv/db becomes
    // /srv/db/t.sqlite, and its parent is /srv/db instead of an empty path. The recorded source
    // then does not depend on the working folder of whoever reads it.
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
    const datasource::CPrivateOdbcInst drivers;
    datasource::CDataSource source;
    source.server = host;
    source.port = std::atoi(port.c_str());
    source.login = appLogin;
    std::string adminPassword;
    // The order of these two reads is the contract with the caller: administrator first,
    // application role second. A missing line leaves its string empty.
    std::getline(std::cin, adminPassword);
    std::getline(std::cin, source.password);
    // atoi stops at the first character that is no digit, so "5432x" arrives as 5432 and passes
    // the range test; ParseInteger is given the whole text to judge.
    if (source.port <= 0 || source.port > 65535 || !toolcli::ParseInteger(port, 1, 65535))
        return toolcli::BadArgument(kProgram, port, "PORT is a whole number from 1 to 65535");
    // Only the application role must have a password here; an empty administrator password goes on
    // to the server as it is.
    if (source.password.empty())
        return toolcli::Fail(kProgram, "no application role password on the second line of standard input");
    // Names no database, since the one wanted may not exist yet. Host, login and password are
    // quoted because a semicolon in one of them would otherwise end its value; the port is already
    // a number.
    const std::string admin = "Driver={PostgreSQL Unicode};Server=" + ado::QuoteConnectionValue(host) +
                              ";Port=" + std::to_string(source.port) + ";UID=" + ado::QuoteConnectionValue(adminLogin) +
                              ";PWD=" + ado::QuoteConnectionValue(adminPassword) + ";";
    std::string error;
    if (!acqdata::CreateOnServer(admin, source, error)) {
        // Error text from a connection can repeat the connection string, so both passwords are
        // taken out before it is printed.
        std::cerr << "acqdb: " << ado::ScrubSecrets(error, {adminPassword, source.password}) << "\n";
        return 1;
    }
    std::cout << "created database " << source.database << " with role " << source.login << "\n";
    // The data folder is empty because a server source has no database file.
    return Record(source, {});
}

int Show() {
    datasource::CDataSource source;
    // Any result but kSuccess is reported as no data source, on standard output and with status 1.
    if (source.Load(reg::Registry::Open(reg::Hive::LocalMachine)) != reg::kSuccess) {
        std::cout << "no data source \"Tessaro Database\" configured\n";
        return 1;
    }
    std::cout << source.Describe({}) << "\n";
    return 0;
}

// One line from standard input; from a terminal, asked for and read
// without echo.
bool ReadPassword(const char* question, std::string& password) {
    termios saved{};
    // True only when the settings were really read, so what is restored below is what the terminal
    // had.
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        // The question goes to standard error, which keeps standard output for the result.
        std::cerr << question << std::flush;
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH also throws away what was typed before echo went off, so it cannot become part
        // of the password.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const bool read = static_cast<bool>(std::getline(std::cin, password));
    if (terminal) {
        // Runs after a failed read too; without it the user's shell would stay without echo. The
        // line break stands in for the Enter key, which was not shown.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::cerr << "\n";
    }
    return read;
}

// Finishes every check of the password before it opens the database, so those refusals change
// nothing.
int ResetPassword(const std::string& user) {
    datasource::CDataSource source;
    if (source.Load(reg::Registry::Open(reg::Hive::LocalMachine)) != reg::kSuccess)
        return toolcli::Fail(kProgram, "no data source \"Tessaro Database\" configured");
    std::string password, again;
    if (!ReadPassword(("New password for " + user + ": ").c_str(), password) || password.empty())
        return toolcli::Fail(kProgram, "no new password on standard input");
    // Asked twice only at a terminal, where a typing error cannot be seen; piped input needs just
    // one line.
    if (isatty(STDIN_FILENO) && (!ReadPassword("The same again: ", again) || again != password))
        return toolcli::Fail(kProgram, "the two passwords differ; nothing was changed");
    // A password of exactly kPasswordLength still passes. size() counts bytes, so an accented
    // letter in UTF-8 takes more than one.
    if (password.size() > static_cast<std::size_t>(acqdata::kPasswordLength))
        return toolcli::Fail(kProgram, "the password is longer than the login takes (" +
                                           std::to_string(acqdata::kPasswordLength) + " characters)");
    // Declared before the database so that it is destroyed after it, when the connection is gone.
    const datasource::CPrivateOdbcInst drivers;
    const std::filesystem::path dataFolder = source.DatabaseFile({}).parent_path();
    ado::CADODatabase database;
    if (!database.Open(source.ConnectionString(dataFolder)))
        return toolcli::Fail(kProgram, "cannot open " + source.Describe(dataFolder) + ": " +
                                           ado::ScrubSecrets(database.GetLastErrorString(), {source.password}));
    // A refused user and a failed write are told apart because only the second leaves a database
    // error worth printing.
    switch (acqdata::ResetAdministratorPassword(database, user, password)) {
    case acqdata::UserChange::Done:
        std::cout << "new password set for the administrator " << user << "\n";
        return toolcli::kSuccess;
    case acqdata::UserChange::NotAdministrator:
        return toolcli::Fail(kProgram, user + " is no active administrator of " + source.Describe(dataFolder) +
                                           " (user names compare exactly); nothing was changed");
    default:
        return toolcli::Fail(kProgram, "the new password could not be stored: " +
                                           ado::ScrubSecrets(database.GetLastErrorString(), {source.password}));
    }
}

} // namespace

// Chooses the command by name and argument count together; argc includes the program's name, so
// the four arguments of create-server make 6. The lambda reads argv[1] unchecked and relies on Run
// to call it only when a command was given.
int main(int argc, char** argv) {
    return toolcli::Run(kProgram, argc, argv, [&] {
        const std::string command = argv[1];
        if (command == "create-sqlite" && argc == 3) return CreateSqlite(argv[2]);
        if (command == "create-server" && argc == 6) return CreateServer(argv[2], argv[3], argv[4], argv[5]);
        if (command == "show" && argc == 2) return Show();
        if (command == "reset-password" && argc == 3) return ResetPassword(argv[2]);
        // A known name gets this far only with a wrong count: "show extra" has argc 3, matches no
        // branch above and ends in the last message.
        if (command != "create-sqlite" && command != "create-server" && command != "show" &&
            command != "reset-password")
            return toolcli::BadArgument(kProgram, command,
                                        "unknown command (create-sqlite, create-server, show, reset-password)");
        return toolcli::BadArgument(kProgram, command, "wrong number of arguments");
    });
}
