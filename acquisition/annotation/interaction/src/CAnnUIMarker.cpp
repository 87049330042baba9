/*
 * Runs a marker's text from placement to later presses. While it is being placed, the first press
 * on the image fixes its position; after that, presses go to the general CAnnUI handling. A stored
 * marker starts out placed.
 */
#include "acq/interaction/CAnnUIMarker.h"

#include "acq/interaction/ToolCodes.h"

namespace annotation {

CAnnUIMarker::CAnnUIMarker(IAnnotationHost& box, int tool, const QString& text)
    : CAnnUITextBox(box, tool, kAnnMarker), m_pModel(nullptr) {
    auto model = std::make_unique<CAnnMarker>(Rect{}, text.toStdString(), tool == kToolLeftMarker ? 1 : 0);
    // Taken before the move, which empties the unique_ptr; the bounds are still written through it
    // below.
    m_pModel = model.get();
    AdoptNewModel(std::move(model));
    MeasureText();
    m_pModel->m_rcBounds = ImageRectOf();
}

CAnnUIMarker::CAnnUIMarker(IAnnotationHost& box, int tool, CAnnMarker& model)
    : CAnnUITextBox(box, tool, kAnnMarker), m_pModel(&model) {
    PlaceStored(model);
}

int CAnnUIMarker::OnLButtonDown(POINT point) {
    switch (m_nState) {
        case kPlacing:
            // A press off the image is not consumed and leaves the marker waiting to be placed.
            if (!HitTestImage(point.x, point.y)) return 0;
            PlaceAt(point);
            ErasePreview();
            m_nState = kPlaced;
            InvalidateArea();
            return 1;
        case kPlaced:
            return CAnnUI::OnLButtonDown(point);
        default:
            return 1;
    }
}

}  // namespace annotation
