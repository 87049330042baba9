/*
 * Builds a save dialog on top of CCustomFileDialog, with four scope buttons, two check boxes and
 * one number whose meaning follows the chosen file type. The fields scope_, demographics_, stack_
 * and number_ hold the choices, and ReadControls and WriteControls move them from and to the
 * widgets. A filter change first settles the type in GetFileTypeCode and then runs UpdateControls,
 * which depends on that type. On OK the number is checked before the fields are filled, and the
 * base class has the last word.
 */
#include "ws/app/CCustomSaveAsDialog.h"

#include "ws/app/AppTexts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace ws {
namespace {

QString Text(int id) { return QString::fromUtf8(GetResourceText(id)); }

bool IsDicomKind(int type) {
    return type == filetype::kDicom || type == filetype::kCompressedDicom || type == filetype::kAnonymizedDicom;
}

// The number's range by type, as its label names it; a number of another
// type is not asked for.
struct NumberRange {
    double low, high;
    bool open;  // high is no bound
};
// Returns false and leaves range untouched for a type without a number, which ValidateNumber takes
// as nothing to check. The types listed here must match those of "numbered" in UpdateControls, or
// a visible number would go unchecked.
bool RangeOf(int type, NumberRange& range) {
    switch (type) {
        case filetype::kWord: range = {1, 4, false}; return true;
        case filetype::kJpeg: range = {1, 100, false}; return true;
        // The 0 is never compared because open is true: 120 passes, 0.5 fails on the lower bound.
        case filetype::kAvi: range = {1, 0, true}; return true;
        default: return false;
    }
}

}  // namespace

// Runs while the base class is being constructed, so it must not use any member of the dialog.
std::string CCustomSaveAsDialog::ExportFilter() {
    std::string filter = GetResourceText(ids::kExportFilter);
    return filter + GetResourceText(ids::kAnonymizedFilter);
}

CCustomSaveAsDialog::CCustomSaveAsDialog(const std::string& fileName, double number, QWidget* parent)
    : CCustomFileDialog(false, kDefaultExtension, fileName, kOpenFlags, ExportFilter(), parent), number_(number) {
    auto* scopeBox = new QGroupBox(tr("Save"), this);
    auto* scopeLayout = new QVBoxLayout(scopeBox);
    scopeGroup_ = new QButtonGroup(this);
    const QString texts[4] = {QString::fromUtf8(kSaveCurrentImage), Text(ids::kSaveCurrentSeries),
                              Text(ids::kSaveEntireStudy), Text(ids::kSaveSelectedImages)};
    // The loop index becomes the button's id in scopeGroup_, and ReadControls stores that id as
    // scope_. The order of texts therefore has to follow the values of the scope constants.
    for (int i = 0; i < 4; ++i) {
        scopeButtons_[i] = new QRadioButton(texts[i], scopeBox);
        scopeButtons_[i]->setObjectName(QString::number(1305 + i));
        scopeGroup_->addButton(scopeButtons_[i], i);
        scopeLayout->addWidget(scopeButtons_[i]);
    }
    demographicsBox_ = new QCheckBox(tr("Save patient demographics in .txt file"), this);
    demographicsBox_->setObjectName(QStringLiteral("1312"));
    stackBox_ = new QCheckBox(tr("Stack multiple images on one slide"), this);
    stackBox_->setObjectName(QStringLiteral("1313"));
    numberLabel_ = new QLabel(this);
    numberLabel_->setObjectName(QStringLiteral("1311"));
    numberEdit_ = new QLineEdit(this);
    numberEdit_->setObjectName(QStringLiteral("1310"));
    numberEdit_->setMaximumWidth(80);
    numberLabel_->setBuddy(numberEdit_);

    QGridLayout* options = OptionsLayout();
    options->addWidget(scopeBox, 4, 0, 4, 1);
    options->addWidget(demographicsBox_, 4, 1);
    options->addWidget(stackBox_, 5, 1);
    auto* numberRow = new QHBoxLayout;
    numberRow->addWidget(numberLabel_);
    numberRow->addWidget(numberEdit_);
    numberRow->addStretch(1);
    options->addLayout(numberRow, 6, 1);
    // Connected last, since the slot reaches all the controls made above through UpdateControls.
    connect(this, &CCustomFileDialog::FilterChanged, this, &CCustomSaveAsDialog::OnTypeChange);
}

// Call this before OnInitDialog, which turns the counts into captions and the first scope. Later
// calls do not change the captions.
void CCustomSaveAsDialog::SetCounts(int seriesInStudy, int imagesInStudy, int imagesInSeries, int selectedImages) {
    seriesInStudy_ = seriesInStudy;
    imagesInStudy_ = imagesInStudy;
    imagesInSeries_ = imagesInSeries;
    selectedImages_ = selectedImages;
}

QString CCustomSaveAsDialog::ScopeText(int scope) const {
    const int s = seriesInStudy_, i = imagesInStudy_, c = imagesInSeries_, k = selectedImages_;
    switch (scope) {
        // A count of zero or less is left out of the caption. With s = 3 and i = 120 both numbers
        // appear; with s = 3 and i = 0 only the series do; with s = 0 and i = 1 one series is
        // named too, as a single image lies in just one. The tests for 1 and for zero come first,
        // so the general form sees i of 2 or more.
        case kEntireStudy: {
            const QString study = Text(ids::kSaveEntireStudy);
            if (s > 0 && i == 1) return QStringLiteral("%1 (%2 %3, 1 %4)").arg(study).arg(s).arg(Text(ids::kSeriesWord), Text(ids::kImageWord));
            if (s > 0 && i <= 0) return QStringLiteral("%1 (%2 %3)").arg(study).arg(s).arg(Text(ids::kSeriesWord));
            if (s > 0) return QStringLiteral("%1 (%2 %3, %4 %5)").arg(study).arg(s).arg(Text(ids::kSeriesWord)).arg(i).arg(Text(ids::kImages));
            if (i == 1) return QStringLiteral("%1 (1 %2, 1 %3)").arg(study, Text(ids::kSeriesWord), Text(ids::kImageWord));
            if (i > 1) return QStringLiteral("%1 (%2 %3)").arg(study).arg(i).arg(Text(ids::kImages));
            return study;
        }
        case kCurrentSeries: {
            const QString series = Text(ids::kSaveCurrentSeries);
            if (c == 1) return QStringLiteral("%1 (1 %2)").arg(series, Text(ids::kImageWord));
            if (c > 1) return QStringLiteral("%1 (%2 %3)").arg(series).arg(c).arg(Text(ids::kImages));
            return series;
        }
        case kSelectedImages:
            if (k <= 0) return Text(ids::kSaveSelectedImages);
            return QStringLiteral("%1 %2 %3").arg(Text(ids::kSave)).arg(k).arg(Text(ids::kSelectedImages));
        default: return QString::fromUtf8(kSaveCurrentImage);
    }
}

// The type must be known before UpdateControls asks for it. WriteControls has to come before
// UpdateControls as well, because that one starts by reading the widgets and would otherwise
// replace demographics_ and stack_ with the state of boxes not yet filled.
void CCustomSaveAsDialog::OnInitDialog() {
    CCustomFileDialog::OnInitDialog();
    for (int scope : {kEntireStudy, kCurrentSeries, kSelectedImages}) scopeButtons_[scope]->setText(ScopeText(scope));
    if (selectedImages_ > 0) scope_ = kSelectedImages;
    GetFileTypeCode();
    WriteControls();
    UpdateControls();
    setWindowTitle(Text(ids::kSaveAs));
}

void CCustomSaveAsDialog::ChooseFilter(int index) { FileTypeBox()->setCurrentIndex(index); }

int CCustomSaveAsDialog::GetFileTypeCode() {
    struct Match {
        const char* text;
        int type;
    };
    // The first match wins and case counts. The last two texts lack their first letter, so a
    // capital or a small one there matches alike. An entry with both fragments is taken as
    // anonymized, and one that matches nothing stays plain DICOM.
    static constexpr Match kMatches[] = {{".bmp", filetype::kBitmap},     {".jpg", filetype::kJpeg},
                                         {".pgm", filetype::kPortableMap}, {".ppt", filetype::kPowerPoint},
                                         {".doc", filetype::kWord},       {".avi", filetype::kAvi},
                                         {"nonym", filetype::kAnonymizedDicom}, {"ompres", filetype::kCompressedDicom}};
    const int chosen = ChosenFilter();
    int type = filetype::kDicom;
    if (chosen >= 0 && chosen < static_cast<int>(Filters().size())) {
        const QString entry = Filters()[chosen].description + QLatin1Char('|') + Filters()[chosen].pattern;
        for (const Match& m : kMatches) {
            if (entry.contains(QLatin1String(m.text))) {
                type = m.type;
                break;
            }
        }
    } else {
        // The filter index (from 1) names the type when the entry is not there.
        static constexpr int kByIndex[] = {0, 0, 3, 4, 5, 6, 7, 8, 1, 2};
        // For example, chosen = 2 gives index 3 and type 4, and chosen = -1 gives index 0 and type
        // 0. From chosen = 9 on, the index lies past the ten entries and DICOM is used.
        const int index = chosen + 1;
        type = index >= 0 && index < 10 ? kByIndex[index] : filetype::kDicom;
    }
    SetChosenType(type);
    return type;
}

void CCustomSaveAsDialog::ReadControls() {
    if (QAbstractButton* checked = scopeGroup_->checkedButton()) scope_ = scopeGroup_->id(checked);
    demographics_ = demographicsBox_->isChecked();
    stack_ = stackBox_->isChecked();
    bool ok = false;
    const double value = numberEdit_->text().toDouble(&ok);
    // Text that does not parse, such as an empty field, leaves the previous number in place.
    if (ok) number_ = value;
}

void CCustomSaveAsDialog::WriteControls() {
    if (scope_ >= 0 && scope_ < 4) scopeButtons_[scope_]->setChecked(true);
    demographicsBox_->setChecked(demographics_);
    stackBox_->setChecked(stack_);
    numberEdit_->setText(QString::number(number_));
}

// Reading first keeps the user's ticks and scope through the WriteControls at the end. The number
// is not kept for types that use one: each run puts the type's default in its place.
void CCustomSaveAsDialog::UpdateControls() {
    ReadControls();
    const int type = ChosenType();
    demographicsBox_->setVisible(type == filetype::kBitmap || type == filetype::kJpeg || type == filetype::kPortableMap);
    stackBox_->setVisible(type == filetype::kPowerPoint);
    const bool numbered = type == filetype::kJpeg || type == filetype::kWord || type == filetype::kAvi;
    numberLabel_->setVisible(numbered);
    numberEdit_->setVisible(numbered);
    // Every scope, save "selected images" with none selected.
    for (int s = 0; s < 4; ++s) scopeButtons_[s]->setEnabled(s != kSelectedImages || selectedImages_ > 0);
    if (type == filetype::kWord) {
        numberLabel_->setText(Text(ids::kImagesPerRow));
        number_ = 4.0;
    } else if (type == filetype::kJpeg) {
        numberLabel_->setText(Text(ids::kJpegQuality));
        number_ = 85.0;
    } else if (type == filetype::kAvi) {
        numberLabel_->setText(Text(ids::kFramesPerSecond));
        number_ = 24.0;
        // A video is made of one series, or of the selected images.
        const int kept = selectedImages_ >= 1 ? kSelectedImages : kCurrentSeries;
        scope_ = kept;
        // Overrides the general loop above. With nothing selected only the current series can be
        // picked; the next change to another type enables the others again through that loop.
        for (int s = 0; s < 4; ++s) scopeButtons_[s]->setEnabled(s == kept);
    }
    if (IsDicomKind(type) && scope_ == kCurrentImage) scope_ = kCurrentSeries;
    WriteControls();
}

void CCustomSaveAsDialog::OnTypeChange() {
    GetFileTypeCode();
    UpdateControls();
}

// Tests the text as it stands in the field, not number_. For JPEG, 100 passes and 101 is refused;
// a fraction within the range, such as 2.5 for Word, passes. The message is set only on refusal.
bool CCustomSaveAsDialog::ValidateNumber(QString& message) const {
    NumberRange range{};
    if (!RangeOf(ChosenType(), range)) return true;
    bool ok = false;
    const double value = numberEdit_->text().toDouble(&ok);
    if (ok && value >= range.low && (range.open || value <= range.high)) return true;
    message = range.open ? tr("Please enter a number of at least %1.").arg(range.low)
                         : tr("Please enter a number between %1 and %2.").arg(range.low).arg(range.high);
    return false;
}

// The check has to precede ReadControls, which would pass over unreadable text and silently keep
// the old number.
bool CCustomSaveAsDialog::OnFileNameOK() {
    QString message;
    if (!ValidateNumber(message)) {
        ShowRefusal(message);
        return false;
    }
    ReadControls();
    // The demographics box is hidden for DICOM kinds but keeps its tick, so a tick made under JPEG
    // would otherwise still count after a switch to DICOM.
    if (IsDicomKind(GetFileTypeCode())) demographics_ = false;
    return CCustomFileDialog::OnFileNameOK();
}

}  // namespace ws
