#pragma once
// Inside the series module: while a worker thread reads a file for the
// user-interface thread, SeriesHost() on that thread is the worker's own
// form (memory never low, no unloading, its own copy of the templates, no
// database): the user-interface thread checks the memory and unloads.

#include "ws/series/SeriesHost.h"

namespace ws {

class WorkerSeriesScope {
public:
    explicit WorkerSeriesScope(ISeriesHost& host);
    ~WorkerSeriesScope();
    WorkerSeriesScope(const WorkerSeriesScope&) = delete;
    WorkerSeriesScope& operator=(const WorkerSeriesScope&) = delete;

private:
    ISeriesHost* outer_;
};

}  // namespace ws
