/*
 * Builds and reads the contents of a presentation state: image references, graphic layers,
 * annotation items with their graphic and text objects, and the state's own description.
 * Everything is held in the data set passed in; items are reached by element pointer or by an
 * index from 0, and a null parent stands for the top level. Order matters when writing:
 * AddPresStateImageRef must have listed an image before AddLayerImageRef can tie an annotation
 * item to it. Writers go through the Put helpers and AppendItem, readers through Text, ReadPoint,
 * ItemAt and FindItem, which turn missing elements into empty values or null.
 */
#include "acq/dicomkit/PresentationState.h"

#include <array>
#include <cstdio>

namespace dicomkit {

namespace {

constexpr std::uint32_t kTagSeriesInstanceUID = Tag(0x0020, 0x000E);
constexpr std::uint32_t kTagSOPClassUID = Tag(0x0008, 0x0016);
constexpr std::uint32_t kTagSOPInstanceUID = Tag(0x0008, 0x0018);
constexpr std::uint32_t kTagInstanceNumber = Tag(0x0020, 0x0013);
constexpr std::uint32_t kTagBoxAnnotationUnits = Tag(0x0070, 0x0003);
constexpr std::uint32_t kTagGraphicAnnotationUnits = Tag(0x0070, 0x0005);
constexpr std::uint32_t kTagUnformattedText = Tag(0x0070, 0x0006);
constexpr std::uint32_t kTagBoxTopLeft = Tag(0x0070, 0x0010);
constexpr std::uint32_t kTagBoxBottomRight = Tag(0x0070, 0x0011);
constexpr std::uint32_t kTagBoxJustification = Tag(0x0070, 0x0012);
constexpr std::uint32_t kTagGraphicDimensions = Tag(0x0070, 0x0020);
constexpr std::uint32_t kTagNumberOfGraphicPoints = Tag(0x0070, 0x0021);
constexpr std::uint32_t kTagGraphicData = Tag(0x0070, 0x0022);
constexpr std::uint32_t kTagGraphicType = Tag(0x0070, 0x0023);
constexpr std::uint32_t kTagGraphicFilled = Tag(0x0070, 0x0024);
constexpr std::uint32_t kTagGraphicLayerOrder = Tag(0x0070, 0x0062);
constexpr std::uint32_t kTagLayerGrayscale = Tag(0x0070, 0x0066);
constexpr std::uint32_t kTagLayerDescription = Tag(0x0070, 0x0068);
constexpr std::uint32_t kTagContentLabel = Tag(0x0070, 0x0080);
constexpr std::uint32_t kTagContentDescription = Tag(0x0070, 0x0081);
constexpr std::uint32_t kTagCreationDate = Tag(0x0070, 0x0082);
constexpr std::uint32_t kTagCreationTime = Tag(0x0070, 0x0083);
constexpr std::uint32_t kTagCreatorsName = Tag(0x0070, 0x0084);

// The position in each list is the code, so the order must agree with constants such as
// kGraphicCircle, which CreateGraphicObject compares with the same number that it passes to Term.
constexpr std::array<const char*, 5> kGraphicTypes = {"POINT", "POLYLINE", "INTERPOLATED", "CIRCLE", "ELLIPSE"};
constexpr std::array<const char*, 2> kUnits = {"PIXEL", "DISPLAY"};
constexpr std::array<const char*, 3> kJustifications = {"LEFT", "RIGHT", "CENTER"};

// Code n (from 1) of a list of DICOM terms, and back; 0 for an unknown term.
template <std::size_t N>
const char* Term(const std::array<const char*, N>& terms, int code) {
    // A code out of range falls back to the first term: with kUnits, 2 gives DISPLAY, while 0 and
    // 3 both give PIXEL. An unknown term that Code read as 0 is therefore written back as the
    // first one.
    return code >= 1 && code <= static_cast<int>(N) ? terms[code - 1] : terms[0];
}
template <std::size_t N>
int Code(const std::array<const char*, N>& terms, const std::string& term) {
    // The comparison is exact: CENTER in kJustifications gives 3, a lower-case spelling gives 0.
    for (std::size_t i = 0; i < N; ++i)
        if (term == terms[i]) return static_cast<int>(i) + 1;
    return 0;
}

// A missing element and one without a string value both come back empty, so callers test for
// emptiness alone.
std::string Text(const LDicomDS& ds, pDICOMELEMENT parent, std::uint32_t tag) {
    const pDICOMELEMENT element = ds.FindFirstElement(parent, tag, false);
    return element != nullptr ? ds.GetStringValue(element).value_or("") : std::string();
}

// Fails with kErrorParameter when the element cannot be inserted, else passes on the result of
// setting the value.
int PutText(LDicomDS& ds, pDICOMELEMENT parent, std::uint32_t tag, std::uint16_t vr, std::string_view value) {
    const pDICOMELEMENT element = ds.InsertElement(parent, tag, vr);
    return element != nullptr ? ds.SetStringValue(element, value) : kErrorParameter;
}

int PutShort(LDicomDS& ds, pDICOMELEMENT parent, std::uint32_t tag, std::uint16_t value) {
    const pDICOMELEMENT element = ds.InsertElement(parent, tag, vr::US);
    return element != nullptr ? ds.SetShortValue(element, std::array{value}) : kErrorParameter;
}

// Points are flattened to x, y, x, y: (1,2) and (3,4) become 1, 2, 3, 4. The element thus holds
// twice as many values as points, which GetGraphicObjPointCount divides out again.
int PutPoints(LDicomDS& ds, pDICOMELEMENT parent, std::uint32_t tag, const std::vector<GraphicPoint>& points) {
    std::vector<float> values;
    values.reserve(points.size() * 2);
    for (const GraphicPoint& p : points) {
        values.push_back(p.x);
        values.push_back(p.y);
    }
    const pDICOMELEMENT element = ds.InsertElement(parent, tag, vr::FL);
    return element != nullptr ? ds.SetFloatValue(element, values) : kErrorParameter;
}

// Value 0 is x and value 1 is y. Whatever is missing reads as 0, so an absent point looks the same
// as one at the origin.
GraphicPoint ReadPoint(const LDicomDS& ds, pDICOMELEMENT parent, std::uint32_t tag) {
    const pDICOMELEMENT element = ds.FindFirstElement(parent, tag, false);
    if (element == nullptr) return {};
    return {ds.GetFloatValue(element, 0).value_or(0), ds.GetFloatValue(element, 1).value_or(0)};
}

// Item `index` of the sequence `tag` below `parent`; null when missing.
pDICOMELEMENT ItemAt(const LDicomDS& ds, pDICOMELEMENT parent, std::uint32_t tag, int index) {
    const pDICOMELEMENT sequence = ds.FindFirstElement(parent, tag, false);
    if (sequence == nullptr || index < 0) return nullptr;
    pDICOMELEMENT item = ds.GetChildElement(sequence);
    // Items are linked as siblings, so index 2 takes two steps from the first child; an index past
    // the last item runs into null and returns it.
    for (int i = 0; item != nullptr && i < index; ++i) item = ds.GetNextElement(item);
    return item;
}

// A missing sequence and an empty one both count as 0.
int ItemCount(const LDicomDS& ds, pDICOMELEMENT parent, std::uint32_t tag) {
    const pDICOMELEMENT sequence = ds.FindFirstElement(parent, tag, false);
    int count = 0;
    if (sequence != nullptr)
        for (pDICOMELEMENT item = ds.GetChildElement(sequence); item != nullptr; item = ds.GetNextElement(item))
            ++count;
    return count;
}

// A new item at the end of the sequence `tag` below `parent`, the sequence
// inserted when missing.
pDICOMELEMENT AppendItem(LDicomDS& ds, pDICOMELEMENT parent, std::uint32_t tag) {
    const pDICOMELEMENT sequence = ds.InsertElement(parent, tag, vr::SQ);
    // The item is itself an element, inserted below the sequence under the item tag. Null means
    // that either insertion failed.
    return sequence != nullptr ? ds.InsertElement(sequence, kTagItem, vr::SQ) : nullptr;
}

// The item of the sequence `tag` whose `key` element has `value`.
pDICOMELEMENT FindItem(const LDicomDS& ds, pDICOMELEMENT parent, std::uint32_t tag, std::uint32_t key,
                       std::string_view value) {
    // Returns the first match. An item without the key element reads as empty and would match an
    // empty value, which is why callers such as CreateLayer and GetPresStateImageRefBySOPInstance
    // refuse one beforehand.
    const pDICOMELEMENT sequence = ds.FindFirstElement(parent, tag, false);
    if (sequence == nullptr) return nullptr;
    for (pDICOMELEMENT item = ds.GetChildElement(sequence); item != nullptr; item = ds.GetNextElement(item))
        if (Text(ds, item, key) == value) return item;
    return nullptr;
}

// A null parent is refused because it would address the top level of the data set. Nothing to
// remove counts as success, so the call can be repeated.
int RemoveSequence(LDicomDS& ds, pDICOMELEMENT parent, std::uint32_t tag) {
    if (parent == nullptr) return kErrorParameter;
    const pDICOMELEMENT sequence = ds.FindFirstElement(parent, tag, false);
    return sequence != nullptr ? ds.DeleteElement(sequence) : kSuccess;
}

// Zero padding gives the fixed-width form of a DICOM date: year 2024, month 3, day 7 becomes
// 20240307.
std::string DateText(const DateValue& d) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d", d.year, d.month, d.day);
    return text;
}

// Whole seconds only: 9 hours, 5 minutes, 0 seconds becomes 090500.
std::string TimeText(const TimeValue& t) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d%02d", t.hours, t.minutes, t.seconds);
    return text;
}

}  // namespace

// References form two levels: one item per series, and below it one item per image. Both levels
// are searched before anything is appended, so images of one series share its item and adding the
// same image twice changes nothing.
int AddPresStateImageRef(LDicomDS& ps, const LDicomDS& image) {
    const std::string series = Text(image, nullptr, kTagSeriesInstanceUID);
    const std::string sopClass = Text(image, nullptr, kTagSOPClassUID);
    const std::string sopInstance = Text(image, nullptr, kTagSOPInstanceUID);
    // The two UIDs that serve as search keys must be present; a missing SOP class does not stop
    // the reference.
    if (series.empty() || sopInstance.empty()) return kErrorParameter;
    pDICOMELEMENT seriesItem = FindItem(ps, nullptr, kTagReferencedSeriesSequence, kTagSeriesInstanceUID, series);
    if (seriesItem == nullptr) {
        seriesItem = AppendItem(ps, nullptr, kTagReferencedSeriesSequence);
        if (seriesItem == nullptr || PutText(ps, seriesItem, kTagSeriesInstanceUID, vr::UI, series) != kSuccess)
            return kErrorParameter;
    }
    if (FindItem(ps, seriesItem, kTagReferencedImageSequence, kTagReferencedSOPInstanceUID, sopInstance) != nullptr)
        return kSuccess;
    const pDICOMELEMENT imageItem = AppendItem(ps, seriesItem, kTagReferencedImageSequence);
    if (imageItem == nullptr) return kErrorParameter;
    PutText(ps, imageItem, kTagReferencedSOPClassUID, vr::UI, sopClass);
    return PutText(ps, imageItem, kTagReferencedSOPInstanceUID, vr::UI, sopInstance);
}

int AddPresStateImageRefByFileName(LDicomDS& ps, const std::filesystem::path& imageFile) {
    LDicomDS image;
    // The load's own error code is passed on. The image lives only for this call, as just its UIDs
    // are copied into the state.
    if (const int result = image.LoadDS(imageFile); result != kSuccess) return result;
    return AddPresStateImageRef(ps, image);
}

pDICOMELEMENT FindFirstPresStateRefSeriesItem(const LDicomDS& ps) {
    return ItemAt(ps, nullptr, kTagReferencedSeriesSequence, 0);
}

std::optional<ImageReference> GetPresStateImageRefSOPInstance(const LDicomDS& ps, pDICOMELEMENT seriesItem,
                                                              std::uint32_t index) {
    if (seriesItem == nullptr) return std::nullopt;
    // An index above the range of int turns negative in the cast, and ItemAt answers that with
    // null.
    const pDICOMELEMENT item = ItemAt(ps, seriesItem, kTagReferencedImageSequence, static_cast<int>(index));
    if (item == nullptr) return std::nullopt;
    ImageReference reference{Text(ps, item, kTagReferencedSOPClassUID), Text(ps, item, kTagReferencedSOPInstanceUID)};
    // An item without an instance UID names no image, so an empty result does not always mean that
    // the index is past the end.
    if (reference.sopInstanceUid.empty()) return std::nullopt;
    return reference;
}

// Searches the image lists of all series and returns the image's item, not the series item around
// it.
pDICOMELEMENT GetPresStateImageRefBySOPInstance(const LDicomDS& ps, std::string_view sopInstanceUid) {
    const pDICOMELEMENT sequence = ps.FindFirstElement(nullptr, kTagReferencedSeriesSequence, false);
    if (sequence == nullptr || sopInstanceUid.empty()) return nullptr;
    for (pDICOMELEMENT series = ps.GetChildElement(sequence); series != nullptr; series = ps.GetNextElement(series))
        if (const pDICOMELEMENT image =
                FindItem(ps, series, kTagReferencedImageSequence, kTagReferencedSOPInstanceUID, sopInstanceUid))
            return image;
    return nullptr;
}

// The name is the key of a layer: a second call with the same name works on the existing item
// instead of adding another.
int CreateLayer(LDicomDS& ps, const GraphicLayerInfo& layer) {
    if (layer.name.empty()) return kErrorParameter;
    pDICOMELEMENT item = FindItem(ps, nullptr, kTagGraphicLayerSequence, kTagGraphicLayer, layer.name);
    if (item == nullptr) item = AppendItem(ps, nullptr, kTagGraphicLayerSequence);
    if (item == nullptr) return kErrorParameter;
    PutText(ps, item, kTagGraphicLayer, vr::CS, layer.name);
    const pDICOMELEMENT order = ps.InsertElement(item, kTagGraphicLayerOrder, vr::IS);
    if (order == nullptr || ps.SetLongValue(order, std::array{std::int32_t{layer.order}}) != kSuccess)
        return kErrorParameter;
    // A negative grayscale means not given, while 0 is a value and is written. When an existing
    // layer is updated, a grayscale or description that is not given leaves the item's present one
    // alone.
    if (layer.grayscale >= 0)
        PutShort(ps, item, kTagLayerGrayscale, static_cast<std::uint16_t>(layer.grayscale));
    if (!layer.description.empty()) PutText(ps, item, kTagLayerDescription, vr::LO, layer.description);
    return kSuccess;
}

int AddLayerImageRef(LDicomDS& ps, pDICOMELEMENT annotationItem, std::string_view sopInstanceUid) {
    if (annotationItem == nullptr) return kErrorParameter;
    // Only images the state already references are accepted, and their SOP class is taken from
    // that reference. An empty or unlisted UID ends here, before the annotation item is changed.
    const pDICOMELEMENT referenced = GetPresStateImageRefBySOPInstance(ps, sopInstanceUid);
    if (referenced == nullptr) return kErrorParameter;
    if (FindItem(ps, annotationItem, kTagReferencedImageSequence, kTagReferencedSOPInstanceUID, sopInstanceUid))
        return kSuccess;
    const pDICOMELEMENT item = AppendItem(ps, annotationItem, kTagReferencedImageSequence);
    if (item == nullptr) return kErrorParameter;
    PutText(ps, item, kTagReferencedSOPClassUID, vr::UI, Text(ps, referenced, kTagReferencedSOPClassUID));
    return PutText(ps, item, kTagReferencedSOPInstanceUID, vr::UI, sopInstanceUid);
}

pDICOMELEMENT GetLayerImageRefElement(const LDicomDS& ps, pDICOMELEMENT annotationItem,
                                      std::string_view sopInstanceUid) {
    if (annotationItem == nullptr) return nullptr;
    // An annotation item without an image list applies to every image, so the item itself is
    // returned. The result is thus either the annotation item or one of its image items; only null
    // means that the annotation does not apply to this image.
    if (ItemCount(ps, annotationItem, kTagReferencedImageSequence) == 0) return annotationItem;
    return FindItem(ps, annotationItem, kTagReferencedImageSequence, kTagReferencedSOPInstanceUID, sopInstanceUid);
}

pDICOMELEMENT FindFirstGraphicAnnSQItem(const LDicomDS& ps) {
    return ItemAt(ps, nullptr, kTagGraphicAnnotationSequence, 0);
}

// Continues the walk begun by FindFirstGraphicAnnSQItem; null after the last item ends it.
pDICOMELEMENT FindNextGraphicAnnSQItem(const LDicomDS& ps, pDICOMELEMENT annotationItem) {
    return annotationItem != nullptr ? ps.GetNextElement(annotationItem) : nullptr;
}

std::string GetAnnotationLayer(const LDicomDS& ps, pDICOMELEMENT annotationItem) {
    return annotationItem != nullptr ? Text(ps, annotationItem, kTagGraphicLayer) : std::string();
}

int GetLayerGraphicObjectCount(const LDicomDS& ps, pDICOMELEMENT annotationItem) {
    return annotationItem != nullptr ? ItemCount(ps, annotationItem, kTagGraphicObjectSequence) : 0;
}

int GetGraphicObjPointCount(const LDicomDS& ps, pDICOMELEMENT annotationItem, int index, std::uint32_t& count) {
    const pDICOMELEMENT item = ItemAt(ps, annotationItem, kTagGraphicObjectSequence, index);
    // The null test on annotationItem is needed even when an item was found, since ItemAt takes a
    // null parent as the top level.
    if (annotationItem == nullptr || item == nullptr) return kErrorParameter;
    // The stored count is limited by the data: a count of 5 with six values gives min(5, 6 / 2) =
    // 3, and an odd value at the end is ignored. The output parameter is set only on success.
    const pDICOMELEMENT points = ps.FindFirstElement(item, kTagNumberOfGraphicPoints, false);
    const pDICOMELEMENT data = ps.FindFirstElement(item, kTagGraphicData, false);
    if (points == nullptr || data == nullptr) return kErrorParameter;
    // Never more points than the data holds.
    count = std::min<std::uint32_t>(ps.GetShortValue(points).value_or(0), ps.GetCountValue(data) / 2);
    return kSuccess;
}

int GetGraphicObjectInfo(const LDicomDS& ps, pDICOMELEMENT annotationItem, int index, GraphicObjectInfo& object) {
    std::uint32_t count = 0;
    // This call also proves that the item and its data element exist, so neither pointer is tested
    // again below. On failure the object is left untouched.
    if (const int result = GetGraphicObjPointCount(ps, annotationItem, index, count); result != kSuccess)
        return result;
    const pDICOMELEMENT item = ItemAt(ps, annotationItem, kTagGraphicObjectSequence, index);
    const pDICOMELEMENT data = ps.FindFirstElement(item, kTagGraphicData, false);
    // Terms outside the lists come back as code 0, and a missing filled flag reads as not filled.
    object.type = Code(kGraphicTypes, Text(ps, item, kTagGraphicType));
    object.units = Code(kUnits, Text(ps, item, kTagGraphicAnnotationUnits));
    object.filled = Text(ps, item, kTagGraphicFilled) == "Y";
    // The caller may reuse one object for several calls, so earlier points are dropped. Point i
    // then takes values 2i and 2i + 1; point 1 takes values 2 and 3.
    object.points.clear();
    for (std::uint32_t i = 0; i < count; ++i)
        object.points.push_back({ps.GetFloatValue(data, 2 * i).value_or(0), ps.GetFloatValue(data, 2 * i + 1).value_or(0)});
    return kSuccess;
}

int CreateGraphicObject(LDicomDS& ps, pDICOMELEMENT annotationItem, const GraphicObjectInfo& object) {
    // The number of points is stored in 16 bits, so 65535 is the most that fits; 65536 would be
    // stored as 0. The check comes before AppendItem, so a refused object leaves no item behind.
    if (annotationItem == nullptr || object.points.empty() || object.points.size() > 0xFFFF) return kErrorParameter;
    const pDICOMELEMENT item = AppendItem(ps, annotationItem, kTagGraphicObjectSequence);
    if (item == nullptr) return kErrorParameter;
    PutText(ps, item, kTagGraphicAnnotationUnits, vr::CS, Term(kUnits, object.units));
    // Two dimensions, matching the x, y pairs that PutPoints writes.
    PutShort(ps, item, kTagGraphicDimensions, 2);
    PutShort(ps, item, kTagNumberOfGraphicPoints, static_cast<std::uint16_t>(object.points.size()));
    PutPoints(ps, item, kTagGraphicData, object.points);
    PutText(ps, item, kTagGraphicType, vr::CS, Term(kGraphicTypes, object.type));
    // Graphic Filled belongs to closed figures only: circles, ellipses and
    // lines that end where they begin.
    const GraphicPoint& first = object.points.front();
    const GraphicPoint& last = object.points.back();
    // The points (0,0), (5,0), (0,0) count as closed; two equal points do not, as more than two
    // are required. Coordinates are compared exactly, so an end that misses the start by a
    // rounding error leaves the line open, and its filled flag is not written.
    const bool closed = object.type == kGraphicCircle || object.type == kGraphicEllipse ||
                        (object.points.size() > 2 && first.x == last.x && first.y == last.y);
    if (closed) PutText(ps, item, kTagGraphicFilled, vr::CS, object.filled ? "Y" : "N");
    return kSuccess;
}

// Takes out the whole sequence; the annotation item and its text objects stay.
int RemoveAllGraphicObjects(LDicomDS& ps, pDICOMELEMENT annotationItem) {
    return RemoveSequence(ps, annotationItem, kTagGraphicObjectSequence);
}

int GetLayerTextObjectCount(const LDicomDS& ps, pDICOMELEMENT annotationItem) {
    return annotationItem != nullptr ? ItemCount(ps, annotationItem, kTagTextObjectSequence) : 0;
}

int GetTextObjectInfo(const LDicomDS& ps, pDICOMELEMENT annotationItem, int index, TextObjectInfo& object) {
    const pDICOMELEMENT item = ItemAt(ps, annotationItem, kTagTextObjectSequence, index);
    if (annotationItem == nullptr || item == nullptr) return kErrorParameter;
    // Only the item itself is required. Missing parts read as empty text, code 0 or the origin,
    // and the call still succeeds.
    object.text = Text(ps, item, kTagUnformattedText);
    object.boxUnits = Code(kUnits, Text(ps, item, kTagBoxAnnotationUnits));
    object.justification = Code(kJustifications, Text(ps, item, kTagBoxJustification));
    object.topLeft = ReadPoint(ps, item, kTagBoxTopLeft);
    object.bottomRight = ReadPoint(ps, item, kTagBoxBottomRight);
    return kSuccess;
}

int CreateTextObject(LDicomDS& ps, pDICOMELEMENT annotationItem, const TextObjectInfo& object) {
    if (annotationItem == nullptr) return kErrorParameter;
    const pDICOMELEMENT item = AppendItem(ps, annotationItem, kTagTextObjectSequence);
    if (item == nullptr) return kErrorParameter;
    PutText(ps, item, kTagBoxAnnotationUnits, vr::CS, Term(kUnits, object.boxUnits));
    PutText(ps, item, kTagUnformattedText, vr::ST, object.text);
    // The braces make a list of one point, so each corner is stored as two floats, x then y, as
    // ReadPoint expects.
    PutPoints(ps, item, kTagBoxTopLeft, {object.topLeft});
    PutPoints(ps, item, kTagBoxBottomRight, {object.bottomRight});
    // The result is that of this last write.
    return PutText(ps, item, kTagBoxJustification, vr::CS, Term(kJustifications, object.justification));
}

int RemoveAllTextObjects(LDicomDS& ps, pDICOMELEMENT annotationItem) {
    return RemoveSequence(ps, annotationItem, kTagTextObjectSequence);
}

int SetPresStateInfo(LDicomDS& ps, const PresStateInfo& info) {
    const pDICOMELEMENT number = ps.InsertElement(nullptr, kTagInstanceNumber, vr::IS);
    // The number is set first, and if that fails none of the descriptive fields is written. It
    // goes in as an integer although the element's VR is a decimal string, as the layer order does
    // in CreateLayer.
    if (number == nullptr || ps.SetLongValue(number, std::array{std::int32_t{info.instanceNumber}}) != kSuccess)
        return kErrorParameter;
    // Text fields are written even when empty, unlike the description in CreateLayer.
    PutText(ps, nullptr, kTagContentLabel, vr::CS, info.label);
    PutText(ps, nullptr, kTagContentDescription, vr::LO, info.description);
    PutText(ps, nullptr, kTagCreationDate, vr::DA, DateText(info.creationDate));
    PutText(ps, nullptr, kTagCreationTime, vr::TM, TimeText(info.creationTime));
    return PutText(ps, nullptr, kTagCreatorsName, vr::PN, info.creator);
}

}  // namespace dicomkit
