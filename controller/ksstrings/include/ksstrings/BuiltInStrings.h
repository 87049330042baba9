#pragma once
// The controller's built-in English texts by string number: what its string
// table answers when no language file replaces a text, and what the
// calibration calculator and the maintenance dialogs fall back to.

namespace ksstrings {

// Null for a number the controller has no text for.
const char* BuiltInText(int id);

}  // namespace ksstrings
