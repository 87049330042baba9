/*
 * Builds the file dialogs in fixed states so that each can be fetched by name and grabbed. A
 * builder fills a temporary folder, points a dialog at it, shows it and hands both to Scene, whose
 * result keeps them alive. The table holds functions, not windows: no dialog exists until a caller
 * runs an entry's build, which needs a running QApplication.
 */
#include "AppSnaps.h"

#include "ws/app/AppSettings.h"
#include "ws/app/CCustomFileDialog.h"
#include "ws/app/CCustomSaveAsDialog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace ws::appsnap {
namespace {

// A folder as a clinic's export disk might hold it: study folders and
// images, a report and a list.
std::shared_ptr<QTemporaryDir> MakeFixtureFolder() {
    // Shared between the builder and the scene; QTemporaryDir deletes the folder from disk when
    // the last holder goes.
    auto dir = std::make_shared<QTemporaryDir>();
    QDir root(dir->path());
    for (const char* folder : {"CT Chest 2024-03-01", "DX Hand left", "MR Knee right"}) root.mkpath(folder);
    for (const char* file : {"IM0001.dcm", "IM0002.dcm", "IM0003.dcm", "scan 1.dcm", "report.txt", "worklist.csv", "chest PA.jpg"}) {
        QFile f(root.filePath(file));
        if (f.open(QIODevice::WriteOnly)) f.write("fixture");
    }
    return dir;
}

template <typename Dialog>
SnapScene Scene(std::unique_ptr<Dialog> dialog, std::shared_ptr<QTemporaryDir> folder) {
    SnapScene scene;
    // Taken before the move below, which leaves dialog null.
    scene.widget = dialog.get();
    scene.keep.push_back(std::shared_ptr<Dialog>(std::move(dialog)));
    scene.keep.push_back(std::move(folder));
    return scene;
}

SnapScene OpenDialog() {
    auto folder = MakeFixtureFolder();
    auto dialog = std::make_unique<CCustomFileDialog>(3);
    // Static because the dialog gets its address and outlives this call.
    static bool preload = false;
    dialog->BindPreloadOnly(&preload);
    dialog->SetFolder(folder->path());
    dialog->show();
    // The entries selected next are names from the fixture folder, so the listing must be in
    // first.
    dialog->WaitForListing();
    dialog->SelectEntries({"CT Chest 2024-03-01", "IM0001.dcm", "MR Knee right"});
    return Scene(std::move(dialog), folder);
}

SnapScene ExportDialog() {
    auto folder = MakeFixtureFolder();
    auto dialog = std::make_unique<CCustomFileDialog>(0);
    dialog->SetFolder(folder->path());
    dialog->show();
    dialog->WaitForListing();
    dialog->SelectEntries({"DX Hand left"});
    return Scene(std::move(dialog), folder);
}

SnapScene SaveAsDialog() {
    auto folder = MakeFixtureFolder();
    auto dialog = std::make_unique<CCustomSaveAsDialog>("Doe^Jane CT Chest", 4.0);
    dialog->SetCounts(3, 12, 4, 0);
    dialog->SetFolder(folder->path());
    dialog->show();
    dialog->ChooseFilter(2);  // JPEG: the quality and the demographics show
    dialog->WaitForListing();
    return Scene(std::move(dialog), folder);
}

}  // namespace

const std::vector<AppSnap>& AppSnaps() {
    static const std::vector<AppSnap> snaps = {
        {"filedialog-open", QSize(640, 480), OpenDialog},
        {"filedialog-export", QSize(640, 440), ExportDialog},
        {"saveas", QSize(640, 560), SaveAsDialog},
    };
    return snaps;
}

const AppSnap* FindSnap(std::string_view name) {
    // Compares characters, case included; the result points into the static table and stays valid.
    for (const AppSnap& snap : AppSnaps())
        if (name == snap.name) return &snap;
    return nullptr;
}

}  // namespace ws::appsnap
