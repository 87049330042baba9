/*
 * Resolves the host that series code calls: a pointer set for the current thread by a live
 * WorkerSeriesScope wins, then the process-wide one, then a default object; nested scopes restore
 * the pointer they replaced.
 */
#include "ws/series/SeriesHost.h"

#include "SeriesWorker.h"

#include <atomic>

namespace ws {
namespace {

ISeriesHost g_defaultHost;
std::atomic<ISeriesHost*> g_host{nullptr};
thread_local ISeriesHost* t_workerHost = nullptr;

}  // namespace

ISeriesHost& SeriesHost() {
    if (t_workerHost) return *t_workerHost;
    ISeriesHost* host = g_host.load();
    return host ? *host : g_defaultHost;
}

void SetSeriesHost(ISeriesHost* host) { g_host.store(host); }

WorkerSeriesScope::WorkerSeriesScope(ISeriesHost& host) : outer_(t_workerHost) { t_workerHost = &host; }

WorkerSeriesScope::~WorkerSeriesScope() { t_workerHost = outer_; }

}  // namespace ws
