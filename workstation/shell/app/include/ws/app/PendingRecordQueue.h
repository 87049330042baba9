#pragma once
// The records that arrived (received or imported) and wait to be offered to
// the open documents. The database threads add, the user-interface thread
// takes them all at once. A full queue takes no more: the records are in the
// study database all the same, only not offered to an open document.

#include "ws/foundation/ArrayTS.h"
#include "ws/records/DICOMRecord.h"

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
};

}  // namespace ws
