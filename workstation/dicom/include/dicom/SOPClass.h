#pragma once
// SOP class helpers and the negotiation settings and counters of the upper
// layer.

#include <cstdint>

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
bool IsAcceptableAbstractSyntax(const char* uid);

// "PresentationContextAccept.TSAcceptLevel": the highest encoding code
// accepted for storage (and offered by a C-GET requestor); default 10.
int TSAcceptLevel();
void SetTSAcceptLevel(int level);
// "AbstractSyntax.StandardOnly": accept only "1.2.840.10008." syntaxes.
bool StandardOnly();
void SetStandardOnly(bool on);

// Presentation context IDs 3, 5, ..., 255, 1, 3, ...
std::uint8_t NextPresentationContextID();

}  // namespace ws
