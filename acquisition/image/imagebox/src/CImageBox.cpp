// The image box's data, life cycle and the showing of an image.

#include "acq/imagebox/CImageBox.h"

#include <QFontMetricsF>
#include <QPainter>

#include "BoxShutters.h"
#include "acq/imageobject/ImageEnvironment.h"
#include "tools/BoxTools.h"

namespace imagebox {

namespace {

// The text whose measured size places the corner texts.
constexpr const char* kTextBoxSample = "W 65535  L 32768";

}  // namespace

CImageBox::CImageBox(QWidget* parent)
    : QWidget(parent), shutters_(std::make_unique<BoxShutters>()), tools_(std::make_unique<BoxTools>(*this)) {
    fonts_ = {QFont("Verdana", 16), QFont("Verdana", 12), QFont("Verdana", 10)};
    textFont_ = &fonts_[0];
    // Qt no longer clears the background before painting, so the box has to cover each exposed
    // area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Hover cursors and the marker preview follow plain moves.
    setMouseTracking(true);
}

// With both arguments false nothing is stored into the image and nothing is repainted during
// destruction.
CImageBox::~CImageBox() { ClearImage(false, false); }

// The owner may be null; the calls to it in this code check for that.
void CImageBox::Create(IImageBoxOwner* owner, int index) {
    owner_ = owner;
    index_ = index;
    textEdit_ = new annotation::CAnnEdit(this);
    textEdit_->m_pFont = QFont("Verdana", 10);
    textEdit_->setGeometry(0, 0, 100, 100);
    textEdit_->hide();
}

std::string CImageBox::ResString(int id) const { return imageobject::ImageText(id); }

std::array<double, 2> CImageBox::ImagerPixelSpacing() const {
    return image_ != nullptr ? image_->GetImagerPixelSpacing() : std::array<double, 2>{};
}

void CImageBox::MakeBackBuffer() {
    // At least one pixel each way, because a QImage without a size is null and cannot be painted
    // on.
    backBuffer_ = QImage(std::max(clientWidth_, 1), std::max(clientHeight_, 1), QImage::Format_ARGB32_Premultiplied);
    backBuffer_.fill(Qt::black);
}

// Needs a current image, and has to run after the image was zoomed or fitted, before anything uses
// the displayed size.
void CImageBox::TakeRenderedSize() {
    renderedWidth_ = displayedWidth_ = image_->GetDisplayWidth();
    renderedHeight_ = displayedHeight_ = image_->GetDisplayHeight();
    zoom_ = image_->GetZoom();
}

void CImageBox::CentreImage() {
    // The origin turns negative when the image is larger than the box: a width of 1000 in 800
    // gives -100. The image keeps a copy as its pan offset.
    origin_ = {(clientWidth_ - displayedWidth_) / 2, (clientHeight_ - displayedHeight_) / 2};
    image_->PanOffset = {origin_.x, origin_.y};
}

void CImageBox::MeasureTextBox() {
    // Measured once and kept until SetTextSize empties it.
    if (!textBox_.isEmpty()) return;
    textBox_ = QFontMetricsF(*textFont_, this).size(0, kTextBoxSample);
}

void CImageBox::UpdateTexts() {
    if (image_ == nullptr) {
        windowText_.clear();
        exposureText_.clear();
        return;
    }
    windowText_ = QString::asprintf("W %d  L %d", static_cast<int>(image_->GetWindowWidth()),
                                    static_cast<int>(image_->GetWindowCentre()));
    exposureText_ = QString::asprintf("EIV %d", image_->GetRelativeExposure());
}

// The steps build on each other: centring needs the displayed size, and the shutters need both the
// origin and the zoom. An image that is not ready, or a box without a size, only drops the current
// image and leaves the other state alone.
void CImageBox::SetImage(imageobject::CAImage* image) {
    clientWidth_ = width();
    clientHeight_ = height();
    if (image == nullptr || image->GetStatus() != imageobject::kStatusReady || clientWidth_ == 0 || clientHeight_ == 0) {
        image_ = nullptr;
        return;
    }
    image_ = image;
    const imageobject::DisplayedAreaRecord& area = image->StoredAttributes.DisplayedArea;
    zoomMode_ = area.PresentationSizeMode == imageobject::kScaleToFit ? kZoomFitted : kZoomExplicit;
    // The factor is relative to the box's current zoom: a stored magnification of 2 gives 2 at
    // zoom 1, but 4 at zoom 0.5. ClearImage puts the zoom back to 1.
    image->ZoomOrFit(static_cast<unsigned>(clientWidth_), static_cast<unsigned>(clientHeight_), zoomMode_ != kZoomFitted,
                     area.Magnification > 0 ? area.Magnification / zoom_ : 1.0);
    TakeRenderedSize();
    CentreImage();
    MakeBackBuffer();
    annotations_.CreateFromAnnObjs(image->CurrentAttributes.Annotations);
    RebuildShuttersFromImage(false);
    // FromImage does not record the zoom, and storing the shutters back divides by this value.
    shutters_->zoom = zoom_;
    presentationState_ = &image->PresentationState;
    modified_ = false;
    UpdateTexts();
    MeasureTextBox();
    ExposeClient();
    redraw_ = true;
    ComputeVisibleRect();
    Repaint();
}

void CImageBox::RebuildShuttersFromImage(bool rotationFromStoredState) {
    const int rotation = rotationFromStoredState ? image_->StoredAttributes.Rotation : image_->GetAppliedRotation();
    shutters_->FromImage(image_->CurrentAttributes, origin_, zoom_, rotation,
                         [this](POINT p) { return ImageToDisplay(p); });
}

void CImageBox::ComputeVisibleRect() {
    // The length of the image along one axis that falls inside the box. In a box of 800, a size of
    // 1000 at 50 shows 800 - 50 = 750, and at -100 it shows min(900, 800) = 800. An image panned
    // wholly out gives no positive length.
    auto span = [](int origin, int size, int client) {
        if (origin >= 0) return origin + size < client ? size : client - origin;
        return std::min(origin + size, client);
    };
    visible_ = QRect(std::max(0, origin_.x), std::max(0, origin_.y), span(origin_.x, displayedWidth_, clientWidth_),
                     span(origin_.y, displayedHeight_, clientHeight_));
}

// Storing happens only when redraw is set as well; store on its own has no effect.
void CImageBox::ClearImage(bool store, bool redraw) {
    if (redraw && image_ != nullptr) {
        // Pan offset and display state are stored before the annotations, origin and shutters are
        // reset below, otherwise the empty state would be stored.
        image_->PanOffset = {origin_.x, origin_.y};
        StoreDisplayState();
        if (store) SavePresentationState();
    }
    annotations_.RemoveAll();
    annotations_.m_pCurrent = nullptr;
    zoom_ = 1.0;
    image_ = nullptr;
    renderedWidth_ = renderedHeight_ = displayedWidth_ = displayedHeight_ = 0;
    origin_ = {};
    lastMouse_ = {};
    if (redraw) {
        erase_ = true;
        Repaint();
    }
    backBuffer_ = QImage();
    ClearShutters(false, false);
    presentationState_ = nullptr;
    redraw_ = true;
    tools_->shutter.ForgetClosedPolygon();
    modified_ = false;
    windowText_.clear();
    exposureText_.clear();
}

void CImageBox::CloseImage() {
    if (!selected_ || image_ == nullptr) return;
    // Open edits are ended first, so that their result is in the list written back to the image on
    // the next line.
    SetAnnotationMode(false);
    annotations_.GetAnnObjList(image_->CurrentAttributes.Annotations);
    imageobject::CAImage* closing = image_;
    presentationState_ = nullptr;
    // The box lets go of the image before its owner deletes it, so that
    // nothing is stored into an image that is gone.
    annotations_.RemoveAll();
    image_ = nullptr;
    if (owner_ != nullptr) owner_->ImageClosing(*closing);
    // image_ is already null here, so this call stores nothing and only resets and repaints the
    // box.
    ClearImage(false, true);
}

// A box without an image cannot be selected, and the caller learns this from the result.
bool CImageBox::Select() {
    if (image_ == nullptr) return false;
    selected_ = true;
    update();
    return true;
}

void CImageBox::Deselect() {
    selected_ = false;
    update();
}

void CImageBox::SetTextSize(int sizeCode) {
    // Codes other than 1 and 2 select the smallest font.
    textFont_ = sizeCode == 1 ? &fonts_[0] : sizeCode == 2 ? &fonts_[1] : &fonts_[2];
    // Forces MeasureTextBox to measure again with the new font.
    textBox_ = QSizeF();
}

void CImageBox::SavePresentationState() {
    if (!modified_ || image_ == nullptr) return;
    // Ends a running edit before the state is saved. modified_ stays set.
    SetAnnotationMode(false);
    image_->PresentationState.Save();
}

// The owner hears of a change only when the mode really switches. Switching off ends the current
// annotation's edit even if the mode was already off.
void CImageBox::SetAnnotationMode(bool on) {
    if (on) {
        if (annotations_.m_bActive) return;
        annotations_.m_bActive = 1;
        if (owner_ != nullptr) owner_->SetEditAnnotationIcon(true);
        return;
    }
    if (annotations_.m_pCurrent != nullptr) {
        const int kind = annotations_.m_pCurrent->m_nModelType;
        if (kind == annotation::kAnnMarker || kind == annotation::kAnnText) annotations_.EndPlacement();
        // Checked again because EndPlacement may have let go of the current annotation.
        if (annotations_.m_pCurrent != nullptr) {
            annotations_.m_pCurrent->EndEdit();
            annotations_.m_pCurrent->InvalidateArea();
        }
        annotations_.m_pCurrent = nullptr;
    }
    const bool wasActive = annotations_.m_bActive != 0;
    annotations_.m_bActive = 0;
    if (wasActive && owner_ != nullptr) owner_->SetEditAnnotationIcon(false);
}

void CImageBox::Repaint(const QRect& area) {
    // A null area means the whole box. repaint() draws at once, while update() would wait for the
    // event loop.
    if (area.isNull()) repaint();
    else repaint(area.intersected(rect()));
}

void CImageBox::ExposeClient() {
    exposed_[0] = {0, 0, clientWidth_, clientHeight_};
    exposed_[1] = {};
    erase_ = true;
}

// -- What the tools keep ----------------------------------------------------

QRect CImageBox::GetRectangleShutter() const { return shutters_->rect; }
QRect CImageBox::GetCircleShutter() const { return shutters_->circle; }
int CImageBox::GetVertexCount() const { return shutters_->vertexCount; }
// Only the first GetVertexCount() entries belong to the current polygon.
const std::array<POINT, imageobject::kMaxShutterVertices>& CImageBox::GetPolygon() const { return shutters_->polygon; }
bool CImageBox::HasShutterRegion() const { return shutters_->HasRegion(); }
// Ask HasShutterRegion first: an empty region can mean either no shutter or shutters that hide
// everything.
const QRegion& CImageBox::GetShutterRegion() const { return shutters_->Region(); }
void CImageBox::SetToolOption(int option) { tools_->shutter.kind = option; }
void CImageBox::SetMagnifier(CMagnifyingGlass* magnifier) { tools_->magnifier.glass = magnifier; }
void CImageBox::SetPixelWindow(CPixelWnd* window) { tools_->pixelValue.window = window; }
bool CImageBox::IsRoiHistogram() const { return tools_->regionHistogram.roi; }
CRctTracker& CImageBox::RoiTracker() { return tools_->regionHistogram.tracker; }
annotation::CLineTracker& CImageBox::ProfileLine() { return tools_->lineProfile.line; }
void CImageBox::ClosePolygon() { tools_->shutter.ClosePolygon(); }
void CImageBox::CancelPolygon() { tools_->shutter.CancelPolygon(); }
void CImageBox::PlaceProfileLine() { tools_->lineProfile.Place(); }
void CImageBox::PlaceRoiRect() { tools_->regionHistogram.Place(); }

}  // namespace imagebox
