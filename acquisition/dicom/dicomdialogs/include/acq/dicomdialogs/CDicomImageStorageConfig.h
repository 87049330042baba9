#pragma once
// "Image Storage": whether storage is used, and up to four storage nodes
// (auto send, AE title, host name, port, storage commitment) in a list
// edited with Add, Update and Remove, with a verification of the node in
// the entry fields. Nothing reaches the settings before OK: a node removed
// from the list stays stored until the sheet is confirmed, and Cancel keeps
// every node as it was.

#include "acq/dicomdialogs/CDicomNodePage.h"

#include <functional>
#include <optional>
#include <set>
#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace widgets {
class CParsedEdit;
}

namespace dicomdialogs {

class CDicomImageStorageConfig : public CDicomNodePage {
    Q_OBJECT
public:
    static constexpr int kMaxAeTitle = 16;
    static constexpr int kMaxNodes = 4;
    // List columns.
    enum Column { kAutoSend, kAeTitle, kHostName, kPort, kCommitment };
    // A host name's first IPv4 address as dotted text; nothing when the
    // lookup fails.
    using Resolver = std::function<std::optional<std::string>(const std::string& hostName)>;

    CDicomImageStorageConfig(appcore::CSystemConfiguration& config, dicomnet::CLTDicomNet* net,
                             QWidget* parent = nullptr);
    // The host name lookup of Verify (the system's by default).
    void SetResolver(Resolver resolver) { resolve_ = std::move(resolver); }

    // A modified page writes the use flag and one node per row, in row
    // order; the nodes past the rows are emptied.
    void OnOK() override;

    QCheckBox* UseBox() const { return use_; }
    QLineEdit* AeTitleEdit() const { return aeTitle_; }
    QLineEdit* HostNameEdit() const { return hostName_; }
    QLineEdit* PortEdit() const;
    QCheckBox* CommitmentBox() const { return commitment_; }
    QTableWidget* NodeList() const { return list_; }
    QPushButton* AddButton() const { return add_; }
    QPushButton* UpdateButton() const { return update_; }
    QPushButton* RemoveButton() const { return remove_; }
    QPushButton* VerifyButton() const { return verify_; }

public slots:
    void OnUseImageStorage();
    void OnAdd();
    void OnUpdate();
    void OnRemove();
    void OnDicomVerify();

private:
    void OnSelectionChanged();
    void EnableControls();
    // AE title (5032), host name (5034), port 1 to 65535 (5035).
    bool CheckEntry();
    void SetRow(int row, bool autoSend, const QString& aeTitle, const QString& hostName, const QString& port,
                bool commitment);
    int SelectedRow() const;
    void ClearEntry();
    // An AE title of a node the settings hold, unless its row was removed.
    bool IsStoredTitle(const std::string& aeTitle) const;

    QCheckBox* use_;
    QLineEdit* aeTitle_;
    QLineEdit* hostName_;
    widgets::CParsedEdit* port_;
    QCheckBox* commitment_;
    QPushButton* add_;
    QPushButton* update_;
    QPushButton* remove_;
    QPushButton* verify_;
    QTableWidget* list_;
    Resolver resolve_;
    // The AE titles of stored nodes whose rows were removed.
    std::multiset<std::string> removed_;
    bool filling_ = false;
};

}  // namespace dicomdialogs
