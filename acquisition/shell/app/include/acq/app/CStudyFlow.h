#pragma once
// The end of an acquisition and the worklist around it, as the main view
// drives them:
//
// - Close Study: a study that got no image goes (and its patient with it
//   when nothing else of it is loaded); a worklist exam's step is reported
//   completed or discontinued; without presentation files each image's
//   derived copy is written; the study is unloaded and the reader's scan
//   session ended; every automatic storage node with a host name gets one
//   storage job for the study's images, each image entered in the storage
//   queue, and the queue is shown; then the list for the next study opens.
// - The performed procedure step reports (start, in progress, completed,
//   discontinued) on the view's long-lived association client, behind their
//   gate: no second start while one is open, no completion without one, and
//   nothing about a step this exam did not start. The completed and
//   discontinued reports are waited for with the window alive.
// - Modality Worklist (F4): the worklist list or the accession query as the
//   start screen says, then the scan dialog for the chosen exam; its step
//   starts only once the reader took the scan.
// - Delete Image: the selected cells' images, after two questions: their
//   rows (the study's only when the database holds no other series of it,
//   the patient's only when it holds no other study), the reader's Scans
//   row marked rejected, the cells refilled and the series after the
//   deleted one numbered down.

#include "acq/dicomnet/MwlItemData.h"

#include <memory>
#include <optional>
#include <vector>

namespace dicomdialogs {
class CQueryAccession;
}
namespace dicomnet {
class CLTDicomNet;
}
namespace imageobject {
class CAImage;
}
namespace records {
class CImageRecord;
}

namespace app {

class CPrintHost;
class CScanWorkflow;
class CStudyListHost;
class CViewCells;
class CViewStudies;
struct ViewContext;

class CStudyFlow final {
public:
    // The last step report asked for.
    enum StepState : int { kStepNone = 0, kStepStart = 1, kStepInProgress = 2, kStepCompleted = 3, kStepDiscontinued = 4 };

    CStudyFlow(ViewContext& context, CViewCells& cells, CViewStudies& studies, CScanWorkflow& scan,
               CStudyListHost& lists, CPrintHost& print);
    ~CStudyFlow();
    CStudyFlow(const CStudyFlow&) = delete;
    CStudyFlow& operator=(const CStudyFlow&) = delete;

    // Ends the acquisition study (or unloads what is viewed). With
    // `continueAfter` the storage queue is shown when images were queued,
    // and the list for the next study follows.
    void CloseStudy(bool continueAfter);
    // The Close Study command: refused while the print composer is open,
    // asked (5131), then CloseStudy(true).
    void OnCloseStudy();

    // Reports the step: 1 start, 2 in progress, 3 completed (`flag`: the
    // study has images), 4 discontinued. 1 when the report was sent.
    int PerformMPPS(int request, bool flag);
    int StepState() const { return state_; }

    // Modality Worklist (F4).
    void OnModalityWorklist();
    dicomdialogs::CQueryAccession& QueryAccession();

    // Delete Image (32816).
    void DeleteSelectedImages();
    // Marks the reader's newest Scans row of the image's plate, operator and
    // exam of the last three days as rejected; errors are the database's.
    void RejectScan(const imageobject::CAImage& image);
    // Deleted images a storage job may still hold wait for the jobs to end.
    void FreeDeletedImages();

private:
    const dicomnet::MWLITEMDATA* CurrentWorklistItem() const;
    bool WorklistConfigured() const;
    void WriteDerivedCopies(const std::vector<imageobject::CAImage*>& images);
    int SendToAutomaticNodes(const std::vector<imageobject::CAImage*>& images);
    void OpenNextStudyList();
    void WaitForStepJob();
    void AcquireFromWorklist();
    void AcquireByAccession();
    void RefillCells();

    ViewContext& context_;
    CViewCells& cells_;
    CViewStudies& studies_;
    CScanWorkflow& scan_;
    CStudyListHost& lists_;
    CPrintHost& print_;
    int state_ = kStepNone;
    // A start was sent in this exam and no completion or discontinuation
    // since: only then is there a step of this exam to report on.
    bool stepOpen_ = false;
    // The exam the last F4 took; the scan dialog's own item comes first.
    std::optional<dicomnet::MWLITEMDATA> worklistItem_;
    std::unique_ptr<dicomdialogs::CQueryAccession> query_;
    std::vector<std::unique_ptr<records::CImageRecord>> deleted_;
};

}  // namespace app
