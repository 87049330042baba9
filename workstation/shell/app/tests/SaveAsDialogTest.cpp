/*
 * Drives the Save As dialog through its own controls: counts, a folder and a filter entry go in,
 * and the tests read or click what the dialog shows. The controls are found by object names that
 * are numbers, such as "1310" for the number field. Choosing a filter entry decides which scopes
 * and fields are offered, so the tests choose again on an open dialog to see them change.
 */
#include "screenshots/Screenshot.h"
#include "testing/TempFolder.h"
#include "ws/app/CCustomSaveAsDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace ws::test {
namespace {

class SaveAsDialogTest : public ::testing::Test {
protected:
    SaveAsDialogTest() { screenshots::EnsureApplication(); }

    // The dialog is really shown, because a child widget of a hidden window reports that it is not
    // visible and the visibility checks would fail. The filter is chosen last, with the counts
    // already set.
    std::unique_ptr<CCustomSaveAsDialog> Show(int series, int images, int inSeries, int selected, int filter = 0) {
        auto dialog = std::make_unique<CCustomSaveAsDialog>("study", 4.0);
        dialog->SetCounts(series, images, inSeries, selected);
        dialog->SetFolder(QString::fromStdString(folder.Path().string()));
        dialog->show();
        dialog->ChooseFilter(filter);
        return dialog;
    }
    // The button names follow the scope values: scopes 0 to 3 are found as "1305" to "1308".
    static QRadioButton* Scope(CCustomSaveAsDialog& d, int scope) {
        return d.findChild<QRadioButton*>(QString::number(1305 + scope));
    }

    testing_support::TempFolder folder{"saveas"};
};

TEST_F(SaveAsDialogTest, ScopeTextsFromTheCounts) {
    // The four numbers go to Show in this order: series, images, images in the current series,
    // selected images. A count of zero drops out of the text, with one exception: no series but a
    // single image reads as "1 series, 1 image", while no series and 5 images names the images
    // alone.
    struct Case {
        int s, i, c, k;
        const char* study;
        const char* series;
        const char* selected;
    } cases[] = {
        {3, 12, 4, 0, "Save entire study (3 series, 12 Images)", "Save current series (4 Images)", "Save selected images"},
        {2, 1, 1, 2, "Save entire study (2 series, 1 image)", "Save current series (1 image)", "Save 2 selected image(s)"},
        {2, 0, 0, 0, "Save entire study (2 series)", "Save current series", "Save selected images"},
        {0, 1, 0, 0, "Save entire study (1 series, 1 image)", "Save current series", "Save selected images"},
        {0, 5, 0, 0, "Save entire study (5 Images)", "Save current series", "Save selected images"},
        {0, 0, 0, 0, "Save entire study", "Save current series", "Save selected images"},
    };
    for (const Case& c : cases) {
        auto dialog = Show(c.s, c.i, c.c, c.k);
        EXPECT_EQ(Scope(*dialog, CCustomSaveAsDialog::kEntireStudy)->text(), c.study);
        EXPECT_EQ(Scope(*dialog, CCustomSaveAsDialog::kCurrentSeries)->text(), c.series);
        QRadioButton* selected = Scope(*dialog, CCustomSaveAsDialog::kSelectedImages);
        EXPECT_EQ(selected->text(), c.selected);
        // With a selection its scope is not only enabled but also chosen from the start.
        EXPECT_EQ(selected->isEnabled(), c.k > 0);
        EXPECT_EQ(selected->isChecked(), c.k > 0);
        EXPECT_EQ(dialog->windowTitle(), "Save as...");
    }
}

// The filter entries in their order, and what each names; the Office
// entries name the formats the program writes.
TEST_F(SaveAsDialogTest, FileTypeCodeByFilterEntry) {
    // The code is not the position in the list: entries 1 to 6 give 3 to 8, and the last two give
    // 1 and 2.
    const int expected[] = {0, 3, 4, 5, 6, 7, 8, 1, 2};
    auto dialog = Show(1, 1, 1, 0);
    for (int i = 0; i < 9; ++i) {
        dialog->ChooseFilter(i);
        EXPECT_EQ(dialog->GetFileTypeCode(), expected[i]) << i;
        EXPECT_EQ(dialog->ChosenType(), expected[i]);
    }
    const std::string filter = CCustomSaveAsDialog::ExportFilter();
    EXPECT_NE(filter.find("*.docx"), std::string::npos);
    EXPECT_NE(filter.find("*.pptx"), std::string::npos);
    EXPECT_NE(filter.find("Anonymized DICOM  (*.dcma)|*.dcma||"), std::string::npos);
}

// A video is one series or the selected images: the other scopes are
// greyed; the number is the frame rate.
TEST_F(SaveAsDialogTest, AviKeepsOneScope) {
    for (int selected : {0, 3}) {
        auto dialog = Show(3, 12, 4, selected, 6);
        // With 3 images selected only that scope stays; with none selected it is the current
        // series.
        const int kept = selected ? CCustomSaveAsDialog::kSelectedImages : CCustomSaveAsDialog::kCurrentSeries;
        for (int s = 0; s < 4; ++s) {
            EXPECT_EQ(Scope(*dialog, s)->isEnabled(), s == kept) << selected << " " << s;
            EXPECT_EQ(Scope(*dialog, s)->isChecked(), s == kept) << selected << " " << s;
        }
        EXPECT_EQ(dialog->findChild<QLabel*>("1311")->text(), "Frames per second:");
        EXPECT_EQ(dialog->findChild<QLineEdit*>("1310")->text(), "24");
        EXPECT_FALSE(dialog->findChild<QCheckBox*>("1312")->isVisible());
        dialog->ChooseFilter(1);  // bitmap: every scope again, demographics offered
        EXPECT_TRUE(Scope(*dialog, CCustomSaveAsDialog::kEntireStudy)->isEnabled());
        EXPECT_TRUE(dialog->findChild<QCheckBox*>("1312")->isVisible());
        EXPECT_FALSE(dialog->findChild<QLineEdit*>("1310")->isVisible());
    }
}

// DICOM never saves one image alone; a number outside its range keeps the
// dialog open with the range named.
TEST_F(SaveAsDialogTest, ScopeAndNumberChecks) {
    auto dialog = Show(3, 12, 4, 0, 1);
    // Set while the bitmap entry is chosen; switching to entry 0, DICOM, must then move the choice
    // to the current series.
    Scope(*dialog, CCustomSaveAsDialog::kCurrentImage)->setChecked(true);
    dialog->ChooseFilter(0);
    EXPECT_TRUE(Scope(*dialog, CCustomSaveAsDialog::kCurrentSeries)->isChecked());

    dialog->ChooseFilter(2);  // JPEG
    EXPECT_EQ(dialog->findChild<QLabel*>("1311")->text(), "JPEG quality, %:");
    auto* number = dialog->findChild<QLineEdit*>("1310");
    auto* save = dialog->findChild<QPushButton*>("1008");
    EXPECT_EQ(save->text(), "Save");
    dialog->findChild<QCheckBox*>("1312")->setChecked(true);
    // One value just above the range, one just below it and one that is no number all get the same
    // message.
    for (const char* wrong : {"101", "0", "abc"}) {
        number->setText(wrong);
        // Declared anew for each value, so if no box appears the text is empty and the comparison
        // fails.
        QString shown;
        // Must be set up before the click, which does not return until the message box is closed;
        // the callback reads the text and closes the box.
        screenshots::WhenModal<QMessageBox>([&](QMessageBox* box) {
            shown = box->text();
            box->accept();
        });
        QTest::mouseClick(save, Qt::LeftButton);
        EXPECT_EQ(shown, "Please enter a number between 1 and 100.") << wrong;
        EXPECT_TRUE(dialog->isVisible());
    }
    // The same dialog is still open after three refusals and accepts a value inside the range.
    number->setText("90");
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->Number(), 90.0);
    EXPECT_TRUE(dialog->Demographics());
    EXPECT_EQ(dialog->GetImageExportCode(), 96);
    // The path joins the folder and the name given to the constructor, with no extension added.
    EXPECT_EQ(dialog->GetPathName(), folder.Path().string() + "/study");
}

}  // namespace
}  // namespace ws::test
