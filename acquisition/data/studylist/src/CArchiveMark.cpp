/*
 * Records in the database that an image was archived on a node, and logs a failure because the
 * caller gets no result.
 */
#include "acq/studylist/CArchiveMark.h"

#include "acq/appcore/AppLog.h"

namespace studylist {

CArchiveMark::CArchiveMark(std::string connectionString) : connectionString_(std::move(connectionString)) {}

CArchiveMark::~CArchiveMark() = default;

void CArchiveMark::SetImageArchived(const std::string& sopInstanceUid, const std::string& aeTitle) {
    // Made at the first mark and kept; if its connection is closed, the next call opens it again.
    if (!access_)
        access_ = connectionString_.empty() ? std::make_unique<dataaccess::CDataAccess>()
                                            : std::make_unique<dataaccess::CDataAccess>(connectionString_);
    if ((access_->IsOpen() || access_->Open()) && access_->SetArchived(sopInstanceUid, aeTitle))
        return;
    appcore::Log("Failed to mark image " + sopInstanceUid + " archived on " + aeTitle, true);
}

}  // namespace studylist
