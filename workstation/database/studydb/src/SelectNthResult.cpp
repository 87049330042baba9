/*
 * Narrows a result list in place to the n-th study, series or image and returns how many there
 * were to choose from. The database order comes first because KeepRun counts runs of neighbouring
 * equal UIDs, and records of one study must lie together for that. The display order is applied
 * afterwards and decides which single record is the n-th. A return of 0 means nothing was
 * selected.
 */
#include "ws/studydb/SelectNthResult.h"

#include <cstring>
#include <utility>
#include <vector>

namespace ws {
namespace {

void Empty(Array<DICOMRecord>& list) {
    if (list.Owns()) list.RemoveAll();
}

// Keeps the records of the k-th (from 1) run of equal `field` values, in
// list order; the number of runs, or 0 (the list emptied) when there are
// fewer than k.
int KeepRun(Array<DICOMRecord>& list, int field, int k) {
    // Values A, A, B give the runs (0,1) and (2,2); k = 2 then keeps index 2 alone and returns 2.
    std::vector<std::pair<int, int>> runs;  // first index, last index
    int index = 0;
    for (auto* node = list.First(); node; node = node->next, ++index) {
        // The first node has no predecessor and so opens a run, which keeps runs.back() from being
        // used on an empty vector.
        bool continues = node->prev && std::strcmp(node->prev->element.GetField(field), node->element.GetField(field)) == 0;
        if (continues) runs.back().second = index;
        else runs.emplace_back(index, index);
    }
    if (static_cast<int>(runs.size()) < k) {
        Empty(list);
        return 0;
    }
    auto [first, last] = runs[static_cast<std::size_t>(k - 1)];
    // From the end backwards, so that a removal does not shift the indexes still to be visited.
    for (int i = list.LastIndex(); i >= 0; --i)
        if (i < first || i > last) list.Remove(static_cast<std::uint32_t>(i));
    return static_cast<int>(runs.size());
}

int DatabaseOrder(const DICOMRecord* a, const DICOMRecord* b) { return a->Compare(*b, false); }
int DisplayOrder(const DICOMRecord* a, const DICOMRecord* b) { return a->SortCompare(*b); }

}  // namespace

int SelectNthResult(const DICOMRecord& query, Array<DICOMRecord>& results, int level, int n, bool grouped) {
    const int queryLevel = query.Level();
    if (queryLevel <= kLevelPatient || level < queryLevel || n <= 0 || results.Count() == 0) {
        Empty(results);
        return 0;
    }
    results.Sort(DatabaseOrder);
    if (queryLevel == kLevelStudy || queryLevel == kLevelSeries || grouped) {
        // n applies only at the level asked for; above it the first run is taken, so the n-th
        // series is sought within the first study.
        int studies = KeepRun(results, rec::StInstUID, level == kLevelStudy ? n : 1);
        if (studies == 0 || level == kLevelStudy) return studies;
        int series = KeepRun(results, rec::SerInstUID, level == kLevelSeries ? n : 1);
        if (series == 0) return 0;
        results.Sort(DisplayOrder);
        if (level == kLevelSeries) return series;
    }
    if (static_cast<int>(results.Count()) < n) {
        Empty(results);
        return 0;
    }
    results.Sort(DisplayOrder);
    // Counted before the cut: with 12 records and n = 5, index 4 stays and 12 is returned.
    const int before = static_cast<int>(results.Count());
    for (int i = results.LastIndex(); i >= 0; --i)
        if (i != n - 1) results.Remove(static_cast<std::uint32_t>(i));
    return before;
}

}  // namespace ws
