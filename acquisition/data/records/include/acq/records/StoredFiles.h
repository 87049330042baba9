#pragma once
// Names of image files in the image storage folder. A SOP instance UID
// names a file only after the UID check (digits and dots, at most 64
// characters), so a UID from an imported file or a stored row can never
// point outside the folder; the path it makes is then checked to stay
// inside it (platform/InsideFolder.h).

#include <string>
#include <string_view>

namespace records {

// The UID and ".dcm"; the empty text when the UID fails the check.
std::string StoredFileName(std::string_view sopInstanceUid);

} // namespace records
