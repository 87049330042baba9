/*
 * Finds the dark samples inside a bright field by plain loops over full-size images. Mask takes
 * half the largest sample as threshold, and RowBlocks, ColumnBlocks, FillRows and ConvexFill build
 * up a marker image of the bright region. Edges then reads one edge per strip and side, FitSide
 * turns each side's records into a line, and Trim clears what lies outside the four lines. The
 * passes share one Work and change it in place, so they must run in the order Mask calls them:
 * each reads what the earlier ones left.
 */
#include "ReferenceMask.h"

#include "EdgeLines.h"
#include "MaskwellSizes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace reference {

namespace {

using maskwell::EdgeLine;
using maskwell::EdgeRecord;

struct Work {
    int W, H;
    std::vector<std::uint16_t> I, M;
    std::vector<std::uint8_t> F;
    double T;
    std::uint16_t& i(int x, int y) { return I[static_cast<std::size_t>(y) * W + x]; }
    std::uint16_t& m(int x, int y) { return M[static_cast<std::size_t>(y) * W + x]; }
};

// For B = 32 and an extent of 97 the starts are 0, 32 and 64; for 96 only 0 and 32, because the
// comparison is strict. A block that goes on thus ends inside the image. B = 1 has its own rule,
// as the general one would drop the last two positions.
bool BlockGoesOn(int start, int B, int extent) {
    if (B == 1) return start < extent;
    const int half = (B + 1) / 2;
    return start + half < extent - half;
}

// Averages each column over B rows and marks everything from the first to the last column that
// reaches T, dark gaps included. If none does, first = W - 1 and last = 0 leave the fill empty on
// any plate wider than one column.
void RowBlocks(Work& w, int B) {
    for (int start = 0; BlockGoesOn(start, B, w.H); start += B) {
        int first = w.W - 1, last = 0;
        bool seen = false;
        for (int x = 0; x < w.W; ++x) {
            double sum = 0.0;
            for (int y = start; y < start + B; ++y) sum += w.i(x, y);
            if (sum / B >= w.T) {
                if (!seen) first = x;
                seen = true;
                last = x;
            }
        }
        for (int y = start; y < start + B; ++y)
            for (int x = first; x <= last; ++x) w.m(x, y) = 65535;
    }
}

// The same with the axes swapped. By now Mask has raised the working copy to 65535 wherever the
// row pass set a marker, so those samples count as bright here.
void ColumnBlocks(Work& w, int B) {
    for (int start = 0; BlockGoesOn(start, B, w.W); start += B) {
        int first = w.H - 1, last = 0;
        bool seen = false;
        for (int y = 0; y < w.H; ++y) {
            double sum = 0.0;
            for (int x = start; x < start + B; ++x) sum += w.i(x, y);
            if (sum / B >= w.T) {
                if (!seen) first = y;
                seen = true;
                last = y;
            }
        }
        for (int x = start; x < start + B; ++x)
            for (int y = first; y <= last; ++y) w.m(x, y) = 65535;
    }
}

// Closes the gaps between the first and last marker of each row. Markers are 0 or 65535 and T is
// at most 32767.5, so the test tells them apart unless T is 0, when the whole row is filled.
void FillRows(Work& w) {
    for (int y = 0; y < w.H; ++y) {
        int first = -1, last = -1;
        for (int x = 0; x < w.W; ++x)
            if (w.m(x, y) >= w.T) { if (first < 0) first = x; last = x; }
        for (int x = first; first >= 0 && x <= last; ++x) w.m(x, y) = 65535;
    }
}

// Through (10, 40) and (30, 20) the slope is -1 and the offset 50. An upright pair has no slope,
// so its line stays without valid set and ConvexFill lets it cut nothing.
EdgeLine Through(int x1, int y1, int x2, int y2) {
    EdgeLine l;
    if (x1 == x2) return l;
    l.valid = true;
    l.slope = static_cast<double>(y2 - y1) / static_cast<double>(x2 - x1);
    l.offset = y1 - l.slope * x1;
    return l;
}

// Takes the outermost marked rows and columns, joins their end points by four slanting lines and
// marks the part of the bounding box between them.
void ConvexFill(Work& w) {
    auto on = [&](int x, int y) { return w.m(x, y) >= w.T; };
    int top = -1, bottom = -1, left = -1, right = -1;
    for (int y = 0; y < w.H && top < 0; ++y)
        for (int x = 0; x < w.W; ++x) if (on(x, y)) { top = y; break; }
    for (int y = w.H - 1; y >= 0 && bottom < 0; --y)
        for (int x = 0; x < w.W; ++x) if (on(x, y)) { bottom = y; break; }
    for (int x = 0; x < w.W && left < 0; ++x)
        for (int y = 0; y < w.H; ++y) if (on(x, y)) { left = x; break; }
    for (int x = w.W - 1; x >= 0 && right < 0; --x)
        for (int y = 0; y < w.H; ++y) if (on(x, y)) { right = x; break; }
    if (top < 0 || bottom < 0 || left < 0 || right < 0) return;
    // These four walks have no bounds check. They end because they are called only for the rows
    // and columns found above, which hold a marker.
    auto firstCol = [&](int y) { int x = 0; while (!on(x, y)) ++x; return x; };
    auto lastCol = [&](int y) { int x = w.W - 1; while (!on(x, y)) --x; return x; };
    auto firstRow = [&](int x) { int y = 0; while (!on(x, y)) ++y; return y; };
    auto lastRow = [&](int x) { int y = w.H - 1; while (!on(x, y)) --y; return y; };
    const EdgeLine tl = Through(left, firstRow(left), firstCol(top), top);
    const EdgeLine tr = Through(lastCol(top), top, right, firstRow(right));
    const EdgeLine br = Through(lastCol(bottom), bottom, right, lastRow(right));
    const EdgeLine bl = Through(left, lastRow(left), firstCol(bottom), bottom);
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            bool inside = true;
            // Rows grow downwards, so inside means at or below the two upper lines and at or above
            // the two lower ones.
            for (const EdgeLine* l : {&tl, &tr})
                if (l->valid && !(y >= l->slope * x + l->offset)) inside = false;
            for (const EdgeLine* l : {&br, &bl})
                if (l->valid && !(y <= l->slope * x + l->offset)) inside = false;
            if (inside) w.m(x, y) = 65535;
        }
    }
}

// Makes one record per strip for each side, in the order left, right, top, bottom. The walk goes
// outwards from the median index of the averaged working copy, and the result is then snapped on
// the averaged markers against T2. The last strips may be shorter than D, so sums are divided by
// the real height h.
void Edges(Work& w, const maskwell::MaskSizes& z, double T2, std::vector<EdgeRecord> (&sides)[4]) {
    const int D = z.strip;
    for (int k = 0; k < w.H / z.stripStep; ++k) {
        const int s = k * z.stripStep, h = std::min(D, w.H - s);
        std::vector<double> prof(w.W), mp(w.W);
        for (int x = 0; x < w.W; ++x) {
            double a = 0.0, b = 0.0;
            for (int y = s; y < s + h; ++y) { a += w.i(x, y); b += w.m(x, y); }
            prof[x] = a / h;
            mp[x] = b / h;
        }
        const int med = maskwell::MedianIndex(prof.data(), w.W);
        int l = maskwell::WalkToLowEdge(prof.data(), med);
        int r = maskwell::WalkToHighEdge(prof.data(), w.W, med);
        l = maskwell::SnapLowEdge(mp.data(), l, T2);
        r = maskwell::SnapHighEdge(mp.data(), w.W, r, T2);
        sides[0].push_back({l, s + h / 2, l < z.margin, false});
        sides[1].push_back({r, s + h / 2, w.W - 1 - r < z.margin, false});
    }
    for (int k = 0; k < w.W / z.stripStep; ++k) {
        const int s = k * z.stripStep, h = std::min(D, w.W - s);
        std::vector<double> prof(w.H), mp(w.H);
        for (int y = 0; y < w.H; ++y) {
            double a = 0.0, b = 0.0;
            for (int x = s; x < s + h; ++x) { a += w.i(x, y); b += w.m(x, y); }
            prof[y] = a / h;
            mp[y] = b / h;
        }
        const int med = maskwell::MedianIndex(prof.data(), w.H);
        int t = maskwell::WalkToLowEdge(prof.data(), med);
        int b = maskwell::WalkToHighEdge(prof.data(), w.H, med);
        t = maskwell::SnapLowEdge(mp.data(), t, T2);
        b = maskwell::SnapHighEdge(mp.data(), w.H, b, T2);
        sides[2].push_back({t, s + h / 2, t < z.margin, false});
        sides[3].push_back({b, s + h / 2, w.H - 1 - b < z.margin, false});
    }
}

// Left and right lines give x from y, top and bottom lines y from x. The sample on the line stays:
// a left line at 100.7 clears columns 0 to 99, a right line at 500.7 clears from 501 on. The
// clamps handle lines that run off the plate.
void Trim(Work& w, const EdgeLine (&lines)[4]) {
    auto f = [&](int x, int y) -> std::uint8_t& { return w.F[static_cast<std::size_t>(y) * w.W + x]; };
    for (int y = 0; y < w.H; ++y) {
        if (lines[0].valid) {
            const int t = static_cast<int>(lines[0].slope * y + lines[0].offset);
            for (int x = 0; x < std::min(t, w.W); ++x) f(x, y) = 0;
        }
        if (lines[1].valid) {
            const int t = static_cast<int>(lines[1].slope * y + lines[1].offset);
            for (int x = std::max(t + 1, 0); x < w.W; ++x) f(x, y) = 0;
        }
    }
    for (int x = 0; x < w.W; ++x) {
        if (lines[2].valid) {
            const int t = static_cast<int>(lines[2].slope * x + lines[2].offset);
            for (int y = 0; y < std::min(t, w.H); ++y) f(x, y) = 0;
        }
        if (lines[3].valid) {
            const int t = static_cast<int>(lines[3].slope * x + lines[3].offset);
            for (int y = std::max(t + 1, 0); y < w.H; ++y) f(x, y) = 0;
        }
    }
}

double Distance(const EdgeLine& line, const EdgeRecord& r) {
    return std::fabs(line.offset + line.slope * r.centre - r.edge);
}

// The two centres must differ, as the slope divides by their difference.
EdgeLine LineThrough(const EdgeRecord& a, const EdgeRecord& b) {
    EdgeLine line;
    line.valid = true;
    line.slope = static_cast<double>(b.edge - a.edge) / static_cast<double>(b.centre - a.centre);
    line.offset = a.edge - line.slope * a.centre;
    return line;
}

// One fit: of all pairs of usable records with |slope| <= 1, the first whose
// line has strictly the most other records within the tolerance (the first
// two records' line when none has any); the records off it excluded; a least
// squares line through the rest.
EdgeLine FitOnce(std::vector<EdgeRecord>& records, double tolerance, bool skipNearBorder) {
    std::vector<int> usable;
    for (std::size_t i = 0; i < records.size(); ++i)
        if (!records[i].excluded && !(skipNearBorder && records[i].nearBorder)) usable.push_back(static_cast<int>(i));
    if (usable.size() < 2) return {};
    EdgeLine best;
    int bestCount = 0;
    for (std::size_t i = 0; i < usable.size(); ++i) {
        for (std::size_t j = i + 1; j < usable.size(); ++j) {
            const EdgeLine line = LineThrough(records[usable[i]], records[usable[j]]);
            if (std::fabs(line.slope) > 1.0) continue;
            int count = 0;
            for (std::size_t k = 0; k < usable.size(); ++k)
                if (k != i && k != j && Distance(line, records[usable[k]]) < tolerance) ++count;
            // Strictly more, so the earliest pair wins a tie, and a pair that no other record
            // supports never becomes best.
            if (count > bestCount) {
                bestCount = count;
                best = line;
            }
        }
    }
    if (!best.valid) best = LineThrough(records[usable[0]], records[usable[1]]);
    std::vector<int> kept;
    for (int i : usable) {
        if (Distance(best, records[i]) >= tolerance) records[i].excluded = true;
        else kept.push_back(i);
    }
    if (kept.size() <= 1) return {};
    // Records (centre, edge) of (10, 100), (20, 102) and (30, 104) give a denominator of 3 * 1400
    // - 60 * 60 = 600, a slope of (3 * 6160 - 60 * 306) / 600 = 0.2 and an offset of 98.
    double n = 0.0, sc = 0.0, se = 0.0, sce = 0.0, scc = 0.0;
    for (int i : kept) {
        const double c = records[i].centre, e = records[i].edge;
        n += 1.0;
        sc += c;
        se += e;
        sce += c * e;
        scc += c * c;
    }
    EdgeLine line;
    const double denominator = n * scc - sc * sc;
    if (denominator == 0.0) return line;
    line.valid = true;
    line.slope = (n * sce - sc * se) / denominator;
    line.offset = (se - line.slope * sc) / n;
    return line;
}

}  // namespace

// Near-border records are left out only if some record lies away from the border. If that fit
// fails, the second try admits them, but records the first try excluded stay out.
EdgeLine FitSide(std::vector<EdgeRecord>& records, const maskwell::FitRules& rules) {
    bool allNear = true;
    for (const EdgeRecord& r : records) allNear = allNear && r.nearBorder;
    const EdgeLine line = FitOnce(records, rules.tolerance, rules.excludeNearBorder && !allNear);
    return line.valid ? line : FitOnce(records, rules.tolerance, false);
}

std::vector<std::uint16_t> Mask(const std::uint16_t* image, int W, int H, int ppmm, bool flag) {
    const std::size_t n = static_cast<std::size_t>(W) * H;
    if (flag && maskwell::IsWholeImageSize(W, H)) return std::vector<std::uint16_t>(n, 1);
    const maskwell::MaskSizes z = maskwell::SizesFor(ppmm);
    Work w{W, H, std::vector<std::uint16_t>(image, image + n), std::vector<std::uint16_t>(n, 0),
           std::vector<std::uint8_t>(n, 1), 0.0};
    w.T = 0.5 * *std::max_element(image, image + n);
    RowBlocks(w, z.block);
    // Without this step ColumnBlocks would see only the raw samples and miss the spans the row
    // pass closed.
    for (std::size_t k = 0; k < n; ++k) w.I[k] = std::max(w.I[k], w.M[k]);
    ColumnBlocks(w, z.block);
    FillRows(w);
    ConvexFill(w);
    const double T2 = 0.5 * *std::max_element(w.I.begin(), w.I.end());
    std::vector<EdgeRecord> sides[4];
    Edges(w, z, T2, sides);
    maskwell::FitRules rules;
    rules.tolerance = z.tolerance;
    rules.excludeNearBorder = (ppmm == 9 || ppmm == 12) && !flag;
    const EdgeLine lines[4] = {reference::FitSide(sides[0], rules), reference::FitSide(sides[1], rules),
                               reference::FitSide(sides[2], rules), reference::FitSide(sides[3], rules)};
    Trim(w, lines);
    // Truncated, and compared strictly below: a largest sample of 65535 gives 32767, so a sample
    // of 32767 is not in the mask. On an all-zero image the limit is 0 and the mask stays empty.
    const auto T16 = static_cast<std::uint16_t>(w.T);
    std::vector<std::uint16_t> mask(n, 0);
    for (std::size_t k = 0; k < n; ++k) mask[k] = (image[k] < T16 && w.F[k]) ? 1 : 0;
    return mask;
}

}  // namespace reference
