/*
 * Shows the images queued for printing as pages of a film grid, where a click picks a cell whose
 * image can then be removed. The images form one flat list, and page_ with the row and column
 * counts decides which slice is on screen. The selection is a cell of the current page, not an
 * image, so a change of layout, page or list drops it. Layout and size changes recompute the cell
 * table that painting and mouse hits both read. Removing images also deletes their print files
 * from disk.
 */
#include "acq/dicomdialogs/CDicomPrintPreview.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <filesystem>

namespace dicomdialogs {

CDicomPrintPreview::CDicomPrintPreview(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::NoFrame);
    setMinimumSize(60, 60);
}

void CDicomPrintPreview::SetButtons(QPushButton* print, QPushButton* clearAll, QPushButton* remove) {
    print_ = print;
    clearAll_ = clearAll;
    delete_ = remove;
}

// Pages count from 0: with 2 rows and 3 columns, 6 images give (6 - 1) / 6 = 0 and 7 give 6 / 6 =
// 1. The empty case is taken first because size() - 1 would wrap around.
unsigned CDicomPrintPreview::LastPage() const {
    const std::size_t perFilm = static_cast<std::size_t>(rows_) * columns_;
    return images_.empty() ? 0 : static_cast<unsigned>((images_.size() - 1) / perFilm);
}

void CDicomPrintPreview::ClearSelection() {
    selected_ = -1;
    previousSelected_ = -1;
}

void CDicomPrintPreview::SetLayout(unsigned rows, unsigned columns) {
    // The dialog's layouts have at most six cells; anything else is kept in
    // that bound rather than drawn past the cell table.
    rows_ = std::clamp(rows, 1u, 3u);
    columns_ = std::clamp(columns, 1u, 3u);
    // Three by three would be nine cells, so it becomes 6 / 3 = 2 columns.
    if (rows_ * columns_ > kMaxCells) columns_ = kMaxCells / rows_;
    page_ = 0;
    ClearSelection();
    ComputeCells();
    update();
}

void CDicomPrintPreview::ComputeCells() {
    const int w = width(), h = height();
    const int rows = static_cast<int>(rows_), columns = static_cast<int>(columns_), gap = static_cast<int>(gap_);
    cellWidth_ = (w - gap * (columns - 1)) / columns;
    cellHeight_ = (h - gap * (rows - 1)) / rows;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const int left = c * (cellWidth_ + gap), top = r * (cellHeight_ + gap);
            // The last column and row run to the widget's edge and take up what the division left
            // over: at width 101 with 3 columns and a gap of 2, cells are 97 / 3 = 32 wide and the
            // last spans 68 to 100, 33 wide.
            const int right = c == columns - 1 ? w - 1 : left + cellWidth_ - 1;
            const int bottom = r == rows - 1 ? h - 1 : top + cellHeight_ - 1;
            cells_[static_cast<std::size_t>(r * columns + c)] = QRect(QPoint(left, top), QPoint(right, bottom));
        }
}

void CDicomPrintPreview::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    ComputeCells();
}

void CDicomPrintPreview::AddImage(std::shared_ptr<const PrintImage> image) {
    if (image != nullptr) {
        images_.push_back(std::move(image));
        // Goes to the page that holds the new image, which is the last since images are appended.
        page_ = LastPage();
        ClearSelection();
        update();
    }
    UpdateButtons();
}

void CDicomPrintPreview::UpdateButtons() {
    const bool any = !images_.empty();
    for (QPushButton* button : {print_, clearAll_, delete_})
        if (button != nullptr) button->setEnabled(any);
}

void CDicomPrintPreview::PreviousPage() {
    if (page_ == 0) return;
    --page_;
    ClearSelection();
    update();
}

void CDicomPrintPreview::NextPage() {
    if (page_ >= LastPage()) return;
    ++page_;
    ClearSelection();
    update();
}

void CDicomPrintPreview::RemoveImage(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= images_.size()) return;
    const std::string& path = images_[static_cast<std::size_t>(index)]->printFile;
    // Several entries may name the same print file; it is deleted only with the last of them.
    const bool shared = std::count_if(images_.begin(), images_.end(), [&path](const auto& image) {
                            return image->printFile == path;
                        }) > 1;
    if (!shared && !path.empty()) {
        std::error_code gone;  // a file already gone is no error
        std::filesystem::remove(path, gone);
    }
    images_.erase(images_.begin() + index);
    // Steps back when the removal emptied the last page: on page 1 of a six-cell film, 6 images
    // left means 1 * 6 == 6, so page 0 is shown.
    if (page_ > 0 && static_cast<std::size_t>(page_) * rows_ * columns_ == images_.size()) --page_;
    ClearSelection();
    update();
}

int CDicomPrintPreview::RemoveSelected() {
    if (selected_ < 0) return -1;
    const int index = static_cast<int>(page_ * rows_ * columns_) + selected_;
    // An empty cell can be selected too, and its index lies past the end of the list.
    if (static_cast<std::size_t>(index) >= images_.size()) return -1;
    RemoveImage(index);
    UpdateButtons();
    return index;
}

void CDicomPrintPreview::RemoveAll() {
    ClearSelection();
    page_ = 0;
    for (const auto& image : images_)
        if (!image->printFile.empty()) {
            std::error_code gone;
            std::filesystem::remove(image->printFile, gone);
        }
    images_.clear();
    UpdateButtons();
    update();
}

// Fits a picture into a cell with its proportions kept, centred between equal margins. A square
// picture in a cell of w = 200 and h = 100 has q = 1 and 0.5 < 1, so the margin is (200 - 100) / 2
// = 50 at left and right. A missing picture or a flat cell gives an empty rectangle, which
// paintEvent skips.
QRect CDicomPrintPreview::Letterbox(const QRect& cell, int width, int height) {
    const int w = cell.right() - cell.left(), h = cell.bottom() - cell.top();
    if (width <= 0 || height <= 0 || w <= 0 || h <= 0) return {};
    const double q = static_cast<double>(height) / width;
    if (static_cast<double>(h) / w < q) {
        const int margin = static_cast<int>((w - h / q) / 2);
        return QRect(cell.left() + margin, cell.top(), w - 2 * margin, h);
    }
    const int margin = static_cast<int>((h - q * w) / 2);
    return QRect(cell.left(), cell.top() + margin, w, h - 2 * margin);
}

void CDicomPrintPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(rect(), Qt::black);
    painter.setPen(QPen(QColor(192, 192, 192), 1.0));
    const int gap = static_cast<int>(gap_);
    for (int i = 1; i < static_cast<int>(rows_); ++i) {
        // The first pixel below row i, where the gap starts.
        const int y = i * cellHeight_ + (i - 1) * gap;
        painter.drawLine(0, y, width(), y);
    }
    for (int i = 1; i < static_cast<int>(columns_); ++i) {
        const int x = i * cellWidth_ + (i - 1) * gap;
        painter.drawLine(x, 0, x, height());
    }
    const std::size_t perFilm = static_cast<std::size_t>(rows_) * columns_;
    for (std::size_t k = 0; k < perFilm && page_ * perFilm + k < images_.size(); ++k) {
        const QImage& picture = images_[page_ * perFilm + k]->display;
        const QRect target = Letterbox(cells_[k], picture.width(), picture.height());
        if (!target.isEmpty()) painter.drawImage(target, picture);
    }
    if (selected_ >= 0) {
        const QRect& cell = cells_[static_cast<std::size_t>(selected_)];
        painter.setPen(QPen(Qt::white, 1.0));
        painter.drawRect(cell.left(), cell.top(), cell.right() - cell.left(), cell.bottom() - cell.top());
    }
}

void CDicomPrintPreview::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const QPoint at = event->position().toPoint();
        for (int k = 0; k < static_cast<int>(rows_ * columns_); ++k)
            if (cells_[static_cast<std::size_t>(k)].contains(at) && k != selected_) {
                previousSelected_ = selected_;
                selected_ = k;
                update();  // the old frame goes with the repaint
            }
    }
    QFrame::mousePressEvent(event);
}

}  // namespace dicomdialogs
