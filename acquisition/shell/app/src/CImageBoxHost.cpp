/*
 * Answers what the image boxes ask of their surroundings by passing each request to the part of
 * the view that handles it: the cells, the studies, the scan workflow, the main frame or the
 * database. It keeps no state beyond references to these parts, which must outlive it.
 */
#include "acq/app/CImageBoxHost.h"

#include "acq/app/CMainFrame.h"
#include "acq/app/CReprocessImageDlg.h"
#include "acq/app/CScanWorkflow.h"
#include "acq/app/CViewCells.h"
#include "acq/app/CViewStudies.h"
#include "acq/app/Commands.h"
#include "acq/app/ViewContext.h"

#include <QAction>

namespace app {

CImageBoxHost::CImageBoxHost(ViewContext& context, CViewCells& cells, CViewStudies& studies, CScanWorkflow& scan)
    : context_(context), cells_(cells), studies_(studies), scan_(scan) {}

// The frame is told which thumbnail to drop by the image's address. context_.frame is used
// unchecked here and below, so it has to be set before the boxes make such calls.
void CImageBoxHost::ImageClosing(imageobject::CAImage& image) { context_.frame->RemoveThumbnail(&image); }

void CImageBoxHost::DeselectAllBut(int index) { cells_.DeselectAllBut(index); }

void CImageBoxHost::SelectThumbnail(const imageobject::CAImage* image) { cells_.SelectThumbnail(image); }

void CImageBoxHost::SetEditAnnotationIcon(bool on) { context_.frame->SetEditAnnotationIcon(on); }

void CImageBoxHost::ShowViewContextMenu(imagebox::CImageBox& box, const QPoint& global) {
    cells_.ShowContextMenu(box, global);
}

// Opens the dialog with the current exam type and shutter choice and blocks until it closes.
// Anything but OK gives no value; after OK the name and the shutter setting come from the dialog,
// while the middle field is always true.
std::optional<imagebox::ReprocessChoice> CImageBoxHost::AskReprocess(const std::string& examType, bool shutter) {
    CReprocessImageDlg dialog(&context_.view);
    dialog.SetExamTypeName(QString::fromStdString(examType));
    dialog.SetShutteredArea(shutter);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return imagebox::ReprocessChoice{dialog.ExamTypeName().toStdString(), true, dialog.ShutteredArea()};
}

bool CImageBoxHost::ReprocessWithController(const std::string& examType, const std::string& sopInstanceUid, int width,
                                            int height, const imagebox::Rect& area, std::vector<std::uint8_t>& pixels) {
    return scan_.ReprocessWithController(examType, sopInstanceUid, width, height, area, pixels);
}

void CImageBoxHost::ImageReprocessed(imageobject::CAImage& image, const std::string& previousUid) {
    studies_.ImageReprocessed(image, previousUid);
}

// Writes the changed series to the database at once, through the view's own connection.
void CImageBoxHost::SeriesChanged(records::CSeries& series) { context_.dataAccess.UpdateSeries(&series); }

void CImageBoxHost::ShowStatusText(const std::string& text) {
    context_.frame->SetMessageText(QString::fromStdString(text));
}

void CImageBoxHost::ContextMenuShown(bool shown) { scan_.SetContextMenuShown(shown); }

}  // namespace app
