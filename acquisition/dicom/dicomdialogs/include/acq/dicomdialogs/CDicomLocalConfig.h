#pragma once
// "DICOM Local Configuration": the station's own AE title, the port peers
// open associations back to, and the connection time-out of every job.

#include "acq/dicomdialogs/CDicomNodePage.h"

class QLineEdit;

namespace widgets {
class CParsedEdit;
}

namespace dicomdialogs {

class CDicomLocalConfig : public CDicomNodePage {
    Q_OBJECT
public:
    static constexpr int kMaxAeTitle = 16;
    static constexpr unsigned kMaxTimeout = 1200;

    explicit CDicomLocalConfig(appcore::CSystemConfiguration& config, QWidget* parent = nullptr);

    // Leaving the page: a modified page is read (AE title at most 16
    // characters and not empty, port 1 to 65535, time-out 0 to 1200
    // seconds); false keeps it.
    bool OnKillActive() override;
    // A modified page writes "Local AE", "Local Port", "Connection Timeout".
    void OnOK() override;

    QLineEdit* AeTitleEdit() const { return aeTitle_; }
    QLineEdit* PortEdit() const;
    QLineEdit* TimeoutEdit() const;

private:
    bool ReadControls();

    QLineEdit* aeTitle_;
    widgets::CParsedEdit* port_;
    widgets::CParsedEdit* timeout_;
    std::string aeTitleValue_;
    unsigned portValue_ = 1;
    unsigned timeoutValue_ = 120;
};

}  // namespace dicomdialogs
