#pragma once
// Archive and export of studies, as both study lists run them: the space
// check, the choice of storage nodes, the preparation of the images on a
// worker behind a wait box, one storage job per node followed in the
// storage status list; the export on a worker behind a progress box that
// can cancel it, and its outcome told per study.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class QWidget;

namespace records {
class CImageRecord;
class CStudy;
}

namespace studylist {

class IStudyListHost;

class CStudyTransfer {
public:
    CStudyTransfer(IStudyListHost& host, QWidget* parent);

    // Every image of every series of the studies, in series and image order.
    static std::vector<records::CImageRecord*> ImagesOf(const std::vector<records::CStudy*>& studies);

    // Whether the image storage's file system has room (the space table);
    // false also when the image storage folder does not exist. Nothing is
    // shown.
    bool CheckSpaceForArchive(const std::vector<records::CImageRecord*>& images);
    bool CheckSpaceForExport(const std::vector<records::CImageRecord*>& images,
                             const std::filesystem::path& destination);

    // The whole archive: refused without storage nodes or space (with the
    // message), the destinations (asked when there is more than one node),
    // the preparation, the jobs, then the storage status list. True when
    // jobs were started.
    bool Archive(const std::vector<records::CImageRecord*>& images);
    // The export into `destination` (the medium's "IMAGES" folder; the
    // viewer goes beside it) behind the progress box, then "Studies exported
    // successfully." or "Failed to export studies." with what failed. The
    // space has been checked. True when everything was exported.
    bool Export(const std::vector<records::CImageRecord*>& images, const std::filesystem::path& destination,
                bool withViewer);

    // The nodes chosen by the last Archive (node indices).
    const std::vector<int>& ChosenNodes() const { return chosen_; }

private:
    bool ChooseNodes();
    void PrepareImages(const std::vector<records::CImageRecord*>& images);
    int SendToNodes(const std::vector<records::CImageRecord*>& images);

    IStudyListHost& host_;
    QWidget* parent_;
    std::vector<int> chosen_;
};

}  // namespace studylist
