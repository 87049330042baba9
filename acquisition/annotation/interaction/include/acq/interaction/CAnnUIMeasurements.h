#pragma once
// The seven measurement interaction objects, by tool code:
//   22 CAnnUILineMsr  (CAnnLineMsr, CLineTracker)
//   26 CAnnUIAngle    (CAnnAngle, CAngleTracker)
//   27 CAnnUICobb     (CAnnCobb, CTwoLineTracker)
//   28 CAnnUINorberg  (CAnnNorberg, CNorbergTracker)
//   29 CAnnUIVHS      (CAnnVHS, CVHSTracker)
//   30 CAnnUITPLO     (CAnnTPLO, CTPLOTracker)
//   31 CAnnUITTA      (CAnnTTA, CTTATracker)
// Each has a constructor for a new figure (it makes its model, which the
// manager then puts into the annotation list) and one on a stored model.

#include "acq/interaction/CAnnUIMeasurement.h"
#include "acq/interaction/ToolCodes.h"
#include "acq/models/AnnModels.h"
#include "acq/trackers/CAngleTracker.h"
#include "acq/trackers/CLineTracker.h"
#include "acq/trackers/CSixPointTracker.h"
#include "acq/trackers/CTwoLineTracker.h"

namespace annotation {

// The model of a new figure from its image points (the line also takes the
// object's rectangle, line and TPLO the image's spacing).
std::unique_ptr<CAnnObj> MakeMeasurementModel(int modelType, const std::vector<POINT>& image, const Rect& rc,
                                              const std::array<double, 2>& spacing);

template <typename ModelT, typename TrackerT, int Tool, int Type>
class CAnnUIKind : public CAnnUIMeasurement {
public:
    explicit CAnnUIKind(IAnnotationHost& box) : CAnnUIKind(box, kLaterPlacement) { PlaceNewFigure(); }
    CAnnUIKind(IAnnotationHost& box, ModelT& model) : CAnnUIKind(box, kLaterPlacement) { PlaceStored(model); }

protected:
    // For a kind that overrides what placing calls: it places from its own
    // constructor, once its overrides are in force.
    enum LaterPlacement { kLaterPlacement };
    CAnnUIKind(IAnnotationHost& box, LaterPlacement)
        : CAnnUIMeasurement(box, Tool, Type, std::make_unique<TrackerT>()) {}

    void PlaceNewFigure() {
        const std::vector<POINT> image = PlaceNew();
        AdoptNewModel(MakeMeasurementModel(Type, image, m_rc, m_pBox->ImagerPixelSpacing()));
    }
};

// The line also keeps the rectangle its points span.
class CAnnUILineMsr : public CAnnUIKind<CAnnLineMsr, CLineTracker, kToolLineMeasurement, kAnnLineMsr> {
public:
    explicit CAnnUILineMsr(IAnnotationHost& box) : CAnnUIKind(box, kLaterPlacement) { PlaceNewFigure(); }
    CAnnUILineMsr(IAnnotationHost& box, CAnnLineMsr& model) : CAnnUIKind(box, kLaterPlacement) { PlaceStored(model); }
    void RefreshFromModel() override;

protected:
    void ReadTracker() override;
};

using CAnnUIAngle = CAnnUIKind<CAnnAngle, CAngleTracker, kToolAngle, kAnnAngle>;
using CAnnUICobb = CAnnUIKind<CAnnCobb, CTwoLineTracker, kToolCobb, kAnnCobb>;
using CAnnUINorberg = CAnnUIKind<CAnnNorberg, CNorbergTracker, kToolNorberg, kAnnNorberg>;
using CAnnUIVHS = CAnnUIKind<CAnnVHS, CVHSTracker, kToolVHS, kAnnVHS>;
using CAnnUITPLO = CAnnUIKind<CAnnTPLO, CTPLOTracker, kToolTPLO, kAnnTPLO>;
using CAnnUITTA = CAnnUIKind<CAnnTTA, CTTATracker, kToolTTA, kAnnTTA>;

}  // namespace annotation
