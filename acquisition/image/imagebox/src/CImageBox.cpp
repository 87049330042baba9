// The image box's data, life cycle and the showing of an image.

#include "acq/imagebox/CImageBox.h"

#include <QFontMetricsF>
#include <QPainter>

#include "acq/imageobject/ImageEnvironment.h"

namespace imagebox {

namespace {

// The text whose measured size places the corner texts.
constexpr const char* kTextBoxSample = "W 65535  L 32768";
// The ROI rectangle before the user moves it.
constexpr RECT kFirstRoi{500, 500, 700, 700};
// The box's line tools: green lines, yellow handles.
void SetUpLine(annotation::CLineTracker& line) {
    line.SetDefaults();
    line.m_crPen = QColor(0, 255, 0);
    line.m_nPenWidth = 2;
    line.m_crHandle = QColor(255, 255, 0);
    line.m_nHandleWidth = 6;
    line.m_nHandleHeight = 6;
}

}  // namespace

CImageBox::CImageBox(QWidget* parent) : QWidget(parent) {
    fonts_ = {QFont("Verdana", 16), QFont("Verdana", 12), QFont("Verdana", 10)};
    textFont_ = &fonts_[0];
    roiTracker_.m_rect = kFirstRoi;
    for (annotation::CLineTracker* line : {&profileLine_, &measuringLine_, &lineA_, &lineB_}) SetUpLine(*line);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Hover cursors and the marker preview follow plain moves.
    setMouseTracking(true);
}

CImageBox::~CImageBox() { ClearImage(false, false); }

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
    backBuffer_ = QImage(std::max(clientWidth_, 1), std::max(clientHeight_, 1), QImage::Format_ARGB32_Premultiplied);
    backBuffer_.fill(Qt::black);
}

void CImageBox::TakeRenderedSize() {
    renderedWidth_ = displayedWidth_ = image_->GetDisplayWidth();
    renderedHeight_ = displayedHeight_ = image_->GetDisplayHeight();
    zoom_ = image_->GetZoom();
}

void CImageBox::CentreImage() {
    origin_ = {(clientWidth_ - displayedWidth_) / 2, (clientHeight_ - displayedHeight_) / 2};
    image_->PanOffset = {origin_.x, origin_.y};
}

void CImageBox::MeasureTextBox() {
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
    image->ZoomOrFit(static_cast<unsigned>(clientWidth_), static_cast<unsigned>(clientHeight_), zoomMode_ != kZoomFitted,
                     area.Magnification > 0 ? area.Magnification / zoom_ : 1.0);
    TakeRenderedSize();
    CentreImage();
    MakeBackBuffer();
    annotations_.CreateFromAnnObjs(image->CurrentAttributes.Annotations);
    RebuildShuttersFromImage(false);
    shutterZoom_ = zoom_;
    presentationState_ = &image->PresentationState;
    modified_ = false;
    UpdateTexts();
    MeasureTextBox();
    exposed_[0] = {0, 0, clientWidth_, clientHeight_};
    exposed_[1] = {};
    erase_ = true;
    redraw_ = true;
    ComputeVisibleRect();
    Repaint();
}

void CImageBox::RebuildShuttersFromImage(bool rotationFromStoredState) {
    const imageobject::CImgAttb& set = image_->CurrentAttributes;
    auto nearest = [](double v) { return static_cast<int>(v + 0.5); };
    rectShutter_ = circleShutter_ = QRect();
    vertexCount_ = 0;
    if (set.Shutter.RectangleShutter) {
        const Rect& r = set.ShutterRect;
        const POINT centre = ImageToDisplay({r.x + r.width / 2, r.y + r.height / 2});
        int hx = nearest(zoom_ * (r.width / 2)), hy = nearest(zoom_ * (r.height / 2));
        const int rotation = rotationFromStoredState ? image_->StoredAttributes.Rotation : image_->GetAppliedRotation();
        if (rotation == 90 || rotation == 270) std::swap(hx, hy);
        rectShutter_ = QRect(centre.x - hx + origin_.x, centre.y - hy + origin_.y, 2 * hx, 2 * hy);
    }
    if (set.Shutter.CircularShutter) {
        const POINT centre = ImageToDisplay({set.Shutter.CircleCentreX, set.Shutter.CircleCentreY});
        const int r = nearest(set.Shutter.CircleRadius * zoom_);
        circleShutter_ = QRect(centre.x + origin_.x - r, centre.y + origin_.y - r, 2 * r, 2 * r);
    }
    const int count = std::min(set.Shutter.VertexCount, imageobject::kMaxShutterVertices);
    if (count > 0) {
        for (int i = 0; i < count; ++i) {
            const POINT p = ImageToDisplay(set.PolygonVertices[i]);
            polygon_[i] = {p.x + origin_.x, p.y + origin_.y};
        }
        vertexCount_ = count;
    }
    RebuildShutterRegion();
}

void CImageBox::RebuildShutterRegion() {
    hasShutterRegion_ = false;
    shutterRegion_ = QRegion();
    auto intersect = [&](const QRegion& region) {
        shutterRegion_ = hasShutterRegion_ ? shutterRegion_.intersected(region) : region;
        hasShutterRegion_ = true;
    };
    if (!rectShutter_.isEmpty()) intersect(QRegion(rectShutter_));
    if (!circleShutter_.isEmpty()) intersect(QRegion(circleShutter_, QRegion::Ellipse));
    if (vertexCount_ > 0) {
        QPolygon polygon;
        for (int i = 0; i < vertexCount_; ++i) polygon << QPoint(polygon_[i].x, polygon_[i].y);
        intersect(QRegion(polygon, Qt::OddEvenFill));
    }
}

void CImageBox::ComputeVisibleRect() {
    auto span = [](int origin, int size, int client) {
        if (origin >= 0) return origin + size < client ? size : client - origin;
        return std::min(origin + size, client);
    };
    visible_ = QRect(std::max(0, origin_.x), std::max(0, origin_.y), span(origin_.x, displayedWidth_, clientWidth_),
                     span(origin_.y, displayedHeight_, clientHeight_));
}

void CImageBox::ClearImage(bool store, bool redraw) {
    if (redraw && image_ != nullptr) {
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
    polygonClosed_ = false;
    modified_ = false;
    windowText_.clear();
    exposureText_.clear();
}

void CImageBox::CloseImage() {
    if (!selected_ || image_ == nullptr) return;
    SetAnnotationMode(false);
    annotations_.GetAnnObjList(image_->CurrentAttributes.Annotations);
    imageobject::CAImage* closing = image_;
    presentationState_ = nullptr;
    // The box lets go of the image before its owner deletes it, so that
    // nothing is stored into an image that is gone.
    annotations_.RemoveAll();
    image_ = nullptr;
    if (owner_ != nullptr) owner_->ImageClosing(*closing);
    ClearImage(false, true);
}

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
    textFont_ = sizeCode == 1 ? &fonts_[0] : sizeCode == 2 ? &fonts_[1] : &fonts_[2];
    textBox_ = QSizeF();
}

void CImageBox::SavePresentationState() {
    if (!modified_ || image_ == nullptr) return;
    SetAnnotationMode(false);
    image_->PresentationState.Save();
}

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
    if (area.isNull()) repaint();
    else repaint(area.intersected(rect()));
}

}  // namespace imagebox
