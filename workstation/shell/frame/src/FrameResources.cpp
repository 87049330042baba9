/*
 * Builds the frame's strings, tool bar data, images and menus in code, looked up by numeric id.
 * LoadToolBar hands out the command list with its zero gaps, while LoadBitmap walks the same list
 * without them, fetches each label through LoadString and paints one 32 pixel cell per command.
 * The cell order must therefore follow the command order. An unknown id gives false, a null image
 * or a null menu, so callers have to check. LoadMenu builds a new menu tree on each call and
 * passes it to the caller.
 */
#include "ws/frame/FrameResources.h"

#include "ws/frame/CMainFrame.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <vector>

namespace ws {
namespace {

struct Text {
    unsigned id;
    const char* text;
};

// "tip\nlabel": the tool bar shows the label under the image.
constexpr Text kStrings[] = {
    {32838, "Window / level\nW/L"},
    {32833, "Cine\nCine"},
    {32828, "Info text\nInfo"},
    {32839, "Change image layout\nAll"},
    {32830, "Image zoom / pan\nZoom"},
    {32829, "Magnifying glass\nMagn"},
    {32785, "Flip / rotate\nFlip"},
    {32836, "Annotation\nAnnot"},
    {32834, "Cross reference\nRef"},
    {32837, "Study note\nNotes"},
    {32841, "3D cursor\n3Dcur"},
    {res::kSeriesLabel, "Ser"},
    {res::kImageLabel, "Img"},
};

// A zero separates two groups and takes no cell in the image strip. So 32830 stands at position 5
// here but is painted in cell 4, because the zero before it is not counted.
const std::vector<int> kToolBarCommands = {32838, 32833, 32828, 32839, 0,     32830, 32829,
                                           32785, 32836, 0,     32834, 32837, 32841};

// The backward arrow is the forward one mirrored in the 24 pixel square: the base moves from x 7
// to 17 and the tip from 19 to 5.
QImage Arrow(bool next, bool active) {
    QImage image(24, 24, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.moveTo(next ? 7 : 17, 4);
    path.lineTo(next ? 19 : 5, 12);
    path.lineTo(next ? 7 : 17, 20);
    path.closeSubpath();
    painter.fillPath(path, active ? QColor(0, 90, 200) : QColor(60, 60, 60));
    return image;
}

// A button image: the label's first letters on a coloured plate, on the
// mask grey the tool bar makes transparent.
QImage ButtonImage(const QString& label, int index) {
    static const QColor kColours[] = {{30, 110, 200}, {200, 90, 40}, {40, 140, 70}, {130, 80, 170}};
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(QColor(192, 192, 192));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(40, 40, 40), 1));
    painter.setBrush(kColours[index % 4]);
    // The half-pixel offsets put the 1 pixel outline exactly on whole pixels, so it stays sharp
    // with antialiasing on.
    painter.drawRoundedRect(QRectF(3.5, 3.5, 25, 25), 5, 5);
    QFont font = painter.font();
    font.setPixelSize(11);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // At most three letters are drawn in the plate: "Zoom" becomes "Zoo" and "3Dcur" becomes
    // "3Dc".
    painter.drawText(QRect(3, 3, 26, 26), Qt::AlignCenter, label.left(3));
    return image;
}

QImage CloseIcon() {
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(110, 110, 110), 1));
    p.setBrush(QColor(235, 235, 235));
    p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
    p.setPen(QPen(QColor(150, 30, 30), 2));
    p.drawLine(5, 5, 11, 11);
    p.drawLine(11, 5, 5, 11);
    return icon;
}

// The command number travels in the action's data. CControlDialog::SetMenu reads it back from
// there when it copies a menu, so an entry added without it would send command 0.
void Item(QMenu* menu, const char* text, int command) { menu->addAction(QString::fromUtf8(text))->setData(command); }

}  // namespace

// On a miss the caller's text is left as it was.
bool FrameResources::LoadString(unsigned id, QString& text) const {
    for (const Text& t : kStrings)
        if (t.id == id) {
            text = QString::fromUtf8(t.text);
            return true;
        }
    return false;
}

bool FrameResources::LoadToolBar(int id, ToolBarResource& resource) const {
    if (id != res::kToolBar) return false;
    resource.imageWidth = resource.imageHeight = 32;
    resource.commands = kToolBarCommands;
    return true;
}

QImage FrameResources::LoadBitmap(int id) const {
    if (id != res::kToolBar) return {};
    std::vector<int> commands;
    // Skipping the zeros leaves 11 commands, which makes the strip 352 pixels wide.
    for (int c : kToolBarCommands)
        if (c) commands.push_back(c);
    QImage strip(32 * static_cast<int>(commands.size()), 32, QImage::Format_RGB888);
    QPainter painter(&strip);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        QString text;
        LoadString(static_cast<unsigned>(commands[i]), text);
        // The last line of the string is the label, so "Cine\nCine" gives "Cine". The cell number
        // also picks the plate colour, which repeats after four cells.
        painter.drawImage(32 * static_cast<int>(i), 0, ButtonImage(text.section('\n', -1), static_cast<int>(i)));
    }
    return strip;
}

QImage FrameResources::LoadIcon(int id) const {
    switch (id) {
        case res::kPreviousActive: return Arrow(false, true);
        case res::kPreviousNormal: return Arrow(false, false);
        case res::kNextActive: return Arrow(true, true);
        case res::kNextNormal: return Arrow(true, false);
        case 385: return CloseIcon();
        default: return {};
    }
}

std::unique_ptr<QMenu> FrameResources::LoadMenu(int id) const {
    // SetMenu in the control dialog relies on the null result for other ids and then leaves its
    // bar empty.
    if (id != res::kMenuNoDocuments && id != res::kMenuDocuments) return nullptr;
    auto menu = std::make_unique<QMenu>();
    QMenu* file = menu->addMenu(QStringLiteral("&File"));
    Item(file, "Ope&n", cmd::kOpen);
    Item(file, "Study list", cmd::kStudyList);
    Item(file, "Display worklist", cmd::kDisplayWorklist);
    file->addSeparator();
    Item(file, "Options ...", cmd::kOptions);
    QMenu* view = menu->addMenu(QStringLiteral("&View"));
    Item(view, "&Toolbar", 59392);
    Item(view, "&View Tabs", 33106);
    Item(view, "Customize Toolbar", 33189);
    if (id == res::kMenuDocuments) {
        view->addSeparator();
        Item(view, "&DICOM tags", 32813);
        QMenu* flip = view->addMenu(QStringLiteral("&Flip / Rotate"));
        Item(flip, "Flip Left - Right", 32786);
        Item(flip, "Flip Top - Bottom", 32787);
        Item(flip, "Rotate 180", 32788);
        Item(flip, "Rotate  90  Clockwise", 32789);
        Item(flip, "Rotate  90  Counter-Clockwise", 32790);
        QMenu* frames = menu->addMenu(QStringLiteral("&Layout"))->addMenu(QStringLiteral("Monitor frames"));
        const char* layouts[] = {"1x1", "1x2", "2x1", "2x2", "2x3", "3x2", "3x3", "4x4"};
        // The command is the layout's position added to 33200, so "2x2" at index 3 sends 33203.
        // Reordering the names would change what the commands mean, and the loop bound must match
        // their number.
        for (int i = 0; i < 8; ++i) Item(frames, layouts[i], 33200 + i);
    }
    QMenu* help = menu->addMenu(QStringLiteral("&Help"));
    Item(help, "&About...", cmd::kAbout);
    return menu;
}

QWidget* FrameResources::MainWindow() const { return CMainFrame::MainWindow(); }

}  // namespace ws
