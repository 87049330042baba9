// Hanging protocols on a study: the stored layout of the current image's
// modality applied after images arrive, and the layout on screen stored as
// that modality's protocol.

#include "ws/hanging/HangingProtocols.h"
#include "ws/study/Study.h"

namespace ws {

void Study::SetHangingProtocol(const HangingProtocol* protocol) {
    if (!protocol) {
        SetSeriesLayouts(kOneSeriesLayout);
        AutoFrameGrid();
    } else {
        seriesPerCell = protocol->serFrameLayout;
        seriesGrid.Reset(protocol->frameXY);
        imageGrid.Reset(protocol->frameXY);
        SetSeriesLayouts(protocol->serImageLayout);
    }
    layoutDirty = true;
}

void Study::ApplyHangingProtocol() {
    // Without a current image there is no modality to look up: the layout
    // stays as it is.
    DICOMRecord* record = GetCurrentRecord();
    if (!record) return;
    HangingProtocols* protocols = StudyHost().Protocols();
    SetHangingProtocol(protocols ? protocols->FindByModality(*record) : nullptr);
}

bool Study::SaveHangingProtocol() {
    DICOMRecord* record = GetCurrentRecord();
    HangingProtocols* protocols = StudyHost().Protocols();
    if (!record || !protocols) return false;
    const Frame& grid = seriesPerCell ? seriesGrid : imageGrid;
    const auto frameXY = static_cast<std::uint32_t>(grid.Columns()) * 65536u + static_cast<std::uint32_t>(grid.Rows());
    HangingProtocol protocol;
    protocol.Set(*record, GetCurrentSeriesLayout(), frameXY, seriesPerCell);
    protocols->Store(protocol);
    return StudyHost().SaveSettings();
}

}  // namespace ws
