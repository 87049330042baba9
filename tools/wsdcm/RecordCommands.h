#pragma once
// The study-record commands of wsdcm:
//   wsdcm anonymize IN OUT [--settings FILE|FOLDER | --key -]
//                                        de-identifies a file with keyed
//                                        values; the key is the site's
//                                        secret from a study database's
//                                        settings, or the first line of
//                                        standard input (a random one for
//                                        this run without either)
//   wsdcm place FILE FOLDER              files the object under a database
//                                        folder as the study database does
//                                        and prints its path
//   wsdcm query --level L [--root study|patient|patient-study]
//               [--return-keys] [Key=Value ...]
//                                        prints the C-FIND identifier of a
//                                        query (without --return-keys the
//                                        C-MOVE identifier with hidden keys)

#include <string>

namespace wsdcm {

// The command's exit code, or -1 when the command is not one of these.
int RunRecordCommand(const std::string& command, int argc, char** argv);

}  // namespace wsdcm
