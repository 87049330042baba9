#pragma once
// "DICOM Print": the modeless print composer. Images picked in the main view
// go onto films (a portrait and a landscape preview that always hold the
// same images, one of them shown), which are printed on a DICOM print node
// (Basic Grayscale Print Management through CPrintSCU, on a worker thread
// of its own; the status list fills while the job runs) or on the default
// paper printer ("Paper").

#include "acq/dicomdialogs/CDicomPrintPreview.h"
#include "acq/dicomkit/LDicomPrintSCU.h"

#include <QDialog>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QCheckBox;
class QComboBox;
class QListWidget;
class QPrinter;
class QPushButton;
class QSpinBox;

namespace appcore {
class CSystemConfiguration;
}

namespace dicomdialogs {

class CDicomPrintDlg;

// The print client: the kit's client reporting into its owner's status
// list (through the owner's event loop; the job's thread never touches a
// widget).
class CPrintSCU : public dicomkit::LDicomPrintSCU {
public:
    explicit CPrintSCU(CDicomPrintDlg* owner = nullptr) : owner_(owner) {}
    void SetOwner(CDicomPrintDlg* owner) { owner_ = owner; }

    // The status line of an operation status notification ("" for none).
    static QString EventText(int eventCode, bool error, unsigned lastStatus);

protected:
    void OnOperationStatus(int eventCode, bool error) override;
    void OnPrinterStatus(const dicomkit::PrintEventReport& report) override;
    void OnPrintJobStatus(const std::string& printJobUid, unsigned eventType, const std::string& statusInfo) override;

private:
    QPointer<CDicomPrintDlg> owner_;
};

// What the dialog needs of the main view: the image under a screen point
// when the operator picks one after "Add" (its print file written first),
// or null when no image cell with an image is there.
class IPrintPickHost {
public:
    virtual ~IPrintPickHost() = default;
    virtual std::shared_ptr<const PrintImage> PickImageAt(const QPoint& globalPosition) = 0;
};

class CDicomPrintDlg : public QDialog {
    Q_OBJECT
public:
    static const char* const kDisplayFormats[4];
    static const char* const kFilmSizes[9];

    CDicomPrintDlg(appcore::CSystemConfiguration& config, QWidget* parent = nullptr);
    ~CDicomPrintDlg() override;

    void SetPickHost(IPrintPickHost* host) { pickHost_ = host; }
    // Tests hand in a client of their own, and a printer (a PDF file) for
    // "Paper"; without one the default printer is used.
    void SetPrintClient(std::unique_ptr<CPrintSCU> client);
    void SetPaperPrinter(QPrinter* printer) { paperPrinter_ = printer; }

    void LoadPrinters();
    void SelectImagesPerFilm(int n);
    void AddImage(std::shared_ptr<const PrintImage> image);
    void AddStatusLine(const QString& text);
    void AddStatusText(int stringId, int value);

    void OnPrint();
    void OnAdd();
    void OnDelete();
    void OnClearAll();
    // False while busy (5158 shown): the dialog stays.
    bool OnClose();
    void OnPrinterChanged();
    void OnDisplayFormatChanged();
    void OnOrientationChanged();
    // The page up-down control: a positive step shows the previous page,
    // a negative one the next, in both previews.
    void OnPageStep(int step);
    void PrintToPaper();

    bool IsBusy() const { return busy_; }
    bool InPickMode() const { return pickMode_; }
    CDicomPrintPreview* PortraitPreview() const { return portrait_; }
    CDicomPrintPreview* LandscapePreview() const { return landscape_; }
    CDicomPrintPreview* VisiblePreview() const;
    QComboBox* PrinterList() const { return printers_; }
    QComboBox* DisplayFormatList() const { return format_; }
    QComboBox* FilmSizeList() const { return filmSize_; }
    QComboBox* OrientationList() const { return orientation_; }
    QSpinBox* CopiesBox() const { return copies_; }
    QCheckBox* TrueSizeBox() const { return trueSize_; }
    QCheckBox* PaperBox() const { return paper_; }
    QListWidget* StatusList() const { return status_; }
    QPushButton* PrintButton() const { return print_; }
    QPushButton* DeleteButton() const { return delete_; }
    QPushButton* ClearAllButton() const { return clearAll_; }
    QPushButton* AddButton() const { return add_; }
    QPushButton* CloseButton() const { return close_; }
    unsigned Rows() const { return rows_; }
    unsigned Columns() const { return columns_; }
    QString ImageDisplayFormat() const { return displayFormat_; }
    // Waits (with the event loop running) until the print job has ended.
    bool WaitForJob(int milliseconds);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Job;
    void RunJob(const Job& job);
    void JobEnded();
    void DrawPaperPage(QPainter& painter, const QRect& page, std::size_t first);

    appcore::CSystemConfiguration& config_;
    IPrintPickHost* pickHost_ = nullptr;
    QPrinter* paperPrinter_ = nullptr;
    std::unique_ptr<CPrintSCU> client_;
    std::thread worker_;
    std::atomic<bool> busy_{false};
    bool pickMode_ = false;
    bool picking_ = false;
    unsigned rows_ = 1, columns_ = 1;
    QString displayFormat_ = QStringLiteral("STANDARD\\1,1");
    QString filmSizeText_ = QStringLiteral("14INX17IN");
    QString orientationText_ = QStringLiteral("PORTRAIT");

    CDicomPrintPreview* portrait_ = nullptr;
    CDicomPrintPreview* landscape_ = nullptr;
    QComboBox* printers_ = nullptr;
    QSpinBox* copies_ = nullptr;
    QCheckBox* trueSize_ = nullptr;
    QComboBox* format_ = nullptr;
    QComboBox* filmSize_ = nullptr;
    QComboBox* orientation_ = nullptr;
    QListWidget* status_ = nullptr;
    QPushButton* pageUp_ = nullptr;
    QPushButton* pageDown_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* clearAll_ = nullptr;
    QPushButton* print_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* clear_ = nullptr;
    QCheckBox* paper_ = nullptr;
};

}  // namespace dicomdialogs
