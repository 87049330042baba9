/*
 * Holds the display settings of an image: window, flip, rotation, shutters, displayed area and
 * annotations. Shutter.VertexList points into the object's own PolygonVerticesCopy, so any
 * assignment of the whole Shutter record has to be followed by pointing it back.
 */
#include "acq/imageobject/CImgAttb.h"

namespace imageobject {

CImgAttb::CImgAttb() { Shutter.VertexList = PolygonVerticesCopy.data(); }

CImgAttb::~CImgAttb() { DeleteAnnotations(); }

void CImgAttb::Reset(double centre, double width) {
    VoiCentre = centre;
    VoiWidth = width;
    InvertLut = 0;
    HorizontalFlip = 0;
    Rotation = 0;
    Shutter.RectangleShutter = 0;
    Shutter.CircularShutter = 0;
    Shutter.PolygonalShutter = 0;
    Shutter.VertexCount = 0;
    Shutter.VertexList = PolygonVerticesCopy.data();
    DisplayedArea = DisplayedAreaRecord{};
}

void CImgAttb::DeleteAnnotations() { Annotations.clear(); }

void CImgAttb::CopyFrom(const CImgAttb& other) {
    // Without this check, a self-copy would clear the annotations before they could be cloned.
    if (&other == this) return;
    VoiCentre = other.VoiCentre;
    VoiWidth = other.VoiWidth;
    InvertLut = other.InvertLut;
    HorizontalFlip = other.HorizontalFlip;
    Rotation = other.Rotation;
    Shutter = other.Shutter;
    // The record assignment took over the other object's pointer, which would dangle once that
    // object is gone.
    Shutter.VertexList = PolygonVerticesCopy.data();
    DisplayedArea = other.DisplayedArea;
    PolygonVertices = other.PolygonVertices;
    PolygonVerticesCopy = other.PolygonVerticesCopy;
    ShutterRect = other.ShutterRect;
    DeleteAnnotations();
    for (const auto& model : other.Annotations)
        if (model != nullptr && model->m_nType >= annotation::kAnnMarker && model->m_nType <= annotation::kAnnTTA)
            Annotations.push_back(model->Clone());
}

}  // namespace imageobject
