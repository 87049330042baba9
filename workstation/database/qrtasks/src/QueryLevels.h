#pragma once
// The levels a query information model has, and how far a record's keys
// reach in it: a study-root archive has no patient level, so there a study
// UID alone names a study.

#include "ws/records/DICOMRecord.h"

#include <algorithm>

namespace ws::qrlevels {

// The study level for study root (1), else the patient level.
inline int TopLevel(int root) { return root == 1 ? kLevelStudy : kLevelPatient; }
// The study level for patient/study only (2), else the image level.
inline int BottomLevel(int root) { return root == 2 ? kLevelStudy : kLevelImage; }

// The deepest level whose key, with the keys above it that the root has, is
// definite; 0 when not even the top level's is.
inline int DeepestKeyLevel(const DICOMRecord& record, int root) {
    int found = 0;
    for (int l = TopLevel(root); l <= BottomLevel(root); ++l) {
        if (!IsDefinite(record.GetField(DICOMRecord::KeyFieldOfLevel(l)))) break;
        found = l;
    }
    return found;
}

inline bool HasAnyKey(const DICOMRecord& record) {
    for (int l = kLevelPatient; l <= kLevelImage; ++l)
        if (IsDefinite(record.GetField(DICOMRecord::KeyFieldOfLevel(l)))) return true;
    return false;
}

// The query at the root's top level; the fields below it open.
inline void SetTop(DICOMRecord& record, int root) {
    record.SetLevel(TopLevel(root));
    record.SetLevelValue(TopLevel(root));
}

// The level a query runs at: the one asked for (at least the patient
// level), limited with `limitByKeys` to one below the deepest key the root
// can use; the key fields from that level down are opened (the image key
// stays), and with `limitByKeys` every field below it.
inline int PrepareLevel(DICOMRecord& record, bool limitByKeys, int root) {
    int l = std::max<int>(record.Level(), kLevelPatient);
    if (limitByKeys) l = std::min(l, std::min(std::max(DeepestKeyLevel(record, root), TopLevel(root) - 1) + 1, 4));
    record.PrepareLevel(false, l);
    if (limitByKeys && l <= kLevelSeries) {
        record.SetLevelValue(l + 1);
        record.ResetFromLevel();
        record.SetLevelValue(l);
    }
    return l;
}

}  // namespace ws::qrlevels
