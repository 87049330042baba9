#pragma once
// The main view's image cells: six imagebox::CImageBox children of the view
// in a rows × columns layout (1 × 1 … 3 × 2), the current mouse tool the
// view passes to every cell that shows an image, the magnifier and pixel
// read-out they share, and the thumbnail list of the main frame (double
// click, selection, tool tips). Which image goes where is decided by the
// view's studies (CViewStudies); what a cell asks of the view goes to the
// cells' owner (CImageBoxHost).

#include "acq/imagebox/CImageBox.h"

#include <QObject>

#include <array>
#include <vector>

class QListWidget;
class QMenu;

namespace imageobject {
class CAImage;
}
namespace imagetools {
class CMagnifyingGlass;
class CPixelWnd;
}

namespace app {

struct ViewContext;

class CViewCells final : public QObject {
public:
    static constexpr int kCells = 6;

    explicit CViewCells(ViewContext& context);

    // At the initial update: the popups, the six hidden cells over `owner`
    // (cell 0 selected), and the thumbnail list's drawing, selection and tips.
    void Create(imagebox::IImageBoxOwner& owner);
    bool Created() const { return cells_[0] != nullptr; }
    // The cells of the layout placed in the view's client area, the others hidden.
    void LayOut(const QSize& client);

    // -- layout and tools --------------------------------------------------
    // A new layout refills its cells from the thumbnail list (nothing
    // changes for the current one).
    void SetLayout(int rows, int columns);
    int Rows() const { return rows_; }
    int Columns() const { return columns_; }
    int CellCount() const { return rows_ * columns_; }
    imagebox::CImageBox* Cell(int k) const { return cells_[static_cast<std::size_t>(k)]; }
    int GetSelectedCell() const;
    // Whether the image-receiving server is there (View Original Images).
    void SetImageServerCheck(std::function<bool()> there) { imageServerThere_ = std::move(there); }
    imagebox::CImageBox& SelectedBox() const { return *Cell(GetSelectedCell()); }
    bool HasImage() const;
    void SetTool(int code);
    int Tool() const { return tool_; }
    // Shutter shapes (1 rectangle, 2 circle, 3 polygon) select the shutter
    // tool; Shutter Off removes the shutters of every cell of the layout.
    void SetShutter(int option);
    void ShutterOff();
    void ToggleEditAnnotation();

    // -- images ------------------------------------------------------------
    // Into the next free cell, when one is left, and into the thumbnail list.
    void Add(imageobject::CAImage* image);
    // An image just added and not in a visible cell: the cells show the
    // thumbnails up to it, and it is selected (as a double click on it would).
    void BringIntoView(imageobject::CAImage* image);
    // Every cell lets go of its image (the layout's cells keep what the
    // operator did to theirs), the thumbnails go, the tools are reset.
    void Unload();
    // No cell or thumbnail keeps the image.
    void Forget(imageobject::CAImage* image);
    // The layout's cells show the thumbnail list's first images again, in
    // its order (after images were deleted); cells without one stay empty.
    void RefillFromThumbnails();
    // The cells showing the image store their display state into it.
    void StoreDisplayState(const imageobject::CAImage* image);
    // The cells let go of their images without storing (the view goes).
    void Release();

    // Dicom Tags: the element list of the selected cell's image file.
    void OnDicomTags();

    // -- thumbnail list ----------------------------------------------------
    void OnThumbnailDoubleClicked(int index);
    // The images of the thumbnail list, in its order.
    std::vector<imageobject::CAImage*> ThumbnailImages() const;
    void DeselectAllBut(int index);
    void SelectThumbnail(const imageobject::CAImage* image);

    // -- context menu ------------------------------------------------------
    // The image context menu with its item states, for the clicked box.
    void BuildContextMenu(QMenu& menu, const imagebox::CImageBox& box);
    void ShowContextMenu(imagebox::CImageBox& box, const QPoint& global);

protected:
    // The thumbnail list's tool tips.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QListWidget* Thumbnails() const;
    void CreateCells(imagebox::IImageBoxOwner& owner);
    void ConnectThumbnails();
    void SavePreviousTool();

    ViewContext& context_;
    std::array<imagebox::CImageBox*, kCells> cells_{};  // children of the view
    imagetools::CMagnifyingGlass* magnifier_ = nullptr;
    imagetools::CPixelWnd* pixelWindow_ = nullptr;
    int rows_ = 1, columns_ = 1, cellsFilled_ = 0;
    int tool_ = 0, previousTool_ = 0, shutterOption_ = 0;
    std::function<bool()> imageServerThere_;
};

}  // namespace app
