/*
 * Gives a valid UID its ".dcm" file name, and any other text an empty one.
 */
#include "acq/records/StoredFiles.h"

#include "platform/Uid.h"

namespace records {

std::string StoredFileName(std::string_view sopInstanceUid) {
    if (!platform::IsValidUid(sopInstanceUid))
        return {};
    return std::string(sopInstanceUid) + ".dcm";
}

} // namespace records
