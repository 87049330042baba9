#pragma once
// The negotiation settings and counters of the upper layer.

#include <cstdint>

namespace ws {

bool IsAcceptableAbstractSyntax(const char* uid);

// "PresentationContextAccept.TSAcceptLevel": the highest encoding code
// accepted for storage (and offered by a C-GET requestor); default 10.
int TSAcceptLevel();
void SetTSAcceptLevel(int level);
// "AbstractSyntax.StandardOnly": accept only "1.2.840.10008." syntaxes.
bool StandardOnly();
void SetStandardOnly(bool on);

// Presentation context IDs 3, 5, ..., 255, 1, 3, ...
std::uint8_t NextPresentationContextID();

}  // namespace ws
