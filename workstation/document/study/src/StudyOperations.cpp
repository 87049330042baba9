// The view's commands over series and images: the fan-out to the current
// series or to every series with selected images, the range selection, the
// moving of series and images, and the reference lines.

#include "ws/study/Study.h"

#include <algorithm>

namespace ws {

// Runs an operation on the current series, or, once any image of the study is selected, on the
// series that hold selected images. In that case the current series is left out unless it has a
// selection itself. The current series is returned only when it was the sole target; null means
// either a fan-out or no current series.
template <typename F>
Series* Study::FanOut(F operation) {
    Series* current = CurrentSeries();
    if (!current) return nullptr;
    if (!HasSelectedImages()) {
        operation(*current);
        return current;
    }
    for (Node* n = First(); n; n = n->next)
        if (n->element.HasSelectedImages()) operation(n->element);
    return nullptr;
}

Series* Study::SetWindowLevel(int halfWidth, int centre) {
    return FanOut([&](Series& s) { s.SetWindowLevel(halfWidth, centre); });
}

Series* Study::OrientImages(int type) {
    return FanOut([&](Series& s) { s.OrientImages(type, true); });
}

Series* Study::InvertImages() {
    return FanOut([](Series& s) { s.InvertImages(); });
}

Series* Study::FilterImages(char code) {
    return FanOut([&](Series& s) { s.FilterImages(code); });
}

Series* Study::TransformImages(int code, double value) {
    return FanOut([&](Series& s) { s.TransformImages(code, value); });
}

int Study::ZoomSeries(double factor) {
    Series* current = CurrentSeries();
    if (!current) return 0;
    int changed = 0;
    // Unlike FanOut, zooming includes the current series even if only others have selected images.
    // PanSeries follows the same rule, and both return the number of series changed.
    for (Node* n = First(); n; n = n->next)
        if (&n->element == current || n->element.HasSelectedImages()) n->element.SetZoom(factor), ++changed;
    return changed;
}

int Study::PanSeries(int dx, int dy) {
    Series* current = CurrentSeries();
    if (!current) return 0;
    int changed = 0;
    for (Node* n = First(); n; n = n->next)
        if (&n->element == current || n->element.HasSelectedImages()) n->element.Pan(dx, dy), ++changed;
    return changed;
}

// Applies a display range like FanOut, but series after the first get the resulting window instead
// of the raw range. The return value follows FanOut: the current series if it was the only target,
// otherwise null.
Series* Study::ApplyWindowLevel(std::int64_t low, std::int64_t high) {
    Series* current = CurrentSeries();
    if (!current) return nullptr;
    if (!HasSelectedImages()) {
        current->SetDisplayRange(low, high);
        return current;
    }
    // The window in real units stays equal across series that rescale
    // differently.
    bool noted = false;
    int halfWidth = 0, centre = 0;
    // Reads the window from the first image of a series; it fails for an empty series or if the
    // image gives no window.
    auto firstWindow = [](Series& s, int& w, int& c) {
        return s.Count() > 0 && s.First()->element.GetWindowLevel(w, c);
    };
    if (current->HasSelectedImages()) {
        // The current series goes first so that its window, rather than that of an earlier series
        // in the list, sets the measure for the rest.
        current->SetDisplayRange(low, high);
        noted = firstWindow(*current, halfWidth, centre);
    }
    for (Node* n = First(); n; n = n->next) {
        Series& series = n->element;
        if (&series == current || !series.HasSelectedImages()) continue;
        int w = 0, c = 0;
        // The values read into w and c are not used; the call only tests whether this series has a
        // window. If it has none, it gets the raw range instead.
        if (noted && firstWindow(series, w, c)) {
            series.SetWindowLevel(halfWidth, centre);
        } else {
            series.SetDisplayRange(low, high);
            // As long as no window has been noted, each series treated is asked for one, so the
            // first that can give it becomes the measure.
            if (!noted) noted = firstWindow(series, halfWidth, centre);
        }
    }
    return nullptr;
}

double Study::GetCurrentZoom() {
    Image* image = GetCurrentImage();
    if (!image) return 1.0;
    // The small addend avoids a division by zero and makes two empty rectangles give 1. An image
    // area 256 wide shown 512 wide gives about 2.
    return (image->map.screen.Width() + 0.0001) / (image->map.image.Width() + 0.0001);
}

void Study::ResetViews() {
    for (Node* n = First(); n; n = n->next) {
        n->element.SetZoom(-1);
        n->element.AutoWindow(false);
    }
}

void Study::SelectAllImages(bool value) {
    // The end index is simply larger than an expected image count, so it reaches the last image of
    // each series.
    for (Node* n = First(); n; n = n->next) n->element.SelectImages(0, 1000000, value);
}

bool Study::HasSelectedImages() {
    for (Node* n = First(); n; n = n->next)
        if (n->element.HasSelectedImages()) return true;
    return false;
}

int Study::CountSelectedImages() {
    int count = 0;
    for (Node* n = First(); n; n = n->next) count += n->element.CountSelectedImages();
    return count;
}

void Study::SetSelectionAnchor() {
    Series* current = CurrentSeries();
    anchorSeries = currentSeries;
    anchorImage = current && current->currentImage >= 0 ? current->currentImage : 0;
    // The end is cleared, since a new anchor starts a new range.
    endSeries = endImage = -1;
}

// Selects everything between the anchor and the current image, across series if need be. The first
// call without an anchor only sets one and returns false. Images selected earlier are not
// deselected here.
bool Study::ExtendSelection(bool toSeriesEnd) {
    Series* current = CurrentSeries();
    if (!current) return false;
    if (anchorSeries < 0) {
        SetSelectionAnchor();
        return false;
    }
    endSeries = currentSeries;
    endImage = seriesPerCell && toSeriesEnd ? current->LastIndex() : std::max(current->currentImage, 0);
    // Series or images may have been removed since the anchor was set, so it is pulled back into
    // the present limits. The series has to be fixed first, because the image limit depends on it.
    anchorSeries = std::min(anchorSeries, LastIndex());
    anchorImage = std::min(anchorImage, At(static_cast<std::uint32_t>(anchorSeries))->LastIndex());
    int s1 = anchorSeries, i1 = anchorImage, s2 = endSeries, i2 = endImage;
    // The anchor may lie after the current image; swapping both pairs puts the range in ascending
    // order.
    if (s1 > s2 || (s1 == s2 && i1 > i2)) std::swap(s1, s2), std::swap(i1, i2);
    Series* last = nullptr;
    if (s1 == s2) {
        last = At(static_cast<std::uint32_t>(s1));
        last->SelectImages(i1, i2, true);
        return last->HasSelectedImages();
    }
    // With the anchor at series 0, image 2 and the end at series 2, image 1, this takes series 0
    // from image 2 on, all of series 1, and images 0 to 1 of series 2.
    At(static_cast<std::uint32_t>(s1))->SelectImages(i1, 1000000, true);
    for (int s = s1 + 1; s < s2; ++s) At(static_cast<std::uint32_t>(s))->SelectImages(0, 1000000, true);
    last = At(static_cast<std::uint32_t>(s2));
    last->SelectImages(0, i2, true);
    return last->HasSelectedImages();
}

// Returns 2 if two series changed places, 1 if an image was moved within the current series, and 0
// if nothing was done.
int Study::MoveSeries(int imageIndex, int target) {
    Series* current = CurrentSeries();
    if (target < 0 || !current || target > LastIndex() || currentSeries > LastIndex()) return 0;
    if (target == currentSeries) return current->MoveImage(imageIndex) ? 1 : 0;
    std::vector<Series*> synced;
    // Collected before the swap, because RestoreSync clears the reference lines and flags and
    // needs the list to know the former sources.
    CollectSyncedSeries(synced);
    SwapNodes(Get(static_cast<std::uint32_t>(target)), Get(static_cast<std::uint32_t>(currentSeries)));
    RestoreSync(synced);
    At(static_cast<std::uint32_t>(target))->displayState = 0;
    // Written after the target's state, so the current series ends up with 2 even if both indices
    // should be the same.
    At(static_cast<std::uint32_t>(currentSeries))->displayState = 2;
    UpdateLayout(true);
    return 2;
}

void Study::SyncSeriesPositions(bool onlyIfReference) {
    Series* current = CurrentSeries();
    // With onlyIfReference the call merely refreshes the lines of a series that is already a
    // source.
    if (!current || !current->HasVolumeGeometry() || (onlyIfReference && !current->referenceFlag)) return;
    // In single mode the earlier sources are dropped before the current series becomes the only
    // one.
    if (singleReference) ClearSync();
    for (Node* n = First(); n; n = n->next)
        if (&n->element != current) n->element.SyncTo(*current, current->seriesNumber);
    current->referenceFlag = current->CurrentImage() != nullptr;
    synchronised = true;
}

void Study::ToggleSeriesSync() {
    Series* current = CurrentSeries();
    if (current && current->referenceFlag) UnsyncCurrentSeries();
    else SyncSeriesPositions(false);
}

void Study::UnsyncCurrentSeries() {
    Series* current = CurrentSeries();
    if (!current || !current->referenceFlag) return;
    current->referenceFlag = false;
    synchronised = false;
    for (Node* n = First(); n; n = n->next) {
        if (&n->element == current) continue;
        // Lines are told apart by the number of their source series, so lines from other sources
        // stay.
        n->element.RemoveReferenceLines(current->seriesNumber);
        // The study still counts as synchronised while another series is a source.
        if (n->element.referenceFlag) synchronised = true;
    }
}

void Study::ClearSync() {
    if (!synchronised) return;
    for (Node* n = First(); n; n = n->next) {
        n->element.ClearReferenceLines();
        n->element.referenceFlag = false;
    }
    synchronised = false;
}

bool Study::SetSingleSyncSource(bool single) {
    if (single == singleReference) return single;
    singleReference = single;
    if (!single) return single;
    Series* current = CurrentSeries();
    // Read before ClearSync, which erases the flag. The current series becomes the source again
    // only if it was one before.
    const bool wasReference = current && current->referenceFlag;
    ClearSync();
    if (wasReference) SyncSeriesPositions(false);
    return single;
}

bool Study::IsCurrentSeriesSynced() {
    Series* current = CurrentSeries();
    return synchronised && current && current->referenceFlag;
}

bool Study::CanSync() {
    if (Count() <= 1) {
        // With fewer than two series there is nothing to synchronise, so this query also turns the
        // flag off.
        synchronised = false;
        return false;
    }
    Series* current = CurrentSeries();
    return current && current->HasVolumeGeometry();
}

void Study::CollectSyncedSeries(std::vector<Series*>& list) {
    list.clear();
    if (Count() <= 1 || !synchronised) return;
    for (Node* n = First(); n; n = n->next)
        if (n->element.referenceFlag) list.push_back(&n->element);
}

void Study::RestoreSync(std::vector<Series*>& list) {
    // Force the clearing even when the flag was already off.
    synchronised = true;
    ClearSync();
    if (list.empty() || Count() < 2) return;
    Series* remembered = nullptr;
    for (Node* p = First(); p; p = p->next) {
        Series& reference = p->element;
        auto at = std::find(list.begin(), list.end(), &reference);
        if (at == list.end() || !reference.HasVolumeGeometry()) continue;
        // Taking the entry out of the list makes sure a source is handled once. The pointers in
        // the list are only compared, not followed.
        list.erase(at);
        for (Node* n = First(); n; n = n->next)
            if (&n->element != &reference) n->element.SyncTo(reference, reference.seriesNumber);
        if (reference.referenceFlag && !remembered) {
            synchronised = true;
            remembered = &reference;
        }
    }
    if (remembered) SelectSeries(remembered);
}

}  // namespace ws
