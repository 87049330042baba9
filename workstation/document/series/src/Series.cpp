/*
 * Keeps the images of a series as a list with one current image, and adds, merges, sorts, selects,
 * removes and copies them. A file is read straight into an empty series; later ones go into a
 * temporary series that MergeFrom joins to this one. TakeRecords does this for a list of records,
 * with ReadAhead letting worker threads decode files in advance. The current image is held as an
 * index, so whatever reorders or removes images has to bring currentImage and the images'
 * frameState back into step.
 */
#include "ws/series/Series.h"

#include "ws/dicomdata/DataSetUtilities.h"
#include "ws/foundation/TextHelpers.h"
#include "ws/foundation/UID.h"
#include "ws/image/ImageHost.h"
#include "ws/model/GrayPalette.h"
#include "ws/series/SeriesFileDecoder.h"
#include "ws/series/SeriesHost.h"
#include "ws/studydb/DICOMDatabase.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ws {
namespace {

constexpr std::uint32_t kMaxCopiedImages = 1000000;
constexpr int kSeriesLevel = kLevelSeries, kImageLevel = kLevelImage;

std::string Field(const DICOMRecord& record, int field) {
    const char* text = record.GetField(field);
    return text ? text : "";
}

std::string Upper(std::string text) {
    const std::size_t first = text.find_first_not_of(' ');
    const std::size_t last = text.find_last_not_of(' ');
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    // The cast matters: toupper is undefined for a negative char, which letters beyond ASCII can
    // be.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// NM views: short axis, vertical and horizontal long axis, each with its
// straightened form first.
int NuclearRank(const std::string& description) {
    // The search is case-sensitive, so Compare passes the description through Upper first. "SHORT
    // AXIS STR" ranks 1, "VERT LONG AXIS" ranks 4.
    const bool straight = description.find("STR") != std::string::npos;
    if (description.find("SHORT") != std::string::npos) return straight ? 1 : 2;
    if (description.find("VERT") != std::string::npos) return straight ? 3 : 4;
    if (description.find("HOR") != std::string::npos) return straight ? 5 : 6;
    // Descriptions that name no known view come after those that do.
    return 1000000;
}

int CompareDefault(const Image* a, const Image* b) {
    const int byPlane = a->plane.Compare(b->plane);
    return byPlane != 0 ? byPlane : a->record.SortCompare(b->record);
}

// A negative midScanTime counts as not given; the acquisition time in seconds then takes its
// place.
double TimeKey(const Image& image) {
    return image.plane.midScanTime >= 0 ? image.plane.midScanTime : image.plane.acquired.GetTotalSeconds();
}

int CompareTime(const Image* a, const Image* b) {
    const double ta = TimeKey(*a), tb = TimeKey(*b);
    return ta < tb ? -1 : ta > tb ? 1 : 0;
}

constexpr char kLoadingImages[] = "Loading images ...";

// The result points into the caller's text and is valid no longer than that text. Null gives an
// empty view.
std::string_view TrimmedBlanks(const char* text) {
    std::string_view s(text ? text : "");
    const std::size_t begin = s.find_first_not_of(' ');
    if (begin == std::string_view::npos) return {};
    return s.substr(begin, s.find_last_not_of(' ') + 1 - begin);
}

bool SameTextButCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // From the end: the UIDs of one series differ in their last digits.
    for (std::size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i] &&
            std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The storage bits of an image read with a bit-depth override (none: the
// file's own, unknown here).
int StorageBits(int override) { return override <= 8 ? 8 : (override + 1) / 2 * 2; }

// The files of the records a series is about to take, read ahead on worker
// threads. The series still takes the records one by one in their order on
// this thread, with every test it makes when it reads them itself; a file
// read ahead stands in for reading it here only when it gives exactly what
// reading it here would give, else it is read here. Under memory pressure
// the read-ahead stops and what it holds is freed.
class ReadAhead {
public:
    // Picks the records the series is likely to take: same series, a file name, and no image of
    // theirs present yet. With one thread or fewer than two such files decoder_ stays null, and
    // Add then reads each file itself.
    ReadAhead(Series& series, Array<DICOMRecord>& records) : series_(series) {
        const int threads = SeriesDecodeThreads();
        if (threads <= 1 || records.Count() < 2) return;
        const DICOMRecord* keys = series.Count() > 0 ? &series.First()->element.record : nullptr;
        // An empty series takes the series of the first record it meets.
        for (Array<DICOMRecord>::Node* n = records.First(); n; n = n->next) {
            const DICOMRecord& record = n->element;
            if (keys && record.CompareKeys(*keys, kSeriesLevel) != 0) continue;
            if (!keys) keys = &record;
            const char* path = record.GetField(rec::Filename);
            if (!path || !*path || series.HasImageRecord(record)) continue;
            std::error_code unknown;
            const std::uintmax_t bytes = std::filesystem::file_size(path, unknown);
            // A file whose size cannot be found counts as 0 bytes, so it does not hold up the
            // read-ahead.
            candidates_.push_back({&record, path, unknown ? 0 : bytes});
        }
        if (candidates_.size() < 2) return;
        // The workers need a bit depth before the images that decide it are known. This is the
        // best guess now; StandsIn compares it with the depth in force when the result is used.
        guess_ = OverrideFor(series);
        threads_ = std::min<int>(threads, static_cast<int>(candidates_.size()));
        // With 4 workers the window is 10 files. The first 4 go out whatever their size, the fifth
        // to the tenth only while the bytes in flight stay within kReadAheadBytes.
        window_ = 2 * threads_ + 2;
        decoder_ = std::make_unique<SeriesFileDecoder>(threads_, SeriesHost().OverlayTemplates());
        TopUp();
    }

    ~ReadAhead() {
        if (decoder_) ImageHost().ShowStatusProgress(0, "Ready");
    }

    // What AddImageFile would do for the record's file.
    bool Add(const DICOMRecord& record) {
        // Stays null when there is no decoder, no ticket for the record, or no worker that read
        // the file; the file is then read on this thread.
        std::unique_ptr<SeriesFileDecoder::Result> result;
        if (decoder_) {
            if (auto it = tickets_.find(&record); it != tickets_.end()) {
                // Files read ahead for records the series did not take
                // after all are freed.
                if (it->second > lastTaken_ + 1) decoder_->DropBefore(it->second);
                // Tickets and positions in candidates_ are the same numbers, as files are
                // submitted in that order. The bytes of skipped files are given back as well: with
                // lastTaken_ 2 and ticket 5, files 3, 4 and 5 leave the sum.
                for (int t = lastTaken_ + 1; t <= it->second; ++t) inFlightBytes_ -= candidates_[t].bytes;
                lastTaken_ = it->second;
                result = decoder_->Take(it->second);
                tickets_.erase(it);
                ImageHost().ShowStatusProgress((lastTaken_ + 1) * 100 / static_cast<int>(candidates_.size()),
                                               kLoadingImages);
            }
            // Done before the result is merged, so the workers have their next files while this
            // thread is busy with this one.
            TopUp();
        }
        if (!result || !StandsIn(*result)) return series_.AddImageFile(record.GetField(rec::Filename));
        for (const std::string& message : result->messages) ShowImageWarning(message.c_str());
        // The outcomes match AddImageFile: a failed read shows the message AddObject would show,
        // while a missing file or missing pixel data returns false silently.
        switch (result->stage) {
            case SeriesFileDecoder::Result::kRead: break;
            case SeriesFileDecoder::Result::kReadFailed: ImageHost().ShowStatusProgress(0, kCannotAddObject); return false;
            default: return false;
        }
        if (series_.Count() > 0) {
            series_.MergeFrom(*result->series);
            return true;
        }
        // As reading the file into the empty series leaves it.
        Series& read = *result->series;
        series_.Empty();
        // Has to come before Assign, which adds curves to those already present.
        series_.DModule_ImageSeries::Clear();
        series_.DModule_ImageSeries::Assign(read);
        series_.TakeFrom(read, -1);
        // Images can point at the shared palette without owning it, so it must move together with
        // them.
        series_.sharedPalette = std::move(read.sharedPalette);
        series_.currentImage = read.currentImage;
        read.currentImage = -1;
        if (series_.currentImage >= 0) series_.UpdateVisibleRange(0);
        return true;
    }

private:
    // Has to choose the depth as AddObject does, the series' own override when empty and otherwise
    // the depth of the first image. If the two differed, a file read ahead could be stored
    // differently from one read here.
    static int OverrideFor(Series& series) {
        return series.Count() == 0 ? series.bitDepthOverride : BitsForMaxValue(series.First()->element.maxValue);
    }

    // The result is what reading the file into the series now would give.
    bool StandsIn(const SeriesFileDecoder::Result& result) {
        const int wanted = OverrideFor(series_);
        if (result.threw) return false;
        if (series_.Count() == 0 && result.stage == SeriesFileDecoder::Result::kReadFailed) {
            // A failed read into an empty series leaves what it read there.
            return false;
        }
        if (result.stage == SeriesFileDecoder::Result::kNoFile || result.stage == SeriesFileDecoder::Result::kNoPixelData)
            return true;
        if (result.bitDepthOverride == wanted) return true;
        // A wanted depth of 0 or less leaves the choice to the file, so there is nothing to
        // compare the result with.
        if (result.stage != SeriesFileDecoder::Result::kRead || wanted <= 0) return false;
        // Another override that gives the same storage gives the same images.
        const Series& read = *result.series;
        // StorageBits rounds up to an even number of at least 8. A wanted depth of 11 gives (11 +
        // 1) / 2 * 2 = 12, so images with a maxValue of 4095 serve for 11 and for 12 alike.
        return read.Count() == 0 ||
               read.First()->element.maxValue == (std::int64_t{1} << StorageBits(wanted)) - 1;
    }

    void TopUp() {
        // At most a window of files ahead, and of their bytes no more than
        // kReadAheadBytes once a file for each worker is out.
        while (!lowMemory_ && submitted_ < candidates_.size() &&
               static_cast<int>(submitted_) - lastTaken_ <= window_ &&
               (static_cast<int>(submitted_) - lastTaken_ <= threads_ ||
                inFlightBytes_ + candidates_[submitted_].bytes <= kReadAheadBytes)) {
            // Checked before each submission. Once memory was low, lowMemory_ stays set for the
            // rest of this object's life: what was not taken is dropped, Take gives null for it,
            // and the remaining files are read one at a time on this thread.
            if (!SeriesHost().MemoryAvailable()) {
                SeriesHost().UnloadIdleSeries(&series_);
                lowMemory_ = true;
                decoder_->DropAfter(lastTaken_);
                return;
            }
            const Candidate& next = candidates_[submitted_++];
            inFlightBytes_ += next.bytes;
            tickets_[next.record] = decoder_->Submit(next.path, guess_);
        }
    }

    // The path is a copy and the record pointer serves only as a key once the constructor is done,
    // so a file can still be submitted after TakeRecords has removed its record from the list.
    struct Candidate {
        const DICOMRecord* record;
        std::string path;
        std::uintmax_t bytes;
    };
    static constexpr std::uintmax_t kReadAheadBytes = std::uintmax_t{512} << 20;
    Series& series_;
    std::vector<Candidate> candidates_;
    // Ticket by record address. The records therefore have to stay where they are until Add has
    // looked them up.
    std::unordered_map<const DICOMRecord*, int> tickets_;
    std::unique_ptr<SeriesFileDecoder> decoder_;
    std::size_t submitted_ = 0;
    // The highest ticket used or passed over, -1 before the first. Tickets up to here are finished
    // with.
    int lastTaken_ = -1;
    int window_ = 0;
    int guess_ = -1;
    int threads_ = 1;
    // Sum of the sizes of the files submitted after lastTaken_.
    std::uintmax_t inFlightBytes_ = 0;
    bool lowMemory_ = false;
};

}  // namespace

Series::Series() : DModule_ImageSeries(), Array<Image>(1), panes(1) { panes.Add(Rect{}); }

Series::~Series() { Empty(); }

// Images go before the shared palette because they may point at it. currentImage and the module
// fields stay as they were; CopyFrom and ReadAhead set them afterwards.
void Series::Empty() {
    RemoveAll();
    pendingRecords.RemoveAll();
    sharedPalette.reset();
    linkedVolume.reset();
    slabIndex = 0;
}

Image* Series::CurrentImage() { return currentImage < 0 ? nullptr : At(static_cast<std::uint32_t>(currentImage)); }

void Series::FromRecord(const DICOMRecord& record) {
    // The record is cut down to series level first, so that the fields of a single image do not
    // spread over the others.
    DICOMRecord seriesLevel(record);
    seriesLevel.SetLevel(kSeriesLevel);
    for (Node* n = First(); n; n = n->next) n->element.record.UpdateFrom(seriesLevel, false);
    DModule_ImageSeries::FromRecord(seriesLevel);
}

// The series alone owns the shared palette. An image's own palette is deleted before the pointer
// is replaced, and ownsPalette is cleared so the image does not delete the shared one later.
void Series::PutOnSharedPalette(Image& image) {
    if (!sharedPalette || image.palette == sharedPalette.get()) return;
    if (image.ownsPalette) delete image.palette;
    image.palette = sharedPalette.get();
    image.ownsPalette = false;
}

// With move the images, pending records, palette and linked volume change hands and other is left
// without images; else they are copied. The view state, such as layout, panes and sort mode, is
// copied in both cases.
void Series::CopyFrom(Series& other, bool move) {
    if (&other == this) return;
    Empty();
    Assign(other);
    if (move) {
        TakeFrom(other, -1);
        pendingRecords.TakeFrom(other.pendingRecords, -1);
        sharedPalette = std::move(other.sharedPalette);
    } else {
        // A copy stops at kMaxCopiedImages images. Pending records are copied only when the whole
        // series fits that limit.
        std::uint32_t copied = 0;
        for (Node* n = other.First(); n && copied < kMaxCopiedImages; n = n->next, ++copied)
            AddNew()->element.CopyFrom(n->element);
        if (other.Count() <= kMaxCopiedImages)
            for (Array<DICOMRecord>::Node* r = other.pendingRecords.First(); r; r = r->next)
                pendingRecords.Add(r->element);
        if (other.sharedPalette) {
            sharedPalette = std::make_unique<GrayPalette>(256);
            sharedPalette->CopyFrom(*other.sharedPalette);
        }
    }
    // Leaves no image here dependent on a palette that belongs to other.
    if (sharedPalette)
        for (Node* n = First(); n; n = n->next) PutOnSharedPalette(n->element);
    currentImage = other.currentImage;
    bitDepthOverride = other.bitDepthOverride;
    displayState = other.displayState;
    slabIndex = other.slabIndex;
    referenceFlag = other.referenceFlag;
    selectedCount = other.selectedCount;
    firstShown = other.firstShown;
    lastShown = other.lastShown;
    if (move) {
        linkedVolume = std::move(other.linkedVolume);
    } else if (other.linkedVolume) {
        if (!linkedVolume) linkedVolume = std::make_unique<Series>();
        linkedVolume->CopyFrom(*other.linkedVolume, false);
    }
    obliqueMode = other.obliqueMode;
    imageLayout = other.imageLayout;
    rememberedLayout = other.rememberedLayout;
    seriesNumber = other.seriesNumber;
    panes.RemoveAll();
    for (Array<Rect>::Node* p = other.panes.First(); p; p = p->next) panes.Add(p->element);
    sortMode = other.sortMode;
    repaint = true;
    if (move) other.currentImage = -1;
}

// The copies need new UIDs, or HasImageRecord would take them for the originals.
void Series::CopyAsNewSeries(Series& other) {
    if (&other == this) return;
    Assign(other);
    RemoveAll();
    pendingRecords.RemoveAll();
    for (Node* n = other.First(); n; n = n->next) AddNew()->element.CopyFrom(n->element);
    AssignNewIdentity();
    repaint = true;
}

// The images share one new series UID, and each gets an instance UID made from it with its
// position, from 1, as suffix. The file name becomes the old folder followed by the new instance
// UID; a name without a folder is left alone. Only the records change here, no file on disk is
// renamed. An empty series gets its new UIDs in remaining alone.
void Series::AssignNewIdentity() {
    if (Count() == 0) {
        DICOMRecord record;
        record.SetLevel(kSeriesLevel);
        record.AssignNewUIDs(kSeriesLevel);
        record.ApplyToObject(remaining);
        return;
    }
    const std::string uid = GenerateUID(40);
    unsigned number = 1;
    for (Node* n = First(); n; n = n->next, ++number) {
        std::string sop = uid;
        AppendUIDSuffix(sop, number);
        DICOMRecord& record = n->element.record;
        record.SetField(rec::SerInstUID, uid);
        record.SetField(rec::ImgSOPInstUID, sop);
        std::string path = Field(record, rec::Filename);
        const std::size_t slash = path.find_last_of("\\/");
        if (slash != std::string::npos) record.SetField(rec::Filename, path.substr(0, slash + 1) + sop);
    }
    First()->element.record.ApplyToObject(remaining);
}

void Series::RefreshFromDatabase() {
    DICOMDatabase* database = SeriesHost().Database();
    if (Count() == 0) return;
    if (database)
        for (Node* n = First(); n; n = n->next) database->SyncRecord(n->element.record, false, false);
    // The base form is meant: Series::FromRecord would also push the first image's series fields
    // onto the records just brought up to date.
    DModule_ImageSeries::FromRecord(First()->element.record);
}

void Series::SetRecordField(int field, const char* text) {
    if (!text) return;
    for (Node* n = First(); n; n = n->next) n->element.record.SetField(field, text);
}

// Images from one multi-frame file share a path, so the file is stored once. A path is noted only
// after a successful store, which lets the next image of the same file try again after a failure.
void Series::UpdateDatabase(DICOMDatabase* database, int mode) {
    if (!database || Count() == 0) return;
    std::set<std::string> handled;
    for (Node* n = First(); n; n = n->next) {
        std::string path = Field(n->element.record, rec::Filename);
        const std::size_t first = path.find_first_not_of(' ');
        const std::size_t last = path.find_last_not_of(' ');
        path = first == std::string::npos ? std::string() : path.substr(first, last - first + 1);
        if (handled.count(path)) continue;
        if (n->element.StoreRecord(mode, database)) handled.insert(path);
    }
}

// The echo time is added when it is known: "T2 axial" with 90 becomes "T2 axial, TE=90". The
// description is then cut to 40 characters to fit the buffer.
std::string Series::GetTitle() const {
    const Node* first = First();
    if (!first) return {};
    const std::string description = Field(first->element.record, rec::SerDescr);
    if (first->element.plane.echoTime <= 0) return description;
    char title[64];
    std::snprintf(title, sizeof title, "%.40s, TE=%g", description.c_str(), first->element.plane.echoTime);
    return title;
}

// --- current image ---

void Series::ShowCurrent(int previous) {
    // frameState 2 marks the current image and 0 an ordinary one. A previous of -1 clears nothing,
    // which suits callers whose former current image is gone.
    if (previous >= 0 && previous != currentImage)
        if (Image* old = At(static_cast<std::uint32_t>(previous))) old->frameState = 0;
    if (Image* now = CurrentImage()) now->frameState = 2;
}

Image* Series::SetCurrentImage(int index, bool relative) {
    if (!IsPresent()) {
        currentImage = -1;
        return nullptr;
    }
    const int previous = currentImage;
    // Out-of-range targets stop at the ends: with 20 images and 18 current, a relative step of 5
    // gives 19.
    const int target = std::clamp(relative ? currentImage + index : index, 0, LastIndex());
    currentImage = target;
    Image* image = CurrentImage();
    if (!image) return nullptr;
    UpdateVisibleRange(relative ? index : 0);
    ShowCurrent(previous);
    return image;
}

// Finds the image by address, which is how MergeFrom and SetCollapsed keep the same image current
// after the indices have changed. Null or an image not in the list leaves the current one as it
// is.
Image* Series::SetCurrentImageTo(Image* image) {
    if (!image || image == CurrentImage()) return CurrentImage();
    int index = 0;
    for (Node* n = First(); n; n = n->next, ++index) {
        if (&n->element != image) continue;
        const int previous = currentImage;
        currentImage = std::clamp(index, 0, LastIndex());
        UpdateVisibleRange(0);
        ShowCurrent(previous);
        break;
    }
    return CurrentImage();
}

// Returns how far the current image moved, 0 when it did not. Without a linked volume nothing
// happens once the shown range already touches the end in that direction.
int Series::StepImage(int delta) {
    if (delta == 0) return 0;
    if (!linkedVolume && ((lastShown >= LastIndex() && delta > 0) || (firstShown <= 0 && delta < 0))) return 0;
    const int previous = currentImage;
    if (IsPresent()) {
        currentImage = std::clamp(currentImage + delta, 0, LastIndex());
        UpdateVisibleRange(delta);
        ShowCurrent(previous);
    } else {
        currentImage = -1;
    }
    // A single image with a linked volume has no index to move, so the whole step is reported as
    // done.
    if (linkedVolume && Count() == 1) return delta;
    if (currentImage == previous) return 0;
    repaint = true;
    LayoutImages();
    return currentImage - previous;
}

// Needed after sorting, when the index stays but another image may stand there. States other than
// 2 on the other images are left alone.
void Series::RefreshImageStates() {
    int index = 0;
    for (Node* n = First(); n; n = n->next, ++index) {
        if (index == currentImage) n->element.frameState = 2;
        else if (n->element.frameState == 2) n->element.frameState = 0;
    }
}

// Swaps the current image with the one at index while currentImage keeps its number. With 2
// current and index 5, the image from 5 moves to 2 and becomes current, and the former one goes to
// 5 with its state cleared.
bool Series::MoveImage(int index) {
    if (index == currentImage || index < 0 || currentImage < 0 || index > LastIndex() || currentImage > LastIndex())
        return false;
    Node* a = Get(static_cast<std::uint32_t>(index));
    Node* b = Get(static_cast<std::uint32_t>(currentImage));
    SwapNodes(a, b);
    if (Image* moved = At(static_cast<std::uint32_t>(index))) moved->frameState = 0;
    if (Image* now = CurrentImage()) now->frameState = 2;
    repaint = true;
    LayoutImages();
    return true;
}

// --- selection ---

void Series::SelectImages(int from, int to, bool value) {
    // The ends may come in either order and are cut to the list. Clearing stores -1 in
    // selectedCount, which makes HasSelectedImages look at the flags again.
    const int low = std::max(0, std::min(from, to));
    const int high = std::min(std::max(from, to), LastIndex());
    int set = 0;
    for (int i = low; i <= high; ++i)
        if (Image* image = At(static_cast<std::uint32_t>(i))) image->highlighted = value, ++set;
    selectedCount = value ? set : -1;
}

bool Series::HasSelectedImages() {
    if (selectedCount > 0) return true;
    for (Node* n = First(); n; n = n->next)
        if (n->element.highlighted) {
            // This 1 says that some image is selected and is no count. CountSelectedImages
            // therefore counts anew unless the stored number equals Count().
            selectedCount = 1;
            return true;
        }
    selectedCount = -1;
    return false;
}

int Series::CountSelectedImages() {
    if (selectedCount == static_cast<int>(Count())) return selectedCount;
    int count = 0;
    for (Node* n = First(); n; n = n->next) count += n->element.highlighted ? 1 : 0;
    selectedCount = count;
    return count;
}

// Goes from the end so that an image taken out does not shift those still to be visited, and stops
// when one image is left, even an unselected one.
int Series::SetAsideUnselected() {
    int setAside = 0;
    for (int i = LastIndex(); i >= 0 && Count() > 1; --i)
        if (!At(static_cast<std::uint32_t>(i))->highlighted && SetAside(static_cast<std::uint32_t>(i))) ++setAside;
    return setAside;
}

// Same backward walk as SetAsideUnselected, and again one image stays even if none comes from
// fileName.
int Series::SetAsideOtherFiles(const std::string& fileName) {
    int setAside = 0;
    for (int i = LastIndex(); i >= 0 && Count() > 1; --i)
        if (Field(At(static_cast<std::uint32_t>(i))->record, rec::Filename) != fileName &&
            SetAside(static_cast<std::uint32_t>(i)))
            ++setAside;
    return setAside;
}

// --- adding images ---

bool Series::AddObject(const char* path, DICOMObject& dataSet) {
    // Tested before Read, which would consume the data set and, in an empty series, clear the
    // fields.
    if (!dataSet.Find(0x7FE0, 0x0010)) return false;
    bool ok = false;
    if (Count() == 0) {
        ok = Read(dataSet, path, false);
    } else {
        // A failed read is discarded with the temporary and leaves this series as it was. The
        // override makes the new images use the storage depth of those present.
        Series temporary;
        temporary.bitDepthOverride = BitsForMaxValue(First()->element.maxValue);
        ok = temporary.Read(dataSet, path, false);
        if (ok) MergeFrom(temporary);
    }
    if (!ok) ImageHost().ShowStatusProgress(0, kCannotAddObject);
    return ok;
}

bool Series::AddImageFile(const char* path) {
    if (!path) return false;
    DICOMDataObject dataSet;
    if (!dataSet.LoadFile(path, false)) return false;
    return AddObject(path, dataSet);
}

// Wraps the picture in a data set with a made-up record, so that it goes through the same Read as
// a DICOM file. It passes through a temporary series even when this one is empty.
bool Series::AddPictureFile(const char* path) {
    if (!path) return false;
    Image picture(true);
    if (!picture.LoadImageFile(path, 8) || !picture.HasPixels()) return false;
    DICOMRecord record;
    record.FillSynthetic();
    DICOMDataObject dataSet;
    record.WriteToObject(dataSet, nullptr, 2);
    // Pixel data rows are packed, colour in red, green, blue order.
    const std::size_t rowLength = static_cast<std::size_t>(picture.columns) * picture.bytesPerPixel;
    // Picture rows may carry padding: 101 colour pixels take 303 bytes here even if rowBytes is
    // 304.
    std::vector<std::uint8_t> packed(rowLength * static_cast<std::size_t>(picture.rows));
    for (int r = 0; r < picture.rows; ++r) {
        std::uint8_t* to = packed.data() + static_cast<std::size_t>(r) * rowLength;
        std::memcpy(to, picture.pixels.data() + static_cast<std::size_t>(r) * picture.rowBytes, rowLength);
        if (picture.colour)
            for (std::size_t c = 0; c + 2 < rowLength; c += 3) std::swap(to[c], to[c + 2]);
    }
    PixelDescription description;
    description.columns = static_cast<std::uint16_t>(picture.columns);
    description.rows = static_cast<std::uint16_t>(picture.rows);
    description.bitsAllocated = static_cast<std::uint16_t>(BitsForMaxValue(picture.maxValue));
    description.pixels = packed.data();
    description.colour = picture.colour;
    if (!dataSet.SetPixelData(description)) return false;
    Series temporary;
    if (!temporary.Read(dataSet, path, true)) return false;
    return MergeFrom(temporary);
}

// Records of this series leave the list whether they were added, already present or unreadable;
// those of other series stay for the caller. An empty series adopts the series of the first record
// that loads.
bool Series::TakeRecords(Array<DICOMRecord>& records) {
    if (records.Count() == 0) return false;
    // Built before the loop, because it collects its files from the list while that is still
    // whole.
    ReadAhead readAhead(*this, records);
    bool added = false;
    for (int i = 0; i <= records.LastIndex();) {
        DICOMRecord& record = *records.At(static_cast<std::uint32_t>(i));
        if (Count() > 0 && record.CompareKeys(First()->element.record, kSeriesLevel) != 0) {
            ++i;
            continue;
        }
        if (!HasImageRecord(record) && readAhead.Add(record)) added = true;
        // The next record moves into position i, so i is not advanced. The reference to the record
        // ends here, after Add has used it.
        records.Remove(static_cast<std::uint32_t>(i));
    }
    if (added) repaint = true;
    return added;
}

// Moves the images out of source and fits them to the first image here: its palette, its size and
// its text setting. An empty series simply takes over everything. An empty source changes nothing
// and counts as success.
bool Series::MergeFrom(Series& source) {
    if (source.Count() == 0) return true;
    if (Count() == 0) {
        CopyFrom(source, true);
        return true;
    }
    // Held as a pointer because Sort changes the indices; SetCurrentImageTo finds the index again
    // at the end.
    Image* remembered = CurrentImage();
    classification.MergeComments(source.classification);
    WidenValueRange(source.smallestPixel, source.largestPixel, false);
    // The images from source are those from this index on, until Sort mixes them with the others.
    const std::uint32_t firstMoved = Count();
    TakeFrom(source, -1);
    source.currentImage = -1;
    Image& first = First()->element;
    bool haveRescale = false;
    double newIntercept = 0, newSlope = 0;
    for (std::uint32_t i = firstMoved; i < Count(); ++i) {
        Image& image = *At(i);
        // The image's own palette is deleted before it is pointed at the first image's, which it
        // must not own.
        if (first.palette && image.palette != first.palette) {
            if (image.ownsPalette) delete image.palette;
            image.palette = first.palette;
            image.ownsPalette = false;
        }
        if (image.columns != first.columns || image.rows != first.rows) image.Rescale(first.columns, first.rows);
        if (!haveRescale && image.slope != 0) haveRescale = true, newIntercept = image.intercept, newSlope = image.slope;
    }
    // A slope of 0 means the image has no rescale. Such images, old or new, take the slope and
    // intercept of the first incoming image that has one.
    if (haveRescale)
        for (Node* n = First(); n; n = n->next)
            if (n->element.slope == 0) n->element.intercept = newIntercept, n->element.slope = newSlope;
    numberOfFrames = static_cast<int>(Count());
    repaint = true;
    for (Node* n = First(); n; n = n->next) n->element.showTexts = first.showTexts;
    Sort();
    SetCurrentImageTo(remembered);
    return true;
}

// Images of one series with different echo times are kept apart, which is why GetTitle shows the
// TE. The times must be exactly equal.
bool Series::Accepts(const Image& image) {
    if (Count() == 0) return true;
    const Image& first = First()->element;
    if (image.record.CompareKeys(first.record, kSeriesLevel) != 0) return false;
    if (image.plane.echoTime != first.plane.echoTime) return false;
    return !image.DiffersFromSameModality(first);
}

bool Series::HasImageRecord(const DICOMRecord& record) {
    // A plain instance UID (no wildcard, no list of values) matches only an
    // image whose own, blanks cut, is the same text but for case: tested
    // first, it spares the whole key comparison for nearly every image of a
    // long series.
    const std::string_view sop = TrimmedBlanks(record.GetField(rec::ImgSOPInstUID));
    const bool plain = !sop.empty() && sop.find_first_of("*?\\") == std::string_view::npos;
    for (Node* n = First(); n; n = n->next) {
        if (plain && !SameTextButCase(TrimmedBlanks(n->element.record.GetField(rec::ImgSOPInstUID)), sop)) continue;
        if (n->element.record.CompareKeys(record, kImageLevel) == 0) return true;
    }
    return false;
}

// --- removing images ---

bool Series::RemoveImages(int type) {
    DICOMDatabase* database = SeriesHost().Database();
    if (Count() == 0 || currentImage < 0 || !database) return false;
    // Kinds 2 and 3 remove the current image, 0 and 1 the selected ones; the odd kinds also call
    // StoreRecord for an image before it goes. Higher bits of type are ignored. Without a database
    // nothing is removed, even for kinds that store nothing.
    const int kind = type & 0xFF;
    int removed = 0;
    if (kind == 2 || kind == 3) {
        if (kind == 3) CurrentImage()->StoreRecord(2, database);
        Remove(static_cast<std::uint32_t>(currentImage));
        removed = 1;
    } else if (kind == 0 || kind == 1) {
        removed = CountSelectedImages();
        if (removed <= 0) return false;
        // From the end, so that the indices still to be visited stay valid.
        for (int i = LastIndex(); i >= 0; --i) {
            Image* image = At(static_cast<std::uint32_t>(i));
            if (!image->highlighted) continue;
            if (kind == 1) image->StoreRecord(2, database);
            Remove(static_cast<std::uint32_t>(i));
        }
        selectedCount = -1;
    } else {
        return false;
    }
    if (Count() > 0) {
        SetImageLayout(imageLayout);
        repaint = true;
        const int previous = currentImage;
        // Goes back from the first shown image by the number removed: with firstShown 10 and 3
        // removed, image 7 becomes current.
        currentImage = std::clamp(firstShown - removed, 0, LastIndex());
        // The image that was current is gone, so nothing to clear.
        (void)previous;
        ShowCurrent(-1);
        UpdateVisibleRange(0);
    } else {
        currentImage = -1;
    }
    return true;
}

// Collapsing keeps the current image of an ultrasound series and turns the others into
// pendingRecords; expanding reads those files again. Returns the number of images removed or the
// change in Count(). Collapsing a series that already has a single image returns the number of
// pending records.
int Series::SetCollapsed(bool collapse) {
    Image* current = CurrentImage();
    int result = 0;
    if (collapse) {
        if (!current || Count() < 2) return current ? static_cast<int>(pendingRecords.Count()) : 0;
        if (!current->record.MatchesModality("US")) return 0;
        for (int i = LastIndex(); i >= 0; --i) {
            if (i == currentImage) continue;
            Image* image = At(static_cast<std::uint32_t>(i));
            // Neighbouring frames of a multi-frame file give one pending record, as reading the
            // file brings its frames back together.
            const Array<DICOMRecord>::Node* last = pendingRecords.Last();
            if (!last || last->element.CompareFileName(image->record) != 0) pendingRecords.Add(image->record);
            Remove(static_cast<std::uint32_t>(i));
            ++result;
        }
        // The kept image is now alone in the list, wherever it stood before.
        currentImage = 0;
        pendingRecords.Sort([](const DICOMRecord* a, const DICOMRecord* b) { return a->CompareFileName(*b); });
        current = CurrentImage();
    } else {
        if (pendingRecords.Count() == 0) return 0;
        BusyCursorScope busy;
        const int before = static_cast<int>(Count());
        bool alreadyPresent = false;
        while (pendingRecords.Count() > 0) {
            DICOMRecord record(pendingRecords.First()->element);
            if (HasImageRecord(record)) alreadyPresent = true;
            else AddImageFile(record.GetField(rec::Filename));
            // The record goes even if its file could not be read, so the loop comes to an end.
            pendingRecords.Remove(0);
        }
        if (alreadyPresent && current) {
            int index = 0;
            for (Node* n = First(); n; n = n->next, ++index)
                if (&n->element == current) {
                    if (index == currentImage) currentImage = -1;
                    Remove(static_cast<std::uint32_t>(index));
                    current = nullptr;
                    break;
                }
            if (currentImage < 0 && IsPresent()) currentImage = 0;
        }
        result = static_cast<int>(Count()) - before;
    }
    repaint = true;
    LayoutImages();
    SetCurrentImageTo(current);
    return result;
}

// --- order ---

void Series::SetSortMode(int mode) {
    // The sign of mode is the direction, the magnitude the key. An unknown key falls back to the
    // default and keeps its direction.
    const int magnitude = std::abs(mode);
    if (magnitude != kSortByNumber && magnitude != kSortByPosition && magnitude != kSortByTime)
        mode = mode < 0 ? -kSortDefault : kSortDefault;
    if (mode == sortMode) return;
    sortMode = mode;
    Sort();
    repaint = true;
}

void Series::Sort() {
    if (Count() < 2) return;
    const int s = std::abs(sortMode);
    const bool ascending = sortMode > 0;
    CompareFn compare = nullptr;
    if (s == kSortByNumber) {
        compare = &Image::CompareByNumber;
    } else if (s == kSortByPosition) {
        compare = &Image::CompareByPosition;
    } else if (s == kSortByTime) {
        compare = &CompareTime;
    } else {
        // The default order looks at the first two images only. Numbers 1 and 2 mean sorting by
        // number; if they are equal or absent, plane positions decide, and without a position the
        // list stays as it is.
        const DICOMRecord& a = First()->element.record;
        const DICOMRecord& b = First()->next->element.record;
        const std::string na = Field(a, rec::ImgNumber), nb = Field(b, rec::ImgNumber);
        if (HasNonWildcard(na.c_str()) && HasNonWildcard(nb.c_str()) && std::atoi(na.c_str()) != std::atoi(nb.c_str()))
            compare = &Image::CompareByNumber;
        else if (referencePlane.HasPosition())
            compare = &CompareDefault;
        else
            return;
    }
    // A list already in order stays as it is under the stable sort: a file
    // joining a long series at its end costs one pass, not a sort.
    bool inOrder = ascending;
    // The test covers ascending order alone, so a descending sort is carried out each time.
    for (const Node* n = First(); inOrder && n->next; n = n->next) inOrder = compare(&n->element, &n->next->element) <= 0;
    if (!inOrder) Array<Image>::Sort(compare, ascending);
    // The current image keeps its index; the states follow.
    RefreshImageStates();
}

// Orders series for display: those without a current image first, then by modality text. Nuclear
// series of equal modality go by view, ultrasound by size, and others count as equal.
int Series::Compare(Series* a, Series* b) {
    if (a == b) return 0;
    Image* ia = a->CurrentImage();
    Image* ib = b->CurrentImage();
    if (!ia) return -1;
    if (!ib) return 1;
    const std::string ma = Upper(Field(ia->record, rec::SerModality)), mb = Upper(Field(ib->record, rec::SerModality));
    if (ma != mb) return ma < mb ? -1 : 1;
    if (ma.find("NM") != std::string::npos) {
        const int ra = NuclearRank(Upper(Field(ia->record, rec::SerDescr)));
        const int rb = NuclearRank(Upper(Field(ib->record, rec::SerDescr)));
        return ra < rb ? -1 : ra > rb ? 1 : 0;
    }
    if (ma.find("US") != std::string::npos) {
        // Pending records count too, so collapsing an ultrasound series does not reduce it to a
        // size of one here.
        const auto na = a->Count() + a->pendingRecords.Count(), nb = b->Count() + b->pendingRecords.Count();
        return na < nb ? -1 : na > nb ? 1 : 0;
    }
    return 0;
}

// Marks on the images here where the current image of reference cuts them. The key tags the lines,
// so RemoveReferenceLines with the same number takes away just these.
void Series::SyncTo(Series& reference, int key) {
    Image* source = reference.CurrentImage();
    if (&reference == this || !source) return;
    for (Node* n = First(); n; n = n->next) n->element.AddPlaneIntersection(*source, static_cast<std::uintptr_t>(key));
    reference.referenceFlag = true;
}

void Series::RemoveReferenceLines(int referenceNumber) {
    for (Node* n = First(); n; n = n->next) n->element.polygons.RemoveByTag(static_cast<std::uintptr_t>(referenceNumber));
}

// Removes the polygons whatever their tag, unlike RemoveReferenceLines.
void Series::ClearReferenceLines() {
    for (Node* n = First(); n; n = n->next) n->element.polygons.RemoveAll();
}

// Also numbers the images by their present place in the list. imageIndex is a snapshot, so a later
// change of order calls for another call.
void Series::SetSeriesNumber(int number) {
    seriesNumber = number;
    int index = 0;
    for (Node* n = First(); n; n = n->next, ++index) {
        n->element.imageIndex = index;
        n->element.seriesIndex = number;
    }
}

}  // namespace ws
