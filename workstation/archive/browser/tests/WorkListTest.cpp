/*
 * Runs the whole archive browser against real stores: a database and a folder tree in a temporary
 * folder, an FTP server, and DICOM peers behind delaying relays. A test fills the database or the
 * SourceLists, opens a WorkList with OnInitDialog, starts a search with RunSourceQuery and reads
 * the model, the window title and the info box. Sources are addressed by kind and index as in the
 * tree: 2 and 3 are DICOM and file archives, 4 and 5 their groups. Changes made directly in
 * SourceLists reach the tree through BuildSourceTree. Callbacks of the browser replace its
 * questions and dialogs.
 */
#include "ws/browser/WorkList.h"

#include "ws/browser/CCreateGroupServer.h"

#include "ArchiveFixture.h"
#include "DelayRelay.h"
#include "FtpServerFixture.h"
#include "dicom_peers/OrthancPeer.h"
#include "dicom_peers/QrScp.h"
#include "screenshots/Screenshot.h"
#include "testing/TempFolder.h"
#include "ws/controls/CEmptyListCtrl.h"
#include "ws/dicomnet/NegotiationSettings.h"
#include "ws/progress/CProgressWnd.h"
#include "ws/qrtasks/DQR.h"
#include "ws/studydb/DICOMDatabase.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;
using namespace ws;
using namespace ws::browser;

namespace {

// A null root gives an empty list, so a node that FindItem did not find shows up as a failed
// comparison and not as a crash.
std::vector<std::string> Children(QTreeWidgetItem* root) {
    std::vector<std::string> out;
    for (int i = 0; root && i < root->childCount(); ++i) out.push_back(root->child(i)->text(0).toStdString());
    return out;
}

// Each test gets its own folder, database and source lists. The folder is declared first and so
// destroyed last, after the database that lives in it.
class Browser : public ::testing::Test {
protected:
    void SetUp() override {
        screenshots::EnsureApplication();
        ::setenv("NORVIK_SECRET_KEY_FILE", (temp / "secret.key").c_str(), 1);
        // A fatal failure in SetUp keeps the test body from running, so the tests can take the
        // database as open.
        ASSERT_TRUE(db.Open((temp / "db").c_str(), nullptr, nullptr));
        archive_test::SetNodes(db, {archive_test::Node("ORTHANC", 4242, kPatientRoot)});
    }
    void TearDown() override { ::unsetenv("NORVIK_SECRET_KEY_FILE"); }
    fs::path WList() const { return temp / "wlist.dat"; }
    // Leaves two entries at the top, the folder cases and notes.txt. Below cases lie the corpus
    // files and the folder knee, whose scan.dcm has the extension but holds 2000 letters and no
    // DICOM data.
    void Tree(const fs::path& root) {
        fs::create_directories(root / "cases" / "knee");
        std::ofstream(root / "notes.txt") << "n";
        auto files = archive_test::WriteCorpus(root / "cases");
        std::ofstream(root / "cases" / "knee" / "scan.dcm") << std::string(2000, 'x');
    }

    testing_support::TempFolder temp{"browser"};
    DICOMDatabase db;
    SourceLists sources;
};

TEST_F(Browser, AnEmptyNodeListDoesNotStart) {
    db.Archives().RemoveAll();
    WorkList browser(&db, &sources, WList());
    // With no node at all the start is refused before anything is built, so there is neither a
    // tree nor a query object afterwards.
    EXPECT_FALSE(browser.OnInitDialog());
    EXPECT_EQ(browser.Tree(), nullptr);
    EXPECT_TRUE(browser.DQRList.empty());
}

TEST_F(Browser, StartsOnTheLocalDatabaseWithTheLocalNamesAndMyPCLast) {
    {
        // Writes a source file that knows one FTP archive and no local one, in a scope of its own
        // so that the browser gets its data from the file alone. The second argument of the
        // serializer is false for writing and true for reading.
        SourceLists stored;
        stored.Archives.push_back(std::make_unique<DICOMFTP>());
        stored.Archives.back()->SetConnection("ftp.clinic.example", "u", "pw", "Clinic FTP");
        std::vector<fs::path> none;
        ASSERT_TRUE(stored.SerializeSourcesXML(WList(), false));
    }
    auto files = archive_test::WriteCorpus(temp / "corpus");
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(db.AddFile(files[static_cast<std::size_t>(i)].c_str(), true));

    WorkList browser(&db, &sources, WList());
    ASSERT_TRUE(browser.OnInitDialog());
    ASSERT_EQ(sources.Archives.size(), 2u);
    EXPECT_EQ(sources.LocalArchiveIndex(), 1);  // the file had none: appended last
    EXPECT_EQ(Children(browser.FindItem(ItemData(0, 0))), (std::vector<std::string>{" KESTRUM (Local)", "ORTHANC"}));
    // The tree shows the local archive first although it is the last entry of Archives. Tree
    // position and index differ, so an item has to be found by its ItemData.
    EXPECT_EQ(Children(browser.FindItem(ItemData(1, 0))), (std::vector<std::string>{" My PC (Local)", "Clinic FTP"}));
    // The two blanks after the colon are right: one belongs to the title and one to the local name
    // itself. The three files added make up a single study.
    EXPECT_EQ(browser.windowTitle(), QStringLiteral("Worklist:  KESTRUM (Local): 1 study"));
    ASSERT_EQ(browser.Model()->rowCount(), 1);
    EXPECT_EQ(browser.Model()->RowAt(0)->text[PatientName], QStringLiteral("SMITH ANNA"));
    EXPECT_TRUE(browser.List()->isColumnHidden(FileName));

    browser.List()->setCurrentIndex(browser.Model()->index(0, 0));
    EXPECT_TRUE(browser.InfoBox()->toPlainText().startsWith(QStringLiteral("DICOM Server:  KESTRUM (Local)")));
    browser.show();
    screenshots::Save(browser, QStringLiteral("browser-database"), QSize(1000, 560));

    // None: the "no" form, the unit in the singular.
    db.Archives().RemoveAll();
    archive_test::SetNodes(db, {});
    // Without its results the first query object counts zero studies. That is a different title
    // from index -1 below, which stands for no source at all.
    browser.DQRList[0]->ClearResults();
    browser.FillList(0, true, true, 4, true);
    EXPECT_EQ(browser.windowTitle(), QStringLiteral("Worklist:  KESTRUM (Local): no study"));
    browser.FillList(-1, true, true, 4, true);
    EXPECT_EQ(browser.windowTitle(), QStringLiteral("Worklist: empty"));
}

TEST_F(Browser, AFileTreeArchiveListsFoldersFirstAndNamesItsFolder) {
    Tree(temp / "tree");
    WorkList browser(&db, &sources, WList());
    ASSERT_TRUE(browser.OnInitDialog());
    const int local = sources.LocalArchiveIndex();
    ASSERT_GE(local, 0);
    DICOMFTP& archive = *sources.Archives[static_cast<std::size_t>(local)];
    ASSERT_TRUE(archive.ChangeFolder((temp / "tree").string()));
    FTPQuery all;
    archive.SaveQuery("All", &all);
    // For an archive the last argument 0 is its built-in "? Search", so the query saved above is
    // number 1. For a group, number 0 is already its first saved query.
    browser.RunSourceQuery(3, local, 1);
    EXPECT_FALSE(browser.IsBusy);
    // The count takes in the folder as well as the file, and the unit stays "file" for any number.
    // Eight blanks separate it from the folder's path.
    EXPECT_EQ(browser.windowTitle(),
              QStringLiteral("Worklist:  My PC (Local): 2 file        ") + QString::fromStdString((temp / "tree").string()));
    ASSERT_EQ(browser.Model()->rowCount(), 2);
    EXPECT_EQ(browser.Model()->RowAt(0)->text[FileName], QStringLiteral(" cases"));
    EXPECT_EQ(browser.Model()->RowAt(1)->text[FileName], QStringLiteral("notes.txt"));
    EXPECT_FALSE(browser.List()->isColumnHidden(FileName));
    EXPECT_GT(browser.List()->columnWidth(FileName), 0);
    browser.List()->setCurrentIndex(browser.Model()->index(1, 0));
    // A plain text edit hands its lines back with a bare newline, so the carriage returns are
    // taken out of the expected text.
    EXPECT_EQ(browser.InfoBox()->toPlainText(),
              QStringLiteral("File Server: My PC\r\nDirectory: %1\r\nFile/Folder Name: notes.txt")
                  .arg(QString::fromStdString((temp / "tree").string())).replace("\r\n", "\n"));

    // Into the DICOM folder with its keys read, for the picture.
    DICOMFTP::FilterDICOMFiles = true;
    ASSERT_EQ(archive.OpenEntry(0), 8);
    // The filter is a static member and outlives this browser. Left on, it would change the
    // listings of later tests in the same process.
    DICOMFTP::FilterDICOMFiles = false;
    browser.FillList(local, false, true, 4, true);
    browser.BuildSourceTree();
    browser.show();
    screenshots::Save(browser, QStringLiteral("browser-file-archive"), QSize(1000, 560));

    EXPECT_GE(archive.ListFolder(nullptr, ""), 1);
    browser.FillList(local, false, true, 4, true);
    EXPECT_TRUE(browser.windowTitle().endsWith(QStringLiteral("        My Computer")));
}

TEST_F(Browser, AFileTreeGroupSearchLabelsItsRowsAndSelectsTheFirst) {
    Tree(temp / "tree");
    WorkList browser(&db, &sources, WList());
    ASSERT_TRUE(browser.OnInitDialog());
    const int local = sources.LocalArchiveIndex();
    DICOMFTP& archive = *sources.Archives[static_cast<std::size_t>(local)];
    ASSERT_TRUE(archive.ChangeFolder((temp / "tree").string()));
    CDICOMFTPGroup group;
    group.Name = "All trees";
    // The second member matches no archive; the group search is expected to pass over it and still
    // list what the first one holds.
    group.SetMembers({" My PC (Local)", "gone"});
    FTPQuery dcm;
    dcm.FileName = "*.dcm";
    // Searching below the current folder brings in the files of cases and knee. The two folders
    // are listed too, although the mask does not fit their names.
    dcm.SearchSubfolders = true;
    group.SaveQuery("DICOM files", &dcm);
    sources.FileGroups.push_back(group);
    browser.BuildSourceTree();
    bool sawProgress = false;
    browser.OnSearchProgress = [&](CProgressWnd& progress) {
        sawProgress = progress.Window() && progress.Window()->windowTitle() == QStringLiteral("Searching");
    };
    browser.RunSourceQuery(5, 0, 0);
    EXPECT_TRUE(sawProgress);
    EXPECT_EQ(browser.SourceKind, 5);
    ASSERT_EQ(browser.Model()->rowCount(), 10);  // two folders and eight .dcm files
    EXPECT_TRUE(browser.Model()->RowAt(0)->text[FileName].startsWith(QLatin1Char(' ')));
    // A row of a group search ends with its member and its folder in brackets, so a file found in
    // cases must end with "; ", that path and a closing bracket.
    bool labelled = false;
    for (const Row& row : browser.Model()->Rows())
        labelled |= row.text[FileName].endsWith(QStringLiteral("; ") + QString::fromStdString((temp / "tree" / "cases").string()) + ")");
    EXPECT_TRUE(labelled);
    // The group remembers the selected row by its packed number and not by its position, so the
    // value still names the same record after another sort.
    EXPECT_EQ(sources.FileGroups[0].RememberedRow, static_cast<std::int32_t>(browser.Model()->RowAt(0)->data));
    browser.BuildSourceTree();
    browser.show();
    screenshots::Save(browser, QStringLiteral("browser-group-result"), QSize(1000, 560));

    // The group dialog's check of names sees the tree.
    EXPECT_TRUE(browser.IsServerNameUsed("All trees", 1));
    EXPECT_TRUE(browser.IsServerNameUsed(" My PC (Local)", 1));
    // A name counts as taken only within its own branch: 1 asks the file branch, 0 the DICOM
    // branch, where no such group exists.
    EXPECT_FALSE(browser.IsServerNameUsed("All trees", 0));
}

// The members answer after 0 (the local database), 300 (dcmqrscp) and 100 ms
// (Orthanc): their rows arrive in that order of answering, each labelled
// with its member, while the window keeps handling events.
TEST_F(Browser, ADicomGroupFillsInTheOrderItsMembersAnswer) {
    // The peers are external programs; where one of them is not installed the test is skipped, not
    // failed.
    for (const char* tool : {"dcmqrscp", "storescu", "Orthanc"})
        if (!dicom_peers::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
    auto files = archive_test::WriteCorpus(temp / "corpus");
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(db.AddFile(files[static_cast<std::size_t>(i)].c_str(), true));
    dicom_peers::QrScp qr;
    ASSERT_TRUE(qr.Start(temp / "qr", "QRSCP"));
    ASSERT_TRUE(qr.Store(files));
    dicom_peers::OrthancPeer orthanc;
    // Orthanc answers C-FIND only to the modalities it knows.
    ASSERT_TRUE(orthanc.Start(temp / "orthanc", "ORTHANC", dicom_peers::OrthancModality{archive_test::kLocalTitle, "127.0.0.1", 104}));
    // Two files of one study go to Orthanc while the other peer holds the whole corpus with three
    // studies. With one study in the local database this gives the five rows expected below.
    ASSERT_EQ(dicom_peers::RunTool({"storescu", "-aet", "STORESCU", "-aec", "ORTHANC", "127.0.0.1",
                                    std::to_string(orthanc.DicomPort()), files[5], files[6]})
                  .status,
              0);
    // Declared after the peers and before the browser: the browser goes first on the way out, then
    // the relays, and last the servers they connect to.
    DelayRelay slow(qr.Port(), std::chrono::milliseconds(300)), quick(orthanc.DicomPort(), std::chrono::milliseconds(100));
    archive_test::SetNodes(db, {archive_test::Node("QRSCP", slow.Port()),
                                archive_test::Node("ORTHANC", quick.Port())});

    WorkList browser(&db, &sources, WList());
    ASSERT_TRUE(browser.OnInitDialog());
    CDicomGroupServer group;
    group.Name = "All archives";
    // QRSCP stands before ORTHANC here but answers later. Rows in the order of this list would
    // therefore fail the checks on arrivals.
    group.SetMembers({" KESTRUM (Local)", "QRSCP", "ORTHANC"});
    DICOMRecord studies;
    studies.SetLevelValue(kLevelStudy);
    group.SaveQuery("Studies", &studies);
    sources.DicomGroups.push_back(group);
    browser.BuildSourceTree();

    std::vector<QString> arrivals;
    // The slot runs directly inside the insertion, so the row is read while it is still at the
    // reported place, before a later sort can move it. One entry is kept for each batch, and three
    // entries mean one batch for each member.
    QObject::connect(browser.Model(), &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int) {
        arrivals.push_back(browser.Model()->RowAt(first)->text[PatientName]);
    });
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    // The timer fires only while events are being handled. The slowest member takes at least 300
    // ms, room for about 15 ticks of 20 ms, so more than 5 can be asked for even on a busy
    // machine.
    ticker.start(20);
    browser.RunSourceQuery(4, 0, 0);
    ASSERT_EQ(arrivals.size(), 3u);
    EXPECT_TRUE(arrivals[0].endsWith(QStringLiteral(" ( KESTRUM (Local))"))) << arrivals[0].toStdString();
    EXPECT_TRUE(arrivals[1].endsWith(QStringLiteral(" (ORTHANC)"))) << arrivals[1].toStdString();
    EXPECT_TRUE(arrivals[2].endsWith(QStringLiteral(" (QRSCP)"))) << arrivals[2].toStdString();
    EXPECT_EQ(browser.Model()->rowCount(), 1 + 1 + 3);
    EXPECT_GT(ticks, 5);  // the window's timers ran during the search
    EXPECT_EQ(browser.windowTitle(), QStringLiteral("Worklist: All archives: 5 studies"));
    EXPECT_EQ(sources.DicomGroups[0].RememberedRow, static_cast<std::int32_t>(browser.Model()->RowAt(0)->data));
    browser.show();
    screenshots::Save(browser, QStringLiteral("browser-dicom-group-result"), QSize(1000, 560));
}

// Cancel during a sub-folder search of an FTP group: the progress asks for
// patience with the count so far, the search ends early, and what was
// found stays listed.
TEST_F(Browser, CancelOfAnFtpGroupSearchKeepsWhatWasFound) {
    ftp_test::FtpServer server(temp);
    // Enough folders that the search outlasts a step of the progress window
    // after the click, however fast the machine.
    constexpr int kFolders = 300;
    for (int f = 0; f < kFolders; ++f) {
        fs::create_directories(server.Root() / ("study" + std::to_string(f)));
        for (int i = 0; i < 3; ++i) std::ofstream(server.Root() / ("study" + std::to_string(f)) / ("i" + std::to_string(i) + ".dcm")) << "x";
    }
    ASSERT_TRUE(server.Start()) << server.Log();
    WorkList browser(&db, &sources, WList());
    ASSERT_TRUE(browser.OnInitDialog());
    auto ftp = std::make_unique<DICOMFTP>();
    ftp->CertificateFile = server.Cert();
    ASSERT_TRUE(ftp->Connect(server.Host(), "reader", ftp_test::kPassword, "Clinic FTP", false));
    sources.Archives.push_back(std::move(ftp));
    CDICOMFTPGroup group;
    group.Name = "Remote";
    group.SetMembers({"Clinic FTP"});
    FTPQuery deep;
    deep.SearchSubfolders = true;
    group.SaveQuery("Everything", &deep);
    sources.FileGroups.push_back(group);

    // Cancel at the search's first step, so that the search is still
    // running when the click comes, however loaded the machine is.
    std::vector<QString> texts;
    browser.OnSearchStep = [&](CProgressWnd& progress) {
        texts.push_back(progress.StatusText());
        // The click is posted, not made here, so it arrives when the search next handles events,
        // as a user's click would. Testing for the first text makes sure that it is sent once.
        if (texts.size() == 1) QTimer::singleShot(0, progress.CancelButton(), [&progress] { progress.CancelButton()->click(); });
    };
    browser.RunSourceQuery(5, 0, 0);
    const int found = browser.Model()->rowCount();
    EXPECT_GT(found, 0);
    // A complete search would list 300 folders and 900 files, 1200 records. Any smaller number
    // shows that the search stopped early, and the check above that it kept what it had.
    EXPECT_LT(found, kFolders * 4);
    bool patient = false;
    // At least one step after the click must show the request for patience with the running count.
    // The steps before it carry other texts, so one match is enough.
    for (const QString& text : texts)
        patient |= text.startsWith(QStringLiteral("Please be patient for the seach to stop.\n")) &&
                   text.endsWith(QStringLiteral(" Records Found Now."));
    EXPECT_TRUE(patient);
    EXPECT_FALSE(browser.IsBusy);

    // The archive itself, its "? Search" on the folder it is in.
    browser.OnSearchProgress = nullptr;
    browser.OnSearchStep = nullptr;
    // The FTP archive was appended after the browser had added the local one, so it is the last
    // entry.
    const int index = static_cast<int>(sources.Archives.size()) - 1;
    browser.RunSourceQuery(3, index, 0);
    // This search does not go into sub-folders: it lists the 300 folders at the top and none of
    // the files in them.
    EXPECT_EQ(browser.Model()->rowCount(), kFolders);
    EXPECT_TRUE(browser.windowTitle().startsWith(QStringLiteral("Worklist: Clinic FTP: %1 file        /").arg(kFolders)))
        << browser.windowTitle().toStdString();
    browser.BuildSourceTree();
    browser.show();
    screenshots::Save(browser, QStringLiteral("browser-ftp-archive"), QSize(1000, 560));
}

TEST_F(Browser, OptionCommandsAskWhereTheyMustAndCheckWhatTheySet) {
    WorkList browser(&db, &sources, WList());
    ASSERT_TRUE(browser.OnInitDialog());
    std::vector<std::string> asked;
    bool yes = false;
    browser.AskYesNo = [&](const QString& text) {
        asked.push_back(text.toStdString());
        return yes;
    };
    // The accepted level is shared by the whole process, so it is noted here and put back at the
    // end of the test.
    const int before = TSAcceptLevel();
    EXPECT_FALSE(browser.OnOptionsCommand(33155));  // No: nothing changes
    EXPECT_EQ(TSAcceptLevel(), before);
    ASSERT_EQ(asked.size(), 1u);
    // A reverse search limited to position 0 is a test of the beginning alone; the rest of the
    // question may change freely.
    EXPECT_EQ(asked[0].rfind("This option uses highly-lossy image compression.", 0), 0u);
    ASSERT_TRUE(browser.OnOptionsCommand(33152));
    EXPECT_TRUE(browser.OnUpdateOptions(33152).checked);
    EXPECT_FALSE(browser.OnUpdateOptions(33151).checked);
    ASSERT_TRUE(browser.OnOptionsCommand(33151));
    EXPECT_TRUE(browser.OnUpdateOptions(33151).checked);

    // Verbose asks only when the level is 0; 2 to 1 goes without a question.
    WorkList::DicomLogLevel = 0;
    // The answer is still No, so the command is refused. The same command goes through below once
    // the answer is Yes.
    EXPECT_FALSE(browser.OnOptionsCommand(33159));
    yes = true;
    EXPECT_TRUE(browser.OnOptionsCommand(33159));
    asked.clear();
    EXPECT_TRUE(browser.OnOptionsCommand(33158));
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(WorkList::DicomLogLevel, 1);
    EXPECT_TRUE(browser.OnUpdateOptions(33158).checked);
    browser.OnOptionsCommand(33157);

    // Command 33163 can be used only while 33162 is switched on. A second call of 33162 switches
    // it off again and clears the static file filter with it.
    EXPECT_FALSE(browser.OnUpdateOptions(33163).enabled);
    browser.OnOptionsCommand(33162);
    EXPECT_TRUE(browser.OnUpdateOptions(33162).checked);
    EXPECT_TRUE(browser.OnUpdateOptions(33163).enabled);
    browser.OnOptionsCommand(33162);
    EXPECT_FALSE(DICOMFTP::FilterDICOMFiles);

    // Task scheduling and Auto Open are kept in wlist.dat.
    browser.OnOptionsCommand(33156);
    EXPECT_TRUE(browser.UseTaskQueue);
    browser.OnPropertiesCommand(33450);
    SourceLists stored;
    // Reading the file into fresh lists shows that both commands saved at once, with the browser
    // still open.
    ASSERT_TRUE(stored.SerializeSources(WList(), true));
    EXPECT_TRUE(stored.AutoOpen);
    EXPECT_TRUE(stored.UseTaskQueue);
    // An unknown command number is reported as not handled.
    EXPECT_FALSE(browser.OnOptionsCommand(33999));
    SetTSAcceptLevel(before);
}

TEST_F(Browser, ANewGroupTakesItsMembersQueriesAndIsSavedAndShown) {
    WorkList browser(&db, &sources, WList());
    ASSERT_TRUE(browser.OnInitDialog());
    FTPQuery knees;
    knees.FileName = "*knee*";
    // The query is saved with the member and not with the group, so finding it in the new group
    // later proves that it was taken over.
    sources.Archives[static_cast<std::size_t>(sources.LocalArchiveIndex())]->SaveQuery("Knees", &knees);
    browser.BuildSourceTree();
    // Takes the place of the modal dialog: it types a name, marks the first member and presses OK.
    // The result of OnOK decides whether the group is added.
    browser.RunGroupDialog = [](CCreateGroupServer& dialog) {
        dialog.NameEdit()->setText(QStringLiteral("Local trees"));
        dialog.OnMemberDoubleClick(dialog.MemberList()->item(0));
        return dialog.OnOK();
    };
    browser.AddGroupServer(browser.FindItem(ItemData(1, 0)));
    ASSERT_EQ(sources.FileGroups.size(), 1u);
    EXPECT_EQ(sources.FileGroups[0].Members, std::vector<std::string>{" My PC (Local)"});
    ASSERT_NE(sources.FileGroups[0].FindQuery("Knees"), nullptr);
    EXPECT_EQ(sources.FileGroups[0].FindQuery("Knees")->FileName, "*knee*");
    EXPECT_EQ(Children(browser.FindItem(ItemData(1, 0))),
              (std::vector<std::string>{" My PC (Local)", "Local trees"}));
    SourceLists stored;
    ASSERT_TRUE(stored.SerializeSources(WList(), true));
    ASSERT_EQ(stored.FileGroups.size(), 1u);
    EXPECT_EQ(stored.FileGroups[0].Name, "Local trees");

    // A first expansion tries the server: nothing listens for ORTHANC.
    QTreeWidgetItem* orthanc = browser.FindItem(ItemData(2, 1));
    ASSERT_NE(orthanc, nullptr);
    EXPECT_FALSE(browser.ConnectSource(orthanc));
    // Query object 0 is the local database, so ORTHANC with tree index 1 is number 1. The failure
    // is recorded in the object and not just returned.
    EXPECT_EQ(browser.DQRList[1]->LinkState(), DQR::kLinkFailed);
}

TEST_F(Browser, TheSearchProgressAsksForPatienceAfterCancel) {
    // The progress window is tested on its own, with no browser and a fixed count, so that its
    // picture does not depend on how far a search has come.
    CProgressWnd progress(nullptr, QStringLiteral("Searching"), 324);
    progress.ShowStatusText(QStringLiteral("Please be patient for the seach to stop.\n%1 Records Found Now.").arg(137));
    ASSERT_NE(progress.Window(), nullptr);
    progress.Window()->show();
    screenshots::Save(*progress.Window(), QStringLiteral("browser-search-progress"));
    EXPECT_EQ(progress.StatusText(), QStringLiteral("Please be patient for the seach to stop.\n137 Records Found Now."));
}

}  // namespace
