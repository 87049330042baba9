/*
 * Gives names to the string-table numbers behind the DICOM dialogs' error messages, column titles
 * and status words. Each value is a key into a table kept elsewhere, so a changed number shows
 * another text or none, and the numbers have gaps that must stay as they are.
 */
#pragma once
// The string-table entries of the DICOM dialogs (texts in the program's
// table, appcore::GetResString).

namespace dicomdialogs::ids {

inline constexpr int kLocalAeEmpty = 5027;
inline constexpr int kWorklistAeEmpty = 5028;
inline constexpr int kWorklistAddressIncomplete = 5029;
inline constexpr int kStorageAeEmpty = 5032;
inline constexpr int kStorageHostEmpty = 5034;
inline constexpr int kInvalidPort = 5035;
inline constexpr int kAeExists = 5042;
inline constexpr int kHostUnresolved = 5043;
inline constexpr int kTooManyNodes = 5123;
inline constexpr int kPrinterAeEmpty = 5192;
inline constexpr int kPrinterAddressEmpty = 5193;
inline constexpr int kNoPrinter = 5194;
inline constexpr int kDicomConfiguration = 5285;
inline constexpr int kColumnAeTitle = 5290;
inline constexpr int kColumnIpAddress = 5291;
inline constexpr int kColumnPort = 5292;
inline constexpr int kColumnPatientName = 5293;
inline constexpr int kColumnPatientId = 5294;
inline constexpr int kColumnStudyDateTime = 5296;
inline constexpr int kColumnStatus = 5313;
inline constexpr int kColumnDestination = 5314;
inline constexpr int kColumnSeries = 5315;
inline constexpr int kColumnImage = 5316;
inline constexpr int kColumnSopInstance = 5317;
inline constexpr int kColumnComment = 5318;
// Entry status and archive state ids are interleaved from here on, so a text cannot be reached by
// adding a StorageState value to this id: kStarting is 1, yet 5319 + 1 is the succeeded text.
inline constexpr int kStatusPending = 5319;
inline constexpr int kStatusSucceeded = 5320;
inline constexpr int kStatusStarting = 5321;
inline constexpr int kStateArchived = 5323;
inline constexpr int kStatusFailed = 5324;
inline constexpr int kStateNotArchived = 5325;
inline constexpr int kStatusConnectionFailed = 5326;
inline constexpr int kStatusRejected = 5327;

}  // namespace dicomdialogs::ids
