#pragma once
// How the image operations reach the controller's string table and message
// boxes: the controller implements it, tests record the ids.

#include "ksstrings/StringIds.h"

namespace imaging {

// The controller's string numbers (kQuillonMissing, kMosaicorMissing, ...).
namespace strings = ksstrings::id;

class IControllerMessages {
public:
    virtual ~IControllerMessages() = default;
    // Shows string `stringId` of the controller's table to the operator and
    // returns when it was acknowledged.
    virtual void ShowMessage(int stringId) = 0;
};

}  // namespace imaging
