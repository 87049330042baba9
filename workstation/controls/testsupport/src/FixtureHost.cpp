/*
 * Serves the controls' resources from memory: strings from a table, images painted on request, a
 * menu built action by action and a GIF encoded byte by byte. An id it does not know gives false,
 * a null image or a null pointer. The public fields are read at each call, so a test can change
 * them after construction and the next load follows. The tool-bar resource and its bitmap both
 * come from toolBarCommands, which keeps commands and pictures in step.
 */
#include "ws/controlstest/FixtureHost.h"

#include <QBuffer>
#include <QMenu>
#include <QMovie>
#include <QPainter>
#include <QPainterPath>

namespace ws::test {

namespace {

struct Text {
    unsigned id;
    const char* text;
};

// Tool-bar entries hold the tip, a line break and the label. The labels keep within the bar's
// limit of five characters, which "Annot" and "3Dcur" just fill.
constexpr Text kStrings[] = {
    {32838, "Window/level: drag to change brightness and contrast\nW/L"},
    {32833, "Play the series as a cine loop\nCine"},
    {32828, "Show or hide the image information\nInfo"},
    {32839, "Show all images of the series\nAll"},
    {32830, "Zoom and pan\nZoom"},
    {32829, "Magnifying glass\nMagn"},
    {32785, "Flip and rotate\nFlip"},
    {32836, "Annotations and measurements\nAnnot"},
    {32834, "Reference lines\nRef"},
    {32837, "Notes on the study\nNotes"},
    {32841, "3-D cursor\n3Dcur"},
    {182, "Ser"},
    {183, "Img"},
};

// The two directions mirror each other about x = 12: the points at 7 and 19 become 17 and 5.
// Active changes only the colour.
QImage Arrow(bool next, bool active) {
    QImage image(24, 24, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    if (next) {
        path.moveTo(7, 4);
        path.lineTo(19, 12);
        path.lineTo(7, 20);
    } else {
        path.moveTo(17, 4);
        path.lineTo(5, 12);
        path.lineTo(17, 20);
    }
    path.closeSubpath();
    painter.fillPath(path, active ? QColor(0, 90, 200) : QColor(60, 60, 60));
    return image;
}

// GIF data: LZW with a clear code before every pixel, so that each code is
// a literal 3 bits wide and no table is needed.
class GifWriter {
public:
    explicit GifWriter(int size) : size_(size) {
        out_.append("GIF89a");
        Word(size);
        Word(size);
        // The top bit announces the table and the low three bits n give 2^(n+1) entries: n = 1
        // means 4, the twelve bytes appended below.
        out_.append(char(0x81));  // global colour table of 4 entries
        out_.append(char(0));
        out_.append(char(0));
        const unsigned char colours[] = {192, 192, 192, 0, 90, 200, 255, 255, 255, 0, 0, 0};
        out_.append(reinterpret_cast<const char*>(colours), sizeof colours);
        // The length is given because the data contains zero bytes, at which a plain append would
        // stop. The loop count of 0 means repeat without end.
        out_.append("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    }
    // Appends one whole picture, which needs size by size pixels in rows from the top. Each value
    // must be 0 to 3: 4 and 5 are the clear and end codes and would break the data.
    void Frame(const std::vector<unsigned char>& pixels) {
        // Restoring matters because the pixels around the square are transparent: otherwise the
        // squares of earlier frames would stay visible.
        out_.append("\x21\xf9\x04\x09", 4);  // restore to background; colour 0 transparent
        Word(12);  // 0.12 s a frame
        out_.append(char(0));
        out_.append(char(0));
        out_.append(char(0x2c));
        Word(0);
        Word(0);
        Word(size_);
        Word(size_);
        out_.append(char(0));
        out_.append(char(2));  // minimum code size
        QByteArray data;
        unsigned bits = 0, count = 0;
        // Packs the 3-bit codes from the lowest bit up and writes each byte as it fills. The codes
        // 4, 1, 4 make 4 + 8 + 256 = 268, or 0x10c: 0x0c is written and one bit, 1, waits for the
        // next code.
        const auto code = [&](unsigned c) {
            bits |= c << count;
            count += 3;
            while (count >= 8) {
                data.append(char(bits & 0xff));
                bits >>= 8;
                count -= 8;
            }
        };
        for (unsigned char p : pixels) {
            code(4);  // clear
            code(p);
        }
        code(5);  // end of information
        // The last bits go out padded with zeros. A 32 by 32 frame has 2 * 1024 + 1 codes, 6147
        // bits, so 769 bytes.
        if (count > 0) data.append(char(bits & 0xff));
        // A block states its length in one byte, hence at most 255: 769 bytes become blocks of
        // 255, 255, 255 and 4. The zero after the loop ends the chain.
        for (qsizetype at = 0; at < data.size(); at += 255) {
            const QByteArray block = data.mid(at, 255);
            out_.append(char(block.size()));
            out_.append(block);
        }
        out_.append(char(0));
    }
    // Adds the closing byte, so it must be called once, after the last frame.
    QByteArray Finish() {
        out_.append(char(0x3b));
        return out_;
    }

private:
    // GIF stores its 16-bit numbers low byte first: 300 becomes 0x2c, 0x01.
    void Word(int value) {
        out_.append(char(value & 0xff));
        out_.append(char((value >> 8) & 0xff));
    }
    int size_;
    QByteArray out_;
};

}  // namespace

// Four colours and three shapes in turn give twelve different pictures before they repeat; the
// number drawn, index + 1, tells the rest apart. The index must not be negative.
QImage ButtonImage(int index, int size) {
    static const QColor kColours[] = {{30, 110, 200}, {200, 60, 40}, {40, 150, 70}, {150, 80, 170}};
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(QColor(192, 192, 192));
    QPainter painter(&image);
    // Smoothed outlines would blend into the background and leave greys that no longer equal the
    // mask colour (192, 192, 192), so they would not turn transparent.
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QColor colour = kColours[index % 4];
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(colour);
    // For size 32 the margin is 5 and the rectangle is drawn 21 wide; the pen adds one pixel, so
    // it covers 5 to 26 and leaves 5 free on the right too.
    const int m = size / 6;
    switch (index % 3) {
    case 0: painter.drawEllipse(m, m, size - 2 * m - 1, size - 2 * m - 1); break;
    case 1: painter.drawRect(m, m, size - 2 * m - 1, size - 2 * m - 1); break;
    default: {
        const QPoint triangle[] = {{size / 2, m}, {size - m - 1, size - m - 1}, {m, size - m - 1}};
        painter.drawPolygon(triangle, 3);
    }
    }
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(size / 3);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QString::number(index + 1));
    return image;
}

QByteArray AnimatedGif() {
    constexpr int kSize = 32;
    GifWriter gif(kSize);
    // The square is 10 pixels wide, so 18 + 10 = 28 leaves the same margin of 4 as on the other
    // side. It goes round the corners clockwise, one per frame.
    const QPoint corners[] = {{4, 4}, {18, 4}, {18, 18}, {4, 18}};
    for (const QPoint& corner : corners) {
        std::vector<unsigned char> pixels(kSize * kSize, 0);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) pixels[(corner.y() + y) * kSize + corner.x() + x] = 1;
        gif.Frame(pixels);
    }
    return gif.Finish();
}

FixtureHost::FixtureHost() {
    for (const Text& text : kStrings) strings.insert(text.id, QString::fromUtf8(text.text));
}

// Leaves the text untouched when the id is not in the table.
bool FixtureHost::LoadString(unsigned id, QString& text) const {
    const auto found = strings.find(id);
    if (found == strings.end()) return false;
    text = *found;
    return true;
}

bool FixtureHost::LoadToolBar(int id, ToolBarResource& resource) const {
    if (id != kToolBarResource) return false;
    resource.imageWidth = 32;
    resource.imageHeight = 32;
    resource.commands = toolBarCommands;
    return true;
}

QImage FixtureHost::LoadBitmap(int id) const {
    if (id != kToolBarResource || !haveBitmap) return {};
    // Separators have no picture, so cell i belongs to the i-th command that is not 0. The
    // standard 13 entries hold 2 separators: 11 cells, a strip 352 wide.
    const int buttons = static_cast<int>(std::count_if(toolBarCommands.begin(), toolBarCommands.end(),
                                                       [](int c) { return c != 0; }));
    QImage strip(32 * buttons, 32, QImage::Format_RGB888);
    QPainter painter(&strip);
    for (int i = 0; i < buttons; ++i) painter.drawImage(32 * i, 0, ButtonImage(i, 32));
    return strip;
}

QImage FixtureHost::LoadIcon(int id) const {
    switch (id) {
    case kPreviousActive: return Arrow(false, true);
    case kPreviousNormal: return Arrow(false, false);
    case kNextActive: return Arrow(true, true);
    case kNextNormal: return Arrow(true, false);
    default: return {};
    }
}

std::unique_ptr<QMenu> FixtureHost::LoadMenu(int id) const {
    if (id != kViewMenu) return nullptr;
    auto menu = std::make_unique<QMenu>();
    const auto item = [](QMenu* into, const QString& text, int command) {
        // The command travels as the action's data; the text plays no part in it.
        into->addAction(text)->setData(command);
    };
    QMenu* view = menu->addMenu(QStringLiteral("&View"));
    QMenu* flip = view->addMenu(QStringLiteral("&Flip and rotate"));
    item(flip, QStringLiteral("Flip &horizontally"), kFlipSubmenuCommand);
    item(flip, QStringLiteral("Flip &vertically"), kFlipSubmenuCommand + 1);
    item(flip, QStringLiteral("Rotate &90 degrees"), kFlipSubmenuCommand + 2);
    QMenu* frames = view->addMenu(QStringLiteral("&Monitor frames"));
    const char* layouts[] = {"1x1", "1x2", "2x1", "2x2", "2x3", "3x2", "3x3", "4x4"};
    // The commands run on from the first: "2x3", at i = 4, gets 33204.
    for (int i = 0; i < 8; ++i) item(frames, QString::fromLatin1(layouts[i]), kLayoutSubmenuCommand + i);
    return menu;
}

std::unique_ptr<QMovie> FixtureHost::LoadAnimation(int id) const {
    if (id != kSearchAnimation) return nullptr;
    auto movie = std::make_unique<QMovie>();
    // The movie reads from the buffer as it plays, so the buffer is its child and lives as long.
    // The data must be set before opening, since an open QBuffer refuses it.
    auto* buffer = new QBuffer(movie.get());
    buffer->setData(AnimatedGif());
    buffer->open(QIODevice::ReadOnly);
    movie->setDevice(buffer);
    movie->setFormat("gif");
    // Decodes the first frame at once, so the movie has a picture before it is started.
    movie->jumpToFrame(0);
    return movie;
}

}  // namespace ws::test
