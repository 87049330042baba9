#pragma once
// What the parts of the main view share: the program, the view widget (the
// parent of the cells and of every dialog the parts open), the main frame
// from the initial update on, the view's own connection to the acquisition
// database, the source of new UIDs and the folder browser.

#include "acq/dataaccess/CDataAccess.h"
#include "dicomutil/CUidSource.h"
#include "dicomutil/IClock.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace appcore {
class CTessaroApp;
}

namespace app {

class CMainFrame;

struct ViewContext {
    // The folder browser (tests answer it): the chosen folder, or nothing.
    using FolderChooser =
        std::function<std::optional<std::filesystem::path>(bool forExport, const std::filesystem::path& start)>;

    // The save-file dialog of Save As JPEG (tests answer it): the chosen
    // path, or nothing.
    using SaveFileChooser = std::function<std::optional<std::filesystem::path>()>;

    // The CD/DVD writers of the station (tests name a file-backed drive):
    // libburn addresses, the first is used.
    using DiscWriterFinder = std::function<std::vector<std::string>()>;

    ViewContext(appcore::CTessaroApp& application, QWidget& widget) : app(application), view(widget) {}
    ViewContext(const ViewContext&) = delete;
    ViewContext& operator=(const ViewContext&) = delete;

    appcore::CTessaroApp& app;
    QWidget& view;
    CMainFrame* frame = nullptr;  // from the initial update on
    dataaccess::CDataAccess dataAccess;
    dicomutil::CSystemClock clock;
    std::unique_ptr<dicomutil::CUidSource> uids;  // made at the initial update from the UID root
    FolderChooser chooseFolder;                    // empty: the desktop's folder dialog
    SaveFileChooser chooseSaveFile;                // empty: the desktop's save-file dialog
    DiscWriterFinder findDiscWriters;              // empty: the machine's optical writers
};

}  // namespace app
