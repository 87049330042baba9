#pragma once
// The study browser: a modeless window with the tree of sources on its left
// (the study database, remote DICOM archives, file-tree archives, the groups
// of each and their saved queries), a tool bar, the record list of the
// current source and an information box under it. The DICOM servers are the
// study database's node list (one DQR each, entry 0 the local database);
// the file-tree archives and the groups come from "wlist.dat".

#include "ws/browser/RecordList.h"
#include "ws/sources/SourceLists.h"

#include <QDialog>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QEvent;
class QPlainTextEdit;
class QSplitter;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace ws {

class CEmptyListCtrl;
class CProgressWnd;
class DICOMDatabase;
class DQR;

namespace browser {

class CCreateGroupServer;

// Tree item data: kind × 65536 + index (kinds 0 and 1 the roots, 2 DICOM
// server, 3 file-tree archive, 4 DICOM group, 5 file-tree group, 6 to 9
// their saved queries); A0000 (hex) and above is no source.
inline constexpr std::uint32_t kNoSourceData = 0xA0000;
int ItemKind(std::uint32_t data);
int ItemIndex(std::uint32_t data);
inline std::uint32_t ItemData(int kind, int index) {
    return static_cast<std::uint32_t>(kind) * 65536u + static_cast<std::uint32_t>(index);
}

// Browser commands (the menu numbers the tool bar and menus share).
enum Command { kSearch = 33110, kGet = 33112, kMove = 33113, kCreate = 33114, kRename = 33115, kDelete = 33116,
               kIn = 33117, kOut = 33118, kUpdate = 33254, kBurnCD = 33282, kQueryProperties = 33133,
               kRunQuery = 33134, kAddGroupServer = 33250, kDisplayWorklist = 33108 };

class WorkList : public QDialog {
    Q_OBJECT

public:
    WorkList(DICOMDatabase* database, SourceLists* sources, std::filesystem::path sourcesFile,
             QWidget* parent = nullptr);
    ~WorkList() override;  // saves the sources when the window was set up

    // False at once, before anything else, when the node list is empty.
    bool OnInitDialog();
    void BuildSourceTree();
    void FillList(int sourceIndex, bool dicom, bool clear, int listMode, bool reselect);
    void UpdateToolBar();
    void RunSourceQuery(int kind, int index, int queryIndex);
    void RefreshSource(int kind, int index);
    void AddGroupServer(QTreeWidgetItem* root);
    bool IsServerNameUsed(const std::string& name, int rootKind) const;
    bool ConnectSource(QTreeWidgetItem* item);
    void SetInfoText(const QString& text);
    void ShowFileColumns(bool dicomSide);
    bool SerializeSources(bool load);

    // The display names group members are matched by: the local database
    // and the local archive as " <name> (Local)".
    std::string ServerDisplayName(int index) const;
    std::string ArchiveDisplayName(int index) const;

    // The option commands of the browser's menus ("DICOM", "FTP",
    // "Properties"): false when the command is not one of them or a
    // question was answered No (then nothing changed).
    bool OnOptionsCommand(int command);
    bool OnPropertiesCommand(int command);
    struct MenuState {
        bool checked = false;
        bool enabled = true;
    };
    MenuState OnUpdateOptions(int command) const;
    // The compression the workstation accepts for incoming images, as the
    // encoding code the command sets.
    static int CompressionCode(int command);
    // How the browser asks Yes or No; the default is a message box.
    std::function<bool(const QString& text)> AskYesNo;
    // 0 errors and warnings, 1 verbose, 2 verbose with DICOM information.
    static inline std::atomic<int> DicomLogLevel{0};
    bool MenuDirty = true;

    // Runs the group dialog; the default is its exec(). Tests answer it.
    std::function<bool(CCreateGroupServer&)> RunGroupDialog;
    // Where the group search's progress window goes once it exists (tests
    // look at it).
    std::function<void(CProgressWnd&)> OnSearchProgress;
    // Called after each step of a file-tree search has shown its count.
    std::function<void(CProgressWnd&)> OnSearchStep;

    // State (the current source and the options).
    bool AutoOpen = false;
    bool IsBusy = false;
    bool IsDicomSource = true;
    bool SortAscending = true;
    bool UseTaskQueue = false;
    int ListMode = 4;
    int SourceKind = 2;
    int SortColumn = 2;
    int SourceIndex = 0;
    int GroupIndex = -1;
    int QueryIndex = -1;
    double TreeWidthRatio = 0.34;
    double ListHeightRatio = 0.75;

    std::vector<std::unique_ptr<DQR>> DQRList;
    SourceLists& Sources() { return *sources_; }
    QTreeWidget* Tree() const { return tree_; }
    CEmptyListCtrl* List() const { return list_; }
    RecordListModel* Model() const { return model_; }
    QPlainTextEdit* InfoBox() const { return info_; }
    QToolBar* ToolBar() const { return toolBar_; }
    QAction* Action(int command) const;
    QTreeWidgetItem* FindItem(std::uint32_t data) const;

signals:
    // The user minimised the window: the main window's 33108 ("Display
    // worklist") takes it away, as it would from its menu.
    void minimiseRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    void Command(int command);
    void OnTreeDoubleClick(QTreeWidgetItem* item);
    void OnTreeExpanding(QTreeWidgetItem* item);
    void OnTreeMenu(const QPoint& at);
    void OnListSelection();
    void OnListClick(const QModelIndex& index);
    void OnHeaderClick(int column);
    void AddQueryItems(QTreeWidgetItem* parent, int kind, const std::vector<std::string>& names);
    QTreeWidgetItem* AddItem(QTreeWidgetItem* parent, const QString& text, int icon, std::uint32_t data);
    void SelectRememberedRow(std::int32_t& remembered);
    QString SourceTitle() const;
    std::vector<int> SelectedRows() const;
    const Row* SelectedRow() const;
    void ApplyTaskQueue();

    DICOMDatabase* database_;
    SourceLists* sources_;
    std::filesystem::path sourcesFile_;
    bool initialised_ = false;
    QTreeWidget* tree_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    CEmptyListCtrl* list_ = nullptr;
    RecordListModel* model_ = nullptr;
    QPlainTextEdit* info_ = nullptr;
    QSplitter* vertical_ = nullptr;
    QSplitter* horizontal_ = nullptr;
};

}  // namespace browser
}  // namespace ws
