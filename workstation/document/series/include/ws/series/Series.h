#pragma once
// One series of a study as the workstation shows it: the series-level
// description of its file (DModule_ImageSeries), its images (one per frame
// of every file read into it), the current image, the selection, the image
// order, the records of images known but not loaded (a collapsed
// ultrasound series), and the link to the study database. A Study owns its
// series by value; everything else reaches images through the series.
//
// Images are stored at the exact size of their frames, top row first.
// The current image is -1 exactly when the series holds no image.
// User-interface thread only.

#include "ws/foundation/Array.h"
#include "ws/gl/VolumeRenderer.h"
#include "ws/image/Image.h"
#include "ws/model/Rect.h"
#include "ws/records/DICOMRecord.h"
#include "ws/series/DModule_ImageSeries.h"
#include "ws/series/PaneView.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QPainter;
class QRegion;

namespace ws {

class DICOMDatabase;
class GrayPalette;

// What an export did beyond its file list.
struct ExportReport {
    int written = 0;
    // Images whose pixels were changed, left unwritten by a save in place.
    int keptAltered = 0;
    // Files that could not be written (their originals stay as they were).
    std::vector<std::string> failed;
};

// "%s%1d%s" and wider by count, or base + extension (not doubled) for a
// count of 1 or less.
std::string BuildNumberedFileName(const std::string& extension, int number, const std::string& base, int count);

// Before a written file takes its name: false makes the write fail there
// (the temporary is discarded). Tests use it; null: none.
void SetExportCommitCheck(std::function<bool(const std::string& path)> check);

// The status text of a file that cannot be read into a series.
inline constexpr char kCannotAddObject[] = "Cannot add DICOM object to the series";
inline constexpr char kOutOfImageMemory[] = "Out of memory for image data";
inline constexpr char kErrorSavingPixels[] = "Error saving pixel data";
inline constexpr char kFailedToCreateAvi[] = "Failed to create AVI.";

class Series : public DModule_ImageSeries, public Array<Image> {
public:
    // Sort modes (negative: reverse order).
    static constexpr int kSortDefault = 1, kSortByNumber = 2, kSortByPosition = 3, kSortByTime = 4;

    Series();
    ~Series() override;
    Series(const Series&) = delete;
    Series& operator=(const Series&) = delete;

    // --- identity and lifetime ---
    void FromRecord(const DICOMRecord& record) override;
    bool IsPresent() const override { return Count() > 0; }
    void Empty();
    // move: the other's images, pending records and shared palette come
    // here; else copies (at most 1,000,000 images).
    void CopyFrom(Series& other, bool move);
    void CopyAsNewSeries(Series& other);
    // New series and SOP instance UIDs (uid.1, uid.2, ...); each image's
    // recorded file path keeps its folder and ends in its new SOP instance
    // UID. No file on disk is touched.
    void AssignNewIdentity();

    // --- records and database ---
    void RefreshFromDatabase();
    void SetRecordField(int field, const char* text);
    // mode 0 adds each image's record, 1 its file, 2 deletes the records;
    // a multi-frame file is handled once.
    void UpdateDatabase(DICOMDatabase* database, int mode);
    std::string GetTitle() const;

    // --- current image ---
    Image* SetCurrentImage(int index, bool relative);
    Image* SetCurrentImageTo(Image* image);
    Image* CurrentImage();
    int CurrentIndex() const { return currentImage; }
    int StepImage(int delta);
    void RefreshImageStates();
    bool MoveImage(int index);

    // --- selection ---
    void SelectImages(int from, int to, bool value);
    bool HasSelectedImages();
    int CountSelectedImages();
    int SetAsideUnselected();
    int SetAsideOtherFiles(const std::string& fileName);

    // --- adding images ---
    bool AddObject(const char* path, DICOMObject& dataSet);
    bool AddImageFile(const char* path);
    // A TIFF, JPEG or bitmap picture as a secondary capture image with a
    // made-up identity.
    bool AddPictureFile(const char* path);
    // The taken records are removed from the list.
    bool TakeRecords(Array<DICOMRecord>& records);
    // The source loses its images.
    bool MergeFrom(Series& source);
    bool Accepts(const Image& image);
    bool HasImageRecord(const DICOMRecord& record);

    // --- removing images ---
    // 0 or 1: the selected images (1: their records deleted first); 2 or 3:
    // the current image (3: its record deleted first).
    bool RemoveImages(int type);
    // Ultrasound: every image but the current one becomes a pending record
    // (collapse), or the pending records are loaded again.
    int SetCollapsed(bool collapse);

    // --- order ---
    void SetSortMode(int mode);
    void Sort();
    // The order of series in a study.
    static int Compare(Series* a, Series* b);

    // --- reference lines and numbering ---
    // Every image gets the line where the reference series' current image
    // cuts it (tagged with key, the reference series number), unless the
    // planes are nearly parallel; the reference series is marked.
    void SyncTo(Series& reference, int key);
    void RemoveReferenceLines(int referenceNumber);
    void ClearReferenceLines();
    void SetSeriesNumber(int number);

    // --- frame loading and pixel saving ---
    bool LoadFrames(RawPixelDecoder& decoder, const DICOMRecord* record) override;
    bool SavePixelData(VR& pixelData, VR* marker) override;
    void UpdateImageTexts() override;

    // --- export (SeriesExport.cpp) ---
    // Formats 0, 1 and others DICOM files, 2 anonymised DICOM, 4 bitmaps, 5
    // JPEG (quality 10..100), 6 PGM/PPM, 7-10 JPEG at the fixed quality, 11
    // the file names only. selection 0 the current image (pictures), 3 the
    // selected images, else all. DICOM files without a path are written
    // over their own files, each through a temporary name: only images
    // whose pixels are unchanged; to a path as numbered copies, an image
    // with changed pixels under a new SOP Instance UID, entered in the
    // database as its own row (a copy of an unchanged image is not entered:
    // the row keeps naming the original). False when a file could not be
    // written.
    bool ExportImages(std::vector<std::string>* files, int format, const std::string& path, int selection,
                      bool writeInfo, int quality, ExportReport* report = nullptr);

    // --- layout and drawing (SeriesLayout.cpp) ---
    // Layout codes are rows x 1000 + columns; up to 1000 automatic.
    bool SetImageLayout(int columns, int rows);
    bool SetImageLayout(int code);
    // Lays the grid out when the repaint flag is set; false without a pane,
    // an image or a current image.
    bool LayoutImages();
    // The automatic grid of perPane images of w x h in the pane, and its scale.
    static double BestGrid(const Rect& pane, int w, int h, int perPane, int& columns, int& rows);
    // Moves the shown page; false for automatic layouts.
    bool UpdateVisibleRange(int delta);
    bool EnsurePane();
    int SetPane(const Rect& rect);
    int AssignPanes(const std::vector<Rect>& areas, int from, int to);
    void GetPanesBounds(Rect& out);
    bool ContainsPoint(PointI point);
    // A selection counts when more than none and fewer than all but one
    // images are selected (more acts as "all images").
    bool SelectionActive();
    bool IsFullySelected();
    // The panes and the shown images; the current image or null. a and b are
    // passed through to the image drawing.
    Image* Draw(QPainter& painter, bool decorate, int a, int b);
    // The image's image rectangle into the screen rectangle, without its
    // frame state and texts (Image::DrawInRect).
    static void DrawImageInRect(QPainter& painter, Image& image, const Rect& screen);
    // Each pane that is not hidden, in window coordinates and 5 pixels
    // larger each side, marked for repainting in the view (nothing without
    // one).
    void InvalidatePanes(IPaneView* view, bool erase);
    // Lays out, then the union of the shown images' screen rectangles,
    // walked from the last shown image down; false when none was taken.
    bool GetRegion(QRegion& region);
    void ReleaseHiddenImages();
    bool SetZoom(double factor);
    bool Pan(int dx, int dy);
    void AlignImageRects();

    // --- display range and transforms over the images (SeriesDisplay.cpp) ---
    // The series' windowWidth is the DICOM Window Width (full width) throughout.
    void AutoWindow(bool useWindow);
    void SetDisplayRange(std::int64_t low, std::int64_t high);
    void SetWindowLevel(int halfWidth, int centre);
    void UpdateWindowFromImage();
    // ImageTransformCode; quarter turns turn every image of a series whose
    // first image is not square.
    void OrientImages(int type, bool showProgress);
    // The negative, a letter-coded filter or a pixel-value transform (tone
    // curve mode and its value) on every image, or on the selected ones when
    // any is selected, with "Transforming..." progress over the images.
    void InvertImages();
    bool FilterImages(char code);
    bool TransformImages(int code, double value);

    // --- oblique view and volume (SeriesVolume.cpp) ---
    // The plane that carries the box of interest, the part of the volume
    // that is shown or rendered (the series' plane as read until the
    // oblique view sets it).
    DModule_ImagePlane& CurrentPlane() { return planeAsRead; }
    // on: every image moves into a linked volume series and this series
    // shows one copy of its current image (false under 3 images or without
    // volume geometry; a volume series that exists takes the oblique mode
    // and current plane); off: the images come back, sorted.
    bool SetObliqueView(bool on);
    // Slice planes rebuilt from the first when the measured spacing is not
    // 0.8 to 1.5 times the stated one.
    void NormaliseSlicePositions();
    void ExpandBoxToImages();
    // The current plane's box in the first image's voxels, rounded and
    // clamped; false for an empty series or a range of one voxel.
    bool GetVolumeExtent(int& col0, int& col1, int& row0, int& row1, int& slice0, int& slice1);
    // The 3-D texture of the extent through the current image's display
    // range (RGBA, sides powers of two up to 256); null for a thin extent or
    // when memory is short.
    std::unique_ptr<std::uint32_t[]> BuildVolumeTexture(int& width, int& height, int& depth);
    // 0 at the first image's first pixel, 1 at the last image's far corner.
    Vector3D ToVolumeCoordinates(const Vector3D& point);
    Vector3D PixelToVolumeCoordinates(const Image& image, double x, double y);
    // This series' volume texture made current for the volume series in the
    // current OpenGL context; false when it cannot be.
    bool UpdateVolumeTexture(Series* volume);
    // Draws the volume into the current OpenGL context (switching the
    // oblique view on first); false when there is nothing to draw.
    bool RenderVolume();
    // The image plane's orientation as a GL matrix, column by column: row
    // direction, column direction, normal, (0, 0, 0, 1).
    static std::array<float, 16> GetPlaneMatrix(const Image& image);

    // --- video export (SeriesAvi.cpp) ---
    // The images (the selected ones when there is a selection) as an AVI
    // file at path (".avi" added unless there), each the shown part of the
    // image at the current image's display range, which every image takes;
    // framesPerSecond clamped to 0.001..1000. Interactive: progress, and a
    // failed export runs once more plainly, then "Failed to create AVI.".
    bool SaveAvi(const std::string& path, bool interactive, double framesPerSecond);

    // --- fields ---
    gl::VolumeTexture volumeTexture;  // released with the series
    bool repaint = true;
    bool referenceFlag = false;
    std::uint8_t displayState = 0;  // 2 while the current series of its study
    std::uint8_t obliqueMode = 1;
    int currentImage = -1;
    int firstShown = 0;
    int lastShown = 0;
    int imageLayout = 0;  // rows x 1000 + columns; 0 automatic, 1001 one image
    int rememberedLayout = 0;
    int seriesNumber = -1;
    int bitDepthOverride = -1;
    int selectedCount = -1;  // -1: not counted yet
    int slabIndex = 0;
    int sortMode = kSortDefault;
    Array<Rect> panes;
    std::unique_ptr<GrayPalette> sharedPalette;
    std::unique_ptr<Series> linkedVolume;
    Array<DICOMRecord> pendingRecords;

private:
    bool WriteAviFile(const std::string& file, bool interactive, int periodMs);
    void PutOnSharedPalette(Image& image);
    void ShowCurrent(int previous);
};

}  // namespace ws
