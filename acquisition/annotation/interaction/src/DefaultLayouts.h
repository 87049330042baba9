#pragma once
// Where a new measurement appears: a default figure scaled to the visible
// part of the image, in client pixels.

#include "acq/models/AnnTypes.h"

#include <vector>

namespace annotation {

// `clip`: the annotation clip rectangle; `width`, `height`: the box's client
// size; `roiHistogram`: the ROI histogram tool's flag (the angle and TTA
// figures then use the whole visible height instead of its upper half).
std::vector<POINT> DefaultLayout(int tool, const RECT& clip, int width, int height, bool roiHistogram);

}  // namespace annotation
