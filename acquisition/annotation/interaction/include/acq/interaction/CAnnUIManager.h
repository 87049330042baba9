#pragma once
// The annotations of one image box while an image is shown: creates an
// interaction object when the user picks an annotation tool, rebuilds the
// objects on the image's stored models, hands the models back for saving,
// routes the box's mouse to the right object, draws them all in the box's
// paint, deletes them, and keeps their screen positions in step with zoom,
// turns and flips. Every image box embeds one; the box calls everything.
//
// Models: the objects work on the very models of the image's annotation
// list (CreateFromAnnObjs binds that list). A new annotation's model goes
// into the bound list at once, and deleting an annotation removes its model
// from it, so the list is the truth at any moment; GetAnnObjList puts the
// list into the objects' order (or moves the models into another list).

#include "acq/interaction/CAnnUI.h"
#include "acq/interaction/IAnnotationHost.h"
#include "acq/models/CAnnObj.h"

#include <memory>
#include <vector>

class QPainter;

namespace annotation {

class CAnnUIManager {
public:
    explicit CAnnUIManager(IAnnotationHost& box);
    ~CAnnUIManager();
    CAnnUIManager(const CAnnUIManager&) = delete;
    CAnnUIManager& operator=(const CAnnUIManager&) = delete;

    // A new annotation of tool 16, 17, 18, 22 or 26 to 31, made current;
    // null for any other code.
    CAnnUI* CreateByTool(int tool);
    void MarkChanged(CAnnUI* object);

    // The box's mouse while its annotation mode is on (client pixels).
    void OnLButtonDown(POINT point);
    void OnLButtonUp(POINT point);
    void OnLButtonDblClk(POINT point);
    void OnMouseMove(POINT point);
    // Paints every object in creation order (later ones on top).
    void Draw(QPainter& dc);

    // Removes one annotation with its model; objects not in the list are ignored.
    void DeleteObject(CAnnUI* object);
    void DeleteCurrent();
    // Drops a marker or text that still follows the mouse.
    void EndPlacement();
    // Deletes every object, not their models, and forgets the bound list.
    void RemoveAll();
    // `list` becomes the objects' models in the objects' order.
    void GetAnnObjList(AnnObjList& list);
    // Objects on the models of `list` (kinds 0 to 8), none current.
    void CreateFromAnnObjs(AnnObjList& list);
    void UpdateDisplayPoints();
    void TransformAll(int code);
    void UpdateTrackers();
    POINT ImageToDisplay(POINT point) const;

    const std::vector<std::unique_ptr<CAnnUI>>& Objects() const { return m_list; }

    CAnnUI* m_pHit = nullptr;
    CAnnUI* m_pCurrent = nullptr;
    IAnnotationHost* m_pBox;
    int m_bChanged = 1;
    int m_bActive = 0;

private:
    std::unique_ptr<CAnnUI> MakeFromModel(CAnnObj& model);
    void DropFocus(CAnnUI* object);

    std::vector<std::unique_ptr<CAnnUI>> m_list;
    // The list that owns the models of the objects: the shown image's, or
    // the manager's own until one is bound.
    AnnObjList* m_models;
    AnnObjList m_ownModels;
};

}  // namespace annotation
