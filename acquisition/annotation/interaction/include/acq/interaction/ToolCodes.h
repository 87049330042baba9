#pragma once
// The tool codes of the image box that create annotations (shared with the
// view and every image box).

namespace annotation {

constexpr int kToolLeftMarker = 16;
constexpr int kToolRightMarker = 17;
constexpr int kToolFreeText = 18;
constexpr int kToolLineMeasurement = 22;
constexpr int kToolAngle = 26;
constexpr int kToolCobb = 27;
constexpr int kToolNorberg = 28;
constexpr int kToolVHS = 29;
constexpr int kToolTPLO = 30;
constexpr int kToolTTA = 31;

}  // namespace annotation
