/*
 * Shows a study document in a scrollable Qt viewport and hosts the surface for 3-D renderings. A
 * repaint runs from paintEvent, which fills the background, through OnDraw, where the document
 * draws its panes, to the current tool's overlay. The image that the document's drawing returns is
 * kept as the current one and serves as the default for refreshes and coordinate conversions.
 * Scroll offsets are applied between pane and window coordinates except in display mode 2. The
 * erase region gathers areas whose background must be filled again, and paintEvent uses it up
 * piece by piece.
 */
#include "ws/display/DCMView.h"

#include "StudyViewLinks.h"

#include "platform/Prompt.h"
#include "ws/doc/DCMDoc.h"
#include "ws/image/Image.h"
#include "ws/model/Display.h"
#include "ws/series/Series.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>

namespace ws {
namespace {

// A local static exists from its first use, so a factory can be installed during another file's
// start-up. While it is empty, PrepareOpenGL answers false.
VolumeSurfaceFactory& Factory() {
    static VolumeSurfaceFactory factory;
    return factory;
}

// Pane coordinates are window coordinates in display mode 2.
bool Scrolls() { return Display().mode != 2; }

}  // namespace

void SetVolumeSurfaceFactory(VolumeSurfaceFactory factory) { Factory() = std::move(factory); }
const VolumeSurfaceFactory& GetVolumeSurfaceFactory() { return Factory(); }

// In whole pixels and at least 2: a shorter side of 1080 gives 2, one of 1600 gives 4.
int DragThresholdFor(int shorterSide) { return std::max(2, shorterSide / 400); }

// Worked out at the first call and then kept, so a later change of the display does not alter it.
int DragThreshold() {
    static const int threshold = DragThresholdFor(Display().shorterSide);
    return threshold;
}

// OpenGL counts y from the bottom edge. A rectangle from top 100 to bottom 300 on a surface 400
// high starts at y = 100 and is 200 high.
std::array<int, 4> GLViewportFor(const Rect& rect, int surfaceHeight) {
    return {rect.left, surfaceHeight - rect.bottom, rect.Width(), rect.Height()};
}

CDCMView::CDCMView(QWidget* parent) : QAbstractScrollArea(parent) {
    // The view paints every pixel itself: the background outside the
    // panes, the images inside.
    viewport()->setAutoFillBackground(false);
    // Qt then leaves old pixels in place before a paint, so paintEvent has to cover the whole
    // dirty region.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    AddOwnTools();
}

CDCMView::~CDCMView() {
    // The cine's thread ends before anything it shows goes; then the tools
    // go in the reverse of the order they were made in.
    StopCine();
    // Cleared first so that neither pointer refers to a tool that is being destroyed. pop_back
    // fixes the reverse order, which the vector's own destructor does not promise.
    currentTool_ = rememberedTool_ = nullptr;
    while (!tools_.empty()) tools_.pop_back();
}

// --- binding ---

void CDCMView::OnInitialUpdate(CDCMDoc* document) {
    document_ = document;
    OnUpdate();
    // An empty range also forces the value to 0, so a newly bound study starts unscrolled.
    horizontalScrollBar()->setRange(0, 0);
    verticalScrollBar()->setRange(0, 0);
    lastMouse_ = {-1000, -1000};
    if (document_) {
        setWindowTitle(QString::fromStdString(document_->GetTitle()));
        UpdateScrollRange();
        // Records that arrived while the view was being made.
        if (document_->holdIncoming) {
            document_->holdIncoming = false;
            document_->TakePendingRecords();
        }
        UpdateTitle();
    }
    viewport()->update();
}

// Selecting the same indices again fetches fresh pointers after the document's contents have
// changed. With no series at that index the current image becomes null.
void CDCMView::OnUpdate() {
    if (!document_) return;
    if (Series* series = document_->SetCurrentSeries(document_->currentSeries))
        currentImage_ = series->SetCurrentImage(series->currentImage, false);
    else
        currentImage_ = nullptr;
}

// --- drawing and repaints ---

void CDCMView::OnDraw(QPainter& painter) {
    if (!document_ || !document_->GetCurrentImage()) return;
    const PointI scroll = ScrollPosition();
    ++drawCount_;
    currentImage_ = document_->Draw(painter, scroll.x, scroll.y);
}

// Background is the dirty area minus the panes, plus whatever was marked for erasing, even under a
// pane. The panes are drawn after it, so they cover the fill where they have pixels.
void CDCMView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRegion dirty = event->region();
    const PointI scroll = ScrollPosition();
    // The document gives pane regions without scrolling; this shift moves both the region and the
    // painter into window coordinates.
    const QPoint shift = Scrolls() ? QPoint(-scroll.x, -scroll.y) : QPoint();
    QRegion background = dirty;
    QRegion panes;
    if (document_ && document_->GetSeriesRegion(panes)) background -= panes.translated(shift);
    background += eraseRegion_.intersected(dirty);
    // Just the part painted now is taken off, so an erase outside this event's region waits for a
    // later paint.
    eraseRegion_ -= dirty;
    for (const QRect& r : background) painter.fillRect(r, kViewBackground);
    // Set before the painter is moved, because the dirty region is in window coordinates.
    painter.setClipRegion(dirty);
    painter.translate(shift);
    OnDraw(painter);
    // The current tool's overlay over the panes, in window coordinates.
    if (currentTool_) {
        painter.resetTransform();
        painter.setClipping(false);
        currentTool_->PaintOverlay(painter);
    }
}

// The repaint is queued, not done here. With erase the whole viewport gets its background back and
// the title is composed again.
void CDCMView::Refresh(bool erase) {
    if (!document_) return;
    if (erase) eraseRegion_ = QRegion(viewport()->rect());
    viewport()->update();
    if (erase) UpdateTitle();
}

// Null means the current image, and if there is none the whole view is repainted.
void CDCMView::RefreshImage(Image* image) {
    if (!document_) return;
    if (!image) image = currentImage_;
    if (!image) {
        Refresh(false);
        return;
    }
    const PointI scroll = Scrolls() ? ScrollPosition() : PointI{};
    const Rect& r = image->map.screen;
    // Five pixels are added on each side. A pane from 100 to 300 with a scroll of 40 gives 55 to
    // 265.
    const Rect window{r.left - scroll.x - 5, r.top - scroll.y - 5, r.right - scroll.x + 5, r.bottom - scroll.y + 5};
    if (window.right < 0 && window.bottom < 0) return;
    InvalidateWindowRect(window, false);
}

void CDCMView::RefreshSeries(Series* series, bool erase) {
    if (!document_) return;
    if (series) {
        series->InvalidatePanes(this, erase);
        return;
    }
    if (erase) eraseRegion_ = QRegion(viewport()->rect());
    viewport()->update();
}

// With 200 images expected, 47 in the document and 3 new records waiting, the title ends in "
// <25%> (3)". The percentage is dropped once everything expected has arrived or when nothing was
// announced.
std::string CDCMView::ComposeTitle() const {
    if (!document_) return {};
    const std::string title = document_->GetTitle();
    const int expected = document_->expectedImages;
    const int newRecords = document_->NewRecordCount();
    const int loaded = document_->CountImages(-1) + newRecords;
    char share[32] = "", count[32] = "";
    if (expected > 0 && loaded < expected) std::snprintf(share, sizeof share, " <%.0f%%>", loaded * 100.0 / expected);
    if (newRecords > 0) std::snprintf(count, sizeof count, " (%d)", newRecords);
    return title + share + count;
}

void CDCMView::UpdateTitle() {
    if (!document_) return;
    setWindowTitle(QString::fromStdString(ComposeTitle()));
}

// --- sizing and scrolling ---

void CDCMView::UpdateScrollRange() {
    if (!document_) return;
    // An empty first pane makes the study lay its panes out again.
    if (document_->panes.empty()) document_->panes.push_back(Rect{});
    document_->panes.front().right = document_->panes.front().left;
    // Setting the scale it already has makes the document work on its panes again, now that the
    // first one has no width.
    document_->SetPaneScale(document_->paneScale);
    // The range is what does not fit: panes 1000 wide in a viewport of 800 scroll from 0 to 200,
    // with a page step of 100 and a single step of 10. Panes that fit give a range of 0.
    const auto apply = [&] {
        Rect bounds;
        document_->GetPanesBounds(bounds);
        const QSize client = viewport()->size();
        const int w = bounds.Width(), h = bounds.Height();
        QScrollBar* x = horizontalScrollBar();
        QScrollBar* y = verticalScrollBar();
        x->setRange(0, std::max(0, w - client.width()));
        y->setRange(0, std::max(0, h - client.height()));
        // The framework's default steps: a tenth of the size, a tenth of that.
        x->setPageStep(std::max(1, w / 10));
        x->setSingleStep(std::max(1, w / 100));
        y->setPageStep(std::max(1, h / 10));
        y->setSingleStep(std::max(1, h / 100));
    };
    apply();
    // The scroll bars may have changed the client area.
    document_->SetPaneScale(document_->paneScale);
    apply();
}

void CDCMView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRange();
    // The surface sits directly on the viewport without a layout, so its size has to follow by
    // hand.
    if (volume_ && volume_->Widget()) volume_->Widget()->setGeometry(viewport()->rect());
}

void CDCMView::scrollContentsBy(int, int) {
    // The tool's work area and shapes move with the image.
    if (currentTool_) {
        currentTool_->SetAnchor();
        if (!currentTool_->workRect.IsEmpty()) currentTool_->RedrawOverlay(false);
    }
    viewport()->update();
}

PointI CDCMView::ScrollPosition() const { return {horizontalScrollBar()->value(), verticalScrollBar()->value()}; }

// Erasing is just noted here; the fill happens in paintEvent. The right and bottom edges of Rect
// are exclusive.
void CDCMView::InvalidateWindowRect(const Rect& rect, bool erase) {
    const QRect r(rect.left, rect.top, rect.Width(), rect.Height());
    if (erase) eraseRegion_ += r;
    viewport()->update(r);
}

// --- coordinate services ---

const Image* CDCMView::Resolve(Image* image) const { return image ? image : currentImage_; }

// The image's map gives unscrolled positions, so the scroll is taken off afterwards: y = 120 at a
// scroll of 50 becomes 70. WindowToImage undoes this in the opposite order. With no image at all
// the point comes back unchanged.
PointI CDCMView::ImageToWindow(Image* image, PointI point) const {
    const Image* target = Resolve(image);
    if (!target) return point;
    PointI p = target->map.ImageToScreen(point.x, point.y);
    if (Scrolls()) {
        const PointI scroll = ScrollPosition();
        p = {p.x - scroll.x, p.y - scroll.y};
    }
    return p;
}

// The corners are converted separately and not sorted, so left can exceed right if the map mirrors
// the image.
Rect CDCMView::ImageRectToWindow(Image* image, const Rect& rect) const {
    const PointI a = ImageToWindow(image, {rect.left, rect.top});
    const PointI b = ImageToWindow(image, {rect.right, rect.bottom});
    return {a.x, a.y, b.x, b.y};
}

PointI CDCMView::WindowToImage(Image* image, PointI point) const {
    const Image* target = Resolve(image);
    if (!target) return point;
    if (Scrolls()) {
        const PointI scroll = ScrollPosition();
        point = {point.x + scroll.x, point.y + scroll.y};
    }
    return target->map.ScreenToImage(point.x, point.y);
}

Rect CDCMView::WindowRectToImage(Image* image, const Rect& rect) const {
    const PointI a = WindowToImage(image, {rect.left, rect.top});
    const PointI b = WindowToImage(image, {rect.right, rect.bottom});
    return {a.x, a.y, b.x, b.y};
}

// --- 3-D renderings ---

bool CDCMView::PrepareOpenGL() {
    // The surface is made at first need and then kept. If making it fails, volume_ stays null and
    // the next call tries again.
    if (!volume_) {
        if (!Factory()) return false;
        volume_ = Factory()(viewport());
        if (!volume_) return false;
        if (QWidget* widget = volume_->Widget()) widget->setGeometry(viewport()->rect());
    }
    if (!volume_->MakeCurrent()) {
        platform::PromptRequest request;
        request.title = "Error";
        request.text = kPixelFormatFailed;
        request.icon = platform::PromptIcon::Exclamation;
        platform::CurrentPrompt().Ask(request);
        return false;
    }
    return true;
}

bool CDCMView::SetGLViewport(const Rect& rect) {
    if (!volume_ || rect.IsEmpty()) return false;
    QWidget* widget = volume_->Widget();
    // The flip in GLViewportFor needs the height of the surface that is drawn on, which is its own
    // widget when it has one.
    const int height = widget ? widget->height() : viewport()->height();
    const std::array<int, 4> v = GLViewportFor(rect, height);
    volume_->SetViewport(v[0], v[1], v[2], v[3]);
    return true;
}

void CDCMView::RenderVolume() {
    if (!document_) return;
    Series* series = document_->CurrentSeries();
    if (!series || !PrepareOpenGL()) return;
    if (QWidget* widget = volume_->Widget()) widget->show();
    volume_->RenderSeries(*series);
}

// The context is made current and the viewport set before the image's plane is turned, so a
// failure in either leaves the plane as it was.
bool CDCMView::RenderOriented(const Vector3D& angles, const Vector3D& shift, const Vector3D& centre, Series* series) {
    if (!series) return false;
    Image* image = series->CurrentImage();
    if (!image || !PrepareOpenGL()) return false;
    const PointI scroll = Scrolls() ? ScrollPosition() : PointI{};
    const Rect& r = image->map.screen;
    if (!SetGLViewport({r.left - scroll.x, r.top - scroll.y, r.right - scroll.x, r.bottom - scroll.y})) return false;
    Vector3D moved = shift;
    moved.x = -moved.x;
    image->TransformPlane(angles, centre, moved);
    RenderVolume();
    return true;
}

}  // namespace ws
