#pragma once
// "Modality Worklist": whether the worklist is used, and the worklist node
// (AE title, IPv4 address, port), with a verification of it.

#include "acq/dicomdialogs/CDicomNodePage.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace widgets {
class CParsedEdit;
}

namespace dicomdialogs {

class CIPAddressCtrl;

class CDicomMWLConfig : public CDicomNodePage {
    Q_OBJECT
public:
    CDicomMWLConfig(appcore::CSystemConfiguration& config, dicomnet::CLTDicomNet* net, QWidget* parent = nullptr);

    // A modified page in use needs an AE title (5028), all four fields of
    // the address (5029, the focus on the first blank one) and a port of 1
    // to 65535 (5035); false keeps it. A page not in use may be left with
    // empty fields.
    bool OnKillActive() override;
    // A modified page writes "Use MWL", "MWL SCP AE", "MWL SCP Port" and
    // "MWL SCP IP" (0 when blank).
    void OnOK() override;

    QCheckBox* UseBox() const { return use_; }
    QLineEdit* AeTitleEdit() const { return aeTitle_; }
    CIPAddressCtrl* AddressEdit() const { return address_; }
    QLineEdit* PortEdit() const;
    QPushButton* VerifyButton() const { return verify_; }

public slots:
    void OnUseModalityWorklist();
    void OnDicomVerify();

private:
    void EnableFields();

    QCheckBox* use_;
    QLineEdit* aeTitle_;
    CIPAddressCtrl* address_;
    widgets::CParsedEdit* port_;
    QPushButton* verify_;
};

}  // namespace dicomdialogs
