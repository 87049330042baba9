/*
 * Holds the fixed table of the application's commands and answers lookups in it. FindCommand finds
 * a row by id, and CommandsBegin and CommandsEnd let a caller walk the rows in the order written
 * here. NextStudyCommand stands apart from the table: it picks from the configuration which
 * command id leads to the next study. The table is constant and has static storage, so the
 * pointers handed out stay valid for the whole program.
 */
#include "acq/app/Commands.h"

#include "acq/appcore/CSystemConfiguration.h"

#include <algorithm>
#include <iterator>

namespace app {

namespace {

// A row gives the id, the label and the shortcut text, which is an empty string where there is no
// shortcut. An ampersand stands before the letter that Qt uses as the menu mnemonic. Keep the ids
// unique: FindCommand would not reach a second row with the same id.
constexpr CommandInfo kCommands[] = {
    {cmd::kLogin, "Log&in", "Ctrl+I"},
    {cmd::kLogout, "Log&out", "Ctrl+O"},
    {cmd::kExit, "E&xit", ""},
    {cmd::kAcquireStudy, "&Acquire Study", "F2"},
    {cmd::kStudyList, "&Study List", "F3"},
    {cmd::kModalityWorklist, "&Modality Worklist", "F4"},
    {cmd::kCloseStudy, "&Close Study", ""},
    {cmd::kTransferStatus, "Study &Transfer Status", ""},
    {cmd::kDeleteImage, "Delete the scanned image", ""},
    {cmd::kErasePlate, "E&rase Image Plate", ""},
    {cmd::kDicomPrint, "&DICOM Print", "F6"},
    {cmd::kImportDicom, "DICOM Image", ""},
    {cmd::kImportDicomDir, "DICOMDIR", ""},
    {cmd::kExportHardDrive, "Export to Hard Drive", ""},
    {cmd::kExportCd, "Export to CD/DVD", ""},
    {cmd::kArchiveStudy, "Arc&hive Study", "F8"},
    {cmd::kSaveAsJpeg, "Save As &Jpeg...", ""},
    {cmd::kDicomTags, "&Dicom Tags", ""},
    {cmd::kViewOriginal, "View Ori&ginal Images", ""},
    {cmd::kReprocess, "Repro&cess Image", ""},
    {cmd::kWindowLevel, "&Window Level", "Ctrl+W"},
    {cmd::kZoom, "&Zoom", ""},
    {cmd::kPan, "&Pan", ""},
    {cmd::kMagnifier, "&Magnifying glass", ""},
    {cmd::kPixelValue, "Pi&xel Value", ""},
    {cmd::kHistogram, "Histo&gram", "F5"},
    {cmd::kFit, "&Fit", ""},
    {cmd::kFullResolution, "F&ull Resolution", ""},
    {cmd::kFlipHorizontal, "Flip &Horizontally", ""},
    {cmd::kFlipVertical, "Flip &Vertically", ""},
    {cmd::kRotateClockwise, "R&otate 90 degree clockwise", ""},
    {cmd::kRotateCounterClockwise, "Ro&tate 90 degree counter clockwise", ""},
    {cmd::kInvert, "&Invert", ""},
    {cmd::kReset, "&Reset", "Ctrl+R"},
    {cmd::kLineProfile, "Li&ne Profile", ""},
    {cmd::kRoiHistogram, "ROI Histogr&am", ""},
    {cmd::kLineMeasurement, "Line Measurement", ""},
    {cmd::kAngle, "Angl&e Measurement", ""},
    {cmd::kCobb, "Cobb Angle", ""},
    {cmd::kNorberg, "Norberg Angle", ""},
    {cmd::kVhs, "Vertebral Heart Score", ""},
    {cmd::kTplo, "TPLO Tool", ""},
    {cmd::kTta, "TTA Tool", ""},
    {cmd::kLeftMarker, "LEFT", ""},
    {cmd::kRightMarker, "RIGHT", ""},
    {cmd::kFreeText, "Text (Type)", ""},
    {cmd::kMoveMarker, "Move", ""},
    {cmd::kDeleteMarker, "Delete", ""},
    {cmd::kAnnotationMode, "Annotation Mode", ""},
    {cmd::kEditAnnotation, "Edit Annotation", ""},
    {cmd::kLayout, "Layout", ""},
    {cmd::kLayout1x1, "1x1", ""},
    {cmd::kLayout1x2, "1x2", ""},
    {cmd::kLayout2x1, "2x1", ""},
    {cmd::kLayout2x2, "2x2", ""},
    {cmd::kLayout2x3, "2x3", ""},
    {cmd::kLayout3x2, "3x2", ""},
    {cmd::kShutter, "Shutter", ""},
    {cmd::kShutterRectangle, "Rectangle", ""},
    {cmd::kShutterCircle, "Circle", ""},
    {cmd::kShutterPolygon, "Polygon", ""},
    {cmd::kShutterOff, "Shutter Off", ""},
    {cmd::kMarker, "Left/Right Marker", ""},
    {cmd::kAnalyses, "Analyses", ""},
    {cmd::kAnnotation, "Annotation", ""},
    {cmd::kApplicationConfiguration, "&Application Configuration", ""},
    {cmd::kDicomConfiguration, "&DICOM Configuration", ""},
    {cmd::kReaderMaintenance, "&Reader Maintenance", ""},
    {cmd::kMaximumView, "Show image with maximum view", "F12"},
    {cmd::kHelpContents, "&Help Topics", "F1"},
    {cmd::kAbout, "&About Tessaro...", ""},
};

}  // namespace

// Searches from the front and returns the first match, or nullptr for an id that has no row, so
// callers must test the result before using it.
const CommandInfo* FindCommand(int id) {
    const auto it = std::find_if(std::begin(kCommands), std::end(kCommands), [id](const CommandInfo& c) { return c.id == id; });
    return it == std::end(kCommands) ? nullptr : &*it;
}

const CommandInfo* CommandsBegin() { return std::begin(kCommands); }
// Points one past the last row, so it ends a loop and must not be dereferenced.
const CommandInfo* CommandsEnd() { return std::end(kCommands); }

int NextStudyCommand(const appcore::CSystemConfiguration& config) {
    constexpr int kWorklistStart = 1, kAccessionStart = 2;
    // Both conditions are needed: with useMWL on, a defaultWorklist of 1 or 2 gives
    // kModalityWorklist and 0 gives kStudyList; with useMWL off, even a 1 gives kStudyList.
    const bool worklist =
        config.useMWL && (config.defaultWorklist == kWorklistStart || config.defaultWorklist == kAccessionStart);
    return worklist ? cmd::kModalityWorklist : cmd::kStudyList;
}

}  // namespace app
