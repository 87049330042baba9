#pragma once
// The text form of an XML tree, apart from the document that holds it.

#include "ws/foundation/XMLNode.h"

#include <string>
#include <string_view>

namespace ws::xmltext {

std::string EscapeValue(std::string_view value);
std::string UnescapeValue(std::string_view value);

// Appends the children of `root` (never root itself) to out.
void Write(XMLNode& root, std::string& out);

// Parses text into root's children; the number of top-level elements, or -1
// for a text that is cut short or malformed.
int Parse(std::string_view text, XMLNode& root);

// Removes every "/*" ... "*/" pair.
void StripComments(std::string& text);

}  // namespace ws::xmltext
