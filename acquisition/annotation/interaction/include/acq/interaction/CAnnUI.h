#pragma once
// The interaction object beside each annotation shown in an image box: it
// knows where the annotation is on screen, draws it there, tells whether
// the mouse is over it, and turns mouse input into changes of its model.
//
// An object keeps its rectangle (and the measurements their points)
// relative to the displayed image's top-left, so that panning needs no
// recomputation; the manager recomputes them from the model after a change
// of zoom or size and transforms them with every flip and quarter turn.
//
// States: 0 being placed (a new marker or text follows the mouse),
// 1 placed and not selected, 2 selected (handles shown, or the text being
// edited).

#include "acq/interaction/CRctTrackerSel.h"
#include "acq/interaction/IAnnotationHost.h"
#include "acq/models/CAnnObj.h"

#include <memory>

class QPainter;

namespace annotation {

class CAnnUI {
public:
    enum State : int { kPlacing = 0, kPlaced = 1, kSelected = 2 };
    static constexpr int kHitNothing = -1;

    CAnnUI(const CAnnUI&) = delete;
    CAnnUI& operator=(const CAnnUI&) = delete;
    virtual ~CAnnUI();

    // Mouse input in client pixels, routed by the manager.
    virtual int OnLButtonDown(POINT point);
    virtual void OnLButtonUp(POINT /*point*/) {}
    virtual void OnMouseMove(POINT /*point*/) {}
    virtual void OnLButtonDblClk(POINT /*point*/) {}
    // True when (x, y) lies in the displayed image.
    virtual bool HitTestImage(int x, int y) const;
    // The dotted inverting frame of a selected marker or text, drawn while painting.
    virtual void DrawFocus(QPainter& dc) const;
    virtual void Select() { m_nState = kSelected; }
    virtual void SetPlacing() { m_nState = kPlacing; }
    virtual void Deselect() { m_nState = kPlaced; }
    virtual int GetState() const { return m_nState; }
    // Repaints the annotation's area of the box.
    virtual void InvalidateArea();
    virtual void DrawSelected(QPainter& /*dc*/) {}
    virtual int HitTest(POINT /*point*/) const { return kHitNothing; }
    virtual void SetHitCursor(int code);
    virtual void DrawPlain(QPainter& /*dc*/) {}
    // Follows a flip or quarter turn of the image (0 mirror left-right,
    // 1 top-bottom, 2 clockwise, 3 counter-clockwise).
    virtual void Transform(int code);
    virtual Rect ToRelativeRect(const RECT& client) const;
    virtual void UpdateTracker() {}
    // Measurements: display points, tracker and rectangle anew from the model.
    virtual void RefreshFromModel() {}
    // Markers and texts: removes the placement preview; ends a text edit.
    virtual void ErasePreview() {}
    virtual void EndEdit() {}

    CAnnObj& Model() const { return *m_pModel; }
    // The model a new object made for itself, for the manager to put into
    // the annotation list (empty for objects built on a stored model).
    std::unique_ptr<CAnnObj> TakeNewModel() { return std::move(m_newModel); }

    int m_nModelType;
    IAnnotationHost* m_pBox;
    int m_nTool = 0;
    // Relative to the displayed image's top-left, box pixels: the text box of
    // markers and texts, the rectangle spanned by a line measurement's points.
    Rect m_rc;
    int m_nState = kPlacing;
    // Moves markers and texts.
    CRctTrackerSel m_tracker;

protected:
    CAnnUI(IAnnotationHost& box, int modelType);

    // A new object's model: kept here until the manager takes it.
    void AdoptNewModel(std::unique_ptr<CAnnObj> model);
    // A stored model, owned by the annotation list.
    void UseModel(CAnnObj& model) { m_pModel = &model; }

    void ToRelativePoints(const POINT* source, POINT* target, int count) const;
    void ToClientPoints(const POINT* source, POINT* target, int count) const;
    // The model rectangle of m_rc: its centre in image pixels, its size unzoomed.
    Rect ImageRectOf() const;
    // m_rc in client pixels.
    RECT ClientRect() const;
    QWidget& Window() const;

private:
    CAnnObj* m_pModel = nullptr;
    std::unique_ptr<CAnnObj> m_newModel;
};

}  // namespace annotation
