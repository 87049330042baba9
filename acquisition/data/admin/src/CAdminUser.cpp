/*
 * Runs the page that lists user accounts and lets an administrator add, edit and deactivate them.
 * The tree is only a copy of the database: a successful add, a save and a confirmed deactivation
 * all end in LoadUserList, which rebuilds it. Selecting rows loads the topmost one into the edit
 * fields and the loaded members, and the edit handlers compare the fields with those members to
 * decide whether Save is enabled. Database work opens a ConnectionUse for its own scope and goes
 * ahead only if that yields a database.
 */
#include "acq/admin/CAdminUser.h"

#include "ConnectionUse.h"
#include "UserFields.h"
#include "acq/acqdata/CUserAccounts.h"
#include "acq/acqdata/CUserAdministration.h"
#include "acq/admin/CAddUserDlg.h"
#include "acq/admin/IAdminHost.h"
#include "ado/CADODatabase.h"
#include "acq/widgets/COpenDialogList.h"
#include "acq/widgets/MessageBox.h"

#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace admin {

using platform::PromptAnswer;
using platform::PromptButtons;
using platform::PromptIcon;

namespace {

// Column widths in fourteenths of the list's width.
constexpr int kColumnUnits[] = {2, 2, 2, 2, 2, 3};
// The six shares add up to 13 of the 14 units. The seventh column, "Active", has no entry because
// the header stretches its last section over whatever is left.
constexpr int kUnitsPerList = 14;

constexpr const char* kNameTaken = "Someone has already chosen this user name. \nPlease choose another one.";
constexpr const char* kLastAdministrator =
    "The last active administrator cannot be deactivated or made an operator.";

// Gives the text for the "Date Created" cell in the user's own short format. A null date gives an
// empty cell rather than an invalid date.
QString Created(const ado::CADODateTime& created) {
    if (created.IsNull())
        return {};
    // The stored parts are taken as local time, so no time zone conversion takes place.
    QDateTime when(QDate(created.year, created.month, created.day),
                   QTime(created.hour, created.minute, created.second));
    return QLocale().toString(when, QLocale::ShortFormat).trimmed();
}


}  // namespace

// The order of the calls matters: the widgets must exist before they are arranged and connected,
// and the list is filled last. Nothing is selected at first, so Save, Deactivate and the fields
// start disabled and OnClickUserList turns them on.
CAdminUser::CAdminUser(IAdminHost& host, QWidget* parent) : CPropertyPage(tr("User Accounts"), parent), host_(host) {
    CreateUserList();
    CreateUserInformation();
    auto* add = new QPushButton(tr("Add..."));
    save_ = new QPushButton(tr("Save"));
    deactivate_ = new QPushButton(tr("Deactivate..."));
    ArrangePage(add);
    ConnectControls(add);
    save_->setEnabled(false);
    deactivate_->setEnabled(false);
    EnableUserFields(false);
    // The viewport is watched rather than the list because its width is the space the columns
    // really have, without the frame and the vertical scroll bar.
    list_->viewport()->installEventFilter(this);
    resize(640, 480);
    LoadUserList();
}

void CAdminUser::CreateUserList() {
    list_ = new QTreeWidget;
    // The column numbers are a contract with other methods: SelectedUserIds reads the ID back from
    // column 0 and OnClickUserList reads the active state from column 6. Moving a column means
    // changing those too.
    list_->setHeaderLabels({tr("Operator ID"), tr("Username"), tr("First Name"), tr("Last Name"), tr("User Type"),
                            tr("Date Created"), tr("Active")});
    list_->setRootIsDecorated(false);
    list_->setAllColumnsShowFocus(true);
    // Several rows can be selected so that OnDeactivate can take them together. Editing applies to
    // the topmost selected row alone.
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->header()->setStretchLastSection(true);
    list_->header()->setMinimumSectionSize(30);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // the columns share the width
}

void CAdminUser::CreateUserInformation() {
    type_ = new QComboBox;
    // The position of an entry is the value passed to UpdateUser as the user type, and
    // OnClickUserList selects an entry by acqdata::kOperator or acqdata::kAdministrator. The order
    // here has to agree with those constants.
    type_->addItems({tr("Operator"), tr("Administrator")});
    userName_ = new QLineEdit;
    firstName_ = new QLineEdit;
    lastName_ = new QLineEdit;
    password_ = new QLineEdit;
    confirm_ = new QLineEdit;
    // The lengths of "Add user": a name it stored is shown and saved whole.
    userName_->setMaxLength(acqdata::kUserNameLength);
    for (QLineEdit* edit : {firstName_, lastName_}) edit->setMaxLength(acqdata::kPersonNameLength);
    for (QLineEdit* edit : {password_, confirm_}) edit->setMaxLength(acqdata::kPasswordLength);
    password_->setEchoMode(QLineEdit::Password);
    confirm_->setEchoMode(QLineEdit::Password);
    password_->setPlaceholderText(tr("unchanged"));
    userInformation_ = new QGroupBox(tr("User Information"));
    auto* form = new QFormLayout(userInformation_);
    form->addRow(tr("User Type:"), type_);
    form->addRow(tr("Username:"), userName_);
    form->addRow(tr("First Name:"), firstName_);
    form->addRow(tr("Last Name:"), lastName_);
    form->addRow(tr("Password:"), password_);
    form->addRow(tr("Confirm Password:"), confirm_);
}

// The list above, the user's fields and the buttons below; the Tab key
// follows that order.
void CAdminUser::ArrangePage(QPushButton* add) {
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(save_);
    buttons->addWidget(deactivate_);
    buttons->addStretch();
    auto* lower = new QHBoxLayout;
    lower->addWidget(userInformation_, 1);
    lower->addLayout(buttons);
    // Installing this layout on the page makes the page the parent of the widgets in it, nested
    // layouts included. That is what gives the widgets created without a parent an owner.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_, 1);
    layout->addLayout(lower);
}

void CAdminUser::ConnectControls(QPushButton* add) {
    connect(add, &QPushButton::clicked, this, &CAdminUser::OnAdd);
    connect(save_, &QPushButton::clicked, this, &CAdminUser::OnSave);
    connect(deactivate_, &QPushButton::clicked, this, &CAdminUser::OnDeactivate);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &CAdminUser::OnClickUserList);
    // textEdited reports typing but not setText, so filling the fields in OnClickUserList does not
    // enable Save. The loaded value is a member read when the handler runs, so the comparison is
    // with the user loaded last.
    connect(userName_, &QLineEdit::textEdited, this, [this] { OnNameEdited(userName_, loadedUserName_); });
    connect(firstName_, &QLineEdit::textEdited, this, [this] { OnNameEdited(firstName_, loadedFirstName_); });
    connect(lastName_, &QLineEdit::textEdited, this, [this] { OnNameEdited(lastName_, loadedLastName_); });
    for (QLineEdit* edit : {password_, confirm_})
        connect(edit, &QLineEdit::textEdited, this, [this](const QString& text) { save_->setEnabled(!text.isEmpty()); });
    // activated comes only from a choice by the user; setCurrentIndex does not raise it. Picking
    // the entry that is already shown counts too.
    connect(type_, &QComboBox::activated, this, [this] { save_->setEnabled(true); });
}

// The columns keep their shares of the list's width.
bool CAdminUser::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && event->type() == QEvent::Resize)
        InitUserListColumns();
    // The resize is only observed. It is passed on so that the list still handles it itself.
    return CPropertyPage::eventFilter(watched, event);
}

void CAdminUser::InitUserListColumns() {
    // Whole-number division leaves a remainder that falls to the last column. A width of 640 gives
    // a unit of 45: five columns of 90, one of 135, and 55 left for "Active".
    const int unit = list_->viewport()->width() / kUnitsPerList;
    for (int column = 0; column < 6; ++column)
        list_->setColumnWidth(column, kColumnUnits[column] * unit);
}

// Rebuilds the tree from the database. The old items are deleted, so the selection and any item
// pointers are gone afterwards; without a database the list stays empty.
void CAdminUser::LoadUserList() {
    list_->clear();
    ConnectionUse use(host_);
        ado::CADODatabase* database = use.database;
    if (!database)
        return;
    std::vector<acqdata::UserRow> users;
    // A false result does not discard the rows: whatever was read is shown first, and the database
    // error is reported once the list is filled.
    bool complete = acqdata::ListUsers(*database, users);
    for (const acqdata::UserRow& user : users) {
        auto* item = new QTreeWidgetItem(list_);
        // Being text, this cell makes the sort below put 10 ahead of 2. SelectedUserIds turns it
        // back into a number.
        item->setText(0, QString::number(user.userId));
        item->setText(1, QString::fromStdString(user.userName));
        item->setText(2, QString::fromStdString(user.firstName));
        item->setText(3, QString::fromStdString(user.lastName));
        item->setText(4, user.permission != 0 ? tr("Administrator") : tr("Operator"));
        item->setText(5, Created(user.created));
        item->setText(6, user.active ? tr("Yes") : tr("No"));
    }
    // The rows sort by the text of their first cell, as the list always has.
    list_->sortItems(0, Qt::AscendingOrder);
    if (!complete)
        widgets::MessageBox(database->GetLastErrorString(), PromptButtons::Ok, PromptIcon::Stop);
}

// Returns the IDs from top to bottom as displayed, whatever order the rows were clicked in. The
// front entry is therefore the same row that OnClickUserList finds as its first.
std::vector<int> CAdminUser::SelectedUserIds() const {
    std::vector<int> ids;
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        if (list_->topLevelItem(i)->isSelected())
            ids.push_back(list_->topLevelItem(i)->text(0).toInt());
    return ids;
}

void CAdminUser::OnClickUserList() {
    const std::vector<int> ids = SelectedUserIds();
    save_->setEnabled(false);
    // With nothing selected, the fields and loadedUserId_ keep the last user. OnSave falls back on
    // that ID when it finds no selection.
    if (ids.empty()) {
        deactivate_->setEnabled(false);
        return;
    }
    QTreeWidgetItem* first = nullptr;
    for (int i = 0; i < list_->topLevelItemCount() && !first; ++i)
        if (list_->topLevelItem(i)->isSelected())
            first = list_->topLevelItem(i);
    // The cell is compared with the same translated word that LoadUserList wrote, so it works in
    // every language as long as both places use the same text. An inactive user is still shown,
    // but with the fields and Deactivate disabled.
    const bool active = first->text(6).compare(tr("Yes"), Qt::CaseInsensitive) == 0;
    EnableUserFields(active);
    deactivate_->setEnabled(active);
    ConnectionUse use(host_);
        ado::CADODatabase* database = use.database;
    if (!database)
        return;
    std::optional<acqdata::UserRow> user = acqdata::LoadUser(*database, ids.front());
    if (!user)
        return;
    loadedUserId_ = user->userId;
    loadedUserName_ = user->userName;
    loadedFirstName_ = user->firstName;
    loadedLastName_ = user->lastName;
    // Any permission other than 0 counts as administrator, the same rule LoadUserList applies to
    // its "User Type" column.
    type_->setCurrentIndex(user->permission != 0 ? acqdata::kAdministrator : acqdata::kOperator);
    userName_->setText(QString::fromStdString(user->userName));
    firstName_->setText(QString::fromStdString(user->firstName));
    lastName_->setText(QString::fromStdString(user->lastName));
    // The stored password is a hash: nothing to show, a new one may be set.
    password_->clear();
    confirm_->clear();
}

// Enables Save only for a name that is neither empty nor equal to the loaded one. With "Ann"
// loaded, typing "Anna" enables it and going back to "Ann" disables it again. If no name was
// loaded, typing one does not enable it.
void CAdminUser::OnNameEdited(QLineEdit* edit, const std::string& loaded) {
    const std::string text = edit->text().toStdString();
    save_->setEnabled(!loaded.empty() && !text.empty() && text != loaded);
}

void CAdminUser::OnSave() {
    const std::vector<int> ids = SelectedUserIds();
    // The topmost selected row decides which user is written; the ID remembered from loading
    // serves only when nothing is selected.
    if (!ids.empty())
        loadedUserId_ = ids.front();
    const std::string password = password_->text().toStdString();
    UserFieldsCheck check =
        CheckUserFields(type_->currentIndex(), userName_->text().toStdString(), firstName_->text().toStdString(),
                        lastName_->text().toStdString(), password, confirm_->text().toStdString(), false);
    if (!check.ok) {
        ReportCheck(check, {{UserField::UserName, userName_}, {UserField::FirstName, firstName_},
                            {UserField::LastName, lastName_}, {UserField::Password, password_},
                            {UserField::Confirm, confirm_}});
        return;
    }
    // Starting from Failed means that a missing database ends in the same message as a failed
    // update. The inner scope ends the connection's use before a message box waits for the user.
    acqdata::UserChange change = acqdata::UserChange::Failed;
    {
        ConnectionUse use(host_);
        ado::CADODatabase* database = use.database;
        if (database)
            change = acqdata::UpdateUser(*database, loadedUserId_, userName_->text().toStdString(), password,
                                         firstName_->text().toStdString(), lastName_->text().toStdString(),
                                         type_->currentIndex());
    }
    if (change == acqdata::UserChange::LastAdministrator)
        widgets::MessageBox(kLastAdministrator, PromptButtons::Ok, PromptIcon::Stop);
    else if (change == acqdata::UserChange::NameTaken)
        widgets::MessageBox(kNameTaken, PromptButtons::Ok, PromptIcon::Information);
    else if (change == acqdata::UserChange::Failed)
        widgets::MessageBox("Saving the user failed.", PromptButtons::Ok, PromptIcon::Stop);
    // This part runs after every outcome of the update, not just success. Typed passwords do not
    // stay in the boxes, and the reload shows what the database now holds.
    password_->clear();
    confirm_->clear();
    deactivate_->setEnabled(false);
    save_->setEnabled(false);
    LoadUserList();
}

void CAdminUser::OnAdd() {
    // Goes round again only when the name is taken, each time with a new dialog. Cancel, success
    // and any other failure leave the loop.
    for (;;) {
        CAddUserDlg dialog(this);
        dialog.PositionOverRect(QRect(userInformation_->mapToGlobal(QPoint(0, 0)), userInformation_->size()));
        widgets::OpenDialogs().Add(&dialog);
        if (dialog.exec() != QDialog::Accepted)
            return;
        acqdata::UserChange change = acqdata::UserChange::Failed;
        {
            ConnectionUse use(host_);
        ado::CADODatabase* database = use.database;
            if (database)
                change = acqdata::AddUser(*database, dialog.UserName(), dialog.Password(), dialog.FirstName(),
                                          dialog.LastName(), dialog.UserType());
        }
        if (change == acqdata::UserChange::Done) {
            LoadUserList();
            return;
        }
        if (change != acqdata::UserChange::NameTaken) {
            widgets::MessageBox("Add user failed!", PromptButtons::Ok, PromptIcon::Stop);
            return;
        }
        widgets::MessageBox(kNameTaken, PromptButtons::Ok, PromptIcon::Information);
    }
}

// Deactivates all selected users in one call, after a confirmation. Any answer but Yes leaves the
// page untouched.
void CAdminUser::OnDeactivate() {
    if (widgets::MessageBox("Do you want to deactivate the user?", PromptButtons::YesNo, PromptIcon::Question) !=
        PromptAnswer::Yes)
        return;
    acqdata::UserChange change = acqdata::UserChange::Failed;
    {
        ConnectionUse use(host_);
        ado::CADODatabase* database = use.database;
        if (database)
            change = acqdata::DeactivateUsers(*database, SelectedUserIds());
    }
    if (change == acqdata::UserChange::LastAdministrator)
        widgets::MessageBox(kLastAdministrator, PromptButtons::Ok, PromptIcon::Stop);
    LoadUserList();
    deactivate_->setEnabled(false);
    save_->setEnabled(false);
    // The reload has removed the selected rows, so the fields would otherwise show a user that no
    // row points to. This applies to a refused deactivation as well.
    ClearUserFields();
    EnableUserFields(false);
}

void CAdminUser::EnableUserFields(bool enable) {
    type_->setEnabled(enable);
    for (QLineEdit* edit : {userName_, firstName_, lastName_, password_, confirm_})
        edit->setEnabled(enable);
}

void CAdminUser::ClearUserFields() {
    for (QLineEdit* edit : {userName_, firstName_, lastName_, password_, confirm_})
        edit->clear();
    // Index -1 shows no type at all, where 0 would read as "Operator".
    type_->setCurrentIndex(-1);
}

}  // namespace admin
