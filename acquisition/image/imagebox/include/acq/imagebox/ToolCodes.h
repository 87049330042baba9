/*
 * Plain int constants that select a tool and, for the shutter tool, its kind. CImageBox takes them
 * as ints in SetActiveTool and SetToolOption, so the compiler cannot tell a tool code from an
 * option.
 */
#pragma once
// The tool codes shared by the view, every image box and the annotation
// manager (the annotation tools' codes come from the annotation layer).

#include "acq/interaction/ToolCodes.h"

namespace imagebox {

// CImageBox starts with this as both its current and its previous tool, so no real tool may use 0.
inline constexpr int kToolNone = 0;
inline constexpr int kToolReset = 1;
inline constexpr int kToolWindowLevel = 2;
inline constexpr int kToolInvert = 3;
inline constexpr int kToolFlipHorizontal = 4;
inline constexpr int kToolFlipVertical = 5;
inline constexpr int kToolRotateClockwise = 6;
inline constexpr int kToolRotateCounterClockwise = 7;
inline constexpr int kToolMagnifier = 8;
inline constexpr int kToolZoom = 9;
inline constexpr int kToolFullResolution = 10;
inline constexpr int kToolFit = 11;
inline constexpr int kToolPan = 12;
inline constexpr int kToolPixelValue = 13;
inline constexpr int kToolHistogram = 14;
inline constexpr int kToolShutter = 15;  // option: kShutter…
// An alias follows the annotation layer when a value changes there. The literals here skip 16 to
// 18 and 22; a new literal must differ from the aliased values too.
inline constexpr int kToolLeftMarker = annotation::kToolLeftMarker;
inline constexpr int kToolRightMarker = annotation::kToolRightMarker;
inline constexpr int kToolFreeText = annotation::kToolFreeText;
inline constexpr int kToolMoveMarker = 19;
inline constexpr int kToolAnnotationMode = 20;
inline constexpr int kToolDeleteMarker = 21;
inline constexpr int kToolLineMeasurement = annotation::kToolLineMeasurement;
inline constexpr int kToolLineProfile = 23;
inline constexpr int kToolRegionHistogram = 24;
inline constexpr int kToolLayout = 25;
inline constexpr int kToolAngle = annotation::kToolAngle;
inline constexpr int kToolCobb = annotation::kToolCobb;
inline constexpr int kToolNorberg = annotation::kToolNorberg;
inline constexpr int kToolVHS = annotation::kToolVHS;
inline constexpr int kToolTPLO = annotation::kToolTPLO;
inline constexpr int kToolTTA = annotation::kToolTTA;

// Shutter kinds (the option of tool 15).
inline constexpr int kShutterNone = 0;
// Kinds overlap the tool codes: 1 is also kToolReset, so a kind means something only together with
// kToolShutter.
inline constexpr int kShutterRectangle = 1;
inline constexpr int kShutterCircle = 2;
inline constexpr int kShutterPolygon = 3;

}  // namespace imagebox
