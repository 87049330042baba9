/*
 * Moves an image data set into the fields of a series and back. Read lets the geometry, curve,
 * overlay text and classification members take their share, decodes the pixels, then pops the
 * elements one by one into the fields and gives the decoder to LoadFrames. The popped elements are
 * kept in remaining, apart from group lengths. Write goes the other way and replaces the elements
 * it has fields for, so after a change the fields count and not the old elements.
 */
#include "ws/series/DModule_ImageSeries.h"

#include "ws/dicomcodec/RawPixelDecoder.h"
#include "ws/records/DICOMRecord.h"
#include "ws/series/SeriesHost.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace ws {
namespace {

constexpr std::size_t kMaxFileName = 260;

std::uint16_t FirstUShort(const VR& e) {
    std::uint16_t v = 0;
    e.GetUShort(v, 1);
    return v;
}

double FirstDouble(const VR& e) {
    double v = 0.0;
    e.GetDouble(v, 1);
    return v;
}

}  // namespace

// The class is named because a derived Clear cannot run while the base part is being built.
DModule_ImageSeries::DModule_ImageSeries() { DModule_ImageSeries::Clear(); }

void DModule_ImageSeries::FromRecord(const DICOMRecord& record) {
    classification.FromRecord(record);
    record.ApplyToObject(remaining);
}

// The values set here also mean "not given" to Write: a slope of 0 and a window width that is not
// positive keep their elements out of the file.
void DModule_ImageSeries::Clear() {
    overlayTexts.Clear();
    remaining.Reset();
    classification.Clear();
    compressed = 0;
    fileName.clear();
    samplesPerPixel = 1;
    columns = rows = 0;
    bitsAllocated = bitsStored = highBit = 0;
    numberOfFrames = 1;
    rescaleIntercept = rescaleSlope = 0.0;
    windowWidth = windowCenter = -1.0;
    referencePlane.Clear();
    planeAsRead.Assign(referencePlane);
    curves.Clear();
    smallestPixel = kUnsetSmallestPixel;
    largestPixel = kUnsetLargestPixel;
}

// Consumes dataSet. The record and the member modules must read it before the loop pops its
// elements. The result is false when decoding fails, when LoadFrames fails, or when no pixel
// element turns up.
bool DModule_ImageSeries::Read(DICOMObject& dataSet, const char* sourcePath, bool keep) {
    DICOMRecord record;
    record.LoadFromObject(dataSet, sourcePath ? sourcePath : "");
    Clear();
    referencePlane.Read(dataSet, sourcePath, keep);
    curves.Read(dataSet, sourcePath, keep);
    overlayTexts.Clear();
    if (XML* templates = SeriesHost().OverlayTemplates()) dataSet.FillCornerTexts(overlayTexts, *templates);
    classification.Read(dataSet, sourcePath, keep);
    planeAsRead.Assign(referencePlane);

    // The series takes the frames from the decoder one by one.
    RawPixelDecoder decoder;
    // Decoding needs the image description still in the data set, so it comes before the loop. A
    // failure here returns before the elements are popped.
    if (!decoder.Decode(dataSet, false)) return false;

    bool loaded = false;
    DICOMDataObject scratch;
    while (VR* e = dataSet.Pop()) {
        // Element 0000 holds the length of its group, which no longer holds once elements are
        // taken out or changed.
        if (e->element == 0x0000) {
            delete e;
            continue;
        }
        // These must be taken before the pixel element arrives, because LoadFrames works with
        // rows, columns and numberOfFrames.
        if (e->group == 0x0028) {
            switch (e->element) {
                case 0x0002: samplesPerPixel = FirstUShort(*e); break;
                case 0x0010: rows = FirstUShort(*e); break;
                case 0x0011: columns = FirstUShort(*e); break;
                case 0x0100: bitsAllocated = FirstUShort(*e); break;
                case 0x0101: bitsStored = FirstUShort(*e); break;
                case 0x0102: highBit = FirstUShort(*e); break;
                case 0x0008: {
                    int frames = 1;
                    // A count that cannot be read leaves the 1 set by Clear.
                    if (e->GetInt(frames, 1)) numberOfFrames = frames;
                    break;
                }
                case 0x0106: smallestPixel = FirstUShort(*e); break;
                case 0x0107: largestPixel = FirstUShort(*e); break;
                case 0x1050: windowCenter = FirstDouble(*e); break;
                case 0x1051:
                    windowWidth = FirstDouble(*e);
                    break;
                case 0x1052: rescaleIntercept = FirstDouble(*e); break;
                case 0x1053: rescaleSlope = FirstDouble(*e); break;
                default: break;
            }
        } else if (e->group == 0x7FE0 && e->element == 0x0010) {
            try {
                loaded = LoadFrames(decoder, &record);
            } catch (const std::bad_alloc&) {
                // The images made so far stay; the file did not load whole.
                loaded = false;
            }
            // The decoder's samples were this element's value.
            decoder.Clear();
            e->Reset();
        }
        scratch.Push(e);
    }
    // A width that is not positive means no window, whatever the centre.
    if (!(windowWidth > 0)) windowWidth = windowCenter = -1.0;

    dataSet.Reset();
    remaining.Reset();
    while (VR* e = scratch.Pop()) {
        if (e->element == 0x0000) delete e;
        else remaining.Push(e);
    }
    // Without keep the caller's data set comes back empty.
    if (keep) dataSet.Copy(remaining);
    fileName = sourcePath ? std::string(sourcePath).substr(0, kMaxFileName) : std::string();
    UpdateImageTexts();
    return loaded;
}

// The old elements are dropped first so that none appears twice. A failure of SavePixelData makes
// the result false, but the other elements are still written.
bool DModule_ImageSeries::Write(DICOMObject& dataSet) {
    DropElements(dataSet, {DicomTag(0x0028, 0x0002), DicomTag(0x0028, 0x0006), DicomTag(0x0028, 0x0008),
                           DicomTag(0x0028, 0x0010), DicomTag(0x0028, 0x0011), DicomTag(0x0028, 0x0100),
                           DicomTag(0x0028, 0x0101), DicomTag(0x0028, 0x0102), DicomTag(0x0028, 0x0106),
                           DicomTag(0x0028, 0x0107), DicomTag(0x0028, 0x1050), DicomTag(0x0028, 0x1051),
                           DicomTag(0x0028, 0x1052), DicomTag(0x0028, 0x1053), DicomTag(0x7FE0, 0x000F),
                           DicomTag(0x7FE0, 0x0010)});
    referencePlane.Write(dataSet);
    curves.Write(dataSet);
    classification.Write(dataSet);
    // Planar Configuration belongs to colour pixels only: with one sample a
    // file carrying it is not a valid image.
    if (samplesPerPixel > 1) PushUShort(dataSet, 0x0028, 0x0006, 0);
    char text[32];
    std::snprintf(text, sizeof text, "%d", numberOfFrames);
    PushText(dataSet, 0x0028, 0x0008, vr::IS, text);

    const auto decimal = [&dataSet](std::uint16_t group, std::uint16_t element, double value) {
        char number[64];
        std::snprintf(number, sizeof number, "%f", value);
        PushText(dataSet, group, element, vr::DS, number);
    };
    bool ok = true;
    auto* pixels = new VR(0x7FE0, 0x0010, 0, false);
    pixels->vr = vr::OB;
    VR* marker = nullptr;
    if (compressed >= 1) {
        marker = new VR(0x7FE0, 0x000F, 0, false);
        marker->vr = vr::UL;
    }
    if (!SavePixelData(*pixels, marker)) ok = false;
    // A successful Push takes the element over; a refused one still belongs here and is deleted.
    if (marker && !dataSet.Push(marker)) delete marker;
    if (!dataSet.Push(pixels)) delete pixels;
    // SavePixelData may change the description, so it is written after.
    PushUShort(dataSet, 0x0028, 0x0010, rows);
    PushUShort(dataSet, 0x0028, 0x0011, columns);
    PushUShort(dataSet, 0x0028, 0x0002, samplesPerPixel);
    if (rescaleSlope != 0.0) {
        decimal(0x0028, 0x1052, rescaleIntercept);
        decimal(0x0028, 0x1053, rescaleSlope);
    }
    if (windowWidth > 0) {
        decimal(0x0028, 0x1050, windowCenter);
        decimal(0x0028, 0x1051, windowWidth);
    }
    // Written unless both values are still unset; they are then brought
    // into the range of the stored bits.
    if (smallestPixel != kUnsetSmallestPixel || largestPixel != kUnsetLargestPixel) {
        // m is the number of values the stored bits can hold, 4096 for 12 bits. A smallest value
        // of -5 becomes 0, as does one of 4093 or more; a largest value of 5000, or one not above
        // the smallest, becomes 4095. This also brings the signed fields into the unsigned
        // elements.
        const long long m = 1LL << std::min<int>(bitsStored, 16);
        long long smallest = smallestPixel, largest = largestPixel;
        if (smallest < 0 || smallest >= m - 3) smallest = 0;
        if (largest >= m - 1 || largest <= smallest) largest = m - 1;
        PushUShort(dataSet, 0x0028, 0x0106, static_cast<std::uint16_t>(smallest));
        PushUShort(dataSet, 0x0028, 0x0107, static_cast<std::uint16_t>(largest));
    }
    PushUShort(dataSet, 0x0028, 0x0100, bitsAllocated);
    PushUShort(dataSet, 0x0028, 0x0101, bitsStored);
    PushUShort(dataSet, 0x0028, 0x0102, highBit);
    return ok;
}

// Copies the description but no images. Curves are added to those already here, unlike the other
// fields, so a target that may hold curves has to be cleared first.
void DModule_ImageSeries::Assign(DModule_ImageSeries& other) {
    if (this == &other) return;
    overlayTexts.Assign(other.overlayTexts);
    remaining.Copy(other.remaining);
    classification.Assign(other.classification);
    compressed = other.compressed;
    fileName = other.fileName;
    samplesPerPixel = other.samplesPerPixel;
    columns = other.columns;
    rows = other.rows;
    bitsAllocated = other.bitsAllocated;
    bitsStored = other.bitsStored;
    highBit = other.highBit;
    numberOfFrames = other.numberOfFrames;
    rescaleIntercept = other.rescaleIntercept;
    rescaleSlope = other.rescaleSlope;
    windowWidth = other.windowWidth;
    windowCenter = other.windowCenter;
    smallestPixel = other.smallestPixel;
    largestPixel = other.largestPixel;
    referencePlane.Assign(other.referencePlane);
    planeAsRead.Assign(other.planeAsRead);
    curves.AppendCopies(other.curves);
}

// The curves travel as elements: source writes them into remaining, and curves, emptied first,
// reads them from there.
void DModule_ImageSeries::TakeCurves(DModule& source) {
    source.Write(remaining);
    curves.Clear();
    curves.Read(remaining, nullptr, false);
}

// Only widens unless forced: 10..200 with 0..150 becomes 0..200, with force 0..150.
void DModule_ImageSeries::WidenValueRange(int low, int high, bool force) {
    if (low < smallestPixel || force) smallestPixel = low;
    if (largestPixel < high || force) largestPixel = high;
}

// Counts separate frame buffers when there are some, else whole frames in the joined buffer. 512 x
// 512 pixels of one 2-byte sample take 524288 bytes, so 1500000 bytes hold 2 frames; the
// incomplete third is left out. Without a buffer or a frame size the result is 0.
int DModule_ImageSeries::FramesHeldBy(const RawPixelDecoder& decoder) const {
    if (!decoder.frameBuffers.empty()) return static_cast<int>(decoder.frameBuffers.size());
    const std::size_t frameBytes = static_cast<std::size_t>(rows) * columns *
                                   std::max<std::size_t>(1, decoder.samplesPerPixel) *
                                   static_cast<std::size_t>(std::max(1, decoder.bytesPerSample));
    if (!decoder.buffer || frameBytes == 0) return 0;
    return static_cast<int>(std::min<std::size_t>(decoder.bufferSize / frameBytes, 0x7FFFFFFF));
}

// The position test comes on top of positive spacing in both directions; GetCorners relies on this
// before it asks for patient coordinates.
bool DModule_ImageSeries::HasVolumeGeometry() const {
    return (referencePlane.spacingX > 0 && referencePlane.spacingY > 0) && referencePlane.HasPosition();
}

}  // namespace ws
