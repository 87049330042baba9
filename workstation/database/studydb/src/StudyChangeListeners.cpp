// The services above the database that hear of study changes.

#include "ws/studydb/DICOMDatabase.h"

#include <algorithm>

namespace ws {

int DICOMDatabase::AddStudyChangeListener(StudyChangeListener listener) {
    std::lock_guard lock(studyListenersLock_);
    const int id = nextStudyListener_++;
    studyListeners_.emplace_back(id, std::move(listener));
    return id;
}

void DICOMDatabase::RemoveStudyChangeListener(int id) {
    std::lock_guard lock(studyListenersLock_);
    studyListeners_.erase(std::remove_if(studyListeners_.begin(), studyListeners_.end(),
                                         [id](const auto& entry) { return entry.first == id; }),
                          studyListeners_.end());
}

// Called under the lock, so that a listener being removed is never called
// after its owner has gone.
int DICOMDatabase::TellStudyListeners(bool added, const DICOMRecord& record) {
    std::lock_guard lock(studyListenersLock_);
    int made = 0;
    const auto listeners = studyListeners_;  // a listener may add or remove others
    for (const auto& [id, listener] : listeners)
        if (listener) made += listener(added, record);
    return made;
}

}  // namespace ws
