#pragma once
// The film preview of the print dialog: one film at a time as a grid of
// cells (1 pixel apart) with the images placed on it, a selected cell, and
// the list of images to print, which it owns. The dialog holds a tall one
// for portrait films and a wide one for landscape films.

#include <QFrame>
#include <QImage>

#include <memory>
#include <string>
#include <vector>

class QPushButton;

namespace dicomdialogs {

// An image placed on a film: how it looked when it was added (what its print
// file holds), the print file, and what the image boxes need of it.
struct PrintImage {
    QImage display;
    std::string printFile;
    bool inverted = false;
    unsigned columns = 0;      // of the print file
    double pixelSpacing = 0;   // millimetres, first value; 0 when unknown
};

class CDicomPrintPreview : public QFrame {
    Q_OBJECT
public:
    static constexpr int kMaxCells = 6;

    explicit CDicomPrintPreview(QWidget* parent = nullptr);

    // The parent dialog's buttons that follow the list.
    void SetButtons(QPushButton* print, QPushButton* clearAll, QPushButton* remove);

    void SetLayout(unsigned rows, unsigned columns);
    void AddImage(std::shared_ptr<const PrintImage> image);
    void UpdateButtons();
    void PreviousPage();
    void NextPage();
    void RemoveImage(int index);
    // The list index removed, or -1 when no cell with an image was selected.
    int RemoveSelected();
    void RemoveAll();

    unsigned Rows() const { return rows_; }
    unsigned Columns() const { return columns_; }
    unsigned Page() const { return page_; }
    unsigned LastPage() const;
    int SelectedCell() const { return selected_; }
    const std::vector<std::shared_ptr<const PrintImage>>& Images() const { return images_; }
    // The rectangle of cell k (inclusive), and where image letterboxing puts
    // a width × height picture into it.
    QRect CellRect(int cell) const { return cells_[static_cast<std::size_t>(cell)]; }
    static QRect Letterbox(const QRect& cell, int width, int height);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ComputeCells();
    void ClearSelection();

    unsigned rows_ = 1, columns_ = 1, page_ = 0;
    const unsigned gap_ = 1;
    int selected_ = -1, previousSelected_ = -1;
    int cellWidth_ = 0, cellHeight_ = 0;
    std::vector<QRect> cells_ = std::vector<QRect>(kMaxCells);
    std::vector<std::shared_ptr<const PrintImage>> images_;
    QPushButton* print_ = nullptr;
    QPushButton* clearAll_ = nullptr;
    QPushButton* delete_ = nullptr;
};

}  // namespace dicomdialogs
