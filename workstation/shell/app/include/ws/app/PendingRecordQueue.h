#pragma once
// The records that arrived (received or imported) and wait to be offered to
// the open documents. The database threads add, the user-interface thread
// takes them all at once. A full queue takes no more: the records are in the
// study database all the same, only not offered to an open document.

#include "ws/foundation/ArrayTS.h"
#include "ws/records/DICOMRecord.h"

#include <atomic>
#include <cstdint>

namespace ws {

class PendingRecordQueue : public ArrayTS<DICOMRecord> {
public:
    static constexpr std::uint32_t kLimit = 1000;

    PendingRecordQueue() : ArrayTS<DICOMRecord>(1) {}
    // False when the queue holds kLimit records already.
    bool Offer(const DICOMRecord& record) {
        Lock();
        const bool room = Count() < kLimit;
        if (room) Add(record);
        Unlock();
        return room;
    }
    // Moves every waiting record to the end of `list` (an owning list).
    void TakeAll(Array<DICOMRecord>& list) {
        Lock();
        list.TakeFrom(*this, -1);
        Unlock();
    }
    // One call of the taker is asked for at a time: true for the producer
    // that must ask (none is waiting); the taker clears it before it takes,
    // so that records added after its take ask again.
    bool ClaimCall() { return !callPending_.exchange(true); }
    void CallRan() { callPending_.store(false); }

private:
    std::atomic<bool> callPending_{false};
};

}  // namespace ws
