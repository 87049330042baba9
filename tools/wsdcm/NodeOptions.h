#pragma once
// What the network commands of wsdcm share: the node named on the command
// line, the titles given, and the toolkit's log of the run.

#include "ws/dicomdata/DICOMView.h"
#include "ws/dicomnet/PDU_Service.h"

#include <cstdint>
#include <string>

namespace wsdcm {

// An AE title as the standard allows it: 1 to 16 characters, not only
// blanks, without a backslash or a control character. False with a message
// naming `given` (the argument it came in) otherwise: a longer title would
// be cut, and the node would answer to another name than the one typed.
bool CheckTitle(const std::string& title, const std::string& given);

// "AET@HOST:PORT" (or "AET@HOST", port 104); the title checked as above.
bool ParseNode(const std::string& text, ws::RemoteNode& node);

// The log level a name gives: errors, summaries or everything; -1 for
// anything else.
int ParseLogLevel(const std::string& text);

// The toolkit's client and server log of this run, written to a file when a
// path is given: everything unless another level is asked for. Person names
// are left out of the objects it shows unless `names` is set.
class RunLog {
public:
    void Open(const std::string& path, std::uint8_t level = ws::kLogEverything, bool names = true);
    ~RunLog();

private:
    class Sink : public ws::DICOMViewLog {
    public:
        bool showNames = true;
        void ShowObject(ws::DICOMObject& dataSet) override;
    };
    Sink log_;
    bool open_ = false;
};

}  // namespace wsdcm
