/*
 * Composes the texts by reading the data set one element at a time and appending a piece for each
 * value worth showing. BuildImageInfoText empties the outputs, has a Composer write the identity
 * and acquisition texts, then joins the two overlay lists. Most pieces bring their own leading
 * line break or separator, so an absent value leaves no gap. The guest flag affects only the
 * identity text. The label lookup is one pointer shared by the whole process, read again for each
 * label.
 */
#include "ws/infotext/ImageInfoText.h"

#include "ws/dicomdata/DICOMObject.h"
#include "ws/foundation/DateTime.h"
#include "ws/foundation/TextHelpers.h"
#include "ws/foundation/XML.h"
#include "ws/records/DICOMRecord.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace ws {
namespace {

namespace id = infotext_ids;

// Atomic, so that installing the lookup and reading it on another thread do not race. This covers
// the pointer alone, not the strings that the lookup returns.
std::atomic<InfoTextLabelLookup> g_lookup{nullptr};

// DICOMObject::GetString reads at most this many characters.
constexpr std::size_t kValueSize = 255;

// Unlike kTextTrim this set has no comma. The station piece in IdentityText relies on that, as it
// may begin with ", ".
constexpr const char* kNameTrim = " ^;.";
constexpr const char* kTextTrim = " ^,;.";

std::string Trimmed(std::string text, const char* set) {
    const std::size_t first = text.find_first_not_of(set);
    // A text made only of characters from the set gives an empty string. Without this test substr
    // would throw, as first would be past the end.
    if (first == std::string::npos) return {};
    const std::size_t last = text.find_last_not_of(set);
    return text.substr(first, last - first + 1);
}

// On failure out keeps its old content. Callers that reuse one string for several elements must
// therefore test the result before they read it.
bool GetText(DICOMObject& ds, std::uint16_t group, std::uint16_t element, std::string& out) {
    char buffer[kValueSize] = {};
    if (!ds.GetString(buffer, sizeof buffer, group, element)) return false;
    out = buffer;
    return true;
}

bool GetDouble(DICOMObject& ds, std::uint16_t group, std::uint16_t element, double& out) {
    const VR* e = ds.Find(group, element);
    return e && e->GetDouble(out, 1);
}

bool GetInt(DICOMObject& ds, std::uint16_t group, std::uint16_t element, int& out) {
    const VR* e = ds.Find(group, element);
    return e && e->GetInt(out, 1);
}

std::string Format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* pattern, ...) {
    // Longer results are cut to 599 characters plus the terminator. The values come from GetText
    // and are far shorter, so only a very long label could reach the limit.
    char buffer[600];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(buffer, sizeof buffer, pattern, args);
    va_end(args);
    return buffer;
}

// The caret separates the parts of a DICOM person name. Each one becomes a blank, so "Doe^^Max"
// keeps two blanks in the middle.
void Blanks(std::string& text) { std::replace(text.begin(), text.end(), '^', ' '); }

// Serves a single build. It keeps a reference to the data set and a pointer to the subject, so
// both must outlive it, and it writes the compression ratio back through the subject.
class Composer {
public:
    Composer(DICOMObject& ds, ImageInfoSubject* image, bool guest) : ds_(ds), image_(image), guest_(guest) {}

    std::string IdentityText();
    std::string AcquisitionText();

private:
    // "\n" + label + ": " + the value trimmed of set, when longer than minimum.
    void Line(std::string& out, std::uint16_t g, std::uint16_t e, int label, const char* set, std::size_t minimum,
              bool blanks = false);
    // "\n<label>: <value trimmed>" when the value is not only wildcards.
    void NonWildcardLine(std::string& out, std::uint16_t g, std::uint16_t e, int label);

    DICOMObject& ds_;
    ImageInfoSubject* image_;
    bool guest_;
};

void Composer::Line(std::string& out, std::uint16_t g, std::uint16_t e, int label, const char* set,
                    std::size_t minimum, bool blanks) {
    std::string value;
    if (!GetText(ds_, g, e, value)) return;
    value = Trimmed(value, set);
    // The length is taken after trimming, and the minimum itself is not enough: with 2, " AB^"
    // shrinks to "AB" and gives no line, while "ABC" does.
    if (value.size() <= minimum) return;
    // Done after trimming, so carets at the ends are gone and only those between name parts turn
    // into blanks.
    if (blanks) Blanks(value);
    out += "\n" + InfoTextLabel(label) + ": " + value;
}

void Composer::NonWildcardLine(std::string& out, std::uint16_t g, std::uint16_t e, int label) {
    std::string value;
    // The wildcard test sees the value as it was read; trimming applies only to what is shown.
    if (!GetText(ds_, g, e, value) || !HasNonWildcard(value.c_str())) return;
    out += Format("\n%s: %s", InfoTextLabel(label).c_str(), Trimmed(value, kTextTrim).c_str());
}

std::string Composer::IdentityText() {
    std::string out;
    // For a guest out stays empty here, so the text begins with the line break of the birth line
    // and its first row is blank.
    if (!guest_) {
        if (image_ && image_->record) {
            out = image_->record->GetDescription(256, false);
        } else {
            // Without a ready record a temporary one is filled from the data set, so both ways end
            // in the same GetDescription call.
            DICOMRecord record;
            record.LoadFromObject(ds_, "*");
            out = record.GetDescription(256, false);
        }
        Blanks(out);
        std::string patientId;
        if (GetText(ds_, 0x0010, 0x0020, patientId) && !(patientId = Trimmed(patientId, kNameTrim)).empty())
            out += "\nID: " + patientId;
    }
    std::string birth;
    std::string born;
    if (GetText(ds_, 0x0010, 0x0030, birth)) {
        DateTime date;
        if (date.ParseDate(birth.c_str())) {
            // A guest gets the year alone: 19700412 becomes "1970". A date that cannot be parsed
            // leaves born empty for guests and others alike.
            if (guest_) born = Format("%d", date.Year());
            else date.FormatDate(born, false);
        }
    }
    // Written even without a date, because the sex is appended to this same line and has no line
    // break of its own.
    out += "\n" + InfoTextLabel(id::kBorn) + ": " + born;
    std::string sex;
    if (GetText(ds_, 0x0010, 0x0040, sex) && !(sex = Trimmed(sex, kNameTrim)).empty())
        out += ",  " + InfoTextLabel(id::kSex) + ": " + sex;
    Line(out, 0x0008, 0x1030, id::kStudy, kTextTrim, 0);
    Line(out, 0x0008, 0x103E, id::kSeries, kTextTrim, 0);
    if (!guest_) Line(out, 0x0008, 0x0050, id::kAccession, kTextTrim, 0);
    Line(out, 0x0018, 0x0015, id::kBodyPart, kTextTrim, 0);
    if (!guest_) {
        Line(out, 0x0008, 0x0090, id::kReferringPhysician, kTextTrim, 0, true);
        Line(out, 0x0008, 0x1050, id::kPerformingPhysician, kTextTrim, 0, true);
        Line(out, 0x0008, 0x1060, id::kReadingPhysician, kTextTrim, 0, true);
        Line(out, 0x0032, 0x1032, id::kRequestingPhysician, kTextTrim, 0, true);
    }
    // The station follows the device on one line, after ", ", and starts its own line only when
    // there is no device element.
    std::string stationSeparator = "\n";
    std::string device;
    if (GetText(ds_, 0x0008, 0x1090, device)) {
        out += "\n" + InfoTextLabel(id::kDevice) + ": " + Trimmed(device, kTextTrim);
        stationSeparator = ", ";
    }
    std::string station;
    // The whole piece is trimmed, separator included. Neither the line break nor the comma is in
    // kNameTrim, so the separator survives; kTextTrim would eat the comma.
    if (GetText(ds_, 0x0008, 0x1010, station))
        out += Trimmed(stationSeparator + InfoTextLabel(id::kStation) + ": " + station, kNameTrim);
    if (!guest_) {
        // Hospital and history need at least three characters after trimming, so a filler such as
        // "NA" is not shown.
        Line(out, 0x0008, 0x0080, id::kHospital, kTextTrim, 2);
        Line(out, 0x0010, 0x21B0, id::kHistory, kTextTrim, 2);
    }
    return out;
}

std::string Composer::AcquisitionText() {
    std::string out = InfoTextLabel(id::kImageTime) + ": ";
    std::string value;
    // The content time comes first and the acquisition time stands in only when the first cannot
    // be read. A content time that is present but does not parse is not replaced. The date below
    // follows the same rule.
    if (GetText(ds_, 0x0008, 0x0033, value) || GetText(ds_, 0x0008, 0x0032, value)) {
        DateTime time;
        std::string shown;
        if (time.ParseTime(value.c_str()) && time.FormatTime(shown, false)) out += shown;
    }
    if (GetText(ds_, 0x0008, 0x0023, value) || GetText(ds_, 0x0008, 0x0022, value)) {
        DateTime date;
        std::string shown;
        if (date.ParseDate(value.c_str()) && date.FormatDate(shown, false)) out += "  " + shown;
    }
    if (image_ && image_->scanTime >= 0) out += Format("\nGE scan time: %.2f sec", image_->scanTime);
    Line(out, 0x0008, 0x0008, id::kImageType, kTextTrim, 2);
    // The image's own laterality wins over that of the series merely by being present. If it holds
    // only wildcards, no line appears and the series value is not tried.
    if (ds_.Find(0x0020, 0x0062)) NonWildcardLine(out, 0x0020, 0x0062, id::kLaterality);
    else NonWildcardLine(out, 0x0020, 0x0060, id::kLaterality);
    NonWildcardLine(out, 0x0020, 0x0020, id::kPatientOrientation);
    NonWildcardLine(out, 0x0018, 0x5100, id::kPatientPosition);
    NonWildcardLine(out, 0x0018, 0x5101, id::kViewPosition);
    if (GetText(ds_, 0x0008, 0x0064, value))
        out += Format("\n%s: %s", InfoTextLabel(id::kConversionType).c_str(), Trimmed(value, kTextTrim).c_str());
    // "Off" anywhere in the value suppresses the contrast line. The comparison is case-sensitive,
    // so "OFF" would still be shown.
    if (GetText(ds_, 0x0018, 0x0010, value) && value.find("Off") == std::string::npos)
        NonWildcardLine(out, 0x0018, 0x0010, id::kContrast);
    NonWildcardLine(out, 0x0018, 0x0020, id::kScanningSequence);
    NonWildcardLine(out, 0x0018, 0x0021, id::kSequenceVariant);
    NonWildcardLine(out, 0x0018, 0x0022, id::kScanOption);
    if (GetText(ds_, 0x0018, 0x1155, value)) {
        std::string label = InfoTextLabel(id::kRadiationDose), shown;
        // SC and GR are the standard's codes for the low and high settings. Any other value is
        // shown as it stands, under the more general label.
        if (value.find("SC") != std::string::npos) shown = InfoTextLabel(id::kLow);
        else if (value.find("GR") != std::string::npos) shown = InfoTextLabel(id::kHigh);
        else label = InfoTextLabel(id::kRadiation), shown = value;
        out += Format("\n%s: %s", label.c_str(), Trimmed(shown, kTextTrim).c_str());
    }
    int n = 0;
    double x = 0.0;
    if (GetInt(ds_, 0x0018, 0x1242, n))
        out += "\n" + InfoTextLabel(id::kFrameDuration) + ": " + std::to_string(n) + " " + InfoTextLabel(id::kMsec);
    if (GetDouble(ds_, 0x0018, 0x0060, x)) out += Format("\nKVP: %.1f kV", x);
    if (GetDouble(ds_, 0x0018, 0x0087, x)) {
        // Field strengths come in different scales, so the size decides the divisor: 15000 and
        // 1500 both give 1.5, and 1.5 stays as it is. Exactly 8000 falls to the second case and
        // gives 8.0.
        const double tesla = x > 8000 ? x / 10000 : x > 800 ? x / 1000 : x;
        out += Format("\n%s: %.1f TL", InfoTextLabel(id::kMagnet).c_str(), tesla);
    }
    // The first of TR and TE found starts the line and later values join it after a comma. With TR
    // missing, TE brings the line break instead.
    std::string mrSeparator = "\n";
    if (GetDouble(ds_, 0x0018, 0x0080, x)) {
        out += Format("\nTR: %.1f ms", x);
        mrSeparator = ", ";
    }
    if (GetDouble(ds_, 0x0018, 0x0081, x)) {
        out += Format("%sTE: %.1f ms", mrSeparator.c_str(), x);
        mrSeparator = ", ";
    }
    if (GetInt(ds_, 0x0018, 0x0091, n)) out += Format("%sET: %d", mrSeparator.c_str(), n);
    if (GetInt(ds_, 0x0018, 0x0070, n)) out += Format("\n%s: %d", InfoTextLabel(id::kCounts).c_str(), n);
    if (GetInt(ds_, 0x0018, 0x1152, n)) out += Format("\n%s: %d mAs", InfoTextLabel(id::kExposure).c_str(), n);
    if (GetInt(ds_, 0x0018, 0x1150, n)) {
        // Up to 1000 the time stays in milliseconds; above that it turns to seconds, so 1500 is
        // shown as 1.5.
        if (n <= 1000)
            out += Format("\n%s: %d %s", InfoTextLabel(id::kExposureTime).c_str(), n,
                          InfoTextLabel(id::kMsec).c_str());
        else
            out += Format("\n%s: %.1f %s", InfoTextLabel(id::kExposureTime).c_str(), n * 0.001,
                          InfoTextLabel(id::kSec).c_str());
    }
    if (GetDouble(ds_, 0x0018, 0x1120, x) && x != 0.0)
        out += Format("\n%s: %.1f %s", InfoTextLabel(id::kTilt).c_str(), x, InfoTextLabel(id::kDegrees).c_str());
    if (GetText(ds_, 0x0018, 0x3100, value))
        out += Format("\n%s: %s", InfoTextLabel(id::kIvusAcquisition).c_str(), Trimmed(value, kTextTrim).c_str());
    if (const VR* units = ds_.Find(0x0018, 0x6024)) {
        std::uint16_t code = 0;
        // The range check guards the table index: code 5 reads kUnits[4], "Hz". The null entries
        // 3, 4 and 12 are translated labels chosen below; a null without such a case would be used
        // to build a string.
        if (units->GetUShort(code, 1) && code >= 1 && code <= 12) {
            static const char* const kUnits[] = {"%", "dB", nullptr, nullptr, "Hz", "dB/sec", "cm/sec",
                                                 "cm2", "cm2/sec", "cm3", "cm3/sec", nullptr};
            std::string unit = code == 3    ? InfoTextLabel(id::kCm)
                               : code == 4  ? InfoTextLabel(id::kSec)
                               : code == 12 ? InfoTextLabel(id::kDegrees)
                                            : kUnits[code - 1];
            out += Format("\n%s %s X: %s", InfoTextLabel(id::kUnits).c_str(), InfoTextLabel(id::kIn).c_str(),
                          unit.c_str());
        }
    }
    if (image_) {
        // Reset first, so that an image without lossy compression does not keep the ratio of an
        // earlier one.
        if (image_->compressionRatio) *image_->compressionRatio = 1.0;
        if (GetText(ds_, 0x0028, 0x2110, value) && value.find("01") != std::string::npos) {
            out += "\n" + InfoTextLabel(id::kLossy);
            double ratio = 0.0;
            std::string stated;
            // Only the first number is read: for "10\2" the scan stops at the backslash and gives
            // 10.0.
            const bool hasRatio =
                GetText(ds_, 0x0028, 0x2112, stated) && std::sscanf(stated.c_str(), "%lf", &ratio) == 1;
            if (hasRatio) out += Format(" (%.1f:1)", ratio);
            if (image_->compressionRatio) *image_->compressionRatio = hasRatio ? ratio : 2.0;
        }
    }
    if (GetDouble(ds_, 0x0018, 0x1314, x)) out += Format("\n%s: %.1f", InfoTextLabel(id::kFlipAngle).c_str(), x);
    if (GetDouble(ds_, 0x0020, 0x1041, x))
        out += Format("\n%s: %.2f mm", InfoTextLabel(id::kSliceLocation).c_str(), x);
    std::string sliceSeparator = "\n";
    if (GetDouble(ds_, 0x0018, 0x0050, x) && x > 0) {
        out += Format("\n%s: %.2f mm", InfoTextLabel(id::kSliceThickness).c_str(), x);
        sliceSeparator = ", ";
    }
    if (GetDouble(ds_, 0x0018, 0x0088, x) && x != 0.0) {
        // Without a thickness the spacing stands on its own line under the full label. After a
        // thickness it joins that line under the other label, as in ", <label>: 5.50 mm".
        const int label = sliceSeparator == "\n" ? id::kSliceSpace : id::kSpacing;
        out += Format("%s%s: %.2f mm", sliceSeparator.c_str(), InfoTextLabel(label).c_str(), x);
    }
    if (const VR* bits = ds_.Find(0x0028, 0x0101)) {
        std::uint16_t stored = 0;
        if (bits->GetUShort(stored, 1)) out += Format("\n%s: %d", InfoTextLabel(id::kBitDepth).c_str(), stored);
    }
    return out;
}

std::string ListText(XML& overlay, const char* list) {
    std::string out;
    if (overlay.SelectNode(list, false)) {
        // The values are joined with nothing between them, and the first null ends the list.
        for (int i = 0; const char* value = overlay.GetValueAt(i); ++i) out += value;
    }
    // Runs whether or not the list was found, so the next search starts from the root and not from
    // inside this list.
    overlay.SelectNode(nullptr, false);
    return out;
}

}  // namespace

void SetInfoTextLabels(InfoTextLabelLookup lookup) { g_lookup.store(lookup); }

std::string InfoTextLabel(int labelId) {
    // The pointer is read once into a local, so a change by another thread cannot fall between the
    // test and the call.
    const InfoTextLabelLookup lookup = g_lookup.load();
    const char* text = lookup ? lookup(labelId) : nullptr;
    return text ? text : "";
}

void BuildImageInfoText(DICOMObject& dataSet, ImageInfoSubject* image, std::array<std::string, 4>& texts,
                        std::array<std::string, 4>* labels, XML& overlayTexts, bool guest) {
    for (std::string& t : texts) t.clear();
    if (labels) {
        for (std::string& l : *labels) l.clear();
        char sides[4][4] = {};
        // If no orientation can be derived, the labels stay empty as cleared above. A label may
        // fill all four characters and then has no terminator, hence the bounded length.
        if (dataSet.GetOrientationLabels(sides))
            for (int i = 0; i < 4; ++i) (*labels)[i].assign(sides[i], strnlen(sides[i], 4));
    }
    Composer composer(dataSet, image, guest);
    texts[0] = composer.IdentityText();
    texts[1] = composer.AcquisitionText();
    // The third text takes RB and the fourth LB, so the order here decides which corner each list
    // lands in.
    texts[2] = ListText(overlayTexts, "RB");
    texts[3] = ListText(overlayTexts, "LB");
}

}  // namespace ws
