/*
 * Works the file dialog with simulated clicks and typing over a small temporary folder, and checks
 * the paths, export codes, titles and start folder that result. Show makes a dialog for a purpose
 * number and waits for its listing; a test then selects entries, clicks the select button and
 * reads the outcome through Names. Controls are looked up by their number, which serves as the Qt
 * object name. The folder memory is shared between dialogs, so the fixture resets it before each
 * of its tests. The last test saves pictures of named windows and needs no fixture.
 */
#include "AppSnaps.h"
#include "screenshots/Screenshot.h"
#include "testing/TempFolder.h"
#include "ws/app/AppSettings.h"
#include "ws/app/AppTexts.h"
#include "ws/app/CCustomFileDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace ws::test {
namespace {

namespace fs = std::filesystem;

class FileDialogTest : public ::testing::Test {
protected:
    FileDialogTest() {
        screenshots::EnsureApplication();
        // Without this reset, the folder kept by one test would be the start of the next one's
        // dialog.
        SharedFileDialogFolders() = {};
        fs::create_directory(folder / "alpha");
        fs::create_directory(folder / "beta");
        for (const char* file : {"c file.dcm", "d.dcm"}) std::ofstream(folder / file) << "x";
        // The trailing slash lets Path simply append a name, and it is also the form in which the
        // dialog keeps the last folder.
        root = QString::fromStdString(folder.Path().string()) + "/";
    }

    // A dialog showing the fixture folder, listed.
    std::unique_ptr<CCustomFileDialog> Show(int purpose) {
        auto dialog = std::make_unique<CCustomFileDialog>(purpose);
        dialog->SetFolder(root);
        dialog->show();
        // Entries are selected by their listed names, so the listing has to be finished before a
        // test selects anything.
        EXPECT_TRUE(dialog->WaitForListing());
        return dialog;
    }
    static void ClickSelect(CCustomFileDialog& dialog) {
        auto* select = dialog.findChild<QPushButton*>(QString::number(control::kSelect));
        // A fatal failure here leaves only this helper, not the test that called it.
        ASSERT_NE(select, nullptr);
        QTest::mouseClick(select, Qt::LeftButton);
    }
    static std::vector<std::string> Names(const CCustomFileDialog& dialog) {
        std::vector<std::string> names;
        for (int i = 0; i < dialog.SelectedCount(); ++i) names.push_back(dialog.GetSelectedFile(i));
        return names;
    }
    // Builds the expected full path; the file need not exist.
    std::string Path(const char* name) const { return (root + name).toStdString(); }

    testing_support::TempFolder folder{"filedialog"};
    QString root;
};

// Two folders and a file: the file from the name text, then the folders in
// the order the list shows them, whatever order they were clicked in.
TEST_F(FileDialogTest, FileThenFoldersInListOrder) {
    auto dialog = Show(1);
    // Clicked as beta, file, alpha; expected back as file, alpha, beta.
    ASSERT_EQ(dialog->SelectEntries({"beta", "c file.dcm", "alpha"}), 3);
    EXPECT_EQ(dialog->FileNameText(), "c file.dcm");
    ClickSelect(*dialog);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(Names(*dialog), (std::vector<std::string>{Path("c file.dcm"), Path("alpha"), Path("beta")}));
    EXPECT_EQ(SharedFileDialogFolders().strOpenDir, root.toStdString());
    // Three names fill indexes 0 to 2, so 3 is one past the end and gives an empty string.
    EXPECT_EQ(dialog->GetSelectedFile(3), "");
    EXPECT_TRUE(dialog->SelectSubfolders());
}

// The name text as the user may type it: unquoted with spaces is one name,
// quoted names are each one.
TEST_F(FileDialogTest, NameTextSplitting) {
    // `selected` is picked in the list and `typed` then replaces the name text. The first and
    // third rows name files that are not in the folder, so names are not checked against the disk.
    // Single quotes are stripped like double ones, and in the last row the initial text counts as
    // no name, which leaves just the folder alpha.
    struct Case {
        QStringList selected;
        const char* typed;
        std::vector<std::string> names;
    } cases[] = {
        {{"d.dcm"}, "a b.dcm", {Path("a b.dcm")}},
        {{"c file.dcm", "d.dcm"}, "\"c file.dcm\" \"d.dcm\"", {Path("c file.dcm"), Path("d.dcm")}},
        {{"d.dcm"}, "'x.dcm'", {Path("x.dcm")}},
        {{"alpha"}, kInitialFileName, {Path("alpha")}},
    };
    for (const Case& c : cases) {
        // Each case needs a dialog of its own, because a successful select closes it.
        auto dialog = Show(3);
        dialog->SelectEntries(c.selected);
        auto* name = dialog->findChild<QLineEdit*>(QString::number(control::kFileName));
        // Selecting a file has already filled the field, and typing would add to that text.
        name->clear();
        QTest::keyClicks(name, QString::fromUtf8(c.typed));
        ClickSelect(*dialog);
        EXPECT_EQ(Names(*dialog), c.names) << c.typed;
    }
    auto dialog = Show(3);
    ClickSelect(*dialog);  // nothing selected: nothing collected, the caller does nothing
    EXPECT_EQ(dialog->SelectedCount(), 0);
}

// An export's destination is one folder: anything else is refused with the
// message and the dialog stays open.
TEST_F(FileDialogTest, DestinationMustBeASingleFolder) {
    auto dialog = Show(0);
    EXPECT_EQ(dialog->windowTitle(), "Select destination folder");
    auto* select = dialog->findChild<QPushButton*>(QString::number(control::kSelect));
    EXPECT_EQ(select->text(), "Export records");
    auto* subfolders = dialog->findChild<QCheckBox*>(QString::number(control::kSubfolders));
    EXPECT_EQ(subfolders->text(), "Remove from DB after export");
    EXPECT_FALSE(subfolders->isChecked());
    // Single selection: a second click replaces the first.
    EXPECT_EQ(dialog->SelectEntries({"alpha", "beta"}), 2);
    dialog->SelectEntries({});
    // Both refusals are tried: nothing selected, and a file where a folder is required.
    for (const QStringList& selection : {QStringList{}, QStringList{"d.dcm"}}) {
        dialog->SelectEntries(selection);
        QString shown;
        // The handler is armed before the click, since the click does not return until the message
        // box has been closed.
        screenshots::WhenModal<QMessageBox>([&](QMessageBox* box) {
            shown = box->text();
            box->accept();
        });
        ClickSelect(*dialog);
        EXPECT_EQ(shown, QString::fromUtf8(kSingleFolderMessage));
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_NE(dialog->result(), QDialog::Accepted);
    }
    // The same dialog is used after two refusals, so a refusal must leave it fully working.
    dialog->SelectEntries({"beta"});
    ClickSelect(*dialog);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(Names(*dialog), std::vector<std::string>{Path("beta")});
}

// The export-type rows and the picture-export codes they give.
TEST_F(FileDialogTest, ExportTypeRowsAndCodes) {
    // Codes are not unique: types 9 and 2 both give -1. The order of the rows matters, because the
    // row chosen by the last case, type 2, is the position checked at the end of the test.
    struct Case {
        int type;
        int code;
    } cases[] = {{9, -1}, {3, -4}, {4, 96}, {5, -6}, {2, -1}};
    for (const Case& c : cases) {
        auto dialog = Show(4);
        auto* box = dialog->findChild<QComboBox*>(QString::number(control::kExportType));
        ASSERT_EQ(box->count(), 5);  // no DICOM row when files are exported
        // The type is stored as item data, so it is turned into a row here and the test does not
        // depend on the order of the box.
        box->setCurrentIndex(box->findData(c.type));
        dialog->SelectEntries({"d.dcm"});
        ClickSelect(*dialog);
        EXPECT_EQ(dialog->ChosenType(), c.type);
        EXPECT_EQ(dialog->GetImageExportCode(), c.code) << c.type;
    }
    auto dialog = Show(0);
    auto* box = dialog->findChild<QComboBox*>(QString::number(control::kExportType));
    ASSERT_EQ(box->count(), 6);
    EXPECT_EQ(box->itemText(0), "Export as DICOM");
    EXPECT_EQ(box->itemText(5), "Comma-delimited text (.csv)");
    // The position chosen last in this run: a row of the other box.
    EXPECT_EQ(box->currentIndex(), 3);
    // The box exists for this purpose too and is only hidden, so the lookup does not give null.
    EXPECT_FALSE(Show(1)->findChild<QComboBox*>(QString::number(control::kExportType))->isVisible());
}

// Titles and buttons by purpose; a purpose above 6 is 6.
TEST_F(FileDialogTest, Purposes) {
    const std::pair<const char*, const char*> expected[] = {
        {"Select destination folder", "Export records"},
        {"Select files/folders to import", "Import files/folders"},
        {"Select files/folders to attach", "Attach files/folders"},
        {"Select files/folders to open", "Open files/folders"},
        {"Select files/folders to export", "Export files/folders"},
        {"Remove attached/imported files from DB", "Remove file records"},
        {"Select files/folders", "Select"},
        {"Select files/folders", "Select"},
    };
    for (int purpose = 0; purpose < 8; ++purpose) {
        // The last round asks for 9, not 7, to go well past the range. It is brought down to 6,
        // which is why the last two rows of the table are alike.
        const int asked = purpose == 7 ? 9 : purpose;
        CCustomFileDialog dialog(asked);
        EXPECT_EQ(dialog.Purpose(), std::min(asked, 6));
        EXPECT_EQ(dialog.windowTitle(), expected[purpose].first) << asked;
        EXPECT_EQ(dialog.findChild<QPushButton*>(QString::number(control::kSelect))->text(), expected[purpose].second);
    }
    CCustomFileDialog dialog(3);
    // A title of one's own also replaces the button text: purpose 3 would otherwise read "Open
    // files/folders".
    dialog.SetTitle("Choose", "x");
    EXPECT_EQ(dialog.findChild<QPushButton*>(QString::number(control::kSelect))->text(), "Select");
    EXPECT_EQ(SharedDialogTitle(), "Choose");
}

// With DefaultOpenDir set and a start folder kept, browsing elsewhere does
// not move the next dialog's start; without it, the last folder is kept.
TEST_F(FileDialogTest, StartFolderAndPreloadOnly) {
    // The first round has the start folder fixed, the second lets it follow the browsing.
    for (int fixed : {1, 0}) {
        SharedFileDialogFolders() = {fixed, "/studies/", ""};
        // The dialog keeps a pointer to this flag, so the flag is declared first and outlives it.
        bool preload = false;
        auto dialog = std::make_unique<CCustomFileDialog>(3);
        dialog->BindPreloadOnly(&preload);
        dialog->SetFolder(root + "alpha");
        dialog->show();
        dialog->WaitForListing();
        std::ofstream(folder / "alpha" / "e.dcm") << "x";
        // Moves from alpha up to the root before selecting, so the folder at the time of the click
        // differs from the first one shown.
        dialog->SetFolder(root);
        dialog->WaitForListing();
        auto* box = dialog->findChild<QCheckBox*>(QString::number(control::kPreloadOnly));
        ASSERT_TRUE(box->isVisible());
        box->setChecked(true);
        dialog->SelectEntries({"d.dcm"});
        ClickSelect(*dialog);
        EXPECT_TRUE(preload);
        // With 1 the result stays "/studies/" although the selection was made in the root; with 0
        // the root takes its place.
        EXPECT_EQ(SharedFileDialogFolders().strOpenDir, fixed ? "/studies/" : root.toStdString());
    }
    auto unbound = Show(3);
    // Without a bound flag there is nowhere to put the answer, and the check box is hidden, while
    // its neighbour for the study list still shows.
    EXPECT_FALSE(unbound->findChild<QCheckBox*>(QString::number(control::kPreloadOnly))->isVisible());
    EXPECT_TRUE(unbound->findChild<QCheckBox*>(QString::number(control::kOpenStudyList))->isVisible());
}

// The windows as ws-snap shows them.
TEST(FileDialogScreenshots, NamedWindows) {
    // Called here because this test has no fixture to do it, and widgets cannot be made without a
    // Qt application.
    screenshots::EnsureApplication();
    for (const char* name : {"filedialog-open", "filedialog-export", "saveas"}) {
        const appsnap::AppSnap* snap = appsnap::FindSnap(name);
        // The entry is dereferenced just below, so a missing name has to stop the test.
        ASSERT_NE(snap, nullptr) << name;
        appsnap::SnapScene scene = snap->build();
        ASSERT_NE(scene.widget, nullptr);
        EXPECT_FALSE(screenshots::Save(*scene.widget, name, snap->size).isEmpty()) << name;
    }
    // An unknown name gives null and not some default window.
    EXPECT_EQ(appsnap::FindSnap("no-such-window"), nullptr);
}

}  // namespace
}  // namespace ws::test
