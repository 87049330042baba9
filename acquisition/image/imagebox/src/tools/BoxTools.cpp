// The box's tool objects by tool code.

#include "BoxTools.h"

namespace imagebox {

void SetUpLine(annotation::CLineTracker& line) {
    // The defaults go in first, so that the values below replace whatever they set.
    line.SetDefaults();
    line.m_crPen = QColor(0, 255, 0);
    line.m_nPenWidth = 2;
    line.m_crHandle = QColor(255, 255, 0);
    line.m_nHandleWidth = 6;
    line.m_nHandleHeight = 6;
}

void BoxTools::Tool::ShowCursor(POINT) { box_.setCursor(Qt::ArrowCursor); }

BoxTools::BoxTools(CImageBox& box)
    : windowLevel(box), zoom(box), pan(box), magnifier(box), pixelValue(box), shutter(box), lineProfile(box),
      regionHistogram(box), measuringLine(box) {
    SetUpLine(lineA);
    SetUpLine(lineB);
}

// The pointer leads to a member of this object, so the caller must not delete it. Changing the
// code creates and destroys nothing: a tool's fields keep their values until something sets them.
BoxTools::Tool* BoxTools::For(int code) {
    switch (code) {
        case kToolWindowLevel: return &windowLevel;
        case kToolZoom: return &zoom;
        case kToolPan: return &pan;
        case kToolMagnifier: return &magnifier;
        case kToolPixelValue: return &pixelValue;
        case kToolShutter: return &shutter;
        case kToolLineProfile: return &lineProfile;
        case kToolRegionHistogram: return &regionHistogram;
        case kToolLineMeasurement: return &measuringLine;
        default: return nullptr;
    }
}

}  // namespace imagebox
