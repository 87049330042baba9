#pragma once
// The cine: the current series played as a movie on a playback thread, in
// a loop or back and forth (sweep), or stepped by hand by dragging over the
// image while stopped; "Save to avi" writes the series as a video. Menu 246
// (with "Original", the recorded rate).
//
// The playback thread only keeps time: each step is handed to the GUI
// thread as a queued call, and only the GUI thread touches the study and
// the view. The thread waits until the step it handed over was shown
// before it times the next one, so a slow redraw never piles up steps.

#include "ws/model/DModule_Cine.h"
#include "ws/tools/ToolBase.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class QObject;

namespace ws {

// Shared by every view: 1 low (a pause per step), 2 normal, 3 high (steps
// in proportion to the movement).
std::atomic<int>& CineMouseSpeed();
bool& CineRelated();

class ToolCine : public ToolBase {
public:
    static constexpr int kMenu = 246;
    static constexpr std::uint8_t kLoop = 0, kSweep = 1, kStopped = 2;
    // A step never waits less than this, whatever the redraw took.
    static constexpr std::chrono::microseconds kMinWait{5000};

    ToolCine();
    ~ToolCine() override;

    // The wait before the next step: one frame period (1 s / fps) less what
    // the last frame took to show, at least 5 ms.
    static std::chrono::microseconds FrameWait(int framesPerSecond, std::chrono::microseconds lastDraw);

    void ExecuteCommand(int id) override;
    void OnMouseMove(PointI point, std::string& text) override;
    bool OnButtonDown(PointI point) override;
    bool ToggleActive() override;
    void Apply() override;
    void PreparePopupMenu(QMenu& menu) override;

    void StartPlayback();
    // Returns once the playback thread has ended.
    void StopPlayback();
    int RecordedRate();
    bool InvalidateSeriesPanes();
    // The GUI thread's part of one playback step: the next image shown.
    // False when playback is to end (no view, no series, a failed redraw).
    bool AdvanceFrame();
    // Called on the GUI thread for each step the playback thread hands over.
    void ShowHandedStep();
    bool ThreadRunning() const { return thread_.joinable(); }
    // Steps the GUI thread has shown since playback started.
    int StepsShown() const { return stepsShown_; }

    bool wholeStudy = false;
    std::atomic<std::uint8_t> playState{kStopped};
    std::atomic<int> framesPerSecond{24};
    int lastIndex = 0;
    int startIndex = 0;
    DModule_Cine cineModule;

private:
    void PlaybackLoop();
    void JoinThread();
    void ReadCineModule();
    void SaveToAvi();

    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> stepPending_{false};
    std::atomic<std::int64_t> lastDrawMicros_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::unique_ptr<QObject> receiver_;  // lives on the GUI thread; its queued calls die with it
    int direction_ = 1;
    int stepsShown_ = 0;
    const Series* cineSeries_ = nullptr;  // the series whose cine module was read
};

}  // namespace ws
