#include "acq/interaction/CAnnUIMeasurement.h"

#include "DefaultLayouts.h"
#include "acq/interaction/ToolCodes.h"
#include "acq/models/AnnPainting.h"

#include <QPainter>
#include <QWidget>

#include <optional>

namespace annotation {

namespace {

// Tracker style of every measurement.
const QColor kFigureGreen(0, 255, 0);
const QColor kHandleYellow(255, 255, 0);
constexpr int kHandleSize = 6;
// Around a figure's points the labels, arcs and arrowheads need this much
// more room when its area is repainted.
constexpr int kLabelMargin = 140;

}  // namespace

CAnnUIMeasurement::CAnnUIMeasurement(IAnnotationHost& box, int tool, int modelType,
                                     std::unique_ptr<CTrackerBase> tracker)
    : CAnnUI(box, modelType), m_pointTracker(std::move(tracker)) {
    m_nTool = tool;
    m_nState = kSelected;
    m_pointTracker->m_nPenWidth = 1;
    m_pointTracker->m_crPen = kFigureGreen;
    m_pointTracker->m_nHandleWidth = kHandleSize;
    m_pointTracker->m_nHandleHeight = kHandleSize;
    m_pointTracker->m_crHandle = kHandleYellow;
}

CAnnUIMeasurement::~CAnnUIMeasurement() = default;

std::vector<POINT> CAnnUIMeasurement::PlaceNew() {
    QWidget& window = *m_pBox->HostWidget();
    m_pointTracker->SetBoundRect(m_pBox->GetImageRect());
    m_pointTracker->m_pts = DefaultLayout(m_nTool, m_pBox->GetAnnotationClipRect(), window.width(), window.height(),
                                          m_pBox->IsRoiHistogram());
    ReadTracker();
    std::vector<POINT> image;
    for (const POINT& p : m_ptDisplay) image.push_back(m_pBox->DisplayToImage(p));
    InvalidateArea();
    return image;
}

void CAnnUIMeasurement::PlaceStored(CAnnObj& model) {
    UseModel(model);
    RefreshFromModel();
    InvalidateArea();
}

void CAnnUIMeasurement::ReadTracker() {
    m_ptDisplay.resize(m_pointTracker->m_pts.size());
    ToRelativePoints(m_pointTracker->m_pts.data(), m_ptDisplay.data(), static_cast<int>(m_ptDisplay.size()));
}

std::vector<POINT> CAnnUIMeasurement::ClientPoints() const {
    std::vector<POINT> client(m_ptDisplay.size());
    ToClientPoints(m_ptDisplay.data(), client.data(), static_cast<int>(client.size()));
    return client;
}

int CAnnUIMeasurement::OnLButtonDown(POINT point) {
    if (HitTest(point) == kHitNothing) {  // a press beside the figure deselects it
        InvalidateArea();
        m_nState = kPlaced;
        return 0;
    }
    m_nState = kSelected;
    const QRect before = Area();
    m_pointTracker->SetBoundRect(m_pBox->GetImageRect());
    m_pointTracker->Track(m_pBox->HostWidget(), point, [this, before](bool) { FinishDrag(before); });
    return 1;
}

// Only the points the drag moved take new places: the others keep the
// image position they were placed at, which the screen grid of a fitted
// zoom is too coarse to hold. A figure moved whole (1) moves by one step in
// image pixels, so its shape and values stay; a point moved on its own (2)
// takes the pixel under it. The figure is measured again either way, so
// what is shown is what the points give.
void CAnnUIMeasurement::FinishDrag(const QRect& before) {
    const std::vector<POINT> start = m_ptDisplay;  // as the drag began
    ReadTracker();
    const int change = m_pointTracker->GetChangeState();
    if (change != 0) {
        auto image = Model().ImagePoints();
        std::optional<POINT> step;
        for (std::size_t i = 0; i < image.size() && i < m_ptDisplay.size() && i < start.size(); ++i) {
            if (m_ptDisplay[i] == start[i]) continue;
            if (change == 1) {
                if (!step) {
                    const POINT from = m_pBox->DisplayToImage(start[i]), to = m_pBox->DisplayToImage(m_ptDisplay[i]);
                    step = POINT{to.x - from.x, to.y - from.y};
                }
                image[i] = {image[i].x + step->x, image[i].y + step->y};
            } else {
                image[i] = m_pBox->DisplayToImage(m_ptDisplay[i]);
            }
        }
        Model().Recalculate();
        RefreshFromModel();
    }
    m_pBox->HostWidget()->update(before);
    InvalidateArea();
}

void CAnnUIMeasurement::OnMouseMove(POINT point) {
    if (m_nState != kSelected) return;
    if (m_pointTracker->HitTest(point) == kHitNothing)
        m_pBox->HostWidget()->setCursor(Qt::ArrowCursor);
    else
        m_pointTracker->SetCursor(m_pBox->HostWidget(), point);
}

int CAnnUIMeasurement::HitTest(POINT point) const { return m_pointTracker->HitTest(point); }

QRect CAnnUIMeasurement::Area() const {
    const QRect figure = m_pointTracker->FigureBounds(ClientPoints());
    const int reach = m_nTool == kToolTPLO ? ScreenStyle().perpendicularReach : 0;
    const int margin = std::max(kLabelMargin, reach);
    return figure.adjusted(-margin, -margin, margin, margin);
}

void CAnnUIMeasurement::InvalidateArea() { m_pBox->HostWidget()->update(Area()); }

void CAnnUIMeasurement::DrawSelected(QPainter& dc) {
    // During a drag the tracker holds the points under the mouse.
    if (!m_pointTracker->IsTracking()) m_pointTracker->m_pts = ClientPoints();
    m_pointTracker->Draw(dc);
    DrawPlain(dc);
}

void CAnnUIMeasurement::DrawPlain(QPainter& dc) {
    const std::vector<POINT> client = ClientPoints();
    dc.save();
    Model().DrawFigure(dc, client.data(), ScreenStyle(), m_pBox->GetImageRect());
    dc.restore();
}

FigureStyle CAnnUIMeasurement::ScreenStyle() const {
    const RECT image = m_pBox->GetImageRect();
    return {
        kFigureGreen,
        12,                                           // label pixels
        8.0F,                                         // line label lift
        25,                                           // arc radius
        QColor::fromRgba(0xFFFFFF00),                 // arc
        ((6 * (image.right - image.left)) / 14) / 2,  // TPLO perpendicular reach
        QColor::fromRgba(0xFFFFFFFF),                 // the perpendicular
        25,                                           // TTA label shift
        true,                                         // TPLO label from the model's crossing flag
    };
}

void CAnnUIMeasurement::Transform(int code) {
    m_pBox->TransformPoints(m_ptDisplay.data(), static_cast<int>(m_ptDisplay.size()), code);
}

void CAnnUIMeasurement::UpdateTracker() {
    if (!m_pointTracker->IsTracking()) m_pointTracker->m_pts = ClientPoints();
}

void CAnnUIMeasurement::RefreshFromModel() {
    const auto image = Model().ImagePoints();
    m_ptDisplay.clear();
    for (const POINT& p : image) m_ptDisplay.push_back(m_pBox->ImageToDisplay(p));
    UpdateTracker();
    m_pointTracker->SetBoundRect(m_pBox->GetImageRect());
}

}  // namespace annotation
