#pragma once
// The export dialog of a document: a file name and type from the export
// filter, the scope (current image, current series, entire study, selected
// images) and the options of the chosen type (patient demographics beside
// pictures, images stacked on slides, a number: images per row, JPEG
// quality or frames per second).

#include "ws/app/CCustomFileDialog.h"

class QButtonGroup;
class QRadioButton;

namespace ws {

inline constexpr char kSaveCurrentImage[] = "Save current image";

class CCustomSaveAsDialog : public CCustomFileDialog {
    Q_OBJECT

public:
    enum Scope { kCurrentImage = 0, kCurrentSeries = 1, kEntireStudy = 2, kSelectedImages = 3 };

    // A save dialog over the export filter (strings 232 and 233).
    CCustomSaveAsDialog(const std::string& fileName, double number, QWidget* parent = nullptr);
    // The export filter: strings 232 and 233 joined.
    static std::string ExportFilter();

    // Set by the caller before the dialog runs.
    void SetCounts(int seriesInStudy, int imagesInStudy, int imagesInSeries, int selectedImages);

    int ScopeIndex() const { return scope_; }
    void SetScope(int scope) { scope_ = scope; }
    bool Demographics() const { return demographics_; }
    bool StackImages() const { return stack_; }
    double Number() const { return number_; }
    // The chosen filter entry as a file type (also the chosen type).
    int GetFileTypeCode();
    void UpdateControls();
    // The scope buttons' texts as the counts make them.
    QString ScopeText(int scope) const;
    // Chooses a filter entry as the user would (index 0 is the first).
    void ChooseFilter(int index);

protected:
    void OnInitDialog() override;
    bool OnFileNameOK() override;

private slots:
    void OnTypeChange();

private:
    void ReadControls();
    void WriteControls();
    bool ValidateNumber(QString& message) const;

    int seriesInStudy_ = 0, imagesInStudy_ = 0, imagesInSeries_ = 0, selectedImages_ = 0;
    int scope_ = kCurrentSeries;
    bool demographics_ = false;
    bool stack_ = false;
    double number_ = 4.0;

    QButtonGroup* scopeGroup_ = nullptr;
    QRadioButton* scopeButtons_[4] = {};
    class QCheckBox* demographicsBox_ = nullptr;
    class QCheckBox* stackBox_ = nullptr;
    class QLabel* numberLabel_ = nullptr;
    class QLineEdit* numberEdit_ = nullptr;
};

}  // namespace ws
