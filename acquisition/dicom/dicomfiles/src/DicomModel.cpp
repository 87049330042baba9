/*
 * Converts between a base SOP Instance UID and its derived form, which carries one extra ".1", and
 * answers questions an image can settle from its own getters and its parents. The UID members of
 * IDicomImage pass their own UID to the free functions, and the patient is reached by way of
 * series and study.
 */
#include "acq/dicomfiles/DicomModel.h"

#include <charconv>

namespace dicomfiles {

namespace {
constexpr std::string_view kDerivedSuffix = ".1";

bool EndsWithDerivedSuffix(std::string_view uid) {
    // The strict comparison keeps a bare ".1" from counting as suffixed, so stripping can't leave
    // an empty UID.
    return uid.size() > kDerivedSuffix.size() && uid.substr(uid.size() - kDerivedSuffix.size()) == kDerivedSuffix;
}
}  // namespace

std::string BaseSopInstanceUid(std::string_view uid) {
    if (EndsWithDerivedSuffix(uid)) uid.remove_suffix(kDerivedSuffix.size());
    return std::string(uid);
}

std::string DerivedSopInstanceUid(std::string_view uid) {
    if (EndsWithDerivedSuffix(uid)) return std::string(uid);
    return std::string(uid) + std::string(kDerivedSuffix);
}

IDicomStudy* IDicomImage::GetStudy() const {
    IDicomSeries* series = GetSeries();
    return series != nullptr ? series->GetStudy() : nullptr;
}

IDicomPatient* IDicomImage::GetPatient() const {
    IDicomStudy* study = GetStudy();
    return study != nullptr ? study->GetPatient() : nullptr;
}

std::string IDicomImage::GetBaseSOPInstanceUID() const { return BaseSopInstanceUid(GetSOPInstanceUID()); }

std::string IDicomImage::GetDerivedSOPInstanceUID() const { return DerivedSopInstanceUid(GetSOPInstanceUID()); }

bool IDicomImage::IsFullSizePlate() const {
    const std::string plate = GetPlateID();
    long number = 0;
    const auto [end, error] = std::from_chars(plate.data(), plate.data() + plate.size(), number);
    // An empty or non-numeric plate ID stops here. Parsing ends at the first non-digit, so "289A"
    // still yields 289.
    if (error != std::errc() || end == plate.data()) return false;
    const std::string size = GetCassetteSize();
    return (number == 289 && size == "30CMX40CM") || (number == 257 && size == "14INX17IN");
}

}  // namespace dicomfiles
