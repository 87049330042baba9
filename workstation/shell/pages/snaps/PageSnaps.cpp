/*
 * Builds log viewer windows over sample data and offers them by name, for a caller to draw at a
 * given size. A table entry's build function creates a new LogScene, puts its log into the wanted
 * mode and shows the dialog without blocking. The returned SnapScene carries both the widget and
 * the shared pointer that keeps everything behind it alive.
 */
#include "PageSnaps.h"

#include "ws/pages/LogFileDialog.h"

#include <QTemporaryDir>

#include <fstream>

namespace ws::pagesnap {
namespace {

// A server log as a day of a clinic's traffic writes it, and two entries of
// the local access log.
struct LogScene {
    QTemporaryDir folder;
    LogFile log;
    XMLLog local, web;
    // Declared last so that it is destroyed first: the dialog holds references to the three logs
    // above.
    std::unique_ptr<LogFileDialog> dialog;

    LogScene() {
        const std::string path = folder.filePath(QStringLiteral("Kestrum-server.log")).toStdString();
        // Binary mode keeps each "\n" a single byte on Windows too.
        std::ofstream out(path, std::ios::binary);
        const char* lines[] = {
            "\n2024-05-06 08:01:12 Association from CR-ROOM1 (CR_TESSARO) accepted",
            "\n>C-Store Request 1.2.826.0.1.3680043.9.7.1 (CR) from CR_TESSARO",
            "\n>C-Store Response: success",
            "\n2024-05-06 08:01:14 Association released",
            "\nWARNING: Study 1.2.826.0.1.3680043.9.7 patient ID P1 names another patient",
            "\n2024-05-06 08:17:40 Association from MR-3T (MR_SITE) accepted",
            "\n>C-Find Request, study level, PatientID=P2",
            "\nERROR: C-Move to PACS_MAIN failed: association rejected (called AE title not recognized)",
        };
        for (const char* line : lines) out << line;
        // Flushes the lines to disk before the viewer reads the file by its path.
        out.close();
        log.SetPath(path);
        local.SetLogName(kLocalAccessLogName);
        local.SetPeriod("202405");
        local.Parse("<0>\r\n<Time=\"2024-05-06 08:02\"><User=\"ann\"><Action=\"login\"><Host=\"\">\r\n</0>\r\n"
                    "<1>\r\n<Time=\"2024-05-06 08:05\"><User=\"ann\"><Action=\"open study\"><Patient=\"Doe^Rex\">\r\n</1>\r\n");
        web.SetLogName(kWebAccessLogName);
        dialog = std::make_unique<LogFileDialog>(log, local, web);
    }
};

// The log's fields are set before OnInitDialog, which reads them for the title, the enabled
// controls and the text.
SnapScene Scene(std::uint8_t mode) {
    auto scene = std::make_shared<LogScene>();
    scene->log.caption = mode == kLogModeFile ? "Server Log" : kLocalAccessLogCaption;
    scene->log.LogMode = mode;
    scene->log.accessLogRow = 0;
    scene->dialog->OnInitDialog();
    scene->dialog->show();
    SnapScene snap;
    snap.widget = scene->dialog.get();
    // The widget pointer owns nothing; this entry keeps the dialog, its logs and the temporary
    // folder alive as long as the SnapScene.
    snap.keep.push_back(scene);
    return snap;
}

}  // namespace

// The table is built once and never changed, so pointers from FindSnap stay valid.
const std::vector<PageSnap>& PageSnaps() {
    static const std::vector<PageSnap> snaps = {
        {"logview-file", QSize(720, 420), [] { return Scene(kLogModeFile); }},
        {"logview-access", QSize(720, 420), [] { return Scene(kLogModeLocalAccess); }},
    };
    return snaps;
}

// Names are compared exactly; an unknown one gives null.
const PageSnap* FindSnap(std::string_view name) {
    for (const PageSnap& snap : PageSnaps())
        if (name == snap.name) return &snap;
    return nullptr;
}

}  // namespace ws::pagesnap
