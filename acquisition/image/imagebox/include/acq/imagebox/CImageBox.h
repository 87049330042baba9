#pragma once
// One image cell of the main view: shows one CAImage scaled, panned,
// flipped and rotated, with its shutters, annotations and corner texts, and
// turns the user's mouse work into changes of that image.
//
// Three coordinate spaces: box (client pixels), display (box pixels from the
// displayed image's top-left corner) and image (pixels of the image as
// stored in its file). The box composes every frame in a back buffer and
// copies it to the screen; drag feedback is drawn over it and repainted
// from it, never with XOR on the window.
//
// The box holds where the image sits and what the next paint must erase;
// its shutters are a geometry of their own (BoxShutters), and each mouse
// tool that drags, draws or tracks is a tool object over the box
// (BoxTools, src/tools/); the annotation tools belong to the annotation
// manager.

#include <QFont>
#include <QImage>
#include <QRegion>
#include <QWidget>

#include <functional>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "acq/imagebox/CRctTracker.h"
#include "acq/imagebox/ToolCodes.h"
#include "acq/imageobject/CAImage.h"
#include "acq/imageobject/Orientation.h"
#include "acq/imagetools/IHistogramBox.h"
#include "acq/interaction/CAnnEdit.h"
#include "acq/interaction/CAnnUIManager.h"
#include "acq/interaction/IAnnotationHost.h"
#include "acq/trackers/CLineTracker.h"

class QAction;
class QDialog;
class QMenu;

namespace records {
class CSeries;
}

namespace imagetools {
class CMagnifyingGlass;
class CPixelWnd;
}

namespace imagebox {

using annotation::Rect;

class BoxShutters;
struct BoxTools;
class CImageBox;
using imagetools::CMagnifyingGlass;
using imagetools::CPixelWnd;

// The reprocess dialog's answer.
struct ReprocessChoice {
    std::string examType;
    bool newExamType = true;
    bool shutteredArea = false;
};

// What the box tells the view that owns it, and what it asks of it. Every
// call has a default that does nothing, so a view takes what it needs.
class IImageBoxOwner {
public:
    virtual ~IImageBoxOwner() = default;
    // The box closes its image: drop it from every list and delete it (the
    // box no longer holds it).
    virtual void ImageClosing(imageobject::CAImage& /*image*/) {}
    // A drag started in box `index`: deselect the other boxes.
    virtual void DeselectAllBut(int /*index*/) {}
    // Select the image's item in the thumbnail list (none: clear it).
    virtual void SelectThumbnail(const imageobject::CAImage* /*image*/) {}
    // Show the edit-annotation state in the main toolbar.
    virtual void SetEditAnnotationIcon(bool /*on*/) {}
    // The box's own menu was not wanted: show the view's context menu.
    virtual void ShowViewContextMenu(CImageBox& /*box*/, const QPoint& /*global*/) {}
    // The reprocess dialog with the current exam type and whether a shutter
    // is present; nothing when cancelled.
    virtual std::optional<ReprocessChoice> AskReprocess(const std::string& /*examType*/, bool /*shutter*/) {
        return std::nullopt;
    }
    // The controller's reprocessing: the area (x, y, width, height) of the
    // stored image (width × height) with the exam type; the processed
    // samples into `pixels`. False when the controller refused.
    virtual bool ReprocessWithController(const std::string& /*examType*/, const std::string& /*sopInstanceUid*/,
                                         int /*width*/, int /*height*/, const Rect& /*area*/,
                                         std::vector<std::uint8_t>& /*pixels*/) {
        return false;
    }
    // The image was reprocessed into a new instance: its previous SOP
    // instance UID, so that the database row and the lists follow.
    virtual void ImageReprocessed(imageobject::CAImage& /*image*/, const std::string& /*previousUid*/) {}
    // The series' protocol, body part and view changed: update its row.
    virtual void SeriesChanged(records::CSeries& /*series*/) {}
    // A text for the main frame's status bar.
    virtual void ShowStatusText(const std::string& /*text*/) {}
    // The box's context menu is shown (the view starts no acquisition while
    // it is) and hidden again.
    virtual void ContextMenuShown(bool /*shown*/) {}
};

// Zoom modes.
inline constexpr int kZoomFitted = 0;
inline constexpr int kZoomExplicit = 2;

// Flip and turn codes of TransformPoints and TransformRect.
inline constexpr int kTransformMirrorX = 0;
inline constexpr int kTransformMirrorY = 1;
inline constexpr int kTransformClockwise = 2;
inline constexpr int kTransformCounterClockwise = 3;

class CImageBox : public QWidget, public annotation::IAnnotationHost, public imagetools::IHistogramBox {
public:
    explicit CImageBox(QWidget* parent = nullptr);
    ~CImageBox() override;

    // Remembers the owner and the box index (0 to 5) and creates the text
    // editor; the widget itself exists from construction.
    void Create(IImageBoxOwner* owner, int index);

    // -- Image and life cycle ---------------------------------------------
    // Shows an image; a null image, one not loaded, or a box without a
    // client size leaves the box empty.
    void SetImage(imageobject::CAImage* image);
    void ClearImage(bool store, bool redraw);
    void CloseImage();
    bool Select();
    void Deselect();
    void SetTextSize(int sizeCode);
    void StoreDisplayState();
    void SavePresentationState();

    imageobject::CAImage* GetImage() const { return image_; }
    bool IsSelected() const { return selected_; }
    bool IsModified() const { return modified_; }
    int GetIndex() const { return index_; }
    double GetZoom() const { return zoom_; }
    int GetZoomMode() const { return zoomMode_; }
    POINT GetOrigin() const { return origin_; }
    QSize GetDisplayedSize() const { return QSize(displayedWidth_, displayedHeight_); }
    QRect GetVisibleRect() const { return visible_; }
    // The shutters in box coordinates (zero size: none) and the region.
    QRect GetRectangleShutter() const;
    QRect GetCircleShutter() const;
    int GetVertexCount() const;
    const std::array<POINT, imageobject::kMaxShutterVertices>& GetPolygon() const;
    bool HasShutterRegion() const;
    const QRegion& GetShutterRegion() const;

    // -- Coordinates --------------------------------------------------------
    imageobject::DisplayOrientation GetOrientation() const;
    POINT MapToDisplay(POINT image, int width, int height, double zoom) const;
    POINT MapToImage(POINT display, int width, int height, double zoom) const;
    // The same for a given orientation.
    static POINT MapToDisplay(POINT image, int width, int height, double zoom, imageobject::DisplayOrientation o);
    static POINT MapToImage(POINT display, int width, int height, double zoom, imageobject::DisplayOrientation o);
    Rect DisplayRectToImage(const Rect& display) const;

    // -- Geometry commands ------------------------------------------------
    void Reset();
    void Fit();
    void FullResolution();
    void ApplyZoom(double zoom, bool preview);
    void FlipHorizontal();
    void FlipVertical();
    void RotateClockwise();
    void RotateCounterClockwise();
    void Invert();
    void ClampShutterRect(QRect& rect) const;
    void ClampShutterCircle(QRect& square, POINT centre) const;
    void ClampShutterPolygon(int count);
    void ClearShutters(bool repaint, bool clearStored);
    void SetAnnotationMode(bool on);

    // -- Tools (CImageBoxMouse.cpp, src/tools/) ------------------------------
    void SetActiveTool(int code);
    void SetToolOption(int option);
    int GetTool() const { return currentTool_; }
    int GetPreviousTool() const { return previousTool_; }
    bool IsAnnotationMode() const { return annotations_.m_bActive != 0; }
    // Sets the image's window (width at least 1), renews the window text
    // and repaints.
    void SetWindowLevel(double centre, double width) override;
    int GetBitsStored() const override { return image_ != nullptr ? image_->GetBitsStored() : 0; }
    void ClosePolygon();
    void CancelPolygon();
    void DeleteCurrentAnnotation() { annotations_.DeleteCurrent(); }
    // The annotation objects of the shown image (the view and tests read them).
    const annotation::CAnnUIManager& Annotations() const { return annotations_; }
    void PlaceProfileLine();
    void PlaceRoiRect();
    // -- Image commands (CImageBoxCommands.cpp) -------------------------------
    // The histogram of the whole image (false) or of the ROI rectangle.
    void ShowHistogram(bool roi);
    void Reprocess();
    void SetProtocolName(const std::string& name);
    void SetMagnifier(CMagnifyingGlass* magnifier);
    void SetPixelWindow(CPixelWnd* window);
    // How a modal dialog of the box runs (tests answer without showing it).
    static void SetDialogRunner(std::function<int(QDialog&)> runner);
    // How the box's context menus run (tests pick an item without showing them).
    static void SetMenuRunner(std::function<QAction*(QMenu&, const QPoint&)> runner);

    // -- IAnnotationHost ----------------------------------------------------
    QWidget* HostWidget() override { return this; }
    RECT GetImageRect() const override;
    POINT GetImageOrigin() const override { return origin_; }
    RECT GetAnnotationClipRect() const override;
    POINT ImageToDisplay(POINT image) const override;
    POINT DisplayToImage(POINT display) const override;
    POINT ZoomPoint(POINT p) const override;
    POINT UnzoomSize(POINT p) const override;
    int TransformPoints(POINT* points, int count, int code) const override;
    POINT TransformRect(const Rect& rect, int code) const override;
    bool IsRoiHistogram() const override;
    QFont MarkerFont() const override { return *textFont_; }
    QFont LabelFont() const override { return fonts_[2]; }
    annotation::CAnnEdit* TextEdit() override { return textEdit_; }
    std::array<double, 2> ImagerPixelSpacing() const override;
    void SetAnnotationChanged() override { modified_ = true; }
    std::string ResString(int id) const override;

    // The box's trackers, configured as the tools use them.
    CRctTracker& RoiTracker();
    annotation::CLineTracker& ProfileLine();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The tool objects work on the box's own state, as its commands do.
    friend struct BoxTools;

    struct Area {
        int x = 0, y = 0, width = 0, height = 0;
        bool IsEmpty() const { return width == 0 || height == 0; }
        QRect ToQRect() const { return QRect(x, y, width, height); }
    };

    // Showing an image (CImageBox.cpp).
    void ComputeVisibleRect();
    void CentreImage();
    void TakeRenderedSize();
    void MakeBackBuffer();
    void MeasureTextBox();
    void UpdateTexts();
    void Repaint(const QRect& area = QRect());
    // The whole client area is painted black by the next paint.
    void ExposeClient();
    QRect DisplayedArea() const { return QRect(origin_.x, origin_.y, displayedWidth_, displayedHeight_); }
    // Geometry (CImageBoxGeometry.cpp).
    void RebuildShuttersFromImage(bool rotationFromStoredState);
    void RescaleShutters(POINT oldOrigin, double ratio);
    bool CanChangeGeometry() const;
    void RenderFullResolution();
    void ExposeAround(const QRect& oldBounds);
    void Flip(bool horizontal);
    void TurnQuarter(bool clockwise);
    // Mouse (CImageBoxMouse.cpp).
    BoxTools& Tools() const { return *tools_; }
    void SetToolCursor(POINT p);
    void StartDrag(POINT p);
    // A context menu of the box; the owner knows while it is up.
    QAction* RunContextMenu(QMenu& menu, const QPoint& global);
    QRect TextCornerBox() const;
    void UpdateWindowLevelText();

    IImageBoxOwner* owner_ = nullptr;
    int index_ = -1;
    int clientWidth_ = 0, clientHeight_ = 0;
    int renderedWidth_ = 0, renderedHeight_ = 0;
    int displayedWidth_ = 0, displayedHeight_ = 0;
    POINT origin_{};
    imageobject::CAImage* image_ = nullptr;
    imageobject::CPresentationState* presentationState_ = nullptr;
    QImage backBuffer_;
    QString windowText_, exposureText_;
    QSizeF textBox_;
    QRect visible_;
    Area exposed_[2];
    POINT lastMouse_{};
    double zoom_ = 1.0;
    std::array<QFont, 3> fonts_;
    const QFont* textFont_ = nullptr;
    bool selected_ = false;
    bool dragging_ = false;
    bool erase_ = false;
    bool redraw_ = true;
    bool modified_ = false;
    int zoomMode_ = kZoomFitted;
    int currentTool_ = kToolNone;
    int previousTool_ = kToolNone;
    annotation::CAnnEdit* textEdit_ = nullptr;
    std::unique_ptr<BoxShutters> shutters_;
    std::unique_ptr<BoxTools> tools_;
    // Last, so that it goes first: its objects may still ask the box.
    annotation::CAnnUIManager annotations_{*this};
};

}  // namespace imagebox
