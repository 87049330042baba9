#include "ws/browser/CCreateGroupServer.h"
#include "ws/browser/WorkList.h"

#include "screenshots/Screenshot.h"

#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace ws;
using namespace ws::browser;

namespace {

class GroupDialog : public ::testing::Test {
protected:
    // ItemData takes the kind of the node and its index: 0 and 1 are the two roots, 2 and 3 the
    // archives below them, 4 a DICOM group. The dialog should offer three members for the DICOM
    // root, since the fourth child is of kind 4.
    void SetUp() override {
        screenshots::EnsureApplication();
        tree = std::make_unique<QTreeWidget>();
        dicomRoot = Add(nullptr, "DICOM", ItemData(0, 0));
        Add(dicomRoot, " Kestrum (Local)", ItemData(2, 0));
        Add(dicomRoot, "Orthanc", ItemData(2, 1));
        Add(dicomRoot, "dcmqrscp", ItemData(2, 2));
        Add(dicomRoot, "Radiology", ItemData(4, 0));  // a group: not listed
        fileRoot = Add(nullptr, "FTP", ItemData(1, 0));
        Add(fileRoot, " My PC (Local)", ItemData(3, 0));
        Add(fileRoot, "Clinic FTP", ItemData(3, 1));
    }
    // Items belong to their parent, or to the tree when there is none, so the raw pointers in the
    // fixture stay valid as long as the tree does.
    QTreeWidgetItem* Add(QTreeWidgetItem* parent, const char* text, std::uint32_t data) {
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree.get());
        item->setText(0, QString::fromLatin1(text));
        item->setData(0, Qt::UserRole, data);
        return item;
    }
    void Prepare(CCreateGroupServer& dialog, QTreeWidgetItem* root) {
        dialog.RootItem = root;
        // Three archives get three different query roots: index 0 gives 1, index 1 gives 0 and
        // index 2 gives 2. The expected image of an unmarked DICOM member is this root plus one,
        // hence 2, 1 and 3.
        dialog.QueryRootOf = [](int index) { return index == 1 ? 0 : index == 2 ? 2 : 1; };
        dialog.IsServerNameUsed = [](const std::string& name, bool) { return name == "Orthanc" || name == "Radiology"; };
        dialog.AskUser = [this](const QString& text, bool yesNo) {
            asked.push_back(text.toStdString());
            // Only a yes/no question gets the prepared answer; a plain message returns false and
            // is merely recorded.
            return yesNo ? answer : false;
        };
    }
    // The match is exact, so the leading blank of a local name must be given. A name not in the
    // list yields null.
    QListWidgetItem* Member(CCreateGroupServer& dialog, const char* text) {
        return dialog.MemberList()->findItems(QString::fromLatin1(text), Qt::MatchExactly).value(0);
    }

    std::unique_ptr<QTreeWidget> tree;
    QTreeWidgetItem* dicomRoot = nullptr;
    QTreeWidgetItem* fileRoot = nullptr;
    std::vector<std::string> asked;
    bool answer = true;
};

TEST_F(GroupDialog, RefusalsKeepTheDialogOpenAndNothingWritten) {
    CCreateGroupServer dialog;
    Prepare(dialog, dicomRoot);
    dialog.OnInitDialog();
    ASSERT_EQ(dialog.MemberList()->count(), 3);
    EXPECT_FALSE(dialog.RootButton()->isVisibleTo(&dialog));
    EXPECT_EQ(CCreateGroupServer::ImageOf(Member(dialog, "Orthanc")), 1);   // patient root
    EXPECT_EQ(CCreateGroupServer::ImageOf(Member(dialog, " Kestrum (Local)")), 2);  // study root
    EXPECT_EQ(CCreateGroupServer::ImageOf(Member(dialog, "dcmqrscp")), 3);

    // Each OnOK stops at its first failing check: no name, then a name in use, then no members.
    // Three calls therefore leave exactly three messages, in that order.
    EXPECT_FALSE(dialog.OnOK());
    dialog.NameEdit()->setText("Orthanc");
    EXPECT_FALSE(dialog.OnOK());
    dialog.NameEdit()->setText("PACS");
    EXPECT_FALSE(dialog.OnOK());
    EXPECT_EQ(asked, (std::vector<std::string>{"The Server Name can not be empty!", "Server name is already in use.",
                                               "Group servers must have at least one memeber!"}));
    EXPECT_TRUE(dialog.DicomGroup.Members.empty());
    EXPECT_TRUE(dialog.DicomGroup.Name.empty());

    // A double click marks, a second one unmarks.
    QListWidgetItem* orthanc = Member(dialog, "Orthanc");
    dialog.OnMemberDoubleClick(orthanc);
    // Marking adds 4 to the image: 1 becomes 5 here, and a file archive goes from 0 to 4.
    EXPECT_EQ(CCreateGroupServer::ImageOf(orthanc), 5);
    dialog.OnMemberDoubleClick(orthanc);
    EXPECT_EQ(CCreateGroupServer::ImageOf(orthanc), 1);
}

TEST_F(GroupDialog, MixedQueryRootsAskOnceAndNoEndsTheOK) {
    CCreateGroupServer dialog;
    Prepare(dialog, dicomRoot);
    dialog.OnInitDialog();
    dialog.NameEdit()->setText("PACS");
    for (const char* name : {" Kestrum (Local)", "Orthanc", "dcmqrscp"}) dialog.OnMemberDoubleClick(Member(dialog, name));
    answer = false;
    EXPECT_FALSE(dialog.OnOK());
    answer = true;
    // Name and marks survive the refusal, so the second OnOK needs no new input. Clearing the list
    // shows that it asks the question once more, and just once.
    asked.clear();
    EXPECT_TRUE(dialog.OnOK());
    EXPECT_EQ(asked, std::vector<std::string>{"Search Levels in the members are different!\nAccept it?"});
    EXPECT_EQ(dialog.DicomGroup.Name, "PACS");
    EXPECT_EQ(dialog.DicomGroup.Members,
              (std::vector<std::string>{" Kestrum (Local)", "Orthanc", "dcmqrscp"}));
}

TEST_F(GroupDialog, AFileTreeGroupKeepsItsOwnNameNeverAsksLevelsAndTakesItsSearchStart) {
    CCreateGroupServer dialog;
    // The group is filled in before OnInitDialog, which takes the marks and the search start
    // button from it.
    dialog.FileGroup.Name = "Radiology";  // editing: its own name is not "in use"
    dialog.FileGroup.SetMembers({"Clinic FTP"});
    dialog.FileGroup.SearchRoot = true;
    Prepare(dialog, fileRoot);
    dialog.OnInitDialog();
    EXPECT_TRUE(dialog.IsFileTree());
    EXPECT_TRUE(dialog.RootButton()->isChecked());
    EXPECT_EQ(CCreateGroupServer::ImageOf(Member(dialog, "Clinic FTP")), 4);
    EXPECT_EQ(CCreateGroupServer::ImageOf(Member(dialog, " My PC (Local)")), 0);
    dialog.OnMemberDoubleClick(Member(dialog, " My PC (Local)"));
    screenshots::Save(dialog, QStringLiteral("browser-group-dialog"), QSize(380, 340));
    EXPECT_TRUE(dialog.OnOK());
    EXPECT_TRUE(asked.empty());
    // Members come out in the order of the list, not of the marking: Clinic FTP was marked first
    // and still stands second.
    EXPECT_EQ(dialog.FileGroup.Members, (std::vector<std::string>{" My PC (Local)", "Clinic FTP"}));
    EXPECT_TRUE(dialog.FileGroup.SearchRoot);
}

}  // namespace
