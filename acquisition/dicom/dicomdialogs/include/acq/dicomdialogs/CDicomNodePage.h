#pragma once
// What the four pages of "DICOM Configuration" share: the settings they
// edit, the modified flag (set by any edit, cleared once the page is
// filled; only a modified page writes and saves on OK), the error boxes
// that put the focus on the field in question, and the verification (a
// C-ECHO on the main view's long-lived association client, its lines in the
// page's output box).

#include "acq/dicomnet/DicomNetServices.h"
#include "acq/widgets/CPropertyPage.h"

#include <string>

class QPlainTextEdit;
class QLineEdit;

namespace appcore {
class CSystemConfiguration;
}
namespace dicomnet {
class CLTDicomNet;
}

namespace dicomdialogs {

class CDicomNodePage : public widgets::CPropertyPage, public dicomnet::IDicomLogView {
    Q_OBJECT
public:
    // `net` (the view's, which outlives the sheet) may be null: Verify then
    // does nothing.
    CDicomNodePage(const QString& title, appcore::CSystemConfiguration& config, dicomnet::CLTDicomNet* net,
                   QWidget* parent);
    ~CDicomNodePage() override;

    bool Modified() const { return modified_; }
    QPlainTextEdit* OutputBox() const { return output_; }

    // The association client's lines.
    void AppendLog(const std::string& line) override;

protected:
    void MarkModified() { modified_ = true; }
    void ClearModified() { modified_ = false; }
    // The output box, made by the page that has one.
    QPlainTextEdit* MakeOutputBox();
    // Shows the string-table text in an error box and puts the focus on the
    // field, its text selected. Always false.
    bool Refuse(int stringId, QWidget* field);
    // Saves through the settings' operation; says why when it failed.
    void Saved(bool saved);
    // A C-ECHO to the node on the view's client: marker line, then
    // SendConnect with the page as owner and output box as log window.
    void Verify(const char* marker, const std::string& calledAE, const std::string& address, unsigned port);
    // A port field as a number (empty: 0; too long to be a port: above 65535).
    static unsigned long PortOf(const QLineEdit* field);
    // A digits field as it is stored (a setting of its own width); `kept`
    // when it holds no such number.
    static int NumberOr(const QLineEdit* field, int kept);

    appcore::CSystemConfiguration& config_;
    std::string localAE_;  // the calling AE title of a verification

private:
    dicomnet::CLTDicomNet* net_;
    QPlainTextEdit* output_ = nullptr;
    bool modified_ = false;
};

}  // namespace dicomdialogs
