#pragma once
// "General": the application's general settings (default worklist,
// automatic logout, image storage folder, automatic deletion, magnifier,
// presentation files, printed text offset, default resolution, automatic
// accession numbers) and the backup and restore of the database with the
// image files. The settings are read when the page opens, checked when it is
// left and stored on OK when anything changed. Backup and restore run on a
// worker thread behind a progress box with a Cancel button.

#include "acq/admin/CPropertyPage.h"

#include <filesystem>
#include <string>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace admin {

class IAdminHost;

class CAdminGeneral : public CPropertyPage {
    Q_OBJECT
public:
    explicit CAdminGeneral(IAdminHost& host, QWidget* parent = nullptr);

    bool OnKillActive() override;
    void OnOK() override;

    bool Modified() const { return modified_; }
    int BackupMode() const { return backupMode_; }
    // Upper limit of the water mark (GB): the image folder's file system.
    int WaterMarkLimit() const { return waterMarkLimit_; }

    QLineEdit* ImagePathEdit() const { return imagePath_; }
    QLineEdit* BackupFolderEdit() const { return backupFolder_; }
    QLineEdit* WaterMarkEdit() const { return waterMark_; }
    QLineEdit* FreeUpEdit() const { return freeUp_; }
    QLineEdit* PrintOffsetXEdit() const { return offsetX_; }
    QComboBox* LogoutList() const { return logoutMinutes_; }
    QRadioButton* LogoutOnButton() const { return logoutOn_; }
    QRadioButton* RestoreButton() const { return restoreRadio_; }
    QPushButton* StartButton() const { return start_; }

    // Runs the backup or restore the mode names (the "Start" button).
    void OnStart();
    // The outcome of the last backup or restore, as shown to the operator.
    const std::string& LastResult() const { return lastResult_; }

public slots:
    void SetModified() { modified_ = true; }

private:
    void BuildControls();
    QGroupBox* BuildWorklistBox();
    QGroupBox* BuildLogoutBox();
    QGroupBox* BuildImagePathBox();
    QGroupBox* BuildBackupBox();
    QGroupBox* BuildAutoDeleteBox();
    QGroupBox* BuildMagnifierBox();
    QGroupBox* BuildOutputBox();
    QGroupBox* BuildPrintOffsetBox();
    QGroupBox* BuildResolutionBox();
    QGroupBox* BuildAccessionBox();
    void OnBrowseImagePath();
    void OnBrowseBackupFolder();
    void LoadSettings();
    void UpdateDiskControls(bool fixedDisk);
    bool ReadControls();
    void Backup();
    void Restore();
    int RunJob(bool restore, bool& databaseChanged, std::string& detail);
    QString Text(int id) const;

    IAdminHost& host_;
    QButtonGroup* worklist_;
    QRadioButton* logoutOff_;
    QRadioButton* logoutOn_;
    QComboBox* logoutMinutes_;
    QLineEdit* imagePath_;
    QLineEdit* backupFolder_;
    QLabel* backupLabel_;
    QRadioButton* backupRadio_;
    QRadioButton* restoreRadio_;
    QPushButton* start_;
    QPushButton* browseBackup_;
    QRadioButton* autoDeleteOff_;
    QRadioButton* autoDeleteOn_;
    QLineEdit* waterMark_;
    QLineEdit* freeUp_;
    QButtonGroup* magnification_;
    QSpinBox* magnifierSize_;
    QCheckBox* presentationFile_;
    QLineEdit* offsetX_;
    QLineEdit* offsetY_;
    QComboBox* resolution_;
    QCheckBox* autoAccession_;
    QLineEdit* accessionStart_;
    QPushButton* setAccession_;
    QCheckBox* cassetteId_;

    bool modified_ = false;
    int backupMode_ = -1;
    int waterMarkLimit_ = 500;
    int accessionCounter_ = 0;
    std::string lastResult_;
};

}  // namespace admin
