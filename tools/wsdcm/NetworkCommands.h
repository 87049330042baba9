#pragma once
// The network commands of wsdcm, for trying the toolkit's upper layer by
// hand against other nodes:
//   wsdcm associate --to AET@HOST:PORT --sop UID [--sop UID ...] [--aet TITLE]
//                   [--ts UID ...]
//                                        opens an association proposing the
//                                        SOP classes (plus the transfer
//                                        syntaxes given), prints the answer
//                                        and releases
//   wsdcm accept --port P [--aet TITLE] [--peer AET[@HOST] ...] [--bind ADDR]
//                [--ts-level N] [--once]
//                                        accepts associations called TITLE
//                                        (default WSDCM) from the listed
//                                        peers (any calling title without
//                                        --peer), on 127.0.0.1 unless --bind
//                                        says otherwise, and prints each
//                                        negotiation
// Common option: --log FILE writes the toolkit's client and server log there.

#include <string>

namespace wsdcm {

// The command's exit code, or -1 when the command is not one of these.
int RunNetworkCommand(const std::string& command, int argc, char** argv);

}  // namespace wsdcm
