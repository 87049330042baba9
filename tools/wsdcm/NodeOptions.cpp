#include "NodeOptions.h"

#include <cstdlib>

using namespace ws;

namespace wsdcm {

bool ParseNode(const std::string& text, RemoteNode& node) {
    std::size_t at = text.find('@');
    if (at == std::string::npos || at == 0) return false;
    node.title = text.substr(0, at);
    std::string rest = text.substr(at + 1);
    std::size_t colon = rest.rfind(':');
    node.host = rest.substr(0, colon);
    if (colon != std::string::npos) {
        char* end = nullptr;
        long port = std::strtol(rest.c_str() + colon + 1, &end, 10);
        if (*end || port <= 0 || port > 65535) return false;
        node.port = static_cast<int>(port);
    }
    return !node.host.empty();
}

void RunLog::Open(const std::string& path) {
    if (path.empty()) return;
    log_.SetPath(path);
    SetLogType(kLogEverything);
    SetClientLog(&log_);
    SetServerLog(&log_);
    open_ = true;
}

RunLog::~RunLog() {
    if (!open_) return;
    SetClientLog(nullptr);
    SetServerLog(nullptr);
}

}  // namespace wsdcm
