#include "ws/series/SeriesHost.h"

#include <atomic>

namespace ws {
namespace {

ISeriesHost g_defaultHost;
std::atomic<ISeriesHost*> g_host{nullptr};

}  // namespace

ISeriesHost& SeriesHost() {
    ISeriesHost* host = g_host.load();
    return host ? *host : g_defaultHost;
}

void SetSeriesHost(ISeriesHost* host) { g_host.store(host); }

}  // namespace ws
