/*
 * Gives names to the DICOM tags with which the record reader looks up elements in a data set. Each
 * value is put together from group and element number at compile time, so the pairs can be checked
 * against the DICOM data dictionary.
 */
#pragma once
// The DICOM attributes the study files read and rewrite.

#include "acq/dicomkit/KitTypes.h"

namespace studyfiles::tags {

using dicomkit::Tag;

inline constexpr std::uint32_t kPatientName = Tag(0x0010, 0x0010);
inline constexpr std::uint32_t kPatientId = Tag(0x0010, 0x0020);
inline constexpr std::uint32_t kBirthDate = Tag(0x0010, 0x0030);
inline constexpr std::uint32_t kSex = Tag(0x0010, 0x0040);
inline constexpr std::uint32_t kStudyUid = Tag(0x0020, 0x000D);
inline constexpr std::uint32_t kStudyId = Tag(0x0020, 0x0010);
inline constexpr std::uint32_t kStudyDate = Tag(0x0008, 0x0020);
inline constexpr std::uint32_t kStudyTime = Tag(0x0008, 0x0030);
inline constexpr std::uint32_t kAccessionNumber = Tag(0x0008, 0x0050);
inline constexpr std::uint32_t kReferringPhysician = Tag(0x0008, 0x0090);
inline constexpr std::uint32_t kStudyDescription = Tag(0x0008, 0x1030);
inline constexpr std::uint32_t kModality = Tag(0x0008, 0x0060);
inline constexpr std::uint32_t kSeriesUid = Tag(0x0020, 0x000E);
inline constexpr std::uint32_t kSeriesNumber = Tag(0x0020, 0x0011);
// Series date and time differ from the study's only in the last digit of the element, 0021 against
// 0020 and 0031 against 0030. A mix-up would compile and still read a plausible value.
inline constexpr std::uint32_t kSeriesDate = Tag(0x0008, 0x0021);
inline constexpr std::uint32_t kSeriesTime = Tag(0x0008, 0x0031);
inline constexpr std::uint32_t kBodyPart = Tag(0x0018, 0x0015);
inline constexpr std::uint32_t kProtocolName = Tag(0x0018, 0x1030);
inline constexpr std::uint32_t kViewPosition = Tag(0x0018, 0x5101);
inline constexpr std::uint32_t kSopInstanceUid = Tag(0x0008, 0x0018);

}  // namespace studyfiles::tags
