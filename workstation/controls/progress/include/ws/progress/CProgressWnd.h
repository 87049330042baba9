#pragma once
// A small top-most window showing the progress of a long operation that
// runs on the GUI thread: an optional animation, up to four lines of status
// text, a progress bar and " Cancel ". The operation calls PumpWaiting
// between its steps: that keeps the application responsive and notices a
// cancel request (the button, Escape, or closing the window), after which
// the window says "Aborting...". The modal form disables its parent while
// it is shown. The window comes back where it was last closed, when that is
// still on a screen.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QMovie;
class QProgressBar;
class QPushButton;

namespace ws {

class CProgressWnd : public QObject {
    Q_OBJECT

public:
    using CloseCallback = void (*)(void* owner);

    static constexpr int kWidth = 390;
    static constexpr int kHeight = 130;
    static constexpr int kTextLines = 4;
    static constexpr int kMargin = 10;
    static constexpr int kTextLength = 511;  // the status text's buffer holds 512 characters
    static inline const QString kAborting = QStringLiteral("Aborting...");
    static inline const QString kCancelText = QStringLiteral(" Cancel ");
    static inline const QString kDefaultTitle = QStringLiteral("Progress");

    // Without a parent the program's main window is the parent. The window
    // is made at once, modal or not.
    CProgressWnd(QWidget* parent, const QString& title, int animationId = 0, bool smooth = false,
                 bool modal = false, CloseCallback closeCallback = nullptr, void* owner = nullptr);
    ~CProgressWnd() override;

    // Makes the window when there is none (false when that fails), disables
    // the parent and enables the window.
    bool MakeModal(bool smooth = false);
    // Cut at 511 characters; false when there is no window.
    bool ShowStatusText(const QString& text);
    void SetRange(int lower, int upper);
    int SetPos(int position);  // the previous position
    int StepIt();              // the previous position
    void SetStep(int step) { step_ = step; }

    // Runs the events that are waiting and notices a cancel request.
    void PumpWaiting(bool cancelOnEscape = true);
    bool Cancelled() const { return cancelled_; }
    // Keeps the position, gives the parent back the foreground (and its
    // input, when this window took it) and destroys the window.
    void Close();

    QWidget* Window() const { return window_; }
    QString StatusText() const;
    QPushButton* CancelButton() const { return cancel_; }
    QProgressBar* Bar() const { return bar_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class ProgressWindow;
    bool Create(bool smooth);
    void Arrange(int lines, int width);
    void Place();
    void ShowBar();
    void OnCloseRequested();

    int lower_ = 0;
    int upper_ = 100;
    int step_ = 1;
    int position_ = 0;
    QString title_ = kDefaultTitle;
    bool cancelled_ = false;
    bool disabledParent_ = false;
    bool modal_ = false;
    bool pumping_ = false;
    bool escapeCancels_ = false;
    bool inWindowEvent_ = false;
    QPointer<QWidget> parent_;
    CloseCallback closeCallback_ = nullptr;
    void* owner_ = nullptr;
    int animationId_ = 0;
    bool remember_ = true;
    QPointer<QWidget> window_;
    QLabel* animation_ = nullptr;
    QMovie* movie_ = nullptr;
    QLabel* text_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace ws
