#pragma once
// What the network commands of wsdcm share: the node named on the command
// line, the titles given, and the toolkit's log of the run.

#include "ws/dicomdata/DICOMView.h"
#include "ws/dicomnet/PDU_Service.h"
#include "ws/entities/ApplicationEntityList.h"

#include <cstdint>
#include <string>
#include <vector>

namespace wsdcm {

// An AE title as the standard allows it: 1 to 16 characters, not only
// blanks, without a backslash or a control character. False with a message
// naming `given` (the argument it came in) otherwise: a longer title would
// be cut, and the node would answer to another name than the one typed.
bool CheckTitle(const std::string& title, const std::string& given);

// "AET@HOST:PORT" (or "AET@HOST", port 104); the title checked as above.
bool ParseNode(const std::string& text, ws::RemoteNode& node);

// "AET[@HOST[:PORT]]": a node that may store, query and retrieve (bound to
// HOST when given; PORT is where this side reaches it).
bool MakePeer(const std::string& text, ws::ApplicationEntity& peer);

// The database's stored node list serves as it is, with entry 0 answering
// to the title of this run and the peers of the command line added for the
// run. Whatever the run changed is put back when it ends, before the list
// is saved: the stored list is the workstation's, not this command's.
class RunNodes {
public:
    explicit RunNodes(ws::ApplicationEntityList& nodes);
    ~RunNodes();
    RunNodes(const RunNodes&) = delete;
    RunNodes& operator=(const RunNodes&) = delete;

    void AnswerAs(const std::string& title);
    // False when the peer's title is this node's own.
    bool Add(const ws::ApplicationEntity& peer);
    int Count() { return static_cast<int>(nodes_.Count()) - 1; }

private:
    ws::ApplicationEntityList& nodes_;
    ws::ApplicationEntity storedLocal_;
    std::vector<ws::ApplicationEntity> replaced_;
};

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
