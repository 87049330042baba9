/*
 * Drives the administration pages as a user would, by typing, clicking and answering prompts, and
 * then checks the database, the settings and the files. TestHost stands for the application: it
 * opens the test database on request and counts the calls the pages make to it. Prompts go to an
 * AnsweringPrompt, which records the texts and returns queued answers, so an answer must be queued
 * before the action that asks. The user and facility tests run on both database engines, the
 * settings tests on SQLite alone.
 */
#include "acq/acqdata/CAcquisitionSchema.h"
#include "acq/acqdata/CUserAccounts.h"
#include "acq/acqdata/CUserAdministration.h"
#include "acq/admin/CAddUserDlg.h"
#include "acq/admin/CAdminGeneral.h"
#include "acq/admin/CAdminUser.h"
#include "acq/admin/CFacilityPages.h"
#include "acq/admin/CFavoritesSettings.h"
#include "acq/admin/CScannerUsage.h"
#include "acq/admin/IAdminHost.h"
#include "ado/CADODatabase.h"
#include "acq/appcore/CSystemConfiguration.h"
#include "platform/Prompt.h"
#include "platform/Registry.h"
#include "screenshots/Screenshot.h"
#include "testing/BothEngines.h"
#include "testing/TempFolder.h"
#include "acq/widgets/CParsedEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <fstream>

using namespace admin;
using platform::PromptAnswer;

namespace {

// The application around the pages: a database of one engine, settings in
// a private machine hive, and the view's services counted.
class TestHost : public IAdminHost {
public:
    // The variable has to be set before the registry is opened, so that the settings are read from
    // and written to the test's own folder instead of the machine's.
    TestHost(testing_db::TestDatabase& db, const std::filesystem::path& folder) : db_(db), folder_(folder) {
        ::setenv(platform::registry::kLocalMachineFolderVariable, (folder / "machine").c_str(), 1);
        config_.Load(platform::registry::Registry::Open(platform::registry::Hive::LocalMachine), folder);
    }
    // Opens the connection again whenever it was closed. The pages rely on this, because a
    // ConnectionUse closes the connection after each step. The same object is returned each time.
    ado::CADODatabase* OpenDatabase() override {
        if (!database_.IsOpen() && !database_.Open(db_.ConnectionString()))
            return nullptr;
        return &database_;
    }
    void ReleaseDatabase() override {
        // Counted so that the restore test can see that the page gave up the connection.
        database_.Close();
        ++releases;
    }
    appcore::CSystemConfiguration& Config() override { return config_; }
    void SetImageStoragePath(const std::string& path) override { storagePath = path; }
    void RestartAutoDelete() override { ++timerRestarts; }
    void UnloadStudy() override { ++unloads; }
    int CassetteIdFlag() const override { return 0; }
    // The order matters to the favourites test: the longer CANINE_THORAX_LAT stands before
    // CANINE_THORAX, which begins the same way, and index 2 is FELINE_SKULL_VD.
    std::vector<std::string> ExamTypes() const override { return {"CANINE_THORAX_LAT", "CANINE_THORAX", "FELINE_SKULL_VD"}; }
    backup::DatabaseLocation BackupDatabaseLocation() const override {
        backup::DatabaseLocation location;
        // The backup is pointed at the very database the test works on.
        location.file = db_.Name();
        return location;
    }
    std::filesystem::path LogFolder() const override { return folder_; }

    std::string storagePath;
    int timerRestarts = 0, unloads = 0, releases = 0;

private:
    testing_db::TestDatabase& db_;
    std::filesystem::path folder_;
    appcore::CSystemConfiguration config_;
    ado::CADODatabase database_;
};

// Runs each test once per engine, with a new database, folder and host every time. The host is
// declared last and so destroyed first, while the database and folder it refers to still exist.
class AdminPagesTest : public ::testing::TestWithParam<testing_db::Engine> {
protected:
    void SetUp() override {
        // Widgets cannot be created before the application object exists.
        screenshots::EnsureApplication();
        platform::SetCurrentPrompt(&prompt_);
        db_ = std::make_unique<testing_db::TestDatabase>(GetParam());
        host_ = std::make_unique<TestHost>(*db_, folder_.Path());
        acqdata::CreateSchema(*host_->OpenDatabase()->GetActiveConnection());
    }
    // The prompt is a member of the fixture, so the global pointer to it is cleared before it goes
    // away.
    void TearDown() override { platform::SetCurrentPrompt(nullptr); }
    // The text of the latest prompt, or an empty text when nothing was asked.
    std::string LastAsked() {
        auto asked = prompt_.Asked();
        return asked.empty() ? "" : asked.back().text;
    }
    // Replaces the text through key events instead of setText, so that the limits and signals of
    // real typing apply.
    static void Type(QLineEdit* edit, const QString& text) {
        edit->selectAll();
        edit->del();
        QTest::keyClicks(edit, text);
    }

    platform::AnsweringPrompt prompt_;
    testing_support::TempFolder folder_{"admin"};
    std::unique_ptr<testing_db::TestDatabase> db_;
    std::unique_ptr<TestHost> host_;
};

TEST_P(AdminPagesTest, UsersListByTextOfTheirIdAndPasswordsNeverComeBack) {
    // Only user 1 becomes an administrator, which makes it the last one when the page tries to
    // demote and deactivate it below.
    for (int i = 1; i <= 12; ++i)
        ASSERT_EQ(acqdata::AddUser(*host_->OpenDatabase(), "user" + std::to_string(i), "secret-" + std::to_string(i),
                                   "First", "Last", i == 1 ? acqdata::kAdministrator : acqdata::kOperator),
                  acqdata::UserChange::Done);
    CAdminUser page(*host_);
    QStringList ids;
    for (int i = 0; i < page.UserList()->topLevelItemCount(); ++i)
        ids << page.UserList()->topLevelItem(i)->text(0);
    // Ids are ordered as text, so 10, 11 and 12 come before 2. Row 4 is therefore the user with id
    // 2.
    EXPECT_EQ(ids.mid(0, 5), (QStringList{"1", "10", "11", "12", "2"}));
    EXPECT_EQ(page.UserList()->topLevelItem(4)->text(1), "user2");

    page.UserList()->topLevelItem(0)->setSelected(true);
    EXPECT_EQ(page.FirstNameEdit()->text(), "First");
    // The names are filled in from the selected user, but the password boxes stay empty.
    EXPECT_TRUE(page.PasswordEdit()->text().isEmpty());
    EXPECT_TRUE(page.ConfirmEdit()->text().isEmpty());
    screenshots::Save(page, "admin_users", QSize(640, 480));

    // The only administrator can be made neither an operator nor inactive.
    page.UserTypeBox()->setCurrentIndex(acqdata::kOperator);
    page.OnSave();
    EXPECT_EQ(LastAsked(), "The last active administrator cannot be deactivated or made an operator.");
    page.UserList()->topLevelItem(0)->setSelected(true);
    // Answers the confirmation question with Yes. The last prompt is then the refusal, and column
    // 6 still shows the user as active.
    prompt_.Queue(PromptAnswer::Yes);
    page.OnDeactivate();
    EXPECT_EQ(LastAsked(), "The last active administrator cannot be deactivated or made an operator.");
    EXPECT_EQ(page.UserList()->topLevelItem(0)->text(6), "Yes");

    // A taken user name reopens an empty "Add user"; the second try goes in.
    int dialogs = 0;
    // A std::function rather than a plain lambda, because it hands itself on for the second
    // dialog. It is captured by reference and must live until OnAdd has returned.
    std::function<void(CAddUserDlg*)> fill = [&](CAddUserDlg* dialog) {
        ++dialogs;
        EXPECT_TRUE(dialog->UserNameEdit()->text().isEmpty());
        if (dialogs == 1)
            screenshots::Save(*dialog, "admin_add_user", QSize(360, 260));
        // The first dialog uses the taken name "user3", the second a free one.
        Type(dialog->UserNameEdit(), dialogs == 1 ? "user3" : "newbie");
        Type(dialog->FirstNameEdit(), "Ann");
        Type(dialog->LastNameEdit(), "Lee");
        // The apostrophe would end a string early if the password were pasted into an SQL text.
        Type(dialog->PasswordEdit(), "pw'1");
        Type(dialog->ConfirmEdit(), "pw'1");
        // The handler for the second dialog is set up before accept(), which lets the page go on
        // to open it.
        if (dialogs == 1)
            screenshots::WhenModal<CAddUserDlg>(fill);
        dialog->accept();
    };
    // Set up before OnAdd, which does not return until the dialogs are finished.
    screenshots::WhenModal<CAddUserDlg>(fill);
    page.OnAdd();
    EXPECT_EQ(dialogs, 2);
    EXPECT_EQ(prompt_.Asked().back().text.substr(0, 37), "Someone has already chosen this user ");
    // The 12 users from the start plus the one from the second dialog; the refused attempt added
    // nothing.
    EXPECT_EQ(page.UserList()->topLevelItemCount(), 13);
}

// What "Add user" stored comes back whole, and a save keeps it whole; a
// save never gives a user the name of another.
TEST_P(AdminPagesTest, TheUserPageKeepsNamesWholeAndUserNamesUnique) {
    // Names of exactly the greatest length, so that a box with a smaller limit would cut them and
    // fail the comparison.
    const std::string first(acqdata::kPersonNameLength, 'F'), last(acqdata::kPersonNameLength, 'L');
    ASSERT_EQ(acqdata::AddUser(*host_->OpenDatabase(), "boss", "pw", "Ann", "Lee", acqdata::kAdministrator),
              acqdata::UserChange::Done);
    ASSERT_EQ(acqdata::AddUser(*host_->OpenDatabase(), "op", "pw", first, last, acqdata::kOperator),
              acqdata::UserChange::Done);
    CAdminUser page(*host_);
    // Row 1 is the second user added, "op", which LoadUser finds below under id 2.
    page.UserList()->topLevelItem(1)->setSelected(true);
    EXPECT_EQ(page.FirstNameEdit()->text().toStdString(), first);
    EXPECT_EQ(page.LastNameEdit()->text().toStdString(), last);
    EXPECT_EQ(page.UserNameEdit()->maxLength(), acqdata::kUserNameLength);
    EXPECT_EQ(page.PasswordEdit()->maxLength(), acqdata::kPasswordLength);
    screenshots::Save(page, "admin_users-long-names", QSize(900, 480));

    // Only the user name is typed anew; both full-length names must pass through the save
    // unchanged.
    Type(page.UserNameEdit(), "op2");
    page.OnSave();
    std::optional<acqdata::UserRow> saved = acqdata::LoadUser(*host_->OpenDatabase(), 2);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->userName, "op2");
    EXPECT_EQ(saved->firstName, first);
    EXPECT_EQ(saved->lastName, last);

    page.UserList()->topLevelItem(1)->setSelected(true);
    // The name of the other user. The save must be refused, and the row keeps "op2" from the save
    // before.
    Type(page.UserNameEdit(), "boss");
    page.OnSave();
    EXPECT_EQ(LastAsked().substr(0, 37), "Someone has already chosen this user ");
    EXPECT_EQ(acqdata::LoadUser(*host_->OpenDatabase(), 2)->userName, "op2");
}

TEST_P(AdminPagesTest, TheFacilityPageStoresTheRowAndTheInstitutionAddress) {
    CFacilityInfo page(*host_);
    // The boxes are locked until OnEdit is called.
    EXPECT_TRUE(page.Box("Facility_Name")->isReadOnly());
    page.OnEdit();
    Type(page.Box("Facility_Address"), "12 Main St");
    Type(page.Box("City"), "Springfield");
    Type(page.Box("State"), "ILL"); // the box takes two characters
    Type(page.Box("ZIP"), "62701");
    EXPECT_TRUE(page.Modified());
    screenshots::Save(page, "admin_facility", QSize(760, 420));
    page.Save();
    // The settings hold the address as one line built from the boxes. The state is "IL", since the
    // third typed letter did not fit.
    EXPECT_EQ(host_->Config().facilityAddress, "12 Main St,Springfield,IL 62701");
    EXPECT_EQ(host_->Config().facilityName, "");
    auto rows = host_->OpenDatabase()->GetActiveConnection()->Execute("SELECT Facility_Name, State FROM Facility", {}).rows;
    ASSERT_EQ(rows.size(), 1u);
    // The empty facility name is stored as a single space in the row, while the settings above
    // keep it empty.
    EXPECT_EQ(rows[0][0].String(), " ");
    EXPECT_EQ(rows[0][1].String(), "IL");

    CScannerInfo equipment(*host_);
    equipment.OnEdit();
    Type(equipment.Box("Room1_XRay_Mafr"), "Raymax");
    // Queued before the page is left, because OnKillActive asks at once.
    prompt_.Queue(PromptAnswer::Yes);
    EXPECT_TRUE(equipment.OnKillActive()); // asks, and saves on Yes
    EXPECT_EQ(LastAsked(), "Do you want to save changes?");
    screenshots::Save(equipment, "admin_equipment", QSize(640, 260));
    // Read back from the database, so the answer Yes must really have saved the row.
    EXPECT_EQ(acqdata::LoadFacility(*host_->OpenDatabase())->Text("Room1_XRay_Mafr"), "Raymax");
}

} // namespace

INSTANTIATE_FOR_BOTH_ENGINES(AdminPagesTest);

namespace {

// The settings pages are tested on one engine. The database is a plain member here, created before
// SetUp builds the host on it.
class AdminSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        screenshots::EnsureApplication();
        platform::SetCurrentPrompt(&prompt_);
        host_ = std::make_unique<TestHost>(db_, folder_.Path());
        acqdata::CreateSchema(*host_->OpenDatabase()->GetActiveConnection());
    }
    void TearDown() override { platform::SetCurrentPrompt(nullptr); }

    platform::AnsweringPrompt prompt_;
    testing_support::TempFolder folder_{"settings"};
    testing_db::TestDatabase db_{testing_db::Engine::SQLite};
    std::unique_ptr<TestHost> host_;
};

TEST_F(AdminSettingsTest, TheGeneralPageChecksItsRangesAndStoresTheSettings) {
    CAdminGeneral page(*host_);
    EXPECT_FALSE(page.LogoutList()->isEnabled()); // "Auto Logout Time" 0 opens as Off
    screenshots::Save(page, "admin_general", QSize(760, 620));
    page.LogoutOnButton()->click();
    // The third entry of the list, which is stored as 15 below.
    page.LogoutList()->setCurrentIndex(2);
    // Just above the permitted range of 1 to 4, so the page must refuse to be left.
    page.FreeUpEdit()->setText("5");
    EXPECT_FALSE(page.OnKillActive());
    EXPECT_EQ(prompt_.Asked().back().text, "Please enter an integer between 1 and 4.");
    // Corrected first, so that the next refusal can only come from the print offset.
    page.FreeUpEdit()->setText("2");
    page.PrintOffsetXEdit()->setText("1000");
    EXPECT_FALSE(page.OnKillActive());
    page.PrintOffsetXEdit()->setText("12");
    const std::string images = (folder_ / "images").string();
    std::filesystem::create_directory(images);
    page.ImagePathEdit()->setText(QString::fromStdString(images)); // no trailing slash typed
    page.SetModified();
    page.OnOK();
    EXPECT_EQ(host_->Config().autoLogoutTime, 15);
    // The page adds the missing slash, and the host receives the same completed path as the
    // settings.
    EXPECT_EQ(host_->Config().imageStoragePath, images + "/");
    EXPECT_EQ(host_->Config().printOffsetX, 12);
    EXPECT_EQ(host_->storagePath, images + "/");
    // The automatic deletion is restarted once for the one successful save; the refused attempts
    // before it must not count.
    EXPECT_EQ(host_->timerRestarts, 1);

    // An empty path is refused even though a valid one has just been stored.
    page.ImagePathEdit()->clear();
    page.SetModified();
    EXPECT_FALSE(page.OnKillActive());
    EXPECT_EQ(prompt_.Asked().back().text.substr(0, 39), "Image storage path cannot be empty. Ple");
}

TEST_F(AdminSettingsTest, BackupAndRestoreFromThePageRoundTripAndADamagedBackupChangesNothing) {
    const std::filesystem::path images = folder_ / "images";
    std::filesystem::create_directory(images);
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the backup reads it.
    std::ofstream(images / "1.2.3.dcm") << "image";
    host_->Config().imageStoragePath = images.string() + "/";
    host_->Config().backupFolder = (folder_ / "backup").string() + "/";
    // One patient row and one image file stand for the two things a backup has to cover.
    host_->OpenDatabase()->GetActiveConnection()->Execute("INSERT INTO Patient (Patient_ID) VALUES ('P1')", {});
    CAdminGeneral page(*host_);
    ASSERT_EQ(page.BackupMode(), 0);
    prompt_.Queue(PromptAnswer::Yes);
    page.OnStart();
    EXPECT_EQ(page.LastResult(), "Database backup finished successfully!");
    // The test never creates the backup folder, so the backup has to do that itself.
    EXPECT_TRUE(std::filesystem::exists(folder_ / "backup" / "1.2.3.dcm"));

    // Both the row and the image are changed after the backup, so the restore has to bring back
    // each of them.
    host_->OpenDatabase()->GetActiveConnection()->Execute("DELETE FROM Patient", {});
    std::ofstream(images / "1.2.3.dcm") << "changed";
    page.RestoreButton()->click();
    prompt_.Queue(PromptAnswer::Yes);
    page.OnStart();
    EXPECT_EQ(page.LastResult(), "Restored");
    // Counted over the backup and the restore together: the open study is unloaded exactly once.
    EXPECT_EQ(host_->unloads, 1);
    EXPECT_GE(host_->releases, 1);
    // The page released the connection for the restore; OpenDatabase opens it again on the
    // restored data.
    EXPECT_EQ(host_->OpenDatabase()->GetActiveConnection()->Execute("SELECT * FROM Patient", {}).rows.size(), 1u);
    std::ifstream restored(images / "1.2.3.dcm");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(restored), {}), "image");

    // Spoils only the database part of the backup and leaves its image copy intact. The page is
    // still set to restore, so the next start tries this backup.
    std::ofstream(folder_ / "backup" / "TessaroDB.bak", std::ios::trunc) << "garbage";
    std::ofstream(images / "1.2.3.dcm") << "live";
    prompt_.Queue(PromptAnswer::Yes);
    page.OnStart();
    EXPECT_EQ(page.LastResult().substr(0, 46), "Restoring failed: cannot execute osql command.");
    std::ifstream live(images / "1.2.3.dcm");
    // The live image must survive: had the images been copied before the database was restored,
    // "image" would stand here.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(live), {}), "live");
}

TEST_F(AdminSettingsTest, FavouritesNeedANameAndAnExamTypeAndAreStoredOnOK) {
    // Matched ignoring case, also behind a longer name that begins with it.
    host_->Config().favorites[1].examType = "canine_thorax";
    host_->Config().favorites[2].examType = "GONE_FROM_THE_CONTROLLER";
    CFavoritesSettings page(*host_);
    EXPECT_EQ(page.ExamTypeList(1)->currentText(), "CANINE_THORAX");
    EXPECT_EQ(page.ExamTypeList(0)->currentIndex(), -1);
    EXPECT_EQ(page.ExamTypeList(2)->currentIndex(), -1);
    // Without a button text the click is refused and the box is unchecked again. Once a name is
    // given, the same click fails on the missing exam type instead.
    page.EnableBox(0)->click();
    EXPECT_EQ(prompt_.Asked().back().text, "Must have button text");
    EXPECT_FALSE(page.EnableBox(0)->isChecked());
    page.NameBox(0)->setText("Chest");
    page.EnableBox(0)->click();
    EXPECT_EQ(prompt_.Asked().back().text, "Exam Type must be selected");
    page.ExamTypeList(0)->setCurrentIndex(2);
    page.EnableBox(0)->click();
    EXPECT_TRUE(page.EnableBox(0)->isChecked());
    page.LaserPowerBox(6)->setText("80");
    screenshots::Save(page, "admin_favorites", QSize(640, 420));
    page.OnOK();
    EXPECT_EQ(host_->Config().favorites[0].name, "Chest");
    EXPECT_EQ(host_->Config().favorites[0].examType, "FELINE_SKULL_VD");
    EXPECT_EQ(host_->Config().favorites[0].check, 1);
    EXPECT_EQ(host_->Config().favorites[6].laserPower, 80);
    // The lower-case entry is stored in the spelling of the offered list.
    EXPECT_EQ(host_->Config().favorites[1].examType, "CANINE_THORAX");
    EXPECT_EQ(host_->Config().favorites[2].examType, ""); // no longer offered
}

TEST_F(AdminSettingsTest, TheUsagePageShowsTheOnlyReaderAndItsScansSinceCalibration) {
    // This reference is used only until the page is built, since the page closes the same
    // connection after its first step.
    ado::CADOConnection& db = *host_->OpenDatabase()->GetActiveConnection();
    // The counter of 1234 is far from the three scans inserted below, so the label can be seen to
    // come from this row and not from counting.
    db.Execute("INSERT INTO Scanners (Scanner_ID, Scans, Erases, Errors) VALUES ('SN-0042', 1234, 1200, 3)", {});
    db.Execute("INSERT INTO Users (UserName, FirstName, LastName, Permission, Active) VALUES ('tech', 'Ann', 'Lee', 0, 1)", {});
    // The calibration falls on the very minute of the first scan, which tests that a scan at the
    // same time is not counted.
    db.Execute("INSERT INTO Maintenance (Scanner_ID, Last_Calibration_LO) VALUES (?, ?)",
               {ado::CADOValue::Text("SN-0042"), ado::CADOValue::Date(ado::CADODateTime::Make(2024, 5, 1, 8))});
    // Scans C0, C1 and C2 lie on May 1, 2 and 3 at 8:00. C1 is rejected, and C2 names the operator
    // "gone", who is not among the users.
    for (int i = 0; i < 3; ++i)
        db.Execute("INSERT INTO Scans (Date_Time_Scanned, Scanner_ID, Cassette_ID, Operator_ID, "
                   "Body_Part_View_Position, Exposure_Index, Reject) VALUES (?, 'SN-0042', ?, ?, 'DOG_THORAX_LAT', ?, ?)",
                   {ado::CADOValue::Date(ado::CADODateTime::Make(2024, 5, 1 + i, 8)),
                    ado::CADOValue::Text("C" + std::to_string(i)), ado::CADOValue::Text(i == 2 ? "gone" : "tech"),
                    ado::CADOValue::Int32(100 + i), ado::CADOValue::Int16(i == 1 ? 1 : 0)});
    CScannerUsage page(*host_);
    page.OnSetActive(); // no reader connected, one in the table
    EXPECT_EQ(page.ReaderList()->currentText(), "SN-0042");
    // Set by OnSetActive alone, with no choice made in the reader box.
    EXPECT_EQ(page.ScansText(), "1234");
    EXPECT_EQ(page.SinceCalibrationText(), "2"); // strictly later, the rejected one too
    // C0 and C2 remain, in order of time, which gives "Ann Lee" in row 0 and the dash in row 1.
    ASSERT_EQ(page.Scans()->rowCount(), 2);     // not rejected
    EXPECT_EQ(page.Scans()->index(0, 4).data().toString(), "Ann Lee");
    EXPECT_EQ(page.Scans()->index(1, 4).data().toString(), "-");
    screenshots::Save(page, "admin_reader_usage", QSize(700, 420));
    EXPECT_TRUE(page.WriteReport((folder_ / "usage.xlsx").string()));
    EXPECT_TRUE(std::filesystem::exists(folder_ / "usage.xlsx"));
    // click() emits the signal that reloads the list, which setChecked would not do. Only C1 is
    // left then.
    page.RejectBox()->click();
    EXPECT_EQ(page.Scans()->rowCount(), 1);
}

} // namespace
