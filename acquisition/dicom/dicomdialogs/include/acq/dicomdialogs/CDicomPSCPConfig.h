#pragma once
// "DICOM Print": whether DICOM print is used, and up to four print nodes (AE
// title, IPv4 address, port; each remembers its film size) in a list edited
// with Add, Update and Remove, with a verification of the node in the entry
// fields. Nothing reaches the settings before OK.

#include "acq/dicomdialogs/CDicomNodePage.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace widgets {
class CParsedEdit;
}

namespace dicomdialogs {

class CIPAddressCtrl;

class CDicomPSCPConfig : public CDicomNodePage {
    Q_OBJECT
public:
    static constexpr int kMaxAeTitle = 16;
    static constexpr int kMaxNodes = 4;
    enum Column { kAeTitle, kAddress, kPort };

    CDicomPSCPConfig(appcore::CSystemConfiguration& config, dicomnet::CLTDicomNet* net, QWidget* parent = nullptr);

    // A modified page in use needs at least one print node (5194).
    bool OnKillActive() override;
    // A modified page writes the use flag and one node per row; a row that
    // was added, or given another AE title, starts over with film size 0.
    void OnOK() override;

    QCheckBox* UseBox() const { return use_; }
    QLineEdit* AeTitleEdit() const { return aeTitle_; }
    CIPAddressCtrl* AddressEdit() const { return address_; }
    QLineEdit* PortEdit() const;
    QTableWidget* NodeList() const { return list_; }
    QPushButton* AddButton() const { return add_; }
    QPushButton* UpdateButton() const { return update_; }
    QPushButton* RemoveButton() const { return remove_; }
    QPushButton* VerifyButton() const { return verify_; }

public slots:
    void OnUseDicomPrint();
    void OnAdd();
    void OnUpdate();
    void OnRemove();
    void OnDicomVerify();

private:
    void OnSelectionChanged();
    void EnableControls();
    // AE title (5192), address (5193), port 1 to 65535 (5035).
    bool CheckEntry();
    void SetRow(int row);
    int SelectedRow() const;

    QCheckBox* use_;
    QLineEdit* aeTitle_;
    CIPAddressCtrl* address_;
    widgets::CParsedEdit* port_;
    QPushButton* add_;
    QPushButton* update_;
    QPushButton* remove_;
    QPushButton* verify_;
    QTableWidget* list_;
    bool filling_ = false;
};

}  // namespace dicomdialogs
