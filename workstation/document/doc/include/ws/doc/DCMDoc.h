#pragma once
// The document of one open study. A document is its study: the series, the
// layout and the current series are the document's own data. Beside the
// study it keeps what the view shows around the panes: how many images the
// study is expected to reach (the title's load share), the records that
// arrived while the user worked (the title's count) and the last status
// text. It reaches its first view and the frame through the interfaces of
// DocumentView.h, and repaints no more of the view than a change needs.
// User-interface thread only.

#include "ws/doc/DocumentView.h"
#include "ws/study/Study.h"

#include <string>
#include <vector>

namespace ws {

inline constexpr char kStatusReady[] = "Ready";
inline constexpr char kImageInSeriesStatus[] = "Image %d/%d in the series";
inline constexpr char kCannotOpenAFile[] = "Cannot open a file";
inline constexpr char kNotInDicomFormat[] = "\n- the file is not in DICOM format.";
inline constexpr char kNoImageData[] = "This DICOM file contains no image data";
inline constexpr char kCannotSaveStudy[] = "Cannot save current study";
inline constexpr char kOverwriteOriginals[] = "Overwrite original files?";
inline constexpr char kChangedImagesNotSaved[] =
    "%d image(s) with changed pixels were not written over their original files.\n"
    "Use Save As to keep them as new images.";

// The close and delete commands of the Layout menu.
namespace doccmd {
inline constexpr int kDicomTags = 32813;
inline constexpr int kFileSave = 57603, kFileSaveAs = 57604;
inline constexpr int kCloseSelected = 33460, kCloseImage = 33461, kCloseSeries = 33462;
inline constexpr int kDeleteSelected = 33463, kDeleteImage = 33464, kDeleteSeries = 33465;
}  // namespace doccmd

// Save-as formats (the save dialog's file types).
namespace saveas {
inline constexpr int kDicom = 0, kCompressedDicom = 1, kAnonymisedDicom = 2, kBmp = 3, kJpeg = 4, kPgm = 5,
                     kPowerPoint = 6, kWord = 7, kAvi = 8;
}  // namespace saveas

class CDCMDoc : public Study {
public:
    CDCMDoc();
    ~CDCMDoc() override;

    // Records that arrived for this study and are not loaded yet: they wait
    // in the study's pending list while the study holds incoming records.
    int NewRecordCount() const;

    // Stores a given text (null keeps the last one) and shows it in pane 0
    // of every monitor's status panes.
    void SetStatusText(const char* text);
    const std::string& StatusText() const { return statusText; }

    // --- the first view and the repaint helpers ---
    void SetFirstView(IDocumentView* view) { view_ = view; }
    IDocumentView* GetFirstView() const { return view_; }
    void RefreshView(bool erase);
    void RefreshImage(Image* image);
    // A series' panes (null: the whole client area), then painted at once;
    // nothing while the view is not attached.
    void InvalidateSeries(Series* series, bool erase);
    // Ignored when both right and bottom are negative.
    void InvalidateViewRect(const Rect& rect, bool erase);
    // Invalidate without erasing, paint, the control bars, the tool overlay.
    void FullRepaint();
    // The series and image fields of the control bars, when the current
    // image changed since they were written (force: written anyway).
    void UpdateControlBars(bool force);

    // --- navigation and view operations ---
    // mode 0: the image at value counted through the whole study; mode 2:
    // the series at value. count receives the series' image count or the
    // study's series count. False when no image or series came back.
    bool GoTo(int mode, int value, int* count);
    Image* GoToImage(int value, int* count);
    Series* GoToSeries(int value, int* count);
    int StepImages(int step, bool bySeries);
    Series* SelectSeriesAt(PointI clientPoint);
    Image* SelectImageAt(PointI clientPoint, bool forceRedraw);
    bool ZoomSeries(double factor, bool redraw);
    bool PanSeries(int dx, int dy, bool redraw);
    void ShowOverlays(bool shown);
    void ClearCurves();
    // Rebuilds the reference lines of the current series' current image in
    // the other series; false when the study shows none.
    bool SyncSeries(bool redraw);

    // --- opening and arrivals ---
    // The file read as the study (MFC's load through Serialize). Not DICOM:
    // "<path>\n- the file is not in DICOM format." unless bulk opening
    // turned the message off; false (the open is abandoned) then, and when
    // CompleteOpen abandons it.
    bool OpenFile(const char* path);
    // False when the open is abandoned: no image ("This DICOM file contains
    // no image data" with checkImages), or the image joined an open study.
    bool CompleteOpen(bool checkImages);
    // The images of a series read from a file that belong to this study.
    void AddSeries(Series& series);
    // Records of this study are taken out of the list (or wait as pending
    // records while the study holds incoming images).
    void AddRecords(Array<DICOMRecord>& records);
    // A plain File New with a series handed over: true when the document
    // has a series to show (else no document is made).
    bool OnNewDocument(Series* handOver);
    // The load messages (on by default; off around bulk opening).
    static void SetLoadMessages(bool on);
    static bool LoadMessages();

    // --- commands ---
    // Every command first holds incoming images back.
    void OnCommand(int id);
    bool OnUpdateCommand(int id);
    // 33460-33465: the question, then Study::RemoveImages; an empty study
    // closes its document.
    void OnCloseOrDeleteImages(int id);
    // "Overwrite original files?"; then every unchanged image written back
    // over its own file; images with changed pixels are kept unwritten and
    // counted in a message. False (with "Cannot save current study" and the
    // files) when a file could not be written.
    bool OnFileSave();
    // The save-as formats 0 to 2 (DICOM files); the others are their own
    // modules' (pictures through the host, office and AVI exports).
    bool SaveAs(int format, const std::string& path, int scope, bool text, double number);
    // The archive's store: the study as DICOM files named from the path.
    bool SaveToPath(const std::string& path);
    // The file whose header "DICOM tags" shows: the current image's.
    std::string HeaderFilePath();
    // The frame goes (the recent studies note it); the bars lose a document.
    void OnCloseDocument();

    // --- all open documents ---
    // In the order they were made; a given list is emptied first.
    static int GetOpenDocuments(std::vector<CDCMDoc*>* documents = nullptr);
    static CDCMDoc* GetActive();
    static void OfferRecords(Array<DICOMRecord>& records, CDCMDoc* skip);
    static void OfferSeries(Series& series);
    static int UnloadIdleSeries(Series* keep);
    // The bars are written again at the next UpdateControlBars.
    static void ForgetShownImage();

    // --- fields ---
    bool opened = true;
    // The image count the study is expected to reach (from the recent
    // studies), -1 for none.
    int expectedImages = -1;
    std::string statusText = kStatusReady;

private:
    bool IsTakenElsewhere();
    bool ReportSave(bool ok, const ExportReport& report);
    void RepaintAfterZoom(int changed, bool redraw);
    void RedrawToolOverlay();
    void InvalidatePanes(Series& series, bool erase);

    IDocumentView* view_ = nullptr;
};

}  // namespace ws
