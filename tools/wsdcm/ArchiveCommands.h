#pragma once
// The archive-service commands of wsdcm, over a study database folder:
//   wsdcm qr find|retrieve|move --db DIR [--kind K] --archive AET[@HOST:PORT]
//            [--aet TITLE] [--root R] [--level L] [--dest AET] [--task] [Key=Value ...]
//                                        the query/retrieve engine against a
//                                        node of the database's list (or one
//                                        given for the run); --task puts the
//                                        retrieve or move in the task file
//   wsdcm qr tasks --db DIR [--kind K] [--aet TITLE] [--wait SECONDS]
//                                        runs the task file's tasks
//   wsdcm worklist post|list --db DIR [FILE]
//                                        the workstation's worklist file
//   wsdcm text --db DIR [--kind K] [--aet TITLE] [--url PORT[@ARCHIVE]]
//            [--worklist PORT] [--orders PORT] [--watch FOLDER] [--subfolders]
//            [--bind ADDR] [--allow ADDR ...] [--results HOST[:PORT]]
//                                        the text interfaces until SIGINT or
//                                        SIGTERM
//   wsdcm hl7 send HOST[:PORT] FILE      sends the message of FILE (one segment
//                                        a line) and prints the acknowledgement
// The files of a database folder: "tasks.dat" (the task list), "mwl.dat"
// (the worklist), "orders.dat" (the order list). Usage.cpp holds what
// `wsdcm COMMAND --help` prints.

#include <string>

namespace wsdcm {

inline constexpr const char* kTaskFile = "tasks.dat";
inline constexpr const char* kWorklistFile = "mwl.dat";
inline constexpr const char* kOrderFile = "orders.dat";

// The command's exit code, or -1 when the command is not one of these.
int RunArchiveCommand(const std::string& command, int argc, char** argv);

}  // namespace wsdcm
