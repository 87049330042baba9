#pragma once
// The fixed-point area interpolation, planned once per size and then run on
// the samples.
//
// Its running state (how much of the current target row or sample is still
// to be filled, which source row is current) depends only on the sizes, not
// on the samples. Planning walks that state machine once and writes down,
// for every target row and every target sample, which source rows or
// samples it takes with which weight. Running the plan gives every value the
// walk would give, since each value is the same integer sum; the target rows
// then no longer depend on each other and are split between workers.

#include <cstdint>
#include <vector>

namespace pixelpipe::detail {

// Scale unit of the fixed-point method: one whole source or target sample.
inline constexpr std::int32_t kScaleUnit = 4096;
inline constexpr std::int32_t kHalfScaleUnit = 2048;

struct Share {
    std::uint32_t index;  // source row, or source sample in the row
    std::int32_t weight;  // in scale units
};

// Target rows: each is (2048 + the sum of its shares) / 4096, limited from
// above; when the heights are equal each target row is a source row.
struct RowPlan {
    bool copyRows = false;
    std::vector<std::uint32_t> first;  // TH + 1 offsets into shares
    std::vector<Share> shares;
};

// Target samples of one row. Within a row the walk gives each target a run
// of neighbouring source samples: a share of the first, the whole scale
// factor of every one between, and a share of the last. A target is then
// (2048 + firstWeight × s[first] + middleWeight × (s[first + 1] + … +
// s[last − 1]) + lastWeight × s[last]) / 4096, the middle sum taken from
// running sums of the row.
//
// When the truncated scale falls short of the row by a whole unit (a source
// wider than 4096 samples at some factors), the walk never reaches the last
// target samples; they take the row's last source sample rather than
// whatever the memory held.
struct Span {
    std::uint32_t first, last;
    std::int32_t firstWeight, lastWeight;  // lastWeight unused when first == last
};

struct ColumnPlan {
    std::vector<Span> spans;  // one per reached target
    std::int32_t middleWeight = 0;
    bool needsSums = false;  // some span has samples between its ends
};

// Scale factors in units: target / source × 4096, truncated.
std::uint32_t AreaScale(std::uint32_t target, std::uint32_t source);

RowPlan PlanRows(std::uint32_t sourceHeight, std::uint32_t targetHeight, std::uint32_t yscale);
ColumnPlan PlanColumns(std::uint32_t sourceWidth, std::uint32_t targetWidth, std::uint32_t xscale);

}  // namespace pixelpipe::detail
