#pragma once
// Helpers the sources of Image share.

#include "ws/image/ImageHost.h"

#include <functional>

namespace ws {

// A message box with the exclamation icon through the current prompt form.
void ShowImageMessage(const char* text);

// A progress callback of the pixel algorithms that shows the text with its
// percent in the status bar (nothing without showProgress).
inline std::function<void(int)> StatusProgress(bool showProgress, const char* text) {
    if (!showProgress) return {};
    return [text](int percent) { ImageHost().ShowStatusProgress(percent, text); };
}

inline void ShowReady(bool showProgress) {
    if (showProgress) ImageHost().ShowStatusProgress(0, "Ready");
}

}  // namespace ws
