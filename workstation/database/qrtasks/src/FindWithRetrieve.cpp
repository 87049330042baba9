// A search of the local database that fetches what it lacks from the
// selected archive and waits for the objects to arrive: the web and URL
// servers answer from the workstation's own copies.

#include "ws/qrtasks/DQR.h"

#include "QueryLevels.h"

#include "ws/studydb/DICOMDatabase.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace ws {
namespace {

using Clock = std::chrono::steady_clock;
// Waits are taken in slices this long, so that an arrival or a stop is
// noticed at once.
constexpr auto kSlice = std::chrono::milliseconds(100);
// The retrieving pass waits for arrivals this many times waitSeconds x 100 ms.
constexpr int kArrivalWaits = 5;

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double SecondsOf(DateTime t) { return t.GetSeconds(); }

}  // namespace

bool DQR::SleepUnlessCancelled(double seconds) {
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < until) {
        if (cancelled && cancelled()) return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(kSlice, until - Clock::now()));
    }
    return !(cancelled && cancelled());
}

// The records of the loose query whose files were written since the start;
// the first and the latest of those times.
int DQR::SearchArrived(DICOMRecord& loose, const DateTime& start, Array<DICOMRecord>& list, DateTime& latest) {
    Array<DICOMRecord> found;
    DICOMRecord asked(loose);
    database_->FindRecords(asked, found, kQueryAll, 0);
    list.RemoveAll();
    for (auto* node = found.First(); node; node = node->next) {
        DateTime written;
        if (!node->element.GetFileTime(written, 'm') || written.IsBefore(start)) continue;
        if (latest.IsEmpty() || written.IsAfter(latest)) latest = written;
        list.Add(node->element);
    }
    return static_cast<int>(list.Count());
}

int DQR::FindWithRetrieve(const DICOMRecord& record, Array<DICOMRecord>& list, double waitSeconds) {
    if (!database_) return 0;
    DICOMRecord asked(record), loose(record);
    loose.MakeLooseQuery();
    {
        DICOMRecord local(asked);
        database_->FindRecords(local, list, kQueryAll, 0);
        if (list.Count() > 0) return static_cast<int>(list.Count());
    }
    bool retrieving = true;
    DateTime start, latest;
    Clock::time_point started = Clock::now();
    for (;;) {
        list.RemoveAll();
        const bool waitingPass = !retrieving;
        if (retrieving) {
            start.SetNow();
            started = Clock::now();
            latest.Clear();
            const int before = database_->ReceivedCount();
            RetrieveRecord(asked, false);
            bool arrived = false;
            for (int i = 0; i < kArrivalWaits && !arrived; ++i) {
                const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<double>(waitSeconds * 0.1));
                while (Clock::now() < until && !(arrived = database_->ReceivedCount() != before)) {
                    if (!SleepUnlessCancelled(0.1)) return 0;
                }
                arrived = arrived || database_->ReceivedCount() != before;
            }
            if (arrived) {
                if (!SleepUnlessCancelled(waitSeconds * 0.05)) return 0;
                SearchArrived(loose, start, list, latest);
            }
        } else {
            SearchArrived(loose, start, list, latest);
        }
        const int count = static_cast<int>(list.Count());
        if (count == 0) {
            const int deepest = qrlevels::DeepestKeyLevel(asked, root_);
            if (deepest < kLevelStudy) return 0;
            asked.SetLevel(deepest - 1);  // the deepest key is let go: one level wider
            retrieving = true;
            continue;
        }
        if (waitingPass || waitSeconds < 1) return count;
        // The arrivals so far: when the last came long after the gaps
        // between them, the rest is not coming.
        const double elapsed = SecondsSince(started);
        const double spread = SecondsOf(latest) - SecondsOf(start);
        const double gap = spread * 2 / count;
        const double sinceLast = SecondsOf([] {
                                     DateTime now;
                                     now.SetNow();
                                     return now;
                                 }()) -
                                 SecondsOf(latest);
        if (elapsed >= waitSeconds || spread < 0.001 || sinceLast > gap) return count;
        waitSeconds -= elapsed;
        if (!SleepUnlessCancelled(std::min(waitSeconds, gap))) return count;
        retrieving = false;
    }
}

}  // namespace ws
