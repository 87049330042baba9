/*
 * Fills the main frame's command table with the view's commands. Each builder hands SetCommand a
 * handler, and where needed an enable rule and a checked rule, as small functions over the parts
 * in ViewParts. A separate step registers functions that explain in words why a command is off.
 * The rules and reasons read the state of login, scan, study and cells when they are called, so
 * nothing has to be registered again when that state changes. An enable rule and its reason are
 * written in different places and have to be changed together.
 */
#include "ViewCommands.h"

#include "acq/app/CAdminHost.h"
#include "acq/app/CMainFrame.h"
#include "acq/app/CPrintHost.h"
#include "acq/app/CScanWorkflow.h"
#include "acq/app/CStudyFlow.h"
#include "acq/app/CStudyListHost.h"
#include "acq/app/CViewCells.h"
#include "acq/app/CViewStudies.h"
#include "acq/app/Commands.h"

#include "acq/appcore/CTessaroApp.h"
#include "acq/imagebox/ToolCodes.h"
#include "acq/imageobject/CAImage.h"
#include "acq/strings/StringIds.h"
#include "acq/widgets/MessageBox.h"

#include <QAction>
#include <QListWidget>
#include <QWidget>

#include <string>
#include <utility>
#include <vector>

namespace app {

namespace ids = strings::id;
using platform::PromptAnswer;
using platform::PromptButtons;
using platform::PromptIcon;

namespace {

// Asked first; the command's work runs only on Yes.
bool Confirmed(int question) {
    // Any answer other than Yes, including a dialog closed without a choice that reports something
    // else, leaves the work undone.
    return widgets::MessageBox(question, PromptButtons::YesNo, PromptIcon::Exclamation) == PromptAnswer::Yes;
}

// The first condition that holds names why a command is off.
using Causes = std::vector<std::pair<std::function<bool()>, std::string>>;
// Builds a function that tests the causes in list order and returns the text of the first that
// holds. The order is therefore part of the message: with {loggedOut, logIn} ahead of {open,
// closeFirst}, a logged-out user with an open study is told to log in.
std::function<std::string()> FirstCause(Causes causes) {
    // The list is moved into the returned function, which outlives this call and so must own its
    // conditions and texts.
    return [causes = std::move(causes)] {
        for (const auto& [holds, text] : causes)
            if (holds()) return text;
        // Reached when no listed cause holds, for example because the state changed after the
        // command was switched off.
        return std::string("Not available now.");
    };
}

}  // namespace

// The builders' functions refer to the parts themselves and not to this struct, so the struct may
// be temporary while the parts must outlive the registered commands.
void RegisterViewCommands(const ViewParts& parts) {
    RegisterStudyCommands(parts);
    RegisterReaderCommands(parts);
    RegisterAdministrationCommands(parts);
    RegisterLayoutCommands(parts);
    RegisterImageCommands(parts);
    RegisterAnnotationCommands(parts);
    RegisterShutterCommands(parts);
    RegisterDisabledReasons(parts);
}

// What the status bar says of a command while its rule keeps it off.
void RegisterDisabledReasons(const ViewParts& parts) {
    CMainFrame& f = parts.frame;
    appcore::CTessaroApp& app = parts.app;
    // These conditions are shared by many reasons. FirstCause stores copies of them, so they may
    // go out of scope here, while the parts they refer to may not.
    const std::function<bool()> loggedOut = [&app] { return !app.IsLoggedIn(); };
    const std::function<bool()> notAdministrator = [&app] { return !app.AdministratorCommandsAllowed(); };
    const std::function<bool()> scanning = [&scan = parts.scan] { return scan.IsScanning(); };
    const std::function<bool()> open = [&studies = parts.studies] { return studies.AcquisitionOpen(); };
    const std::function<bool()> noImage = [&cells = parts.cells] { return !cells.HasImage(); };
    const std::function<bool()> notSingle = [&cells = parts.cells] { return cells.Rows() != 1 || cells.Columns() != 1; };
    // Used as the last cause where the remaining explanation needs no test of its own; a cause
    // placed after it would not be reached.
    const std::function<bool()> always = [] { return true; };
    const std::string logIn = "Log in to use this command.";
    const std::string admin = "Only an administrator may use this command.";
    const std::string plate = "A plate is being scanned.";
    const std::string closeFirst = "A study is open: close it first (Close Study).";
    const std::string showImage = "No image is shown.";
    for (const int id : {cmd::kStudyList, cmd::kModalityWorklist})
        f.SetDisabledReason(id, FirstCause({{loggedOut, logIn}, {open, closeFirst}}));
    f.SetDisabledReason(cmd::kAcquireStudy, FirstCause({{loggedOut, logIn}, {scanning, plate}}));
    // Close Study is off either during a scan or because there is neither an open acquisition nor
    // a thumbnail. Once scanning is ruled out only the second case remains, so it needs no test.
    f.SetDisabledReason(cmd::kCloseStudy, FirstCause({{scanning, plate}, {always, "No study is open or shown."}}));
    for (const int id : {cmd::kDeleteImage, cmd::kSaveAsJpeg, cmd::kDicomPrint})
        f.SetDisabledReason(id, FirstCause({{loggedOut, logIn}, {scanning, plate}, {noImage, showImage}}));
    // Login is tested before rights, so that someone who has not logged in is asked to do so and
    // is not told that an administrator is needed.
    for (const int id : {cmd::kApplicationConfiguration, cmd::kDicomConfiguration, cmd::kImportDicom,
                         cmd::kImportDicomDir, cmd::kExportHardDrive, cmd::kArchiveStudy, cmd::kReaderMaintenance})
        f.SetDisabledReason(id, FirstCause({{loggedOut, logIn}, {notAdministrator, admin}}));
    // When the user is logged in, the enable rule can only have failed on EraseEnabled, so the
    // second text fits without a further test.
    f.SetDisabledReason(cmd::kErasePlate,
                        FirstCause({{loggedOut, logIn}, {always, "The reader has no plate to erase now."}}));
    const std::function<bool()> noWriter = [&lists = parts.studyLists] { return !lists.CdWriterAvailable(); };
    // The missing writer comes first because neither logging in nor administrator rights would
    // make the command available without one.
    f.SetDisabledReason(cmd::kExportCd,
                        FirstCause({{noWriter, "Export to CD/DVD needs a CD/DVD writer; this station has none."},
                                    {loggedOut, logIn},
                                    {notAdministrator, admin}}));
    {
        CScanWorkflow& scan = parts.scan;
        // Tested by pointer, as the enable rule does: a null image server keeps the command off.
        auto noServer = [&scan] { return scan.ImageServer() == nullptr; };
        // A selected box may hold no image, so the pointer is tested before the plate question is
        // asked of it.
        auto notPlate = [&cells = parts.cells] {
            const imagebox::CImageBox& box = cells.SelectedBox();
            return !box.GetImage() || !box.GetImage()->IsFullSizePlate();
        };
        // The server's own reason (not running, another user's, stopped)
        // is the text the operator sees.
        f.SetDisabledReason(cmd::kViewOriginal, [loggedOut, logIn, noServer, notPlate, &scan] {
            if (loggedOut()) return std::string(logIn);
            if (noServer()) return "View Original Images needs the image-receiving server: " + scan.ImageServerReason();
            if (notPlate()) return std::string("View Original Images needs a selected full-size plate image.");
            return std::string("Not available now.");
        });
    }
    // In a 1 x 2 layout a logged-in user gets the layout text whether or not an image is shown,
    // since the layout is tested before the image.
    for (const int id : {cmd::kLineProfile, cmd::kRoiHistogram, cmd::kLineMeasurement, cmd::kAngle, cmd::kCobb,
                         cmd::kNorberg, cmd::kVhs, cmd::kTplo, cmd::kTta, cmd::kEditAnnotation, cmd::kShutter,
                         cmd::kMarker, cmd::kAnnotation})
        f.SetDisabledReason(id, FirstCause({{loggedOut, logIn},
                                            {notSingle, "This tool needs the 1 x 1 layout."},
                                            {noImage, showImage}}));
    for (const int id : {cmd::kShutterRectangle, cmd::kShutterCircle, cmd::kShutterPolygon, cmd::kShutterOff})
        f.SetDisabledReason(id, FirstCause({{noImage, showImage}}));
    // The enable rule of these commands is login alone, so a single cause covers them.
    for (const int id : {cmd::kWindowLevel, cmd::kZoom, cmd::kPan, cmd::kMagnifier, cmd::kPixelValue, cmd::kHistogram,
                         cmd::kFit, cmd::kFullResolution, cmd::kFlipHorizontal, cmd::kFlipVertical,
                         cmd::kRotateClockwise, cmd::kRotateCounterClockwise, cmd::kInvert, cmd::kLayout, cmd::kAnalyses,
                         cmd::kReset, cmd::kReprocess, cmd::kDicomTags, cmd::kTransferStatus})
        f.SetDisabledReason(id, FirstCause({{loggedOut, logIn}}));
}

// Registers the commands that open, close, import, export, print and archive studies. The handlers
// only pass the call on; the conditions for offering a command are kept here.
void RegisterStudyCommands(const ViewParts& parts) {
    CMainFrame& f = parts.frame;
    appcore::CTessaroApp& app = parts.app;
    CScanWorkflow& scan = parts.scan;
    CStudyListHost& lists = parts.studyLists;
    // One rule serves the import, hard drive export and archive commands; SetCommand is given it
    // anew for each.
    auto administrator = [&app] { return app.AdministratorCommandsAllowed(); };
    CPrintHost& print = parts.print;
    // While the print composer is shown the worklist commands refuse (5196).
    f.SetCommand(cmd::kAcquireStudy, [&scan, &print] {
        if (!print.RefusedWhileOpen()) scan.OnAcquireStudy();
    },
                 [&app, &scan] { return app.IsLoggedIn() && !scan.IsScanning(); });
    CStudyFlow& flow = parts.flow;
    // Thumbnails count as well as an open acquisition, so a study that is only being shown can be
    // closed too. A running scan blocks closing in both cases.
    f.SetCommand(cmd::kCloseStudy, [&flow] { flow.OnCloseStudy(); }, [&f, &scan, &studies = parts.studies] {
        return (studies.AcquisitionOpen() || f.GetThumbnailList()->count() > 0) && !scan.IsScanning();
    });
    // Like the Study List, the worklist is for the next exam: not while one is open.
    f.SetCommand(cmd::kModalityWorklist, [&flow] { flow.OnModalityWorklist(); },
                 [&app, &studies = parts.studies] { return app.IsLoggedIn() && !studies.AcquisitionOpen(); });
    // The print composer is asked when the command runs and not in the enable rule, so the command
    // stays enabled while the composer is open and the handler does nothing if it refuses.
    f.SetCommand(cmd::kStudyList, [&lists, &print] {
        if (!print.RefusedWhileOpen()) lists.OnStudyList();
    },
                 [&app, &studies = parts.studies] { return app.IsLoggedIn() && !studies.AcquisitionOpen(); });
    f.SetCommand(cmd::kImportDicom, [&lists] { lists.OnImportDicomImage(); }, administrator);
    f.SetCommand(cmd::kImportDicomDir, [&lists] { lists.OnImportDicomdir(); }, administrator);
    f.SetCommand(cmd::kExportHardDrive, [&lists] { lists.OnExportToHardDrive(); }, administrator);
    f.SetCommand(cmd::kArchiveStudy, [&lists] { lists.OnArchiveStudy(); }, administrator);
    f.SetCommand(cmd::kDicomPrint, [&print] { print.OnDicomPrint(); },
                 [&cells = parts.cells] { return cells.HasImage(); });
    f.SetCommand(cmd::kTransferStatus, [&lists] { lists.OnStudyTransferStatus(); },
                 [&app] { return app.IsLoggedIn(); });
    // Without a writer the command is off even for an administrator.
    f.SetCommand(cmd::kExportCd, [&lists] { lists.OnExportToCd(); },
                 [&app, &lists] { return lists.CdWriterAvailable() && app.AdministratorCommandsAllowed(); });
    // The rule tests login, server, image and plate size in the same order as the disabled reason.
    // GetImage must be tested before IsFullSizePlate, as the selected box may be empty.
    f.SetCommand(cmd::kViewOriginal, [&scan] { scan.ViewOriginalImages(); },
                 [&app, &scan, &cells = parts.cells] {
                     const imagebox::CImageBox& box = cells.SelectedBox();
                     return app.IsLoggedIn() && scan.ImageServer() && box.GetImage() &&
                            box.GetImage()->IsFullSizePlate();
                 });
}

void RegisterReaderCommands(const ViewParts& parts) {
    CMainFrame& f = parts.frame;
    appcore::CTessaroApp& app = parts.app;
    CScanWorkflow& scan = parts.scan;
    // EraseEnabled is asked afresh for each evaluation of the rule, because the answer depends on
    // the scan workflow and not on login alone.
    f.SetCommand(cmd::kErasePlate, [&scan] { scan.Controller().Erase(); },
                 [&app, &scan] { return app.IsLoggedIn() && scan.EraseEnabled(); });
    // The connection has to succeed before the controller is asked for maintenance; if
    // ConnectForCommand returns false, the handler ends there.
    f.SetCommand(cmd::kReaderMaintenance, [&scan] {
        if (scan.ConnectForCommand()) scan.Controller().DoMaintenance();
    }, [&app] { return app.AdministratorCommandsAllowed(); });
}

void RegisterAdministrationCommands(const ViewParts& parts) {
    appcore::CTessaroApp& app = parts.app;
    CAdminHost& admin = parts.admin;
    parts.frame.SetCommand(cmd::kApplicationConfiguration, [&admin] { admin.OnApplicationConfiguration(); },
                           [&app] { return app.AdministratorCommandsAllowed(); });
    // The association client is fetched from the study list part when the command runs, not while
    // the commands are being registered.
    parts.frame.SetCommand(cmd::kDicomConfiguration,
                           [&admin, &lists = parts.studyLists] { admin.OnDicomConfiguration(lists.DicomNet()); },
                           [&app] { return app.AdministratorCommandsAllowed(); });
}

void RegisterLayoutCommands(const ViewParts& parts) {
    CMainFrame& f = parts.frame;
    CViewCells& cells = parts.cells;
    // The inner pair is rows, then columns, so kLayout2x3 means two rows of three cells.
    const std::pair<int, std::pair<int, int>> layouts[] = {{cmd::kLayout1x1, {1, 1}}, {cmd::kLayout1x2, {1, 2}},
                                                            {cmd::kLayout2x1, {2, 1}}, {cmd::kLayout2x2, {2, 2}},
                                                            {cmd::kLayout2x3, {2, 3}}, {cmd::kLayout3x2, {3, 2}}};
    for (const auto& [id, shape] : layouts) {
        const auto [r, c] = shape;
        // The cells change first and the print part is then told the new number of cells. That
        // number is 6 for both 2 x 3 and 3 x 2, so the checked rule compares rows and columns
        // separately to mark just one of them. Rows and columns are copied because the array ends
        // with this function.
        f.SetCommand(id, [&cells, &print = parts.print, r, c] {
            cells.SetLayout(r, c);
            print.LayoutChanged(r * c);
        }, {},
                     [&cells, r, c] { return cells.Rows() == r && cells.Columns() == c; });
    }
    // The layout button selects a tool of its own; the fixed shapes above are set directly.
    f.SetCommand(cmd::kLayout, [&cells] { cells.SetTool(imagebox::kToolLayout); },
                 [&app = parts.app] { return app.IsLoggedIn(); });
}

void RegisterImageCommands(const ViewParts& parts) {
    CMainFrame& f = parts.frame;
    appcore::CTessaroApp& app = parts.app;
    CViewCells& cells = parts.cells;
    auto loggedIn = [&app] { return app.IsLoggedIn(); };
    // Requires login and exactly one cell; a 1 x 2 or 2 x 1 layout fails on one of the two
    // dimensions.
    auto single = [&app, &cells] { return app.IsLoggedIn() && cells.Rows() == 1 && cells.Columns() == 1; };
    // Returns a std::function and not a bare lambda, so that it can share a conditional expression
    // with an empty function below.
    auto isTool = [&cells](int code) { return std::function<bool()>([&cells, code] { return cells.Tool() == code; }); };
    const std::pair<int, int> tools[] = {
        {cmd::kWindowLevel, imagebox::kToolWindowLevel}, {cmd::kZoom, imagebox::kToolZoom},
        {cmd::kPan, imagebox::kToolPan},                 {cmd::kMagnifier, imagebox::kToolMagnifier},
        {cmd::kPixelValue, imagebox::kToolPixelValue},   {cmd::kHistogram, imagebox::kToolHistogram},
        {cmd::kFit, imagebox::kToolFit},                 {cmd::kFullResolution, imagebox::kToolFullResolution},
        {cmd::kFlipHorizontal, imagebox::kToolFlipHorizontal}, {cmd::kFlipVertical, imagebox::kToolFlipVertical},
        {cmd::kRotateClockwise, imagebox::kToolRotateClockwise},
        {cmd::kRotateCounterClockwise, imagebox::kToolRotateCounterClockwise}, {cmd::kInvert, imagebox::kToolInvert}};
    for (const auto& [id, code] : tools) {
        // Only these five tools get a checked rule, which compares their code with the current
        // tool. The others in the table get an empty function. A new tool that should show as
        // selected must be added here as well as to the table.
        const bool checkable = code == imagebox::kToolWindowLevel || code == imagebox::kToolZoom ||
                               code == imagebox::kToolPan || code == imagebox::kToolMagnifier ||
                               code == imagebox::kToolPixelValue;
        // The tool code is copied into the handler, since the table it comes from is local to this
        // function.
        f.SetCommand(id, [&cells, c = code] { cells.SetTool(c); }, loggedIn,
                     checkable ? isTool(code) : std::function<bool()>());
    }
    // Tools for one image: the measurements and analyses need the 1 × 1 layout.
    const std::pair<int, int> singleTools[] = {
        {cmd::kLineProfile, imagebox::kToolLineProfile}, {cmd::kRoiHistogram, imagebox::kToolRegionHistogram},
        {cmd::kLineMeasurement, imagebox::kToolLineMeasurement}, {cmd::kAngle, imagebox::kToolAngle},
        {cmd::kCobb, imagebox::kToolCobb},               {cmd::kNorberg, imagebox::kToolNorberg},
        {cmd::kVhs, imagebox::kToolVHS},                 {cmd::kTplo, imagebox::kToolTPLO},
        {cmd::kTta, imagebox::kToolTTA}};
    // Unlike the general tools, every one of these has a checked rule, and the layout must be 1 x
    // 1 for it to be enabled.
    for (const auto& [id, code] : singleTools)
        f.SetCommand(id, [&cells, c = code] { cells.SetTool(c); }, single, isTool(code));
    // The drop-down button of the analyses does nothing itself; its menu does the work.
    f.SetCommand(cmd::kAnalyses, [] {}, loggedIn);
    // Any answer but Yes leaves the cells untouched, as SetTool is not called.
    f.SetCommand(cmd::kReset, [&cells] {
        if (Confirmed(ids::kResetQuestion)) cells.SetTool(imagebox::kToolReset);
    }, loggedIn);
    f.SetCommand(cmd::kReprocess, [&scan = parts.scan] { scan.OnReprocessImage(); }, loggedIn);
    f.SetCommand(cmd::kDicomTags, [&cells] { cells.OnDicomTags(); }, loggedIn);
    f.SetCommand(cmd::kSaveAsJpeg, [&lists = parts.studyLists] { lists.OnSaveAsJpeg(); },
                 [&app, &cells] { return app.IsLoggedIn() && cells.HasImage(); });
    // Deleting is held back during a scan, besides needing login and an image.
    f.SetCommand(cmd::kDeleteImage, [&flow = parts.flow] { flow.DeleteSelectedImages(); },
                 [&app, &cells, &scan = parts.scan] { return app.IsLoggedIn() && cells.HasImage() && !scan.IsScanning(); });
}

void RegisterAnnotationCommands(const ViewParts& parts) {
    CMainFrame& f = parts.frame;
    appcore::CTessaroApp& app = parts.app;
    CViewCells& cells = parts.cells;
    auto single = [&app, &cells] { return app.IsLoggedIn() && cells.Rows() == 1 && cells.Columns() == 1; };
    const std::pair<int, int> annotationTools[] = {{cmd::kLeftMarker, imagebox::kToolLeftMarker},
                                                   {cmd::kRightMarker, imagebox::kToolRightMarker},
                                                   {cmd::kFreeText, imagebox::kToolFreeText},
                                                   {cmd::kMoveMarker, imagebox::kToolMoveMarker},
                                                   {cmd::kAnnotationMode, imagebox::kToolAnnotationMode}};
    // No enable or checked rule is given for these tools, so this builder sets no condition of
    // login or layout on them.
    for (const auto& [id, code] : annotationTools) f.SetCommand(id, [&cells, c = code] { cells.SetTool(c); });
    // The checked state comes from the selected box's own annotation mode and not from the current
    // tool, so it follows the selection from box to box.
    f.SetCommand(cmd::kEditAnnotation, [&cells] { cells.ToggleEditAnnotation(); }, single,
                 [&cells] { return cells.SelectedBox().IsAnnotationMode(); });
    // The drop-down buttons do nothing themselves; their menus do the work.
    for (const int id : {cmd::kShutter, cmd::kMarker, cmd::kAnnotation}) f.SetCommand(id, [] {}, single);
    // The marker tool is set only after a Yes, and no enable rule is passed.
    f.SetCommand(cmd::kDeleteMarker, [&cells] {
        if (Confirmed(ids::kDeleteMarkerQuestion)) cells.SetTool(imagebox::kToolDeleteMarker);
    });
}

void RegisterShutterCommands(const ViewParts& parts) {
    CMainFrame& f = parts.frame;
    CViewCells& cells = parts.cells;
    // The same test as for Close Study without the scan condition: an open acquisition or at least
    // one thumbnail is enough, so shutters stay available while a plate is scanned.
    auto shutterAllowed = [&f, &studies = parts.studies] {
        return studies.AcquisitionOpen() || f.GetThumbnailList()->count() > 0;
    };
    const std::pair<int, int> shutters[] = {{cmd::kShutterRectangle, imagebox::kShutterRectangle},
                                            {cmd::kShutterCircle, imagebox::kShutterCircle},
                                            {cmd::kShutterPolygon, imagebox::kShutterPolygon}};
    // The shape goes to SetShutter as an option and not through SetTool, so these commands leave
    // the tool choice to the cells.
    for (const auto& [id, option] : shutters)
        f.SetCommand(id, [&cells, o = option] { cells.SetShutter(o); }, shutterAllowed);
    // Removing a shutter follows the same rule as setting one.
    f.SetCommand(cmd::kShutterOff, [&cells] { cells.ShutterOff(); }, shutterAllowed);
}

}  // namespace app
