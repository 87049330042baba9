#pragma once
// The DIMSE commands of wsdcm:
//   wsdcm serve --aet TITLE --port P --db DIR [--kind file|sqlite|pg]
//               [--peer AET[@HOST[:PORT]] ...] [--bind ADDR] [--ts-level N]
//               [--log-level L] [--log-names] [--max-associations N]
//                                        answers echo, store, find, move and
//                                        get from the study database in DIR
//                                        (made, but never its parents) of
//                                        the kind given as for `wsdcm db`
//                                        (sqlite by default; refused, never
//                                        the flat file instead, when it
//                                        cannot be had) on 127.0.0.1 unless
//                                        --bind says otherwise; the
//                                        transfer-syntax level and the
//                                        standard-only setting are the
//                                        database settings' (--ts-level
//                                        wins); the nodes are the database's
//                                        stored list, and each --peer joins
//                                        it for the run (bound
//                                        to HOST when given; PORT is where it
//                                        takes C-MOVEs); all others are
//                                        refused. The log leaves person
//                                        names out unless --log-names. Runs
//                                        until SIGINT/SIGTERM.
//   wsdcm echo  --to AET@HOST:PORT [--aet TITLE]
//   wsdcm store --to AET@HOST:PORT [--aet TITLE] FILE|FOLDER ...
//   wsdcm find  --to AET@HOST:PORT [--aet TITLE] --level L [--root R] [Key=Value ...]
//   wsdcm move  --to AET@HOST:PORT [--aet TITLE] --dest AET --level L [--root R] [Key=Value ...]
//   wsdcm get   --to AET@HOST:PORT [--aet TITLE] --out DIR --level L [--root R] [Key=Value ...]
//                                        requestor operations; each prints
//                                        the final status (and counts) and
//                                        exits 0 for success, 1 for a
//                                        warning or failure
// R is patient, study (default) or patient-study; keys as for `wsdcm query`.
// Titles have at most 16 characters. Common option: --log FILE writes the
// toolkit's log there. Usage.cpp holds what `wsdcm COMMAND --help` prints.

#include <string>

namespace wsdcm {

// The command's exit code, or -1 when the command is not one of these.
int RunDimseCommand(const std::string& command, int argc, char** argv);

}  // namespace wsdcm
