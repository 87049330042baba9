#pragma once
// What each wsdcm command takes, as `wsdcm COMMAND --help` prints it and as
// a command line a command cannot use is answered (the database commands
// each on their own: `wsdcm db add --help`).

#include <string>

namespace wsdcm {

// The usage of "COMMAND" or "db ACTION" ("db" alone: every database
// command); null for a command wsdcm does not have.
const char* CommandUsage(const std::string& command);

// The command named by a command line ("wsdcm [--dict PATH] COMMAND ...";
// "db ACTION" for the database commands), empty when it names none.
std::string CommandOf(int argc, char** argv);

// "usage: ..." of the command on standard output (0), or on standard error
// for a command line it cannot use (2).
int PrintCommandHelp(const std::string& command);
int PrintCommandUsage(const std::string& command);

}  // namespace wsdcm
