/*
 * Builds the main window and keeps its commands, status panes and thumbnails current. Commands sit
 * in a map from id to an action and its callbacks: the actions are created first, menus and bars
 * then share them, and SetCommand attaches the behaviour. UpdateCommandUI runs on a timer, before
 * menus open and after a triggered command, and asks the callbacks anew for the enabled and
 * checked states. Progress, connection and patient data are pushed in by callers. Closing goes
 * through closeEvent, where a guard, a question and a last hook decide and prepare the end.
 */
#include "acq/app/CMainFrame.h"

#include "acq/app/CThumbnailDlgBar.h"
#include "acq/app/CommandIcons.h"
#include "acq/app/Commands.h"
#include "acq/app/ViewLayout.h"

#include "acq/imageobject/CAImage.h"

#include "acq/appcore/CTessaroApp.h"
#include "acq/appcore/GetResString.h"
#include "acq/fixtoolbar/CFixToolBar.h"
#include "acq/strings/StringIds.h"
#include "acq/widgets/CButtonST.h"
#include "acq/widgets/CCommandMenu.h"
#include "acq/widgets/MessageBox.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <span>

namespace app {

namespace {

// Five updates a second: a change of state that nobody announces reaches the buttons after about
// this time.
constexpr int kUiUpdateMs = 200;
namespace ids = strings::id;

QString Res(int id) { return QString::fromUtf8(appcore::GetResString(id)); }

// Only the first %s is replaced, and by plain text replacement, so a percent sign inside the value
// has no effect. A resource without %s comes back unchanged.
QString Format(int id, const std::string& value) {
    std::string text = appcore::GetResString(id);
    const std::size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, value);
    return QString::fromStdString(text);
}

// The connection pane's icon: a green or a red light.
QPixmap ConnectionLight(bool connected) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(60, 60, 60));
    p.setBrush(connected ? QColor(40, 170, 70) : QColor(200, 40, 40));
    p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    return pixmap;
}

// A label as wide as `widthText` in the status bar's font.
QLabel* FixedPane(QWidget* parent, const QString& widthText) {
    // The sample text sets a minimum width, which keeps the neighbouring panes from shifting as
    // shorter texts come and go.
    auto* label = new QLabel(parent);
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(widthText) + 8);
    return label;
}

// Used for both the View menu and the toolbar's drop-down, so the two offer the same layouts in
// the same order.
const int kMenuLayout[] = {cmd::kLayout1x1, cmd::kLayout1x2, cmd::kLayout2x1,
                           cmd::kLayout2x2, cmd::kLayout2x3, cmd::kLayout3x2};
const int kMenuShutter[] = {cmd::kShutterRectangle, cmd::kShutterCircle, cmd::kShutterPolygon, cmd::kShutterOff};
const int kMenuMarker[] = {cmd::kLeftMarker, cmd::kRightMarker};
const int kMenuAnalyses[] = {cmd::kLineMeasurement, cmd::kAngle, cmd::kCobb,         cmd::kNorberg, cmd::kVhs,
                             cmd::kTplo,            cmd::kTta,   cmd::kLineProfile, cmd::kRoiHistogram};
const int kMenuAnnotation[] = {cmd::kLeftMarker, cmd::kRightMarker, cmd::kFreeText, cmd::kMoveMarker,
                               cmd::kDeleteMarker, cmd::kEditAnnotation};

// The images of the drop-down menus, as on the toolbar's buttons.
constexpr QSize kMenuImageSize(32, 30);

QIcon AnnotationModeIcon(bool on) {
    return QIcon(QPixmap::fromImage(IconResource(on ? kIconAnnotationModeOn : kIconAnnotationModeOff)));
}

}  // namespace

CMainFrame::CMainFrame(QWidget* view) {
    setWindowTitle(Res(ids::kProgramTitle));
    setObjectName(QStringLiteral("mainFrame"));
    if (view) setCentralWidget(view);
    // The order of these calls matters. Menus and bars look their actions up by id and find none
    // before CreateActions has run, and UpdatePatientInfo clears labels that belong to the
    // thumbnail bar.
    CreateActions();
    CreateMenus();
    CreateToolBar();
    CreateThumbnailBar();
    CreateStatusBar();
    UpdatePatientInfo(nullptr);
    uiUpdate_.setInterval(kUiUpdateMs);
    connect(&uiUpdate_, &QTimer::timeout, this, &CMainFrame::UpdateCommandUI);
    uiUpdate_.start();
    // Only the interval is set here; CLoginFlow starts the timer after a login and stops it at
    // logout.
    autoLogout_.setInterval(kAutoLogoutPeriodMs);
    // The frame carries out these three commands itself. The others have no handler yet, so the
    // update below leaves them disabled until SetCommand is called for them.
    SetCommand(cmd::kMaximumView, [this] { ToggleMaximumView(); }, {}, [this] { return maximumView_; });
    SetCommand(cmd::kHelpContents, [this] { OpenHelp(); });
    SetCommand(cmd::kExit, [this] { close(); });
    UpdateCommandUI();
}

CMainFrame::~CMainFrame() = default;

void CMainFrame::CreateActions() {
    for (const CommandInfo* info = CommandsBegin(); info != CommandsEnd(); ++info) {
        auto* action = new QAction(QString::fromUtf8(info->text.data(), static_cast<int>(info->text.size())), this);
        if (!info->shortcut.empty())
            action->setShortcut(QKeySequence(QString::fromUtf8(info->shortcut.data(), static_cast<int>(info->shortcut.size()))));
        action->setIcon(CommandIcon(info->id, 32));
        action->setIconVisibleInMenu(false);
        action->setData(info->id);  // menus find the item's image by it
        // Stays off until UpdateCommandUI finds a handler and no rule against it.
        action->setEnabled(false);
        const int id = info->id;
        // The handler is looked up by id when the action is triggered, not bound now, so
        // SetCommand may supply or replace it at any later time.
        connect(action, &QAction::triggered, this, [this, id] {
            const auto it = commands_.find(id);
            if (it != commands_.end() && it->second.run) it->second.run();
            // A command often changes what other commands may do; updating here spares the wait
            // for the next timer tick.
            UpdateCommandUI();
        });
        addAction(action);  // short-cuts work while the menu is hidden (maximum view)
        commands_[id].action = action;
    }
}

void CMainFrame::CreateMenus() {
    // An id of 0 in the list stands for a separator, so no command can use 0 as its id.
    auto add = [this](QMenu* menu, std::initializer_list<int> ids) {
        for (int id : ids) {
            if (id) menu->addAction(Action(id));
            else menu->addSeparator();
        }
    };
    add(menuBar()->addMenu(QStringLiteral("&File")), {cmd::kLogin, cmd::kLogout, 0, cmd::kExit});
    QMenu* study = menuBar()->addMenu(QStringLiteral("&Study"));
    add(study, {cmd::kAcquireStudy, cmd::kStudyList, cmd::kModalityWorklist, cmd::kCloseStudy, cmd::kTransferStatus, 0,
                cmd::kArchiveStudy});
    QMenu* import = study->addMenu(QStringLiteral("&Import"));
    add(import, {cmd::kImportDicom, cmd::kImportDicomDir});
    QMenu* exportMenu = study->addMenu(QStringLiteral("&Export"));
    add(exportMenu, {cmd::kExportHardDrive, cmd::kExportCd});
    // The Study menu is filled in two rounds, because entries appear in the order they are added
    // and the Import and Export submenus belong in between.
    add(study, {0, cmd::kDicomPrint, cmd::kErasePlate});
    add(menuBar()->addMenu(QStringLiteral("&Image")),
        {cmd::kWindowLevel, cmd::kZoom, cmd::kPan, cmd::kMagnifier, cmd::kPixelValue, cmd::kHistogram, 0, cmd::kFit,
         cmd::kFullResolution, cmd::kFlipHorizontal, cmd::kFlipVertical, cmd::kRotateClockwise,
         cmd::kRotateCounterClockwise, cmd::kInvert, cmd::kReset, 0, cmd::kViewOriginal, cmd::kReprocess,
         cmd::kSaveAsJpeg, cmd::kDicomTags, cmd::kDeleteImage});
    add(menuBar()->addMenu(QStringLiteral("&Tools")),
        {cmd::kLineMeasurement, cmd::kAngle, cmd::kCobb, cmd::kNorberg, cmd::kVhs, cmd::kTplo, cmd::kTta, 0,
         cmd::kLineProfile, cmd::kRoiHistogram, 0, cmd::kEditAnnotation});
    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    QMenu* layout = view->addMenu(QStringLiteral("&Layout"));
    for (int id : kMenuLayout) layout->addAction(Action(id));
    add(view, {cmd::kMaximumView});
    add(menuBar()->addMenu(QStringLiteral("&Configuration")),
        {cmd::kApplicationConfiguration, cmd::kDicomConfiguration, cmd::kReaderMaintenance});
    add(menuBar()->addMenu(QStringLiteral("&Help")), {cmd::kHelpContents, 0, cmd::kAbout});
    // The search goes down into submenus such as Import and Layout, so these also refresh before
    // they open and send their mouse moves to eventFilter. It happens once: a menu added to the
    // bar later has to be connected separately.
    for (QMenu* menu : menuBar()->findChildren<QMenu*>()) {
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
        menu->installEventFilter(this);
    }
}

void CMainFrame::CreateToolBar() {
    toolBar_ = new fixtoolbar::CFixToolBar(QStringLiteral("Main"), this);
    toolBar_->setObjectName(QStringLiteral("mainToolBar"));
    toolBar_->setIconSize(QSize(28, 26));
    toolBar_->setOrientation(Qt::Vertical);
    toolBar_->setAllowedAreas(Qt::LeftToolBarArea | Qt::RightToolBarArea | Qt::BottomToolBarArea);
    addToolBar(Qt::LeftToolBarArea, toolBar_);
    // Each menu has a toolbar of the same items (the menu and its toolbar
    // share their resource id: 147 layout, 148 shutter, 32889 annotation,
    // 259 analyses).
    auto dropDown = [this](int id, std::span<const int> items) {
        auto* menu = new widgets::CCommandMenu(this);
        std::vector<QAction*> actions;
        for (int item : items) actions.push_back(Action(item));
        menu->LoadMenu(actions);
        // The image strip is made from the same list as the items, which keeps images and items in
        // step when the list changes.
        menu->LoadToolBar(items, ToolBarStrip(items, kMenuImageSize), kMenuImageSize);
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
        Action(id)->setMenu(menu);
        // With its menu the action becomes a drop-down button: the arrow
        // opens the menu.
        toolBar_->addAction(Action(id));
        // With this entry UpdateCommandUI judges the button by its menu items instead of by a
        // handler of its own.
        dropDowns_[id] = menu;
    };
    for (int id : {cmd::kWindowLevel, cmd::kZoom, cmd::kPan, cmd::kMagnifier, cmd::kFit, cmd::kFullResolution,
                   cmd::kReset, cmd::kInvert, cmd::kFlipHorizontal, cmd::kFlipVertical, cmd::kRotateClockwise,
                   cmd::kRotateCounterClockwise, cmd::kHistogram})
        toolBar_->addAction(Action(id));
    toolBar_->addSeparator();
    dropDown(cmd::kLayout, kMenuLayout);
    dropDown(cmd::kShutter, kMenuShutter);
    dropDown(cmd::kMarker, kMenuMarker);
    dropDown(cmd::kAnalyses, kMenuAnalyses);
    dropDown(cmd::kAnnotation, kMenuAnnotation);
    Action(cmd::kAnnotationMode)->setIcon(AnnotationModeIcon(false));
    toolBar_->addAction(Action(cmd::kAnnotationMode));
}

// Two actions stand for the same mode: the toolbar button shows it by its image, the menu item by
// its check mark. Setting both here keeps them in agreement.
void CMainFrame::SetEditAnnotationIcon(bool on) {
    editAnnotationOn_ = on;
    Action(cmd::kAnnotationMode)->setIcon(AnnotationModeIcon(on));
    if (QAction* edit = Action(cmd::kEditAnnotation)) edit->setChecked(on);
    toolBar_->update();
}

void CMainFrame::CreateThumbnailBar() {
    thumbnailBar_ = new CThumbnailDlgBar(this);
    thumbnailDock_ = new QToolBar(QStringLiteral("Thumbnails"), this);
    thumbnailDock_->setObjectName(QStringLiteral("thumbnailBar"));
    thumbnailDock_->setMovable(false);
    thumbnailDock_->setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);
    thumbnailDock_->addWidget(thumbnailBar_);
    addToolBar(Qt::TopToolBarArea, thumbnailDock_);
    // A button follows its action in both directions: a click triggers the action, and the
    // action's changed signal brings the enabled state back. The last line of the loop sets the
    // starting state, as the signal only reports later changes.
    for (int id : CThumbnailDlgBar::kButtons) {
        widgets::CButtonST* button = thumbnailBar_->Button(id);
        QAction* action = Action(id);
        connect(button, &QAbstractButton::clicked, action, &QAction::trigger);
        connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
        button->setEnabled(action->isEnabled());
    }
}

void CMainFrame::CreateStatusBar() {
    QStatusBar* bar = statusBar();
    message_ = new QLabel(bar);
    message_->setObjectName(QStringLiteral("messagePane"));
    bar->addWidget(message_, 1);
    // This text and the other sample texts below are only measured for the width and are not
    // shown.
    scanStatus_ = FixedPane(bar, QStringLiteral("WAITING FOR CASSETTE TO BE INSERTED"));
    bar->addPermanentWidget(scanStatus_);
    progressPane_ = new QWidget(bar);
    progressPane_->setMinimumWidth(160);
    // The pane gets an empty layout now; SetProgress puts the bar into it on first use.
    new QHBoxLayout(progressPane_);
    progressPane_->layout()->setContentsMargins(0, 0, 0, 0);
    bar->addPermanentWidget(progressPane_);
    percentage_ = FixedPane(bar, QStringLiteral("100%"));
    bar->addPermanentWidget(percentage_);
    auto* connection = new QWidget(bar);
    auto* layout = new QHBoxLayout(connection);
    layout->setContentsMargins(4, 0, 4, 0);
    connectionIcon_ = new QLabel(connection);
    connection_ = FixedPane(connection, QStringLiteral("STATUS WITH ICON"));
    layout->addWidget(connectionIcon_);
    layout->addWidget(connection_);
    bar->addPermanentWidget(connection);
    // Comes last because it writes to both connection labels.
    SetScannerConnected(false);
}

QAction* CMainFrame::Action(int commandId) const {
    const auto it = commands_.find(commandId);
    return it == commands_.end() ? nullptr : it->second.action;
}

QMenu* CMainFrame::DropDownMenu(int commandId) const {
    const auto it = dropDowns_.find(commandId);
    return it == dropDowns_.end() ? nullptr : it->second;
}

// All three callbacks are replaced together, so one that is passed empty removes the earlier one.
// An empty enabled rule means the command is available whenever it has a handler.
void CMainFrame::SetCommand(int commandId, std::function<void()> run, std::function<bool()> enabled,
                            std::function<bool()> checked) {
    // An id outside the command table gets an entry without an action, which UpdateCommandUI
    // skips.
    Command& command = commands_[commandId];
    command.run = std::move(run);
    command.enabled = std::move(enabled);
    command.checked = std::move(checked);
    if (command.action) command.action->setCheckable(static_cast<bool>(command.checked));
}

void CMainFrame::SetDisabledReason(int commandId, std::function<std::string()> reason) {
    Command& command = commands_[commandId];
    // The command's own tip is saved only while no reason is set. Later the status tip may already
    // hold a reason text, which must not be taken for the original.
    if (command.action && !command.reason) command.tip = command.action->statusTip();
    command.reason = std::move(reason);
}

bool CMainFrame::HasHandler(int commandId) const {
    const auto it = commands_.find(commandId);
    return it != commands_.end() && static_cast<bool>(it->second.run);
}

// Returns an empty text unless the action is disabled and has a reason callback. It relies on the
// state left by the last UpdateCommandUI and does not evaluate the rule again.
std::string CMainFrame::DisabledReason(int commandId) const {
    const auto it = commands_.find(commandId);
    if (it == commands_.end() || !it->second.action || it->second.action->isEnabled() || !it->second.reason) return {};
    return it->second.reason();
}

void CMainFrame::UpdateCommandUI() {
    for (auto& [id, command] : commands_) {
        if (!command.action) continue;
        // A command nobody carries out stays disabled; one without a rule is always enabled.
        const bool enabled = command.run && (!command.enabled || command.enabled());
        if (command.action->isEnabled() != enabled) command.action->setEnabled(enabled);
        // Drop-down buttons wait for the second loop, since their final state is not known before
        // their items have been updated.
        if (!dropDowns_.count(id)) ShowReason(command);
        // A click toggles a checkable action by itself; this puts it back to what the callback
        // says, for instance when the command had no effect.
        if (command.checked) command.action->setChecked(command.checked());
    }
    // Drop-down buttons only open their menus: enabled when some item is.
    for (auto& [id, menu] : dropDowns_) {
        // The first loop has settled the items, so their states are current here. One enabled item
        // is enough to open the menu, but a rule of the button itself can still keep it off.
        bool any = false;
        for (QAction* item : menu->actions()) any = any || item->isEnabled();
        const auto it = commands_.find(id);
        const bool rule = it == commands_.end() || !it->second.enabled || it->second.enabled();
        Action(id)->setEnabled(any && rule);
        if (it != commands_.end()) ShowReason(it->second);
    }
}

void CMainFrame::ShowReason(Command& command) {
    if (!command.reason) return;
    const bool enabled = command.action->isEnabled();
    const QString tip = enabled ? command.tip : QString::fromStdString(command.reason());
    // This runs at every timer tick, so an unchanged text leaves the action alone.
    if (command.action->statusTip() == tip) return;
    command.action->setStatusTip(tip);
    // Without a tip the tooltip falls back to the command's text without its mnemonic mark, so
    // "&Exit" would show as "Exit".
    command.action->setToolTip(tip.isEmpty() ? command.action->text().remove(QLatin1Char('&')) : tip);
}

// A menu does not tell of its disabled items: the pointer over one shows
// why it is off.
bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    // The filter only looks: the event goes on to the base class in any case. Items that are
    // enabled or have no tip leave the message pane as it is.
    if (event->type() == QEvent::MouseMove)
        if (auto* menu = qobject_cast<QMenu*>(watched)) {
            const QAction* action = menu->actionAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            if (action && !action->isEnabled() && !action->statusTip().isEmpty()) SetMessageText(action->statusTip());
        }
    return QMainWindow::eventFilter(watched, event);
}

// A total of 0 ends the display and clears the pane. Otherwise the resource text must take two
// integers, the current item first and the total second.
void CMainFrame::ShowLoadingProgress(int current, int total) {
    if (total == 0) {
        message_->clear();
        return;
    }
    std::string text = appcore::GetResString(ids::kLoadingStudy);
    char buffer[300];
    std::snprintf(buffer, sizeof buffer, text.c_str(), current, total);
    message_->setText(QString::fromUtf8(buffer));
}

void CMainFrame::SetMessageText(const QString& text) { message_->setText(text); }
QString CMainFrame::MessageText() const { return message_->text(); }
QString CMainFrame::ScanStatusText() const { return scanStatus_->text(); }
QString CMainFrame::PercentageText() const { return percentage_->text(); }
QString CMainFrame::ConnectionText() const { return connection_->text(); }
int CMainFrame::Progress() const { return progress_ ? progress_->value() : 0; }

// The bar is created on the first call, so before that the pane is just empty space. Values
// outside 0 to 100 are pulled to the nearer end: 120 fills the bar.
void CMainFrame::SetProgress(int percent) {
    if (!progress_) {
        progress_ = new QProgressBar(progressPane_);
        progress_->setRange(0, 100);
        progress_->setTextVisible(false);
        progress_->setMaximumHeight(14);
        progressPane_->layout()->addWidget(progress_);
    }
    progress_->setValue(std::clamp(percent, 0, 100));
}

// A negative percentage resets all the panes, the message pane included, so a message meant to
// stay must be set after this call. Zero is an ordinary value and shows an empty bar with "0%".
void CMainFrame::ShowProgress(int percent, const QString& text) {
    if (percent < 0) {
        if (progress_) progress_->setValue(0);
        message_->clear();
        scanStatus_->clear();
        percentage_->clear();
        return;
    }
    SetProgress(percent);
    scanStatus_->setText(text);
    percentage_->setText(QStringLiteral("%1%").arg(percent));
}

void CMainFrame::SetScannerConnected(bool connected) {
    connectionIcon_->setPixmap(ConnectionLight(connected));
    connection_->setText(Res(connected ? ids::kConnected : ids::kNotConnected));
}

// Null means that no patient is open and empties the labels. The pointer is used only during the
// call and is not kept.
void CMainFrame::UpdatePatientInfo(const PatientSummary* patient) {
    if (!patient) {
        for (QLabel* label : {thumbnailBar_->NameText(), thumbnailBar_->SexText(), thumbnailBar_->BirthDateText(),
                              thumbnailBar_->AgeText(), thumbnailBar_->PatientIdText()})
            label->clear();
        return;
    }
    thumbnailBar_->NameText()->setText(Format(ids::kPatientName, patient->displayName));
    // Exactly "M", "F" and "O" have their own texts. Anything else, such as an empty value or a
    // lower-case "m", gets the general one.
    const int sex = patient->sex == "M" ? ids::kPatientMale : patient->sex == "F" ? ids::kPatientFemale
                                                    : patient->sex == "O" ? ids::kPatientSexOther
                                                                          : ids::kPatientSex;
    thumbnailBar_->SexText()->setText(Res(sex));
    thumbnailBar_->BirthDateText()->setText(Format(ids::kPatientBirthDate, patient->birthDate));
    thumbnailBar_->AgeText()->setText(Format(ids::kPatientAge, patient->age));
    thumbnailBar_->PatientIdText()->setText(Format(ids::kPatientIdLine, patient->patientId));
}

QListWidget* CMainFrame::GetThumbnailList() const { return thumbnailBar_->ThumbnailList(); }

namespace {

// Thumbnail items carry their image and its relative exposure.
constexpr int kImageRole = Qt::UserRole + 2;

// Compares addresses only and does not touch the image, so a row can be found without reading the
// image's data. Returns -1 if no row carries it.
int FindThumbnail(const QListWidget* list, const imageobject::CAImage* image) {
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(kImageRole).value<void*>() == image) return i;
    return -1;
}

}  // namespace

void CMainFrame::AddThumbnail(imageobject::CAImage* image) {
    QListWidget* list = GetThumbnailList();
    auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(image->GetThumbnail())), QStringLiteral("Thumbnail Image"));
    // The item holds a bare pointer and does not own the image. Whoever deletes the image has to
    // remove its thumbnail too, or the list keeps an address that is no longer valid.
    item->setData(kImageRole, QVariant::fromValue(static_cast<void*>(image)));
    // The exposure is read once, here; UpdateThumbnail later renews the icon only.
    item->setData(CThumbnailDelegate::kExposureRole, image->GetRelativeExposure());
    list->addItem(item);
    list->setCurrentRow(0);
    // Paints at once instead of waiting for the event loop, so the new picture shows even if the
    // caller goes on working.
    list->repaint();
}

void CMainFrame::RemoveThumbnail(const imageobject::CAImage* image) {
    QListWidget* list = GetThumbnailList();
    // takeItem passes ownership of the item to the caller, so it must be deleted here. An image
    // without a row is ignored.
    if (const int row = FindThumbnail(list, image); row >= 0) delete list->takeItem(row);
}

void CMainFrame::UpdateThumbnail(const imageobject::CAImage* image) {
    QListWidget* list = GetThumbnailList();
    if (const int row = FindThumbnail(list, image); row >= 0)
        list->item(row)->setIcon(QIcon(QPixmap::fromImage(image->GetThumbnail())));
}

void CMainFrame::ClearThumbnails() { GetThumbnailList()->clear(); }

// The close is queued and runs from the event loop after the caller has returned, so the window
// does not shut down in the middle of the caller's work. The flag tells closeEvent to skip its
// question.
void CMainFrame::CloseWithoutQuestion() {
    quitWithoutQuestion_ = true;
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // The guard has three answers: false keeps the window open, true lets it close without the
    // question below, and no value leaves the decision to that question. Its argument tells the
    // guard whether questions are wanted.
    const std::optional<bool> guarded = closeGuard_ ? closeGuard_(!quitWithoutQuestion_) : std::nullopt;
    if (guarded == false) {
        // A refusal also ends the mode without questions, so a later close by the user asks again.
        quitWithoutQuestion_ = false;
        event->ignore();
        return;
    }
    if (!guarded && !quitWithoutQuestion_ &&
        widgets::MessageBox(ids::kQuitQuestion, platform::PromptButtons::YesNo, platform::PromptIcon::Question) !=
            platform::PromptAnswer::Yes) {
        event->ignore();
        return;
    }
    // From here on the window does close, so the hook runs once the decision is final and not for
    // a close that was refused.
    if (beforeClose_) beforeClose_();
    autoLogout_.stop();
    autoDelete_.stop();
    uiUpdate_.stop();
    event->accept();
}

// The flag is what the checked rule of kMaximumView reads. Leaving the mode shows all four bars,
// even one that was hidden for another reason before.
void CMainFrame::ToggleMaximumView() {
    maximumView_ = !maximumView_;
    for (QWidget* bar : {static_cast<QWidget*>(toolBar_), static_cast<QWidget*>(thumbnailDock_),
                         static_cast<QWidget*>(statusBar()), static_cast<QWidget*>(menuBar())})
        bar->setVisible(!maximumView_);
}

void CMainFrame::Activate() {
    // A minimized window has to be restored first, since raising it alone would not bring it onto
    // the screen. showNormal gives the normal size even if the window was maximized before.
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}

// Returns true only if the system took the page over; both failures are reported in a box before
// false is returned.
bool CMainFrame::OpenHelp() {
    QString file = Res(ids::kHelpFile);
    // The resource names a .chm file, but the page opened is HTML of the same base name:
    // "guide.chm" becomes "guide.html".
    file.replace(QStringLiteral(".chm"), QStringLiteral(".html"));
    // Folder and file name are joined without a separator, so GetAppFolder has to end with one.
    const QString path = QString::fromStdString(appcore::theApp().GetAppFolder()) + file;
    // F1 that does nothing leaves the operator guessing: say what is missing.
    if (!QFileInfo(path).isFile()) {
        widgets::MessageBox("The help file " + path.toStdString() + " was not found.", platform::PromptButtons::Ok,
                            platform::PromptIcon::Exclamation);
        return false;
    }
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return true;
    widgets::MessageBox("The help file " + path.toStdString() +
                            " could not be opened: no program to show HTML pages is set up on this computer.",
                        platform::PromptButtons::Ok, platform::PromptIcon::Exclamation);
    return false;
}

}  // namespace app
