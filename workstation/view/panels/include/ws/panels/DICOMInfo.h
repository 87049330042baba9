#pragma once
// The DICOM header dialog ("DICOM Tags"): the elements of one DICOM file
// as a table of tag, length, VR, value and dictionary name, rows shaded by
// group, the element count, the file's path, a text copy of the table to
// the clipboard, and a file dropped onto the dialog shown in its place.
// Each document owns one and runs it modally for the file of its current
// image. GUI thread only.

#include "ws/dicomdata/DICOMView.h"
#include "ws/panels/HeaderLine.h"

#include <QDialog>
#include <QString>

#include <string>

class QLineEdit;
class QPushButton;
class QTableWidget;

namespace ws {

class RTC;

inline constexpr char kCannotLoadThisFile[] = "Cannot load this file";
inline constexpr char kNoElementsFound[] = "No elements found";
inline constexpr char kCannotDisplayMultipleFiles[] = "Cannot display multiple files.\nSelect one file and try again.";
inline constexpr char kDicomTagsTitle[] = "DICOM Tags";
// The shading of rows whose item data is 0.
inline constexpr unsigned kGroupShadeColour = 13828050;  // RGB(210, 255, 210)

class DICOMInfo : public QDialog, public DICOMView {
    Q_OBJECT
public:
    // A loaded dictionary names the elements (and shows the VR and
    // description columns); the path is set by ShowFileModal.
    explicit DICOMInfo(QWidget* parent = nullptr, const RTC* dictionary = nullptr, const QString& path = {});
    ~DICOMInfo() override;

    // The path trimmed, then a modal run; the dialog's result.
    int ShowFileModal(const QString& path);

    // Fills the columns and shows the file of the path text; exec() runs it.
    void OnInitDialog();

    bool ShowFile(const char* path) override;
    void ShowObject(DICOMObject& dataSet) override;
    void ShowLine(const char* text) override;

    // Files dropped onto the dialog: more than one is refused with a
    // message, else the first is shown.
    void DropFiles(const QStringList& paths);

    // The rows of any table as the clipboard text table; null does nothing.
    static void CopyToClipboard(QTableWidget* list);
    // The text CopyToClipboard puts there.
    static std::string TableText(const QTableWidget& list);

    QTableWidget* List() const { return list_; }
    QLineEdit* PathEdit() const { return pathEdit_; }
    QLineEdit* CountEdit() const { return countEdit_; }
    QPushButton* CopyButton() const { return copyButton_; }
    const QString& PathText() const { return path_; }
    // The row's shade: 1 white, 0 light green.
    int RowShade(int row) const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void SetUpColumns();
    void SizeColumns();
    bool HasDictionary() const;

    QString path_;
    GroupShading shading_;
    QTableWidget* list_;
    QLineEdit* pathEdit_;
    QLineEdit* countEdit_;
    QPushButton* copyButton_;
    bool initialised_ = false;
};

}  // namespace ws
