#include "dicomnet/DicomServer.h"

#include "dicomdata/DICOMView.h"
#include "dicomnet/PDU_Service.h"
#include "dicomnet/SCProvider.h"

namespace ws {

struct DicomServer::Connection {
    explicit Connection(int logChannel) : association(logChannel) {}
    PDU_Service association;
    std::thread thread;
    std::atomic<bool> finished{false};
};

DicomServer::DicomServer(const RequestHandlers& handlers, int logChannel)
    : handlers_(handlers), logChannel_(logChannel) {}

DicomServer::~DicomServer() { Stop(); }

void DicomServer::Log(const std::string& text) const {
    if (!ShouldLogMessage(text.c_str())) return;
    if (DICOMViewLog* sink = LogForChannel(logChannel_)) sink->ShowLine(text.c_str());
}

bool DicomServer::Start(int port, const char* bindAddress) {
    if (running_) return false;
    if (!listener_.Listen(port, bindAddress)) {
        Log("Server ERROR: cannot listen to port " + std::to_string(port));
        return false;
    }
    stopping_ = false;
    running_ = true;
    Log("Server listens to port " + std::to_string(Port()));
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void DicomServer::Stop() {
    if (!running_.exchange(false)) return;
    stopping_ = true;
    int port = Port();
    listener_.StopListening();
    if (acceptThread_.joinable()) acceptThread_.join();
    {
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        for (auto& c : connections_) c->association.GetSocket().Interrupt();
    }
    ReapFinished(true);
    Log("Server at port " + std::to_string(port) + " was shut down");
}

void DicomServer::AcceptLoop() {
    while (!stopping_) {
        if (!listener_.Accept()) {
            if (!stopping_) Log("Server WARNING: failed to accept more data at port " + std::to_string(Port()));
            break;
        }
        ReapFinished(false);
        auto connection = std::make_unique<Connection>(logChannel_);
        Connection* c = connection.get();
        c->association.GetSocket().AttachConnectedHandle(listener_.TakeConnectedHandle());
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        if (stopping_) break;
        c->thread = std::thread([this, c] { Serve(*c); });
        connections_.push_back(std::move(connection));
    }
}

// One association: accept, then requests until the peer releases, a
// receive fails, or a request is none of the services.
void DicomServer::Serve(Connection& c) {
    PDU_Service& association = c.association;
    int handle = association.GetSocket().TakeConnectedHandle();
    association.GetSocket().SetTimeout(timeout_);
    if (association.Accept(handle, handlers_.filter)) {
        ++accepted_;
        SCProvider provider(logChannel_, handlers_);
        CancelSlot cancelSlot;
        while (!stopping_) {
            if (LogType() != kLogErrorsOnly)
                if (DICOMViewLog* sink = LogForChannel(logChannel_)) sink->ShowTimeStamp();
            DICOMCommandObject request;
            if (!association.ReceiveObject(&request)) break;
            Log("Server object received at port " + std::to_string(Port()) + ":");
            if (!provider.Dispatch(association, request, &cancelSlot)) break;
        }
        association.Release();
    }
    c.finished = true;
}

void DicomServer::ReapFinished(bool all) {
    std::list<std::unique_ptr<Connection>> done;
    {
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if (all || (*it)->finished) {
                done.push_back(std::move(*it));
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : done)
        if (c->thread.joinable()) c->thread.join();
}

}  // namespace ws
