#pragma once
// Cine timing of a multi-frame series: the frame time and the preferred
// playback sequencing (0018,1244).

#include "ws/model/DModule.h"

#include <cstdint>

namespace ws {

class DModule_Cine : public DModule {
public:
    // Used wherever a frame time is needed and none is known (25 frames a second).
    static constexpr double kDefaultFrameTime = 40.0;

    DModule_Cine() { Clear(); }

    void Clear() override;
    // A frame time above 0.
    bool IsPresent() const override;
    // Frame Time (0018,1063), else 1000 / Cine Rate (0018,0040) for a rate
    // of at least 1, else 40 ms; always true.
    bool Read(DICOMObject& dataSet, const char* sourcePath, bool flag) override;
    // Frame Time, Cine Rate and Preferred Playback Sequencing; a frame time
    // below 1 ms is first taken as 40 ms. Always true.
    bool Write(DICOMObject& dataSet) override;

    // Frames per second, 1000 / frame time rounded; a frame time below 0.01
    // ms is first replaced by 40 ms.
    int GetFrameRate();

    double FrameTime() const { return frameTime_; }
    void SetFrameTime(double ms) { frameTime_ = ms; }
    std::uint16_t PlaybackSequencing() const { return sequencing_; }
    void SetPlaybackSequencing(std::uint16_t value) { sequencing_ = value; }

private:
    std::uint16_t sequencing_ = 0;
    double frameTime_ = 0.0;  // ms per frame
};

}  // namespace ws
