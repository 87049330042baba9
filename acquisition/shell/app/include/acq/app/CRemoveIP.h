#pragma once
// The remove-plate prompt: the reader asks the operator to take a jammed
// plate out by hand. OK stays disabled until the reader says the plate path
// is clear (EnablePlatePathClear, the message 0x505) or for three minutes
// (the 181st tick of its one-second timer).

#include <QDialog>
#include <QTimer>

class QPushButton;

namespace app {

class CRemoveIP : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTickMs = 1000;
    static constexpr int kTicksBeforeOk = 180;

    explicit CRemoveIP(QWidget* parent = nullptr);
    QPushButton* OkButton() const { return ok_; }
    int Seconds() const { return seconds_; }

public slots:
    void EnablePlatePathClear();
    // One tick of the timer (tests call it to stand for the clock).
    void Tick();

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override {}  // only OK closes it

private:
    QPushButton* ok_;
    QTimer timer_;
    int seconds_ = 0;
};

}  // namespace app
