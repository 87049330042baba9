/*
 * Maps stored grey values to display values through a table with an adjustable window, and hands
 * the result to the screen. Allocate sizes the table from the probed display and fills it with the
 * identity; SetWindow and Reset rewrite it and set dirty_, and Realize then passes it on. In mode
 * 0 that means rebuilding the 256 colours of the bitmap block, in mode 2 loading the table into
 * the driver. In mode 1 Allocate makes no table and leaves valid_ false, which turns SetWindow and
 * Reset into no-ops.
 */
#include "ws/model/GrayPalette.h"

#include "platform/Prompt.h"
#include "ws/model/Display.h"

#include <algorithm>
#include <new>

namespace ws {
namespace {

constexpr int kColours = 256;
constexpr int kSmallestTable = 256;
constexpr int kLargestDisplayValue = 65535;
constexpr const char* kLowMemoryText = "Low memory, cannot allocate image palette";
// The window keeps at least this many stored values.
constexpr int kSmallestWindow = 5;

void IdentityColours(BitmapInfo& block) {
    for (int k = 0; k < kColours; ++k) {
        const auto v = static_cast<std::uint8_t>(k);
        block.colors[static_cast<std::size_t>(k)] = {v, v, v, 0};
    }
}

}  // namespace

QList<QRgb> BitmapInfo::ColorTable() const {
    QList<QRgb> table;
    table.reserve(kColours);
    for (const RgbQuad& c : colors) table.append(qRgb(c.red, c.green, c.blue));
    return table;
}

GrayPalette::GrayPalette(int highest) {
    EnsureDisplayProbed();
    Allocate(highest);
}

void GrayPalette::Release() {
    table_ = {};
    scaled_ = {};
    bitmap_.reset();
    count_ = 0;
    firstIndex_ = 0;
    valid_ = false;
    dirty_ = true;
    scale_ = 1;
}

bool GrayPalette::Allocate(int highest) {
    // paletteSize is -1 until the display is probed, and both the table size and the scale depend
    // on it.
    EnsureDisplayProbed();
    Release();
    const DisplayState& display = Display();
    const long long largest = std::max(display.paletteSize, kSmallestTable);
    // Added in 64 bits, since highest + 1 would overflow for the largest int. On a 256-entry
    // display a highest of 4095 is cut to 256 entries, and a negative one still leaves one entry.
    count_ = static_cast<int>(std::clamp(static_cast<long long>(highest) + 1, 1LL, largest));
    // A table of one entry has no steps to scale by.
    const int steps = std::max(count_ - 1, 1);
    if (display.mode == 2) {
        // With 4096 entries the scale is 65535 / 4095 = 16, so the top entry is loaded as 65520.
        scale_ = std::max(kLargestDisplayValue / steps, 1);
        if (count_ >= kDeepFirstIndex) firstIndex_ = kDeepFirstIndex;
    } else {
        scale_ = std::max(display.paletteSize / steps, 1);
    }
    windowLow_ = 0;
    windowHigh_ = count_ - 1;
    if (display.mode == 1) return false;  // the driver's own table serves
    try {
        table_.resize(static_cast<std::size_t>(count_));
    } catch (const std::bad_alloc&) {
        table_ = {};
        return false;
    }
    for (int i = 0; i < count_; ++i) table_[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i);
    dirty_ = true;
    // Must precede BuildColorTable, which does nothing while valid_ is false.
    valid_ = true;
    bitmap_.reset(new (std::nothrow) BitmapInfo);
    if (!bitmap_) {
        platform::PromptRequest request;
        request.text = kLowMemoryText;
        request.icon = platform::PromptIcon::Exclamation;
        platform::CurrentPrompt().Ask(request);
        valid_ = false;
        return false;
    }
    BuildColorTable();
    return valid_;
}

bool GrayPalette::Reset() {
    if (!valid_ || table_.empty() || (windowLow_ == 0 && windowHigh_ == count_ - 1)) return false;
    for (int i = 0; i < count_; ++i) table_[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i);
    windowLow_ = 0;
    windowHigh_ = count_ - 1;
    dirty_ = true;
    return true;
}

// Both limits are in-out: the caller gets back the window actually set. Nothing is changed, limits
// included, when the palette is not valid or the window is already the current one.
void GrayPalette::SetWindow(int& low, int& high) {
    if (!valid_ || (low == windowLow_ && high == windowHigh_)) return;
    // low is settled first because high is measured from it. With 256 entries, 254 and 255 become
    // 250 and 255. The gap of at least kSmallestWindow also keeps the division below from dividing
    // by zero.
    low = std::min(low, count_ - 1 - kSmallestWindow);
    high = std::max({high, low + kSmallestWindow, kSmallestWindow});
    const long long f = count_ - 1;
    for (int i = 0; i < count_; ++i) {
        long long v;
        if (i < low) v = 0;
        else if (i > high) v = f;
        else v = f * (i - low) / (static_cast<long long>(high) - low);
        table_[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(v);
    }
    windowLow_ = low;
    windowHigh_ = high;
    dirty_ = true;
}

bool GrayPalette::CopyFrom(const GrayPalette& other) {
    if (&other == this) return true;
    count_ = other.count_;
    scale_ = other.scale_;
    firstIndex_ = other.firstIndex_;
    table_ = other.table_;
    scaled_ = other.scaled_;
    valid_ = other.valid_;
    windowLow_ = other.windowLow_;
    windowHigh_ = other.windowHigh_;
    // Copied in depth, since each palette owns its block and GetBitmapInfo writes sizes into it.
    bitmap_ = other.bitmap_ ? std::make_unique<BitmapInfo>(*other.bitmap_) : nullptr;
    dirty_ = true;
    return true;
}

bool GrayPalette::Realize(IGreyDisplayDriver* device) {
    if (table_.empty() || !valid_ || !dirty_) return true;
    dirty_ = false;
    const DisplayState& display = Display();
    if (display.mode == 0) {
        BuildColorTable();
        return true;
    }
    if (display.mode == 1) return false;
    if (!device) return true;
    const std::uint16_t* entries = table_.data();
    // scaled_ is a separate buffer so that table_ keeps its unscaled values, from which
    // BuildColorTable works.
    if (scale_ != 1) {
        try {
            scaled_.resize(static_cast<std::size_t>(count_));
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (std::size_t i = 0; i < scaled_.size(); ++i)
            scaled_[i] = static_cast<std::uint16_t>(std::min(table_[i] * scale_, kLargestDisplayValue));
        entries = scaled_.data();
    }
    return device->LoadGreyDisplayTable(firstIndex_ + display.deviceTableOffset, count_, entries);
}

void GrayPalette::BuildColorTable() {
    if (!valid_ || table_.empty() || !bitmap_) return;
    auto& colours = bitmap_->colors;
    auto set = [&](int k, unsigned v) {
        const auto b = static_cast<std::uint8_t>(v);
        colours[static_cast<std::size_t>(k)] = {b, b, b, 0};
    };
    if (count_ > kColours) {
        const unsigned steps = static_cast<unsigned>(count_ - 1);
        // Samples the long table at 256 even places and brings the values down to 8 bits. For an
        // identity table of 4096 entries, colour 128 reads entry 2055 and gives 127, and colour
        // 255 reads entry 4095 and gives 255.
        for (unsigned k = 0; k < kColours; ++k) set(static_cast<int>(k), table_[k * steps / 255] * 255u / steps);
        return;
    }
    // Scaled to the 8-bit range; the highest stored value of a table whose
    // steps divide 256 exactly (2, 3, 65, 129 entries, ...) reaches 256,
    // which is white, not the 0 of its low byte.
    for (int k = 0; k < count_; ++k)
        set(k, std::min((table_[static_cast<std::size_t>(k)] & 0xFFu) * static_cast<unsigned>(scale_), 255u));
    // Entries past the table serve no stored value; they repeat its last.
    for (int k = count_; k < kColours; ++k) colours[static_cast<std::size_t>(k)] = colours[static_cast<std::size_t>(count_ - 1)];
}

// The block stays owned by the palette, or is one static grey block shared by calls that have
// none, so callers must not delete it. Each call overwrites width and height, so a shared block
// holds the size of the latest call.
BitmapInfo* GrayPalette::GetBitmapInfo(GrayPalette* palette, int height, int width) {
    BitmapInfo* block = palette ? palette->bitmap_.get() : nullptr;
    if (!block) {
        static BitmapInfo shared = [] {
            BitmapInfo b;
            IdentityColours(b);
            return b;
        }();
        block = &shared;
    }
    block->width = width;
    block->height = height;
    return block;
}

QList<QRgb> GrayPalette::ColorTable() const {
    if (bitmap_) return bitmap_->ColorTable();
    // A local block is used instead of the shared one, so the sizes kept there stay untouched.
    BitmapInfo identity;
    IdentityColours(identity);
    return identity.ColorTable();
}

}  // namespace ws
