#pragma once
// SOP class helpers: which service a SOP class belongs to, its query root,
// and whether it is a storage class.

#include <vector>

namespace ws {

// Kinds of ClassifySOPClass.
inline constexpr int kSOPOther = 0;
inline constexpr int kSOPVerification = 1;
inline constexpr int kSOPFind = 2;
inline constexpr int kSOPGet = 3;
inline constexpr int kSOPMove = 4;
inline constexpr int kSOPStorage = 5;
// Query roots.
inline constexpr int kPatientRoot = 0;
inline constexpr int kStudyRoot = 1;
inline constexpr int kPatientStudyOnly = 2;

int ClassifySOPClass(const char* uid, int* root = nullptr);
bool IsStorageSOPClass(const char* uid);
bool IsGetModel(const char* uid);
// The storage classes a C-GET requestor offers to take the objects back in
// when it cannot know theirs (StorageClasses.cpp says which).
const std::vector<const char*>& RetrievableStorageClasses();

}  // namespace ws
