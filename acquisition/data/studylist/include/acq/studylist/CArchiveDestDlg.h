#pragma once
// "Send Destination": the storage nodes to send to. The list shows the
// nodes' AE titles sorted; each entry stands for its own node, also where
// one title begins another ("PACS" and "PACS2"). "Send" is enabled while an
// entry is selected and hands over the chosen nodes in list order.

#include <QDialog>

#include <string>
#include <vector>

class QListWidget;
class QPushButton;

namespace studylist {

class CArchiveDestDlg : public QDialog {
    Q_OBJECT
public:
    // The AE titles of the configured nodes, by node index; empty titles
    // (cleared slots) are not offered.
    explicit CArchiveDestDlg(std::vector<std::string> aeTitles, QWidget* parent = nullptr);

    // After "Send": the node indices of the selected entries, in list order.
    const std::vector<int>& ChosenNodes() const { return chosen_; }
    QListWidget* List() const { return list_; }
    QPushButton* SendButton() const { return send_; }

public slots:
    void OnSend();

private slots:
    void OnSelectionChanged();

private:
    QListWidget* list_;
    QPushButton* send_;
    std::vector<int> chosen_;
};

}  // namespace studylist
