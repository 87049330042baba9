#pragma once
// Tessaro's built-in English texts by string number: what GetResString
// answers when no language file is loaded, and what a language file's texts
// are checked against (the same arguments).

namespace strings {

// Null for a number the program has no text for.
const char* BuiltInText(int id);

}  // namespace strings
