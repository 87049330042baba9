/*
 * Shows the study's images in a grid of image boxes and keeps it in step with the frame's
 * thumbnail list. Create makes kCells boxes once; a layout change only alters rows_ and columns_,
 * and with them which boxes are visible, namely those with an index below CellCount(). Boxes and
 * thumbnail items hold plain pointers to the images, so an image has to leave both, through Forget
 * or Unload, before it is deleted. The thumbnail order is the source from which the cells are
 * refilled, and a change of the list's current item also moves the cell selection.
 */
#include "acq/app/CViewCells.h"

#include "acq/app/CMainFrame.h"
#include "acq/app/Commands.h"
#include "acq/app/ViewContext.h"
#include "acq/app/ViewLayout.h"

#include "acq/appcore/AppLog.h"
#include "acq/appcore/CTessaroApp.h"
#include "acq/dicomdialogs/CDicomInfo.h"
#include "acq/dicomkit/LDicomDS.h"
#include "acq/imagebox/ToolCodes.h"
#include "acq/imageobject/CAImage.h"
#include "acq/imagetools/CMagnifyingGlass.h"
#include "acq/imagetools/CPixelWnd.h"
#include "acq/widgets/COpenDialogList.h"

#include <QAction>
#include <QHelpEvent>
#include <QListWidget>
#include <QMenu>
#include <QToolTip>

#include <algorithm>

namespace app {

using imageobject::CAImage;

namespace {

// Thumbnail items carry their image here.
constexpr int kImageRole = Qt::UserRole + 2;

// The item must hold the pointer as a void* made from a CAImage*, since it is cast straight back.
// A null item, or one without the role, gives null, so callers can pass the result of itemAt or
// item directly.
CAImage* ItemImage(const QListWidgetItem* item) {
    return item ? static_cast<CAImage*>(item->data(kImageRole).value<void*>()) : nullptr;
}

}  // namespace

CViewCells::CViewCells(ViewContext& context) : context_(context) {}

// Null until InitialUpdate has set the frame in the context; the methods that can run before that
// check for it.
QListWidget* CViewCells::Thumbnails() const {
    return context_.frame ? context_.frame->GetThumbnailList() : nullptr;
}

void CViewCells::Create(imagebox::IImageBoxOwner& owner) {
    CreateCells(owner);
    ConnectThumbnails();
}

// All boxes are made at once and hidden, and LayOut shows the ones in use. They share one
// magnifier and one pixel window, which belong to the frame, while the boxes are children of the
// view.
void CViewCells::CreateCells(imagebox::IImageBoxOwner& owner) {
    CMainFrame& frame = *context_.frame;
    const appcore::CSystemConfiguration& config = context_.app.Config();
    magnifier_ = new imagetools::CMagnifyingGlass(&frame, config.magnifierSize, config.magnificationFactorIndex);
    pixelWindow_ = new imagetools::CPixelWnd(&frame);
    for (int k = 0; k < kCells; ++k) {
        auto* box = new imagebox::CImageBox(&context_.view);
        box->Create(&owner, k);
        box->SetMagnifier(magnifier_);
        box->SetPixelWindow(pixelWindow_);
        box->hide();
        cells_[static_cast<std::size_t>(k)] = box;
    }
    cells_[0]->Select();
}

void CViewCells::ConnectThumbnails() {
    QListWidget* thumbnails = Thumbnails();
    thumbnails->setItemDelegate(new CThumbnailDelegate(thumbnails));
    connect(thumbnails, &QListWidget::itemDoubleClicked, this,
            [this, thumbnails](QListWidgetItem* item) { OnThumbnailDoubleClicked(thumbnails->row(item)); });
    // The selected item's cell is the selected cell.
    connect(thumbnails, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        const CAImage* image = ItemImage(item);
        for (int k = 0; k < CellCount(); ++k) {
            imagebox::CImageBox* box = Cell(k);
            if (image && box->GetImage() == image) {
                if (!box->IsSelected()) box->Select();
            } else if (box->IsSelected()) {
                box->Deselect();
            }
        }
    });
    thumbnails->viewport()->installEventFilter(this);
}

bool CViewCells::eventFilter(QObject* watched, QEvent* event) {
    QListWidget* thumbnails = Thumbnails();
    if (event->type() == QEvent::ToolTip && thumbnails && watched == thumbnails->viewport()) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (const CAImage* image = ItemImage(thumbnails->itemAt(help->pos())))
            QToolTip::showText(help->globalPos(), QString::fromStdString(ThumbnailToolTip(*image)));
        else
            QToolTip::hideText();
        // Handled here in full, so that the list does not go on to show a tooltip of its own.
        // Between two items the old text is hidden.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// ---- layout ------------------------------------------------------------------

void CViewCells::LayOut(const QSize& client) {
    for (int k = 0; k < kCells; ++k) {
        imagebox::CImageBox* box = Cell(k);
        if (k < CellCount()) {
            box->setGeometry(CellRect(k, rows_, columns_, client));
            box->show();
        } else {
            box->hide();
        }
    }
}

// Refills the cells from the start of the thumbnail list. Going from 1x1 to 2x2 with three
// thumbnails gives n = 4 and items = 3: cells 0 to 2 get images 0 to 2, cellsFilled_ becomes 3,
// and the cells from 4 on are cleared. The tool is saved before the cells are touched and given to
// the new images at the end.
void CViewCells::SetLayout(int rows, int columns) {
    if (rows == rows_ && columns == columns_) return;  // the current layout: nothing changes
    rows_ = rows, columns_ = columns;
    SavePreviousTool();
    const int n = CellCount();
    QListWidget* thumbnails = Thumbnails();
    const int items = thumbnails ? thumbnails->count() : 0;
    cellsFilled_ = 0;
    for (int k = 0; k < kCells; ++k) {
        imagebox::CImageBox* box = Cell(k);
        box->SetTextSize(n);
        if (k < n && k < items && ItemImage(thumbnails->item(k))) {
            box->ClearImage(false, true);
            box->SetImage(ItemImage(thumbnails->item(k)));
            if (k == 0) thumbnails->setCurrentRow(0);
            else box->Deselect();
            ++cellsFilled_;
        } else if (k >= n) {
            box->ClearImage(false, true);
        }
    }
    LayOut(context_.view.size());
    SetTool(previousTool_);
}

// Gives 0 when no visible cell is selected, so the result alone does not prove a selection. If
// several are selected, the last one counts.
int CViewCells::GetSelectedCell() const {
    int selected = 0;
    for (int k = 0; k < CellCount(); ++k)
        if (Cell(k)->IsSelected()) selected = k;
    return selected;
}

bool CViewCells::HasImage() const {
    for (int k = 0; k < CellCount(); ++k)
        if (Cell(k)->GetImage()) return true;
    return false;
}

// The tool is remembered even if no cell has an image. Empty cells are passed over, so whoever
// fills a cell later has to apply tool_ itself, as RefillFromThumbnails does. A shutter's shape is
// set before the tool is activated with it.
void CViewCells::SetTool(int code) {
    tool_ = code;
    for (int k = 0; k < CellCount(); ++k) {
        imagebox::CImageBox* box = Cell(k);
        if (!box->GetImage()) continue;
        if (code == imagebox::kToolShutter) box->SetToolOption(shutterOption_);
        box->SetActiveTool(code);
    }
}

void CViewCells::SavePreviousTool() {
    // Placing tools (shutters, markers, measurements) are not taken up again
    // after a layout change; text, annotation mode and the line are.
    const bool placing = tool_ >= imagebox::kToolShutter && tool_ <= imagebox::kToolRegionHistogram &&
                         tool_ != imagebox::kToolFreeText && tool_ != imagebox::kToolAnnotationMode &&
                         tool_ != imagebox::kToolLineMeasurement;
    // A tool that is not taken up again becomes kToolNone, which SetLayout then applies to all
    // filled cells.
    previousTool_ = placing ? imagebox::kToolNone : tool_;
}

void CViewCells::SetShutter(int option) {
    shutterOption_ = option;
    SetTool(imagebox::kToolShutter);
}

// The remembered option is reset as well as the one in each visible box. Empty boxes get the
// option too, but only a box with an image has shutters to clear.
void CViewCells::ShutterOff() {
    shutterOption_ = imagebox::kShutterNone;
    SetTool(imagebox::kToolNone);
    for (int k = 0; k < CellCount(); ++k) {
        imagebox::CImageBox* box = Cell(k);
        box->SetToolOption(imagebox::kShutterNone);
        if (box->GetImage()) box->ClearShutters(true, true);
    }
}

// Acts on the selected box for the annotation mode, but a viewing tool is switched off in all
// visible cells, because SetTool works on all of them.
void CViewCells::ToggleEditAnnotation() {
    imagebox::CImageBox& box = SelectedBox();
    if (box.IsAnnotationMode()) {
        box.SetAnnotationMode(false);
        return;
    }
    // Tools that read or move the image give way to annotation editing.
    static constexpr int kViewingTools[] = {imagebox::kToolWindowLevel, imagebox::kToolMagnifier,
                                            imagebox::kToolZoom,        imagebox::kToolPan,
                                            imagebox::kToolPixelValue,  imagebox::kToolHistogram,
                                            imagebox::kToolLineProfile, imagebox::kToolRegionHistogram};
    if (std::find(std::begin(kViewingTools), std::end(kViewingTools), tool_) != std::end(kViewingTools))
        SetTool(imagebox::kToolNone);
    box.SetAnnotationMode(true);
}

// ---- images ------------------------------------------------------------------

void CViewCells::Add(CAImage* image) {
    // Compared with kCells and not with CellCount(), so images also go into boxes the present
    // layout hides. Once all boxes are filled, a further image appears as a thumbnail only.
    if (cellsFilled_ < kCells) {
        imagebox::CImageBox* box = Cell(cellsFilled_);
        box->ClearImage(false, true);
        box->SetImage(image);
        ++cellsFilled_;
    }
    context_.frame->AddThumbnail(image);
}

void CViewCells::BringIntoView(CAImage* image) {
    // An image that is already in a visible cell stays where it is, and the selection does not
    // change.
    for (int k = 0; k < CellCount(); ++k)
        if (Cell(k)->GetImage() == image) return;
    QListWidget* thumbnails = Thumbnails();
    for (int i = thumbnails->count() - 1; i >= 0; --i)
        if (ItemImage(thumbnails->item(i)) == image) {
            // The cells are loaded before the row changes, so that the handler in
            // ConnectThumbnails finds the image in a cell and keeps that cell selected.
            OnThumbnailDoubleClicked(i);
            thumbnails->setCurrentRow(i);
            break;
        }
}

// Can run before Create or without a frame, hence the null checks. The boxes let go of the images
// before the thumbnails are cleared; the first argument of ClearImage is true only for cells of
// the current layout.
void CViewCells::Unload() {
    if (cells_[0] && cells_[0]->GetImage()) appcore::Log(">>> Study unloaded", true);
    // The images keep what the operator did to them (zoom, window, annotations).
    for (int k = 0; k < kCells; ++k)
        if (imagebox::CImageBox* box = Cell(k)) {
            box->ClearImage(k < CellCount(), true);
            box->SetActiveTool(imagebox::kToolNone);
        }
    if (context_.frame) context_.frame->ClearThumbnails();
    cellsFilled_ = 0;
    tool_ = previousTool_ = 0;
}

// Takes the image out of hidden boxes as well, because a pointer left in one would outlive the
// image. The cells behind it do not move up here; RefillFromThumbnails does that.
void CViewCells::Forget(CAImage* image) {
    for (imagebox::CImageBox* box : cells_)
        if (box->GetImage() == image) box->ClearImage(false, true);
    context_.frame->RemoveThumbnail(image);
}

// Closes gaps after an image has been removed. With A, B, C in a 2x2 layout and B forgotten, the
// list holds A and C: cell 0 gets A, cell 1 gets C, cells 2 and 3 end up empty, and cellsFilled_
// is 2. An empty list leaves the cells untouched.
void CViewCells::RefillFromThumbnails() {
    QListWidget* thumbnails = Thumbnails();
    const int items = thumbnails ? thumbnails->count() : 0;
    if (items == 0) return;
    cellsFilled_ = 0;
    for (int k = 0; k < CellCount(); ++k) {
        imagebox::CImageBox* box = Cell(k);
        box->ClearImage(false, true);
        CAImage* image = k < items ? ItemImage(thumbnails->item(k)) : nullptr;
        if (!image) continue;
        box->SetImage(image);
        box->SetActiveTool(tool_);
        box->repaint();
        ++cellsFilled_;
    }
}

// Returned in thumbnail order; items without an image are left out, so an index here need not be
// the item's row.
std::vector<CAImage*> CViewCells::ThumbnailImages() const {
    std::vector<CAImage*> images;
    if (QListWidget* thumbnails = Thumbnails())
        for (int i = 0; i < thumbnails->count(); ++i)
            if (CAImage* image = ItemImage(thumbnails->item(i))) images.push_back(image);
    return images;
}

// Reads the tags from the image's file, not from the image in memory. Without a selected image in
// a visible cell nothing happens, and a file that cannot be loaded leaves only a line in the log.
void CViewCells::OnDicomTags() {
    const CAImage* image = nullptr;
    for (int k = 0; k < CellCount() && image == nullptr; ++k)
        if (const imagebox::CImageBox* box = Cell(k); box && box->GetImage() && box->IsSelected())
            image = box->GetImage();
    if (image == nullptr) return;
    dicomkit::LDicomDS file;
    if (const int result = file.LoadDS(image->GetFilePath()); result != dicomkit::kSuccess) {
        appcore::Log("Dicom Tags: LoadDS return " + std::to_string(result) + " on file " + image->GetFilePath().string());
        return;
    }
    dicomdialogs::CDicomInfo dialog(&context_.view);
    for (const std::string& line : dicomdialogs::DicomTagLines(file)) dialog.AddLine(line);
    // Registered so that CloseAll on the open dialogs, as used before an automatic deletion, can
    // also reach this one while exec() waits.
    widgets::OpenDialogs().Add(&dialog);
    dialog.exec();
}

void CViewCells::StoreDisplayState(const CAImage* image) {
    for (imagebox::CImageBox* box : cells_)
        if (box->GetImage() == image) box->StoreDisplayState();
}

// Meant for the view's destructor, so it may find boxes that were never made. It leaves the
// thumbnails and cellsFilled_ as they are.
void CViewCells::Release() {
    // The frame may be partly gone already: only the cells themselves.
    for (imagebox::CImageBox* box : cells_)
        if (box) box->ClearImage(false, false);
}

// ---- thumbnail list ------------------------------------------------------------

void CViewCells::OnThumbnailDoubleClicked(int index) {
    QListWidget* thumbnails = Thumbnails();
    CAImage* clicked = ItemImage(thumbnails->item(index));
    if (!clicked) return;
    for (int k = 0; k < CellCount(); ++k)
        if (Cell(k)->GetImage() == clicked) {
            Cell(k)->Select();
            return;
        }
    const int n = CellCount();
    const int first = ThumbnailWindowStart(index, n);
    // Each item of the window that has an image goes to the next cell.
    for (int i = first, k = 0; i < first + n && i < thumbnails->count(); ++i) {
        CAImage* image = ItemImage(thumbnails->item(i));
        if (!image) continue;
        imagebox::CImageBox* box = Cell(k++);
        box->ClearImage(true, true);
        box->SetImage(image);
        if (i == index) box->Select();
        else box->Deselect();
    }
}

void CViewCells::DeselectAllBut(int index) {
    for (int k = 0; k < CellCount(); ++k)
        if (k != index) Cell(k)->Deselect();
}

// Changing the row fires the handler in ConnectThumbnails, which then selects the matching cell.
void CViewCells::SelectThumbnail(const CAImage* image) {
    QListWidget* thumbnails = Thumbnails();
    for (int i = 0; i < thumbnails->count(); ++i)
        if (ItemImage(thumbnails->item(i)) == image) thumbnails->setCurrentRow(i);
}

// ---- context menu ----------------------------------------------------------------

void CViewCells::BuildContextMenu(QMenu& menu, const imagebox::CImageBox& box) {
    CMainFrame& f = *context_.frame;
    f.UpdateCommandUI();  // the command table's rules first; the menu's own below
    const bool loggedIn = context_.app.IsLoggedIn(), single = rows_ == 1 && columns_ == 1;
    auto add = [&f](QMenu& into, std::initializer_list<int> ids) {
        for (int id : ids)
            if (QAction* action = f.Action(id)) into.addAction(action);
    };
    add(menu, {cmd::kFlipHorizontal, cmd::kFlipVertical, cmd::kRotateClockwise, cmd::kRotateCounterClockwise,
               cmd::kReset, cmd::kInvert, cmd::kFullResolution, cmd::kFit, cmd::kWindowLevel, cmd::kPan, cmd::kZoom,
               cmd::kMagnifier});
    QMenu* analysis = menu.addMenu(QStringLiteral("Analysis"));
    add(*analysis, {cmd::kPixelValue, cmd::kHistogram, cmd::kLineProfile, cmd::kRoiHistogram});
    analysis->setEnabled(loggedIn);
    QMenu* annotation = menu.addMenu(QStringLiteral("Annotation"));
    add(*annotation, {cmd::kEditAnnotation, cmd::kLeftMarker, cmd::kRightMarker, cmd::kFreeText,
                      cmd::kLineMeasurement, cmd::kAngle, cmd::kCobb, cmd::kNorberg, cmd::kVhs, cmd::kTplo, cmd::kTta});
    annotation->setEnabled(loggedIn && single);
    for (int id : {cmd::kLeftMarker, cmd::kRightMarker, cmd::kFreeText})
        f.Action(id)->setEnabled(loggedIn && single);
    QMenu* layout = menu.addMenu(QStringLiteral("Layout"));
    add(*layout, {cmd::kLayout1x1, cmd::kLayout1x2, cmd::kLayout2x1, cmd::kLayout2x2, cmd::kLayout2x3, cmd::kLayout3x2});
    layout->setEnabled(loggedIn);
    QMenu* shutter = menu.addMenu(QStringLiteral("Shutter"));
    add(*shutter, {cmd::kShutterRectangle, cmd::kShutterCircle, cmd::kShutterPolygon, cmd::kShutterOff});
    shutter->setEnabled(loggedIn && single);
    f.Action(cmd::kShutterOff)->setEnabled(true);
    menu.addSeparator();
    add(menu, {cmd::kReprocess, cmd::kViewOriginal});
    // Only for the image of the selected box; the originals of a full-size
    // plate come from the image-receiving server, when it is there.
    f.Action(cmd::kReprocess)->setEnabled(HasImage() && box.IsSelected());
    // The check for the server is a function set by the view, asked each time the menu opens,
    // because the server may come or go. If it was never set, the entry stays disabled.
    f.Action(cmd::kViewOriginal)
        ->setEnabled(HasImage() && box.IsSelected() && box.GetImage() && box.GetImage()->IsFullSizePlate() &&
                     imageServerThere_ && imageServerThere_());
}

// The menu lives only for this call, and exec() returns once it has closed. Its submenus go with
// it, while the actions stay with the frame, since adding an action to a menu does not hand over
// ownership.
void CViewCells::ShowContextMenu(imagebox::CImageBox& box, const QPoint& global) {
    QMenu menu(&context_.view);
    BuildContextMenu(menu, box);
    menu.exec(global);
}

}  // namespace app
