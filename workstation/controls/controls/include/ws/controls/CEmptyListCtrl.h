#pragma once
// A list view (rows and a header) that says so when it has no rows.

#include <QTreeView>

namespace ws {

class CEmptyListCtrl : public QTreeView {
    Q_OBJECT

public:
    static inline const QString kEmptyText = QStringLiteral("\n\nThe list contains no data.");

    explicit CEmptyListCtrl(QWidget* parent = nullptr);

    bool IsEmpty() const;
    // Where the empty-list text goes, in the view's own coordinates: below
    // the header, 2 pixels down.
    QRect EmptyTextRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace ws
