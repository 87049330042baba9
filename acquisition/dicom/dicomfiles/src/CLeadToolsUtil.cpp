/*
 * Builds DICOM files from the model objects and changes files already on disk, with one data set
 * in memory per file. Scans and print files are put together tag by tag in BuildCrDataSet; derived
 * copies, pixel rewrites and patient updates load the existing file first, convert its text to
 * UTF-8 and change single attributes. New pixels go through PutPixels, which checks the buffer
 * against its stated size before it touches the data set. Each path declares the character set
 * after its last text and then saves, and a failed load or pixel check ends the work on that file
 * before SaveDS.
 */
#include "acq/dicomfiles/CLeadToolsUtil.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "acq/dicomfiles/PatientAttributes.h"
#include "acq/strings/StringIds.h"
#include "dicomutil/CUidSource.h"
#include "logger/CLogger.h"
#include "platform/Prompt.h"
#include "platform/Uid.h"

namespace dicomfiles {

using namespace dicomkit;

namespace {

// The text of a storage folder that is missing, when the program gives none.
constexpr char kMissingStorageFolderDefault[] =
    "Unable to locate storage folder: %s. *.dcm file will be stored in default folder: %s.";

constexpr std::uint32_t kImageType = Tag(0x0008, 0x0008);
constexpr std::uint32_t kReferencedSopClass = Tag(0x0008, 0x1150);
constexpr std::uint32_t kReferencedSopInstance = Tag(0x0008, 0x1155);
constexpr std::uint32_t kSourceImageSequence = Tag(0x0008, 0x2112);
constexpr std::uint32_t kSopClassUid = Tag(0x0008, 0x0016);
constexpr std::uint32_t kSopInstanceUid = Tag(0x0008, 0x0018);
constexpr std::uint32_t kProtocolName = Tag(0x0018, 0x1030);
constexpr std::uint32_t kSeriesInstanceUid = Tag(0x0020, 0x000E);
constexpr std::uint32_t kPatientName = Tag(0x0010, 0x0010);
constexpr std::uint32_t kPatientId = Tag(0x0010, 0x0020);
constexpr std::uint32_t kBirthDate = Tag(0x0010, 0x0030);
constexpr std::uint32_t kPatientSex = Tag(0x0010, 0x0040);
constexpr std::uint32_t kPhotometric = Tag(0x0028, 0x0004);
constexpr std::uint32_t kRows = Tag(0x0028, 0x0010);
constexpr std::uint32_t kColumns = Tag(0x0028, 0x0011);
constexpr std::uint32_t kBitsStored = Tag(0x0028, 0x0101);
constexpr std::uint32_t kHighBit = Tag(0x0028, 0x0102);
constexpr std::uint32_t kPixelRepresentation = Tag(0x0028, 0x0103);
// The VR of this and the next attribute is US or SS depending on the pixel representation, so
// PutPixels inserts them itself and does not go through PutShort.
constexpr std::uint32_t kSmallestPixel = Tag(0x0028, 0x0106);
constexpr std::uint32_t kLargestPixel = Tag(0x0028, 0x0107);
constexpr std::uint32_t kWindowCenter = Tag(0x0028, 0x1050);
constexpr std::uint32_t kWindowWidth = Tag(0x0028, 0x1051);

// Every element is written with its VR from the data dictionary, whatever
// the source of its value carries; private tags fall back to `fallback`.
std::uint16_t VrOf(std::uint32_t tag, std::uint16_t fallback) {
    const std::uint16_t dictionary = LDicomDS::GetDictionaryVR(tag);
    return dictionary == vr::UN || dictionary == 0 ? fallback : dictionary;
}

// Found anywhere in the data set, or inserted at the top level.
pDICOMELEMENT FindOrInsert(LDicomDS& ds, std::uint32_t tag, std::uint16_t fallbackVr = vr::UN) {
    // The result is null only when the insert fails; the Put helpers below then write nothing.
    if (pDICOMELEMENT found = ds.FindFirstElement(nullptr, tag, true)) return found;
    return ds.InsertElement(nullptr, tag, VrOf(tag, fallbackVr));
}

// Empty text still has an effect: the element is inserted and SetValue leaves it without a value,
// which is how a new file gets its empty type 2 attributes. In a loaded file an element that is
// already there keeps its old value. The answer of SetValue is dropped, so a text that does not
// parse, such as the date "1990", also leaves the element as it was.
void PutText(LDicomDS& ds, std::uint32_t tag, std::string_view text) {
    if (pDICOMELEMENT element = FindOrInsert(ds, tag)) CLeadToolsUtil::SetValue(ds, element, text);
}

void PutShort(LDicomDS& ds, std::uint32_t tag, std::uint16_t value) {
    const std::uint16_t values[] = {value};
    if (pDICOMELEMENT element = FindOrInsert(ds, tag)) ds.SetShortValue(element, values);
}

void PutDouble(LDicomDS& ds, std::uint32_t tag, std::span<const double> values) {
    if (pDICOMELEMENT element = FindOrInsert(ds, tag)) ds.SetDoubleValue(element, values);
}

void PutLong(LDicomDS& ds, std::uint32_t tag, std::int32_t value) {
    const std::int32_t values[] = {value};
    if (pDICOMELEMENT element = FindOrInsert(ds, tag)) ds.SetLongValue(element, values);
}

// The patient module's attributes of an animal: every one of them when the
// patient has a species, empty where unknown as their types allow (breed
// code and registration sequences and responsible organisation, which the
// records never hold, always so); none of them for a patient without one,
// where an empty species or a breed would declare an animal whose species
// is missing. The responsible person, which any patient may have, is
// written for an animal and whenever it is named, with its role.
void PutAnimalPatient(LDicomDS& ds, const IDicomPatient* patient) {
    // `get` is a pointer to a member function, so one lambda serves all the getters. A null
    // patient gives empty text throughout, which makes `animal` false and ends the function
    // without writing anything.
    auto text = [&](auto get) { return patient != nullptr ? (patient->*get)() : std::string(); };
    const std::string species = text(&IDicomPatient::GetSpecies);
    const std::string owner = text(&IDicomPatient::GetOwnerName);
    const bool animal = !species.empty();
    // An animal without a known owner gets an empty (0010,2297) and no role. A patient without a
    // species but with a named owner gets the name and the role, and nothing further.
    if (animal || !owner.empty()) PutText(ds, Tag(0x0010, 0x2297), owner);
    if (!owner.empty()) PutText(ds, Tag(0x0010, 0x2298), "OWNER");
    if (!animal) return;
    PutText(ds, Tag(0x0010, 0x2201), species);
    PutText(ds, Tag(0x0010, 0x2292), text(&IDicomPatient::GetBreed));
    PutText(ds, Tag(0x0010, 0x2203), text(&IDicomPatient::GetNeutered));
    FindOrInsert(ds, Tag(0x0010, 0x2293));
    FindOrInsert(ds, Tag(0x0010, 0x2294));
    FindOrInsert(ds, Tag(0x0010, 0x2299));
}

// The whole text must be one finite decimal number once the padding spaces are gone: "12.5 " gives
// 12.5, while "12.5kV", "inf" and empty text give nothing. std::from_chars ignores the locale, so
// the decimal separator is a point on every workstation.
std::optional<double> ParseNumber(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// No spaces are trimmed here: "1 " is refused because the parse stops before the end. Leading
// zeros are plain decimal, so "08" is 8.
std::optional<int> ParseDigits(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The result has at least one part, and empty parts are kept: "0.1\0.2" gives two, and a text that
// ends with a backslash gives an empty last one, which ParseNumber later refuses. The views point
// into `text` and must not outlive it.
std::vector<std::string_view> SplitValues(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\\', start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// A plain file name: one path component that cannot leave its folder.
bool IsPlainFileName(const std::string& name) {
    // The name is joined to the storage folder with the path operator, where an absolute name such
    // as "/tmp/x" would replace the folder and ".." would climb out of it. A zero byte would cut
    // the name short in the system call. Dots inside a name, as in "a..b", are allowed.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Every text other than exactly "MONOCHROME1" becomes "MONOCHROME2", an empty one included, so
// InsertImage is given one of these two names.
std::string Photometric(const std::string& imagePhotometric) {
    return imagePhotometric == "MONOCHROME1" ? "MONOCHROME1" : "MONOCHROME2";
}

// The smallest and largest sample the buffer really holds, read as signed
// values when the samples are signed.
std::pair<int, int> SampleRange(PixelBuffer pixels, std::uint16_t bitsAllocated, bool isSigned, std::size_t count) {
    // Does no bounds check: the caller must have made sure that `pixels` holds `count` samples, as
    // PutPixels does. The limits start crossed over so that the first sample replaces both.
    int smallest = std::numeric_limits<int>::max();
    int largest = std::numeric_limits<int>::min();
    for (std::size_t i = 0; i < count; ++i) {
        int sample = 0;
        if (bitsAllocated == 16) {
            // The low byte comes first: the bytes 0x34 0x12 make 0x1234, or 4660. The bytes 0xFF
            // 0xFF are 65535 as an unsigned sample and -1 as a signed one.
            const auto word = static_cast<std::uint16_t>(pixels[2 * i] | (pixels[2 * i + 1] << 8));
            sample = isSigned ? static_cast<std::int16_t>(word) : word;
        } else {
            sample = isSigned ? static_cast<std::int8_t>(pixels[i]) : pixels[i];
        }
        smallest = std::min(smallest, sample);
        largest = std::max(largest, sample);
    }
    // Without a sample the crossed-over start values would be returned, with the smallest above
    // the largest.
    if (count == 0) smallest = largest = 0;
    return {smallest, largest};
}

// Puts the samples in as the pixel data with their description; false when
// the buffer does not hold rows × columns samples. The data set's Pixel
// Representation stays what it was: signed samples remain signed.
bool PutPixels(LDicomDS& ds, PixelBuffer pixels, std::uint16_t rows, std::uint16_t columns,
               std::uint16_t bitsAllocated, const std::string& photometric, std::uint16_t bitsStored,
               std::uint16_t highBit) {
    // Widened before the multiplication, since 65535 x 65535 does not fit the int that two 16-bit
    // values are promoted to. The checks come before any change, so a false from them leaves the
    // data set as it was. A buffer longer than needed is accepted.
    const std::size_t count = static_cast<std::size_t>(rows) * columns;
    if (rows == 0 || columns == 0 || (bitsAllocated != 8 && bitsAllocated != 16) ||
        pixels.size() < count * (bitsAllocated / 8))
        return false;
    // Read before InsertImage and written back after it, so the sign of the samples survives
    // whatever InsertImage does to this element. A data set without the element counts as
    // unsigned.
    const pDICOMELEMENT representationElement = ds.FindFirstElement(nullptr, kPixelRepresentation, false);
    const std::uint16_t representation =
        representationElement != nullptr ? ds.GetShortValue(representationElement).value_or(0) : 0;
    const KitBitmap bitmap{rows, columns, bitsAllocated, pixels.data(), pixels.size()};
    if (ds.InsertImage(bitmap, Photometric(photometric)) != kSuccess) return false;
    // The bitmap handed to InsertImage carries no sign, bits stored or high bit, so these three
    // follow it.
    PutShort(ds, kPixelRepresentation, representation);
    PutShort(ds, kBitsStored, bitsStored);
    PutShort(ds, kHighBit, highBit);
    const bool isSigned = representation != 0;
    const auto [smallest, largest] = SampleRange(pixels, bitsAllocated, isSigned, count);
    for (const auto& [tag, value] : {std::pair{kSmallestPixel, smallest}, std::pair{kLargestPixel, largest}}) {
        // US or SS by the pixel representation; an element of the other VR
        // from the source file is replaced.
        if (pDICOMELEMENT old = ds.FindFirstElement(nullptr, tag, false)) ds.DeleteElement(old);
        // The cast keeps the 16-bit pattern: a smallest sample of -5 is stored as 65531, which
        // reads as -5 again under the VR SS.
        const std::uint16_t bits[] = {static_cast<std::uint16_t>(value)};
        if (pDICOMELEMENT element = ds.InsertElement(nullptr, tag, isSigned ? vr::SS : vr::US))
            ds.SetShortValue(element, bits);
    }
    return true;
}

// Why a save wrote nothing: the system's words for a file that could not be
// written (disk full, folder gone, read-only), else the kit's code.
std::string SaveCause(int result, int systemError) {
    return systemError != 0 ? std::strerror(systemError)
                            : "the data set cannot be coded (error " + std::to_string(result) + ")";
}

std::string Substitute(std::string text, std::initializer_list<std::string> values) {
    // The text may come from a translated string table: never a format string.
    std::size_t at = 0;
    // The search goes on behind the text just put in, so a "%s" inside a folder name is not taken
    // for the next place. Values without a place left are dropped, and places without a value stay
    // in the text as they are.
    for (const std::string& value : values) {
        at = text.find("%s", at);
        if (at == std::string::npos) break;
        text.replace(at, 2, value);
        at += value.size();
    }
    return text;
}

}  // namespace

CLeadToolsUtil::CLeadToolsUtil(DicomFileSettings settings, DicomFileServices services)
    : settings_(std::move(settings)), services_(std::move(services)) {}

void CLeadToolsUtil::Log(const std::string& text) const {
    if (services_.log != nullptr) services_.log->WriteLog(text, false);
}

std::string CLeadToolsUtil::Text(int id) const {
    // The program's own text wins. An empty answer counts as no answer, and then one id alone has
    // a built-in text; the others give an empty string.
    if (services_.text) {
        std::string text = services_.text(id);
        if (!text.empty()) return text;
    }
    return id == strings::id::kStorageFolderMissingForFile ? kMissingStorageFolderDefault : std::string();
}

int CLeadToolsUtil::SetValue(LDicomDS& ds, pDICOMELEMENT element, std::string_view text) {
    // The element's VR picks the branch, not the form of the text. Each branch parses the whole
    // text before it calls the kit, so a refused text leaves the old value in place.
    if (element == nullptr) return kErrorParameter;
    const std::uint16_t kind = LDicomDS::GetElementVR(element);
    if (text.empty()) {
        // An empty text does not clear the element. A sequence or an element without a VR is
        // reported as an error, because it could not take a text value anyway.
        const bool known = kind != vr::SQ && kind != 0;
        return known ? kSuccess : kErrorParameter;
    }
    if (kind == vr::DA) {
        // Needs at least eight characters: "20240315" is split into 2024, 3 and 15. Only the
        // digits are checked here, not whether the month or day exists.
        if (text.size() < 8) return kErrorParameter;
        const auto year = ParseDigits(text.substr(0, 4)), month = ParseDigits(text.substr(4, 2)),
                   day = ParseDigits(text.substr(text.size() - 2));
        if (!year || !month || !day) return kErrorParameter;
        const DateValue date[] = {{*year, *month, *day}};
        return ds.SetDateValue(element, date);
    }
    if (kind == vr::TM) {
        // Hours, minutes and seconds must all be there, so "1425" is refused. What follows the
        // sixth character is dropped: "142530.123" is stored as 14:25:30 with a fraction of 0.
        if (text.size() < 6) return kErrorParameter;
        const auto hours = ParseDigits(text.substr(0, 2)), minutes = ParseDigits(text.substr(2, 2)),
                   seconds = ParseDigits(text.substr(4, 2));
        if (!hours || !minutes || !seconds) return kErrorParameter;
        const TimeValue time[] = {{*hours, *minutes, *seconds, 0}};
        return ds.SetTimeValue(element, time);
    }
    if (kind == vr::DS || kind == vr::FD || kind == vr::FL) {
        std::vector<double> values;
        // One bad part refuses the whole list: "0.1\x" sets nothing, not even the first number.
        for (std::string_view part : SplitValues(text)) {
            const auto value = ParseNumber(part);
            if (!value) return kErrorParameter;
            values.push_back(*value);
        }
        if (kind != vr::FL) return ds.SetDoubleValue(element, values);
        const std::vector<float> floats(values.begin(), values.end());
        return ds.SetFloatValue(element, floats);
    }
    if (kind == vr::IS || kind == vr::SL || kind == vr::UL || kind == vr::US || kind == vr::SS || kind == vr::OW ||
        kind == vr::AT) {
        std::vector<std::int32_t> values;
        for (std::string_view part : SplitValues(text)) {
            const auto value = ParseNumber(part);
            // A fraction is refused, not rounded: "3.0" passes as 3 and "3.5" is an error.
            if (!value || *value != std::trunc(*value)) return kErrorParameter;
            values.push_back(static_cast<std::int32_t>(*value));
        }
        if (kind == vr::US || kind == vr::SS || kind == vr::OW) {
            // The 16-bit setter takes unsigned values for signed VRs too. The conversion keeps the
            // bit pattern, so -2 is handed over as 65534 and reads as -2 under SS.
            const std::vector<std::uint16_t> shorts(values.begin(), values.end());
            return ds.SetShortValue(element, shorts);
        }
        return ds.SetLongValue(element, values);
    }
    if (kind == vr::AS) return ds.SetAgeValue(element, text);
    if (kind == vr::OB || kind == vr::UN)
        return ds.SetCharValue(element, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return ds.SetStringValue(element, text);
}

std::string CLeadToolsUtil::AsCodeString(std::string_view text) {
    // The text is cut to 16 bytes first, then each byte gives one character, so the result cannot
    // grow past the limit. "Lateral-left" becomes "LATERAL_LEFT", and a letter that takes two
    // bytes in UTF-8 becomes "__".
    constexpr std::size_t kCodeStringLength = 16;
    std::string code;
    for (const char c : text.substr(0, kCodeStringLength)) {
        // std::isalnum and std::toupper are undefined for negative values, which a plain char can
        // hold. The test against 0x80 keeps out bytes that some locale counts as letters.
        const auto u = static_cast<unsigned char>(c);
        code.push_back(std::isalnum(u) && u < 0x80 ? static_cast<char>(std::toupper(u)) : c == ' ' ? ' ' : '_');
    }
    return code;
}

// -- The CR file ------------------------------------------------------------

bool CLeadToolsUtil::BuildCrDataSet(const IDicomImage& image, bool forPrint, LDicomDS& ds) {
    // Each of the three parents may be null. The lambdas below then answer with empty text, so an
    // image that hangs on nothing still gets its elements, without values.
    IDicomSeries* series = image.GetSeries();
    IDicomStudy* study = image.GetStudy();
    IDicomPatient* patient = image.GetPatient();
    auto seriesText = [&](auto get) { return series != nullptr ? (series->*get)() : std::string(); };
    auto studyText = [&](auto get) { return study != nullptr ? (study->*get)() : std::string(); };
    auto patientText = [&](auto get) { return patient != nullptr ? (patient->*get)() : std::string(); };
    // Type 3 dates and times only with a value; type 2 ones always, empty
    // when unknown.
    auto dateOrTime = [&](std::uint32_t tag, const std::string& text, bool type2) {
        // PutText inserts the element even for empty text, so an optional date has to be held back
        // here: an unknown series date means no (0008,0021) at all, an unknown study date an empty
        // (0008,0020).
        if (type2 || !text.empty()) PutText(ds, tag, text);
    };

    if (!settings_.uidRoot.empty()) PutText(ds, Tag(0x0002, 0x0012), settings_.uidRoot);
    PutText(ds, kImageType, "ORIGINAL\\PRIMARY");
    PutText(ds, kSopClassUid, image.GetSOPClassUID());
    PutText(ds, kSopInstanceUid, image.GetSOPInstanceUID());
    dateOrTime(Tag(0x0008, 0x0020), studyText(&IDicomStudy::GetStudyDate), true);
    dateOrTime(Tag(0x0008, 0x0021), seriesText(&IDicomSeries::GetSeriesDate), false);
    dateOrTime(Tag(0x0008, 0x0023), image.GetContentDate(), false);
    dateOrTime(Tag(0x0008, 0x0030), studyText(&IDicomStudy::GetStudyTime), true);
    dateOrTime(Tag(0x0008, 0x0031), seriesText(&IDicomSeries::GetSeriesTime), false);
    dateOrTime(Tag(0x0008, 0x0033), image.GetContentTime(), false);
    PutText(ds, Tag(0x0008, 0x0050), studyText(&IDicomStudy::GetAccessionNumber));
    PutText(ds, Tag(0x0008, 0x0060), studyText(&IDicomStudy::GetModality));
    PutText(ds, Tag(0x0008, 0x0070), kManufacturer);
    PutText(ds, Tag(0x0008, 0x0080), settings_.facilityName);
    PutText(ds, Tag(0x0008, 0x0081), settings_.facilityAddress);
    PutText(ds, Tag(0x0008, 0x0090), studyText(&IDicomStudy::GetReferringPhysician));
    PutText(ds, Tag(0x0008, 0x1010), settings_.localAE);
    PutText(ds, Tag(0x0008, 0x1030), studyText(&IDicomStudy::GetStudyDescription));
    PutText(ds, Tag(0x0008, 0x1090), seriesText(&IDicomSeries::GetModelName));
    PutText(ds, kPatientName, patientText(&IDicomPatient::GetDicomPatientName));
    PutText(ds, kPatientId, patientText(&IDicomPatient::GetPatientID));
    dateOrTime(kBirthDate, patientText(&IDicomPatient::GetBirthDate), true);
    PutText(ds, kPatientSex, patientText(&IDicomPatient::GetSex));
    PutAnimalPatient(ds, patient);
    PutText(ds, Tag(0x0018, 0x0015), AsCodeString(seriesText(&IDicomSeries::GetBodyPartExamined)));
    PutText(ds, Tag(0x0018, 0x1004), image.GetPlateID());
    PutText(ds, kProtocolName, seriesText(&IDicomSeries::GetProtocolName));
    // An unknown spacing leaves the element out, as a written 0 would make distances measured on
    // the image come out as 0.
    if (const auto [row, column] = image.GetImagerPixelSpacing(); row > 0) {
        const double spacing[] = {row, column};
        PutDouble(ds, Tag(0x0018, 0x1164), spacing);
    }
    if (const auto kv = ParseNumber(image.GetKV())) {
        const double values[] = {*kv};
        PutDouble(ds, Tag(0x0018, 0x0060), values);
    }
    // (0018,1153) is a whole number of microampere-seconds: "2.5" mAs is written as 2500, and
    // 0.0126 mAs, which is 12.6, as 12. A text that is not a number leaves the element out.
    if (const auto mas = ParseNumber(image.GetMAs()))
        PutLong(ds, Tag(0x0018, 0x1153), static_cast<std::int32_t>(std::trunc(*mas * 1000.0)));
    if (image.IsFullSizePlate()) PutText(ds, Tag(0x0018, 0x1403), image.GetCassetteSize());
    if (image.GetRelativeExposure() != -1) PutLong(ds, Tag(0x0018, 0x1405), image.GetRelativeExposure());
    PutText(ds, Tag(0x0018, 0x5101), AsCodeString(seriesText(&IDicomSeries::GetViewPosition)));
    const double sensitivity[] = {image.GetSensitivity()};
    PutDouble(ds, Tag(0x0018, 0x6000), sensitivity);
    PutText(ds, Tag(0x0020, 0x000D), studyText(&IDicomStudy::GetStudyInstanceUID));
    PutText(ds, kSeriesInstanceUid, seriesText(&IDicomSeries::GetSeriesInstanceUID));
    PutText(ds, Tag(0x0020, 0x0010), studyText(&IDicomStudy::GetStudyID));
    PutLong(ds, Tag(0x0020, 0x0011), series != nullptr ? series->GetSeriesNumber() : 0);
    // The instance number is fixed at 1; the image's GetInstanceNumber is not asked.
    PutLong(ds, Tag(0x0020, 0x0013), 1);
    PutText(ds, Tag(0x0020, 0x0020), "");
    FindOrInsert(ds, Tag(0x0020, 0x0060));  // laterality: unknown, the exam name does not say
    PutShort(ds, Tag(0x0028, 0x0002), image.GetSamplesPerPixel());
    PutText(ds, kPhotometric, image.GetPhotometricInterpretation());
    // InsertPixels chooses its size by the same `forPrint` test, and the two must stay in step.
    // For an image without pixels these are the only values that state the size.
    PutShort(ds, kRows, forPrint ? image.GetDisplayedRows() : image.GetRows());
    PutShort(ds, kColumns, forPrint ? image.GetDisplayedColumns() : image.GetColumns());
    PutShort(ds, Tag(0x0028, 0x0100), image.GetBitsAllocated());
    // Has to be set before InsertPixels: PutPixels takes the sign of the samples from the data set
    // and would otherwise treat signed samples as unsigned.
    PutShort(ds, Tag(0x0028, 0x0103), static_cast<std::uint16_t>(image.GetPixelRepresentation()));
    return InsertPixels(image, forPrint, ds);
}

bool CLeadToolsUtil::InsertPixels(const IDicomImage& image, bool forPrint, LDicomDS& ds) {
    const PixelBuffer pixels = forPrint ? image.GetDisplayedPixels() : image.GetInputPixels();
    // Only a missing buffer is accepted this way. One that is too short for its size makes
    // PutPixels answer false, and the save is given up.
    if (pixels.empty()) return true;  // a file without pixel data, as the image has none
    const std::uint16_t rows = forPrint ? image.GetDisplayedRows() : image.GetRows();
    const std::uint16_t columns = forPrint ? image.GetDisplayedColumns() : image.GetColumns();
    return PutPixels(ds, pixels, rows, columns, image.GetBitsAllocated(), image.GetPhotometricInterpretation(),
                     image.GetBitsStored(), image.GetHighBit());
}

std::filesystem::path CLeadToolsUtil::StorageFolder() {
    const std::filesystem::path& folder = settings_.imageStoragePath;
    std::error_code error;
    // A path shorter than three characters, such as an empty one or "/", counts as missing without
    // asking the system. The error_code form keeps an unreachable folder from throwing.
    if (folder.native().size() >= 3 && std::filesystem::is_directory(folder, error)) return folder;
    const std::string text =
        Substitute(Text(strings::id::kStorageFolderMissingForFile),
                   {folder.string(), settings_.defaultStorageFolder.string()});
    if (services_.prompt != nullptr)
        services_.prompt->Ask({"Tessaro", text, platform::PromptButtons::Ok, platform::PromptIcon::Information});
    Log(text);
    // A failure here is not reported on its own; it shows when SaveDS cannot write into the
    // folder. The operator is asked and the log written on every save while the storage folder is
    // missing.
    std::filesystem::create_directories(settings_.defaultStorageFolder, error);
    return settings_.defaultStorageFolder;
}

int CLeadToolsUtil::SaveImageAsDicom(const IDicomImage& image, bool forPrint, std::filesystem::path* written,
                                     std::string* failure, LDicomDS* dataSet) {
    auto failed = [failure](std::string why) {
        if (failure != nullptr) *failure = std::move(why);
        return 0;
    };
    LDicomDS ds;
    if (!BuildCrDataSet(image, forPrint, ds)) {
        Log("SaveImageAsDicom: the image's pixels do not match its size, file " + image.GetFileName() + " not written");
        return failed("the image's pixels do not match its size");
    }
    std::filesystem::path target;
    if (forPrint) {
        // The window goes into the print file here, while the stored scan is given none by this
        // code.
        PutDouble(ds, kWindowCenter, std::array{image.GetWindowCenter()});
        PutDouble(ds, kWindowWidth, std::array{image.GetWindowWidth()});
        target = image.GetPrintFilePath();
    } else {
        const std::string name = image.GetFileName();
        if (!IsPlainFileName(name)) {
            Log("SaveImageAsDicom: refused file name [" + name + "]");
            return failed("its file name [" + name + "] names no file of the folder");
        }
        // StorageFolder can show a prompt and create a folder, so it is called only after the name
        // has passed.
        target = StorageFolder() / name;
    }
    ds.DeclareUtf8IfNeeded();
    int systemError = 0;
    if (const int result = ds.SaveDS(target, 0, &systemError); result != kSuccess) {
        const std::string cause = SaveCause(result, systemError);
        Log("SaveDS failed for file " + target.string() + ": " + cause);
        return failed(cause);
    }
    if (written != nullptr) *written = target;
    // The move empties `ds`, so it has to come after SaveDS. On failure `written` and `dataSet`
    // stay untouched and only `failure` is set; on success it is the other way round.
    if (dataSet != nullptr) *dataSet = std::move(ds);
    return 1;
}

// -- Rewrites -----------------------------------------------------------------

std::filesystem::path FlaggedSpoolName(const std::filesystem::path& spoolerFolder, const std::string& uid,
                                       bool second) {
    // The name is the image's derived UID: its UID with ".1", which for a
    // UID of 64 characters is no UID itself; its base must be one, and the
    // ".1" keeps the name path-safe.
    if (!platform::IsValidUid(uid) && !(uid.ends_with(".1") && platform::IsValidUid(BaseSopInstanceUid(uid))))
        return {};
    return spoolerFolder / (uid + (second ? ".dcm!^e" : ".dcm!^a"));
}

std::string DerivedSeriesUid(std::string_view seriesUid) {
    // A name-based UUID (RFC 9562 version 8 over SHA-256) of the original
    // series: every copy of one series lands in the same derived series,
    // and no other series can share its UID.
    static constexpr std::string_view kNamespace = "Tessaro derived series\n";
    // The namespace text is part of the hash. Changing a single character of it would put new
    // copies of a series into another derived series than the copies made before.
    return platform::NameBasedUid({kNamespace, seriesUid});
}

std::string CLeadToolsUtil::NewUid() const {
    // A UID from the station's source is checked before use; without a source, or with an invalid
    // answer, a generator over the configured root makes one.
    std::string uid = services_.uids != nullptr ? services_.uids->MakeUID() : std::string();
    if (platform::IsValidUid(uid)) return uid;
    dicomutil::CSystemClock clock;
    dicomutil::CUidSource fallback(settings_.uidRoot, clock);
    return fallback.MakeUID();
}

int CLeadToolsUtil::SaveDerivedImage(const IDicomImage& image, const std::string& derivedUid, bool second) {
    if (image.GetFilePath().empty()) return 0;
    // The name is settled before the file is loaded, so a UID that names no copy costs no reading.
    // An empty path is the sign of refusal.
    const std::filesystem::path target = FlaggedName(derivedUid, second);
    if (target.empty()) {
        Log("SaveDerivedImage: [" + derivedUid + "] does not name a derived copy, none written");
        return 0;
    }
    LDicomDS ds;
    if (const int result = ds.LoadDS(image.GetFilePath()); result != kSuccess) {
        Log("ERROR! LoadDS return " + std::to_string(result) + " on file " + image.GetFilePath());
        return 0;
    }
    ds.ConvertToUtf8();
    // The copy is an instance of its own, under a new UID, that names the
    // original as its source; the spooler file keeps the derived name.
    const std::string sourceClass =
        ds.GetStringValue(ds.FindFirstElement(nullptr, kSopClassUid, false)).value_or(std::string(kCrImageStorage));
    // Must be read before the new UID overwrites it on the way to the source reference. If the
    // file holds no valid UID, the model's one is used; if that is invalid too, the copy gets no
    // source sequence.
    std::string sourceInstance = ds.GetStringValue(ds.FindFirstElement(nullptr, kSopInstanceUid, false)).value_or("");
    if (!platform::IsValidUid(sourceInstance)) sourceInstance = image.GetSOPInstanceUID();
    PutText(ds, kSopInstanceUid, NewUid());
    // A sequence already in the file is removed even when no new one can be written, so the copy
    // never names the source of its source.
    if (pDICOMELEMENT old = ds.FindFirstElement(nullptr, kSourceImageSequence, false)) ds.DeleteElement(old);
    if (platform::IsValidUid(sourceInstance)) {
        // Built from the outside in, sequence, then item, then the two references, because each
        // insert needs its parent.
        pDICOMELEMENT sequence = ds.InsertElement(nullptr, kSourceImageSequence, vr::SQ);
        pDICOMELEMENT item = sequence != nullptr ? ds.InsertElement(sequence, kTagItem, vr::SQ) : nullptr;
        if (item != nullptr) {
            ds.SetStringValue(ds.InsertElement(item, kReferencedSopClass, vr::UI), sourceClass);
            ds.SetStringValue(ds.InsertElement(item, kReferencedSopInstance, vr::UI), sourceInstance);
        }
    }
    // Its pixels are derived from the original's.
    std::string imageType = ds.GetValueText(ds.FindFirstElement(nullptr, kImageType, false)).value_or("");
    // Only the first value is exchanged: "ORIGINAL\PRIMARY\X" becomes "DERIVED\PRIMARY\X". A
    // single value or none gives "DERIVED\PRIMARY".
    const std::size_t firstEnd = imageType.find('\\');
    imageType = "DERIVED" + (firstEnd == std::string::npos ? std::string("\\PRIMARY") : imageType.substr(firstEnd));
    PutText(ds, kImageType, imageType);
    if (ds.FindFirstElement(nullptr, kRows, true)) PutShort(ds, kRows, image.GetRows());
    if (ds.FindFirstElement(nullptr, kColumns, true)) PutShort(ds, kColumns, image.GetColumns());
    // An image without input pixels keeps those of the loaded file. A buffer that does not fit its
    // size ends the copy before anything is written.
    const PixelBuffer pixels = image.GetInputPixels();
    if (!pixels.empty() && !PutPixels(ds, pixels, image.GetRows(), image.GetColumns(), image.GetBitsAllocated(),
                                      image.GetPhotometricInterpretation(), image.GetBitsStored(), image.GetHighBit()))
        return 0;
    if (IDicomSeries* series = image.GetSeries(); series != nullptr && !series->GetProtocolName().empty())
        PutText(ds, kProtocolName, series->GetProtocolName());
    PutDouble(ds, kWindowCenter, std::array{image.GetWindowCenter()});
    PutDouble(ds, kWindowWidth, std::array{image.GetWindowWidth()});
    // The copy shows what the operator saw: the image's own interpretation,
    // turned over only when the operator inverted the display.
    const bool monochrome1 = image.GetPhotometricInterpretation() == "MONOCHROME1";
    // The samples stay as they are and only their meaning flips: MONOCHROME1 inverted is written
    // as MONOCHROME2, MONOCHROME2 inverted as MONOCHROME1, and without inversion the name stays.
    // This has to follow PutPixels, which passes the uninverted interpretation to InsertImage.
    PutText(ds, kPhotometric, monochrome1 != image.IsDisplayInverted() ? "MONOCHROME1" : "MONOCHROME2");

    // The copy is in a series of its own, the same for every copy of one
    // series; a file without a series UID gets a new one.
    const std::string seriesUid =
        ds.GetStringValue(ds.FindFirstElement(nullptr, kSeriesInstanceUid, false)).value_or("");
    // Hashing a missing UID would give the same result for every such file and gather unrelated
    // copies in one series, hence the new UID.
    PutText(ds, kSeriesInstanceUid, seriesUid.empty() ? NewUid() : DerivedSeriesUid(seriesUid));

    ds.DeclareUtf8IfNeeded();
    int systemError = 0;
    if (const int result = ds.SaveDS(target, 0, &systemError); result != kSuccess) {
        Log("SaveDS failed for file " + target.string() + ": " + SaveCause(result, systemError));
        return 0;
    }
    return 1;
}

int CLeadToolsUtil::RewriteImagePixels(const PixelRewrite& rewrite) {
    // The file is read and written under the same path and keeps its SOP instance UID, unlike a
    // derived copy.
    LDicomDS ds;
    if (const int result = ds.LoadDS(rewrite.filePath); result != kSuccess) {
        // Never fill and save an empty data set over the image.
        Log("ERROR! LoadDS return " + std::to_string(result) + " on file " + rewrite.filePath.string());
        return 0;
    }
    ds.ConvertToUtf8();
    // The caller must pass the size after the turn. PutPixels compares only the total, and 3000 x
    // 2400 and 2400 x 3000 samples of 16 bits both take 14,400,000 bytes, so swapped values would
    // not be noticed. Without pixels only the protocol name can change.
    if (!rewrite.pixels.empty() && !PutPixels(ds, rewrite.pixels, rewrite.rows, rewrite.columns, rewrite.bitsAllocated,
                                              rewrite.photometric, rewrite.bitsStored, rewrite.highBit))
        return 0;
    if (!rewrite.protocolName.empty()) PutText(ds, kProtocolName, rewrite.protocolName);
    ds.DeclareUtf8IfNeeded();
    int systemError = 0;
    if (const int result = ds.SaveDS(rewrite.filePath, 0, &systemError); result != kSuccess) {
        Log("SaveDS failed for file " + rewrite.filePath.string() + ": " + SaveCause(result, systemError));
        return 0;
    }
    return 1;
}

int CLeadToolsUtil::RewritePatient(const IDicomPatient& patient, const IDicomStudy& study, bool withPatientId) {
    // One failed file sets this to 0 for good, yet the loop goes on with the rest. A 0 can
    // therefore mean that some files already carry the new values; running it again sets the same
    // values once more.
    int result = 1;
    for (IDicomSeries* series : study.GetSeries()) {
        if (series == nullptr) continue;
        for (IDicomImage* image : series->GetImages()) {
            if (image == nullptr || image->GetFilePath().empty()) continue;
            // A fresh data set for each image keeps elements of one file from reaching the next.
            LDicomDS ds;
            if (const int loaded = ds.LoadDS(image->GetFilePath()); loaded != kSuccess) {
                Log("ERROR! LoadDS return " + std::to_string(loaded) + " on file " + image->GetFilePath());
                result = 0;
                continue;
            }
            ds.ConvertToUtf8();
            // The values are matched to the fields of PatientAttributes by position. All of them
            // are strings, so a changed order in that struct would still compile and put values
            // under the wrong attributes.
            const PatientAttributes values{patient.GetDicomPatientName(), patient.GetPatientID(),
                                           patient.GetBirthDate(),        patient.GetSex(),
                                           patient.GetOwnerName(),        patient.GetSpecies(),
                                           patient.GetBreed(),            patient.GetNeutered()};
            // A refusal may come after some values were already set in memory, so the data set is
            // dropped and the file on disk stays as it was.
            if (!PutPatientAttributes(ds, values, withPatientId)) {
                Log("The patient attributes cannot be set in file " + image->GetFilePath());
                result = 0;
                continue;
            }
            ds.DeclareUtf8IfNeeded();
            int systemError = 0;
            if (const int saved = ds.SaveDS(image->GetFilePath(), 0, &systemError); saved != kSuccess) {
                Log("SaveDS failed for file " + image->GetFilePath() + ": " + SaveCause(saved, systemError));
                result = 0;
            }
        }
    }
    return result;
}

int CLeadToolsUtil::UpdatePatientInFiles(const IDicomPatient* patient) {
    if (patient == nullptr) return 0;
    int result = 1;
    // Each study is rewritten even after an earlier one failed. A patient without studies gives 1,
    // as nothing had to change. The patient ID in the files is left alone, hence the false.
    for (IDicomStudy* study : patient->GetStudies())
        if (study != nullptr && RewritePatient(*patient, *study, false) == 0) result = 0;
    return result;
}

int CLeadToolsUtil::UpdateStudyPatientInFiles(const IDicomPatient* patient, const IDicomStudy* study) {
    if (patient == nullptr || study == nullptr) return 0;
    // The values come from the patient passed in, not from the study's own link, and the patient
    // ID is written along with them.
    return RewritePatient(*patient, *study, true);
}

}  // namespace dicomfiles
