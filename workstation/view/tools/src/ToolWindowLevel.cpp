/*
 * Sets the range of pixel values shown on the screen, by dragging, by sampling points, by presets
 * or automatically. OnMouseMove sends the pointer to Sample or Drag depending on mode, which holds
 * the last command chosen. Drag changes only the displayed image, and Apply then passes its range,
 * or the span of the samples, to the document. Menu choices and keys both end in ExecuteCommand,
 * which calls ApplyOptimal or ApplyPreset. The preset list is shared by all tools and can be
 * replaced from outside.
 */
#include "ws/tools/ToolWindowLevel.h"

#include "ws/doc/DCMDoc.h"
#include "ws/foundation/WLList.h"
#include "ws/image/Image.h"
#include "ws/tools/ToolMenus.h"

#include <QAction>
#include <QMenu>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ws {

namespace {

constexpr int kOptimalSeries = 33330, kOptimalStudy = 33331;
constexpr int kFirstPreset = 33332, kLastPreset = 33347;
constexpr int kSetCustom = 33349;
constexpr int kFirstCustom = 33350, kLastCustom = 33359;
constexpr int kExit = 33360;
constexpr int kMinSpan = 20;
constexpr int kLinearEnd = 10;  // |d| up to 10 moves 7 d / 10
constexpr int kMarkHalf = 2;

WLList*& InstalledPresets() {
    static WLList* presets = nullptr;
    return presets;
}

}  // namespace

// The installed list is looked up at each call, so a change takes effect at once, and null brings
// the built-in list back.
WLList& ToolPresets() {
    static WLList builtIn;
    return InstalledPresets() ? *InstalledPresets() : builtIn;
}

// Only the pointer is kept, so the list must live until another one or null is set.
void SetToolPresets(WLList* presets) { InstalledPresets() = presets; }

ToolWindowLevel::ToolWindowLevel() {
    menuId = kMenu;
    cursor = QCursor(Qt::SizeAllCursor);
}

// Turns a mouse distance into a change of pixel value, slow near the start and fast further out.
// Beyond 10 it is a straight line from (10, 7) to (s, b), mirrored for negative d. With s = 1010
// and b = 4007, d = 10 gives 7, d = 20 gives 47 and d = 1010 gives 4007.
int ToolWindowLevel::Accelerate(int d, int span, int largest) {
    // At least 20, so that the divisor s - 10 cannot become zero or negative.
    const int s = std::max(span, kMinSpan);
    const int b = std::max(largest, kMinLargestValue);
    // Integer division makes d = 1 give 0. Drag then leaves its anchor alone, so slow movements
    // add up until they count.
    if (std::abs(d) <= kLinearEnd) return 7 * d / 10;
    if (d > kLinearEnd) return ((b - 7) * d + 7 * s - 10 * b) / (s - 10);
    return ((7 - b) * d + 7 * s - 10 * b) / (10 - s);
}

// With a window level the width is scaled by the slope: a range of 1000 to 1400 with slope 2 gives
// 800 HU. Otherwise width and middle are given in stored values, here 400 and 1200.
std::string ToolWindowLevel::RangeText(const Image& image) {
    const auto low = static_cast<long long>(image.displayLow), high = static_cast<long long>(image.displayHigh);
    char text[128];
    int halfWidth = 0, centre = 0;
    if (image.GetWindowLevel(halfWidth, centre)) {
        // The full width, as the window of a DICOM file and every other
        // place of the program give it.
        const long long width = std::llround(static_cast<double>(high - low) * image.slope);
        std::snprintf(text, sizeof text, "Color range: [%lld %lld], win=%lld HU, lev=%d HU", low, high, width, centre);
    } else {
        std::snprintf(text, sizeof text, "Color range: [%lld %lld], win=%lld, lev=%lld", low, high, high - low,
                      (low + high) / 2);
    }
    return text;
}

bool ToolWindowLevel::ToggleActive() {
    const bool on = ToolBase::ToggleActive();
    // Switching on starts in dragging mode, even if the tool was left while sampling.
    if (on) mode = 0;
    return on;
}

bool ToolWindowLevel::OnButtonDown(PointI point) {
    shapeState = 0;
    if (!ToolBase::OnButtonDown(point)) return false;
    // The whole client area replaces the work area from the base call, and Drag takes its speed
    // from this size. An empty area switches the tool off again.
    workRect = view->ClientRect();
    if (workRect.IsEmpty()) {
        ToggleActive();
        return false;
    }
    modified = true;
    std::string ignored;
    // In sampling mode this lets a plain click take a sample, without any mouse movement.
    OnMouseMove(point, ignored);
    return true;
}

void ToolWindowLevel::OnMouseMove(PointI point, std::string& text) {
    if (!active || !image || !view || !series) return;
    if (mode == kSampling) Sample(point);
    else Drag(point, text);
}

void ToolWindowLevel::Sample(PointI point) {
    if (!samples) samples = std::make_unique<std::array<int, kMaxSamples>>();
    const QPointF p = ToImagePoint(point);
    // floor, not a plain cast: a position of -0.5 must become -1 and be rejected, while a cast
    // would make it 0 and sample the edge.
    const int x = static_cast<int>(std::floor(p.x())), y = static_cast<int>(std::floor(p.y()));
    if (x < 0 || y < 0 || x >= image->columns || y >= image->rows) return;
    const int value = image->GetGrayValue(y, x);
    // Once the array is full, a new value overwrites a random old one, so later points still have
    // a say and the memory stays bounded.
    if (sampleCount < kMaxSamples) (*samples)[static_cast<std::size_t>(sampleCount++)] = value;
    else (*samples)[std::uniform_int_distribution<int>(0, kMaxSamples - 1)(random_)] = value;
    // The mark stays inside the image's rectangle on the screen.
    const Rect screen = OffsetByScroll(image->map.screen, view->ScrollPosition());
    const int h = HandleSize();
    sampleMarks_.emplace_back(std::clamp(point.x, screen.left - h, screen.right + h),
                              std::clamp(point.y, screen.top - h, screen.bottom + h));
    RedrawOverlay(true);
}

void ToolWindowLevel::Drag(PointI point, std::string& text) {
    int dx = point.x - anchor.x, dy = point.y - anchor.y;
    // Equal distances, including none at all, name no main direction. The anchor stays, so a later
    // move can decide; otherwise the smaller distance is dropped and a move changes either width
    // or level.
    if (std::abs(dx) == std::abs(dy)) return;
    if (std::abs(dy) > std::abs(dx)) dx = 0;
    else dy = 0;
    if (std::abs(dx) + std::abs(dy) < 1) return;
    const int span = 2 * std::max(workRect.Width(), workRect.Height());
    const int largest = static_cast<int>(std::min<std::int64_t>(image->maxValue, INT32_MAX));
    const int wx = Accelerate(dx, span, largest), wy = Accelerate(dy, span, largest);
    if (std::abs(wx) + std::abs(wy) < 1) return;
    // Horizontal movement pushes both ends apart, vertical movement shifts them together. From 100
    // to 300, wx = 7 gives 93 to 307 and wy = 7 gives 93 to 293. If the image refuses the range,
    // the anchor stays too.
    if (!image->SetDisplayRange(image->displayLow - wy - wx, image->displayHigh - wy + wx)) return;
    // The distance is measured from the last accepted change, not from the press, so the anchor
    // moves only now.
    anchor = point;
    text = RangeText(*image);
    image->smooth = false;
    document->RefreshImage(image);
    RedrawOverlay(true);
    image->smooth = true;
}

void ToolWindowLevel::DrawOverlay(QPainter& painter) {
    painter.setPen(QPen(QColor(255, 255, 0), 1));
    for (const QPoint& p : sampleMarks_)
        painter.drawRect(p.x() - kMarkHalf, p.y() - kMarkHalf, 2 * kMarkHalf, 2 * kMarkHalf);
}

void ToolWindowLevel::Apply() {
    if (!document || !image) return;
    image->smooth = true;
    if (mode == kSampling && sampleCount > 0) {
        std::vector<int> values(samples->begin(), samples->begin() + sampleCount);
        // One or two samples could give a range without width, so two values around the first are
        // added. A single 500 gives 498 to 502; 500 and 510 give 498 to 510.
        if (values.size() < 3) {
            const int first = values.front();
            values.push_back(first - 2);
            values.push_back(first + 2);
        }
        std::sort(values.begin(), values.end());
        Series* changed = document->ApplyWindowLevel(values.front(), values.back());
        // Count and marks are cleared together, so the next sampling begins afresh.
        sampleCount = 0;
        sampleMarks_.clear();
        document->InvalidateSeries(changed, false);
        return;
    }
    Series* changed = document->ApplyWindowLevel(image->displayLow, image->displayHigh);
    document->InvalidateSeries(changed, false);
}

void ToolWindowLevel::ApplyOptimal(bool wholeStudy) {
    const bool selection = document->HasSelectedImages();
    Series* current = document->CurrentSeries();
    for (auto* n = document->First(); n; n = n->next) {
        Series& s = n->element;
        // Selected images take precedence: then the series containing them are treated, whatever
        // wholeStudy says. Without a selection it is every series or just the current one.
        if (selection ? !s.HasSelectedImages() : (!wholeStudy && &s != current)) continue;
        s.AutoWindow(false);
        document->InvalidateSeries(&s, false);
    }
}

void ToolWindowLevel::ApplyPreset(int code) {
    int window = 0, level = 0;
    // An unknown code leaves the image as it is.
    if (!ToolPresets().GetPreset(code, window, level)) return;
    // The presets hold a half width and a centre, as stored.
    Series* changed = document->SetWindowLevel(window, level);
    document->InvalidateSeries(changed, false);
}

void ToolWindowLevel::ExecuteCommand(int id) {
    if (!document || !image || !series || !view) return;
    // Choosing sampling a second time ends it and returns to dragging; any other command ends it
    // too, since mode is overwritten below.
    if (id == kSampling && mode == kSampling) {
        mode = 0;
        return;
    }
    mode = id;
    if (id == kOptimalSeries || id == kOptimalStudy) ApplyOptimal(id == kOptimalStudy);
    else if (id >= kFirstPreset && id <= kLastPreset) ApplyPreset(WLList::kFirstBuiltIn + id - kFirstPreset);
    else if (id >= kFirstCustom && id <= kLastCustom) ApplyPreset(id - kFirstCustom);
    else if (id == kExit && active) ToggleActive();
}

bool ToolWindowLevel::OnKeyDown(int key) {
    if (key == Qt::Key_R) {
        ExecuteCommand(kOptimalSeries);
        return true;
    }
    if (key == Qt::Key_S) {
        ExecuteCommand(kOptimalStudy);
        return true;
    }
    if (key < Qt::Key_0 || key > Qt::Key_9 || !image) return false;
    double intercept = 0, slope = 0;
    // Preset keys need an image with a rescale, the same condition under which the menu enables
    // the preset lines.
    if (!image->GetRescale(intercept, slope)) return false;
    const bool shift = view && view->IsKeyDown(Qt::Key_Shift);
    // Key 3 gives 33335, the fourth built-in preset, and Shift+3 gives 33353, the fourth custom
    // one. Counting starts at key 0.
    ExecuteCommand((shift ? kFirstCustom : kFirstPreset) + (key - Qt::Key_0));
    return true;
}

void ToolWindowLevel::PreparePopupMenu(QMenu& menu) {
    double intercept = 0, slope = 0;
    const bool realUnits = image && image->GetRescale(intercept, slope);
    const WLList& presets = ToolPresets();
    for (int id = kFirstPreset; id <= kLastCustom; ++id) {
        QAction* item = FindCommand(menu, id);
        if (!item) continue;
        if (id != kSampling) item->setEnabled(realUnits);
        int window = 0, level = 0;
        if (id >= kFirstCustom) {
            const char* name = presets.GetPreset(id - kFirstCustom, window, level);
            if (!name) {
                // Removed lines are no longer found by FindCommand, so the loops after this one
                // pass over them.
                RemoveCommand(menu, id);
                continue;
            }
            item->setText(QString::asprintf("%s\tShift+%d", name, id - kFirstCustom));
        } else if (id <= kLastPreset) {
            if (presets.CustomOnly()) {
                RemoveCommand(menu, id);
                continue;
            }
            const char* name = presets.GetPreset(WLList::kFirstBuiltIn + id - kFirstPreset, window, level);
            // Only the first ten built-in presets have a digit key, so the later ones keep the
            // text from the menu table.
            if (name && id - kFirstPreset < 10) item->setText(QString::asprintf("%s\t%d", name, id - kFirstPreset));
        }
    }
    // The custom presets dialog is for administrators, whom this floor
    // cannot tell yet.
    if (QAction* custom = FindCommand(menu, kSetCustom)) custom->setEnabled(false);
    for (int id : {kOptimalSeries, kOptimalStudy, kSampling})
        if (QAction* item = FindCommand(menu, id)) {
            item->setCheckable(true);
            item->setChecked(id == mode);
        }
    // Ticks the line whose number equals mode, which marks the preset chosen last.
    for (int id = kFirstPreset; id <= kLastCustom; ++id)
        if (QAction* item = FindCommand(menu, id); item && id != kSetCustom) {
            item->setCheckable(true);
            item->setChecked(id == mode);
        }
}

}  // namespace ws
