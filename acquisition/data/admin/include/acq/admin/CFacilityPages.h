#pragma once
// The two pages of the Facility row: " Facility Information " (name,
// address, contacts, type) and "Equipment" (manufacturer and model of the
// X-ray equipment of four rooms). Both show their values read-only until
// "Edit", store them with "Save", and ask before a page with unsaved
// changes is left. Saving the facility page makes its name and one-line
// address the application's institution name and address.

#include "acq/acqdata/CFacilityRecord.h"
#include "acq/admin/CPropertyPage.h"

#include <map>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace admin {

class IAdminHost;

// What both pages share: the boxes by column, Edit and Save, the flags.
class CFacilityPage : public CPropertyPage {
    Q_OBJECT
public:
    void OnSetActive() override;
    bool OnKillActive() override;

    QLineEdit* Box(const std::string& column) const;
    QPushButton* EditButton() const { return edit_; }
    QPushButton* SaveButton() const { return save_; }
    bool Modified() const { return modified_; }

public slots:
    void OnEdit();
    virtual void Save();

protected:
    CFacilityPage(IAdminHost& host, const QString& title, std::vector<std::string> columns);
    // Adds the box of a column with its input limit.
    QLineEdit* AddBox(const std::string& column, int limit);
    void Load();
    virtual void SetWritable(bool writable);
    virtual void ReadExtra(acqdata::FacilityRow&) const {}
    virtual void ShowExtra(const acqdata::FacilityRow&) {}
    virtual void AfterSave(const acqdata::FacilityRow&) {}
    virtual bool WritesType() const { return false; }

    IAdminHost& host_;
    QPushButton* edit_;
    QPushButton* save_;
    bool editing_ = false;
    bool modified_ = false;

private:
    std::vector<std::string> columns_;
    std::map<std::string, QLineEdit*> boxes_;
};

class CFacilityInfo : public CFacilityPage {
    Q_OBJECT
public:
    explicit CFacilityInfo(IAdminHost& host, QWidget* parent = nullptr);
    QComboBox* TypeList() const { return type_; }
    QComboBox* CountryList() const { return country_; }

protected:
    void SetWritable(bool writable) override;
    void ReadExtra(acqdata::FacilityRow& row) const override;
    void ShowExtra(const acqdata::FacilityRow& row) override;
    void AfterSave(const acqdata::FacilityRow& row) override;
    bool WritesType() const override { return true; }

private:
    QComboBox* type_;
    QComboBox* country_;
};

class CScannerInfo : public CFacilityPage {
    Q_OBJECT
public:
    explicit CScannerInfo(IAdminHost& host, QWidget* parent = nullptr);
};

}  // namespace admin
