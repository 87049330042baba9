#pragma once
// Everything one open document shows: the ordered series of one DICOM study
// of one patient, the current series, the layout of the view (one series,
// a series per cell, an image per cell), the reference lines across series
// and the records that arrived while the user was working on the study.
// Arriving records and files are grouped into series here; the view and the
// tools reach series and images only through the study.
//
// An empty study is valid: the current index is -1 and every operation that
// needs a current series does nothing. User-interface thread only; records
// from storage threads reach the study through its document.

#include "ws/foundation/Array.h"
#include "ws/model/Frame.h"
#include "ws/model/Rect.h"
#include "ws/records/DICOMRecord.h"
#include "ws/series/Series.h"

#include <string>
#include <vector>

class QPainter;
class QRegion;

namespace ws {

class DICOMDatabase;
class HangingProtocol;
class HangingProtocols;
class Study;

// What the study asks of the program around it; the application installs
// its form once. Without one: memory load 0, no preloading, no hanging
// protocols, no export.
class IStudyHost {
public:
    virtual ~IStudyHost() = default;
    // The memory load in percent (0..100), without a message.
    virtual int MemoryLoad() { return 0; }
    // "Study.PreloadStudy".
    virtual bool PreloadStudy() { return false; }
    // The hanging-protocol list the settings keep, or null.
    virtual HangingProtocols* Protocols() { return nullptr; }
    // Writes the application's settings at once (a hanging protocol was
    // stored); false when they could not be written.
    virtual bool SaveSettings() { return false; }
    // The images of one series written as export kind to path.
    virtual bool ExportSeries(Series& /*series*/, int /*kind*/, const std::string& /*path*/, int /*scope*/,
                              bool /*text*/, int /*quality*/) {
        return false;
    }
};
IStudyHost& StudyHost();
// The host must outlive every study; null restores the default.
void SetStudyHost(IStudyHost* host);

inline constexpr char kUpdatingImageDatabase[] = "Updating the image database...";
inline constexpr char kUpdatingCurrentStudy[] = "Updating current study...";
inline constexpr int kOneSeriesLayout = 1001;
// Where a series without a cell goes: neither drawn nor hit.
inline constexpr Rect kHiddenCell{-200, -200, -100, -100};

class Study : public Array<Series> {
public:
    Study();
    ~Study() override;

    // --- current series and lookups (Study.cpp) ---
    Series* SetCurrentSeries(int index);
    Series* CurrentSeries() { return SetCurrentSeries(currentSeries); }
    Series* SelectSeries(Series* series);
    Series* SelectSeriesAt(PointI point);
    int FindSeriesById(int number);
    Image* GetCurrentImage();
    int GetCurrentImageIndex();
    int GetCurrentImageNumber();
    DICOMRecord* GetCurrentRecord();
    int GetCurrentSeriesImageCount();
    // The images of the first n series; n compared unsigned (negative: all).
    int CountImages(int n);
    int LocateImage(int position, int& seriesIndex);
    void RefreshImageStates();
    void NumberSeries();

    // --- grouping of arriving images (StudyRecords.cpp) ---
    // Removes the taken records from the list; another study's stay.
    int AddRecords(Array<DICOMRecord>& records);
    int TakePendingRecords();
    // The loaded series loses the images it gives; the number taken.
    int AddSeries(Series& loaded, int* seriesIndex = nullptr);
    bool LoadFile(const char* path);
    bool CanAccept(const DICOMRecord& record);
    bool IsDuplicate(const DICOMRecord& record);
    int SplitSeries(int index);
    bool SplitOutImage(int series, int image);
    bool UnloadIdleSeries(Series* keep);
    // 0/1 the selected images, 2/3 the current image, 4/5 the current
    // series; odd modes delete the records from the database as well.
    bool RemoveImages(int mode);
    void UpdateDatabase(int mode, DICOMDatabase* database);
    std::string GetTitle();
    // The text is cleaned in place and written for the whole study.
    void StoreNote(std::string& text);
    bool GetNote(std::string& out);
    void SetStudyDescriptionOfImages(const char* text);
    void SetOverlayShown(bool shown);
    bool GetOverlayShown();
    // Export scope 0/1 the current series, 2 and above every series, through
    // the host; with a report, the DICOM kinds (0, 1, 2) are written by the
    // series themselves, every series tried, and the report gathers what
    // they did.
    bool SaveSeries(int kind, const std::string& basePath, int scope, bool text, int quality,
                    ExportReport* report = nullptr);

    // --- hanging protocols (StudyProtocols.cpp) ---
    // Null: one image per cell and an automatic grid; else the protocol's
    // cell mode, grid (both grids, sub-frames freed) and image layout.
    void SetHangingProtocol(const HangingProtocol* protocol);
    // The protocol of the current image's modality (null when the list has
    // none); nothing without a current image.
    void ApplyHangingProtocol();
    // The layout on screen as the current modality's protocol, the settings
    // written at once; false without a current image or a protocol list, or
    // when the settings could not be written.
    bool SaveHangingProtocol();

    // --- layout and drawing (StudyLayout.cpp) ---
    void EnsurePanes();
    bool Layout();
    int UpdateLayout(bool force);
    Image* Draw(QPainter& painter, int a, int b);
    int StepImages(int step, bool bySeries);
    void SetPaneScale(double scale);
    void GetPanesBounds(Rect& out);
    double GetPaneToMonitorRatio();
    bool SetSeriesLayouts(int code);
    int GetCurrentSeriesLayout();
    int GetPagePosition();
    void SetSingleImageMode(bool restore);
    bool ToggleStudyLayout();
    void AutoFrameGrid();
    bool FrameHoldsAll();
    bool SplitCurrentCell(int rows, int columns);
    // The union of the regions of the shown series.
    bool GetSeriesRegion(QRegion& region);
    void DrawSeriesMenuBoxes(QPainter& painter);
    bool HitSeriesMenuBox(PointI point);
    Image* FindReferenceImage(Rect& rect);

    // --- operations over series and images (StudyOperations.cpp) ---
    // The current series, or with a selection every series holding selected
    // images (then null).
    Series* SetWindowLevel(int halfWidth, int centre);
    Series* OrientImages(int type);
    Series* InvertImages();
    Series* FilterImages(char code);
    Series* TransformImages(int code, double value);
    int ZoomSeries(double factor);
    int PanSeries(int dx, int dy);
    Series* ApplyWindowLevel(std::int64_t low, std::int64_t high);
    double GetCurrentZoom();
    void ResetViews();
    void SelectAllImages(bool value);
    bool HasSelectedImages();
    int CountSelectedImages();
    void SetSelectionAnchor();
    bool ExtendSelection(bool toSeriesEnd);
    int MoveSeries(int imageIndex, int target);
    void SyncSeriesPositions(bool onlyIfReference);
    void ToggleSeriesSync();
    void UnsyncCurrentSeries();
    void ClearSync();
    bool SetSingleSyncSource(bool single);
    bool IsCurrentSeriesSynced();
    bool CanSync();
    void CollectSyncedSeries(std::vector<Series*>& list);
    void RestoreSync(std::vector<Series*>& list);

    // --- fields ---
    bool layoutDirty = true;
    bool synchronised = false;
    bool singleReference = true;
    bool seriesPerCell = true;
    bool holdIncoming = false;
    int currentSeries = -1;
    int studyLayout = 0;  // 0 all series; 1001 only the current series
    int firstVisibleSeries = 0;
    int firstVisibleImage = 0;
    int anchorSeries = -1, anchorImage = -1, endSeries = -1, endImage = -1;
    double paneScale = 1.0;
    std::vector<Rect> panes{Rect{}};
    std::vector<Rect> cells;
    std::vector<Rect> menuBoxes;
    Array<DICOMRecord> pendingRecords{1};
    Frame seriesGrid;
    Frame imageGrid;

private:
    Series& AppendSeries();
    int IndexOf(const Series* series);
    template <typename F>
    Series* FanOut(F operation);
};

}  // namespace ws
