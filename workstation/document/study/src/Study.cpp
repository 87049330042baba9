/*
 * Keeps track of which series of the study is current and translates between the ways a series or
 * image can be addressed: pointer, list index, series number, screen point and a running image
 * position across the study. The study is itself the list of its series, so the lookups walk the
 * nodes and count along. Selection changes here end in SetCurrentSeries, which keeps currentSeries
 * and displayState in step. The host pointer is shared state and falls back to a default object
 * while none is set.
 */
#include "ws/study/Study.h"

#include <algorithm>
#include <atomic>

namespace ws {

namespace {

IStudyHost g_defaultHost;
std::atomic<IStudyHost*> g_host{nullptr};

}  // namespace

IStudyHost& StudyHost() {
    IStudyHost* host = g_host.load();
    return host ? *host : g_defaultHost;
}

void SetStudyHost(IStudyHost* host) { g_host.store(host); }

Study::Study() : Array<Series>(1) {}

Study::~Study() = default;

Series& Study::AppendSeries() { return AddNew()->element; }

int Study::IndexOf(const Series* series) {
    int i = 0;
    for (Node* n = First(); n; n = n->next, ++i)
        if (&n->element == series) return i;
    return -1;
}

Series* Study::SetCurrentSeries(int index) {
    if (Count() == 0) {
        currentSeries = -1;
        return nullptr;
    }
    const int previous = currentSeries;
    // An index outside the list is clamped: with three series, 7 selects series 2 and -1 selects
    // series 0.
    const int target = std::clamp(index, 0, LastIndex());
    currentSeries = target;
    Series* series = At(static_cast<std::uint32_t>(target));
    // The old index may lie past the end after a removal, so it is checked before that series is
    // reset.
    if (previous != target && previous >= 0 && previous <= LastIndex())
        At(static_cast<std::uint32_t>(previous))->displayState = 0;
    series->displayState = 2;
    return series;
}

Series* Study::SelectSeries(Series* series) {
    const int index = IndexOf(series);
    // A pointer that is not in the list falls back to the current index.
    return SetCurrentSeries(index >= 0 ? index : currentSeries);
}

Series* Study::SelectSeriesAt(PointI point) {
    Series* current = CurrentSeries();
    if (!current) return nullptr;
    if (current->ContainsPoint(point)) return current;
    // In this layout no series but the current one may catch the point.
    if (studyLayout == kOneSeriesLayout) return nullptr;
    int i = 0;
    for (Node* n = First(); n; n = n->next, ++i)
        if (&n->element != current && n->element.ContainsPoint(point)) return SetCurrentSeries(i);
    return nullptr;
}

int Study::FindSeriesById(int number) {
    int i = 0;
    for (Node* n = First(); n; n = n->next, ++i)
        if (n->element.seriesNumber == number) return i;
    return -1;
}

Image* Study::GetCurrentImage() {
    Series* series = CurrentSeries();
    return series ? series->SetCurrentImage(series->currentImage, false) : nullptr;
}

int Study::GetCurrentImageIndex() {
    Series* series = CurrentSeries();
    return series && series->currentImage >= 0 ? series->currentImage : 0;
}

int Study::GetCurrentImageNumber() { return CountImages(currentSeries) + GetCurrentImageIndex(); }

DICOMRecord* Study::GetCurrentRecord() {
    Image* image = GetCurrentImage();
    return image ? &image->record : nullptr;
}

int Study::GetCurrentSeriesImageCount() {
    Series* series = CurrentSeries();
    return series ? static_cast<int>(series->Count()) : 0;
}

int Study::CountImages(int n) {
    int total = 0;
    std::uint32_t i = 0;
    // A negative n turns into a huge unsigned value, so CountImages(-1) adds up every series.
    for (Node* node = First(); node && i < static_cast<std::uint32_t>(n); node = node->next, ++i)
        total += static_cast<int>(node->element.Count());
    return total;
}

// A position past the last image gives series 0, image 0, the same answer as position 0.
int Study::LocateImage(int position, int& seriesIndex) {
    seriesIndex = 0;
    if (position < 0) return 0;
    int before = 0, i = 0;
    for (Node* n = First(); n; n = n->next, ++i) {
        const int count = static_cast<int>(n->element.Count());
        // With series of 3 and 5 images, position 4 fails 4 < 3, then passes 4 < 8 and gives
        // series 1, image 1.
        if (position < before + count) {
            seriesIndex = i;
            return position - before;
        }
        before += count;
    }
    return 0;
}

void Study::RefreshImageStates() {
    for (Node* n = First(); n; n = n->next) n->element.RefreshImageStates();
}

void Study::NumberSeries() {
    int i = 0;
    for (Node* n = First(); n; n = n->next, ++i) n->element.SetSeriesNumber(i);
}

}  // namespace ws
