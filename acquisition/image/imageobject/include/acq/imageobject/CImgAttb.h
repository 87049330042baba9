#pragma once
// Everything a presentation state says about one image: window, inversion,
// flip and rotation, the shutter, the displayed area and the annotation
// models. An image keeps two sets: the stored one (from its ".pre" file) and
// the working one the image box edits and the ".pre" file is written from.
// Coordinates are image pixels of the file's orientation.

#include <array>
#include <cstdint>
#include <string>

#include "acq/models/AnnTypes.h"
#include "acq/models/CAnnObj.h"

namespace imageobject {

using annotation::POINT;
using annotation::Rect;

// Most polygon vertices a shutter holds.
inline constexpr int kMaxShutterVertices = 50;
using VertexArray = std::array<POINT, kMaxShutterVertices>;

// The shutters of a set or of a presentation state. The display uses only
// one, in the order rectangle, circle, polygon.
struct ShutterRecord {
    int RectangleShutter = 0;
    int CircularShutter = 0;
    int PolygonalShutter = 0;
    std::string ShutterShape;  // DICOM terms joined with '\', e.g. "RECTANGULAR"
    int LeftEdge = 0, RightEdge = 0, UpperEdge = 0, LowerEdge = 0;
    int CircleCentreX = 0, CircleCentreY = 0, CircleRadius = 0;
    POINT* VertexList = nullptr;  // the owner's vertex list
    int VertexCount = 0;
};

// Presentation size modes of the displayed area.
inline constexpr int kScaleToFit = 0;
inline constexpr int kTrueSize = 1;
inline constexpr int kMagnify = 2;

struct DisplayedAreaRecord {
    int PresentationSizeMode = kScaleToFit;
    POINT TopLeft{};
    POINT BottomRight{};
    std::array<double, 2> PresentationPixelSpacing{};  // mm
    std::array<std::int32_t, 2> PresentationAspectRatio{};  // vertical, horizontal
    float Magnification = 0;
};

class CImgAttb {
public:
    CImgAttb();
    virtual ~CImgAttb();
    // A set's vertex list points into the set itself: copy with CopyFrom.
    CImgAttb(const CImgAttb&) = delete;
    CImgAttb& operator=(const CImgAttb&) = delete;

    // Window, no inversion, flip or rotation, no shutter flags, the whole
    // displayed area cleared (scale to fit). Shape text, edges, vertex lists
    // and annotations stay.
    void Reset(double centre, double width);
    void DeleteAnnotations();
    // A deep copy: the other set's values and a copy of each of its models
    // of the known kinds, in order; the set's own models are deleted first.
    void CopyFrom(const CImgAttb& other);

    double VoiCentre = 0;
    double VoiWidth = 0;
    int InvertLut = 0;
    int HorizontalFlip = 0;
    std::uint16_t Rotation = 0;  // clockwise: 0, 90, 180, 270
    ShutterRecord Shutter;
    DisplayedAreaRecord DisplayedArea;
    VertexArray PolygonVertices{};  // the polygon the shutter region is built from
    Rect ShutterRect{};             // the rectangular shutter: x, y, width, height
    VertexArray PolygonVerticesCopy{};  // the polygon the presentation state writes
    annotation::AnnObjList Annotations;
};

}  // namespace imageobject
