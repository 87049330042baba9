#pragma once
// Dialog 103 "Reader Maintenance": the reader's erase time and automatic
// parking, parking the optics, disconnecting the reader, the gain and speed
// class calibration behind the maintenance password, and (when
// "ShowPMTCalibMenu " is 1) the restore of a PMT calibration file. It
// exists only while it is open.

#include <QDateTime>
#include <QDialog>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ksdialogs {

class IMaintenanceHost;
class CPMTCalibrationDialog;

class CScannerOptions : public QDialog {
    Q_OBJECT
public:
    // Control ids of the dialog template, used as object names.
    static constexpr int kCalibrateButton = 201;
    static constexpr int kCalibrationDateText = 202;
    static constexpr int kEraseTimeField = 203;
    static constexpr int kSetEraseTimeButton = 204;
    static constexpr int kAutoParkBox = 205;
    static constexpr int kParkButton = 206;
    static constexpr int kDisconnectButton = 207;
    static constexpr int kRestoreButton = 224;
    static constexpr int kFileRadio = 225;
    static constexpr int kHistoryRadio = 226;
    static constexpr int kFilePathField = 227;
    static constexpr int kBrowseButton = 228;
    static constexpr int kCalibrationFileFrame = 229;

    using Clock = std::function<QDateTime()>;

    explicit CScannerOptions(IMaintenanceHost& host, QWidget* parent = nullptr);

    // The local time stamped on a passed calibration (tests fix it).
    void SetClock(Clock clock) { clock_ = std::move(clock); }
    // "%02d/%02d/%02d %02d:%02d:%02d": month, day, year in the century, time.
    static QString FormatCalibrationDate(const QDateTime& local);

public slots:
    void OnSetEraseTime();
    void OnAutoPark();
    void OnPark();
    void OnDisconnect();
    void OnCalibrate();
    void OnBrowse();
    void OnRestore();

private:
    void BuildControls();
    void LoadIntoControls();
    bool AskPassword();
    void RunWizard();

    IMaintenanceHost& host_;
    Clock clock_;
    QLineEdit* eraseTime_ = nullptr;
    QPushButton* setEraseTime_ = nullptr;
    QCheckBox* autoPark_ = nullptr;
    QLabel* calibrationDate_ = nullptr;
    QGroupBox* fileFrame_ = nullptr;
    QButtonGroup* fileSource_ = nullptr;
    QLineEdit* filePath_ = nullptr;
};

// The leading decimal number of `text` as the erase-time field reads it
// (blanks, an optional sign, digits; 0 when there is none), in whole
// seconds and kept within what the reader's millisecond value can hold.
int EraseSecondsFromText(const QString& text);

}  // namespace ksdialogs
