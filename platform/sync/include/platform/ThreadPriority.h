#pragma once
// Thread priorities of the Windows scheduler classes the programs name, as
// nice values of the calling thread (Linux schedules threads one by one):
// work that must never compete with the user's (scheduled retrieves, result
// senders) runs lowest, small servers below normal. A thread that cannot
// lower itself runs on as it is.

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

// THREAD_PRIORITY_LOWEST and THREAD_PRIORITY_BELOW_NORMAL.
inline constexpr int kLowestNice = 10;
inline constexpr int kBelowNormalNice = 5;

inline bool SetCurrentThreadNice(int nice) {
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    return ::setpriority(PRIO_PROCESS, thread, nice) == 0;
}
inline bool SetCurrentThreadLowest() { return SetCurrentThreadNice(kLowestNice); }
inline bool SetCurrentThreadBelowNormal() { return SetCurrentThreadNice(kBelowNormalNice); }

}  // namespace platform
