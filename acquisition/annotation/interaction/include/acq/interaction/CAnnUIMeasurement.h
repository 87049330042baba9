#pragma once
// What the seven measurement interaction objects share. A measurement is
// never drawn point by point: choosing its tool creates the figure at once
// in a default layout, selected and with handles; the user then drags
// handles or the whole figure with the kind's point tracker. After every
// accepted drag the model's image points follow, and the value is measured
// again when a single point moved.

#include "acq/interaction/CAnnUI.h"
#include "acq/trackers/CTrackerBase.h"

#include <QRect>

#include <memory>
#include <vector>

namespace annotation {

struct FigureStyle;

class CAnnUIMeasurement : public CAnnUI {
public:
    ~CAnnUIMeasurement() override;

    int OnLButtonDown(POINT point) override;
    void OnMouseMove(POINT point) override;
    int HitTest(POINT point) const override;
    void InvalidateArea() override;
    // The tracker's figure and handles, then the plain drawing over them.
    void DrawSelected(QPainter& dc) override;
    // The model's figure in green with 12-pixel labels, values of the model.
    void DrawPlain(QPainter& dc) override;
    void Transform(int code) override;
    void UpdateTracker() override;
    void RefreshFromModel() override;

    // The points relative to the displayed image's top-left.
    std::vector<POINT> m_ptDisplay;

    CTrackerBase& Tracker() const { return *m_pointTracker; }
    // The on-screen figure style of this box (green, 12-pixel labels).
    FigureStyle ScreenStyle() const;

protected:
    CAnnUIMeasurement(IAnnotationHost& box, int tool, int modelType, std::unique_ptr<CTrackerBase> tracker);

    // A new figure in the tool's default layout; returns its image points
    // for the kind's model.
    std::vector<POINT> PlaceNew();
    // A figure on a stored model.
    void PlaceStored(CAnnObj& model);
    // The display points from the tracker (after construction and drags).
    virtual void ReadTracker();

private:
    std::vector<POINT> ClientPoints() const;
    QRect Area() const;
    void FinishDrag(const QRect& before);

    std::unique_ptr<CTrackerBase> m_pointTracker;
};

}  // namespace annotation
