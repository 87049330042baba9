#pragma once
// The orders an ordering system sent (HL7 ORM messages, acknowledged by the
// order list server) and the results that go back to it when a study of an
// order is stored: the result message is built from the one matching order
// and the study, framed, and sent on a thread of its own at the lowest
// priority to the ordering system's result port ("RemoteIP", host and
// optionally ":port", 8004 without one).
//
// A study that no single order matches sends no result unless the list is
// configured to send such results with the study's data alone.

#include "ws/hl7/HL7Message.h"

#include <atomic>
#include <filesystem>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ws {

class DICOMRecord;

class OrderList {
public:
    static constexpr int kDefaultResultPort = 8004;
    static constexpr int kConnectSeconds = 30;

    OrderList() = default;
    // Waits for the results still being sent.
    ~OrderList();
    OrderList(const OrderList&) = delete;
    OrderList& operator=(const OrderList&) = delete;

    std::size_t Count();
    bool Get(std::size_t index, HL7Message& message);
    void Add(HL7Message& message);
    bool Remove(std::size_t index);
    void RemoveAll();
    // Adds the order and saves the list to its file.
    bool AddOrder(HL7Message& message);
    // 1 with a copy of the one order that matches the study, -1 when none or
    // more than one does.
    int FindOrder(const DICOMRecord& record, HL7Message& message);
    // Builds the study's result and sends it; false when nothing is sent.
    bool SendResult(const DICOMRecord& record);
    // Waits until every result started has been sent or has failed.
    void WaitForSenders();

    // The list's file (orders hold patients' names: written for its owner
    // only); the path is remembered for AddOrder.
    bool SerializeFile(const std::filesystem::path& path, bool load);

    void SetRemoteAddress(const std::string& address);
    std::string RemoteAddress();
    // Results for studies without one matching order (off by default).
    void SetSendUnmatchedResults(bool on) { sendUnmatched_.store(on); }
    bool SendsUnmatchedResults() const { return sendUnmatched_.load(); }
    // The address split as it is used: host and port (8004 without ":").
    static bool SplitAddress(const std::string& address, std::string& host, int& port);

private:
    void ReapSenders(bool all);

    std::mutex lock_;
    std::vector<std::unique_ptr<HL7Message>> orders_;
    std::string remoteAddress_;
    std::filesystem::path path_;
    std::atomic<bool> sendUnmatched_{false};
    std::mutex sendersLock_;
    std::list<std::future<void>> senders_;
};

}  // namespace ws
