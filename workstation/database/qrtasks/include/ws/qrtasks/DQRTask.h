#pragma once
// One scheduled piece of query/retrieve work: a retrieve to the workstation,
// a move to another node, a synchronisation with an archive, a study
// notification, a database compaction (or a test). A task runs while it is
// due (inside its time window, with attempts left); its attempts are spread
// evenly over its window.

#include "ws/foundation/DateTimeSegment.h"
#include "ws/records/DICOMRecord.h"

#include <cstdint>
#include <cstdio>
#include <functional>

namespace ws {

class DICOMDatabase;
class XML;

// Kinds.
inline constexpr std::uint8_t kTaskTest = 0, kTaskRetrieve = 1, kTaskMove = 2, kTaskSynchronise = 3,
                              kTaskNotify = 4, kTaskCompact = 5, kTaskNone = 6;

class DQRTask {
public:
    // Whoever schedules a task the user asked for (the schedule dialog):
    // with `ask` it asks and may refuse (false); it gives the window.
    using Scheduler = std::function<bool(DQRTask& task, bool ask)>;
    // Installed once by the application before any task is scheduled.
    static void SetScheduler(Scheduler scheduler);

    // Kind none, study root, priority 0, archive and destination 0, two
    // attempts, a new id, a window from now to now + 20 minutes.
    DQRTask();
    DQRTask(const DQRTask& other) = default;
    DQRTask& operator=(const DQRTask& other) = default;
    virtual ~DQRTask() = default;
    void Assign(const DQRTask& other) { *this = other; }

    // 1 and 2 are kept, any other value becomes 0 (medium).
    void SetPriority(int value);
    void SetWindowFromNow(int startMinutes, int lengthMinutes);
    void SetWindow(const DateTime& start, const DateTime& end);
    std::string FormatWindow() const;

    // Whether it may be scheduled: synchronisations and notifications at
    // once; the others as the scheduler decides (without one, from now for
    // 20 minutes).
    bool PrepareRun(bool ask);
    bool IsDueNow() const;
    bool IsNotOver() const;
    bool IsPending() const { return IsDueNow() || IsNotOver(); }
    // One attempt used: the window's start moves on by its share.
    void UseAttempt();

    // Runs the task when it is due: 1 done, 0 not (or nothing to do). A
    // retrieve asks `stopping` at each response and is cancelled when it
    // answers true.
    int Execute(DICOMDatabase* database, const std::function<bool()>& stopping = {});

    // A notification of a study added or removed, for the database's
    // notification peer; the values are escaped so that none can add or
    // change a tag.
    void MakeNotification(const DICOMRecord& record, bool added);

    bool SerializeXML(XML& xml, bool load);
    bool Serialize(std::FILE* stream, bool load);

    std::uint8_t kind = kTaskNone;
    std::uint8_t root = 1;
    std::uint8_t priority = 0;
    std::uint32_t archive = 0;
    std::uint32_t destination = 0;
    std::uint32_t id = 0;
    std::int32_t attempts = 2;
    DICOMRecord query;  // for a notification, field 41 holds its text
    DateTimeSegment window;

private:
    int Synchronise(DICOMDatabase& database, const std::function<bool()>& stopping);
    static std::uint32_t NewId();
};

}  // namespace ws
