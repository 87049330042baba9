#pragma once
// For the tests: the resampler's vector path can be turned off, so that the
// portable path (what processors without AVX2 run) is checked as well on a
// machine that has it.

namespace ws::resample_detail {

void AllowVectorUnits(bool allowed);

}  // namespace ws::resample_detail
