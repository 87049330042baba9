#pragma once
// The database error question: "Tessaro: Database Error" with a stop icon,
// the message and the buttons Retry (default) and Abort.

#include <QDialog>

class QLabel;

namespace widgets {

class CRetryAbort : public QDialog {
    Q_OBJECT
public:
    // The dialog results, the Windows values its callers compare against.
    static constexpr int kAbort = 3;
    static constexpr int kRetry = 4;

    explicit CRetryAbort(QWidget* parent = nullptr);
    void SetMessage(const QString& text);

private:
    QLabel* message_;
};

}  // namespace widgets
