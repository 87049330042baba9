#pragma once
// The study-record commands of wsdcm:
//   wsdcm anonymize IN OUT [--key KEY]   de-identifies a file with keyed
//                                        values (KEY: the site's secret; a
//                                        random one for this run without it)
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
