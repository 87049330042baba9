#pragma once
// What the main view's cells ask of it (imagebox::IImageBoxOwner): the
// thumbnail list and the other cells (CViewCells), the reprocess dialog and
// the controller's reprocessing (CScanWorkflow), the rows of a reprocessed
// image or a changed series (CViewStudies, the view's database access), and
// the main frame's status text and edit-annotation button.

#include "acq/imagebox/CImageBox.h"

namespace app {

class CScanWorkflow;
class CViewCells;
class CViewStudies;
struct ViewContext;

class CImageBoxHost final : public imagebox::IImageBoxOwner {
public:
    CImageBoxHost(ViewContext& context, CViewCells& cells, CViewStudies& studies, CScanWorkflow& scan);

    void ImageClosing(imageobject::CAImage& image) override;
    void DeselectAllBut(int index) override;
    void SelectThumbnail(const imageobject::CAImage* image) override;
    void SetEditAnnotationIcon(bool on) override;
    void ShowViewContextMenu(imagebox::CImageBox& box, const QPoint& global) override;
    std::optional<imagebox::ReprocessChoice> AskReprocess(const std::string& examType, bool shutter) override;
    bool ReprocessWithController(const std::string& examType, const std::string& sopInstanceUid, int width,
                                 int height, const imagebox::Rect& area, std::vector<std::uint8_t>& pixels) override;
    void ImageReprocessed(imageobject::CAImage& image, const std::string& previousUid) override;
    void SeriesChanged(records::CSeries& series) override;
    void ShowStatusText(const std::string& text) override;
    void ContextMenuShown(bool shown) override;

private:
    ViewContext& context_;
    CViewCells& cells_;
    CViewStudies& studies_;
    CScanWorkflow& scan_;
};

}  // namespace app
