/*
 * Builds named scenes of the study browser, its group dialog and its search progress window,
 * filled with made-up data. A table pairs each name and size with a function that makes the scene
 * when called. The browser scenes start in MakeBrowser, which prepares a temporary folder, a
 * database and a window; they may then fill a source, and end in Show. The result carries a plain
 * widget pointer, while its keep list owns the objects behind it, so the widget must not be used
 * after that list is gone. When setup fails, the widget is left unset.
 */
#include "BrowserSnaps.h"

#include "ws/browser/CCreateGroupServer.h"
#include "ws/browser/WorkList.h"
#include "ws/entities/ApplicationEntityList.h"
#include "ws/progress/CProgressWnd.h"
#include "ws/sources/SourceLists.h"
#include "ws/studydb/DICOMDatabase.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cstdlib>
#include <string>

namespace ws::browsersnap {
namespace {

namespace fs = std::filesystem;

// Dates are written year, month, day and times hour, minute, second, the digits DateTime::Parse is
// given in MakeBrowser.
struct Patient {
    const char *name, *id, *birth, *date, *time, *modality, *description, *referring;
    // How many image records MakeBrowser adds for the study.
    int images;
};

// A small clinic's day: studies of several patients and modalities.
constexpr Patient kStudies[] = {
    {"SMITH^ANNA", "P1001", "19610214", "20240506", "093005", "CT", "CT Chest", "Vet^Ann", 3},
    {"NOVAK^REX", "P1002", "20140315", "20240506", "101500", "CR", "Thorax 2 views", "Lind^Eva", 2},
    {"BERG^MILO", "P1003", "19880730", "20240505", "144012", "MR", "Knee right", "Vet^Ann", 4},
    {"HOLM^SARA", "P1004", "19990101", "20240503", "081230", "DX", "Hand left", "Ek^Jon", 1},
};

// A browser over its own folder: the database, "wlist.dat", the key file.
struct BrowserScene {
    // Declared first so that it is destroyed last: the browser saves its sources into this folder
    // on destruction, and the database lies there too.
    std::unique_ptr<QTemporaryDir> dir = std::make_unique<QTemporaryDir>();
    DICOMDatabase db;
    SourceLists sources;
    std::unique_ptr<browser::WorkList> browser;

    fs::path Folder() const { return fs::path(dir->path().toStdString()); }
    // The browser holds plain pointers to db and sources, so it must go before them, whatever the
    // order of the members.
    ~BrowserScene() { browser.reset(); }
};

// Always returns a scene, but its browser is null when the database does not open or the window's
// setup fails. Callers must test it before use.
std::shared_ptr<BrowserScene> MakeBrowser(bool withStudies) {
    auto scene = std::make_shared<BrowserScene>();
    const fs::path folder = scene->Folder();
    // Nothing here is sealed, but the key file stays in the scene's folder.
    ::setenv("NORVIK_SECRET_KEY_FILE", (folder / "secret.key").c_str(), 1);
    fs::create_directories(folder / "db");
    if (!scene->db.Open((folder / "db").c_str(), nullptr, nullptr)) return scene;
    ApplicationEntityList& nodes = scene->db.Archives();
    // OnInitDialog refuses an empty node list, so at least one node has to be added after this.
    nodes.RemoveAll();
    nodes.AddOrUpdate(ApplicationEntity("KESTRUM", "127.0.0.1", 11112, 11112, 10, "KESTRUM", "", false, kArchiveNode));
    nodes.AddOrUpdate(ApplicationEntity("PACS", "127.0.0.1", 4242, 4242, 10, "PACS", "", false, kArchiveNode));
    if (withStudies) {
        int study = 0;
        for (const Patient& p : kStudies) {
            ++study;
            const std::string studyUid = "1.2.826.0.1.3680043.9.7201." + std::to_string(study);
            // One record per image, with the patient, study and series values repeated in each.
            // The first study gives three records whose image UIDs end in 7201.1.1.1 to
            // 7201.1.1.3, all in series 7201.1.1.
            for (int i = 1; i <= p.images; ++i) {
                DICOMRecord record;
                record.SetLevelValue(kLevelImage);
                record.SetField(rec::PatName, p.name);
                record.SetField(rec::PatID, p.id);
                record.SetField(rec::StInstUID, studyUid);
                record.SetField(rec::StAccessionNum, "ACC" + std::to_string(study));
                record.SetField(rec::StDescr, p.description);
                record.SetField(rec::StRefPhName, p.referring);
                record.SetField(rec::StModalities, p.modality);
                record.studyDate.Parse(p.date, DateTime::kDate);
                record.studyTime.Parse(p.time, DateTime::kTime);
                record.birthDate.Parse(p.birth, DateTime::kDate);
                record.SetField(rec::SerInstUID, studyUid + ".1");
                record.SetField(rec::SerModality, p.modality);
                record.SetField(rec::SerNumber, "1");
                record.SetField(rec::ImgSOPInstUID, studyUid + ".1." + std::to_string(i));
                record.SetField(rec::ImgNumber, std::to_string(i));
                // Only the name is stored; no such file is written. Study 1, image 3 becomes
                // IM13.dcm, and names stay distinct while both numbers have one digit.
                record.SetField(rec::Filename, (folder / ("IM" + std::to_string(study) + std::to_string(i) + ".dcm")).string());
                scene->db.AddRecord(record, true);
            }
        }
    }
    scene->browser = std::make_unique<browser::WorkList>(&scene->db, &scene->sources, folder / kSourcesFileName);
    if (!scene->browser->OnInitDialog()) scene->browser.reset();
    return scene;
}

// A clinic's export disk: study folders, DICOM-named files, a report.
fs::path MakeTree(const fs::path& root) {
    // Also creates root itself and its missing parents, so callers can pass a folder that does not
    // exist yet.
    for (const char* folder : {"CT Chest 2024-05-06", "CR Thorax", "MR Knee right"}) fs::create_directories(root / folder);
    // Fills a file with the letter x, so names and sizes look real but the .dcm files hold no
    // DICOM data. A file that cannot be opened is skipped silently.
    const auto write = [](const fs::path& path, std::size_t bytes) {
        QFile f(QString::fromStdString(path.string()));
        if (f.open(QIODevice::WriteOnly)) f.write(QByteArray(static_cast<qsizetype>(bytes), 'x'));
    };
    write(root / "report.txt", 900);
    write(root / "worklist.csv", 3100);
    for (int i = 1; i <= 3; ++i) write(root / "CT Chest 2024-05-06" / ("IM000" + std::to_string(i) + ".dcm"), 526000);
    for (int i = 1; i <= 2; ++i) write(root / "CR Thorax" / ("CR" + std::to_string(i) + ".dcm"), 8400000);
    write(root / "MR Knee right" / "MR1.dcm", 132000);
    write(root / "MR Knee right" / "notes.txt", 300);
    return root;
}

SnapScene Show(std::shared_ptr<BrowserScene> scene) {
    SnapScene snap;
    if (scene->browser) {
        scene->browser->BuildSourceTree();
        scene->browser->show();
        // Taken before the scene is moved into keep below, which leaves the local pointer empty.
        snap.widget = scene->browser.get();
    }
    snap.keep.push_back(std::move(scene));
    return snap;
}

SnapScene Database() {
    auto scene = MakeBrowser(true);
    return Show(scene);
}

// Null when there is no local archive. The sources keep ownership of the result.
DICOMFTP* LocalArchive(BrowserScene& scene) {
    const int local = scene.sources.LocalArchiveIndex();
    return local >= 0 ? scene.sources.Archives[static_cast<std::size_t>(local)].get() : nullptr;
}

SnapScene FileArchive() {
    auto scene = MakeBrowser(false);
    DICOMFTP* archive = scene->browser ? LocalArchive(*scene) : nullptr;
    // The tree is written only when there is an archive to show it. If any step fails, the browser
    // appears without query results.
    if (archive && archive->ChangeFolder(MakeTree(scene->Folder() / "export").string())) {
        FTPQuery all;
        archive->SaveQuery("All", &all);
        // Kind 3 is a file-tree archive, numbered as in the tree's item data.
        scene->browser->RunSourceQuery(3, scene->sources.LocalArchiveIndex(), 1);
    }
    return Show(scene);
}

SnapScene FtpArchive() {
    auto scene = MakeBrowser(false);
    DICOMFTP* local = scene->browser ? LocalArchive(*scene) : nullptr;
    const std::string tree = MakeTree(scene->Folder() / "export").string();
    // The local archive reads the folder here so that its listing can stand in for a server's; no
    // connection is opened in this function.
    if (local && local->ChangeFolder(tree) && local->ListFolder(nullptr, tree) > 0) {
        auto ftp = std::make_unique<DICOMFTP>();
        ftp->SetConnection("ftp.clinic.example", "reader", "", "Clinic FTP");
        ftp->Listing = local->Listing;
        scene->sources.Archives.push_back(std::move(ftp));
        // The new archive was appended, so its index is the size less one.
        const int index = static_cast<int>(scene->sources.Archives.size()) - 1;
        scene->browser->SourceKind = 3;
        // Rebuilt after the archive is added, so that the tree has an item for it when the list is
        // filled.
        scene->browser->BuildSourceTree();
        scene->browser->FillList(index, false, true, 4, true);
    }
    return Show(scene);
}

SnapScene GroupResult() {
    auto scene = MakeBrowser(false);
    DICOMFTP* archive = scene->browser ? LocalArchive(*scene) : nullptr;
    if (archive && archive->ChangeFolder(MakeTree(scene->Folder() / "export").string())) {
        CDICOMFTPGroup group;
        group.Name = "All trees";
        // Members are matched by display name, so the leading space and "(Local)" are part of it.
        group.SetMembers({" My PC (Local)"});
        FTPQuery dcm;
        dcm.FileName = "*.dcm";
        // All six .dcm files of the tree lie in subfolders; its top level holds only a text and a
        // csv file.
        dcm.SearchSubfolders = true;
        group.SaveQuery("DICOM files", &dcm);
        // Stores a copy, so the query has to be saved in the group before this.
        scene->sources.FileGroups.push_back(group);
        scene->browser->BuildSourceTree();
        scene->browser->RunSourceQuery(5, 0, 0);
    }
    return Show(scene);
}

// The dialog points at an item of the tree, so the tree is declared first and outlives it.
struct GroupDialogScene {
    QTreeWidget tree;
    browser::CCreateGroupServer dialog;
};

SnapScene GroupDialog() {
    auto kept = std::make_shared<GroupDialogScene>();
    // A null parent makes a top-level item. The data packs kind and index as in the browser's own
    // tree: ItemData(3, 1) is 3 × 65536 + 1 = 196609.
    const auto add = [&](QTreeWidgetItem* parent, const char* text, std::uint32_t data) {
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(&kept->tree);
        item->setText(0, QString::fromLatin1(text));
        item->setData(0, Qt::UserRole, data);
        return item;
    };
    add(nullptr, "DICOM", browser::ItemData(0, 0));
    QTreeWidgetItem* files = add(nullptr, "FTP", browser::ItemData(1, 0));
    add(files, " My PC (Local)", browser::ItemData(3, 0));
    add(files, "Clinic FTP", browser::ItemData(3, 1));
    add(files, "Branch office", browser::ItemData(3, 2));
    browser::CCreateGroupServer& dialog = kept->dialog;
    dialog.FileGroup.Name = "Radiology";
    dialog.FileGroup.SetMembers({"Clinic FTP"});
    dialog.FileGroup.SearchRoot = true;
    // The root item, the group and the callbacks must be in place before OnInitDialog.
    dialog.RootItem = files;
    dialog.QueryRootOf = [](int) { return 1; };
    dialog.IsServerNameUsed = [](const std::string&, bool) { return false; };
    // Answers Yes at once, so no message box can hold up the scene.
    dialog.AskUser = [](const QString&, bool) { return true; };
    dialog.OnInitDialog();
    // A double click toggles the mark. Clinic FTP is already a member, so two rows end up marked
    // and Branch office stays unmarked. value(0) gives null when no row matches.
    if (QListWidgetItem* item = dialog.MemberList()->findItems(QStringLiteral(" My PC (Local)"), Qt::MatchExactly).value(0))
        dialog.OnMemberDoubleClick(item);
    dialog.show();
    SnapScene snap;
    snap.widget = &dialog;
    snap.keep.push_back(kept);
    return snap;
}

SnapScene SearchProgress() {
    auto progress = std::make_shared<CProgressWnd>(nullptr, QStringLiteral("Searching"), 324);
    progress->ShowStatusText(QStringLiteral("Please be patient for the seach to stop.\n%1 Records Found Now.").arg(137));
    SnapScene snap;
    // Only the inner window is shown, but keep holds the CProgressWnd that provides it.
    if (progress->Window()) {
        progress->Window()->show();
        snap.widget = progress->Window();
    }
    snap.keep.push_back(progress);
    return snap;
}

}  // namespace

const std::vector<BrowserSnap>& BrowserSnaps() {
    // The lambdas put off the work: building the table creates no widgets, and each call makes a
    // fresh scene. QSize() is an invalid size, so the progress entry gives no dimensions.
    static const std::vector<BrowserSnap> snaps = {
        {"browser-database", QSize(1000, 560), [] { return Database(); }},
        {"browser-file-archive", QSize(1000, 560), [] { return FileArchive(); }},
        {"browser-ftp-archive", QSize(1000, 560), [] { return FtpArchive(); }},
        {"browser-group-result", QSize(1000, 560), [] { return GroupResult(); }},
        {"browser-group-dialog", QSize(380, 340), [] { return GroupDialog(); }},
        {"browser-search-progress", QSize(), [] { return SearchProgress(); }},
    };
    return snaps;
}

// Matches the whole name, case included, and returns null for an unknown one. The pointer leads
// into the static table, so it stays valid and the caller must not delete it.
const BrowserSnap* FindSnap(std::string_view name) {
    for (const BrowserSnap& snap : BrowserSnaps())
        if (name == snap.name) return &snap;
    return nullptr;
}

}  // namespace ws::browsersnap
