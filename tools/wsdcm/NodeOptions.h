#pragma once
// What the network commands of wsdcm share: the node named on the command
// line, and the toolkit's log of the run.

#include "dicomdata/DICOMView.h"
#include "dicomnet/PDU_Service.h"

#include <string>

namespace wsdcm {

// "AET@HOST:PORT" (or "AET@HOST", port 104).
bool ParseNode(const std::string& text, ws::RemoteNode& node);

// The toolkit's client and server log of this run, written to a file when a
// path is given (everything is logged then).
class RunLog {
public:
    void Open(const std::string& path);
    ~RunLog();

private:
    ws::DICOMViewLog log_;
    bool open_ = false;
};

}  // namespace wsdcm
