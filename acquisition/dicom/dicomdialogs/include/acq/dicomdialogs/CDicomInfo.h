#pragma once
// "DICOM Information": a plain text viewer for the element list of an
// image's DICOM file (the view's Dicom Tags command), and that list.

#include <QDialog>

#include <string>
#include <vector>

class QPlainTextEdit;

namespace dicomkit {
class LDicomDS;
}

namespace dicomdialogs {

class CDicomInfo : public QDialog {
    Q_OBJECT
public:
    explicit CDicomInfo(QWidget* parent = nullptr);

    // Appends the line and CR LF to the text (before the dialog is shown).
    void AddLine(const std::string& line);
    const std::string& Text() const { return text_; }
    QPlainTextEdit* TextBox() const { return box_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::string text_;
    QPlainTextEdit* box_;
};

// One line per element of the data set (its meta information first), in
// file order: "%04X:%04X - %s - %s" with the group, the element, the name in
// the data dictionary ("Unknown" without one) and the value as text (empty
// without one). The items of a sequence, and their elements, follow right
// after it; Pixel Data (7FE0,0010) is left out wherever it stands.
std::vector<std::string> DicomTagLines(const dicomkit::LDicomDS& dataSet);

}  // namespace dicomdialogs
