/*
 * Runs the worklist window: a tree of servers, archives, groups and saved queries beside the list
 * of records found. Double clicking a query leads to RunSourceQuery, which searches one source or
 * a group's members and passes each answer to FillList; that fills and sorts the model and sets
 * the title, columns and buttons. Tree items and rows carry a packed number whose lower half
 * indexes DQRList, the archives, the groups or a result list, so those must keep their order while
 * the numbers are in use. SourceKind, SourceIndex and GroupIndex say what is on screen, and IsBusy
 * keeps a second search from starting.
 */
#include "ws/browser/WorkList.h"

#include "ws/browser/CCreateGroupServer.h"
#include "ws/controls/CEmptyListCtrl.h"
#include "ws/dicomnet/NegotiationSettings.h"
#include "ws/dicomnet/TransferSyntax.h"
#include "ws/progress/CProgressWnd.h"
#include "ws/qrtasks/DQR.h"
#include "ws/sources/SourceSearch.h"
#include "ws/studydb/DICOMDatabase.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace ws::browser {

using namespace std::chrono_literals;

namespace {

// CCreateGroupServer reads the same role from column 0 of the tree items to tell their kind and
// index, so both places must change together.
constexpr int kDataRole = Qt::UserRole;
// The longest single wait for a search answer. Between waits the window handles its events, so the
// found count and a cancel are picked up about ten times a second.
constexpr auto kSearchStep = 100ms;

// Qt stacks override cursors, so each set needs one restore. The destructor does it on whichever
// path leaves the scope.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The leading space puts the local source first when the tree's children are sorted by text. It is
// part of the name that groups store for their members, so changing this form would detach the
// local source from saved groups.
QString LocalName(const std::string& name) { return QStringLiteral(" %1 (%2)").arg(Q(name), QStringLiteral("Local")); }

int ServerIcon(int linkState) {
    return linkState == DQR::kLinkConnected ? kReachable : linkState == DQR::kLinkFailed ? kUnreachable : kUntried;
}

}  // namespace

// The upper half is the kind: 0x00070002 is kind 7, index 2. Kinds 0 and 1 are the DICOM and FTP
// roots, 2 and 3 a server and an archive, 4 and 5 their groups, and 6 to 9 the queries below a
// server, an archive, a DICOM group and a file group. Values from kNoSourceData up have no kind
// and give -1.
int ItemKind(std::uint32_t data) { return data < kNoSourceData ? static_cast<int>(data >> 16) : -1; }
int ItemIndex(std::uint32_t data) { return static_cast<int>(data & 0xFFFF); }

WorkList::WorkList(DICOMDatabase* database, SourceLists* sources, std::filesystem::path sourcesFile, QWidget* parent)
    : QDialog(parent), database_(database), sources_(sources), sourcesFile_(std::move(sourcesFile)) {
    setWindowTitle(QStringLiteral("Worklist"));
    setModal(false);
    RunGroupDialog = [](CCreateGroupServer& dialog) { return dialog.exec() == QDialog::Accepted; };
    AskYesNo = [this](const QString& text) {
        return QMessageBox::question(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
}

// Maps a menu command to the encoding code of its transfer syntax. 33151 leaves the syntax as
// constructed, and a command outside the five gives -1. OnOptionsCommand stores this code and
// OnUpdateOptions compares against it, so the tick follows the setting with no separate record of
// the chosen command.
int WorkList::CompressionCode(int command) {
    TransferSyntax syntax;
    switch (command) {
    case 33151: break;
    case 33152: syntax.SetForCodec(1, 200); break;
    case 33153: syntax.SetForCodec(1, 201); break;
    case 33154: syntax.SetForCodec(4, 202); break;
    case 33155: syntax.SetForCodec(3, 203); break;
    default: return -1;
    }
    return syntax.GetEncodingCode();
}

// Returns false both for a command it does not know and for a question answered with No; in either
// case no setting has changed and the menu is not marked dirty.
bool WorkList::OnOptionsCommand(int command) {
    auto rerunFileSource = [this] {
        WaitCursor wait;
        // A single archive repeats the query it last ran, while a file group runs with query index
        // -1. Other views do not depend on the file filters and are left alone.
        if (SourceKind == 3 && !IsDicomSource) RunSourceQuery(3, SourceIndex, QueryIndex);
        else if (SourceKind == 5) RunSourceQuery(5, GroupIndex, -1);
    };
    if (command >= 33151 && command <= 33155) {
        if (command == 33155 &&
            !AskYesNo(QStringLiteral("This option uses highly-lossy image compression.\nPlease use it for temporary "
                                     "image transfer only,\nand not for long-time archival. Continue?")))
            return false;
        SetTSAcceptLevel(CompressionCode(command));
    } else if (command == 33156) {
        // The flag is held here and in sources_, and the DQR objects have to be told as well;
        // SerializeSources(true) carries it the other way, from sources_ to here.
        UseTaskQueue = !UseTaskQueue;
        sources_->UseTaskQueue = UseTaskQueue;
        ApplyTaskQueue();
    } else if (command == 33157) {
        DicomLogLevel = 0;
    } else if (command == 33158 || command == 33159) {
        // The question comes up only when logging is off at the moment. Going from level 1 to 2 or
        // back needs no answer.
        if (DicomLogLevel == 0 &&
            !AskYesNo(command == 33158
                          ? QStringLiteral("Enabling verbose logging\nwill slow down DICOM networking.\nDo you still "
                                           "want to enable it?")
                          : QStringLiteral("Enabling verbose logging\nwith DICOM info may\nconsiderably slow down DICOM "
                                           "networking.\nDo you still want to enable it?")))
            return false;
        DicomLogLevel = command == 33158 ? 1 : 2;
    } else if (command == 33161) {
        SetStandardOnly(!StandardOnly());
    } else if (command == 33162) {
        // This switch and the next change which files a search lists, so the files on screen are
        // searched again at once.
        DICOMFTP::FilterDICOMFiles = !DICOMFTP::FilterDICOMFiles;
        rerunFileSource();
    } else if (command == 33163) {
        DICOMFTP::ShowDICOMFilesOnly = !DICOMFTP::ShowDICOMFilesOnly;
        rerunFileSource();
    } else if (command == 33164) {
        DICOMFTP::UseStandFileExtension = !DICOMFTP::UseStandFileExtension;
    } else {
        return false;
    }
    MenuDirty = true;
    return true;
}

bool WorkList::OnPropertiesCommand(int command) {
    if (command != 33450) return false;
    AutoOpen = !AutoOpen;
    sources_->AutoOpen = AutoOpen;
    // Saved straight away, after sources_ has been given the new value; the other order would
    // write the old one.
    SerializeSources(false);
    MenuDirty = true;
    return true;
}

// Gives a menu entry's tick and enabled state from the live settings and changes nothing. A
// command it does not know gets the default state.
WorkList::MenuState WorkList::OnUpdateOptions(int command) const {
    MenuState state;
    if (command >= 33151 && command <= 33155) state.checked = CompressionCode(command) == TSAcceptLevel();
    else if (command == 33156) state.checked = UseTaskQueue;
    else if (command >= 33157 && command <= 33159) state.checked = DicomLogLevel == command - 33157;
    else if (command == 33161) state.checked = StandardOnly();
    else if (command == 33162) state.checked = DICOMFTP::FilterDICOMFiles;
    else if (command == 33163 || command == 33164) {
        // These two refine the DICOM file filter, so they are greyed while the filter is off but
        // still show their own setting.
        state.enabled = DICOMFTP::FilterDICOMFiles;
        state.checked = command == 33163 ? DICOMFTP::ShowDICOMFilesOnly.load() : DICOMFTP::UseStandFileExtension.load();
    } else if (command == 33450) state.checked = AutoOpen;
    return state;
}

WorkList::~WorkList() {
    // A window whose OnInitDialog gave up early has not loaded the sources, and saving then would
    // replace the file with lists that were never read.
    if (initialised_) SerializeSources(false);
}

QAction* WorkList::Action(int command) const {
    if (!toolBar_) return nullptr;
    for (QAction* action : toolBar_->actions())
        if (action->data().toInt() == command) return action;
    return nullptr;
}

bool WorkList::SerializeSources(bool load) {
    bool ok = sources_->SerializeSources(sourcesFile_, load);
    // After a load the window's copies of the flags are refreshed from sources_ and passed on to
    // the DQR objects, so those must already exist when the sources are loaded.
    if (load) {
        AutoOpen = sources_->AutoOpen;
        UseTaskQueue = sources_->UseTaskQueue;
        ApplyTaskQueue();
    }
    return ok;
}

void WorkList::ApplyTaskQueue() {
    for (auto& dqr : DQRList) dqr->SetScheduleRetrieve(UseTaskQueue);
}

// The result is more than a label: groups list their members by this text, and searches match on
// it. Index 0 is the local database and gets the " name (Local)" form; an unknown index gives an
// empty string.
std::string WorkList::ServerDisplayName(int index) const {
    if (!database_ || index < 0) return {};
    ApplicationEntityList& list = database_->Archives();
    // The entry pointer belongs to the list, so the lock is held until the name has been copied
    // out of it.
    std::lock_guard<ApplicationEntityList> guard(list);
    ApplicationEntity* entry = list.GetAt(index);
    if (!entry) return {};
    const std::string name = entry->Name().empty() ? entry->Title() : entry->Name();
    return index == 0 ? LocalName(name).toStdString() : name;
}

// The counterpart of ServerDisplayName for file archives, and likewise the text by which file
// groups know their members. Here the archive itself says whether it is local, not its position.
std::string WorkList::ArchiveDisplayName(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= sources_->Archives.size()) return {};
    const DICOMFTP& archive = *sources_->Archives[static_cast<std::size_t>(index)];
    return archive.IsLocal() ? LocalName(archive.GetName()).toStdString() : archive.GetName();
}

void WorkList::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) emit minimiseRequested();
}

bool WorkList::OnInitDialog() {
    // Everything below relies on at least one archive, as DQRList[0] is used as the local source.
    // On false no widgets have been made, which is why several methods test their pointers first.
    if (!database_ || database_->Archives().Count() == 0) return false;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    vertical_ = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(vertical_);
    tree_ = new QTreeWidget;
    tree_->setHeaderHidden(true);
    tree_->setIconSize(QSize(16, 16));
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    vertical_->addWidget(tree_);
    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    toolBar_ = new QToolBar;
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolBar_->setIconSize(QSize(32, 32));
    struct Button {
        int command;
        const char* label;
        QStyle::StandardPixmap icon;
    };
    static const Button buttons[] = {
        {kSearch, "Search", QStyle::SP_FileDialogContentsView}, {kGet, "Get", QStyle::SP_ArrowDown},
        {kMove, "Move", QStyle::SP_ArrowForward}, {kCreate, "Create", QStyle::SP_FileDialogNewFolder},
        {kRename, "Rename", QStyle::SP_FileDialogDetailedView}, {kDelete, "Delete", QStyle::SP_TrashIcon},
        {kIn, "In", QStyle::SP_ArrowRight}, {kOut, "Out", QStyle::SP_ArrowLeft},
        {kUpdate, "Update", QStyle::SP_BrowserReload}, {kBurnCD, "Burn CD", QStyle::SP_DriveCDIcon}};
    for (const Button& b : buttons) {
        QAction* action = toolBar_->addAction(style()->standardIcon(b.icon), QString::fromLatin1(b.label));
        action->setData(b.command);
        connect(action, &QAction::triggered, this, [this, c = b.command] { Command(c); });
    }
    rightLayout->addWidget(toolBar_);
    horizontal_ = new QSplitter(Qt::Vertical);
    list_ = new CEmptyListCtrl;
    model_ = new RecordListModel(list_);
    // Setting the model gives the view a new selection model, so the selectionChanged connection
    // further down has to come after this line.
    list_->setModel(model_);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setIconSize(QSize(16, 16));
    list_->header()->setSectionsClickable(true);
    list_->header()->setStretchLastSection(true);
    horizontal_->addWidget(list_);
    info_ = new QPlainTextEdit;
    info_->setReadOnly(true);
    horizontal_->addWidget(info_);
    rightLayout->addWidget(horizontal_, 1);
    vertical_->addWidget(right);

    // Three quarters of the main window (or of the screen), centred and 50
    // pixels below the centre.
    QRect area = parentWidget() ? parentWidget()->geometry()
                                : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                                    : QRect(0, 0, 1280, 960));
    const int width = area.width() * 3 / 4, height = area.height() * 3 / 4;
    resize(width, height);
    // For an area of 1280 by 960 at the origin the window is 960 by 720 and lands at x = 160, y =
    // (960 - 720 + 100) / 2 = 170, which is 50 below the centred 120.
    move(area.x() + (area.width() - width) / 2, area.y() + (area.height() - height + 100) / 2);
    vertical_->setSizes({static_cast<int>(width * TreeWidthRatio), static_cast<int>(width * (1 - TreeWidthRatio))});
    horizontal_->setSizes({static_cast<int>(height * ListHeightRatio), static_cast<int>(height * (1 - ListHeightRatio))});

    DQRList.clear();
    const int nodes = static_cast<int>(database_->Archives().Count());
    for (int i = 0; i < nodes; ++i) {
        auto dqr = std::make_unique<DQR>(database_);
        // DQRList follows the order of the archive list, one object per archive, so a server's
        // index means the same in both.
        dqr->SelectArchive(i, false);
        DQRList.push_back(std::move(dqr));
    }
    initialised_ = true;
    // Comes after DQRList has been filled, because loading passes the task queue setting on to
    // each DQR in it.
    SerializeSources(true);

    list_->setColumnHidden(FileName, true);
    list_->setColumnHidden(FileSize, true);
    // Wide enough for a date with its time and for "Modality" itself.
    static const int widths[kColumnCount] = {60, 60, 120, 80, 112, 135, 80, 70, 80, 50, 100};
    // Starts at 2 because the file name and size columns are hidden on the DICOM side;
    // ShowFileColumns works out their widths when a file source is shown.
    for (int c = 2; c < kColumnCount; ++c) list_->setColumnWidth(c, widths[c]);

    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { OnTreeDoubleClick(item); });
    connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { OnTreeExpanding(item); });
    connect(tree_, &QTreeWidget::customContextMenuRequested, this, &WorkList::OnTreeMenu);
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { OnListSelection(); });
    connect(list_, &QAbstractItemView::clicked, this, &WorkList::OnListClick);
    connect(list_->header(), &QHeaderView::sectionClicked, this, &WorkList::OnHeaderClick);

    {
        WaitCursor wait;
        DQR& local = *DQRList[0];
        DICOMRecord top = local.query;
        // Runs a first search on the local database so that the window opens with records in it.
        // FillList below only reads the results this leaves behind.
        local.FindFromTop(top);
    }
    SourceIndex = 0;
    IsDicomSource = true;
    GroupIndex = -1;
    SourceKind = 2;
    FillList(0, true, true, 4, true);
    // Built last, since it selects the item that matches the SourceKind and SourceIndex set just
    // above.
    BuildSourceTree();
    return true;
}

// The new item is owned by its parent, or by the tree when the parent is null, so callers never
// delete it.
QTreeWidgetItem* WorkList::AddItem(QTreeWidgetItem* parent, const QString& text, int icon, std::uint32_t data) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
    item->setText(0, text);
    item->setIcon(0, BrowserIcon(icon));
    item->setData(0, kDataRole, data);
    return item;
}

// Each item keeps its position in names as the query index. Sorting afterwards moves the items but
// not that number, so names must come in the order the source counts its queries.
void WorkList::AddQueryItems(QTreeWidgetItem* parent, int kind, const std::vector<std::string>& names) {
    for (std::size_t i = 0; i < names.size(); ++i)
        AddItem(parent, Q(names[i]), IsBuiltInQueryName(names[i]) ? kBuiltInQuery : kQuery,
                ItemData(kind, static_cast<int>(i)));
    parent->sortChildren(0, Qt::AscendingOrder);
}

namespace {
template <typename List>
std::vector<std::string> RefreshedNames(List& list) {
    std::vector<std::string> names;
    for (int i = 0; i < static_cast<int>(list.Count()); ++i) names.push_back(QueryNameOf(*list.Get(i)));
    return names;
}
}  // namespace

// Deletes all tree items and makes new ones, so no item pointer taken earlier may be used after
// this call. The expanded state and the marks left by OnTreeExpanding go with them.
void WorkList::BuildSourceTree() {
    if (!tree_) return;
    tree_->clear();
    QTreeWidgetItem* dicomRoot = AddItem(nullptr, QStringLiteral("DICOM"), kRoot, ItemData(0, 0));
    for (std::size_t i = 0; i < DQRList.size(); ++i) {
        ApplicationEntity entity;
        // Temporary servers get no item, but the index still counts them: if server 1 is
        // temporary, the next item carries index 2, which is its place in DQRList.
        if (!DQRList[i]->GetArchive(entity) || entity.temporary) continue;
        QTreeWidgetItem* item = AddItem(dicomRoot, Q(ServerDisplayName(static_cast<int>(i))),
                                        ServerIcon(DQRList[i]->LinkState()), ItemData(2, static_cast<int>(i)));
        std::vector<std::string> names;
        for (auto* node = entity.Queries().First(); node; node = node->next) {
            // The preset is refreshed before the name is read, so that the item shows the
            // refreshed query's name.
            node->element.RefreshQueryPreset();
            names.push_back(QueryNameOf(node->element));
        }
        AddQueryItems(item, 6, names);
    }
    for (std::size_t g = 0; g < sources_->DicomGroups.size(); ++g) {
        QTreeWidgetItem* item =
            AddItem(dicomRoot, Q(sources_->DicomGroups[g].Name), kGroup, ItemData(4, static_cast<int>(g)));
        AddQueryItems(item, 8, RefreshedNames(sources_->DicomGroups[g].Queries));
    }
    dicomRoot->sortChildren(0, Qt::AscendingOrder);
    QTreeWidgetItem* fileRoot = AddItem(nullptr, QStringLiteral("FTP"), kRoot, ItemData(1, 0));
    for (std::size_t j = 0; j < sources_->Archives.size(); ++j) {
        DICOMFTP& archive = *sources_->Archives[j];
        QTreeWidgetItem* item = AddItem(fileRoot, Q(ArchiveDisplayName(static_cast<int>(j))),
                                        archive.IsLocal() || archive.HasConnection() ? kReachable : kUntried,
                                        ItemData(3, static_cast<int>(j)));
        AddQueryItems(item, 7, RefreshedNames(archive.Queries));
    }
    for (std::size_t g = 0; g < sources_->FileGroups.size(); ++g) {
        QTreeWidgetItem* item =
            AddItem(fileRoot, Q(sources_->FileGroups[g].Name), kGroup, ItemData(5, static_cast<int>(g)));
        AddQueryItems(item, 9, RefreshedNames(sources_->FileGroups[g].Queries));
    }
    fileRoot->sortChildren(0, Qt::AscendingOrder);

    const bool group = SourceKind == 4 || SourceKind == 5;
    // For groups the item is looked up by GroupIndex, because SourceIndex then names the member
    // that filled the list last or owns the selected row.
    QTreeWidgetItem* current = FindItem(ItemData(SourceKind, group ? GroupIndex : SourceIndex));
    QTreeWidgetItem* root = IsDicomSource ? dicomRoot : fileRoot;
    root->setExpanded(true);
    if (current) {
        tree_->setCurrentItem(current);
        tree_->scrollToItem(current);
    }
}

QTreeWidgetItem* WorkList::FindItem(std::uint32_t data) const {
    if (!tree_) return nullptr;
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        // A query item's index refers to its parent: only sources and roots
        // are looked up by their data.
        const std::uint32_t d = (*it)->data(0, kDataRole).toUInt();
        if (d == data && ItemKind(d) <= 5) return *it;
    }
    return nullptr;
}

QString WorkList::SourceTitle() const {
    switch (SourceKind) {
    case 2: return Q(ServerDisplayName(SourceIndex));
    case 4:
        return GroupIndex >= 0 && static_cast<std::size_t>(GroupIndex) < sources_->DicomGroups.size()
                   ? Q(sources_->DicomGroups[static_cast<std::size_t>(GroupIndex)].Name)
                   : QString();
    case 3: return Q(ArchiveDisplayName(SourceIndex));
    case 5:
        return GroupIndex >= 0 && static_cast<std::size_t>(GroupIndex) < sources_->FileGroups.size()
                   ? Q(sources_->FileGroups[static_cast<std::size_t>(GroupIndex)].Name)
                   : QString();
    default: return {};
    }
}

// Shows the results that a source already holds; it does not search. For a group it is called once
// per member, with clear set on the first call only, so that the members' rows add up. A negative
// index means that there is nothing to show.
void WorkList::FillList(int sourceIndex, bool dicom, bool clear, int listMode, bool reselect) {
    if (!list_) return;
    ListMode = listMode;
    IsDicomSource = dicom;
    SourceIndex = sourceIndex;
    SetInfoText(QString());
    if (clear) model_->Clear();
    if (sourceIndex < 0) {
        setWindowTitle(QStringLiteral("Worklist: empty"));
        UpdateToolBar();
        return;
    }
    std::vector<Row> rows;
    int n = 0, remembered = -1, level = 4;
    if (dicom) {
        if (static_cast<std::size_t>(sourceIndex) >= DQRList.size()) return;
        DQR& d = *DQRList[static_cast<std::size_t>(sourceIndex)];
        n = d.ResultCount();
        level = d.query.Level();
        // The DQR keeps one position per level, so going back to a level can return to the record
        // that was current there. A level outside 1 to 4 has none.
        remembered = level >= 1 && level <= 4 ? static_cast<int>(d.positions[level - 1]) : -1;
        const QString suffix = listMode == 1 ? QStringLiteral(" (%1)").arg(Q(ServerDisplayName(sourceIndex))) : QString();
        rows.reserve(static_cast<std::size_t>(std::max(n, 0)));
        for (int h = 0; h < n; ++h) {
            DICOMRecord record;
            char mark = 'I';
            // Stops at the first record that cannot be fetched and keeps the rows made so far. The
            // loop counter becomes the record index in the row, so skipped numbers would do no
            // harm, but a renumbering would.
            if (!d.GetResult(h, record, mark)) break;
            rows.push_back(DicomRow(record, mark, level, sourceIndex, h, suffix));
        }
    } else {
        if (static_cast<std::size_t>(sourceIndex) >= sources_->Archives.size()) return;
        DICOMFTP& a = *sources_->Archives[static_cast<std::size_t>(sourceIndex)];
        n = static_cast<int>(a.Listing.size());
        // Makes sure that back() below has something to return; a fresh history starts at entry 0.
        if (a.History.empty()) a.History.push_back(0);
        remembered = a.History.back();
        const QString name = Q(a.GetName());
        for (int h = 0; h < n; ++h) rows.push_back(FileRow(a.Listing[static_cast<std::size_t>(h)], listMode, name, sourceIndex, h));
    }
    const int base = model_->rowCount();
    model_->Append(std::move(rows));

    QString singular = QStringLiteral("file"), plural = QStringLiteral("file");
    if (dicom) {
        switch (level) {
        case 2: singular = QStringLiteral("study"), plural = QStringLiteral("studies"), SortColumn = StudyTime; break;
        case 3: singular = plural = QStringLiteral("series"), SortColumn = PatientName; break;
        case 4: singular = QStringLiteral("image"), plural = QStringLiteral("Images"), SortColumn = PatientName; break;
        default: singular = QStringLiteral("patient"), plural = QStringLiteral("patients"), SortColumn = PatientName;
        }
    } else {
        SortColumn = FileName;
    }
    // Each fill goes back to the default column for its level, ascending, and drops the order
    // chosen by a header click. The whole model is sorted, so a new member's rows mix with those
    // of the earlier ones.
    SortAscending = true;
    model_->Sort(SortColumn, SortAscending);
    if (reselect && remembered >= 0) {
        // The row number packs the source where tree items pack the kind. The lookup has to follow
        // the sort, since that moves the rows.
        const int row = model_->FindData(ItemData(sourceIndex, remembered));
        if (row >= 0 && row >= base) {
            list_->setCurrentIndex(model_->index(row, 0));
            list_->scrollTo(model_->index(row, 0));
        }
    }
    // The count in the title covers all rows in the model, not just this source's: after members
    // with 3 and 4 studies it reads 7.
    const int total = model_->rowCount();
    QString title = n >= 1 ? QStringLiteral("Worklist: %1: %2 %3").arg(SourceTitle()).arg(total).arg(n <= 1 ? singular : plural)
                           : QStringLiteral("Worklist: %1: no %2").arg(SourceTitle(), singular);
    if (SourceKind == 3 && !dicom) {
        const std::string& folder = sources_->Archives[static_cast<std::size_t>(sourceIndex)]->CurrentFolder();
        // An empty folder name is the top of the local tree, above any drive or directory, and is
        // shown as "My Computer".
        title += QStringLiteral("        ") + (folder.empty() ? QStringLiteral("My Computer") : Q(folder));
    }
    setWindowTitle(title);
    ShowFileColumns(dicom);
    // Rows labelled with their member need the room for the label.
    if (dicom && listMode == 1) {
        list_->resizeColumnToContents(PatientName);
        // With 90 pixels of content the column still gets 120, and with 500 it stops at 320 so
        // that the other columns stay in view.
        list_->setColumnWidth(PatientName, std::clamp(list_->columnWidth(PatientName), 120, 320));
    }
    UpdateToolBar();
}

std::vector<int> WorkList::SelectedRows() const {
    std::vector<int> rows;
    if (!list_ || !list_->selectionModel()) return rows;
    for (const QModelIndex& index : list_->selectionModel()->selectedRows()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Null for an empty selection as well as for several rows, so callers show details only when
// exactly one row is meant.
const Row* WorkList::SelectedRow() const {
    auto rows = SelectedRows();
    return rows.size() == 1 ? model_->RowAt(rows[0]) : nullptr;
}

// Works out the buttons from what is shown and selected. It has to run after each change of the
// source, the level or the selection, as nothing here watches those values.
void WorkList::UpdateToolBar() {
    if (!toolBar_) return;
    const auto rows = SelectedRows();
    const bool sel = SourceIndex >= 0 && !rows.empty();
    auto enable = [this](int command, bool on) {
        if (QAction* action = Action(command)) action->setEnabled(on);
    };
    if (IsDicomSource) {
        DQR* d = SourceIndex >= 0 && static_cast<std::size_t>(SourceIndex) < DQRList.size()
                     ? DQRList[static_cast<std::size_t>(SourceIndex)].get()
                     : nullptr;
        enable(kGet, sel);
        enable(kIn, sel && d && !d->IsAtBottomLevel());
        enable(kOut, d && !d->IsAtTopLevel());
        enable(kMove, sel && SourceKind == 2);
        // Source 0 is the local database: renaming and deleting are offered for its records alone,
        // and renaming not while a group is on screen.
        enable(kRename, sel && SourceIndex == 0 && SourceKind != 4);
        enable(kDelete, sel && SourceIndex == 0);
        enable(kCreate, false);
        return;
    }
    DICOMFTP* archive = SourceIndex >= 0 && static_cast<std::size_t>(SourceIndex) < sources_->Archives.size()
                            ? sources_->Archives[static_cast<std::size_t>(SourceIndex)].get()
                            : nullptr;
    const DICOMRecord* entry = nullptr;
    // File details are looked up for a single selected row. With several rows entry stays null,
    // which turns off Get and In below but leaves Rename and Delete to depend on sel.
    if (rows.size() == 1 && archive) {
        const Row* row = model_->RowAt(rows[0]);
        const std::size_t index = row ? static_cast<std::size_t>(row->RecordIndex()) : archive->Listing.size();
        if (index >= archive->Listing.size()) return;  // the entry is gone: the buttons stay as they were
        entry = &archive->Listing[index];
    }
    long long size = 0;
    bool folder = false;
    if (entry) entry->GetFileEntry(size, folder);
    const bool kindOk = SourceKind == 3 || SourceKind == 5;
    const CDICOMFTPGroup* group = SourceKind == 5 && GroupIndex >= 0 &&
                                          static_cast<std::size_t>(GroupIndex) < sources_->FileGroups.size()
                                      ? &sources_->FileGroups[static_cast<std::size_t>(GroupIndex)]
                                      : nullptr;
    // A single archive is above its starting point when it is at home, and a group when its depth
    // is 0; elsewhere there is a folder to go out to.
    const bool notTop = (SourceKind == 3 && archive && !archive->IsAtHome()) || (group && group->Depth != 0);
    // The local tree's home is its topmost listing, whose entries must not be moved, renamed or
    // deleted.
    const bool localAtHome = archive && archive->IsLocal() && archive->IsAtHome();
    enable(kGet, entry && kindOk && !folder);
    enable(kIn, entry && kindOk && folder);
    enable(kOut, notTop);
    enable(kMove, (sel && SourceKind == 3 && ListMode == 4 && !localAtHome) || (group && group->Depth != 0));
    enable(kRename, sel && !localAtHome);
    enable(kDelete, sel && !localAtHome);
    enable(kCreate, notTop || (SourceKind == 3 && archive && !archive->IsLocal()));
}

void WorkList::SetInfoText(const QString& text) {
    if (info_) info_->setPlainText(QString(text).replace(QLatin1String("\n"), QLatin1String("\r\n")).replace(QLatin1String("\r\r\n"), QLatin1String("\r\n")));
}

// Call it after the rows are in the model, because the name column is fitted to its contents.
void WorkList::ShowFileColumns(bool dicomSide) {
    if (!list_) return;
    QHeaderView* header = list_->header();
    for (int c : {static_cast<int>(FileName), static_cast<int>(FileSize)}) {
        // A zero width is a hidden column here: the header keeps a minimum.
        list_->setColumnHidden(c, dicomSide);
        if (!dicomSide) {
            const int fit = header->fontMetrics().horizontalAdvance(RecordListModel::ColumnTitle(c)) + 24;
            list_->setColumnWidth(c, fit);
            if (c == FileName) {
                list_->resizeColumnToContents(c);
                // Fits the name column between 160 (or the title's width, if that is larger) and
                // 380 pixels: content of 90 gives 160 and content of 500 gives 380. The lower
                // bound must not exceed the upper one for std::clamp.
                list_->setColumnWidth(c, std::clamp(list_->columnWidth(c), std::max(fit, 160), 380));
            }
        }
    }
}

// Connects the server or tests the archive behind a tree item, sets its icon to the outcome and
// reports success. Items of other kinds give false and keep their icon.
bool WorkList::ConnectSource(QTreeWidgetItem* item) {
    if (!item) return false;
    const std::uint32_t data = item->data(0, kDataRole).toUInt();
    const int kind = ItemKind(data), index = ItemIndex(data);
    if (kind == 2 && static_cast<std::size_t>(index) < DQRList.size()) {
        DQR& d = *DQRList[static_cast<std::size_t>(index)];
        bool ok = true;
        // A server that is already linked is not connected again, and this counts as success.
        if (d.LinkState() != DQR::kLinkConnected) {
            WaitCursor wait;
            ok = d.Connect();
        }
        item->setIcon(0, BrowserIcon(ServerIcon(d.LinkState())));
        return ok;
    }
    if (kind == 3 && static_cast<std::size_t>(index) < sources_->Archives.size()) {
        DICOMFTP& a = *sources_->Archives[static_cast<std::size_t>(index)];
        bool ok = false;
        {
            WaitCursor wait;
            ok = a.TestConnection();
        }
        // A passed test without a lasting connection to a remote archive shows as untried, not as
        // reachable.
        item->setIcon(0, BrowserIcon(!ok ? kUnreachable : a.IsLocal() || a.HasConnection() ? kReachable : kUntried));
        return ok;
    }
    return false;
}

// Compares with the names shown below the given root, exactly and with case, so it covers servers,
// archives and groups alike. It reads the tree, which therefore has to be up to date.
bool WorkList::IsServerNameUsed(const std::string& name, int rootKind) const {
    QTreeWidgetItem* root = FindItem(ItemData(rootKind, 0));
    if (!root) return false;
    for (int i = 0; i < root->childCount(); ++i)
        if (root->child(i)->text(0).toStdString() == name) return true;
    return false;
}

// Here -1 means that nothing is remembered: the first row is selected and remembered. A remembered
// row that is no longer listed resets the value to -1 without selecting anything, so the next run
// starts from the first row again.
void WorkList::SelectRememberedRow(std::int32_t& remembered) {
    if (remembered == -1) {
        if (model_->rowCount() > 0) {
            list_->setCurrentIndex(model_->index(0, 0));
            remembered = static_cast<std::int32_t>(model_->RowAt(0)->data);
        }
    } else {
        const int row = model_->FindData(static_cast<std::uint32_t>(remembered));
        if (row >= 0) list_->setCurrentIndex(model_->index(row, 0));
        else remembered = -1;
    }
    list_->setFocus();
}

// The kind is that of the source, 2 to 5, and queryIndex counts within it. Kind 2 runs at once on
// this thread; the other three run on a SourceSearch while this method waits for the answers and
// handles window events in between.
void WorkList::RunSourceQuery(int kind, int index, int queryIndex) {
    if (IsBusy) return;
    IsBusy = true;
    // Handling events during the wait can bring another command in here, and IsBusy turns it away.
    // The destructor clears the flag on each of the many returns; a missed one would lock the
    // window for good.
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clearBusy{IsBusy};

    if (kind == 2) {
        GroupIndex = -1;
        IsDicomSource = true;
        SourceKind = 2;
        if (index < 0 || static_cast<std::size_t>(index) >= DQRList.size()) return;
        {
            WaitCursor wait;
            DQRList[static_cast<std::size_t>(index)]->RunSavedQuery(queryIndex);
        }
        FillList(index, true, true, 4, true);
        return;
    }
    if (kind == 4) {
        if (index < 0 || static_cast<std::size_t>(index) >= sources_->DicomGroups.size()) return;
        CDicomGroupServer& group = sources_->DicomGroups[static_cast<std::size_t>(index)];
        QueryIndex = queryIndex;
        SourceKind = 4;
        IsDicomSource = true;
        GroupIndex = index;
        SourceSearch search;
        const DICOMRecord* query = group.GetQuery(queryIndex);
        for (std::size_t s = 0; s < DQRList.size(); ++s) {
            if (!group.HasMember(ServerDisplayName(static_cast<int>(s)))) continue;
            SearchTask task;
            task.kind = 4;
            task.memberIndex = static_cast<int>(s);
            // The task points to the live DQR but gets its own copy of the query, so DQRList must
            // not change until the search has no tasks pending.
            task.dicom = DQRList[s].get();
            if (query) task.dicomQuery = *query;
            search.Start(std::move(task));
        }
        // The members answer on their workers; the window stays alive in
        // between (a wait without a time-out would freeze it on a slow
        // archive).
        bool first = true;
        while (search.Pending()) {
            auto member = search.WaitNext(kSearchStep);
            if (!member) {
                // Repaints and timers go through, but clicks and keys are held back, so the user
                // cannot add a group and move the vector that the group reference leads into.
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                continue;
            }
            // The first answer replaces the old list and later ones add to it. The rows appear in
            // the order the members answer, and FillList sorts them together each time.
            FillList(*member, true, first, 1, false);
            first = false;
        }
        // With first still true no member answered, or the group has none. FillList empties the
        // list and sets a general title, which is then replaced by one that names the group.
        if (first) FillList(-1, true, true, 1, false), setWindowTitle(QStringLiteral("Worklist: %1: no study").arg(Q(group.Name)));
        SelectRememberedRow(group.RememberedRow);
        return;
    }
    if (kind != 3 && kind != 5) return;

    CProgressWnd progress(this, QStringLiteral("Searching"), 324);
    if (OnSearchProgress) OnSearchProgress(progress);
    IsDicomSource = false;
    QueryIndex = queryIndex;
    SourceSearch search;
    bool subfolders = false;
    CDICOMFTPGroup* group = nullptr;
    if (kind == 5) {
        if (index < 0 || static_cast<std::size_t>(index) >= sources_->FileGroups.size()) return;
        group = &sources_->FileGroups[static_cast<std::size_t>(index)];
        GroupIndex = index;
        SourceKind = 5;
        const FTPQuery* query = group->GetQuery(queryIndex);
        subfolders = query && query->SearchSubfolders;
        for (std::size_t a = 0; a < sources_->Archives.size(); ++a) {
            if (!group->HasMember(ArchiveDisplayName(static_cast<int>(a)))) continue;
            DICOMFTP& archive = *sources_->Archives[a];
            SearchTask task;
            task.kind = 5;
            task.memberIndex = static_cast<int>(a);
            task.archive = &archive;
            if (query) task.fileQuery = *query;
            // A search from the root starts at "/" on the local tree and at the home folder
            // elsewhere. Otherwise the task's folder stays as it was constructed.
            if (group->SearchRoot) task.folder = archive.IsLocal() ? std::string("/") : archive.HomeFolder();
            search.Start(std::move(task));
        }
        group->Depth = 0;
    } else {
        if (index < 0 || static_cast<std::size_t>(index) >= sources_->Archives.size()) return;
        SourceIndex = index;
        SourceKind = 3;
        DICOMFTP& archive = *sources_->Archives[static_cast<std::size_t>(index)];
        const FTPQuery* query = archive.GetQuery(queryIndex);
        subfolders = query && query->SearchSubfolders;
        SearchTask task;
        task.kind = 3;
        task.memberIndex = index;
        task.archive = &archive;
        if (query) task.fileQuery = *query;
        search.Start(std::move(task));
        archive.Depth = 0;
    }
    // The mode picks the label that FileRow adds: a group needs the archive's name and a subfolder
    // search the folder, so a group search with subfolders uses 3 for both, and a plain single
    // listing uses 4 for none.
    const int mode = kind == 3 ? (subfolders ? 2 : 4) : (subfolders ? 3 : 1);
    bool first = true;
    while (search.Pending()) {
        auto member = search.WaitNext(kSearchStep);
        if (!member) {
            // Once cancelled the window's own pump would put "Aborting..."
            // over the count; the search says how far it got instead.
            if (progress.Cancelled()) QCoreApplication::processEvents();
            else progress.PumpWaiting();
            const int found = static_cast<int>(search.FileRecordsFound());
            // Cancelling does not leave the loop. The workers are told to stop, and the wait goes
            // on until none is pending, since they still use the archives; members that finish
            // meanwhile are listed as usual.
            if (progress.Cancelled()) {
                search.Stop();
                progress.ShowStatusText(QStringLiteral("Please be patient for the seach to stop.\n%1 Records Found Now.").arg(found));
            } else {
                progress.ShowStatusText(QStringLiteral("%1 Records Found Now.").arg(found));
            }
            if (OnSearchStep) OnSearchStep(progress);
            continue;
        }
        FillList(*member, false, first, mode, false);
        first = false;
    }
    progress.Close();
    // No answer came: a single archive shows the listing it holds, while a group gets the empty
    // list.
    if (first) FillList(kind == 3 ? index : -1, false, true, mode, false);
    if (group) SelectRememberedRow(group->RememberedRow);
}

// Only a DICOM server is asked again. An archive and both kinds of group are filled anew from the
// results their sources already hold, with no search.
void WorkList::RefreshSource(int kind, int index) {
    if (kind == 2) {
        if (index < 0 || static_cast<std::size_t>(index) >= DQRList.size()) return;
        {
            WaitCursor wait;
            DQRList[static_cast<std::size_t>(index)]->RunFind(false);
        }
        GroupIndex = -1;
        SourceKind = 2;
        FillList(index, true, true, 4, true);
    } else if (kind == 3) {
        SourceKind = 3;
        FillList(index, false, true, ListMode, true);
    } else if (kind == 4 && index >= 0 && static_cast<std::size_t>(index) < sources_->DicomGroups.size()) {
        SourceKind = 4;
        GroupIndex = index;
        bool first = true;
        // Walks the members in DQRList order, and the first match clears the list. Without a match
        // the old rows stay on screen.
        for (std::size_t s = 0; s < DQRList.size(); ++s)
            if (sources_->DicomGroups[static_cast<std::size_t>(index)].HasMember(ServerDisplayName(static_cast<int>(s)))) {
                FillList(static_cast<int>(s), true, first, 1, false);
                first = false;
            }
    } else if (kind == 5 && index >= 0 && static_cast<std::size_t>(index) < sources_->FileGroups.size()) {
        SourceKind = 5;
        GroupIndex = index;
        bool first = true;
        const int mode = ListMode;
        for (std::size_t a = 0; a < sources_->Archives.size(); ++a)
            if (sources_->FileGroups[static_cast<std::size_t>(index)].HasMember(ArchiveDisplayName(static_cast<int>(a)))) {
                FillList(static_cast<int>(a), false, first, mode, false);
                first = false;
            }
    }
}

// Adds a group below the DICOM or FTP root and gives it copies of its members' saved queries, so
// later changes to a member's own queries do not reach the group.
void WorkList::AddGroupServer(QTreeWidgetItem* root) {
    if (!root) return;
    const std::uint32_t data = root->data(0, kDataRole).toUInt();
    if (ItemKind(data) != 0 && ItemKind(data) != 1) return;
    CCreateGroupServer dialog(this);
    dialog.RootItem = root;
    dialog.QueryRootOf = [this](int archive) {
        return archive >= 0 && static_cast<std::size_t>(archive) < DQRList.size()
                   ? DQRList[static_cast<std::size_t>(archive)]->Root()
                   : 1;
    };
    dialog.IsServerNameUsed = [this](const std::string& name, bool fileTree) {
        return IsServerNameUsed(name, fileTree ? 1 : 0);
    };
    // Called here, after the hooks are set, so that the dialog is complete even if RunGroupDialog
    // has been replaced by something that never shows it.
    dialog.OnInitDialog();
    if (!RunGroupDialog(dialog)) return;
    if (!dialog.IsFileTree()) {
        CDicomGroupServer group;
        group.Assign(dialog.DicomGroup);
        for (const std::string& member : dialog.DicomGroup.Members)
            for (std::size_t s = 0; s < DQRList.size(); ++s) {
                ApplicationEntity entity;
                // Members are matched by display name, the text the dialog took from the tree.
                // Servers of type 1 stay members of the group but hand over no queries.
                if (ServerDisplayName(static_cast<int>(s)) != member || !DQRList[s]->GetArchive(entity) ||
                    entity.type == 1)
                    continue;
                for (auto* node = entity.Queries().First(); node; node = node->next) {
                    node->element.RefreshQueryPreset();
                    group.SaveQuery(QueryNameOf(node->element).c_str(), &node->element);
                }
            }
        sources_->DicomGroups.push_back(std::move(group));
    } else {
        CDICOMFTPGroup group;
        group.Assign(dialog.FileGroup);
        for (const std::string& member : dialog.FileGroup.Members)
            for (std::size_t a = 0; a < sources_->Archives.size(); ++a) {
                if (ArchiveDisplayName(static_cast<int>(a)) != member) continue;
                DICOMFTP& archive = *sources_->Archives[a];
                for (int q = 0; q < static_cast<int>(archive.Queries.Count()); ++q) {
                    const FTPQuery* query = archive.GetQuery(q);
                    group.SaveQuery(query->GetName().c_str(), query);
                }
            }
        sources_->FileGroups.push_back(std::move(group));
    }
    SerializeSources(false);
    // This deletes the item that root points to, so nothing after it may use root.
    BuildSourceTree();
}

void WorkList::Command(int command) {
    if (IsBusy) return;
    // Update takes the source index for a single source and the group index for a group, because
    // in a group SourceIndex follows the selected row's member.
    if (command == kUpdate) RefreshSource(SourceKind, SourceKind == 2 || SourceKind == 3 ? SourceIndex : GroupIndex);
    else if (command == kSearch && tree_->currentItem()) OnTreeDoubleClick(tree_->currentItem());
}

void WorkList::OnTreeDoubleClick(QTreeWidgetItem* item) {
    if (!item || IsBusy) return;
    const std::uint32_t data = item->data(0, kDataRole).toUInt();
    const int kind = ItemKind(data);
    if (kind < 6 || kind > 9 || !item->parent()) return;
    const std::uint32_t parentData = item->parent()->data(0, kDataRole).toUInt();
    // "? Search" opens its editor, which belongs to the server dialogs; here
    // every saved query runs.
    RunSourceQuery(kind - 4, ItemIndex(parentData), ItemIndex(data));
}

void WorkList::OnTreeExpanding(QTreeWidgetItem* item) {
    const int kind = ItemKind(item->data(0, kDataRole).toUInt());
    // The extra role marks a source that has been connected, so that closing and opening it does
    // not connect again.
    if ((kind != 2 && kind != 3) || item->data(0, Qt::UserRole + 1).toBool()) return;
    item->setData(0, Qt::UserRole + 1, true);
    if (!ConnectSource(item)) {
        // A failed source is closed and unmarked, so opening it the next time tries again.
        item->setData(0, Qt::UserRole + 1, false);
        item->setExpanded(false);
    }
}

void WorkList::OnTreeMenu(const QPoint& at) {
    QTreeWidgetItem* item = tree_->itemAt(at);
    if (!item) return;
    tree_->setCurrentItem(item);
    const int kind = ItemKind(item->data(0, kDataRole).toUInt());
    QMenu menu(this);
    if (kind == 0 || kind == 1) {
        menu.addAction(QStringLiteral("Add new group server"), this, [this, item] { AddGroupServer(item); });
    } else if (kind >= 6 && kind <= 9) {
        menu.addAction(QStringLiteral("Run"), this, [this, item] { OnTreeDoubleClick(item); });
    } else {
        return;
    }
    // The menu runs until it is closed, so the captured item is alive when an action starts.
    // Adding a group rebuilds the tree, so the item must not be used after this line.
    menu.exec(tree_->viewport()->mapToGlobal(at));
}

// Remembers the clicked row of a group by its packed number and not by its position, so
// SelectRememberedRow can find it after a new sort.
void WorkList::OnListClick(const QModelIndex& index) {
    const Row* row = model_->RowAt(index.row());
    if (row && GroupIndex != -1) {
        if (SourceKind == 4 && static_cast<std::size_t>(GroupIndex) < sources_->DicomGroups.size())
            sources_->DicomGroups[static_cast<std::size_t>(GroupIndex)].RememberedRow = static_cast<std::int32_t>(row->data);
        if (SourceKind == 5 && static_cast<std::size_t>(GroupIndex) < sources_->FileGroups.size())
            sources_->FileGroups[static_cast<std::size_t>(GroupIndex)].RememberedRow = static_cast<std::int32_t>(row->data);
    }
    UpdateToolBar();
}

void WorkList::OnListSelection() {
    const QModelIndex current = list_->currentIndex();
    // In a group the rows come from different members, so the current row decides which source the
    // buttons refer to. Without a current row the last source stays.
    if (const Row* row = model_->RowAt(current.row())) SourceIndex = row->SourceIndex();
    const Row* row = SelectedRow();
    if (!row) {
        SetInfoText(QString());
        UpdateToolBar();
        return;
    }
    if (IsDicomSource) {
        DICOMRecord record;
        char mark = 'I';
        if (static_cast<std::size_t>(row->SourceIndex()) < DQRList.size() &&
            DQRList[static_cast<std::size_t>(row->SourceIndex())]->GetResult(row->RecordIndex(), record, mark)) {
            std::string date, time;
            record.FormatStudyDate(date, false);
            record.FormatStudyTime(time, false);
            auto field = [&](int f) {
                const char* t = record.GetField(f);
                return QString::fromUtf8(t && std::string_view(t) != "*" ? t : "").replace(QLatin1Char('^'), QLatin1Char(' '));
            };
            // The first arg call fills the nine lowest markers, %1 to %9, and the second fills %10
            // and %11. A new field moves this split, so both calls need checking.
            SetInfoText(QStringLiteral("%1: %2\n%3: %4   %5: %6   \n%7: %8   %9\n%10: %11")
                            .arg(QStringLiteral("DICOM Server"), Q(ServerDisplayName(row->SourceIndex())),
                                 QStringLiteral("Reading Physician"), field(rec::StReadPhName),
                                 QStringLiteral("Referencing Physician"), field(rec::StRefPhName),
                                 QStringLiteral("Study Time"), Q(date.substr(0, 30)), Q(time.substr(0, 30)))
                            .arg(QStringLiteral("Description"), field(rec::StDescr)));
        }
    } else if (static_cast<std::size_t>(row->SourceIndex()) < sources_->Archives.size()) {
        DICOMFTP& a = *sources_->Archives[static_cast<std::size_t>(row->SourceIndex())];
        if (static_cast<std::size_t>(row->RecordIndex()) < a.Listing.size()) {
            const DICOMRecord& entry = a.Listing[static_cast<std::size_t>(row->RecordIndex())];
            long long size = 0;
            bool folder = false;
            const char* name = entry.GetFileEntry(size, folder);
            SetInfoText(QStringLiteral("File Server: %1\nDirectory: %2\nFile/Folder Name: %3")
                            .arg(Q(a.GetName()), QString::fromUtf8(entry.GetField(rec::ExtraKey)), QString::fromUtf8(name)));
        }
    }
    UpdateToolBar();
}

void WorkList::OnHeaderClick(int column) {
    if (model_->rowCount() <= 2) return;
    // A second click on the same column turns the order round and a new column starts ascending.
    // The choice lasts until the next FillList, which sets its own column.
    if (column == SortColumn) SortAscending = !SortAscending;
    else SortColumn = column, SortAscending = true;
    model_->Sort(SortColumn, SortAscending);
}

}  // namespace ws::browser
