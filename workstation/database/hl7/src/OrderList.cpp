/*
 * Keeps the received orders in memory and in an XML file, and sends a study's result to the
 * ordering system in the background. SendResult looks up the order with FindOrder, lets it build
 * the result, and starts SendFrame on a thread whose future is kept until ReapSenders collects it.
 * One mutex guards the orders, the address and the path, a second one the futures. Neither can be
 * locked twice by the same thread, so methods that call each other must release theirs first.
 */
#include "ws/hl7/OrderList.h"

#include "ws/dicomdata/DICOMView.h"
#include "ws/dicomnet/Socket.h"
#include "platform/AtomicFile.h"
#include "platform/ThreadPriority.h"
#include "ws/records/DICOMRecord.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace ws {
namespace {

constexpr const char* kRemoteAddressKey = "RemoteIP";
constexpr const char* kSendUnmatchedKey = "SendUnmatchedResults";

void LogLine(const std::string& line) {
    if (DICOMViewLog* log = ClientLog()) log->ShowLine(line.c_str());
}

// Sends one framed result; failures are logged, never retried (the
// ordering system asks again when it misses one).
void SendFrame(const std::string& host, int port, const std::string& frame) {
    // Lowers the calling thread for good, so this function belongs on a thread of its own.
    platform::SetCurrentThreadLowest();
    Socket socket;
    socket.SetTimeout(OrderList::kConnectSeconds);
    if (!socket.Open(host.c_str(), port) || !socket.Send(frame.data(), frame.size())) {
        LogLine("WARNING: HL7 result not sent to " + host + ":" + std::to_string(port));
        return;
    }
    socket.FinishSending();
    socket.Close();
}

}  // namespace

OrderList::~OrderList() { ReapSenders(true); }

std::size_t OrderList::Count() {
    std::lock_guard lock(lock_);
    return orders_.size();
}

bool OrderList::Get(std::size_t index, HL7Message& message) {
    std::lock_guard lock(lock_);
    if (index >= orders_.size()) return false;
    // Done under the lock, while no other thread can remove the order.
    message.CopyFrom(*orders_[index]);
    return true;
}

void OrderList::Add(HL7Message& message) {
    auto copy = std::make_unique<HL7Message>();
    // The new message is filled before the lock is taken, so other threads wait only for the push.
    copy->CopyFrom(message);
    std::lock_guard lock(lock_);
    orders_.push_back(std::move(copy));
}

bool OrderList::Remove(std::size_t index) {
    std::lock_guard lock(lock_);
    if (index >= orders_.size()) return false;
    // Later orders move down by one, so indexes obtained earlier no longer fit.
    orders_.erase(orders_.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

void OrderList::RemoveAll() {
    std::lock_guard lock(lock_);
    orders_.clear();
}

bool OrderList::AddOrder(HL7Message& message) {
    Add(message);
    std::filesystem::path path;
    {
        // Only the path is read under the lock: SerializeFile takes the same mutex and would
        // deadlock if it were still held. An empty path means no file was ever loaded or saved,
        // and the order stays in memory only.
        std::lock_guard lock(lock_);
        path = path_;
    }
    if (!path.empty()) SerializeFile(path, false);
    return true;
}

int OrderList::FindOrder(const DICOMRecord& record, HL7Message& message) {
    // Held to the end because `found` points into the list. `message` is left untouched when the
    // result is -1.
    std::lock_guard lock(lock_);
    HL7Message* found = nullptr;
    for (const auto& order : orders_) {
        if (!order->MatchesStudy(record)) continue;
        if (found) return -1;  // two orders fit: which one is not ours to guess
        found = order.get();
    }
    if (!found) return -1;
    message.CopyFrom(*found);
    return 1;
}

bool OrderList::SplitAddress(const std::string& address, std::string& host, int& port) {
    const std::size_t colon = address.rfind(':');
    // Without a colon `rfind` gives npos, and substr then takes the whole address as the host.
    host = address.substr(0, colon);
    port = kDefaultResultPort;
    if (colon != std::string::npos) {
        char* end = nullptr;
        const long n = std::strtol(address.c_str() + colon + 1, &end, 10);
        // "ris:x" stops at the "x", while "ris:" and "ris:0" give 0; all are refused. `host` has
        // been overwritten by then, so the outputs count only when the result is true.
        if (*end || n <= 0 || n > 65535) return false;
        port = static_cast<int>(n);
    }
    return !host.empty();
}

bool OrderList::SendResult(const DICOMRecord& record) {
    HL7Message order;
    const bool matched = FindOrder(record, order) == 1;
    // From here an unmatched `order` is simply empty, and MakeResult fills the result from the
    // study alone.
    if (!matched && !sendUnmatched_.load()) return false;
    HL7Message result;
    order.MakeResult(record, result);
    // Each sender has its own frame: nothing is shared with the next result.
    std::string frame = result.ToFramed();
    std::string host;
    int port = 0;
    if (frame.empty() || !SplitAddress(RemoteAddress(), host, port)) return false;
    // Collects finished senders so that the list does not grow with each result; it must come
    // before the lock below, which it takes itself.
    ReapSenders(false);
    std::lock_guard lock(sendersLock_);
    // The future has to be kept: destroying one that came from std::async waits for its thread,
    // which would make this call last as long as the sending. True therefore means started, not
    // delivered.
    senders_.push_back(std::async(std::launch::async, SendFrame, host, port, std::move(frame)));
    return true;
}

void OrderList::ReapSenders(bool all) {
    std::lock_guard lock(sendersLock_);
    for (auto it = senders_.begin(); it != senders_.end();) {
        // A wait of zero seconds only asks whether the sender is done. With `all` the loop blocks
        // on each in turn, holding the lock, so a new SendResult waits as well.
        if (all || it->wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            it->wait();
            it = senders_.erase(it);
        } else {
            ++it;
        }
    }
}

void OrderList::WaitForSenders() { ReapSenders(true); }

void OrderList::SetRemoteAddress(const std::string& address) {
    std::lock_guard lock(lock_);
    remoteAddress_ = address;
}

std::string OrderList::RemoteAddress() {
    std::lock_guard lock(lock_);
    return remoteAddress_;
}

bool OrderList::SerializeFile(const std::filesystem::path& path, bool load) {
    XML xml;
    if (load) {
        // A file that cannot be read leaves the list, the address and the remembered path as they
        // were.
        if (!xml.SerializeFile(path, true)) return false;
        std::lock_guard lock(lock_);
        path_ = path;
        orders_.clear();
        for (int i = 0;; ++i) {
            auto message = std::make_unique<HL7Message>();
            // Items are numbered from 0 without gaps, so the first missing or empty one ends the
            // list.
            if (!xml.GetListItemTree(*message, nullptr, i) || !message->Root().HasContent()) break;
            orders_.push_back(std::move(message));
        }
        std::string address;
        if (xml.ExchangeString(kRemoteAddressKey, address, true) == 2) remoteAddress_ = address;
        bool unmatched = false;
        if (xml.ExchangeBool(kSendUnmatchedKey, unmatched, true)) sendUnmatched_.store(unmatched);
        return true;
    }
    {
        std::lock_guard lock(lock_);
        path_ = path;
        int index = 0;
        for (const auto& order : orders_) {
            xml.SetListItemTree(*order, nullptr, &index, false);
            ++index;
        }
        std::string address = remoteAddress_;
        xml.ExchangeString(kRemoteAddressKey, address, false);
        bool unmatched = sendUnmatched_.load();
        xml.ExchangeBool(kSendUnmatchedKey, unmatched, false);
    }
    // The lock is released by now: the XML holds all that is needed, and a slow disk does not hold
    // up other threads.
    const std::string* text = xml.Serialise();
    return text && platform::WriteFileAtomically(path, *text, platform::kOwnerOnlyWrite).ok;
}

}  // namespace ws
