#include "ws/model/Display.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ws {
namespace {

constexpr int kStandardPaletteSize = 256;
constexpr int kDeepPaletteSize = 4096;
// A driver table of at least this many entries is used.
constexpr std::int32_t kDriverTableFrom = 1024;
// Reply fields of the driver query (32-bit little-endian values).
constexpr std::size_t kDeepOffsetAt = 44, kDeepSizeAt = 48, kGreyOffsetAt = 60, kGreyCountAt = 64;
// The label font grows on screens longer than this.
constexpr int kLargeScreenSide = 1600;

DisplayState& State() {
    static DisplayState state;
    return state;
}

std::int32_t ReplyValue(const std::uint8_t* reply, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{reply[at + static_cast<std::size_t>(i)]} << (8 * i);
    return static_cast<std::int32_t>(v);
}

void MakeFonts(DisplayState& state, const ScreenDescription& screen) {
    const int longer = std::max(screen.width, screen.height);
    const int s = 4 * ((longer / 14 + 3) / 4);  // tenths of a point, a multiple of 4
    state.swissTenths = s * 3 / 2;
    // The "Swiss" font's height in pixels, as a point font made on the
    // screen has it; the annotation font is two thirds of it.
    const int swissPixels = static_cast<int>(std::lround(state.swissTenths * screen.logicalDpiY / 720.0));
    state.annotationPixels = swissPixels * 2 / 3;
    state.measurementTenths = s;
    state.labelTenths = longer > kLargeScreenSide ? 100 : 80;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;  // no fonts without a GUI
    state.annotationFont = QFont(kTextFontFamily);
    state.annotationFont.setPixelSize(std::max(state.annotationPixels, 1));
    state.annotationFont.setStyleStrategy(QFont::PreferAntialias);
    state.measurementFont = QFont(kTextFontFamily);
    state.measurementFont.setPointSizeF(state.measurementTenths / 10.0);
    state.labelFont = QFont(kTextFontFamily);
    state.labelFont.setPointSizeF(state.labelTenths / 10.0);
}

}  // namespace

ScreenDescription DescribeScreen(const QScreen* screen) {
    ScreenDescription d;
    if (!screen) return d;
    d.width = screen->size().width();
    d.height = screen->size().height();
    d.depth = screen->depth();
    d.logicalDpiY = screen->logicalDotsPerInchY();
    return d;
}

void InitDisplay(const ScreenDescription& screen, IGreyDisplayDriver* driver) {
    DisplayState& state = State();
    state.mode = 0;
    state.deviceTableOffset = 0;
    // A palette-based screen of 8 bits or fewer has at most 256 entries,
    // which is what every table is folded into anyway.
    state.paletteSize = kStandardPaletteSize;
    state.driver = driver;
    if (driver) {
        std::uint8_t reply[IGreyDisplayDriver::kReplySize];
        std::memset(reply, 0, sizeof reply);
        if (driver->QueryGreyDisplay(reply)) {
            if (ReplyValue(reply, kDeepSizeAt) >= kDriverTableFrom) {
                state.mode = 2;
                state.paletteSize = kDeepPaletteSize;
                state.deviceTableOffset = ReplyValue(reply, kDeepOffsetAt);
            } else if (ReplyValue(reply, kGreyCountAt) >= kDriverTableFrom) {
                state.mode = 1;
                state.paletteSize = ReplyValue(reply, kGreyCountAt);
                state.deviceTableOffset = ReplyValue(reply, kGreyOffsetAt);
            }
        }
    }
    state.shorterSide = std::min(screen.width, screen.height);
    MakeFonts(state, screen);
}

void InitDisplay(const QScreen* screen, IGreyDisplayDriver* driver) {
    if (!screen && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) screen = QGuiApplication::primaryScreen();
    InitDisplay(DescribeScreen(screen), driver);
}

void EnsureDisplayProbed() {
    if (State().paletteSize == -1) InitDisplay(static_cast<const QScreen*>(nullptr), nullptr);
}

const DisplayState& Display() { return State(); }

int GetScreenSizeClass() {
    EnsureDisplayProbed();
    const int side = State().shorterSide;
    if (side < 1100) return 1;
    if (side < 1500) return 2;
    return 3;
}

}  // namespace ws
