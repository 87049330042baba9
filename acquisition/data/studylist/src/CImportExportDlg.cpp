/*
 * Lists the studies of the given patients and imports the image files of the selected ones. The
 * caller sets source and target first and then calls exec(), which rebuilds the list through
 * InitDialog(). Each row carries the address of its study, which Sort() and accept() read back.
 * accept() collects the files, checks the free space, hides the dialog and leaves the work to
 * RunImport(), which waits for a CImportJob. The outcome stays in allImported_ and imported_.
 */
#include "acq/studylist/CImportExportDlg.h"

#include "acq/appcore/GetResString.h"
#include "acq/records/CImageRecord.h"
#include "acq/records/CPatient.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"
#include "acq/strings/StringIds.h"
#include "acq/studyfiles/CStudyImporter.h"
#include "acq/studyfiles/FileCopy.h"
#include "acq/studylist/StudyListRules.h"
#include "acq/widgets/CWaitDlg.h"
#include "acq/widgets/MessageBox.h"
#include "SortTopLevelItems.h"

#include <QDialogButtonBox>
#include <QEventLoop>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace studylist {

using records::CStudy;
using platform::PromptButtons;
using platform::PromptIcon;

bool CImportExportDlg::descending_ = true;

namespace {

namespace ids = strings::id;
constexpr int kColumnWidths[] = {180, 110, 110, 160};

QString Text(int id) {
    return QString::fromUtf8(appcore::GetResString(id));
}

// The row holds only an address, so the patients handed to SetImportSource() must stay alive and
// keep their studies as long as the rows are used.
CStudy* StudyOf(const QTreeWidgetItem* item) {
    return reinterpret_cast<CStudy*>(item->data(0, Qt::UserRole).value<quintptr>());
}

std::string ColumnText(const CStudy& study, int column) {
    switch (column) {
    case 0: return study.GetPatient() ? study.GetPatient()->GetPatientName() : "";
    case 1: return study.GetPatient() ? study.GetPatient()->GetPatientID() : "";
    case 2: return study.GetAccessionNumber();
    default: return study.GetDisplayStudyDate() + " " + study.GetDisplayStudyTime();
    }
}

// Column 3 sorts by the stored date followed by the stored time, not by its display text; the
// other columns sort by what they show.
std::string SortKey(const CStudy& study, int column) {
    return column == 3 ? study.GetStudyDate() + study.GetStudyTime() : ColumnText(study, column);
}

}  // namespace

CImportExportDlg::CImportExportDlg(QWidget* parent) : QDialog(parent) {
    prompt_ = new QLabel;
    list_ = new QTreeWidget;
    list_->setHeaderLabels({Text(ids::kColumnPatientName), Text(ids::kColumnPatientId), Text(ids::kColumnAccession),
                            Text(ids::kColumnStudyDateTime)});
    list_->setRootIsDecorated(false);
    list_->setAllColumnsShowFocus(true);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int column = 0; column < 4; ++column)
        list_->setColumnWidth(column, kColumnWidths[column]);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt_);
    layout->addWidget(list_);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CImportExportDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CImportExportDlg::reject);
    connect(list_->header(), &QHeaderView::sectionClicked, this, &CImportExportDlg::OnColumnClicked);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &CImportExportDlg::OnSelectionChanged);
    resize(620, 360);
}

void CImportExportDlg::SetImportSource(int mode, std::filesystem::path folder, dataaccess::PatientList* patients) {
    mode_ = mode;
    folder_ = std::move(folder);
    patients_ = patients;
}

void CImportExportDlg::SetImportTarget(std::filesystem::path storageFolder, std::string connectionString) {
    storageFolder_ = std::move(storageFolder);
    connectionString_ = std::move(connectionString);
}

int CImportExportDlg::exec() {
    InitDialog();
    return QDialog::exec();
}

void CImportExportDlg::InitDialog() {
    setWindowTitle(Text(ids::kImport));
    prompt_->setText(Text(ids::kSelectStudiesToImport));
    list_->clear();
    if (patients_)
        for (const auto& patient : *patients_)
            for (const auto& study : patient->Studies()) {
                auto* item = new QTreeWidgetItem(list_);
                item->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(study.get())));
                for (int column = 0; column < 4; ++column)
                    item->setText(column, QString::fromStdString(ColumnText(*study, column)));
            }
    // Set directly and not through OnColumnClicked(), which would flip the direction when column 3
    // was already the sort column.
    sortColumn_ = 3;
    descending_ = true;
    Sort();
    // No row is selected at this point; pressing OK now leads to the kNoStudySelected message in
    // accept().
    ok_->setEnabled(true);
}

void CImportExportDlg::OnColumnClicked(int column) {
    // A second click on a column flips the direction, a different column starts ascending. From
    // the opening state, column 3 descending, a click on column 0 sorts ascending, the next one
    // descending, and a click on 3 then sorts ascending.
    descending_ = column == sortColumn_ ? !descending_ : false;
    sortColumn_ = column;
    Sort();
}

void CImportExportDlg::Sort() {
    SortTopLevelItems(list_, [this](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        int order = CompareNoCase(SortKey(*StudyOf(a), sortColumn_), SortKey(*StudyOf(b), sortColumn_));
        // Equal keys give false in both directions, as a strict ordering requires.
        return descending_ ? order > 0 : order < 0;
    });
}

void CImportExportDlg::OnSelectionChanged() {
    ok_->setEnabled(!list_->selectedItems().isEmpty());
}

void CImportExportDlg::accept() {
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty()) {
        widgets::MessageBox(ids::kNoStudySelected, PromptButtons::Ok, PromptIcon::Information);
        return;
    }
    prompt_->setText(Text(ids::kImporting));
    std::vector<std::filesystem::path> files;
    std::uint64_t bytes = 0;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list_->topLevelItem(i);
        if (!item->isSelected())
            continue;
        for (const auto& series : StudyOf(item)->SeriesList())
            for (const auto& image : series->Images()) {
                // An image with an import path is taken from there, any other from its file path.
                files.push_back(image->GetImportPath().empty() ? image->GetFilePath() : image->GetImportPath());
                std::error_code error;
                // With an error code file_size() does not throw but returns the largest value of
                // its type, which would wreck the sum. Such a file counts as 0: files of 300 and
                // 200 bytes and a missing one give 500.
                std::uintmax_t size = std::filesystem::file_size(files.back(), error);
                bytes += error ? 0 : size;
            }
    }
    if (!studyfiles::HasRoomFor(storageFolder_, bytes)) {
        widgets::MessageBox(ids::kNoSpaceForOperation, PromptButtons::Ok, PromptIcon::Stop);
        // The dialog stays open for another choice, so the importing prompt is taken back.
        prompt_->setText(Text(ids::kSelectStudiesToImport));
        return;
    }
    hide();
    RunImport(files);
    widgets::MessageBox(allImported_ ? ids::kImported : ids::kImportFailed, PromptButtons::Ok,
                        allImported_ ? PromptIcon::Information : PromptIcon::Stop);
    // Reached after a failed import too: an accepted dialog means that the import ran, and
    // allImported_ tells whether it succeeded.
    QDialog::accept();
}

// The worker imports while this thread keeps the windows alive behind the
// wait box; it reports each file by a queued status text.
void CImportExportDlg::RunImport(const std::vector<std::filesystem::path>& files) {
    widgets::CWaitDlg wait(parentWidget());
    wait.OpenAnimation();
    wait.show();
    studyfiles::CImportJob job(files, storageFolder_, connectionString_);
    QEventLoop loop;
    // The quit is queued because a direct quit() before loop.exec() has started would be lost and
    // the loop would not end. Both callbacks refer to locals of this method, so the worker must be
    // finished before it returns; Join() sees to that.
    job.Start([&wait](const std::filesystem::path& file, int, int) { wait.PostStatus(QString::fromStdString(file.string())); },
              [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
    loop.exec();
    job.Join();
    wait.close();
    // The results are read after Join(), when the worker no longer changes them.
    allImported_ = job.AllImported();
    imported_ = job.TakeImported();
}

}  // namespace studylist
