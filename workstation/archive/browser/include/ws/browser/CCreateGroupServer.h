#pragma once
// The group dialog ("Group server properties"): creates or edits a DICOM
// group or a file-tree group. It lists every archive of the group's kind
// under the tree's root item, with an icon for the archive's query root and
// a mark for the members (a double click toggles it), and asks for the
// group's name and, for file-tree groups, where each member search starts.

#include "ws/queries/ArchiveGroups.h"

#include <QDialog>

#include <functional>
#include <string>

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QRadioButton;
class QTreeWidgetItem;

namespace ws::browser {

class CCreateGroupServer : public QDialog {
    Q_OBJECT

public:
    // How the dialog asks the user: the text, and whether Yes/No (else OK);
    // true for Yes. Tests answer here; the default is a message box.
    using Ask = std::function<bool(const QString& text, bool yesNo)>;

    explicit CCreateGroupServer(QWidget* parent = nullptr);

    // Set by the browser before the dialog runs.
    QTreeWidgetItem* RootItem = nullptr;
    // The query root (0 patient, 1 study, 2 patient/study only) of the DICOM
    // archive at an index of the DQR list.
    std::function<int(int archiveIndex)> QueryRootOf;
    // Whether another source under the root of that kind has the name.
    std::function<bool(const std::string& name, bool fileTree)> IsServerNameUsed;
    Ask AskUser;
    CDicomGroupServer DicomGroup;
    CDICOMFTPGroup FileGroup;
    std::string PreviousName;

    void OnInitDialog();
    void OnMemberDoubleClick(QListWidgetItem* item);
    // False (the dialog stays open) on a refusal.
    bool OnOK();

    bool IsFileTree() const { return isFileTree_; }
    QListWidget* MemberList() const { return list_; }
    QLineEdit* NameEdit() const { return name_; }
    QRadioButton* RootButton() const { return inRoot_; }
    // The image of a member row (0..3 unmarked, 4..7 marked).
    static int ImageOf(const QListWidgetItem* item);

protected:
    void accept() override;
    void showEvent(QShowEvent* event) override;

private:
    static QIcon MemberIcon(int image);
    void SetImage(QListWidgetItem* item, int image);

    bool isFileTree_ = false;
    bool initialised_ = false;
    QListWidget* list_ = nullptr;
    QLineEdit* name_ = nullptr;
    QRadioButton* inRoot_ = nullptr;
    QRadioButton* inCurrent_ = nullptr;
};

}  // namespace ws::browser
