/*
 * Reads, creates and writes the DICOM presentation state that belongs to an image. Loading either
 * parses a stored state into members, which ApplyTo then hands to a CImgAttb, or builds a fresh
 * dataset from a template and the image's own elements. Saving takes the image's
 * CurrentAttributes, not the members read earlier, and writes them into the same Dataset before
 * storing it. A load therefore has to come before a save, because some write steps fill only
 * elements that the dataset already has.
 */
#include "acq/imageobject/CPresentationState.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>
#include <vector>

#include "acq/dicomkit/PresentationState.h"
#include "acq/imageobject/CAImage.h"
#include "acq/imageobject/ImageEnvironment.h"
#include "acq/strings/StringIds.h"
#include "acq/imageobject/WindowLimits.h"
#include "logger/CLogger.h"
#include "acq/models/AnnModels.h"
#include "platform/Prompt.h"

namespace imageobject {

namespace {

using dicomkit::LDicomDS;
using dicomkit::pDICOMELEMENT;
using dicomkit::Tag;
namespace vr = dicomkit::vr;

constexpr std::uint32_t kShutterShape = Tag(0x0018, 0x1600);
constexpr std::uint32_t kLeftEdge = Tag(0x0018, 0x1602);
constexpr std::uint32_t kRightEdge = Tag(0x0018, 0x1604);
constexpr std::uint32_t kUpperEdge = Tag(0x0018, 0x1606);
constexpr std::uint32_t kLowerEdge = Tag(0x0018, 0x1608);
constexpr std::uint32_t kCircleCentre = Tag(0x0018, 0x1610);
constexpr std::uint32_t kCircleRadius = Tag(0x0018, 0x1612);
constexpr std::uint32_t kPolygonVertices = Tag(0x0018, 0x1620);
constexpr std::uint32_t kShutterPresentationValue = Tag(0x0018, 0x1622);
constexpr std::uint32_t kSOPClassUID = Tag(0x0008, 0x0016);
constexpr std::uint32_t kSOPInstanceUID = Tag(0x0008, 0x0018);
// Group 0002 is the file meta information. Its class and instance UIDs repeat the dataset's
// (0008,0016) and (0008,0018), so code that changes one pair has to change the other as well.
constexpr std::uint32_t kMediaSOPClassUID = Tag(0x0002, 0x0002);
constexpr std::uint32_t kMediaSOPInstanceUID = Tag(0x0002, 0x0003);
constexpr std::uint32_t kTransferSyntaxUID = Tag(0x0002, 0x0010);
constexpr std::uint32_t kSourceAETitle = Tag(0x0002, 0x0016);
constexpr std::uint32_t kCreationDate = Tag(0x0008, 0x0012);
constexpr std::uint32_t kCreationTime = Tag(0x0008, 0x0013);
constexpr std::uint32_t kModality = Tag(0x0008, 0x0060);
constexpr std::uint32_t kSeriesInstanceUID = Tag(0x0020, 0x000E);
// In a presentation state the window pair sits inside the item of kSoftcopyVoiLutSequence, so
// reads and writes of it pass that item as parent rather than null.
constexpr std::uint32_t kWindowCenter = Tag(0x0028, 0x1050);
constexpr std::uint32_t kWindowWidth = Tag(0x0028, 0x1051);
constexpr std::uint32_t kSoftcopyVoiLutSequence = Tag(0x0028, 0x3110);
constexpr std::uint32_t kImageHorizontalFlip = Tag(0x0070, 0x0041);
constexpr std::uint32_t kImageRotation = Tag(0x0070, 0x0042);
// The corner, size mode, spacing, aspect ratio and magnification elements live inside the item of
// kDisplayedAreaSelection and are looked up with that item as parent.
constexpr std::uint32_t kDisplayedAreaTopLeft = Tag(0x0070, 0x0052);
constexpr std::uint32_t kDisplayedAreaBottomRight = Tag(0x0070, 0x0053);
constexpr std::uint32_t kDisplayedAreaSelection = Tag(0x0070, 0x005A);
constexpr std::uint32_t kPresentationSizeMode = Tag(0x0070, 0x0100);
constexpr std::uint32_t kPresentationPixelSpacing = Tag(0x0070, 0x0101);
constexpr std::uint32_t kPresentationAspectRatio = Tag(0x0070, 0x0102);
constexpr std::uint32_t kPresentationMagnification = Tag(0x0070, 0x0103);
constexpr std::uint32_t kPresentationLutShape = Tag(0x2050, 0x0020);
constexpr std::uint32_t kPresentationLutSequence = Tag(0x2050, 0x0010);

constexpr const char* kExplicitLittleEndian = "1.2.840.10008.1.2.1";

// The template's elements after its file meta information, in file order:
// all empty, the sequences without items.
struct TemplateElement {
    std::uint32_t tag;
    std::uint16_t vr;
};
// CreateForImage copies an image value only into an element that the state already holds, so this
// table also decides which patient and study values are carried over. The displayed area, VOI and
// annotation sequences get their items in later steps.
constexpr TemplateElement kTemplateElements[] = {
    {Tag(0x0008, 0x0005), vr::CS}, {Tag(0x0008, 0x0012), vr::DA}, {Tag(0x0008, 0x0013), vr::TM},
    {Tag(0x0008, 0x0016), vr::UI}, {Tag(0x0008, 0x0018), vr::UI}, {Tag(0x0008, 0x0020), vr::DA},
    {Tag(0x0008, 0x0030), vr::TM}, {Tag(0x0008, 0x0050), vr::SH}, {Tag(0x0008, 0x0060), vr::CS},
    {Tag(0x0008, 0x0070), vr::LO}, {Tag(0x0008, 0x0090), vr::PN}, {Tag(0x0008, 0x1115), vr::SQ},
    {Tag(0x0010, 0x0010), vr::PN}, {Tag(0x0010, 0x0020), vr::LO}, {Tag(0x0010, 0x0030), vr::DA},
    {Tag(0x0010, 0x0040), vr::CS}, {Tag(0x0012, 0x0050), vr::LO}, {Tag(0x0012, 0x0051), vr::ST},
    {Tag(0x0018, 0x1600), vr::CS}, {Tag(0x0018, 0x1602), vr::IS}, {Tag(0x0018, 0x1604), vr::IS},
    {Tag(0x0018, 0x1606), vr::IS}, {Tag(0x0018, 0x1608), vr::IS}, {Tag(0x0018, 0x1610), vr::IS},
    {Tag(0x0018, 0x1612), vr::IS}, {Tag(0x0018, 0x1622), vr::US}, {Tag(0x0020, 0x000D), vr::UI},
    {Tag(0x0020, 0x000E), vr::UI}, {Tag(0x0020, 0x0010), vr::SH}, {Tag(0x0020, 0x0011), vr::IS},
    {Tag(0x0020, 0x0013), vr::IS}, {Tag(0x0028, 0x3110), vr::SQ}, {Tag(0x0070, 0x0001), vr::SQ},
    {Tag(0x0070, 0x005A), vr::SQ}, {Tag(0x0070, 0x0060), vr::SQ}, {Tag(0x0070, 0x0080), vr::CS},
    {Tag(0x0070, 0x0081), vr::LO}, {Tag(0x0070, 0x0082), vr::DA}, {Tag(0x0070, 0x0083), vr::TM},
    {Tag(0x0070, 0x0084), vr::PN}, {Tag(0x2050, 0x0020), vr::CS},
};

// Elements copied from the image, in this order, each when the state has
// it and the image's value is not empty. Modality and the state's own
// series come between the two groups.
constexpr std::uint32_t kCopiedFirst[] = {
    Tag(0x0010, 0x0010), Tag(0x0010, 0x0020), Tag(0x0010, 0x0021), Tag(0x0010, 0x0030), Tag(0x0010, 0x0032),
    Tag(0x0010, 0x0040), Tag(0x0010, 0x0050), Tag(0x0010, 0x0101), Tag(0x0010, 0x0102), Tag(0x0010, 0x1000),
    Tag(0x0010, 0x1001), Tag(0x0010, 0x1005), Tag(0x0010, 0x1010), Tag(0x0010, 0x1020), Tag(0x0010, 0x1030),
    Tag(0x0010, 0x1040), Tag(0x0010, 0x1060), Tag(0x0010, 0x2160), Tag(0x0010, 0x21A0), Tag(0x0010, 0x2180),
    Tag(0x0020, 0x000D), Tag(0x0020, 0x0010), Tag(0x0008, 0x0020), Tag(0x0008, 0x0030), Tag(0x0008, 0x0090),
    Tag(0x0008, 0x0050), Tag(0x0008, 0x1030), Tag(0x0008, 0x1048), Tag(0x0008, 0x1060)};
// A tag listed here has an effect only if the state holds that element: (0008,0070) is in
// kTemplateElements and gets filled, while (0018,1030) is not in that table. To carry over a
// further element, add it to both tables. The series UID must stay out, or the image's series
// would replace the state's own.
constexpr std::uint32_t kCopiedSecond[] = {
    Tag(0x0020, 0x0011), Tag(0x0020, 0x0060), Tag(0x0008, 0x0021), Tag(0x0008, 0x0031), Tag(0x0008, 0x1050),
    Tag(0x0018, 0x1030), Tag(0x0008, 0x103E), Tag(0x0008, 0x1070), Tag(0x0018, 0x0015), Tag(0x0018, 0x5100),
    Tag(0x0028, 0x0108), Tag(0x0028, 0x0109), Tag(0x0008, 0x0070), Tag(0x0008, 0x0080), Tag(0x0008, 0x0081),
    Tag(0x0008, 0x1010), Tag(0x0008, 0x1040), Tag(0x0008, 0x1090), Tag(0x0018, 0x1000), Tag(0x0018, 0x1020),
    Tag(0x0018, 0x1050), Tag(0x0018, 0x1200), Tag(0x0018, 0x1201), Tag(0x0028, 0x0120)};

pDICOMELEMENT Find(const LDicomDS& ds, pDICOMELEMENT parent, std::uint32_t tag) {
    return ds.FindFirstElement(parent, tag, false);
}

// A missing element and one without a value both give an empty string, so callers can compare the
// result without checking for null first.
std::string Text(const LDicomDS& ds, pDICOMELEMENT parent, std::uint32_t tag) {
    const pDICOMELEMENT element = Find(ds, parent, tag);
    return element != nullptr ? ds.GetStringValue(element).value_or("") : std::string();
}

// When the element cannot be inserted the value is dropped without a report. Callers that depend
// on the element have to check for it themselves.
void PutText(LDicomDS& ds, pDICOMELEMENT parent, std::uint32_t tag, std::uint16_t vrCode, std::string_view text) {
    if (const pDICOMELEMENT element = ds.InsertElement(parent, tag, vrCode)) ds.SetStringValue(element, text);
}

void PutLongs(LDicomDS& ds, pDICOMELEMENT parent, std::uint32_t tag, std::uint16_t vrCode,
              const std::vector<std::int32_t>& values) {
    if (const pDICOMELEMENT element = ds.InsertElement(parent, tag, vrCode)) ds.SetLongValue(element, values);
}

void PutDoubles(LDicomDS& ds, pDICOMELEMENT parent, std::uint32_t tag, const std::vector<double>& values) {
    if (const pDICOMELEMENT element = ds.InsertElement(parent, tag, vr::DS)) ds.SetDoubleValue(element, values);
}

// Coordinates from a file are kept to a range that no image reaches but
// that no later sum or difference of them can overflow.
constexpr double kMostCoordinate = 1 << 20;

// The finite check comes first because clamp passes NaN through, and converting NaN or an
// out-of-range double to an integer is undefined. The fraction is cut towards zero: 12.9 gives 12
// and -12.9 gives -12. A value of 3000000 becomes 1048576, so two coordinates differ by at most
// 2097152.
std::int32_t Coordinate(double value) {
    if (!std::isfinite(value)) return 0;
    return static_cast<std::int32_t>(std::clamp(value, -kMostCoordinate, kMostCoordinate));
}

// A value missing at this index counts as 0, so an element holding one number where two are
// expected gives that number and 0.
std::int32_t LongAt(const LDicomDS& ds, pDICOMELEMENT element, std::uint32_t index) {
    return Coordinate(ds.GetLongValue(element, index).value_or(0));
}

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Text made up of blanks alone gives an empty string. Otherwise the length runs from the first to
// the last non-blank: in two blanks, "LT" and a blank, those are at 2 and 3, so 3 - 2 + 1 = 2
// characters are kept.
std::string Trimmed(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// Searches again after each deletion, so repeated elements with the same tag go too and no pointer
// to a deleted element is used.
void DeleteIfPresent(LDicomDS& ds, std::uint32_t tag) {
    while (const pDICOMELEMENT element = Find(ds, nullptr, tag)) ds.DeleteElement(element);
}

// Date and time come from one reading of the clock, so a state made around midnight cannot pair
// the old date with the new time.
struct Now {
    dicomkit::DateValue date;
    dicomkit::TimeValue time;
};

Now LocalNow() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    // The tm structure counts years from 1900 and months from 0, so 124 and 0 stand for January
    // 2024. The clock is read in whole seconds, hence the fraction of 0.
    return {{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday}, {local.tm_hour, local.tm_min, local.tm_sec, 0}};
}

// The first item of a sequence below `parent` (inserted, with the sequence,
// when missing).
pDICOMELEMENT FirstItem(LDicomDS& ds, pDICOMELEMENT parent, std::uint32_t tag) {
    // The insertion is not preceded by a search: the code counts on InsertElement giving back a
    // sequence that is already there. Null is returned if either the sequence or its item cannot
    // be made.
    const pDICOMELEMENT sequence = ds.InsertElement(parent, tag, vr::SQ);
    if (sequence == nullptr) return nullptr;
    const pDICOMELEMENT item = ds.GetChildElement(sequence);
    return item != nullptr ? item : ds.InsertElement(sequence, dicomkit::kTagItem, vr::SQ);
}

// The annotation model for a graphic object of `count` points (the kind
// is known by the count alone), or null.
std::unique_ptr<annotation::CAnnObj> ModelForGraphic(const std::vector<annotation::POINT>& points,
                                                     const std::array<double, 2>& spacing) {
    using namespace annotation;
    // The counts have to stay in step with WrittenPointCount, since the file holds no other sign
    // of the kind. Counts without a case, such as 1 or 5, give null and the caller drops the
    // graphic.
    const int n = static_cast<int>(points.size());
    switch (n) {
        case 2: {
            const Rect bounds{points[0].x, points[0].y, std::abs(points[1].x - points[0].x),
                              std::abs(points[1].y - points[0].y)};
            return std::make_unique<CAnnLineMsr>(points.data(), 2, bounds, spacing);
        }
        case 3: return std::make_unique<CAnnAngle>(points.data(), 3);
        case 4: return std::make_unique<CAnnCobb>(points.data(), 4);
        case 6: return std::make_unique<CAnnNorberg>(points.data(), 6);
        // For this kind and the two below, the longer point count only marks the kind. The model
        // is built from the first six points, because the rest are repeats of the sixth that
        // WriteAnnotations added.
        case kVhsPointCount: return std::make_unique<CAnnVHS>(points.data(), 6);
        case kTploPointCount: return std::make_unique<CAnnTPLO>(points.data(), 6, spacing);
        case kTtaPointCount: return std::make_unique<CAnnTTA>(points.data(), 6);
        default: return nullptr;
    }
}

// How many points a measurement kind is written with.
int WrittenPointCount(int kind) {
    // The three long counts must differ from each other and from 2, 3, 4 and 6, or ModelForGraphic
    // could not tell the kinds apart on reading. A result of 0 means that the kind is not written
    // as a graphic.
    switch (kind) {
        case annotation::kAnnAngle: return 3;
        case annotation::kAnnLineMsr: return 2;
        case annotation::kAnnCobb: return 4;
        case annotation::kAnnNorberg: return 6;
        case annotation::kAnnVHS: return kVhsPointCount;
        case annotation::kAnnTPLO: return kTploPointCount;
        case annotation::kAnnTTA: return kTtaPointCount;
        default: return 0;
    }
}

// Markers and free texts keep their text in separate classes, so the actual type is tested. Any
// other model gives an empty string.
std::string ModelText(const annotation::CAnnObj& model) {
    if (const auto* marker = dynamic_cast<const annotation::CAnnMarker*>(&model)) return marker->m_strText;
    if (const auto* text = dynamic_cast<const annotation::CAnnText*>(&model)) return text->m_strText;
    return {};
}

}  // namespace

// VertexList refers to this object's own Vertices array and is set again wherever the whole
// Shutter record is replaced, since the assignment overwrites the pointer.
CPresentationState::CPresentationState(CAImage* image) : Image(image) { Shutter.VertexList = Vertices.data(); }

CPresentationState::~CPresentationState() = default;

// Shows a box with an Ok button; the Stop icon appears for kLoadFailed alone, and other messages
// carry no icon.
void CPresentationState::ShowError(int stringId) const {
    ImagePrompt().Ask({"Tessaro", ImageText(stringId), platform::PromptButtons::Ok,
                       stringId == strings::id::kLoadFailed ? platform::PromptIcon::Stop : platform::PromptIcon::None});
}

// Puts the object back to the point before any load, including the dataset and the annotation
// models read from it. LoadFor by itself clears just the displayed area and the shutter before it
// starts.
void CPresentationState::Reset() {
    Shutter = ShutterRecord{};
    Shutter.VertexList = Vertices.data();
    DisplayedArea = DisplayedAreaRecord{};
    ImageRotation = 0;
    ImageFlip = 0;
    InverseLut = 0;
    VoiCentre = 0;
    VoiWidth = 0;
    Dataset.ResetDS();
    ReferencedImageUID.clear();
    Loaded = 0;
    ReadBackAnnotations.clear();
}

// With no dataset handed in, a state that has to be created is built from the image file at the
// image's own path.
int CPresentationState::Load() { return LoadFor(nullptr); }

// Lets a caller that has already read the image pass its dataset, which spares loading the file
// again. It is used only when no stored state exists.
int CPresentationState::Load(const LDicomDS& imageFile) { return LoadFor(&imageFile); }

// Returns 1 only when a stored state was read completely. A state newly created from the template
// gives 0 as well, so 0 does not tell a caller that Dataset is empty. Loaded is set on the reading
// path alone.
int CPresentationState::LoadFor(const LDicomDS* imageFile) {
    if (Image == nullptr) return 0;
    DisplayedArea = DisplayedAreaRecord{};
    Shutter = ShutterRecord{};
    Shutter.VertexList = Vertices.data();
    if (Image->PresentationStateExists()) {
        if (Dataset.LoadDS(Image->GetPresentationStatePath()) != dicomkit::kSuccess) return 0;
        // Set before the read steps because ReadAnnotations uses this UID to pick the annotation
        // items that refer to the image.
        ReferencedImageUID = Image->GetSOPInstanceUID();
        // The displayed area is read ahead of the annotations, which need its pixel spacing for
        // their lengths. A refusal here ends the load before any shutter, window or annotation is
        // read.
        if (!ReadDisplayedArea()) return 0;
        ReadShutters();
        ReadSpatialTransform();
        ReadLutShape();
        ReadVoi();
        ReadAnnotations();
        Loaded = 1;
        return 1;
    }
    // The template comes first because CreateForImage adds to the dataset that LoadTemplate
    // builds, and its copy step fills only elements already present.
    if (LoadTemplate()) {
        if (imageFile != nullptr) CreateForImage(*imageFile);
        else CreateForImage(Image->GetFilePath());
    }
    return 0;
}

// A state without the sequence, or with a sequence without an item, is accepted and keeps the
// default record. Only an item that exists but holds no elements makes the function return false,
// which fails the whole load.
bool CPresentationState::ReadDisplayedArea() {
    DisplayedArea = DisplayedAreaRecord{};
    const pDICOMELEMENT sequence = Find(Dataset, nullptr, kDisplayedAreaSelection);
    if (sequence == nullptr) return true;
    const pDICOMELEMENT item = Dataset.GetChildElement(sequence);
    if (item == nullptr) return true;
    if (Dataset.GetChildElement(item) == nullptr) return false;
    if (const pDICOMELEMENT e = Find(Dataset, item, kDisplayedAreaTopLeft))
        DisplayedArea.TopLeft = {LongAt(Dataset, e, 0), LongAt(Dataset, e, 1)};
    if (const pDICOMELEMENT e = Find(Dataset, item, kDisplayedAreaBottomRight))
        DisplayedArea.BottomRight = {LongAt(Dataset, e, 0), LongAt(Dataset, e, 1)};
    if (const pDICOMELEMENT e = Find(Dataset, item, kPresentationPixelSpacing))
        DisplayedArea.PresentationPixelSpacing = {Dataset.GetDoubleValue(e, 0).value_or(0),
                                                  Dataset.GetDoubleValue(e, 1).value_or(0)};
    if (const pDICOMELEMENT e = Find(Dataset, item, kPresentationAspectRatio))
        DisplayedArea.PresentationAspectRatio = {LongAt(Dataset, e, 0), LongAt(Dataset, e, 1)};
    const std::string mode = Upper(Text(Dataset, item, kPresentationSizeMode));
    // An empty or unknown mode falls back to kScaleToFit. The comparison ignores case because the
    // text was put in upper case first.
    DisplayedArea.PresentationSizeMode = mode == "TRUE SIZE" ? kTrueSize : mode == "MAGNIFY" ? kMagnify : kScaleToFit;
    if (const pDICOMELEMENT e = Find(Dataset, item, kPresentationMagnification))
        DisplayedArea.Magnification = Dataset.GetFloatValue(e, 0).value_or(0);
    if (!std::isfinite(DisplayedArea.Magnification)) DisplayedArea.Magnification = 0;
    return true;
}

// The shape element may name several shutters at once, so each word is searched for separately and
// more than one flag can be set. Edges, circle and vertices are read only for the shapes named.
void CPresentationState::ReadShutters() {
    const pDICOMELEMENT shape = Find(Dataset, nullptr, kShutterShape);
    if (shape == nullptr) return;
    Shutter.ShutterShape = Dataset.GetValueText(shape).value_or("");
    Shutter.RectangleShutter = Shutter.ShutterShape.find("RECTANGULAR") != std::string::npos;
    Shutter.CircularShutter = Shutter.ShutterShape.find("CIRCULAR") != std::string::npos;
    Shutter.PolygonalShutter = Shutter.ShutterShape.find("POLYGONAL") != std::string::npos;
    if (Shutter.RectangleShutter) {
        if (const pDICOMELEMENT e = Find(Dataset, nullptr, kLeftEdge)) Shutter.LeftEdge = LongAt(Dataset, e, 0);
        if (const pDICOMELEMENT e = Find(Dataset, nullptr, kRightEdge)) Shutter.RightEdge = LongAt(Dataset, e, 0);
        if (const pDICOMELEMENT e = Find(Dataset, nullptr, kUpperEdge)) Shutter.UpperEdge = LongAt(Dataset, e, 0);
        if (const pDICOMELEMENT e = Find(Dataset, nullptr, kLowerEdge)) Shutter.LowerEdge = LongAt(Dataset, e, 0);
    }
    if (Shutter.CircularShutter) {
        // Column first, then row: the order this application writes.
        if (const pDICOMELEMENT e = Find(Dataset, nullptr, kCircleCentre)) {
            Shutter.CircleCentreX = LongAt(Dataset, e, 0);
            Shutter.CircleCentreY = LongAt(Dataset, e, 1);
        }
        if (const pDICOMELEMENT e = Find(Dataset, nullptr, kCircleRadius)) Shutter.CircleRadius = LongAt(Dataset, e, 0);
    }
    if (Shutter.PolygonalShutter) {
        // The flag is withdrawn until the vertices prove usable, so a state that names a polygon
        // but has no valid vertex list ends up without one instead of with stale points.
        Shutter.PolygonalShutter = 0;
        Shutter.VertexCount = 0;
        const pDICOMELEMENT e = Find(Dataset, nullptr, kPolygonVertices);
        const std::uint32_t n = e != nullptr ? Dataset.GetCountValue(e) : 0;
        // 3 vertices up to as many as the buffer holds, which is what the
        // writer writes.
        if (n % 2 == 0 && n >= 6 && n <= 2 * static_cast<std::uint32_t>(kMaxShutterVertices)) {
            Shutter.VertexCount = static_cast<int>(n / 2);
            Shutter.PolygonalShutter = 1;
            for (std::uint32_t i = 0; i < n / 2; ++i)
                Vertices[i] = {LongAt(Dataset, e, 2 * i), LongAt(Dataset, e, 2 * i + 1)};
        }
    }
}

void CPresentationState::ReadSpatialTransform() {
    // A missing element leaves ImageRotation as it was, whereas a missing flip element sets
    // ImageFlip to 0.
    if (const pDICOMELEMENT e = Find(Dataset, nullptr, kImageRotation))
        ImageRotation = static_cast<std::int16_t>(Dataset.GetShortValue(e).value_or(0));
    ImageFlip = Text(Dataset, nullptr, kImageHorizontalFlip).starts_with('Y') ? 1 : 0;
}

// Only the word INVERSE, in any case, turns inversion on. A missing element or any other shape
// counts as not inverted.
void CPresentationState::ReadLutShape() {
    InverseLut = Upper(Text(Dataset, nullptr, kPresentationLutShape)) == "INVERSE" ? 1 : 0;
}

// Without an item, or with an empty one, centre and width both stay 0 and ClampWindow is not
// reached.
void CPresentationState::ReadVoi() {
    VoiCentre = 0;
    VoiWidth = 0;
    const pDICOMELEMENT sequence = Find(Dataset, nullptr, kSoftcopyVoiLutSequence);
    const pDICOMELEMENT item = sequence != nullptr ? Dataset.GetChildElement(sequence) : nullptr;
    if (item == nullptr || Dataset.GetChildElement(item) == nullptr) return;
    if (const pDICOMELEMENT e = Find(Dataset, item, kWindowCenter)) VoiCentre = Dataset.GetDoubleValue(e).value_or(0);
    if (const pDICOMELEMENT e = Find(Dataset, item, kWindowWidth)) VoiWidth = Dataset.GetDoubleValue(e).value_or(0);
    // Centre and width are useful only as a pair, so one value that is not finite discards both.
    // This has to come before the clamping, which could not order a NaN.
    if (!std::isfinite(VoiCentre) || !std::isfinite(VoiWidth)) VoiCentre = VoiWidth = 0;
    ClampWindow(VoiCentre, VoiWidth);
}

void CPresentationState::ReadAnnotations() {
    ReadBackAnnotations.clear();
    // A state that does not refer to this image contributes no annotations, and the list stays
    // empty.
    if (dicomkit::GetPresStateImageRefBySOPInstance(Dataset, ReferencedImageUID) == nullptr) return;
    const std::string leftText = ImageText(strings::id::kLeftMarker);
    const std::string rightText = ImageText(strings::id::kRightMarker);
    // A state stored while zoomed carries no pixel spacing: its lengths are
    // measured with the image's own spacing rather than as 0 mm.
    std::array<double, 2> spacing = DisplayedArea.PresentationPixelSpacing;
    if ((spacing[0] == 0 || spacing[1] == 0) && Image != nullptr) spacing = Image->GetImagerPixelSpacing();
    for (pDICOMELEMENT item = dicomkit::FindFirstGraphicAnnSQItem(Dataset); item != nullptr;
         item = dicomkit::FindNextGraphicAnnSQItem(Dataset, item)) {
        // An item can be meant for other images that the same state refers to; those items are
        // skipped.
        if (dicomkit::GetLayerImageRefElement(Dataset, item, ReferencedImageUID) == nullptr) continue;
        const int graphics = dicomkit::GetLayerGraphicObjectCount(Dataset, item);
        for (int i = 0; i < graphics; ++i) {
            dicomkit::GraphicObjectInfo object;
            // A graphic that cannot be read ends the whole reading rather than just this item. The
            // models collected so far are kept, and LoadFor still reports success.
            if (dicomkit::GetGraphicObjectInfo(Dataset, item, i, object) != dicomkit::kSuccess) return;
            if (object.points.empty()) continue;
            std::vector<annotation::POINT> points;
            // The file holds fractional points while the models use whole ones, so each point goes
            // through Coordinate, which also bounds it.
            for (const auto& p : object.points) points.push_back({Coordinate(p.x), Coordinate(p.y)});
            if (auto model = ModelForGraphic(points, spacing)) ReadBackAnnotations.push_back(std::move(model));
        }
        const int texts = dicomkit::GetLayerTextObjectCount(Dataset, item);
        for (int i = 0; i < texts; ++i) {
            // Text is accepted from the marker layer only. The layer name is put in upper case
            // before the comparison, and a text in another layer ends the reading with the models
            // found so far.
            if (Upper(dicomkit::GetAnnotationLayer(Dataset, item)) != kMarkerLayer) return;
            dicomkit::TextObjectInfo object;
            if (dicomkit::GetTextObjectInfo(Dataset, item, i, object) != dicomkit::kSuccess) return;
            // The rectangle is kept as corner plus size, with the difference taken in double
            // before it is bounded. Left 10 and right 60 give a width of 50.
            const annotation::Rect bounds{Coordinate(object.topLeft.x), Coordinate(object.topLeft.y),
                                          Coordinate(std::fabs(double{object.bottomRight.x} - object.topLeft.x)),
                                          Coordinate(std::fabs(double{object.bottomRight.y} - object.topLeft.y))};
            const std::string text = Trimmed(object.text);
            // The file does not say whether a text is a side marker, so the trimmed text alone
            // decides. It must equal the current right or left marker string exactly; anything
            // else becomes a plain text annotation.
            if (text == rightText) ReadBackAnnotations.push_back(std::make_unique<annotation::CAnnMarker>(bounds, text, 0));
            else if (text == leftText)
                ReadBackAnnotations.push_back(std::make_unique<annotation::CAnnMarker>(bounds, text, 1));
            else ReadBackAnnotations.push_back(std::make_unique<annotation::CAnnText>(bounds, text));
        }
    }
}

// Hands the values read to an attribute set without giving up any of them: vertices are copied and
// annotations cloned, so the set and this object can change or go away independently.
void CPresentationState::ApplyTo(CImgAttb& set) const {
    set.VoiCentre = VoiCentre;
    set.VoiWidth = VoiWidth;
    set.InvertLut = InverseLut;
    set.HorizontalFlip = ImageFlip;
    set.Rotation = static_cast<std::uint16_t>(ImageRotation);
    set.Shutter = Shutter;
    // The record copied just above still points at this object's Vertices; the set has to use its
    // own array.
    set.Shutter.VertexList = set.PolygonVerticesCopy.data();
    set.DisplayedArea = DisplayedArea;
    // The file stores edges while the set stores corner and size: left 100 and right 500 become x
    // 100 and width 400. WriteShutters reverses this when saving. Without a rectangle the set's
    // ShutterRect is left alone.
    if (Shutter.RectangleShutter)
        set.ShutterRect = {Shutter.LeftEdge, Shutter.UpperEdge, Shutter.RightEdge - Shutter.LeftEdge,
                           Shutter.LowerEdge - Shutter.UpperEdge};
    if (Shutter.PolygonalShutter) {
        for (int i = 0; i < Shutter.VertexCount && i < kMaxShutterVertices; ++i) {
            set.PolygonVertices[i] = Vertices[i];
            set.PolygonVerticesCopy[i] = Vertices[i];
        }
        set.Shutter.VertexCount = Shutter.VertexCount;
    }
    // The set's former annotations go first, so applying the state twice does not double them.
    set.DeleteAnnotations();
    for (const auto& model : ReadBackAnnotations) set.Annotations.push_back(model->Clone());
}

// Leaves Dataset ready for CreateForImage, or tells the user and returns false if an element
// cannot be made. Anything the dataset held before is discarded at the start.
bool CPresentationState::LoadTemplate() {
    // The template is built in code: the file meta information and the
    // empty elements the later steps fill.
    Dataset.ResetDS();
    PutText(Dataset, nullptr, kMediaSOPClassUID, vr::UI, kGrayscaleSoftcopyPresentationState);
    PutText(Dataset, nullptr, kTransferSyntaxUID, vr::UI, kExplicitLittleEndian);
    PutText(Dataset, nullptr, kSourceAETitle, vr::AE, "1.2.840.10");
    for (const TemplateElement& element : kTemplateElements) {
        if (Dataset.InsertElement(nullptr, element.tag, element.vr) == nullptr) {
            ShowError(strings::id::kTemplateFailed);
            Dataset.ResetDS();
            return false;
        }
    }
    // Written after the loop because this element is in the table and is inserted empty there.
    PutText(Dataset, nullptr, kSOPClassUID, vr::UI, kGrayscaleSoftcopyPresentationState);
    // Cleaning: identity presentation LUT, a series of the state's own, and
    // an empty displayed area item.
    PutText(Dataset, nullptr, kPresentationLutShape, vr::CS, "IDENTITY");
    DeleteIfPresent(Dataset, kPresentationLutSequence);
    // The series UID is made here, once for each template, and CreateForImage relies on it without
    // setting it again.
    PutText(Dataset, nullptr, kSeriesInstanceUID, vr::UI, NewImageUid());
    const pDICOMELEMENT area = FirstItem(Dataset, nullptr, kDisplayedAreaSelection);
    if (area == nullptr) {
        ShowError(strings::id::kTemplateFailed);
        return false;
    }
    // These children are inserted empty on purpose. WriteDisplayedArea fills only elements it
    // finds, so one missing here would never be saved, and ReadDisplayedArea refuses an item that
    // has no elements at all.
    Dataset.InsertElement(area, kDisplayedAreaTopLeft, vr::SL);
    Dataset.InsertElement(area, kDisplayedAreaBottomRight, vr::SL);
    Dataset.InsertElement(area, kPresentationSizeMode, vr::CS);
    Dataset.InsertElement(area, kPresentationPixelSpacing, vr::DS);
    Dataset.InsertElement(area, kPresentationAspectRatio, vr::IS);
    Dataset.InsertElement(area, kPresentationMagnification, vr::FL);
    return true;
}

// Loads the image file and passes it to the overload below. An empty path or an unreadable file
// gives false without a message to the user.
bool CPresentationState::CreateForImage(const std::filesystem::path& imagePath) {
    if (imagePath.empty()) return false;
    LDicomDS image;
    if (image.LoadDS(imagePath) != dicomkit::kSuccess) return false;
    return CreateForImage(image);
}

// Works on the dataset LoadTemplate has prepared: it links the state to the image, makes the
// annotation item, copies patient and study values, gives the state its own identity and takes
// over the image's window. False, after a message, means the reference or the annotation item
// could not be made.
bool CPresentationState::CreateForImage(const LDicomDS& image) {
    dicomkit::AddPresStateImageRef(Dataset, image);
    // The reference is read back straight after it is added. This shows whether adding it worked
    // and supplies the instance UID that the annotation item has to name below.
    const auto reference =
        dicomkit::GetPresStateImageRefSOPInstance(Dataset, dicomkit::FindFirstPresStateRefSeriesItem(Dataset));
    if (!reference) {
        ShowError(strings::id::kLoadFailed);
        return false;
    }
    pDICOMELEMENT annotations = Dataset.FindFirstElement(nullptr, dicomkit::kTagGraphicAnnotationSequence, true);
    if (annotations == nullptr)
        annotations = Dataset.InsertElement(nullptr, dicomkit::kTagGraphicAnnotationSequence, vr::SQ);
    pDICOMELEMENT item = annotations != nullptr ? Dataset.GetChildElement(annotations) : nullptr;
    if (item == nullptr && annotations != nullptr) {
        item = Dataset.InsertElement(annotations, dicomkit::kTagItem, vr::SQ);
        if (item != nullptr) {
            // The item names its layer and the layer is created along with it, since
            // ReadAnnotations accepts texts only from an item whose layer is kMarkerLayer.
            PutText(Dataset, item, dicomkit::kTagGraphicLayer, vr::CS, kMarkerLayer);
            dicomkit::CreateLayer(Dataset, {kMarkerLayer, 1, 65535, kMarkerLayerDescription});
        }
    }
    if (item == nullptr) {
        ShowError(strings::id::kLoadFailed);
        return false;
    }
    dicomkit::AddLayerImageRef(Dataset, item, reference->sopInstanceUid);

    // An element is left as the template made it when the state lacks it, the image lacks it or
    // the image's value is empty. The value travels as text and is converted for the target
    // element.
    auto copy = [&](std::uint32_t tag) {
        const pDICOMELEMENT target = Find(Dataset, nullptr, tag);
        const pDICOMELEMENT source = Find(image, nullptr, tag);
        if (target == nullptr || source == nullptr) return;
        const std::string value = image.GetValueText(source).value_or("");
        if (!value.empty()) Dataset.SetConvertValue(target, value);
    };
    // The Study Instance UID (0020,000D) is among these, which places the state in the same study
    // as the image.
    for (std::uint32_t tag : kCopiedFirst) copy(tag);
    // PR is the DICOM modality for presentation states. The image's own modality is in neither
    // copy table, so it cannot replace this.
    PutText(Dataset, nullptr, kModality, vr::CS, "PR");
    for (std::uint32_t tag : kCopiedSecond) copy(tag);

    // The state is an instance of its own, in a series of its own (made
    // with the template); the image is named by reference only.
    const Now now = LocalNow();
    // One UID goes into both the dataset and the file meta information, which must name the same
    // instance.
    const std::string ownUid = NewImageUid();
    PutText(Dataset, nullptr, kSOPClassUID, vr::UI, kGrayscaleSoftcopyPresentationState);
    PutText(Dataset, nullptr, kMediaSOPClassUID, vr::UI, kGrayscaleSoftcopyPresentationState);
    if (const pDICOMELEMENT e = Dataset.InsertElement(nullptr, kCreationDate, vr::DA))
        Dataset.SetDateValue(e, std::array{now.date});
    if (const pDICOMELEMENT e = Dataset.InsertElement(nullptr, kCreationTime, vr::TM))
        Dataset.SetTimeValue(e, std::array{now.time});
    PutText(Dataset, nullptr, kMediaSOPInstanceUID, vr::UI, ownUid);
    PutText(Dataset, nullptr, kSOPInstanceUID, vr::UI, ownUid);

    // The state starts with the window the image itself carries. A value missing from the image is
    // left out of the item, and WriteVoi supplies both values on saving.
    const pDICOMELEMENT voiSequence = Dataset.InsertElement(nullptr, kSoftcopyVoiLutSequence, vr::SQ);
    const pDICOMELEMENT voi = voiSequence != nullptr ? Dataset.InsertElement(voiSequence, dicomkit::kTagItem, vr::SQ)
                                                     : nullptr;
    if (voi != nullptr) {
        if (const pDICOMELEMENT width = image.FindFirstElement(nullptr, kWindowWidth, true))
            PutText(Dataset, voi, kWindowWidth, vr::DS, image.GetStringValue(width).value_or(""));
        if (const pDICOMELEMENT centre = image.FindFirstElement(nullptr, kWindowCenter, true))
            PutText(Dataset, voi, kWindowCenter, vr::DS, image.GetStringValue(centre).value_or(""));
    }
    return true;
}

// Returns 1 when the file was stored and 0 otherwise. Every write step replaces what an earlier
// load or save left in Dataset, so the state can be saved repeatedly without piling up annotations
// or shutters.
int CPresentationState::Save() {
    if (Image == nullptr) return 0;
    const CImgAttb& set = Image->CurrentAttributes;
    WriteDisplayedArea(set);
    WriteAnnotations(set);
    // Must run before WriteShutters, which appends to the shape text and writes only the shutters
    // in use. Otherwise old shape words would be repeated and the edges of a removed shutter would
    // stay in the file.
    ClearShutters();
    WriteShutters(set);
    WriteTransformAndLut(set);
    WriteVoi(set);
    const Now now = LocalNow();
    dicomkit::SetPresStateInfo(Dataset, {1, kContentLabel, "", now.date, now.time, kContentCreator});
    // On failure the log gets an entry but no message box appears; the caller learns of it through
    // the 0 returned.
    if (Dataset.SaveDS(Image->GetPresentationStatePath()) == dicomkit::kSuccess) return 1;
    // The operator's markers, measurements and shutters are lost with it:
    // the log says so.
    if (const auto environment = CurrentImageEnvironment(); environment->log != nullptr)
        environment->log->WriteLog("The presentation state of " + Image->GetFileName() + " could not be saved as " +
                                       Image->GetPresentationStatePath().string(),
                                   true);
    return 0;
}

// Without a displayed area item nothing is written. The template provides one, together with the
// elements that are filled here.
void CPresentationState::WriteDisplayedArea(const CImgAttb& set) {
    const pDICOMELEMENT sequence = Find(Dataset, nullptr, kDisplayedAreaSelection);
    const pDICOMELEMENT item = sequence != nullptr ? Dataset.GetChildElement(sequence) : nullptr;
    if (item == nullptr) return;
    const DisplayedAreaRecord& area = set.DisplayedArea;
    // Only elements the state already has are written.
    auto write = [&](std::uint32_t tag, auto&& put) {
        if (const pDICOMELEMENT e = Find(Dataset, item, tag)) put(e);
    };
    write(kDisplayedAreaTopLeft, [&](pDICOMELEMENT e) { Dataset.SetLongValue(e, std::array{area.TopLeft.x, area.TopLeft.y}); });
    write(kDisplayedAreaBottomRight,
          [&](pDICOMELEMENT e) { Dataset.SetLongValue(e, std::array{area.BottomRight.x, area.BottomRight.y}); });
    // A spacing with a zero component is not written and the element stays as it is, which in a
    // state fresh from the template means empty. Aspect ratio and magnification are treated the
    // same way.
    if (area.PresentationPixelSpacing[0] != 0 && area.PresentationPixelSpacing[1] != 0)
        write(kPresentationPixelSpacing, [&](pDICOMELEMENT e) { Dataset.SetDoubleValue(e, area.PresentationPixelSpacing); });
    if (area.PresentationAspectRatio[0] != 0 && area.PresentationAspectRatio[1] != 0)
        write(kPresentationAspectRatio, [&](pDICOMELEMENT e) { Dataset.SetLongValue(e, area.PresentationAspectRatio); });
    const char* mode = area.PresentationSizeMode == kTrueSize ? "TRUE SIZE"
                       : area.PresentationSizeMode == kMagnify ? "MAGNIFY"
                                                                 : "SCALE TO FIT";
    write(kPresentationSizeMode, [&](pDICOMELEMENT e) { Dataset.SetStringValue(e, mode); });
    if (area.Magnification != 0)
        write(kPresentationMagnification, [&](pDICOMELEMENT e) { Dataset.SetFloatValue(e, std::array{area.Magnification}); });
}

// Replaces the objects of the annotation item with those of the set. Markers and texts become text
// objects, measurements become graphic objects, and models of other kinds or without points are
// passed over.
void CPresentationState::WriteAnnotations(const CImgAttb& set) {
    pDICOMELEMENT item = dicomkit::FindFirstGraphicAnnSQItem(Dataset);
    // The item can be missing because an earlier save without annotations deleted it. It is then
    // built again with its layer and its reference to the image, without which ReadAnnotations
    // would skip it.
    if (item == nullptr) {
        item = FirstItem(Dataset, nullptr, dicomkit::kTagGraphicAnnotationSequence);
        if (item == nullptr) return;
        PutText(Dataset, item, dicomkit::kTagGraphicLayer, vr::CS, kMarkerLayer);
        dicomkit::CreateLayer(Dataset, {kMarkerLayer, 1, 65535, kMarkerLayerDescription});
        dicomkit::AddLayerImageRef(Dataset, item, Image->GetSOPInstanceUID());
    }
    // The old objects go first, since the set holds the complete list and adding to what is there
    // would store each annotation again on every save.
    dicomkit::RemoveAllTextObjects(Dataset, item);
    dicomkit::RemoveAllGraphicObjects(Dataset, item);
    int written = 0;
    for (const auto& model : set.Annotations) {
        if (model == nullptr) continue;
        const int kind = model->m_nType;
        if (kind == annotation::kAnnMarker || kind == annotation::kAnnText) {
            const annotation::Rect& b = model->m_rcBounds;
            dicomkit::TextObjectInfo text;
            text.text = ModelText(*model);
            text.topLeft = {static_cast<float>(b.x), static_cast<float>(b.y)};
            // Turns corner and size back into two corners: x 10 with width 50 gives a right edge
            // of 60, from which ReadAnnotations gets the same width again.
            text.bottomRight = {static_cast<float>(b.x + b.width), static_cast<float>(b.y + b.height)};
            // The comparison counts as 1 or 0, so only objects that were really created keep the
            // item from being deleted at the end.
            written += dicomkit::CreateTextObject(Dataset, item, text) == dicomkit::kSuccess;
            continue;
        }
        const int count = WrittenPointCount(kind);
        const auto points = model->ImagePoints();
        if (count == 0 || points.empty()) continue;
        // The six-point measurements are written with 16, 26 or 36 points,
        // their own six first and the last one repeated.
        dicomkit::GraphicObjectInfo graphic;
        for (int i = 0; i < count; ++i) {
            // The index stops at the last point. With 6 points and a count of 16, indices 0 to 5
            // take the model's own points and 6 to 15 repeat the one at index 5. The padding
            // brings the graphic to the length by which ModelForGraphic recognises it.
            const annotation::POINT& p = points[std::min<std::size_t>(static_cast<std::size_t>(i), points.size() - 1)];
            graphic.points.push_back({static_cast<float>(p.x), static_cast<float>(p.y)});
        }
        written += dicomkit::CreateGraphicObject(Dataset, item, graphic) == dicomkit::kSuccess;
    }
    // An annotation item must hold an object: without any, the item goes.
    if (written == 0) {
        Dataset.DeleteElement(item);
        const pDICOMELEMENT sequence = Find(Dataset, nullptr, dicomkit::kTagGraphicAnnotationSequence);
        // A sequence that still has other items is kept; an empty one is removed together with its
        // last item.
        if (sequence != nullptr && Dataset.GetChildElement(sequence) == nullptr) Dataset.DeleteElement(sequence);
    }
}

// Clears the members and the dataset elements together. This also removes the empty shutter
// elements that the template inserted, so a state saved without shutters has none of them.
void CPresentationState::ClearShutters() {
    Shutter.RectangleShutter = 0;
    Shutter.CircularShutter = 0;
    Shutter.PolygonalShutter = 0;
    Shutter.VertexCount = 0;
    Shutter.ShutterShape.clear();
    for (std::uint32_t tag : {kShutterShape, kLeftEdge, kRightEdge, kUpperEdge, kLowerEdge, kCircleCentre,
                              kCircleRadius, kPolygonVertices, kShutterPresentationValue})
        DeleteIfPresent(Dataset, tag);
}

void CPresentationState::WriteShutters(const CImgAttb& set) {
    // Builds the multi-valued shape text, with the backslash as DICOM's separator between values:
    // after a rectangle and a circle it reads RECTANGULAR\CIRCULAR. The element is rewritten with
    // the longer text at each call, and ReadShutters finds the words in it by search.
    auto addShape = [&](const char* word) {
        if (!Shutter.ShutterShape.empty()) Shutter.ShutterShape += '\\';
        Shutter.ShutterShape += word;
        PutText(Dataset, nullptr, kShutterShape, vr::CS, Shutter.ShutterShape);
    };
    if (set.Shutter.RectangleShutter) {
        const Rect& r = set.ShutterRect;
        Shutter.RectangleShutter = 1;
        addShape("RECTANGULAR");
        PutLongs(Dataset, nullptr, kLeftEdge, vr::IS, {r.x});
        // The file stores the right and lower edges, not the size: x 100 and width 400 are written
        // as 100 and 500, which ApplyTo turns back into the same rectangle.
        PutLongs(Dataset, nullptr, kRightEdge, vr::IS, {r.x + r.width});
        PutLongs(Dataset, nullptr, kUpperEdge, vr::IS, {r.y});
        PutLongs(Dataset, nullptr, kLowerEdge, vr::IS, {r.y + r.height});
    }
    if (set.Shutter.CircularShutter) {
        Shutter.CircularShutter = 1;
        addShape("CIRCULAR");
        PutLongs(Dataset, nullptr, kCircleCentre, vr::IS, {set.Shutter.CircleCentreX, set.Shutter.CircleCentreY});
        PutLongs(Dataset, nullptr, kCircleRadius, vr::IS, {set.Shutter.CircleRadius});
    }
    // The vertex count decides whether a polygon is written, not the set's PolygonalShutter flag.
    // Fewer than 3 vertices enclose no area and are left out, and a count above the array size is
    // cut to it.
    const int count = std::min(set.Shutter.VertexCount, kMaxShutterVertices);
    if (count >= 3) {
        Shutter.PolygonalShutter = 1;
        Shutter.VertexCount = count;
        addShape("POLYGONAL");
        std::vector<std::int32_t> values;
        for (int i = 0; i < count; ++i) {
            // Each vertex is written as x then y, the order in which ReadShutters takes the pairs
            // apart, so 4 vertices give 8 values.
            values.push_back(set.PolygonVerticesCopy[i].x);
            values.push_back(set.PolygonVerticesCopy[i].y);
        }
        PutLongs(Dataset, nullptr, kPolygonVertices, vr::IS, values);
    }
    // A shutter needs the value its masked area shows: black.
    if (!Shutter.ShutterShape.empty()) {
        if (const pDICOMELEMENT e = Dataset.InsertElement(nullptr, kShutterPresentationValue, vr::US))
            Dataset.SetShortValue(e, std::array{std::uint16_t{0}});
    }
}

// Rotation and flip are not among the template's elements, so they are inserted here. Both are
// written even when nothing is turned or flipped, as 0 and N.
void CPresentationState::WriteTransformAndLut(const CImgAttb& set) {
    if (const pDICOMELEMENT e = Dataset.InsertElement(nullptr, kImageRotation, vr::US))
        Dataset.SetShortValue(e, std::array{set.Rotation});
    PutText(Dataset, nullptr, kImageHorizontalFlip, vr::CS, set.HorizontalFlip ? "Y" : "N");
    PutText(Dataset, nullptr, kPresentationLutShape, vr::CS, set.InvertLut ? "INVERSE" : "IDENTITY");
    // The LUT shape and the LUT sequence are alternatives in DICOM, so a sequence from a loaded
    // state must not stay beside the shape just written.
    DeleteIfPresent(Dataset, kPresentationLutSequence);
}

// Makes the sequence and its item if they are missing, so the window is also stored for a loaded
// state that had none.
void CPresentationState::WriteVoi(const CImgAttb& set) {
    const pDICOMELEMENT item = FirstItem(Dataset, nullptr, kSoftcopyVoiLutSequence);
    if (item == nullptr) return;
    PutDoubles(Dataset, item, kWindowCenter, {set.VoiCentre});
    PutDoubles(Dataset, item, kWindowWidth, {set.VoiWidth});
}

}  // namespace imageobject
