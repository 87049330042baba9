#pragma once
// The view's arithmetic: where the cells of a rows × columns layout lie,
// which thumbnails a double click shows, and where the exposure marker of a
// thumbnail sits on its bar.

#include <QRect>
#include <QStyledItemDelegate>

#include <optional>
#include <string>

namespace imageobject {
class CAImage;
}

namespace app {

// Cell k (row r = k / columns, column c = k % columns) of the client area:
// width / columns by height / rows, integer division; the remainder stays
// uncovered at the right and the bottom.
QRect CellRect(int k, int rows, int columns, const QSize& client);

// The list items a double click on item `clicked` shows in `cells` cells:
// the window ending at it, or the first `cells` items when that would start
// before the list. Returns the first index.
int ThumbnailWindowStart(int clicked, int cells);

// The exposure marker's centre on a bar from `left` to `right` for the
// relative exposure E: left + (E - 1250) * (right - left - 2) / 1500 (integer
// arithmetic), kept one pixel inside the bar; nothing for E = -1.
std::optional<int> ExposureMarkerCentre(int exposure, int left, int right);

// The thumbnail's tool tip: when and where it was acquired (5287, or the
// date and time alone, 5288, for an image without series and study), then
// the nodes that hold it, each followed by two blanks ("Archived on " first).
std::string ThumbnailToolTip(const imageobject::CAImage& image);

// Draws a thumbnail item: the 48 × 48 thumbnail, the exposure bar of five
// grey steps with the image's marker, the selection frame.
class CThumbnailDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The item's relative exposure comes from this role (-1: none).
    static constexpr int kExposureRole = Qt::UserRole + 1;
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace app
