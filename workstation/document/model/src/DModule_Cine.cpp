/*
 * Keeps the playback speed of an image series as a frame time in milliseconds, from which the
 * frame rate is derived. Read prefers the stored frame time, then the stored rate, then a default;
 * Write stores both values, so the two agree up to rounding.
 */
#include "ws/model/DModule_Cine.h"

#include "ws/dicomdata/DICOMObject.h"
#include "ws/dicomdata/VR.h"
#include "ws/foundation/Point2D.h"

#include <cstdio>

namespace ws {
namespace {

constexpr std::uint16_t kAcquisitionGroup = 0x0018;
constexpr std::uint16_t kCineRate = 0x0040;
constexpr std::uint16_t kFrameTime = 0x1063;
constexpr std::uint16_t kPlaybackSequencing = 0x1244;

// Below this a frame time read or asked for is taken as unknown; a frame
// time written must be at least one millisecond.
constexpr double kUnknownBelow = 0.01;
constexpr double kWrittenFrom = 1.0;

}  // namespace

void DModule_Cine::Clear() {
    sequencing_ = 0;
    frameTime_ = 0.0;
}

bool DModule_Cine::IsPresent() const { return frameTime_ > 0; }

bool DModule_Cine::Read(DICOMObject& dataSet, const char*, bool) {
    Clear();
    if (VR* e = dataSet.Find(kAcquisitionGroup, kFrameTime)) e->GetDouble(frameTime_);
    if (VR* e = dataSet.Find(kAcquisitionGroup, kPlaybackSequencing)) e->GetUShort(sequencing_);
    if (!(frameTime_ >= kUnknownBelow)) {
        int rate = 0;
        if (VR* e = dataSet.Find(kAcquisitionGroup, kCineRate)) e->GetInt(rate);
        // A rate of 25 gives 40 ms. A missing or unreadable rate stays 0 and must not reach the
        // division.
        if (rate >= 1) frameTime_ = 1000.0 / rate;
    }
    // Not a number counts as unknown too.
    if (!(frameTime_ >= kUnknownBelow)) frameTime_ = kDefaultFrameTime;
    return true;
}

bool DModule_Cine::Write(DICOMObject& dataSet) {
    // The member itself is replaced, so the rate computed below belongs to the frame time written.
    // A time of 0.5 ms is accepted by Read but written as the default.
    if (!(frameTime_ >= kWrittenFrom)) frameTime_ = kDefaultFrameTime;
    // Earlier values are removed before the new ones are pushed, so they cannot stand beside them.
    DropElements(dataSet, {DicomTag(kAcquisitionGroup, kCineRate), DicomTag(kAcquisitionGroup, kFrameTime),
                           DicomTag(kAcquisitionGroup, kPlaybackSequencing)});
    char text[64];
    std::snprintf(text, sizeof text, "%f", frameTime_);
    PushText(dataSet, kAcquisitionGroup, kFrameTime, vr::DS, text);
    std::snprintf(text, sizeof text, "%d", GetFrameRate());
    PushText(dataSet, kAcquisitionGroup, kCineRate, vr::IS, text);
    PushUShort(dataSet, kAcquisitionGroup, kPlaybackSequencing, sequencing_);
    return true;
}

int DModule_Cine::GetFrameRate() {
    if (!(frameTime_ >= kUnknownBelow)) frameTime_ = kDefaultFrameTime;
    // Rounds to the nearest whole rate: 33.3 ms gives trunc(30.03 + 0.5) = 30.
    return TruncateToInt(1000.0 / frameTime_ + 0.5);
}

}  // namespace ws
