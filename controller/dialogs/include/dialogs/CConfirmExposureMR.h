#pragma once
// Dialog 105 "Confirm Average Exposure": asked when the operator's average
// exposure lies outside 0.5 to 1.5 mR. Confirm accepts, Cancel (focused,
// so that Enter does not confirm by accident) rejects.

#include <QDialog>

namespace ksdialogs {

class CConfirmExposureMR : public QDialog {
    Q_OBJECT
public:
    // Object names of the two buttons.
    static constexpr char kConfirmButton[] = "confirm";
    static constexpr char kCancelButton[] = "cancel";

    explicit CConfirmExposureMR(QWidget* parent = nullptr);
};

}  // namespace ksdialogs
