#include "ws/app/CDCMApp.h"

#include "ws/app/AppHelpers.h"
#include "ws/app/CCustomFileDialog.h"
#include "ws/browser/WorkList.h"
#include "ws/dicomcodec/ImageCodec.h"
#include "ws/dicomnet/ServiceClass.h"
#include "ws/frame/CMainFrame.h"
#include "ws/servers/LogFile.h"
#include "ws/sources/SourceLists.h"
#include "platform/Folders.h"
#include "platform/Prompt.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPointer>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace ws {
namespace {

// Ids of the database and file commands.
constexpr int kFirstDatabaseCommand = 32922, kLastDatabaseCommand = 32935;
// The ids of kAttachDocument, kImportDocument and kRemoveDocument must stay consecutive, because
// OnDatabaseCommand computes the mode from their distance.
constexpr int kCopyIntoDatabase = 32922, kAttachLocations = 32923, kRemoveFiles = 32926, kAttachDocument = 32927,
              kImportDocument = 32928, kRemoveDocument = 32929, kAdministerUsers = 32930, kOpenFilesFolders = 32931,
              kExportImages = 32932, kDatabaseOptions = 32935;
constexpr int kCloseAll = 33177, kCloseAllButActive = 33178;

// The wait cursor for the length of a call.
class WaitCursor {
public:
    // Override cursors need a QApplication; with a plain QCoreApplication, or none, the object
    // does nothing. The answer is kept so that the destructor undoes exactly what was done here,
    // as Qt stacks these cursors.
    WaitCursor() : active_(qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        if (active_) QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor() {
        if (active_) QApplication::restoreOverrideCursor();
    }

private:
    bool active_;
};

// The format must hold one %s and no other conversion. The buffer fits because the value replaces
// the two characters of the %s, so the sum of both lengths plus the end mark is enough.
std::string Format(const char* format, const std::string& value) {
    std::vector<char> text(std::strlen(format) + value.size() + 1);
    std::snprintf(text.data(), text.size(), format, value.c_str());
    return text.data();
}

}  // namespace

CDCMApp::CDCMApp(ISystemStandIns* system) : BasicApp(system), documents_(&noDocuments_) {
    localAccessLog_.SetLogName(kLocalAccessLogName);
    webAccessLog_.SetLogName(kWebAccessLogName);
    SetClientLog(&localLog_);
    SetServerLog(&serverLog_);
    // A QObject belongs to the thread that creates it, and calls queued to it run there. The
    // thread that constructs the application is thus the one that handles received records.
    postTarget_ = std::make_unique<QObject>();
}

CDCMApp::~CDCMApp() {
    // The exit sequence may still log; the channels then write nothing.
    Exit();
    // The two logs are members, so a pointer left registered would dangle. The comparison spares a
    // log that someone else has registered in the meantime.
    if (ClientLog() == &localLog_) SetClientLog(nullptr);
    if (ServerLog() == &serverLog_) SetServerLog(nullptr);
    SetStatusProgressSink(nullptr);
    ServiceClass::SetActivityNotifier(nullptr);
}

void CDCMApp::SetDocumentTemplate(IDocumentTemplate* documents) {
    documents_ = documents ? documents : &noDocuments_;
}

// When the folder cannot be made, the method ends before any path or sink is set. Rotation is set
// before the paths, so it is in force when a log gets its file. A missing size setting reads as 0.
void CDCMApp::SetUpLogs() {
    std::filesystem::path folder = logFolder_.empty() ? platform::LogFolder() : std::filesystem::path(logFolder_);
    std::error_code error;
    if (!platform::MakePrivateFolder(folder, error)) {
        Log("The log folder " + folder.string() + " could not be made: " + error.message());
        return;
    }
    long long rotate = std::atoll(MachineSetting(kLogRotateSizeValue, "").c_str());
    for (LogFile* log : {&localLog_, &serverLog_}) log->SetRotation(rotate, DICOMViewLog::kDefaultKeptFiles);
    localLog_.SetPath((folder / kLocalLogFileName).string());
    serverLog_.SetPath((folder / kServerLogFileName).string());
    SetLogSink([this](const std::string& line) { serverLog_.ShowLine(("ERROR: " + line).c_str()); });
}

void CDCMApp::LoadProfile(int recentFiles) { LoadRecentFileList(recentFiles); }

void CDCMApp::LoadRecentFileList(int size) {
    if (size > 0) {
        // With a size of zero or less no list is made, so every use of recentFiles_ has to test
        // for null.
        recentFiles_ = std::make_unique<ORecentFileList>(*this, size);
        recentFiles_->ReadList();
    }
    previewPages = GetProfileInt("Settings", "PreviewPages", 0);
}

void CDCMApp::SerializeSettings(bool load) {
    AppSettings& settings = Settings();
    if (load) {
        settings.Serialize(true);
        // The frame's rectangle is the frame's: read here, validated there.
        SavedFrameRect& r = SavedRect();
        // Saving uses the same order of left, right, top, bottom, and the two must change
        // together. An edge missing from the settings keeps what SetEmpty gave it, and
        // ValidateSavedRect then judges the whole.
        int* values[4] = {&r.left, &r.right, &r.top, &r.bottom};
        r.SetEmpty();
        for (int i = 0; i < 4; ++i)
            if (settings.values.frameRectangle[static_cast<std::size_t>(i)])
                *values[i] = std::atoi(settings.values.frameRectangle[static_cast<std::size_t>(i)]->c_str());
        ValidateSavedRect();
        return;
    }
    const SavedFrameRect& r = SavedRect();
    const int values[4] = {r.left, r.right, r.top, r.bottom};
    for (int i = 0; i < 4; ++i) settings.values.frameRectangle[static_cast<std::size_t>(i)] = std::to_string(values[i]);
    if (!settings.Serialize(false)) Log("The settings could not be saved in " + DataFolder());
}

// Settings are loaded before the frame, which needs allMonitorDisplay when it is created. The
// frame exists before the command line is processed, so files opened there can report to its
// status bar, and it is shown only afterwards. Returning false ends startup early, with whatever
// was made until then left to the destructor.
bool CDCMApp::InitInstance(const std::vector<std::string>& arguments) {
    InitFileDialogTexts();
    if (!Initialize(arguments)) return false;
    SetUpLogs();
    SerializeSettings(true);

    // The study database in the data folder: records the documents take,
    // progress on the status bar.
    ODBCDatabase& database = Database();
    database.SetConnectionString(connection_);
    database.hooks.openFile = [this](const char* path) { return OpenAndAdd(path); };
    database.Open(DataFolder().c_str(),
                  [this](Array<DICOMRecord>& records) { ReceiveRecords(records); },
                  [](int percent, const char* text, int flags) {
                      ShowStatusProgress(percent, text, flags);
                      return 0;
                  });

    frame_ = std::make_unique<CMainFrame>();
    if (!frame_->OnCreate(Settings().values.allMonitorDisplay)) return false;
    frame_->MakeMainWindow();
    SetStatusProgressSink(&CMainFrame::ShowStatusProgress);
    ServiceClass::SetActivityNotifier(&CMainFrame::PostStoreActivity);
    // The frame is the context object of these connections, so Qt drops them, and the captured
    // this, when the frame is destroyed.
    QObject::connect(frame_.get(), &CMainFrame::command, frame_.get(), [this](int id) { OnCommand(id); });
    QObject::connect(frame_.get(), &CMainFrame::filesDropped, frame_.get(), [this](const QStringList& paths) {
        FileList files;
        for (const QString& path : paths) files.AddPath(path.toStdString().c_str());
        OpenFileList(files, false);
    });
    QMenu* file = frame_->FileMenu();
    // The worklist's tick and the recent files are brought up to date each time the menu opens, so
    // nothing has to refresh them when they change.
    QObject::connect(file, &QMenu::aboutToShow, frame_.get(), [this] {
        for (QAction* action : frame_->FileMenu()->actions())
            if (action->data().toInt() == cmd::kDisplayWorklist) action->setChecked(OnUpdateDisplayWorklist());
        if (recentFiles_ && frame_->RecentFilePlaceholder()) {
            std::error_code ec;
            recentFiles_->UpdateMenu(*frame_->FileMenu(), *frame_->RecentFilePlaceholder(),
                                     std::filesystem::current_path(ec).string());
        }
    });
    QObject::connect(file, &QMenu::triggered, frame_.get(), [this](QAction* action) {
        // The placeholder shares the id kFirstRecentFile with the first real entry. For that id
        // the action itself is compared, so choosing the placeholder opens nothing.
        const int id = action->data().toInt();
        if (id > cmd::kFirstRecentFile && id <= cmd::kLastRecentFile) OnOpenRecentFile(id);
        else if (id == cmd::kFirstRecentFile && action != frame_->RecentFilePlaceholder()) OnOpenRecentFile(id);
    });

    ProcessCommandLine(arguments);

    if (frame_->StartupShowCommand() == 3) frame_->showMaximized();
    else frame_->show();
    // The saved rectangle holds edges while setGeometry wants a size: left 100 and right 1100 give
    // a width of 1000. A frame that spans the monitors keeps its own geometry.
    if (!frame_->Spanning() && ValidateSavedRect()) {
        const SavedFrameRect& r = SavedRect();
        frame_->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    frame_->update();
    frame_->SetStatusPanes(Dictionary().Count() > 0, database.GetDatabaseKindName(true), connection_);
    UpdateMainWindowTitle();
    // A restarted workstation receives as it did: every port of the node
    // list is listened on, and the string servers that ran run again.
    StringServerList().SerializeStringServers(true);
    StartStringServer(-1);
    StartAEListeners();
    return true;
}

void CDCMApp::ProcessCommandLine(const std::vector<std::string>& arguments) {
    std::size_t switches = 0;
    // Switches are recognised only in the first two places after the program name. Their number
    // decides where the paths begin: with one switch, reading starts at index 2. A codec option is
    // not counted and is then tried as a path, which the stat test below skips unless a file has
    // that name.
    for (std::size_t i = 1; i < arguments.size() && i <= 2; ++i) {
        ParseCodecOption(arguments[i].c_str());
        if (arguments[i] == kPreviewSwitch) {
            previewSwitch = true;
            ++switches;
        } else if (arguments[i] == kRunServerSwitch) {
            runServerAtExit = true;
            ++switches;
        }
    }
    FileList list;
    for (std::size_t i = switches + 1; i < arguments.size(); ++i) {
        const std::string& path = arguments[i];
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) continue;
        // In preview nothing is opened or imported one by one; the paths gather in list, and
        // ShowFileList gets them together after the loop.
        if (previewSwitch) {
            list.AddPath(path.c_str());
        } else if (S_ISDIR(st.st_mode)) {
            // The list so far is imported: a folder named twice adds nothing twice.
            list.AddPath(path.c_str());
            documents_->SetLoadMessages(false);
            Database().ImportFiles(&list, importmode::kOpenAdd, true);
            documents_->SetLoadMessages(true);
        } else {
            // Files opened in bulk report no load failure one by one.
            documents_->SetLoadMessages(false);
            OpenDocumentFile(path);
            documents_->SetLoadMessages(true);
        }
    }
    if (previewSwitch) ShowFileList(list);
}

bool CDCMApp::OpenAndAdd(const char* path) {
    // Open and add: the file is recorded where it lies, then offered as a
    // document; what the documents make of it does not undo the record.
    const bool added = Database().AddFile(path, false);
    OpenFile(path, false);
    return added;
}

// Exiting is set first, because OnCommand and OnDisplayWorklist refuse to bring up their windows
// once it is true. The running scan is waited for before the parts it might need are taken down.
// Exit is called again by the destructor, so it has to bear a second call.
int CDCMApp::ExitInstance() {
    Exiting = true;
    if (studyList_) studyList_->WaitForScan();
    // The browser saves its sources while the database is still open.
    workList_.reset();
    SerializeSettings(false);
    if (recentFiles_) recentFiles_->WriteList();
    Exit();
    return 0;
}

// Null does not always mean failure: it is also returned when an open document takes the series
// through OfferSeries. Each way out after the first status message sets the progress back to 0, so
// a new return must do the same.
DocumentHandle* CDCMApp::OpenFile(const char* path, bool attach) {
    if (!path || !*path || std::strcmp(path, "*") == 0) return nullptr;
    ShowStatusProgress(5, Format(kReadingStatus, path).c_str());
    std::unique_ptr<SeriesHandle> series;
    {
        WaitCursor wait;
        series = documents_->ReadSeries(path);
    }
    if (!series) {
        ShowStatusProgress(0, kCannotLoadStatus);
        return nullptr;
    }
    if (documents_->OfferSeries(*series)) {
        ShowStatusProgress(0, kReadyStatus);
        return nullptr;
    }
    // The series changes hands here and must not be used afterwards. Until this point it is only
    // lent to OfferSeries, and is freed on return if an open document has taken it up.
    DocumentHandle* document = documents_->CreateFromSeries(std::move(series));
    if (!document) {
        ShowStatusProgress(0, kCannotLoadStatus);
        return nullptr;
    }
    ShowStatusProgress(0, kReadyStatus);
    // A document that ends up without a series is closed again before it can enter the recent
    // list, the database or DocumentOpened.
    if (!documents_->HasSeries(*document)) {
        documents_->Close(*document);
        if (recentFiles_) recentFiles_->PruneAliases();
        return nullptr;
    }
    if (recentFiles_) recentFiles_->AddWithAlias(documents_->Title(*document), path);
    if (attach) documents_->UpdateDatabase(*document, importmode::kAttach);
    documents_->DocumentOpened(*document);
    return document;
}

// Returns the result of the last file only, so null can come back although earlier files were
// opened.
DocumentHandle* CDCMApp::OpenFileList(FileList& files, bool attach) {
    const int count = files.CountFiles();
    if (count == 0) return nullptr;
    if (count > kManyFilesLimit && askBeforeManyFiles) {
        platform::PromptRequest question;
        char text[128];
        std::snprintf(text, sizeof text, kManyFilesQuestion, count);
        question.text = text;
        question.buttons = platform::PromptButtons::YesNo;
        question.icon = platform::PromptIcon::Question;
        if (platform::CurrentPrompt().Ask(question) != platform::PromptAnswer::Yes) return nullptr;
        // Only a Yes stops the question for later lists; after a No the next long list asks again.
        askBeforeManyFiles = false;
    }
    DocumentHandle* last = nullptr;
    for (const char* path = files.First(); path; path = files.Next()) last = OpenFile(path, attach);
    return last;
}

// The queued connection makes the work wait for the event loop of postTarget_'s thread, even if
// the caller is on that thread already. False means that nothing was posted, and the caller must
// then give back its claim.
bool CDCMApp::PostReceivedRecords() {
    if (!postTarget_ || !QCoreApplication::instance()) return false;
    return QMetaObject::invokeMethod(
        postTarget_.get(), [this] { ProcessReceivedRecords(); }, Qt::QueuedConnection);
}

// A refused record is only missing from the display queue; the loop goes on with the next one and
// a single warning gives the total. If posting fails, CallRan returns the claim, so that a later
// batch can try to post again.
void CDCMApp::ReceiveRecords(Array<DICOMRecord>& records) {
    std::uint32_t refused = 0;
    for (std::uint32_t i = 0; i < records.Count(); ++i)
        if (!PendingRecords().Offer(*records.At(i))) ++refused;
    if (refused > 0) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "Server WARNING: %u received object(s) stored but not shown: %u wait to be shown already",
                      refused, PendingRecordQueue::kLimit);
        LogImportantMessage(line);
    }
    if (PendingRecords().ClaimCall() && !PostReceivedRecords()) PendingRecords().CallRan();
}

void CDCMApp::ProcessReceivedRecords() {
    Array<DICOMRecord> records(1);
    // The claim is released before the queue is emptied. The other way round, a record offered
    // between the two steps could find the claim still held and stay in the queue with no call on
    // its way.
    PendingRecords().CallRan();
    PendingRecords().TakeAll(records);
    if (records.Count() == 0) return;
    // Counting down keeps the index right, since a removal only moves records that have been
    // looked at already.
    for (std::uint32_t i = records.Count(); i-- > 0;)
        if (Database().IsRequestPending(*records.At(i))) records.Remove(i);
    if (records.Count() > 0) documents_->OfferRecords(records);
    // A study the user closed is not opened again by its late images.
    for (std::uint32_t i = records.Count(); i-- > 0;)
        if (documents_->IsClosedStudy(*records.At(i))) records.Remove(i);
    // Each pass opens the file of the first record, removes that record whether or not it opened,
    // and offers the rest to the new document. The list shrinks by at least one each time, so the
    // loop ends even if every file fails.
    while (records.Count() > 0) {
        const std::string path = records.At(0)->GetField(rec::Filename);
        DocumentHandle* document = OpenFile(path.c_str(), false);
        records.Remove(0);
        if (document) documents_->AddRecords(*document, records);
    }
}

// The inner block ends the wait cursor before the status and the view are refreshed. Messages
// about single load failures are off for the length of the import and have to be turned on again.
void CDCMApp::ImportFiles(FileList& files, int mode) {
    {
        WaitCursor wait;
        documents_->SetLoadMessages(false);
        Database().ImportFiles(&files, mode, false);
        documents_->SetLoadMessages(true);
    }
    ShowStatusProgress(0, kReadyStatus);
    documents_->RefreshActiveView();
}

void CDCMApp::ShowFileList(FileList& files) {
    if (!studyList_) return;
    // A request made during a scan is answered with a message and dropped, not queued; the user
    // has to repeat it.
    if (studyList_->Scanning()) {
        platform::PromptRequest message;
        message.text = kScanRunningMessage;
        platform::CurrentPrompt().Ask(message);
        return;
    }
    // The scan gets a list of its own; nothing waits for it to copy.
    auto copy = std::make_unique<FileList>();
    copy->CopyRoots(files);
    studyList_->Scan(std::move(copy));
}

void CDCMApp::OnCommand(int id) {
    if (id >= kFirstDatabaseCommand && id <= kLastDatabaseCommand) {
        // The same test that enables the menu item is made again here, so a command that arrives
        // by another way is held to the same rule.
        if (OnUpdateDatabaseCommand(id)) OnDatabaseCommand(id);
    } else if (id == cmd::kStudyList) {
        if (!Exiting && studyList_) studyList_->Show();
    } else if (id == cmd::kDisplayWorklist) {
        OnDisplayWorklist();
    } else if (id == kCloseAll || id == kCloseAllButActive) {
        OnCloseDocuments(id);
    }
}

bool CDCMApp::OnUpdateDatabaseCommand(int id) {
    if (id == kAdministerUsers || id == kDatabaseOptions) return Database().IsLoggedUserAdministrator();
    return true;
}

void CDCMApp::OnDatabaseCommand(int id) {
    switch (id) {
        case kCopyIntoDatabase:
        case kAttachLocations:
        case kRemoveFiles:
        case kOpenFilesFolders:
        case kExportImages:
            RunFileDialogCommand(id);
            break;
        case kAttachDocument:
        case kImportDocument:
        case kRemoveDocument:
            // The mode is the distance from the first of the three ids: kRemoveDocument, 32929 -
            // 32927, gives 2. Without an active document the command does nothing.
            if (DocumentHandle* document = documents_->Active())
                documents_->UpdateDatabase(*document, id - kAttachDocument);
            break;
        default:
            // Record removal, users, options and the worklist editor come
            // with their dialogs.
            break;
    }
}

// Purpose 5 is left for kRemoveFiles, so another command sent here would be treated as a removal
// unless it is added to both id chains. Purposes 1 to 3 start in the folder for opening, 4 and 5
// in the one for saving.
void CDCMApp::RunFileDialogCommand(int id) {
    const int purpose = id == kCopyIntoDatabase   ? 1
                        : id == kAttachLocations  ? 2
                        : id == kOpenFilesFolders ? 3
                        : id == kExportImages     ? 4
                                                  : 5;
    CCustomFileDialog dialog(purpose, frame_.get());
    FileDialogFolders& folders = SharedFileDialogFolders();
    dialog.SetFolder(QString::fromStdString(purpose == 3 || purpose == 1 || purpose == 2 ? folders.strOpenDir
                                                                                         : folders.strSaveDir));
    if (purpose == 3) dialog.BindPreloadOnly(&Settings().values.preloadStudy);
    if (dialog.DoModal() != 1 || dialog.SelectedCount() == 0) return;
    FileList files;
    for (int n = 0; n < dialog.SelectedCount(); ++n) files.AddPath(dialog.GetSelectedFile(n).c_str());
    // Without subfolders the depth limit of 0 is set before the list goes on to the scan or the
    // import, so it holds for both.
    if (!dialog.SelectSubfolders()) files.SetDepthLimit(0);
    if (purpose == 3 && dialog.OpenStudyList()) {
        ShowFileList(files);
        return;
    }
    int mode = id == kCopyIntoDatabase   ? importmode::kCopy
               : id == kAttachLocations  ? importmode::kAttach
               : id == kOpenFilesFolders ? importmode::kOpenAdd
                                         : importmode::kRemove;
    // Until here an export carries kRemove, the last branch of the chain above. Every branch below
    // must therefore set a mode, or the export would run as a removal.
    if (id == kExportImages) {
        const int type = dialog.ChosenType();
        if (type == 2) mode = importmode::kAnonymised;
        else if (type == 1) mode = importmode::kText;
        else {
            ImageExportCode = dialog.GetImageExportCode();
            mode = importmode::kExportImages;
        }
    }
    ImportFiles(files, mode);
}

void CDCMApp::OnOpenRecentFile(int id) {
    if (!recentFiles_) return;
    // The index counts from the first recent id, so the third entry has index 2. An entry whose
    // file yields no document is removed from the list.
    const int index = id - cmd::kFirstRecentFile;
    const std::vector<std::string> entries = recentFiles_->Entries();
    if (index < 0 || index >= static_cast<int>(entries.size())) return;
    OpeningRecentFile = true;
    if (!OpenDocumentFile(entries[static_cast<std::size_t>(index)])) recentFiles_->Remove(index);
    OpeningRecentFile = false;
}

void CDCMApp::OnCloseDocuments(int id) {
    if (id == kCloseAll) documents_->CloseAll();
    else if (documents_->Active()) documents_->CloseAllButActive();
}

void CDCMApp::UpdateMainWindowTitle() {
    // A leading underscore marks a title still to be filled in; any other title is shown
    // unchanged. The login is added only when there is more than one user to tell apart.
    if (!title_.empty() && title_[0] == '_') {
        std::optional<User> user = Database().GetLoggedUser();
        if (user && Database().Settings().UserCount() > 1) {
            std::vector<char> text(std::strlen(kTitleWithUser) + std::strlen(kApplicationTitle) + user->Login().size() + 1);
            std::snprintf(text.data(), text.size(), kTitleWithUser, kApplicationTitle, user->Login().c_str());
            title_ = text.data();
        } else {
            title_ = kApplicationTitle;
        }
    }
    if (frame_) frame_->setWindowTitle(QString::fromStdString(title_));
}

// The browser is made on first use and kept, so later calls only hide or show it. If OnInitDialog
// fails, it is discarded and workList_ stays null, so the next command tries afresh.
void CDCMApp::OnDisplayWorklist() {
    if (Exiting || !frame_) return;
    if (!workList_) {
        if (!browserSources_) browserSources_ = std::make_unique<SourceLists>();
        auto browser = std::make_unique<browser::WorkList>(
            &Database(), browserSources_.get(), std::filesystem::path(DataFolder()) / kSourcesFileName, frame_.get());
        if (!browser->OnInitDialog()) return;
        // Minimised, it goes as this command takes it away: hidden, and
        // shown normally the next time.
        QObject::connect(browser.get(), &browser::WorkList::minimiseRequested, frame_.get(), [this] {
            if (!workList_) return;
            workList_->hide();
            workList_->setWindowState(workList_->windowState() & ~Qt::WindowMinimized);
        });
        workList_ = std::move(browser);
    }
    if (OnUpdateDisplayWorklist()) {
        workList_->hide();
        return;
    }
    // Hiding does not clear the minimised state, so it is removed before showing; otherwise the
    // window could come back as an icon.
    workList_->setWindowState(workList_->windowState() & ~Qt::WindowMinimized);
    workList_->show();
    workList_->raise();
    workList_->activateWindow();
}

// A minimised browser counts as not displayed. The menu's tick and the choice between hiding and
// showing both rest on this test, so they agree.
bool CDCMApp::OnUpdateDisplayWorklist() const {
    return workList_ && workList_->isVisible() && !workList_->isMinimized();
}

}  // namespace ws
