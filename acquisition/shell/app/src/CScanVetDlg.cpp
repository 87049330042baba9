/*
 * Collects the patient, exam and image settings for an acquisition and leaves the result as a scan
 * entry that waits for a plate. Values live twice, in member fields and in the controls:
 * LoadFromControls and ShowInControls copy between them, and code that changes fields must load
 * first or typed text is lost. The species, body part and view lists and the exam combo describe
 * the same exam, with filling_ muting the list signals during updates. Enter in the accession
 * number starts a worklist query, whose answer fills and locks the patient fields. Start validates
 * everything before an entry is written.
 */
#include "acq/app/CScanVetDlg.h"

#include "acq/app/ComboMatch.h"
#include "acq/app/CScannerController.h"

#include "acq/appcore/CTessaroApp.h"
#include "acq/appcore/GetResString.h"
#include "acq/strings/StringIds.h"
#include "dicomutil/ScannedImageAttributes.h"
#include "acq/records/CPatient.h"
#include "acq/records/DateStyle.h"
#include "acq/studylist/StudyListRules.h"
#include "acq/widgets/CDlgStitchWarning.h"
#include "acq/widgets/MessageBox.h"
#include "acq/dicomkit/LDicomDS.h"
#include "acq/dicomnet/CLTDicomNet.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace app {

namespace reg = platform::registry;

// Scan entries carry this key, and this plate name, until they are tied to a plate of their own.
const std::string CScanVetDlg::kDefaultKey(dicomutil::fixed::ManufacturerModelName);

namespace {

namespace ids = strings::id;
constexpr char kStudyIdValue[] = "StudyID";
constexpr char kVetKey[] = "SOFTWARE\\Norvik\\Tessaro\\Referring Physician";
constexpr char kRadiologistKey[] = "SOFTWARE\\Norvik\\Tessaro\\Radiologist";
constexpr int kMaxKilovoltage = 300, kMaxExposure = 100000;
constexpr int kNameLength = 64, kBirthDateLength = 10, kAccessionLength = 16;
// The 29 characters a patient ID, a name or an accession number may not hold.
constexpr std::string_view kForbidden = "\\/:\"<>[]{};.,+?*&%$#@!`~()=|'";

// The caret is not among the forbidden characters, so a name such as "Smith^John" passes. Empty
// text passes too; the callers test for that separately.
bool HasForbidden(const std::string& text) { return text.find_first_of(kForbidden) != std::string::npos; }

QString Res(int id) { return QString::fromUtf8(appcore::GetResString(id)); }

// Works byte by byte. The cast to unsigned char is required, since tolower is undefined for the
// negative values that bytes above 127 may have as plain char.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// species _ body part _ view of an exam type name.
struct ExamParts {
    std::string species, bodyPart, view;
};
// "Dog_Chest_LAT" gives the species "Dog", the body part "Chest" and the view "LAT". A name
// without an underscore is taken as a view alone.
ExamParts SplitExam(const std::string& name) {
    ExamParts parts;
    const std::size_t first = name.find('_');
    if (first == std::string::npos) {
        parts.view = name;
        return parts;
    }
    const std::size_t second = name.find('_', first + 1);
    parts.species = name.substr(0, first);
    if (second == std::string::npos) {
        parts.bodyPart = name.substr(first + 1);
    } else {
        parts.bodyPart = name.substr(first + 1, second - first - 1);
        parts.view = name.substr(second + 1);
    }
    return parts;
}

QStringList Names(const std::vector<std::string>& names) {
    QStringList list;
    for (const std::string& name : names) list << QString::fromStdString(name);
    return list;
}

void Fill(QListWidget& list, const QStringList& names) {
    list.clear();
    list.addItems(names);
    // Selecting the first row emits currentRowChanged, which would compose an exam; callers
    // therefore raise filling_ around this.
    if (list.count() > 0) list.setCurrentRow(0);
}

}  // namespace

// ---------------------------------------------------------------------------

ExamTree ExamTree::Build(const std::vector<std::string>& examTypes) {
    ExamTree tree;
    for (const std::string& name : examTypes) {
        // species before the first '_', view after the last, body part between.
        const std::size_t first = name.find('_'), last = name.rfind('_');
        const std::string species = first == std::string::npos ? "" : name.substr(0, first);
        const std::string view = last == std::string::npos ? name : name.substr(last + 1);
        const std::string bodyPart = first == std::string::npos || last == first ? "" : name.substr(first + 1, last - first - 1);
        // Names that differ only in case share one node, and the spelling met first is the one
        // shown. Species and body parts keep the order in which the exam types bring them up.
        Species* s = nullptr;
        for (Species& candidate : tree.species)
            if (Lower(candidate.name) == Lower(species)) s = &candidate;
        // emplace_back may move the elements of the vector, so these pointers hold only within one
        // pass and are looked up again for the next name.
        if (!s) s = &tree.species.emplace_back(Species{species, {}});
        BodyPart* b = nullptr;
        for (BodyPart& candidate : s->bodyParts)
            if (Lower(candidate.name) == Lower(bodyPart)) b = &candidate;
        if (!b) b = &s->bodyParts.emplace_back(BodyPart{bodyPart, {}});
        // Views are added without a check for duplicates, so an exam type listed twice shows its
        // view twice.
        b->views.push_back(view);
    }
    return tree;
}

// Whole years and remaining months between two dates. Born 2020-05-20 and seen on 2024-03-10: 4 *
// 12 + (3 - 5) = 46 months, less one because day 10 comes before day 20, gives 45, which is 3
// years and 9 months. A birth date after the given day returns a default Age.
Age AgeBetween(int by, int bm, int bd, int year, int month, int day) {
    const bool after = by > year || (by == year && (bm > month || (bm == month && bd > day)));
    if (after) return {};
    // With later births ruled out above, the count cannot become negative: within the birth month
    // the day has been reached, so nothing is taken off.
    int months = (year - by) * 12 + (month - bm);
    if (day < bd) --months;  // this month's day not reached yet
    return {months / 12, months % 12};
}

// ---------------------------------------------------------------------------

CScanVetDlg::CScanVetDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Acquire Study"));
    BuildControls();
}

CScanVetDlg::~CScanVetDlg() = default;

// The controls are made fields first, then lists, buttons and the groups'
// labels: the Tab key follows the order they are made in.
void CScanVetDlg::BuildControls() {
    CreateEntryFields();
    CreateListsAndLabels();
    auto* start = new QPushButton(QStringLiteral("Start Acquisition"), this);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    // Start is the default button, so Enter in a field would press it; the event filter set up in
    // ConnectControls stops that for the listed fields. Auto-default is off so that a focused
    // button does not take over the default role.
    start->setDefault(true);
    start->setAutoDefault(false);
    close->setAutoDefault(false);
    QGroupBox* patient = BuildPatientGroup();
    QGroupBox* exam = BuildExamGroup();
    QGroupBox* settings = BuildImageSettingsGroup();
    QGroupBox* favorites = BuildFavoritesGroup();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(resetButton_);
    buttons->addStretch();
    buttons->addWidget(start);
    buttons->addWidget(close);
    auto* columns = new QHBoxLayout;
    columns->addWidget(patient);
    auto* right = new QVBoxLayout;
    right->addWidget(exam);
    right->addWidget(settings);
    columns->addLayout(right, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addWidget(favorites);
    layout->addLayout(buttons);
    ConnectControls(start, close);
}

void CScanVetDlg::CreateEntryFields() {
    // A length of 0 leaves Qt's own limit in place, as for the description and the two exposure
    // fields.
    auto edit = [this](int maxLength) {
        auto* e = new QLineEdit(this);
        if (maxLength > 0) e->setMaxLength(maxLength);
        return e;
    };
    patientIdEdit_ = edit(kNameLength);
    patientNameEdit_ = edit(kNameLength);
    birthDateEdit_ = edit(kBirthDateLength);
    ownerFirstEdit_ = edit(kNameLength);
    ownerLastEdit_ = edit(kNameLength);
    accessionEdit_ = edit(kAccessionLength);
    descriptionEdit_ = edit(0);
    breedEdit_ = edit(kNameLength);
    kvEdit_ = edit(0);
    masEdit_ = edit(0);
    sexCombo_ = new QComboBox(this);
    // The order is fixed: SetSex maps to these positions and accept adds the index to the first
    // sex string's id.
    sexCombo_->addItems({QStringLiteral("Male"), QStringLiteral("Female"), QStringLiteral("Other")});
    neuterCombo_ = new QComboBox(this);
    vetCombo_ = new QComboBox(this);
    radiologistCombo_ = new QComboBox(this);
    // The combos must be editable before ConnectControls runs, because a combo that is not
    // editable has no line edit to put a filter on.
    for (QComboBox* combo : {vetCombo_, radiologistCombo_}) combo->setEditable(true);
    examCombo_ = new QComboBox(this);
    resolutionCombo_ = new QComboBox(this);
    // The fourth choice reaches the reader's 1200 dpi (GetResolutionDpi 3).
    resolutionCombo_->addItems({QStringLiteral(" 6 px/mm"), QStringLiteral("12 px/mm"), QStringLiteral("24 px/mm"),
                                QStringLiteral("48 px/mm")});
    stitchCheck_ = new QCheckBox(QStringLiteral("Stitch Images"), this);
}

void CScanVetDlg::CreateListsAndLabels() {
    birthDateLabel_ = new QLabel(this);
    ageYears_ = new QLabel(this);
    ageMonths_ = new QLabel(this);
    noFavorites_ = new QLabel(Res(ids::kNoFavorites), this);
    speciesList_ = new QListWidget(this);
    bodyPartList_ = new QListWidget(this);
    viewList_ = new QListWidget(this);
    plateList_ = new QTreeWidget(this);
    plateList_->setHeaderLabels({Res(ids::kColumnCarouselId), Res(ids::kColumnResolution), Res(ids::kColumnExamType)});
    plateList_->setRootIsDecorated(false);
    plateList_->setMaximumHeight(80);
    plateList_->header()->resizeSection(0, 90);
    plateList_->header()->resizeSection(1, 80);
    resetButton_ = new QPushButton(QStringLiteral("Reset"), this);
    resetButton_->setAutoDefault(false);
}

QGroupBox* CScanVetDlg::BuildPatientGroup() {
    auto* patient = new QGroupBox(QStringLiteral("Patient"), this);
    auto* p = new QGridLayout(patient);
    p->addWidget(new QLabel(QStringLiteral("* Patient ID: "), this), 0, 0);
    p->addWidget(patientIdEdit_, 0, 1);
    p->addWidget(new QLabel(QStringLiteral("*Patient Name: "), this), 1, 0);
    p->addWidget(patientNameEdit_, 1, 1);
    p->addWidget(new QLabel(QStringLiteral("* Client\nLast Name: "), this), 2, 0);
    p->addWidget(ownerLastEdit_, 2, 1);
    p->addWidget(new QLabel(QStringLiteral("Client\n First Name: "), this), 3, 0);
    p->addWidget(ownerFirstEdit_, 3, 1);
    p->addWidget(birthDateLabel_, 4, 0);
    p->addWidget(birthDateEdit_, 4, 1);
    auto* age = new QHBoxLayout;
    age->addWidget(new QLabel(QStringLiteral("Age:"), this));
    age->addWidget(ageYears_);
    age->addWidget(ageMonths_);
    age->addStretch();
    p->addLayout(age, 5, 1);
    p->addWidget(new QLabel(QStringLiteral("Gender: "), this), 6, 0);
    p->addWidget(sexCombo_, 6, 1);
    p->addWidget(new QLabel(QStringLiteral("Neutered?"), this), 7, 0);
    p->addWidget(neuterCombo_, 7, 1);
    p->addWidget(new QLabel(QStringLiteral("Breed:"), this), 8, 0);
    p->addWidget(breedEdit_, 8, 1);
    p->setRowStretch(9, 1);
    return patient;
}

QGroupBox* CScanVetDlg::BuildExamGroup() {
    auto* exam = new QGroupBox(QStringLiteral("Exam"), this);
    auto* e = new QGridLayout(exam);
    e->addWidget(new QLabel(QStringLiteral("* Accession Number: "), this), 0, 0);
    e->addWidget(accessionEdit_, 0, 1);
    e->addWidget(new QLabel(QStringLiteral("Study Description:"), this), 1, 0);
    e->addWidget(descriptionEdit_, 1, 1);
    e->addWidget(new QLabel(QStringLiteral("Referring Veterinarian: "), this), 2, 0);
    e->addWidget(vetCombo_, 2, 1);
    e->addWidget(new QLabel(QStringLiteral("Radiologist:"), this), 3, 0);
    e->addWidget(radiologistCombo_, 3, 1);
    e->addWidget(new QLabel(QStringLiteral("Kilovoltage:"), this), 4, 0);
    e->addWidget(kvEdit_, 4, 1);
    e->addWidget(new QLabel(QStringLiteral("Exposure:"), this), 5, 0);
    e->addWidget(masEdit_, 5, 1);
    auto* lists = new QGridLayout;
    lists->addWidget(new QLabel(QStringLiteral("Species:"), this), 0, 0);
    lists->addWidget(new QLabel(QStringLiteral("Body Part:"), this), 0, 1);
    lists->addWidget(new QLabel(QStringLiteral("View:"), this), 0, 2);
    lists->addWidget(speciesList_, 1, 0);
    lists->addWidget(bodyPartList_, 1, 1);
    lists->addWidget(viewList_, 1, 2);
    e->addLayout(lists, 6, 0, 1, 2);
    e->addWidget(new QLabel(QStringLiteral("* Exam Type:"), this), 7, 0);
    e->addWidget(examCombo_, 7, 1);
    return exam;
}

QGroupBox* CScanVetDlg::BuildImageSettingsGroup() {
    auto* settings = new QGroupBox(Res(ids::kImageSettings), this);
    auto* s = new QGridLayout(settings);
    s->addWidget(new QLabel(Res(ids::kResolutionLabel), this), 0, 0);
    s->addWidget(resolutionCombo_, 0, 1);
    s->addWidget(stitchCheck_, 0, 2);
    s->addWidget(plateList_, 1, 0, 1, 3);
    return settings;
}

QGroupBox* CScanVetDlg::BuildFavoritesGroup() {
    auto* favoriteBox = new QGroupBox(QStringLiteral("Favorites"), this);
    auto* f = new QGridLayout(favoriteBox);
    QFont font(QStringLiteral("Verdana"));
    font.setPixelSize(16);
    font.setBold(true);
    // A button is made for every slot once; InitDialog later shows only those that are checked in
    // the configuration and gives them their names.
    for (int i = 0; i < appcore::kFavoriteCount; ++i) {
        auto* button = new QPushButton(QStringLiteral("Favorite%1").arg(i + 1), this);
        button->setFont(font);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, i] { PressFavorite(i); });
        favorites_.push_back(button);
        // Five buttons to a row: index 7 lands in row 1, column 2, both counted from 0.
        f->addWidget(button, i / 5, i % 5);
    }
    f->addWidget(noFavorites_, 2, 0, 1, 5);
    return favoriteBox;
}

void CScanVetDlg::ConnectControls(QPushButton* start, QPushButton* close) {
    connect(start, &QPushButton::clicked, this, &CScanVetDlg::accept);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(resetButton_, &QPushButton::clicked, this, &CScanVetDlg::OnReset);
    connect(speciesList_, &QListWidget::currentRowChanged, this, &CScanVetDlg::OnSpeciesChanged);
    connect(bodyPartList_, &QListWidget::currentRowChanged, this, &CScanVetDlg::OnBodyPartChanged);
    connect(viewList_, &QListWidget::currentRowChanged, this, &CScanVetDlg::ComposeExam);
    // The activated signal comes only from the operator's choice, so setting the index in code
    // does not run the handler.
    connect(examCombo_, &QComboBox::activated, this, &CScanVetDlg::OnExamComboChanged);
    connect(stitchCheck_, &QCheckBox::toggled, this, &CScanVetDlg::OnStitchToggled);
    birthDateEdit_->installEventFilter(this);
    // Enter in these fields (a barcode reader ends every read with one) never
    // starts the acquisition; in the accession number it asks the worklist.
    enterKeepsOpen_ = {patientIdEdit_, ownerLastEdit_, patientNameEdit_, birthDateEdit_, accessionEdit_,
                       descriptionEdit_, vetCombo_, radiologistCombo_, vetCombo_->lineEdit(),
                       radiologistCombo_->lineEdit(), examCombo_};
    // The birth date got its filter above, where it is needed for the loss of focus as well.
    for (QObject* field : enterKeepsOpen_)
        if (field != birthDateEdit_) field->installEventFilter(this);
}

// ---- values ---------------------------------------------------------------

void CScanVetDlg::SetSex(const std::string& text) {
    // Empty text means nothing was said, so the previous sex stays.
    if (text.empty()) return;
    sexText_ = text;
    const std::string lower = Lower(text);
    // The comparison ignores case and uses the resource strings. Text that matches none of the
    // three is kept as text while the index becomes -1, which leaves the combo without a choice.
    sexIndex_ = lower == Lower(appcore::GetResString(ids::kSexMale))     ? 0
                : lower == Lower(appcore::GetResString(ids::kSexFemale)) ? 1
                : lower == Lower(appcore::GetResString(ids::kSexOther))  ? 2
                                                                    : -1;
}

// Turns a yes, no or unknown answer, or the stored terms, into an index and a fixed term. The
// indexes follow the order in which InitDialog fills the combo and the table in accept. Empty text
// changes nothing, while unrecognised text clears both values.
void CScanVetDlg::SetNeuter(const std::string& text) {
    if (text.empty()) return;
    const std::string lower = Lower(text);
    if (lower == Lower(appcore::GetResString(ids::kYes)) || lower == "altered") {
        neuterIndex_ = 0, neuterText_ = "ALTERED";
    } else if (lower == Lower(appcore::GetResString(ids::kNo)) || lower == "unaltered") {
        neuterIndex_ = 1, neuterText_ = "UNALTERED";
    } else if (lower == Lower(appcore::GetResString(ids::kUnknown)) || lower == "unknown") {
        neuterIndex_ = 2, neuterText_ = "UNKNOWN";
    } else {
        neuterIndex_ = -1, neuterText_.clear();
    }
}

void CScanVetDlg::ClearFields() {
    for (std::string* text : {&patientId_, &patientName_, &ownerLastName_, &ownerFirstName_, &birthDateText_,
                              &dicomBirthDate_, &sexText_, &studyInstanceUid_, &accessionNumber_, &studyDescription_,
                              &referringVet_, &radiologist_, &breed_, &speciesDescription_, &kilovoltage_, &exposure_})
        text->clear();
    // -1 is the index for no choice throughout, and a combo box set to it shows no item.
    sexIndex_ = neuterIndex_ = examTypeIndex_ = -1;
    // The entries stay with the view until it unloads the study.
    scanInfos_.clear();
    // The counter may start at 0 again because the entries that used its keys were removed just
    // before.
    rekeyCounter_ = 0;
    // Clearing the species row runs OnSpeciesChanged, which empties the other two lists;
    // ComposeExam then stops because no species is current, so the exam index stays at -1.
    for (QListWidget* list : {speciesList_, bodyPartList_, viewList_}) list->setCurrentRow(-1);
    worklistItem_ = {};
    worklistMatched_ = false;
    itemBound_ = false;
    LockWorklistFields(false);
}

// The index is that of the resolution combo. The values match its labels in dots per inch: 150 /
// 25.4 is about 6 pixels per mm and 1200 / 25.4 about 47, shown as 48. No choice gives 0.
int CScanVetDlg::GetResolutionDpi() const {
    switch (resolutionIndex_) {
    case 0: return 150;
    case 1: return 300;
    case 2: return 600;
    case 3: return 1200;
    default: return 0;
    }
}

// Copies what is on the screen into the fields. The DICOM birth date, sexText_ and neuterText_ are
// not set here; validation and accept derive them from the copied values.
void CScanVetDlg::LoadFromControls() {
    patientId_ = patientIdEdit_->text().toStdString();
    patientName_ = patientNameEdit_->text().toStdString();
    ownerLastName_ = ownerLastEdit_->text().toStdString();
    ownerFirstName_ = ownerFirstEdit_->text().toStdString();
    birthDateText_ = birthDateEdit_->text().toStdString();
    breed_ = breedEdit_->text().toStdString();
    accessionNumber_ = accessionEdit_->text().toStdString();
    studyDescription_ = descriptionEdit_->text().toStdString();
    referringVet_ = vetCombo_->currentText().toStdString();
    radiologist_ = radiologistCombo_->currentText().toStdString();
    kilovoltage_ = kvEdit_->text().toStdString();
    exposure_ = masEdit_->text().toStdString();
    sexIndex_ = sexCombo_->currentIndex();
    neuterIndex_ = neuterCombo_->currentIndex();
    examTypeIndex_ = examCombo_->currentIndex();
    resolutionIndex_ = resolutionCombo_->currentIndex();
    stitch_ = stitchCheck_->isChecked() ? 1 : 0;
}

// The counterpart of LoadFromControls. It overwrites the controls it handles, so a caller that
// changes a few fields has to load the others first. The stitch box is not set here.
void CScanVetDlg::ShowInControls() {
    patientIdEdit_->setText(QString::fromStdString(patientId_));
    patientNameEdit_->setText(QString::fromStdString(patientName_));
    ownerLastEdit_->setText(QString::fromStdString(ownerLastName_));
    ownerFirstEdit_->setText(QString::fromStdString(ownerFirstName_));
    birthDateEdit_->setText(QString::fromStdString(birthDateText_));
    breedEdit_->setText(QString::fromStdString(breed_));
    accessionEdit_->setText(QString::fromStdString(accessionNumber_));
    descriptionEdit_->setText(QString::fromStdString(studyDescription_));
    vetCombo_->setCurrentText(QString::fromStdString(referringVet_));
    radiologistCombo_->setCurrentText(QString::fromStdString(radiologist_));
    kvEdit_->setText(QString::fromStdString(kilovoltage_));
    masEdit_->setText(QString::fromStdString(exposure_));
    sexCombo_->setCurrentIndex(sexIndex_);
    neuterCombo_->setCurrentIndex(neuterIndex_);
    examCombo_->setCurrentIndex(examTypeIndex_);
    resolutionCombo_->setCurrentIndex(resolutionIndex_);
}

// ---- start ---------------------------------------------------------------

int CScanVetDlg::exec() {
    // The controls are prepared again at each showing, so fields set between two showings take
    // effect.
    InitDialog();
    return QDialog::exec();
}

// Fills the controls for one showing. Lists and combos are filled first, then ShowInControls puts
// the field values in, and enabling and focus come last. The numbers on the steps are labels and
// do not give the order in which they run.
void CScanVetDlg::InitDialog() {
    const appcore::CSystemConfiguration& config = appcore::Config();
    const int order = records::GetDateStyle().order;
    // 1. Favourites and the exam lists.
    bool anyFavorite = false;
    for (int i = 0; i < appcore::kFavoriteCount; ++i) {
        const appcore::Favorite& favorite = config.favorites[static_cast<std::size_t>(i)];
        favorites_[static_cast<std::size_t>(i)]->setVisible(favorite.check != 0);
        favorites_[static_cast<std::size_t>(i)]->setText(QString::fromStdString(favorite.name));
        anyFavorite = anyFavorite || favorite.check;
    }
    noFavorites_->setVisible(!anyFavorite);
    // This shows the tree built by BuildSpeciesTree, which has to be called before the dialog is
    // shown; otherwise the lists are empty.
    FillSpeciesLists();
    // 2. The birth date in the user's order, and the age.
    birthDateLabel_->setText(Res(studylist::BirthDateLabelId(order)));
    birthDateText_ = studylist::BirthDateEntryText(dicomBirthDate_, order);
    // 3. Image settings.
    stitchCheck_->setChecked(false);
    resolutionIndex_ = config.defaultResolution;
    combinationIndex_ = config.defaultCombination;
    // 4. A new exam takes the next study ID.
    if (newExam_) NextStudyId();
    // 6. The exam types; without a new exam the stored exam stays chosen.
    // Choosing it names its species; a worklist patient keeps the node's.
    const std::string worklistSpecies = speciesDescription_;
    examCombo_->clear();
    examCombo_->addItems(Names(ExamTypes()));
    if (!newExam_) {
        // The combo is not touched yet: the index is kept in the field and ShowInControls applies
        // it further down.
        examTypeIndex_ = BestMatch(Names(ExamTypes()), QString::fromStdString(examTypeName_));
        SelectTreeFromExam(examTypeName_);
    } else {
        examTypeIndex_ = -1;
    }
    // Filling the lists selected their first rows, which would look like a chosen exam. They are
    // emptied again so that they agree with the empty combo.
    if (examTypeIndex_ < 0) ShowNoExamInLists();
    // 7. The recently used names.
    LoadRecentLists();
    // 8. The plates waiting for an exam.
    plateList_->clear();
    for (const auto& [key, info] : scanInfos_) {
        const int mark = info->resolution == 0 ? 6 : info->resolution == 1 ? 12 : info->resolution == 2 ? 24 : 0;
        new QTreeWidgetItem(plateList_, {QString::fromStdString(info->plate), QString::number(mark),
                                         QString::fromStdString(info->examType)});
    }
    // 9. Neutered.
    neuterCombo_->clear();
    neuterCombo_->addItems({Res(ids::kYes), Res(ids::kNo), Res(ids::kUnknown)});
    // The combos must have their items before this, as an index set on an empty combo has no
    // effect. It also replaces the name that an editable combo shows by itself after its first
    // item is added.
    ShowInControls();
    ShowAge();
    // 5. What may be changed: an exam from the worklist keeps what the node said.
    const bool fromWorklist = origin_ != kOriginTyped;
    // A worklist patient can be edited until an item is bound. Otherwise patient data needs both a
    // new exam and a new patient, while the exam fields need only a new exam.
    const bool patientFields = fromWorklist ? !itemBound_ : newExam_ && newPatient_;
    const bool examFields = fromWorklist ? !itemBound_ : newExam_;
    for (QWidget* w : std::initializer_list<QWidget*>{patientIdEdit_, ownerLastEdit_, patientNameEdit_, birthDateEdit_,
                                                      sexCombo_, neuterCombo_, breedEdit_, ownerFirstEdit_,
                                                      resetButton_})
        w->setEnabled(patientFields);
    for (QWidget* w : std::initializer_list<QWidget*>{accessionEdit_, descriptionEdit_, vetCombo_, radiologistCombo_})
        w->setEnabled(examFields);
    (patientFields ? patientIdEdit_ : static_cast<QWidget*>(examCombo_))->setFocus();
    // 10. A patient from the worklist: the exam from its species.
    if (fromWorklist && !patientId_.empty()) {
        // Step 6 may have replaced the species by that of the stored exam, so the node's value is
        // put back before it is used to pick one.
        speciesDescription_ = worklistSpecies;
        SelectFromSpeciesDescription();
        examCombo_->setFocus();
    }
}

// Takes the exam types for the tree and the combo alike, so that an exam found in the lists can
// also be found in the combo.
void CScanVetDlg::BuildSpeciesTree(const std::vector<std::string>& examTypes) {
    tree_ = ExamTree::Build(examTypes);
    examCombo_->clear();
    examCombo_->addItems(Names(examTypes));
    // Adding items made the first exam current; the operator has to choose one, so that is undone.
    examCombo_->setCurrentIndex(-1);
    FillSpeciesLists();
}

// Programmatic filling never composes an exam: only the operator's choice does.
void CScanVetDlg::FillSpeciesLists() {
    // Fill selects rows and so emits signals. With the flag up, the change handlers return at once
    // and the lists below are filled by the direct calls instead.
    filling_ = true;
    QStringList species;
    for (const auto& s : tree_.species) species << QString::fromStdString(s.name);
    Fill(*speciesList_, species);
    FillBodyParts();
    filling_ = false;
}

// Depends on the current species row, which must be set before. Row -1 passes an empty list on, so
// the views are emptied as well. Callers hold filling_ up.
void CScanVetDlg::FillBodyParts() {
    const int s = speciesList_->currentRow();
    QStringList bodyParts;
    if (s >= 0 && s < static_cast<int>(tree_.species.size()))
        for (const auto& b : tree_.species[static_cast<std::size_t>(s)].bodyParts)
            bodyParts << QString::fromStdString(b.name);
    Fill(*bodyPartList_, bodyParts);
    FillViews();
}

void CScanVetDlg::FillViews() {
    const int s = speciesList_->currentRow(), b = bodyPartList_->currentRow();
    QStringList views;
    if (s >= 0 && s < static_cast<int>(tree_.species.size())) {
        const auto& parts = tree_.species[static_cast<std::size_t>(s)].bodyParts;
        // Both rows are checked against the tree, because either is -1 while its list is empty or
        // has no selection.
        if (b >= 0 && b < static_cast<int>(parts.size())) views = Names(parts[static_cast<std::size_t>(b)].views);
    }
    Fill(*viewList_, views);
}

// While no exam is chosen the lists show none either: what they show is
// always the exam Start scans, and the operator picks it on purpose.
void CScanVetDlg::ShowNoExamInLists() {
    filling_ = true;
    // Setting the current row to -1 does not by itself promise that the highlight goes, hence the
    // separate clearing of the selection.
    speciesList_->setCurrentRow(-1);
    speciesList_->clearSelection();
    bodyPartList_->clear();
    viewList_->clear();
    filling_ = false;
}

// A new species brings its own body parts and views, with the first of each selected, so the
// operator's click leads to a complete exam. The flag is lowered before ComposeExam, which would
// otherwise return without doing anything.
void CScanVetDlg::OnSpeciesChanged() {
    if (filling_) return;
    filling_ = true;
    FillBodyParts();
    filling_ = false;
    ComposeExam();
}

void CScanVetDlg::OnBodyPartChanged() {
    if (filling_) return;
    filling_ = true;
    FillViews();
    filling_ = false;
    ComposeExam();
}

// Joins the three list entries to an exam name, for instance "Dog", "Chest" and "LAT" to
// "Dog_Chest_LAT", and selects its best match in the combo. It does nothing while the lists are
// being filled or one of them has no current item.
void CScanVetDlg::ComposeExam() {
    if (filling_ || !speciesList_->currentItem() || !bodyPartList_->currentItem() || !viewList_->currentItem()) return;
    speciesDescription_ = speciesList_->currentItem()->text().toStdString();
    const QString exam = speciesList_->currentItem()->text() + QLatin1Char('_') + bodyPartList_->currentItem()->text() +
                         QLatin1Char('_') + viewList_->currentItem()->text();
    examTypeIndex_ = SelectBestMatch(*examCombo_, exam);
    laserPower_ = LaserPowerForExam(exam.toStdString());
}

// The operator chose in the combo, so the lists follow it. Loading first brings the new index into
// examTypeIndex_, which a later ShowInControls would otherwise set back.
void CScanVetDlg::OnExamComboChanged() {
    LoadFromControls();
    const std::string name = examCombo_->currentText().toStdString();
    SelectTreeFromExam(name);
    laserPower_ = LaserPowerForExam(name);
}

// Makes the three lists show the named exam and takes over its species as the description. It does
// not change the combo or the exam index; that is left to the caller.
void CScanVetDlg::SelectTreeFromExam(const std::string& name) {
    const ExamParts parts = SplitExam(name);
    speciesDescription_ = parts.species;
    filling_ = true;
    QStringList species;
    for (const auto& s : tree_.species) species << QString::fromStdString(s.name);
    const int s = BestMatch(species, QString::fromStdString(parts.species));
    // An unknown species leaves the species names in place with none selected. ShowNoExamInLists
    // also lowers filling_, so the early return does not leave the handlers muted.
    if (s < 0) {
        FillSpeciesLists();
        ShowNoExamInLists();
        return;
    }
    speciesList_->setCurrentRow(s);
    QStringList bodyParts;
    for (const auto& b : tree_.species[static_cast<std::size_t>(s)].bodyParts)
        bodyParts << QString::fromStdString(b.name);
    Fill(*bodyPartList_, bodyParts);
    // Each list must hold the entries of its parent before a match is sought in it, so the work
    // runs from species to body part to view.
    const int b = SelectBestMatch(*bodyPartList_, QString::fromStdString(parts.bodyPart));
    QStringList views;
    if (b >= 0) views = Names(tree_.species[static_cast<std::size_t>(s)].bodyParts[static_cast<std::size_t>(b)].views);
    Fill(*viewList_, views);
    SelectBestMatch(*viewList_, QString::fromStdString(parts.view));
    filling_ = false;
}

// The species list takes the species the description names (an equal name
// before one that begins with it), and the exam type combo that species'
// first exam, whose body part and view the lists then show. Taking the
// combo's first item that begins with the description itself could pick
// another species' exam ("Cattle_..." for "Cat") while the lists showed
// this one's.
void CScanVetDlg::SelectFromSpeciesDescription() {
    QStringList species;
    for (const auto& s : tree_.species) species << QString::fromStdString(s.name);
    const QString description = QString::fromStdString(speciesDescription_);
    const int s = BestMatch(species, description);
    // A description that fits no species leaves the lists, the combo and the exam index as they
    // are.
    if (s < 0) return;
    QStringList exams;
    for (int i = 0; i < examCombo_->count(); ++i) exams << examCombo_->itemText(i);
    // The underscore closes the species name: "Cat_" is not the beginning of "Cattle_Chest_LAT".
    // The bare description is tried only when no exam begins that way.
    int exam = BestMatch(exams, species[s] + QLatin1Char('_'));
    if (exam < 0) exam = BestMatch(exams, description);
    filling_ = true;
    speciesList_->setCurrentRow(s);
    examTypeIndex_ = exam;
    examCombo_->setCurrentIndex(exam);
    if (exam < 0) {
        // Besides emptying the lists this lowers filling_, which the return depends on.
        ShowNoExamInLists();
        return;
    }
    const ExamParts parts = SplitExam(exams[exam].toStdString());
    const auto& bodyPartsOfSpecies = tree_.species[static_cast<std::size_t>(s)].bodyParts;
    QStringList bodyParts;
    for (const auto& b : bodyPartsOfSpecies) bodyParts << QString::fromStdString(b.name);
    Fill(*bodyPartList_, bodyParts);
    const int b = SelectBestMatch(*bodyPartList_, QString::fromStdString(parts.bodyPart));
    Fill(*viewList_, b >= 0 ? Names(bodyPartsOfSpecies[static_cast<std::size_t>(b)].views) : QStringList());
    SelectBestMatch(*viewList_, QString::fromStdString(parts.view));
    filling_ = false;
}

// Looks for the first checked favourite whose exam type equals the name exactly, case included,
// and takes its laser power. An exam without such a favourite gets 100.
int CScanVetDlg::LaserPowerForExam(const std::string& name) const {
    for (const appcore::Favorite& favorite : appcore::Config().favorites)
        if (favorite.check && favorite.examType == name) return favorite.laserPower;
    return 100;
}

void CScanVetDlg::PressFavorite(int index) {
    // Typed values go into the fields first, since ShowInControls below writes the fields back
    // over the controls.
    LoadFromControls();
    const appcore::Favorite& favorite = appcore::Config().favorites[static_cast<std::size_t>(index)];
    const QStringList items = Names(ExamTypes());
    const int found = BestMatch(items, QString::fromStdString(favorite.examType));
    // Only an exact match (same length) is this favourite's exam.
    if (found >= 0 && items[found].size() == static_cast<qsizetype>(favorite.examType.size())) {
        examTypeIndex_ = found;
        laserPower_ = LaserPowerForExam(favorite.examType);
        resolutionIndex_ = favorite.resolution;
        // This sets the lists and the species; the combo gets its index from ShowInControls
        // afterwards.
        SelectTreeFromExam(favorite.examType);
        ShowInControls();
        return;
    }
    examTypeIndex_ = -1;
    examCombo_->setCurrentIndex(-1);
    SelectTreeFromExam({});
    widgets::MessageBox(ids::kFavoriteNotFound);
}

void CScanVetDlg::OnStitchToggled(bool on) {
    if (on) widgets::CDlgStitchWarning::ShowIfWanted(this);
}

void CScanVetDlg::OnReset() {
    // Clearing also drops the scan entries and the worklist item and enables the patient fields
    // again, so a reset reaches further than the visible text.
    ClearFields();
    ShowInControls();
    ageYears_->setText(Res(ids::kNotAvailable));
    ageMonths_->setText(Res(ids::kNotAvailable));
}

void CScanVetDlg::NextStudyId() {
    // Takes the stored number for this exam and writes the following one back: with "41" stored,
    // this exam gets "41" and "42" is left for the next. Without a stored value the current ID
    // stays, and an empty ID counts as 0, so "1" is written.
    reg::Registry machine = appcore::Config().Machine();
    reg::Value value;
    if (machine.GetValue(appcore::kTessaroKey, kStudyIdValue, value) == reg::kSuccess) {
        std::string text = value.AsString();
        // The text ends at a NUL character or after 16 characters, whichever comes first; when
        // there is no NUL, find returns npos and 16 wins.
        studyId_ = text.substr(0, std::min<std::size_t>(text.find('\0'), 16));
    }
    machine.SetString(appcore::kTessaroKey, kStudyIdValue, std::to_string(std::atoi(studyId_.c_str()) + 1));
}

// Reads the names used before from the registry, numbered from Value1 up to ValueCount, into both
// the list and its combo. A missing count leaves that list empty, and missing or empty values are
// skipped. The count is capped at 1000 so that a bad number cannot keep the loop going.
void CScanVetDlg::LoadRecentLists() {
    const reg::Registry machine = appcore::Config().Machine();
    for (auto [key, list, combo] : {std::tuple{kVetKey, &recentVets_, vetCombo_},
                                    std::tuple{kRadiologistKey, &recentRadiologists_, radiologistCombo_}}) {
        list->clear();
        combo->clear();
        reg::Value count;
        if (machine.GetValue(key, "ValueCount", count) != reg::kSuccess) continue;
        for (std::uint32_t i = 1; i <= count.AsDword() && i <= 1000; ++i) {
            reg::Value text;
            if (machine.GetValue(key, "Value" + std::to_string(i), text) != reg::kSuccess) continue;
            const std::string name = text.AsString().substr(0, 255);
            if (name.empty()) continue;
            list->push_back(name);
            combo->addItem(QString::fromStdString(name));
        }
    }
}

void CScanVetDlg::SaveRecent(const char* key, std::vector<std::string>& list, const std::string& text) {
    // Empty names and names already in the list are not saved. The comparison is exact, so another
    // spelling becomes an entry of its own.
    if (text.empty() || std::find(list.begin(), list.end(), text) != list.end()) return;
    list.push_back(text);
    reg::Registry machine = appcore::Config().Machine();
    // The list has grown by then, so its size is the new number: after Value1 to Value3 the next
    // name goes to Value4 and the count becomes 4. The count is written last, so it does not
    // announce a value that is not there yet.
    machine.SetString(key, "Value" + std::to_string(list.size()), text);
    machine.SetDword(key, "ValueCount", static_cast<std::uint32_t>(list.size()));
}

// ---- checks ----------------------------------------------------------------

void CScanVetDlg::SetToday(int year, int month, int day) {
    // A year other than 0 makes Today return this date in place of the clock's.
    todayYear_ = year, todayMonth_ = month, todayDay_ = day;
}

void CScanVetDlg::Today(int& year, int& month, int& day) const {
    if (todayYear_) {
        year = todayYear_, month = todayMonth_, day = todayDay_;
        return;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // tm counts years from 1900 and months from 0, which the next line makes up for.
    localtime_r(&now, &local);
    year = local.tm_year + 1900, month = local.tm_mon + 1, day = local.tm_mday;
}

// Checks the typed date, shows its corrected form and derives the DICOM date from it. It loads the
// controls itself because the event filter calls it directly when the field loses focus, not only
// through ValidateFields.
bool CScanVetDlg::ValidateBirthDate() {
    LoadFromControls();
    int year = 0, month = 0, day = 0;
    Today(year, month, day);
    const studylist::BirthDateCheck check =
        studylist::ValidateBirthDate(birthDateText_, records::GetDateStyle().order, year, month, day);
    // The birth date is optional, so an empty one passes.
    if (check.outcome == studylist::BirthDateCheck::Outcome::Empty) return true;
    if (check.corrected != birthDateText_) {
        birthDateText_ = check.corrected;
        // The corrected text is shown before a refusal, because the selection set below counts its
        // positions in that text.
        birthDateEdit_->setText(QString::fromStdString(check.corrected));
    }
    if (check.outcome == studylist::BirthDateCheck::Outcome::Refused) {
        widgets::MessageBox(check.messageId, platform::PromptButtons::Ok, platform::PromptIcon::Stop);
        birthDateEdit_->setFocus();
        birthDateEdit_->setSelection(check.selectionStart, check.selectionLength);
        return false;
    }
    dicomBirthDate_ = check.raw;
    return true;
}

// Reads the date straight from the control and expects its full length of ten characters; anything
// else shows the age as not available.
void CScanVetDlg::ShowAge() {
    const std::string text = birthDateEdit_->text().toStdString();
    if (text.size() != 10) {
        ageYears_->setText(Res(ids::kNotAvailable));
        ageMonths_->setText(Res(ids::kNotAvailable));
        return;
    }
    const int order = records::GetDateStyle().order;
    auto field = [&](int start, int length) { return std::atoi(text.substr(start, length).c_str()); };
    // Positions for month, day and year: "03/15/2019" gives month 3, day 15 and year 2019. The
    // next two lines read the same ten characters for the other two orders, where "2019/03/15" has
    // its year at 0, month at 5 and day at 8.
    int by = field(6, 4), bm = field(0, 2), bd = field(3, 2);
    if (order == records::kDayMonthYear) bd = field(0, 2), bm = field(3, 2);
    if (order == records::kYearMonthDay) by = field(0, 4), bm = field(5, 2), bd = field(8, 2);
    int year = 0, month = 0, day = 0;
    Today(year, month, day);
    const Age age = AgeBetween(by, bm, bd, year, month, day);
    ageYears_->setText(QStringLiteral("%1 yrs").arg(age.years));
    ageMonths_->setText(QStringLiteral("%1 mo").arg(age.months));
}

// Returns false so that a check can report and fail in one statement. A null focus leaves the
// focus where it is.
bool CScanVetDlg::Refuse(int messageId, QLineEdit* focus) {
    widgets::MessageBox(messageId, platform::PromptButtons::Ok, platform::PromptIcon::Stop);
    if (focus) {
        // The worklist answer locks the owner's name even when the node sent none. A disabled
        // field cannot take the focus, so it has to be enabled before the operator can fill it in.
        if (focus == ownerLastEdit_) focus->setEnabled(true);  // the only field opened for the correction
        focus->setFocus();
        focus->selectAll();
    }
    return false;
}

// Checks stop at the first fault, so one message is shown and the focus goes to the field
// concerned. Exam type and birth date come last, and examTypeName_ is written only after
// everything has passed, which lets accept rely on it.
bool CScanVetDlg::ValidateFields() {
    LoadFromControls();
    if (patientId_.empty()) return Refuse(ids::kPatientIdEmpty, patientIdEdit_);
    if (ownerLastName_.empty()) return Refuse(ids::kLastNameEmpty, ownerLastEdit_);
    if (patientName_.empty()) return Refuse(ids::kFirstNameEmpty, patientNameEdit_);
    if (HasForbidden(ownerLastName_) || HasForbidden(patientName_) || HasForbidden(patientId_)) {
        // One message serves three fields; the focus goes to the first offender in the order
        // owner, patient ID, patient name.
        QLineEdit* focus = HasForbidden(ownerLastName_) ? ownerLastEdit_
                           : HasForbidden(patientId_)  ? patientIdEdit_
                                                       : patientNameEdit_;
        return Refuse(ids::kPatientSpecialCharacters, focus);
    }
    if (HasForbidden(accessionNumber_)) return Refuse(ids::kAccessionSpecialCharacters, accessionEdit_);
    if (accessionNumber_.empty()) return Refuse(ids::kAccessionEmpty, accessionEdit_);
    // The ranges of the kilovoltage and the exposure (empty passes).
    for (auto [edit, limit] : {std::pair{kvEdit_, kMaxKilovoltage}, std::pair{masEdit_, kMaxExposure}}) {
        if (edit->text().isEmpty()) continue;
        bool number = false;
        const int value = edit->text().toInt(&number);
        // Both ends are allowed: a kilovoltage of 0 or 300 passes, 301 is refused. Text that is
        // not a whole number, such as "70.5", fails the conversion and gets the same message.
        if (!number || value < 0 || value > limit) {
            widgets::MessageBox(QStringLiteral("Please enter an integer between 0 and %1.").arg(limit).toStdString(),
                                platform::PromptButtons::Ok, platform::PromptIcon::Exclamation);
            edit->setFocus();
            edit->selectAll();
            return false;
        }
    }
    if (!ValidateBirthDate()) return false;
    if (examCombo_->currentIndex() < 0) {
        widgets::MessageBox(ids::kExamNotSelected, platform::PromptButtons::Ok, platform::PromptIcon::Stop);
        examCombo_->setFocus();
        return false;
    }
    examTypeName_ = examCombo_->currentText().toStdString();
    return true;
}

// Refuses an ID that belongs to a loaded patient with other data. Without a lookup function, or
// when it finds nobody, the ID counts as free. The DICOM birth date and sexText_ must be up to
// date here, so this runs after ValidateFields and after accept has derived the sex.
bool CScanVetDlg::CheckPatientId() {
    const records::CPatient* loaded = findPatient_ ? findPatient_(patientId_) : nullptr;
    if (!loaded) return true;
    if (loaded->GetLastName() == ownerLastName_ && loaded->GetFirstName() == patientName_ &&
        loaded->GetBirthDate() == dicomBirthDate_ && loaded->GetSex() == sexText_)
        return true;
    return Refuse(ids::kPatientIdInUse, patientIdEdit_);
}

void CScanVetDlg::accept() {
    if (!ValidateFields()) return;
    // The string ids for male, female and other must follow one another, as the index is added to
    // the first of them.
    sexText_ = sexIndex_ >= 0 && sexIndex_ < 3 ? appcore::GetResString(ids::kSexMale + sexIndex_) : "";
    static const char* const neuters[] = {"ALTERED", "UNALTERED", "UNKNOWN"};
    neuterText_ = neuterIndex_ >= 0 && neuterIndex_ < 3 ? neuters[neuterIndex_] : "";
    // The first step with lasting effect comes after this line; a refused dialog saves no names
    // and adds no entry.
    if (!CheckPatientId()) return;
    SaveRecent(kVetKey, recentVets_, referringVet_);
    SaveRecent(kRadiologistKey, recentRadiologists_, radiologist_);
    // An entry still waiting under the default key is updated in place, so pressing Start again
    // with another exam does not queue a second plate.
    if (GetPendingPlates() > 0 && FindScanInfo(kDefaultKey)) {
        ScanInfo* waiting = FindScanInfo(kDefaultKey);
        waiting->examType = examTypeName_;
        waiting->resolution = resolutionIndex_;
        waiting->combination = combinationIndex_;
    } else {
        auto info = std::make_unique<ScanInfo>();
        info->plate = kDefaultKey;
        info->examType = examTypeName_;
        info->resolution = resolutionIndex_;
        info->combination = combinationIndex_;
        // The map takes ownership. A finished entry under the default key is not lost, since
        // AddScanInfo moves it to a number of its own.
        AddScanInfo(kDefaultKey, std::move(info));
    }
    QDialog::accept();
}

// Names typed before the window is closed are remembered too. The load is needed because the
// fields may still hold older text than the controls.
void CScanVetDlg::closeEvent(QCloseEvent* event) {
    LoadFromControls();
    SaveRecent(kVetKey, recentVets_, referringVet_);
    SaveRecent(kRadiologistKey, recentRadiologists_, radiologist_);
    QDialog::closeEvent(event);
}

// Handles two things: Enter in the listed fields, and the birth date losing the focus. Other
// events go on to QDialog.
bool CScanVetDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
            std::find(enterKeepsOpen_.begin(), enterKeepsOpen_.end(), watched) != enterKeepsOpen_.end()) {
            if (watched == accessionEdit_) StartWorklistQuery();
            // Returning true ends the key press here, so it does not reach the dialog's default
            // button.
            return true;
        }
    }
    // Leaving the birth date checks it and shows the age.
    if (watched == birthDateEdit_ && event->type() == QEvent::FocusOut && isVisible() &&
        !birthDateEdit_->text().isEmpty() && ValidateBirthDate())
        ShowAge();
    return QDialog::eventFilter(watched, event);
}

// ---- the worklist query by accession number -----------------------------------

void CScanVetDlg::EmptyPatientFields() {
    // Clears the patient's identity and the two physicians but leaves the accession number, which
    // the query and its messages still need.
    for (std::string* text : {&patientId_, &patientName_, &ownerLastName_, &birthDateText_, &referringVet_, &radiologist_})
        text->clear();
    sexIndex_ = neuterIndex_ = -1;
}

// Locks or opens the patient and study fields together. The exam type, resolution, kilovoltage and
// exposure are not among them, so the operator can still set up the scan for a worklist patient.
void CScanVetDlg::LockWorklistFields(bool locked) {
    for (QWidget* field : std::initializer_list<QWidget*>{patientIdEdit_, ownerLastEdit_, patientNameEdit_,
                                                         birthDateEdit_, sexCombo_, accessionEdit_, descriptionEdit_,
                                                         vetCombo_, radiologistCombo_, resetButton_, breedEdit_,
                                                         ownerFirstEdit_, neuterCombo_})
        field->setEnabled(!locked);
}

// Asks the worklist for the typed accession number. The call returns while the query runs: the
// answer comes through OnMWLQueryResult, and the end of the association through customEvent.
void CScanVetDlg::StartWorklistQuery() {
    // The marks of an earlier answer must go first, or customEvent would take the new query as
    // answered already.
    worklistMatched_ = false;
    itemBound_ = false;
    LoadFromControls();
    if (HasForbidden(accessionNumber_)) {
        Refuse(ids::kAccessionSpecialCharacters, accessionEdit_);
        return;
    }
    // The old patient is taken off the screen before the query, so his data cannot stand beside
    // the new accession number. This happens even when the settings below are incomplete and no
    // query is sent.
    EmptyPatientFields();
    ShowInControls();
    const appcore::CSystemConfiguration& config = appcore::Config();
    if (config.localAE.empty() || config.mwlAE.empty() || config.mwlAddress == 0 || config.mwlPort <= 0 ||
        net_ == nullptr)
        return;
    // One dotted address, as the worklist dialogs and the procedure steps use.
    const std::uint32_t a = config.mwlAddress;
    // The address is held as one number with its first part in the highest byte, so the shifts run
    // from 24 down to 0.
    const std::string address = std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." +
                                std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF);
    net_->SetKind(dicomnet::kJobWorklistQuery);
    net_->SetOwner(this);
    net_->SetLogView(nullptr);
    net_->SetCalledAE(config.mwlAE);
    net_->SetCallingAE(config.localAE);
    // Only the accession number: a previous worklist query's keys stay behind.
    dicomnet::WorklistKeys keys;
    keys.accessionNumber = accessionNumber_;
    net_->SetWorklistKeys(keys);
    // Set before the connection is started, because customEvent ignores messages while no query is
    // marked as running.
    queryRunning_ = true;
    net_->LogMarker("=== CScanVetDlg::MWLQuery ===");
    net_->SendConnect("", 0, address, static_cast<unsigned>(config.mwlPort));
}

// Takes the answer to the accession number query. An error string or a missing match is reported
// and closes the dialog. A match replaces the patient and study fields, is kept as the worklist
// item, selects an exam by species and locks the fields it filled.
void CScanVetDlg::OnMWLQueryResult(const dicomkit::LDicomDS* match, int stringId) {
    // From here on the messages that end the association are ignored, so the operator is not told
    // a second time.
    queryRunning_ = false;
    if (stringId != 0) {
        widgets::MessageBox(stringId);
        reject();
        return;
    }
    if (match == nullptr) {
        char text[512];
        // The resource text has to hold two string placeholders, first for the name of the field
        // and then for its value. snprintf cuts a longer result to the buffer and still ends it
        // properly.
        std::snprintf(text, sizeof text, appcore::GetResString(ids::kWorklistNoMatch),
                      appcore::GetResString(ids::kAccessionNumberName), accessionNumber_.c_str());
        widgets::MessageBox(text);
        reject();
        return;
    }
    EmptyPatientFields();
    studyDescription_.clear();
    speciesDescription_.clear();
    breed_.clear();
    ownerFirstName_.clear();
    worklistItem_ = dicomnet::ReadWorklistAnswer(*match);
    dicomnet::MWLITEMDATA& item = worklistItem_;
    patientName_ = item[dicomnet::kMwlPatientName];
    patientId_ = item[dicomnet::kMwlPatientId];
    const std::string raw = item[dicomnet::kMwlBirthDate];
    // Only a complete date of eight digits is taken over: "20190315" goes unchanged into the DICOM
    // date, in the user's order into the field, and as "2019/03/15" into the item.
    if (raw.size() == 8) {
        dicomBirthDate_ = raw;
        birthDateText_ = studylist::BirthDateEntryText(raw, records::GetDateStyle().order);
        // The item keeps the date year first.
        item[dicomnet::kMwlBirthDate] = raw.substr(0, 4) + "/" + raw.substr(4, 2) + "/" + raw.substr(6, 2);
    }
    SetSex(item[dicomnet::kMwlSex]);
    SetNeuter(item[dicomnet::kMwlNeutered]);
    studyInstanceUid_ = item[dicomnet::kMwlStudyUid];
    referringVet_ = item[dicomnet::kMwlReferringPhysician];
    studyDescription_ = item[dicomnet::kMwlProcedureDescription];
    speciesDescription_ = item[dicomnet::kMwlSpecies];
    breed_ = item[dicomnet::kMwlBreed];
    // "073000" becomes "07:30:00", and a fraction after the seconds is dropped. The right side is
    // built completely before the assignment, so reading and writing the same entry does not
    // disturb it.
    if (const std::string& time = item[dicomnet::kMwlStepStartTime]; time.size() >= 6)
        item[dicomnet::kMwlStepStartTime] = time.substr(0, 2) + ":" + time.substr(2, 2) + ":" + time.substr(4, 2);
    if (const std::string& date = item[dicomnet::kMwlStepStartDate]; date.size() == 8)
        item[dicomnet::kMwlStepStartDate] = date.substr(0, 4) + "/" + date.substr(4, 2) + "/" + date.substr(6, 2);
    // The owner: "Last^First", or "First Last"; without one, the patient's name.
    const bool hasOwner = match->FindFirstElement(nullptr, dicomkit::Tag(0x0010, 0x2297), true) != nullptr;
    if (hasOwner) {
        // An owner element that is present but empty falls back to the patient's name. When the
        // element is absent, this block is skipped and the owner fields stay empty as cleared
        // above.
        std::string owner = item[dicomnet::kMwlOwnerName].empty() ? patientName_ : item[dicomnet::kMwlOwnerName];
        const auto first = owner.find_first_not_of(' ');
        owner = first == std::string::npos ? std::string() : owner.substr(first, owner.find_last_not_of(' ') - first + 1);
        const std::size_t caret = owner.find('^');
        const std::size_t blank = owner.find(' ');
        if (caret != std::string::npos && caret > 0) {
            // The caret is tested before the blank, so "Van Dyke^Anna" gives the last name "Van
            // Dyke" and the first name "Anna".
            ownerLastName_ = owner.substr(0, caret);
            ownerFirstName_ = owner.substr(caret + 1);
        } else if (caret == 0) {
            ownerFirstName_ = owner;
        } else if (blank != std::string::npos && blank > 0) {
            // Without a caret the first word is the first name: "John Smith" gives "John" and
            // "Smith", and in "Anna Van Dyke" all the rest becomes the last name.
            ownerFirstName_ = owner.substr(0, blank);
            ownerLastName_ = owner.substr(blank + 1);
        } else {
            ownerLastName_ = owner;
        }
        // "Smith^John^^^": the first name ends at its next caret (one at the start stays).
        if (const std::size_t rest = ownerFirstName_.find('^', 1); rest != std::string::npos)
            ownerFirstName_.resize(rest);
    }
    worklistMatched_ = true;
    ShowInControls();
    if (!birthDateText_.empty()) ShowAge();
    // The exam follows the node's species; the operator goes on from the exam type.
    itemBound_ = true;
    // This runs after ShowInControls, which would otherwise set the combo back to the earlier exam
    // index.
    SelectFromSpeciesDescription();
    LockWorklistFields(true);
    examCombo_->setFocus();
}

// Receives the messages of the network client. Its purpose is the case in which the association
// ends and no answer has arrived: the operator is told and the patient fields are emptied. Unlike
// an empty answer in OnMWLQueryResult, this leaves the dialog open.
void CScanVetDlg::customEvent(QEvent* event) {
    if (event->type() != dicomnet::DicomNetMessage::kType) return QDialog::customEvent(event);
    const int code = static_cast<dicomnet::DicomNetMessage*>(event)->Code();
    // A time-out says nothing; an association that ended without a match
    // does. A query that was answered, or a message of an earlier showing's
    // query, is done with.
    if (!queryRunning_) return;
    // The client is busy again: the message is of the association before this query's.
    if (net_ != nullptr && net_->IsBusy()) return;
    queryRunning_ = false;
    // The running mark is already cleared above, so even the silent cases end the query and later
    // messages are ignored.
    if (code == dicomnet::kMessageTimeout || worklistMatched_ || !isVisible()) return;
    char text[512];
    std::snprintf(text, sizeof text, appcore::GetResString(ids::kWorklistNoMatch),
                  appcore::GetResString(ids::kAccessionNumberName), accessionNumber_.c_str());
    widgets::MessageBox(text);
    EmptyPatientFields();
    ShowInControls();
}

// ---- the scan-info map ----------------------------------------------------

void CScanVetDlg::AddScanInfo(const std::string& key, std::unique_ptr<ScanInfo> info) {
    // Puts an entry under the key without losing the one that may be there. With the default key
    // taken twice, the oldest entry ends up under "0", the next under "1" and the newest under the
    // default key. Only the map key of the older entry changes, not its plate name.
    auto existing = scanInfos_.find(key);
    if (existing != scanInfos_.end()) {
        // The older entry moves to the next free counter key.
        scanInfos_[std::to_string(rekeyCounter_++)] = std::move(existing->second);
        scanInfos_.erase(key);
    }
    scanInfos_[key] = std::move(info);
}

// The map keeps ownership; the pointer is valid until the entry is removed. An unknown key gives
// null.
ScanInfo* CScanVetDlg::FindScanInfo(const std::string& key) const {
    const auto it = scanInfos_.find(key);
    return it == scanInfos_.end() ? nullptr : it->second.get();
}

int CScanVetDlg::GetPendingPlates() const {
    int pending = 0;
    // State 2 is the one that no longer counts as pending; the comparison adds 1 for each other
    // entry.
    for (const auto& [key, info] : scanInfos_) pending += info->state != 2;
    return pending;
}

// Puts entries in state 1 back to 0 with the default plate name, so that they wait for a plate
// again. Their map keys stay, and entries in other states are left alone.
void CScanVetDlg::ResetScanningEntries() {
    for (auto& [key, info] : scanInfos_)
        if (info->state == 1) {
            info->state = 0;
            info->plate = kDefaultKey;
        }
}

void CScanVetDlg::ClearScanInfo() { scanInfos_.clear(); }

}  // namespace app
