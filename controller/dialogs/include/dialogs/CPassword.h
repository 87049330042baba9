#pragma once
// Dialog 104 "Enter Password": asks for the maintenance password before
// the calibration. OK closes only when the controller accepts the typed
// text; otherwise "Invalid Password." is shown and the dialog stays open.

#include <QDialog>

class QLineEdit;

namespace ksdialogs {

class IMaintenanceHost;

class CPassword : public QDialog {
    Q_OBJECT
public:
    // Control ids of the dialog template, used as object names.
    static constexpr int kPasswordField = 208;
    // The field takes at most this many characters.
    static constexpr int kMaxPasswordLength = 127;

    explicit CPassword(IMaintenanceHost& host, QWidget* parent = nullptr);

public slots:
    void accept() override;

private:
    IMaintenanceHost& host_;
    QLineEdit* password_ = nullptr;
};

}  // namespace ksdialogs
