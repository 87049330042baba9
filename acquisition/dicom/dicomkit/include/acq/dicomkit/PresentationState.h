#pragma once
// The presentation-state helpers of a data set: the parts of a grayscale
// softcopy presentation state (GSPS) that reference images, hold graphic
// layers, and carry graphic and text objects in graphic annotation items.
// They work on any LDicomDS through its element calls, so a state read from
// a file and one built from a template are handled alike.
//
// Codes follow the kit's conventions for its callers: a graphic object of
// type kGraphicPolyline in kUnitsPixel, a text object with its bounding box
// in kUnitsPixel and kJustifyLeft.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "acq/dicomkit/KitTypes.h"
#include "acq/dicomkit/LDicomDS.h"

namespace dicomkit {

inline constexpr std::uint32_t kTagReferencedSeriesSequence = Tag(0x0008, 0x1115);
inline constexpr std::uint32_t kTagReferencedImageSequence = Tag(0x0008, 0x1140);
inline constexpr std::uint32_t kTagReferencedSOPClassUID = Tag(0x0008, 0x1150);
inline constexpr std::uint32_t kTagReferencedSOPInstanceUID = Tag(0x0008, 0x1155);
inline constexpr std::uint32_t kTagGraphicAnnotationSequence = Tag(0x0070, 0x0001);
inline constexpr std::uint32_t kTagGraphicLayer = Tag(0x0070, 0x0002);
inline constexpr std::uint32_t kTagTextObjectSequence = Tag(0x0070, 0x0008);
inline constexpr std::uint32_t kTagGraphicObjectSequence = Tag(0x0070, 0x0009);
inline constexpr std::uint32_t kTagGraphicLayerSequence = Tag(0x0070, 0x0060);

// Graphic object and text object codes.
inline constexpr int kUnitsPixel = 1;    // PIXEL
inline constexpr int kUnitsDisplay = 2;  // DISPLAY
inline constexpr int kGraphicPoint = 1;
inline constexpr int kGraphicPolyline = 2;
inline constexpr int kGraphicInterpolated = 3;
inline constexpr int kGraphicCircle = 4;
inline constexpr int kGraphicEllipse = 5;
inline constexpr int kJustifyLeft = 1;
inline constexpr int kJustifyRight = 2;
inline constexpr int kJustifyCenter = 3;

// A point of graphic data: column, then row (DICOM's order for graphic
// and text objects).
struct GraphicPoint {
    float x = 0;
    float y = 0;
};

struct GraphicObjectInfo {
    int type = kGraphicPolyline;
    int units = kUnitsPixel;
    bool filled = false;
    std::vector<GraphicPoint> points;
};

struct TextObjectInfo {
    std::string text;
    int boxUnits = kUnitsPixel;
    int justification = kJustifyLeft;
    GraphicPoint topLeft;
    GraphicPoint bottomRight;
};

struct GraphicLayerInfo {
    std::string name;
    int order = 1;
    int grayscale = -1;  // recommended display grayscale value; -1: none
    std::string description;
};

struct ImageReference {
    std::string sopClassUid;
    std::string sopInstanceUid;
};

struct PresStateInfo {
    int instanceNumber = 1;
    std::string label;
    std::string description;
    DateValue creationDate;
    TimeValue creationTime;
    std::string creator;
};

// -- Referenced images (0008,1115) ----------------------------------------
// Reads the image file and references it (its series item and its image
// item, each added unless already there). kSuccess or the load's error;
// kErrorParameter when the file names no series or instance.
int AddPresStateImageRefByFileName(LDicomDS& ps, const std::filesystem::path& imageFile);
// The same from the image's data set, already loaded.
int AddPresStateImageRef(LDicomDS& ps, const LDicomDS& image);
pDICOMELEMENT FindFirstPresStateRefSeriesItem(const LDicomDS& ps);
// Image `index` referenced by a series item.
std::optional<ImageReference> GetPresStateImageRefSOPInstance(const LDicomDS& ps, pDICOMELEMENT seriesItem,
                                                              std::uint32_t index = 0);
// The referenced image item with that SOP instance UID, in any series item.
pDICOMELEMENT GetPresStateImageRefBySOPInstance(const LDicomDS& ps, std::string_view sopInstanceUid);

// -- Graphic layers (0070,0060) and annotation items (0070,0001) ----------
int CreateLayer(LDicomDS& ps, const GraphicLayerInfo& layer);
// References the image (its class from the state's referenced series) in
// the annotation item's (0008,1140).
int AddLayerImageRef(LDicomDS& ps, pDICOMELEMENT annotationItem, std::string_view sopInstanceUid);
// The image's item in the annotation item's references; null when the item
// names other images only. An item without references applies to every
// image and answers its own handle.
pDICOMELEMENT GetLayerImageRefElement(const LDicomDS& ps, pDICOMELEMENT annotationItem,
                                      std::string_view sopInstanceUid);
pDICOMELEMENT FindFirstGraphicAnnSQItem(const LDicomDS& ps);
pDICOMELEMENT FindNextGraphicAnnSQItem(const LDicomDS& ps, pDICOMELEMENT annotationItem);
// The item's (0070,0002); empty without one.
std::string GetAnnotationLayer(const LDicomDS& ps, pDICOMELEMENT annotationItem);

// -- Graphic objects (0070,0009) ------------------------------------------
int GetLayerGraphicObjectCount(const LDicomDS& ps, pDICOMELEMENT annotationItem);
// kSuccess with the number of points, else kErrorParameter.
int GetGraphicObjPointCount(const LDicomDS& ps, pDICOMELEMENT annotationItem, int index, std::uint32_t& count);
int GetGraphicObjectInfo(const LDicomDS& ps, pDICOMELEMENT annotationItem, int index, GraphicObjectInfo& object);
int CreateGraphicObject(LDicomDS& ps, pDICOMELEMENT annotationItem, const GraphicObjectInfo& object);
int RemoveAllGraphicObjects(LDicomDS& ps, pDICOMELEMENT annotationItem);

// -- Text objects (0070,0008) ---------------------------------------------
int GetLayerTextObjectCount(const LDicomDS& ps, pDICOMELEMENT annotationItem);
int GetTextObjectInfo(const LDicomDS& ps, pDICOMELEMENT annotationItem, int index, TextObjectInfo& object);
int CreateTextObject(LDicomDS& ps, pDICOMELEMENT annotationItem, const TextObjectInfo& object);
int RemoveAllTextObjects(LDicomDS& ps, pDICOMELEMENT annotationItem);

// -- Identification -------------------------------------------------------
// Instance number, content label, description, creation date and time and
// creator's name, each inserted when missing.
int SetPresStateInfo(LDicomDS& ps, const PresStateInfo& info);

}  // namespace dicomkit
