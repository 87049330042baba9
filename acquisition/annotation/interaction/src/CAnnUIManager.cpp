/*
 * Keeps the interaction objects of one image box and directs mouse input, painting and deletion to
 * them. OnMouseMove finds the object under the mouse and leaves it in m_pHit, which the next press
 * makes current; while the current object is being placed or is selected, it receives the input
 * directly instead. Objects only point at their models, which the list behind m_models owns, so
 * creating, deleting and reordering have to keep both lists in step.
 */
#include "acq/interaction/CAnnUIManager.h"

#include "acq/interaction/CAnnUIMarker.h"
#include "acq/interaction/CAnnUIMeasurements.h"
#include "acq/interaction/CAnnUIText.h"
#include "acq/interaction/ToolCodes.h"
#include "acq/strings/StringIds.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace annotation {

namespace {

// Also guards the cast to CAnnUITextBox in Draw, so it may accept only kinds whose objects derive
// from that class.
bool IsTextBox(const CAnnUI* object) {
    return object != nullptr && (object->m_nModelType == kAnnMarker || object->m_nModelType == kAnnText);
}

QString Res(const IAnnotationHost& box, int id) { return QString::fromStdString(box.ResString(id)); }

}  // namespace

CAnnUIManager::CAnnUIManager(IAnnotationHost& box) : m_pBox(&box), m_models(&m_ownModels) {}

CAnnUIManager::~CAnnUIManager() = default;

CAnnUI* CAnnUIManager::CreateByTool(int tool) {
    IAnnotationHost& box = *m_pBox;
    std::unique_ptr<CAnnUI> object;
    switch (tool) {
        case kToolLeftMarker:
            object = std::make_unique<CAnnUIMarker>(box, tool, Res(box, strings::id::kLeftMarker));
            break;
        case kToolRightMarker:
            object = std::make_unique<CAnnUIMarker>(box, tool, Res(box, strings::id::kRightMarker));
            break;
        case kToolFreeText:
            object = std::make_unique<CAnnUIText>(box, Res(box, strings::id::kFreeText));
            break;
        case kToolLineMeasurement:
            object = std::make_unique<CAnnUILineMsr>(box);
            break;
        case kToolAngle:
            object = std::make_unique<CAnnUIAngle>(box);
            break;
        case kToolCobb:
            object = std::make_unique<CAnnUICobb>(box);
            break;
        case kToolNorberg:
            object = std::make_unique<CAnnUINorberg>(box);
            break;
        case kToolVHS:
            object = std::make_unique<CAnnUIVHS>(box);
            break;
        case kToolTPLO:
            object = std::make_unique<CAnnUITPLO>(box);
            break;
        case kToolTTA:
            object = std::make_unique<CAnnUITTA>(box);
            break;
        default:
            return nullptr;
    }
    // Ownership passes to the bound list here, while the object keeps its plain pointer to the
    // same model. An unknown tool has returned before this point, leaving both lists and the
    // current object untouched.
    m_models->push_back(object->TakeNewModel());
    m_pCurrent = object.get();
    m_list.push_back(std::move(object));
    MarkChanged(m_pCurrent);
    return m_pCurrent;
}

void CAnnUIManager::MarkChanged(CAnnUI* /*object*/) {
    m_bChanged = 1;
    m_pBox->SetAnnotationChanged();
}

// A marker's or text's focus frame goes when it stops being current.
void CAnnUIManager::DropFocus(CAnnUI* object) {
    if (IsTextBox(object)) object->InvalidateArea();
}

void CAnnUIManager::OnLButtonDown(POINT point) {
    // An object being placed or selected takes the press wherever it lands. If that press leaves
    // it in the placed state it stops being current, and the same press does not go on to pick
    // another object.
    if (m_pCurrent != nullptr && m_pCurrent->GetState() != CAnnUI::kPlaced) {
        m_pCurrent->OnLButtonDown(point);
        if (m_pCurrent->GetState() == CAnnUI::kPlaced) m_pCurrent = nullptr;
        return;
    }
    // Relies on the hit found by the last search in OnMouseMove; the press point itself is not
    // tested again.
    if (m_pHit == nullptr) {
        DropFocus(m_pCurrent);
        m_pCurrent = nullptr;
        return;
    }
    if (m_pHit != m_pCurrent) {
        // Must come before m_pCurrent is replaced, since the old object's area needs a repaint to
        // lose its frame.
        DropFocus(m_pCurrent);
        m_pCurrent = m_pHit;
    }
    m_pCurrent->OnLButtonDown(point);
    MarkChanged(m_pCurrent);
}

void CAnnUIManager::OnLButtonUp(POINT point) {
    if (m_pCurrent != nullptr) m_pCurrent->OnLButtonUp(point);
}

void CAnnUIManager::OnLButtonDblClk(POINT point) {
    if (m_pCurrent != nullptr) m_pCurrent->OnLButtonDblClk(point);
}

// The oldest object under the mouse gets the hit and the cursor, although
// later ones are drawn over it.
void CAnnUIManager::OnMouseMove(POINT point) {
    // No hit search runs while the current object is being placed or selected, so m_pHit keeps its
    // earlier value during that time.
    if (m_pCurrent != nullptr && m_pCurrent->GetState() != CAnnUI::kPlaced) {
        m_pCurrent->OnMouseMove(point);
        return;
    }
    m_pHit = nullptr;
    int code = CAnnUI::kHitNothing;
    for (const auto& object : m_list) {
        code = object->HitTest(point);
        if (code != CAnnUI::kHitNothing) {
            m_pHit = object.get();
            break;
        }
    }
    QWidget& window = *m_pBox->HostWidget();
    // Only the current object chooses a cursor from its own hit code; other objects under the
    // mouse show the general move cursor.
    if (m_pHit != nullptr && m_pHit == m_pCurrent)
        m_pCurrent->SetHitCursor(code);
    else
        window.setCursor(m_pHit != nullptr ? Qt::SizeAllCursor : Qt::ArrowCursor);
}

void CAnnUIManager::Draw(QPainter& dc) {
    for (const auto& object : m_list) {
        CAnnUI* o = object.get();
        if (o != m_pCurrent) {
            o->DrawPlain(dc);
        } else if (IsTextBox(o) && o->GetState() == CAnnUI::kPlacing) {
            static_cast<CAnnUITextBox*>(o)->DrawPreview(dc);
        } else {
            o->DrawSelected(dc);
        }
    }
}

void CAnnUIManager::DeleteObject(CAnnUI* object) {
    // Compares addresses only, so a pointer that is not in the list is never dereferenced.
    const auto it = std::find_if(m_list.begin(), m_list.end(), [object](const auto& o) { return o.get() == object; });
    if (object == nullptr || it == m_list.end()) return;
    // The repaint needs the object's rectangle, and the model's address has to be read from it
    // too, so both come before the erase. The object goes before its model because it points at
    // it.
    object->InvalidateArea();
    const CAnnObj* model = &object->Model();
    if (m_pHit == object) m_pHit = nullptr;
    if (m_pCurrent == object) m_pCurrent = nullptr;
    m_list.erase(it);
    std::erase_if(*m_models, [model](const auto& m) { return m.get() == model; });
}

void CAnnUIManager::DeleteCurrent() {
    DeleteObject(m_pCurrent);
    m_pCurrent = nullptr;
}

void CAnnUIManager::EndPlacement() {
    // Anything already placed or selected is left alone. An abandoned placement also loses its
    // model, which CreateByTool had put into the list at once.
    if (m_pCurrent == nullptr || m_pCurrent->GetState() != CAnnUI::kPlacing) return;
    m_pCurrent->ErasePreview();
    DeleteCurrent();
}

void CAnnUIManager::RemoveAll() {
    // Objects go first, while the models they point at still exist. Models in a bound list stay
    // with that list, but those in the manager's own list are destroyed.
    m_list.clear();
    m_pHit = nullptr;
    m_pCurrent = nullptr;
    m_ownModels.clear();
    m_models = &m_ownModels;
}

// Rebuilds the list by moving out the model of each object in turn. Models without an object are
// destroyed by the clear: from A, X, B with objects only for A and B, the result is A, B. The
// given list becomes the bound one, so it must stay alive until another is bound or RemoveAll
// runs.
void CAnnUIManager::GetAnnObjList(AnnObjList& list) {
    AnnObjList ordered;
    for (const auto& object : m_list) {
        const CAnnObj* model = &object->Model();
        const auto it =
            std::find_if(m_models->begin(), m_models->end(), [model](const auto& m) { return m.get() == model; });
        if (it != m_models->end()) ordered.push_back(std::move(*it));
    }
    m_models->clear();
    // When the target is the bound list it has just been cleared; a different list loses its
    // previous models here.
    if (&list != m_models) list.clear();
    list = std::move(ordered);
    m_models = &list;
}

void CAnnUIManager::CreateFromAnnObjs(AnnObjList& list) {
    // Comes before the binding, because RemoveAll points m_models back at the manager's own list.
    RemoveAll();
    m_models = &list;
    for (const auto& model : list)
        if (auto object = MakeFromModel(*model)) m_list.push_back(std::move(object));
}

std::unique_ptr<CAnnUI> CAnnUIManager::MakeFromModel(CAnnObj& model) {
    IAnnotationHost& box = *m_pBox;
    // The casts are unchecked, so m_nType must match the model's real class. A kind not handled
    // here gives no object, and its model simply stays in the bound list.
    switch (model.m_nType) {
        case kAnnMarker: {
            auto& marker = static_cast<CAnnMarker&>(model);
            return std::make_unique<CAnnUIMarker>(box, marker.m_bLeft == 1 ? kToolLeftMarker : kToolRightMarker,
                                                  marker);
        }
        case kAnnText:
            return std::make_unique<CAnnUIText>(box, static_cast<CAnnText&>(model));
        case kAnnAngle:
            return std::make_unique<CAnnUIAngle>(box, static_cast<CAnnAngle&>(model));
        case kAnnLineMsr:
            return std::make_unique<CAnnUILineMsr>(box, static_cast<CAnnLineMsr&>(model));
        case kAnnCobb:
            return std::make_unique<CAnnUICobb>(box, static_cast<CAnnCobb&>(model));
        case kAnnNorberg:
            return std::make_unique<CAnnUINorberg>(box, static_cast<CAnnNorberg&>(model));
        case kAnnVHS:
            return std::make_unique<CAnnUIVHS>(box, static_cast<CAnnVHS&>(model));
        case kAnnTPLO:
            return std::make_unique<CAnnUITPLO>(box, static_cast<CAnnTPLO&>(model));
        case kAnnTTA:
            return std::make_unique<CAnnUITTA>(box, static_cast<CAnnTTA&>(model));
        default:
            return nullptr;
    }
}

void CAnnUIManager::UpdateDisplayPoints() {
    for (const auto& object : m_list) {
        if (!IsTextBox(object.get())) {
            object->RefreshFromModel();
            continue;
        }
        const Rect& bounds = object->Model().m_rcBounds;
        // Reverses ImageRectOf: at zoom 2 without a turn, bounds {50, 25, 20, 10} have centre (60,
        // 30), which maps to (120, 60) with size 40 by 20, so m_rc becomes {100, 50, 40, 20}.
        const POINT centre = m_pBox->ImageToDisplay({bounds.x + bounds.width / 2, bounds.y + bounds.height / 2});
        const POINT size = m_pBox->ZoomPoint({bounds.width, bounds.height});
        object->m_rc = {centre.x - size.x / 2, centre.y - size.y / 2, size.x, size.y};
    }
}

// Works from the present display positions, so it belongs before the box changes its orientation.
void CAnnUIManager::TransformAll(int code) {
    for (const auto& object : m_list) object->Transform(code);
}

void CAnnUIManager::UpdateTrackers() {
    // Matters for measurements, whose point trackers hold positions of their own; markers and
    // texts inherit an empty UpdateTracker.
    for (const auto& object : m_list) object->UpdateTracker();
}

POINT CAnnUIManager::ImageToDisplay(POINT point) const { return m_pBox->ImageToDisplay(point); }

}  // namespace annotation
