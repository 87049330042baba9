#pragma once
// How the image operations reach the controller's string table and message
// boxes: the controller implements it, tests record the ids.

namespace imaging {

// Ids of the controller's string table used by the image operations.
namespace strings {
inline constexpr int kEnhanceOutOfMemory = 376;
inline constexpr int kQuillonMissing = 378;
inline constexpr int kMaskwellMissing = 379;
inline constexpr int kMosaicorMissing = 380;
inline constexpr int kQuillonMissingReprocess = 381;
}  // namespace strings

class IControllerMessages {
public:
    virtual ~IControllerMessages() = default;
    // Shows string `stringId` of the controller's table to the operator and
    // returns when it was acknowledged.
    virtual void ShowMessage(int stringId) = 0;
};

}  // namespace imaging
