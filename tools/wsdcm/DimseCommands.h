#pragma once
// The DIMSE commands of wsdcm:
//   wsdcm serve --aet TITLE --port P --db DIR [--kind file|sqlite|pg]
//               [--peer AET[@HOST[:PORT]] ...] [--bind ADDR] [--ts-level N]
//                                        answers echo, store, find, move and
//                                        get from the study database in DIR
//                                        of the kind given as for `wsdcm db`
//                                        (sqlite by default; refused, never
//                                        the flat file instead, when it
//                                        cannot be had); the transfer-syntax
//                                        level and standard-only setting are
//                                        the database settings' (--ts-level
//                                        wins); each --peer is a node allowed
//                                        to store, query and retrieve (bound
//                                        to HOST when given; PORT is where it
//                                        takes C-MOVEs); all others are
//                                        refused. Runs until SIGINT/SIGTERM.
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
// Common option: --log FILE writes the toolkit's log there.

#include <string>

namespace wsdcm {

// The command's exit code, or -1 when the command is not one of these.
int RunDimseCommand(const std::string& command, int argc, char** argv);

}  // namespace wsdcm
