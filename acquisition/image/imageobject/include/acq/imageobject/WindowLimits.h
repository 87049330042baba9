#pragma once
// The window centre and width an image is displayed with come from its file
// or its ".pre" (any DS text: "1e30" is a valid width) and are turned into
// int for the window texts, the tools and the histogram. A window beyond
// 2^24 (far past any 16-bit sample) shows nothing more than one at it, and
// up to there every sum of centre and width still fits an int.

#include <algorithm>

namespace imageobject {

inline constexpr double kWindowLimit = 16777216.0;  // 2^24

// Keeps a finite centre and width within ±kWindowLimit; a width below 1 (the
// file asks for the automatic window) keeps its meaning.
inline void ClampWindow(double& centre, double& width) {
    centre = std::clamp(centre, -kWindowLimit, kWindowLimit);
    width = std::clamp(width, -kWindowLimit, kWindowLimit);
}

}  // namespace imageobject
