#pragma once
// "Favorites Settings": the ten favourite slots of the scan dialog, each
// enabled or not, with a button name, an exam type of the scanner
// controller, a resolution and a laser power. OK stores them when anything
// changed.

#include "acq/admin/CPropertyPage.h"

#include <array>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace widgets {
class CParsedEdit;
}

namespace admin {

class IAdminHost;

class CFavoritesSettings : public CPropertyPage {
    Q_OBJECT
public:
    static constexpr int kSlots = 10;

    explicit CFavoritesSettings(IAdminHost& host, QWidget* parent = nullptr);
    void OnOK() override;
    bool OnKillActive() override;

    QCheckBox* EnableBox(int row) const { return rows_[size_t(row)].enable; }
    QLineEdit* NameBox(int row) const { return rows_[size_t(row)].name; }
    QComboBox* ExamTypeList(int row) const { return rows_[size_t(row)].examType; }
    QComboBox* ResolutionList(int row) const { return rows_[size_t(row)].resolution; }
    QLineEdit* LaserPowerBox(int row) const;
    bool Modified() const { return modified_; }

public slots:
    void OnEnableFavorite(int row);
    void OnKillFocusButtonName(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Row {
        QCheckBox* enable = nullptr;
        QLineEdit* name = nullptr;
        QComboBox* examType = nullptr;
        QComboBox* resolution = nullptr;
        widgets::CParsedEdit* laserPower = nullptr;
    };
    void ShowMembers();
    void ReadControls();
    bool LaserPowersValid();

    IAdminHost& host_;
    std::array<Row, kSlots> rows_;
    std::array<std::string, kSlots> names_;
    std::array<unsigned, kSlots> laserPowers_{};
    std::array<int, kSlots> enabled_{};
    bool modified_ = false;
};

}  // namespace admin
