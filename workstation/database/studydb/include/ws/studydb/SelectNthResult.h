#pragma once
// The web pages show the results of a query one at a time: the n-th study,
// the n-th series of a study or the n-th image of a series.

#include "ws/foundation/Array.h"
#include "ws/records/DICOMRecord.h"

namespace ws {

// Keeps in `results` the n-th (from 1) study (level 2), series (level 3) or
// image (level 4) of a query of level 2 or deeper; with `grouped`, or a
// query of level 2 or 3, a deeper level takes the first study (and series)
// of the results first. The number of studies, series or images there were
// to choose from; 0, and an owning list emptied, when there is no n-th one.
int SelectNthResult(const DICOMRecord& query, Array<DICOMRecord>& results, int level, int n, bool grouped);

}  // namespace ws
