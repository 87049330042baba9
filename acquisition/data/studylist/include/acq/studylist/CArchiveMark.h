#pragma once
// The database's archived mark of the images a storage node accepted: the
// Image row gets Archived 1 and the node's name in its first free slot
// (CDataAccess::SetArchived). The storage jobs call it on the thread that
// runs them; the connection is made on that thread at the first mark.

#include "acq/dataaccess/CDataAccess.h"
#include "acq/dicomnet/DicomNetServices.h"

#include <memory>
#include <string>

namespace studylist {

class CArchiveMark final : public dicomnet::IImageArchive {
public:
    // An empty connection string takes the data layer's default.
    explicit CArchiveMark(std::string connectionString = {});
    ~CArchiveMark() override;

    void SetImageArchived(const std::string& sopInstanceUid, const std::string& aeTitle) override;

private:
    std::string connectionString_;
    std::unique_ptr<dataaccess::CDataAccess> access_;
};

}  // namespace studylist
