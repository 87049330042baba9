#pragma once
// The tool bar's customise dialog: the buttons the bar can take (the
// separator and every button taken off it) beside the buttons on it, with
// Add, Remove, Move Up, Move Down and Reset. Every change goes to the bar at
// once, through its own answers (insert and delete queries, reset, change);
// closing the dialog ends the adjustment, which saves the layout.

#include <QDialog>

class QListWidget;
class QPushButton;

namespace ws {

class IEToolBar;

class CustomizeToolBarDialog : public QDialog {
    Q_OBJECT

public:
    static inline const QString kTitle = QStringLiteral("Customize Toolbar");
    static inline const QString kSeparatorText = QStringLiteral("Separator");

    explicit CustomizeToolBarDialog(IEToolBar& bar, QWidget* parent = nullptr);

    QListWidget* Available() const { return available_; }
    QListWidget* Current() const { return current_; }

    void done(int result) override;

public slots:
    void AddButton();
    void RemoveButton();
    void MoveUp();
    void MoveDown();
    void Reset();

private:
    void Fill();
    void SelectCurrent(int row);
    void UpdateButtons();

    IEToolBar& bar_;
    QListWidget* available_;
    QListWidget* current_;
    QPushButton* add_;
    QPushButton* remove_;
    QPushButton* up_;
    QPushButton* down_;
};

}  // namespace ws
