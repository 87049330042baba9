#include "acq/records/StoredFiles.h"

#include "dicomutil/CUidSource.h"

namespace records {

std::string StoredFileName(std::string_view sopInstanceUid) {
    if (!dicomutil::IsValidUid(sopInstanceUid))
        return {};
    return std::string(sopInstanceUid) + ".dcm";
}

} // namespace records
