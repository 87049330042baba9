/*
 * Shows and edits the facility record on two property pages, one for the facility and its contacts
 * and one for the X-ray equipment. CFacilityPage does the shared work of loading, unlocking,
 * saving and asking on leaving, driven by a list of column names. A derived constructor first
 * creates a box for each of its columns and then calls Load and OnSetActive, which leaves the page
 * read-only until Edit is pressed. What is not plain text passes through ShowExtra and ReadExtra.
 */
#include "acq/admin/CFacilityPages.h"

#include "ConnectionUse.h"
#include "acq/admin/IAdminHost.h"
#include "ado/CADODatabase.h"
#include "acq/appcore/CSystemConfiguration.h"
#include "acq/widgets/MessageBox.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace admin {

using platform::PromptAnswer;
using platform::PromptButtons;
using platform::PromptIcon;

namespace {


}  // namespace

// Creates the two buttons but does not place them; each derived page puts them in its own layout.
// Loading is left to the derived constructors too, because no boxes exist yet and virtual calls
// made here would not reach the derived class.
CFacilityPage::CFacilityPage(IAdminHost& host, const QString& title, std::vector<std::string> columns)
    : CPropertyPage(title), host_(host), columns_(std::move(columns)) {
    edit_ = new QPushButton(tr("Edit"));
    save_ = new QPushButton(tr("Save"));
    connect(edit_, &QPushButton::clicked, this, &CFacilityPage::OnEdit);
    connect(save_, &QPushButton::clicked, this, &CFacilityPage::Save);
}

// Creates the box for a database column and registers it under that name, which is how Load and
// Save find it. The box has no parent yet, so the caller must put it in a layout or another
// widget.
QLineEdit* CFacilityPage::AddBox(const std::string& column, int limit) {
    auto* box = new QLineEdit;
    box->setMaxLength(limit);
    boxes_[column] = box;
    connect(box, &QLineEdit::textEdited, this, [this] {
        if (editing_)
            modified_ = true;
    });
    return box;
}

// Returns null for a column without a box. Load and Save use the result unchecked, so each name in
// columns_ needs an AddBox call before either of them runs.
QLineEdit* CFacilityPage::Box(const std::string& column) const {
    auto it = boxes_.find(column);
    return it == boxes_.end() ? nullptr : it->second;
}

void CFacilityPage::Load() {
    ConnectionUse use(host_);
    if (use.database) {
        // If the record cannot be read, the boxes keep their text and the database error is shown.
        // The flags below are reset in either case.
        if (std::optional<acqdata::FacilityRow> row = acqdata::LoadFacility(*use.database)) {
            for (const std::string& column : columns_)
                Box(column)->setText(QString::fromStdString(row->Text(column)));
            ShowExtra(*row);
        } else {
            widgets::MessageBox(use.database->GetLastErrorString(), PromptButtons::Ok, PromptIcon::Stop);
        }
    }
    editing_ = false;
    modified_ = false;
}

// Read-only boxes, unlike disabled ones, still let the user select and copy their text. Pages with
// other kinds of controls extend this method.
void CFacilityPage::SetWritable(bool writable) {
    for (auto& [column, box] : boxes_)
        box->setReadOnly(!writable);
}

// Each time the page becomes active it returns to viewing, and Edit has to be pressed before
// anything can be typed.
void CFacilityPage::OnSetActive() {
    SetWritable(false);
    editing_ = false;
    modified_ = false;
}

void CFacilityPage::OnEdit() {
    save_->setEnabled(true);
    SetWritable(true);
    editing_ = true;
}

// Collects the controls into a row before a connection is used, then writes that row in one call.
void CFacilityPage::Save() {
    acqdata::FacilityRow row;
    for (const std::string& column : columns_)
        row.texts[column] = Box(column)->text().toStdString();
    ReadExtra(row);
    bool saved = false;
    {
        ConnectionUse use(host_);
        if (use.database) {
            // The row has texts only for columns_, so the same list tells SaveFacility which
            // columns this page has filled in.
            saved = acqdata::SaveFacility(*use.database, row, columns_, WritesType());
            if (!saved)
                widgets::MessageBox(use.database->GetLastErrorString(), PromptButtons::Ok, PromptIcon::Stop);
        }
    }
    // Runs only after a successful write, so the running configuration does not take on values the
    // database refused.
    if (saved)
        AfterSave(row);
    SetWritable(false);
    modified_ = false;
}

// Asks only if something was modified. It returns true whatever the answer, so the user can always
// move to another page.
bool CFacilityPage::OnKillActive() {
    if (modified_ &&
        widgets::MessageBox("Do you want to save changes?", PromptButtons::YesNo, PromptIcon::Question) ==
            PromptAnswer::Yes)
        Save();
    return true;
}

// ---- facility ------------------------------------------------------------------

namespace {

// Puts three existing boxes under one heading. The form makes the group their parent, while the
// page still reaches them through boxes_.
QGroupBox* ContactGroup(const QString& title, QLineEdit* name, QLineEdit* phone, QLineEdit* mail) {
    auto* group = new QGroupBox(title);
    auto* form = new QFormLayout(group);
    form->addRow(QObject::tr("Name:"), name);
    form->addRow(QObject::tr("Phone:"), phone);
    form->addRow(QObject::tr("E-Mail:"), mail);
    return group;
}

}  // namespace

CFacilityInfo::CFacilityInfo(IAdminHost& host, QWidget* parent)
    : CFacilityPage(host, tr(" Facility Information "), acqdata::FacilityInfoColumns()) {
    setParent(parent);
    type_ = new QComboBox;
    // The position of an entry is the facility type that is stored: 0, 1 or 2. A new type belongs
    // at the end, and the limit of 3 in ShowExtra has to grow with it.
    type_->addItems({tr("Hospital"), tr("Zezurir Clinic"), tr("Office Suite")});
    country_ = new QComboBox;
    country_->setEditable(true);
    country_->addItems({"Canada", "China", "France", "Germany", "Korea", "Spain", "Sweden", "United Kingdom",
                        "United States"});
    QLineEdit* countryBox = AddBox("Country", 64);
    // The country is a list, not an edit box: choosing one alone does not
    // count as a change ("Save" still stores it).
    disconnect(countryBox, &QLineEdit::textEdited, this, nullptr);
    // The registered box becomes the combo box's own editor. Choosing an entry writes into it, so
    // Load and Save treat the country like any other text column.
    country_->setLineEdit(countryBox);
    connect(type_, &QComboBox::activated, this, [this] {
        if (editing_)
            modified_ = true;
    });

    auto* facility = new QGroupBox(tr(" Facility "));
    auto* grid = new QGridLayout(facility);
    grid->addWidget(new QLabel(tr("Name:")), 0, 0);
    grid->addWidget(AddBox("Facility_Name", 64), 0, 1, 1, 3);
    grid->addWidget(new QLabel(tr("Address:")), 1, 0);
    grid->addWidget(AddBox("Facility_Address", 128), 1, 1, 1, 3);
    grid->addWidget(new QLabel(tr("City:")), 2, 0);
    grid->addWidget(AddBox("City", 32), 2, 1);
    grid->addWidget(new QLabel(tr("State:")), 2, 2);
    grid->addWidget(AddBox("State", 2), 2, 3);
    grid->addWidget(new QLabel(tr("ZIP Code:")), 3, 0);
    grid->addWidget(AddBox("ZIP", 10), 3, 1);
    grid->addWidget(new QLabel(tr("Country:")), 3, 2);
    grid->addWidget(country_, 3, 3);
    grid->addWidget(new QLabel(tr("Phone:")), 4, 0);
    grid->addWidget(AddBox("Facility_Phone", 32), 4, 1);
    grid->addWidget(new QLabel(tr("Fax:")), 4, 2);
    grid->addWidget(AddBox("Facility_Fax", 14), 4, 3);
    grid->addWidget(new QLabel(tr("Type:")), 5, 0);
    grid->addWidget(type_, 5, 1);

    auto* contacts = new QHBoxLayout;
    contacts->addWidget(ContactGroup(tr(" Department Manager "), AddBox("Dept_Supervisor_Name", 64),
                                     AddBox("Dept_Supervisor_Phone", 32), AddBox("Dept_Supervisor_EMail", 64)));
    contacts->addWidget(ContactGroup(tr(" PACS Manager "), AddBox("PACS_Admin_Name", 64),
                                     AddBox("PACS_Admin_Phone", 32), AddBox("PACS_Admin_EMail", 64)));
    contacts->addWidget(ContactGroup(tr(" Tessaro Key Contact "), AddBox("Tessaro_Contact_Name", 64),
                                     AddBox("Tessaro_Contact_Phone", 32), AddBox("Tessaro_Contact_EMail", 64)));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(edit_);
    buttons->addWidget(save_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(facility);
    layout->addLayout(contacts);
    layout->addStretch();
    layout->addLayout(buttons);
    // Comes after the last AddBox, since Load needs a box for each column. The virtual calls it
    // makes reach the versions of this class, because the base part is complete by now.
    Load();
    OnSetActive();
}

void CFacilityInfo::SetWritable(bool writable) {
    CFacilityPage::SetWritable(writable);
    // A combo box has no read-only state, so these two are disabled instead.
    type_->setEnabled(writable);
    country_->setEnabled(writable);
}

void CFacilityInfo::ReadExtra(acqdata::FacilityRow& row) const {
    // No selection has index -1 and is stored as 0, the first type.
    row.facilityType = std::max(type_->currentIndex(), 0);
}

void CFacilityInfo::ShowExtra(const acqdata::FacilityRow& row) {
    // A stored value outside the list falls back to the first entry: 2 selects "Office Suite",
    // while 3 or -1 selects "Hospital".
    type_->setCurrentIndex(row.facilityType >= 0 && row.facilityType < 3 ? row.facilityType : 0);
}

void CFacilityInfo::AfterSave(const acqdata::FacilityRow& row) {
    // Brings the running configuration in line with the saved row. Both values are set before
    // FacilityChanged is called, so whoever reacts to it finds the new name and address.
    appcore::CSystemConfiguration& config = host_.Config();
    config.facilityName = row.Text("Facility_Name");
    config.facilityAddress = acqdata::InstitutionAddress(row);
    host_.FacilityChanged();
    save_->setEnabled(false);
}

// ---- equipment -----------------------------------------------------------------

CScannerInfo::CScannerInfo(IAdminHost& host, QWidget* parent)
    : CFacilityPage(host, tr("Equipment"), acqdata::EquipmentColumns()) {
    setParent(parent);
    auto* group = new QGroupBox(tr("X-Ray Equipment Information"));
    auto* grid = new QGridLayout(group);
    for (int room = 1; room <= 4; ++room) {
        // For room 2 this gives "Room2_XRay_Mafr" and "Room2_XRay_Model". The names must match
        // those from EquipmentColumns exactly, or Load finds no box for a column. The room number
        // is also the grid row, which leaves row 0 empty.
        const std::string prefix = "Room" + std::to_string(room) + "_XRay_";
        grid->addWidget(new QLabel(tr("Room %1").arg(room)), room, 0);
        grid->addWidget(new QLabel(tr("Manufacturer:")), room, 1);
        grid->addWidget(AddBox(prefix + "Mafr", 64), room, 2);
        grid->addWidget(new QLabel(tr("Model:")), room, 3);
        grid->addWidget(AddBox(prefix + "Model", 64), room, 4);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(edit_);
    buttons->addWidget(save_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addStretch();
    layout->addLayout(buttons);
    Load();
    OnSetActive();
}

}  // namespace admin
