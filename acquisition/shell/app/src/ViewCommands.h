#pragma once
// The main view's commands in the frame's command table, one builder per
// group of the menus. A new command of the view goes into the builder of
// its group: the handler calls the part that does the work, the rules say
// when it is enabled and checked.

class QWidget;

namespace appcore {
class CTessaroApp;
}

namespace app {

class CAdminHost;
class CPrintHost;
class CMainFrame;
class CScanWorkflow;
class CStudyFlow;
class CStudyListHost;
class CViewCells;
class CViewStudies;

// The parts a command reaches; all live as long as the view.
struct ViewParts {
    appcore::CTessaroApp& app;
    CMainFrame& frame;
    QWidget& view;
    CViewCells& cells;
    CViewStudies& studies;
    CScanWorkflow& scan;
    CStudyListHost& studyLists;
    CAdminHost& admin;
    CPrintHost& print;
    CStudyFlow& flow;
};

void RegisterViewCommands(const ViewParts& parts);

// The groups RegisterViewCommands registers.
void RegisterStudyCommands(const ViewParts& parts);
void RegisterReaderCommands(const ViewParts& parts);
void RegisterAdministrationCommands(const ViewParts& parts);
void RegisterLayoutCommands(const ViewParts& parts);
void RegisterImageCommands(const ViewParts& parts);
void RegisterAnnotationCommands(const ViewParts& parts);
void RegisterShutterCommands(const ViewParts& parts);
void RegisterDisabledReasons(const ViewParts& parts);

}  // namespace app
