/*
 * Steps through the images of a series, by itself as a loop or a back-and-forth sweep, or by hand
 * with a vertical drag while playback is stopped. The playback thread only keeps time: it posts an
 * event for each step, and StepReceiver has the GUI thread do the actual change of image. The two
 * meet in stepPending_, guarded by mutex_ and signalled through wake_, so one step is shown before
 * the next is timed. Switching the tool on starts playback unless it is stopped; switching it off
 * ends and joins the thread before the document is let go.
 */
#include "ws/tools/ToolCine.h"

#include "ws/doc/DCMDoc.h"
#include "ws/image/Image.h"
#include "ws/tools/ToolMenus.h"

#include <QAction>
#include <QFileDialog>
#include <QMenu>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <algorithm>
#include <cstdio>

namespace ws {

namespace {

constexpr int kManual = 33005, kAutoLoop = 33006, kAutoSweep = 33007;
// Indexed by the command id less kFirstRate, so 33011 picks 24. A sixth rate would run into
// kOriginal.
constexpr int kRates[] = {3, 9, 12, 24, 30};  // 33008 .. 33012
constexpr int kFirstRate = 33008, kOriginal = 33013;
constexpr int kFirstSpeed = 33014, kRelated = 33017, kSaveAvi = 33018, kExit = 33019;
constexpr int kLowSpeedPauseMs = 60;
constexpr int kMaxDescription = 127;

// Lives on the GUI thread: each event the playback thread posts to it is
// one step to show. The event carries nothing; it only says "now".
class StepReceiver : public QObject {
public:
    explicit StepReceiver(ToolCine& tool) : tool_(tool) {}

protected:
    void customEvent(QEvent*) override { tool_.ShowHandedStep(); }

private:
    ToolCine& tool_;
};

}  // namespace

// Runs from 1 to 3: 1 adds a pause after each drag step, 3 lets one mouse move skip several
// images, and 2 does neither.
std::atomic<int>& CineMouseSpeed() {
    static std::atomic<int> speed{2};
    return speed;
}

bool& CineRelated() {
    static bool related = false;
    return related;
}

ToolCine::ToolCine() : receiver_(std::make_unique<StepReceiver>(*this)) {
    menuId = kMenu;
    cursor = QCursor(Qt::SizeVerCursor);
}

// The thread uses the mutex, the condition and the receiver, so it has to end before these members
// are destroyed; destroying a joinable std::thread would also terminate the program.
ToolCine::~ToolCine() {
    StopPlayback();
    JoinThread();
}

std::chrono::microseconds ToolCine::FrameWait(int fps, std::chrono::microseconds lastDraw) {
    if (fps <= 0) return kMinWait;
    const std::chrono::microseconds period{1000000 / fps};
    // The time spent drawing comes out of the frame period: at 24 frames a second the period is
    // 41666 microseconds, and a draw of 10000 leaves a wait of 31666. A draw longer than the
    // period still leaves kMinWait.
    return std::max(period - std::max(lastDraw, std::chrono::microseconds{0}), kMinWait);
}

void ToolCine::ReadCineModule() {
    if (!series) return;
    cineModule.Read(series->remaining, nullptr, false);
    cineSeries_ = series;
}

bool ToolCine::OnButtonDown(PointI point) {
    // Cleared before the base press so that it selects the image under the point and holds no
    // shape.
    shapeState = 0;
    if (!ToolBase::OnButtonDown(point)) return false;
    wholeStudy = view->IsKeyDown(Qt::Key_Tab);
    lastIndex = static_cast<int>(series->Count()) - 1;
    startIndex = series->CurrentIndex();
    // The cine module is read again only when the series differs from the one last read; the rate
    // is taken from it at every press.
    if (series != cineSeries_) ReadCineModule();
    framesPerSecond = cineModule.GetFrameRate();
    return true;
}

bool ToolCine::ToggleActive() {
    if (active) {
        // The thread ends before the tool lets go of its document.
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Set under the mutex so the thread cannot test its condition and fall asleep between
            // the change and the wake-up. playState is left alone, so switching the tool on again
            // resumes the same kind of playback.
            stop_ = true;
        }
        wake_.notify_all();
        JoinThread();
    }
    const bool on = ToolBase::ToggleActive();
    if (on) StartPlayback();
    return on;
}

void ToolCine::JoinThread() {
    if (thread_.joinable()) thread_.join();
}

void ToolCine::StartPlayback() {
    if (playState == kStopped || !active || framesPerSecond <= 0) return;
    // Assigning to thread_ while it is still joinable would terminate the program, even if its
    // loop has already finished.
    JoinThread();  // one that ended by itself
    if (workRect.IsEmpty()) return;
    const PointI centre{(workRect.left + workRect.right) / 2, (workRect.top + workRect.bottom) / 2};
    // A press at the centre of the work area selects the image and fills in startIndex, lastIndex
    // and the frame rate, which the lines below rely on.
    if (!OnButtonDown(centre)) return;
    modified = true;
    if (lastIndex <= 0) return;  // one image does not play
    // A sweep begun on the last image has to go backwards at once.
    direction_ = playState == kSweep && startIndex == lastIndex ? -1 : 1;
    stepsShown_ = 0;
    // No lock is needed for these resets, since the old thread has been joined and the new one
    // does not exist yet.
    stop_ = false;
    stepPending_ = false;
    lastDrawMicros_ = 0;
    thread_ = std::thread(&ToolCine::PlaybackLoop, this);
}

void ToolCine::StopPlayback() {
    if (playState != kStopped) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            playState = kStopped;
        }
        wake_.notify_all();
    }
    JoinThread();
}

void ToolCine::PlaybackLoop() {
    // Evaluated with the mutex held, both in the loop and as the condition of the two waits.
    auto ended = [this] { return stop_ || playState == kStopped || framesPerSecond <= 0; };
    std::chrono::microseconds wait = FrameWait(framesPerSecond, std::chrono::microseconds{0});
    std::unique_lock<std::mutex> lock(mutex_);
    while (!ended()) {
        // True means playback ended during the wait; false means the time ran out and a step is
        // due.
        if (wake_.wait_for(lock, wait, ended)) break;
        stepPending_ = true;
        // Queued: the GUI thread shows the step when it next runs its loop.
        QCoreApplication::postEvent(receiver_.get(), new QEvent(QEvent::User));
        // Waiting for the step to be shown keeps events from piling up when drawing is slow. The
        // wait releases the mutex, and it also ends on a stop: the GUI thread may be blocked in
        // JoinThread then and unable to show the step.
        wake_.wait(lock, [&] { return !stepPending_ || ended(); });
        wait = FrameWait(framesPerSecond, std::chrono::microseconds{lastDrawMicros_.load()});
    }
}

void ToolCine::ShowHandedStep() {
    // An event can still arrive after playback has ended; it then shows nothing and just clears
    // the pending step. The drawing is done without the mutex, which is taken only to report the
    // result.
    const bool live = !stop_ && playState != kStopped && thread_.joinable();
    const bool shown = live && AdvanceFrame();
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // A step that could not be shown ends the thread, which stays joinable until the next
        // JoinThread.
        if (live && !shown) stop_ = true;
        stepPending_ = false;
    }
    wake_.notify_all();
}

bool ToolCine::AdvanceFrame() {
    const auto started = std::chrono::steady_clock::now();
    if (!document || !document->GetFirstView() || !active) return false;
    Series* current = document->CurrentSeries();
    if (!current || current->Count() == 0) return false;
    const int index = current->CurrentIndex();
    int next = 0;
    if (playState == kLoop) {
        // With lastIndex 9, image 9 is followed by 0.
        next = (index + 1) % (lastIndex + 1);
    } else {
        // The direction turns at either end, so with lastIndex 9 the order is 8, 9, 8 and later 1,
        // 0, 1: the end images are not shown twice in a row.
        if (index >= lastIndex) direction_ = -1;
        else if (index <= 0) direction_ = 1;
        next = index + direction_;
    }
    // StepImage takes a distance, not an index: a loop going from 9 back to 0 passes -9.
    current->StepImage(next - index);
    series = current;
    image = current->CurrentImage();
    if (!document->SyncSeries(true) && !InvalidateSeriesPanes()) return false;
    ++stepsShown_;
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    lastDrawMicros_ = std::max<std::int64_t>(took.count(), 0);
    return true;
}

bool ToolCine::InvalidateSeriesPanes() {
    if (!view || !document) return false;
    Series* current = document->CurrentSeries();
    if (!current) return false;
    // A series of one image has nothing to repaint, yet counts as success.
    if (current->Count() > 1) {
        Rect bounds;
        current->GetPanesBounds(bounds);
        document->InvalidateViewRect(OffsetByScroll(bounds, view->ScrollPosition()), false);
    }
    return true;
}

void ToolCine::OnMouseMove(PointI point, std::string& text) {
    if (!active || !image || !view || !document || playState != kStopped) return;
    Series* current = document->CurrentSeries();
    if (!current) return;
    const char* unit = wholeStudy ? "Series" : "Image";
    const char* where = wholeStudy ? "in the study" : "in the series";
    // Both counts are the last index, not the number of items, so zero means there is nothing to
    // step to.
    const int count = wholeStudy ? static_cast<int>(document->Count()) - 1 : static_cast<int>(current->Count()) - 1;
    const int position = wholeStudy ? document->currentSeries : current->CurrentIndex();
    const Rect area = OffsetByScroll(image->map.screen, view->ScrollPosition());
    if (count <= 0 || area.IsEmpty() || !area.Contains(point)) return;
    const int moved = point.y - anchor.y;
    // Moved up to the pointer each time, so the next distance is measured from this move and not
    // from the press.
    anchor = point;
    // Dragging the full height of the image covers the whole series: with a last index of 99 and a
    // height of 500, 50 pixels give 9 steps. A move of 4 gives 0 and is raised to one step in its
    // direction; at speeds other than 3 larger steps are cut to one.
    int step = count * moved / area.Height();
    if (step == 0) {
        if (moved == 0) return;
        step = moved > 0 ? 1 : -1;
    } else if (CineMouseSpeed() != 3) {
        step = step > 0 ? 1 : -1;
    }
    const int target = std::clamp(position + step, 0, count);
    if (target == position) return;
    const int stepped = wholeStudy ? document->StepImages(target - position, true) : current->StepImage(target - position);
    if (stepped == 0) return;
    series = document->CurrentSeries();
    image = document->GetCurrentImage();
    if (!document->SyncSeries(true)) document->InvalidateViewRect(area, false);
    document->UpdateControlBars(false);
    modified = true;
    char line[96];
    std::snprintf(line, sizeof line, "%s %d/%d %s", unit, target + 1, count + 1, where);
    text = line;
    RedrawOverlay(true);
    // Holds up the calling thread, which limits the drag to about 16 steps a second.
    if (CineMouseSpeed() == 1) std::this_thread::sleep_for(std::chrono::milliseconds(kLowSpeedPauseMs));
}

void ToolCine::Apply() {
    if (!document) return;
    if (document->SyncSeries(true)) return;
    if (!document->HasSelectedImages()) document->InvalidateSeries(document->CurrentSeries(), false);
    else document->RefreshView(false);
}

// Besides returning the recorded rate it makes it the playing rate, which is all the Original
// command needs.
int ToolCine::RecordedRate() {
    if (series != cineSeries_) ReadCineModule();
    framesPerSecond = cineModule.GetFrameRate();
    return framesPerSecond;
}

void ToolCine::SaveToAvi() {
    if (!series || !image) return;
    std::string name = image->record.GetDescription(kMaxDescription, false);
    // A name of spaces alone is erased completely, since the search then returns npos, and the
    // default name takes over.
    name.erase(0, name.find_first_not_of(' '));
    if (name.empty()) name = "CineLoop";
    name += ".avi";
    const QString path = QFileDialog::getSaveFileName(view ? view->Window() : nullptr, QString(),
                                                      QString::fromStdString(name), QStringLiteral("AVI (*.avi)"));
    if (!path.isEmpty()) series->SaveAvi(path.toStdString(), true, framesPerSecond);
}

void ToolCine::ExecuteCommand(int id) {
    const bool wasStopped = playState == kStopped;
    switch (id) {
        case kManual: StopPlayback(); break;
        case kAutoLoop:
        case kAutoSweep:
            playState = id == kAutoLoop ? kLoop : kSweep;
            // While already playing, the change of playState is enough: AdvanceFrame reads it at
            // each step.
            if (wasStopped) StartPlayback();
            break;
        case kOriginal: RecordedRate(); break;
        case kRelated: CineRelated() = !CineRelated(); break;
        case kSaveAvi: SaveToAvi(); break;
        case kExit:
            if (active) ToggleActive();
            break;
        default:
            if (id >= kFirstRate && id < kFirstRate + 5) framesPerSecond = kRates[id - kFirstRate];
            else if (id >= kFirstSpeed && id < kFirstSpeed + 3) CineMouseSpeed() = id - kFirstSpeed + 1;
            break;
    }
}

void ToolCine::PreparePopupMenu(QMenu& menu) {
    if (!active || !document || !image) return;
    auto check = [&menu](int id, bool on, bool enabled = true) {
        if (QAction* item = FindCommand(menu, id)) {
            item->setCheckable(true);
            item->setChecked(on);
            item->setEnabled(enabled);
        }
    };
    const bool stopped = playState == kStopped;
    check(kManual, stopped);
    check(kAutoLoop, playState == kLoop);
    check(kAutoSweep, playState == kSweep);
    const int recorded = RecordedRate();
    if (QAction* original = FindCommand(menu, kOriginal))
        original->setText(QString::asprintf("Original: %d frames/sec", recorded));
    check(kOriginal, recorded == framesPerSecond, !stopped);
    for (int i = 0; i < 5; ++i) check(kFirstRate + i, kRates[i] == framesPerSecond, !stopped);
    for (int i = 0; i < 3; ++i) check(kFirstSpeed + i, CineMouseSpeed() == i + 1);
    if (QAction* save = FindCommand(menu, kSaveAvi); save && series)
        save->setText(series->HasSelectedImages()
                          ? QString::asprintf("Save %d selected to AVI", series->CountSelectedImages())
                          : QStringLiteral("Save series to AVI"));
    // Needs a second series and a pixel spacing on both axes. Without them the item shows
    // unchecked and disabled, but the shared setting keeps its value.
    const bool related = document->Count() > 1 && image->plane.spacingX > 0 && image->plane.spacingY > 0;
    check(kRelated, related && CineRelated(), related);
}

}  // namespace ws
