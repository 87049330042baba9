#pragma once
// How many threads one pipeline operation may use. The stages split their
// passes over samples between workers only where every result is the same
// for any count; the default is the number of processors, at most 8.

namespace pixelpipe {

void SetWorkerCount(int count);  // below 1: back to the default
int WorkerCount();

}  // namespace pixelpipe
